#pragma once
// The .DBF data file: header, field descriptors, records, and the memo references into the .DBT.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/Env.h"
#include "dbengine/Status.h"

namespace dbe::dbase {

struct DbfField {
    std::string name;     // as the descriptor has it
    char type = 'C';
    int length = 0;
    int decimals = 0;
    int offset = 0;       // from the start of the record (byte 0 is the deletion flag)
};

enum class DbfFamily {
    kDbase3,   // dBase III, III+, IV, 5 (format level 3)
    kDbase7,   // dBase 7 (format level 4: 48-byte descriptors, driver name in the header)
    kFoxPro,   // FoxPro / Visual FoxPro: read for packing, no MDX
};

struct DbfHeader {
    std::uint8_t version = 0;
    DbfFamily family = DbfFamily::kDbase3;
    std::uint32_t recordCount = 0;
    std::uint32_t headerLength = 0;
    std::uint32_t recordLength = 0;
    std::uint8_t flags = 0;          // byte 28
    std::uint8_t languageId = 0;     // byte 29
    std::string languageName;        // dBase 7: the driver name at byte 32
    std::vector<DbfField> fields;
    std::uint64_t fileSize = 0;
    std::string raw;                 // header bytes 0..headerLength-1, verbatim

    bool hasProductionFlag() const { return family != DbfFamily::kFoxPro && (flags & 0x01) != 0; }
    bool hasMemoFields() const;
    // dBase III memo layout (fixed 512-byte blocks, no block header) rather than dBase IV's.
    bool dbase3Memo() const { return version == 0x83 || version == 0x87; }
    // Character keys of this table are in plain byte order (the drivers whose order we reproduce).
    bool binaryCollation() const;
    std::uint64_t RecordOffset(std::uint32_t recno) const {   // recno 1-based
        return headerLength + std::uint64_t(recno - 1) * recordLength;
    }
    int FieldIndex(std::string_view name) const;   // ASCII case ignored; -1 when absent
};

// Reads and checks the header (sizes, descriptors, file length); `table` names the table in errors.
Status ReadDbfHeader(RandomAccessFile& file, const std::string& table, DbfHeader* out);

// Reads records in order through a large buffer.
class RecordReader {
public:
    RecordReader(RandomAccessFile& file, const DbfHeader& header, std::string table);
    // *rec points at the next record (valid until the next call); false at the end or on error.
    bool Next(const std::uint8_t** rec);
    std::uint32_t recno() const { return recno_; }   // of the record Next returned last
    const Status& status() const { return status_; }

private:
    RandomAccessFile& file_;
    const DbfHeader& header_;
    std::string table_;
    std::vector<std::uint8_t> buf_;
    std::uint32_t bufFirst_ = 1;   // record number of buf_[0]
    std::uint32_t bufCount_ = 0;
    std::uint32_t recno_ = 0;
    Status status_;
};

// A field's value as canonical text ("" for blank).
std::string FieldText(const DbfField& f, const std::uint8_t* rec);

// The memo block a memo field refers to (0 for none); false when the field is not a number.
bool MemoBlock(const DbfField& f, const std::uint8_t* rec, std::uint32_t* block);

// Checks every memo reference of the records against the memo file; deleted records too unless
// `keptOnly` (a pack drops them with their references).
Status CheckMemos(Env* env, const std::string& directory, const std::string& dbfName,
                  RandomAccessFile& dbf, const DbfHeader& header, bool keptOnly = false);

// Today as DBF header bytes 1..3 (year - 1900, month, day).
void TodayBytes(std::uint8_t out[3], bool yearMod100);

}  // namespace dbe::dbase
