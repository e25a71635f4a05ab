/*
 * Parses and checks a .DBF header, walks the records in order, turns field bytes into text and
 * checks memo references against the .DBT file. ReadDbfHeader has to run first, because the record
 * reader, FieldText and CheckMemos rely on the lengths and offsets it has verified. CheckMemos
 * drives a RecordReader over the table, and MemoBlock decodes the references for both it and
 * FieldText. The reader keeps its first error, so a loop over Next must look at status()
 * afterwards to tell the end of the table from a failure.
 */
#include "dbase/Dbf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/Collation.h"
#include "core/Format.h"

namespace dbe::dbase {
namespace {

// Integers are put together byte by byte, low byte first, so neither the host's byte order nor
// alignment matters: 61 01 gives 0x0161.
std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint32_t U32BE(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

// Changes ASCII letters only and ignores the locale, so other bytes in a name must match exactly.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string Hex(std::uint32_t v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", width, unsigned(v));
    return buf;
}

// The name ends at the first NUL or after n bytes, so a name that fills its slot needs no
// terminator.
std::string NameFrom(const std::uint8_t* p, std::size_t n) {
    std::size_t len = 0;
    while (len < n && p[len] != 0) ++len;
    std::string s(reinterpret_cast<const char*>(p), len);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

bool KnownType(DbfFamily family, char t) {
    switch (t) {
    case 'C': case 'N': case 'F': case 'D': case 'L': case 'M': case 'B': case 'G': return true;
    case 'I': case '+': case 'O': case '@': return family != DbfFamily::kDbase3;
    default: return family == DbfFamily::kFoxPro;
    }
}

Status Corrupt(const std::string& table, std::string what) {
    return Status(kErrCorruptHeader, std::move(what), table);
}

}  // namespace

bool DbfHeader::hasMemoFields() const {
    if (family == DbfFamily::kFoxPro) return false;   // FoxPro memos live in .FPT files, never rewritten
    for (const DbfField& f : fields)
        if (f.type == 'M' || f.type == 'B' || f.type == 'G') return true;
    return false;
}

// Only dBase 7 has a driver name to look up; the other families go by the language byte alone. A
// driver that is not found counts as not binary.
bool DbfHeader::binaryCollation() const {
    const coll::Collation* c =
        coll::ForDbase(languageId, family == DbfFamily::kDbase7 ? std::string_view(languageName) : std::string_view());
    return c && c->bytewise();
}

// ReadDbfHeader also calls this while the list is still being filled, which is how it finds
// duplicates such as Name and NAME.
int DbfHeader::FieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& n = fields[i].name;
        if (n.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < n.size() && same; ++k) same = Upper(n[k]) == Upper(name[k]);
        if (same) return int(i);
    }
    return -1;
}

