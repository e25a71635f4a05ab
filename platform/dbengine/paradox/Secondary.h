#pragma once
// Secondary indexes of a Paradox table: .Xnn/.Ynn (one field, case-sensitive, named after the field;
// nn = the field's number in hex) and .XGn/.YGn (composite, named, case-insensitive or descending).
// An X file is a Paradox data table of its own, one record per table record, sorted by the index key;
// its Y file is that table's primary index.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Format.h"
#include "dbengine/Engine.h"
#include "dbengine/Status.h"

namespace dbe::paradox {

// One field of the table as its header describes it.
struct SecField {
    std::string name;
    std::uint8_t type = 0;     // field type code (0x01 Alpha, 0x03 Short, ...)
    std::uint8_t sizeByte = 0; // the descriptor's size byte (BCD: decimals)
    int storedSize = 0;        // bytes in the record (BCD: 17)
};

// What the secondary-index code needs to know about the table (.DB header and its .PX).
struct TableShape {
    std::string directory;            // ends with "/"
    std::string fileName;             // the .DB as found in the directory
    std::vector<SecField> fields;
    int keyFields = 0;                // leading primary-key fields; 0 = unkeyed
    int recordSize = 0;
    std::uint32_t recordCount = 0;
    std::uint8_t version = 0;         // header byte 0x39
    std::uint8_t sortByte = 0;        // header byte 0x29
    std::uint8_t blockCode = 0;       // header byte 0x05 (block size / 1024)
    std::string sortOrderId;          // e.g. "ascii"; empty for 3.x tables
    std::uint16_t codePage = 0;       // header word 0x6A (4.x+)
    std::uint8_t changeCounter = 0;   // DB 0x2D
    std::uint8_t structureCounter = 0;// DB 0x2E
    std::uint8_t pxCounter = 0;       // PX 0x2C as it stands after the current operation
                                      // (keyed tables); the DB's 0x2D for unkeyed ones
};

// Called for every record in chain order: the number of the data block holding it and its bytes
// (recordSize of them). A non-ok result stops the walk and is returned.
using RecordVisitor = std::function<Status(std::uint16_t block, const std::uint8_t* record)>;

// The table as the secondary-index code reads it. The Paradox table implements it.
class TableAccess {
public:
    virtual ~TableAccess() = default;
    virtual const TableShape& Shape() const = 0;
    virtual Status ForEachRecord(const RecordVisitor& visit) const = 0;
};

// A secondary index found beside the table.
struct SecondaryIndex {
    IndexDesc desc;                   // name, fields ("A;B"), options, maintained
    std::string xFile, yFile;         // names as the directory has them; yFile "" when missing
    bool composite = false;           // .XGn (else .Xnn)
    int number = 0;                   // XGn: n; Xnn: the field number nn
    std::vector<int> fieldIndexes;    // 0-based table fields of the index, in index order
    std::vector<bool> descendingFields;
    std::uint8_t xCounter = 0;        // X 0x2D (a rebuild writes it + 1)
    Status defect;                    // a fault found while reading the definition; ok otherwise
};

// A file written beside its final name, to be renamed into place when every file of the operation
// is complete.
struct PendingFile {
    std::string tempPath;
    std::string finalPath;
};

// Finds the secondary indexes beside the table (names matched without ASCII case) and reads their
// definitions. Indexes whose files are unusable are still listed, with `defect` set; only a failure
// to list the directory fails the call.
Status FindSecondaryIndexes(const FormatContext& ctx, const TableShape& table,
                            std::vector<SecondaryIndex>* out);

// The open-time check of one secondary index against the table. A maintained index must hold one
// entry per record with the keys computed from the records, in order where the collation is
// reproduced; a non-maintained one is checked for structure only (it may be out of date).
Status CheckSecondary(const FormatContext& ctx, const TableAccess& table, const SecondaryIndex& index);

// Whether the index could be built on the table, without changing any file: fields exist and can be
// keys, the collation is reproduced when an Alpha field is part of the key.
Status CanBuildSecondary(const TableShape& table, const IndexDesc& desc);

// Writes the X and Y files of an index beside their final names and appends them to `pending`.
// `existing` are the table's current secondary indexes: an index of the same name is replaced
// (its file names are kept), a new one takes the next free name. The caller renames the pending
// files into place (and removes the temporary ones on failure).
Status BuildSecondary(const FormatContext& ctx, const TableAccess& table, const IndexDesc& desc,
                      const std::vector<SecondaryIndex>& existing, std::vector<PendingFile>* pending);

}  // namespace dbe::paradox