// Everything is built in a local header and moved to *out as the last step, so a failed read
// leaves *out as it was.
Status ReadDbfHeader(RandomAccessFile& file, const std::string& table, DbfHeader* out) {
    DbfHeader h;
    DBE_RETURN_IF_ERROR(file.Size(&h.fileSize));
    std::uint8_t head[32];
    std::size_t got = 0;
    DBE_RETURN_IF_ERROR(file.Read(0, sizeof head, head, &got));
    if (got < sizeof head) return Corrupt(table, "the file is only " + std::to_string(got) + " bytes long");
    h.version = head[0];
    switch (h.version) {
    case 0x03: case 0x05: case 0x07: case 0x43: case 0x63: case 0x83: case 0x87: case 0x8B: case 0xCB:
        h.family = DbfFamily::kDbase3;
        break;
    case 0x04: case 0x8C:
        h.family = DbfFamily::kDbase7;
        break;
    case 0x30: case 0x31: case 0x32: case 0xF5: case 0xFB:
        h.family = DbfFamily::kFoxPro;
        break;
    case 0x06: case 0x86: case 0xE6: case 0xF6: case 0xE5:
        return Status(kErrNotSupported, "the table is encrypted or uses an SMT memo file (version byte " +
                      Hex(h.version, 2) + ")", table);
    default:
        return Corrupt(table, "unknown version byte " + Hex(h.version, 2));
    }
    h.recordCount = U32(head + 4);
    h.headerLength = U16(head + 8);
    h.recordLength = U16(head + 10);
    h.flags = head[28];
    h.languageId = head[29];
    if (head[15] != 0 && h.family != DbfFamily::kFoxPro)
        return Status(kErrPasswordProtected, "the table is encrypted (header byte 15 is set)", table);

    const std::uint32_t descStart = h.family == DbfFamily::kDbase7 ? 68 : 32;
    const std::uint32_t descSize = h.family == DbfFamily::kDbase7 ? 48 : 32;
    // One descriptor and the terminator must fit: 32 + 32 + 1 = 65 bytes, or 68 + 48 + 1 = 117 for
    // dBase 7. This also keeps the driver name read below inside the header.
    if (h.headerLength < descStart + descSize + 1)
        return Corrupt(table, "header length " + std::to_string(h.headerLength) + " is too small");
    if (h.headerLength > h.fileSize)
        return Corrupt(table, "header length " + std::to_string(h.headerLength) + " exceeds the file size " +
                                  std::to_string(h.fileSize));
    h.raw.resize(h.headerLength);
    DBE_RETURN_IF_ERROR(file.Read(0, h.headerLength, h.raw.data(), &got));
    if (got < h.headerLength) return Corrupt(table, "the header is cut short");
    const auto* raw = reinterpret_cast<const std::uint8_t*>(h.raw.data());
    if (h.family == DbfFamily::kDbase7) h.languageName = NameFrom(raw + 32, 32);

    // Byte 0 is the deletion flag, so the first field starts at 1. Fields of 10 and 8 bytes get
    // offsets 1 and 11 and leave the sum at 19, which must equal the header's record length.
    std::uint32_t offset = 1;
    // Stops at the 0x0D terminator or when no whole descriptor is left, so a header without a
    // terminator is not read past its end.
    for (std::uint32_t pos = descStart; pos + descSize <= h.headerLength && raw[pos] != 0x0D; pos += descSize) {
        const std::uint8_t* d = raw + pos;
        DbfField f;
        if (h.family == DbfFamily::kDbase7) {
            f.name = NameFrom(d, 32);
            f.type = char(d[32]);
            f.length = d[33];
            f.decimals = d[34];
        } else {
            f.name = NameFrom(d, 11);
            f.type = char(d[11]);
            f.length = d[16];
            f.decimals = d[17];
        }
        const std::string which = "field " + std::to_string(h.fields.size() + 1);
        if (f.name.empty()) return Corrupt(table, which + " has no name");
        if (h.FieldIndex(f.name) >= 0) return Corrupt(table, "field name " + f.name + " appears twice");
        if (!KnownType(h.family, f.type))
            return Corrupt(table, "field " + f.name + " has unknown type " + Hex(std::uint8_t(f.type), 2));
        // FieldText reads the first byte of a logical field without a length test, so an empty
        // field must not get through.
        if (f.length == 0) return Corrupt(table, "field " + f.name + " has length 0");
        f.offset = int(offset);
        offset += std::uint32_t(f.length);
        h.fields.push_back(std::move(f));
    }
    if (h.fields.empty()) return Corrupt(table, "the table has no fields");
    if (offset != h.recordLength)
        return Corrupt(table, "record length " + std::to_string(h.recordLength) + " does not match the fields (" +
                                  std::to_string(offset) + ")");
    // Computed in 64 bits because the count times the length can exceed 32. A file longer than
    // this is accepted.
    const std::uint64_t need = h.headerLength + std::uint64_t(h.recordCount) * h.recordLength;
    if (need > h.fileSize)
        return Corrupt(table, "the header counts " + std::to_string(h.recordCount) + " records, which need " +
                                  std::to_string(need) + " bytes, but the file has " + std::to_string(h.fileSize));
    *out = std::move(h);
    return Status::Ok();
}

RecordReader::RecordReader(RandomAccessFile& file, const DbfHeader& header, std::string table)
    : file_(file), header_(header), table_(std::move(table)) {}

// An error is sticky: later calls return false without reading again. recno_ is raised before the
// read, so after a failure it is the first record of the chunk that could not be read.
bool RecordReader::Next(const std::uint8_t** rec) {
    if (!status_.ok() || recno_ >= header_.recordCount) return false;
    ++recno_;
    if (recno_ >= bufFirst_ + bufCount_) {
        // About 1 MiB per read: records of 100 bytes come 10485 at a time. The division needs a
        // non-zero record length, which the header checks ensure.
        const std::uint32_t perChunk = std::max<std::uint32_t>(1, (1u << 20) / header_.recordLength);
        bufFirst_ = recno_;
        bufCount_ = std::min(perChunk, header_.recordCount - recno_ + 1);
        const std::size_t bytes = std::size_t(bufCount_) * header_.recordLength;
        buf_.resize(bytes);
        std::size_t got = 0;
        status_ = file_.Read(header_.RecordOffset(recno_), bytes, buf_.data(), &got);
        if (status_.ok() && got < bytes)
            status_ = Status(kErrCorruptData, "the file ends inside record " + std::to_string(recno_), table_);
        if (!status_.ok()) return false;
    }
    *rec = buf_.data() + std::size_t(recno_ - bufFirst_) * header_.recordLength;
    return true;
}

// Memo and integer fields are chosen by length as well as type; a width not handled here falls
// through to the hex form at the end.
std::string FieldText(const DbfField& f, const std::uint8_t* rec) {
    const std::uint8_t* p = rec + f.offset;
    const std::string_view raw(reinterpret_cast<const char*>(p), std::size_t(f.length));
    switch (f.type) {
    case 'C': {
        std::string_view s = raw;
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
        return std::string(s);
    }
    case 'L': {
        const char c = raw[0];
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return "T";
        if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return "F";
        return "";
    }
    case 'M': case 'B': case 'G':
        if (f.length == 10) {
            std::uint32_t block = 0;
            if (MemoBlock(f, rec, &block)) return block ? std::to_string(block) : "";
        }
        break;
    case 'I': case '+':
        // The top bit is flipped in the stored form, so 80 00 00 05 gives 5 and 7F FF FF FF gives
        // -1. The subtraction needs 64 bits to hold negative results.
        if (f.length == 4) return std::to_string(std::int64_t(U32BE(p)) - 0x80000000LL);
        break;
    case 'N': case 'F': case 'D':
        return std::string(Trim(raw));
    default:
        break;
    }
    // Binary values (dBase 7 doubles and timestamps, FoxPro types): their bytes in hex.
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    // Stays true while the bytes are zeros or spaces, so an unset binary value gives empty text
    // and not a row of zeros.
    bool blank = true;
    for (unsigned char c : raw) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
        blank = blank && (c == 0 || c == ' ');
    }
    return blank ? "" : hex;
}

// Blanks may surround the digits but not split them. An all-blank field leaves v at 0, which means
// no memo, and *block is written only on success.
bool MemoBlock(const DbfField& f, const std::uint8_t* rec, std::uint32_t* block) {
    std::string_view s = Trim(std::string_view(reinterpret_cast<const char*>(rec + f.offset), std::size_t(f.length)));
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + std::uint64_t(c - '0');
        if (v > 0xFFFFFFFFu) return false;
    }
    *block = std::uint32_t(v);
    return true;
}

// Stops at the first bad reference. A missing .DBT or block size is only noted at first and
// becomes an error when a record really refers to a memo, so a table whose memo fields are all
// blank passes without a memo file.
Status CheckMemos(Env* env, const std::string& directory, const std::string& dbfName, RandomAccessFile& dbf,
                  const DbfHeader& header, bool keptOnly) {
    if (!header.hasMemoFields()) return Status::Ok();
    const std::string base = dbfName.substr(0, dbfName.rfind('.'));
    const std::string dbtName = FindFileNoCase(env, directory, base + ".DBT");
    std::vector<const DbfField*> memoFields;
    for (const DbfField& f : header.fields)
        if (f.type == 'M' || f.type == 'B' || f.type == 'G') memoFields.push_back(&f);

    std::unique_ptr<RandomAccessFile> dbt;
    std::uint64_t dbtSize = 0;
    std::uint32_t blockSize = 512;
    bool haveBlockSize = true;
    if (!dbtName.empty()) {
        DBE_RETURN_IF_ERROR(env->Open(directory + dbtName, false, LockKind::kNone, &dbt));
        DBE_RETURN_IF_ERROR(dbt->Size(&dbtSize));
        if (!header.dbase3Memo()) {
            std::uint8_t h[22];
            std::size_t got = 0;
            DBE_RETURN_IF_ERROR(dbt->Read(0, sizeof h, h, &got));
            // A short header or a zero size leaves blockSize at 512, so the division below never
            // sees 0.
            haveBlockSize = got == sizeof h && U16(h + 20) != 0;
            if (haveBlockSize) blockSize = U16(h + 20);
        }
    }

    RecordReader reader(dbf, header, dbfName);
    const std::uint8_t* rec = nullptr;
    while (reader.Next(&rec)) {
        if (keptOnly && rec[0] == '*') continue;
        for (const DbfField* f : memoFields) {
            std::uint32_t block = 0;
            const std::string where = "record " + std::to_string(reader.recno()) + ", field " + f->name;
            if (!MemoBlock(*f, rec, &block))
                return Status(kErrCorruptData, where + ": the memo reference is not a block number", dbfName);
            if (block == 0) continue;
            if (!dbt) return Status(kErrMemoMissing, "memo file " + base + ".DBT is missing (" + where + ")", dbfName);
            if (!haveBlockSize)
                return Status(kErrCorruptMemo, dbtName + ": the header has no block size", dbfName);
            const std::uint64_t start = std::uint64_t(block) * blockSize;
            if (start >= dbtSize)
                return Status(kErrCorruptMemo, where + ": memo block " + std::to_string(block) +
                              " lies beyond the end of " + dbtName, dbfName);
            if (header.dbase3Memo()) continue;
            std::uint8_t mh[8];
            std::size_t got = 0;
            DBE_RETURN_IF_ERROR(dbt->Read(start, sizeof mh, mh, &got));
            const std::uint32_t length = got == 8 ? U32(mh + 4) : 0;
            // The file end is rounded up to a whole block, so a memo may reach into the unwritten
            // rest of the last one: 1300 bytes in 512-byte blocks give 1536.
            const std::uint64_t limit = (dbtSize + blockSize - 1) / blockSize * blockSize;
            // The length counts the 8-byte block header too, so a smaller one cannot be a memo.
            // The test of got comes first because a short read leaves bytes of mh unset.
            if (got < 8 || mh[0] != 0xFF || mh[1] != 0xFF || mh[2] != 0x08 || mh[3] != 0x00 || length < 8 ||
                start + length > limit)
                return Status(kErrCorruptMemo, where + ": memo block " + std::to_string(block) + " of " + dbtName +
                              " does not hold a memo", dbfName);
        }
    }
    return reader.status();
}

// Uses local time. tm_year counts from 1900, so 2024 gives 124, or 24 with yearMod100.
void TodayBytes(std::uint8_t out[3], bool yearMod100) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    out[0] = std::uint8_t(yearMod100 ? tm.tm_year % 100 : tm.tm_year);
    out[1] = std::uint8_t(tm.tm_mon + 1);
    out[2] = std::uint8_t(tm.tm_mday);
}

}  // namespace dbe::dbase
