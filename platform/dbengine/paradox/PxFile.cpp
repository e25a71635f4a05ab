/*
 * Reads, checks, repairs and writes Paradox table and index files, which are a header followed by
 * equal blocks numbered from 1 and linked both ways by 16-bit numbers. PxFile::Open takes the
 * header through ParseHeader, and the block readers then rely on the ranges checked there.
 * ReadChain demands that links, counts and header agree, while RecoverChain salvages records when
 * they don't. ReadIndexTree, LeavesFromChain and CompareLeaves together tell whether an index
 * still matches its data blocks. The writers lay blocks out in order, set the counts in the
 * caller's Header and use BuildHeader to turn it back into bytes, so a Header is both input and
 * result.
 */
#include "paradox/PxFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/Collation.h"
#include "core/Format.h"

namespace dbe::px {

namespace {

Status BadHeader(const std::string& what) { return Status(kErrCorruptHeader, what); }

// Writes two upper-case digits per byte, high half first, so the bytes 0A F3 become "0AF3".
std::string Hex(const std::uint8_t* p, int n) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    s.reserve(std::size_t(n) * 2);
    for (int i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// An all-zero field is a blank. The stored form of a numeric zero has its top bit set, so 0 and
// blank stay apart. FieldText tests this before it looks at the type.
bool AllZero(const std::uint8_t* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Bytes the table name takes up in the header, padding included. ParseHeader skips this many
// whatever the name's real length, and BuildHeader cuts the name one byte shorter to keep a
// terminating zero.
int TableNameLength(std::uint8_t version) { return version >= 12 ? 261 : 79; }

// Whether the size byte suits the type (fixed-size types have one size only).
bool SizeFits(std::uint8_t type, std::uint8_t size) {
    switch (type) {
    case kAlpha: case kBytes: return size >= 1;
    case kDate: case kLong: case kTime: case kAutoInc: return size == 4;
    case kShort: return size == 2;
    case kMoney: case kNumber: case kTimestamp: return size == 8;
    case kLogical: return size == 1;
    // The size byte of a BCD field is not its width in the record. StoredSize gives 17 bytes for
    // it whatever this value is.
    case kBcd: return size <= 32;
    case kMemo: return size >= 11;
    case kBlob: case kFmtMemo: case kOle: case kGraphic: return size >= 10;
    default: return false;
    }
}

std::string TwoDigits(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t z, std::int64_t* y, int* m, int* d) {
    // Moves the origin to 0000-03-01, so that a leap day is the last day of its year and the month
    // arithmetic needs no leap-year case. Day 0 becomes 719468 here, which the steps below turn
    // into era 4, day 135080 of the era, year 369 of the era and day 306 of that year, giving
    // 1970-01-01.
    z += 719468;
    // An era is 400 years or 146097 days. Integer division rounds towards zero, so negative values
    // are shifted first to round down: -1 gives era -1, not 0.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. January and February come out as 10 and 11, belong to the next
    // civil year, and get the extra year added at the end.
    const std::int64_t mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2);
}

// Paradox day number (0001-01-01 = 1) as text.
std::string DateText(std::int64_t day) {
    std::int64_t y;
    int m, d;
    // 719163 is the Paradox number of 1970-01-01, so day 719163 becomes 0 and prints as
    // 1970-01-01, while day 1 prints as 0001-01-01.
    CivilFromDays(day - 719163, &y, &m, &d);
    std::string ys = std::to_string(y < 0 ? -y : y);
    while (ys.size() < 4) ys = "0" + ys;
    return (y < 0 ? "-" : "") + ys + "-" + TwoDigits(m) + "-" + TwoDigits(d);
}

// Expects a count of milliseconds that is not negative; hours are not wrapped at 24, so FieldText
// passes in less than one day. For example 3723004 gives 01:02:03.004.
std::string TimeText(std::int64_t ms) {
    std::string s = TwoDigits(int(ms / 3600000)) + ":" + TwoDigits(int(ms / 60000 % 60)) + ":" +
                    TwoDigits(int(ms / 1000 % 60)) + ".";
    std::string f = std::to_string(ms % 1000);
    while (f.size() < 3) f = "0" + f;
    return s + f;
}

std::string DoubleText(double v) {
    char buf[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double,
    // independent of the locale. That text is far shorter than the buffer, so the error code is
    // not looked at.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Undoes PutNumber. Numbers are stored big-endian and changed so that comparing the bytes orders
// them by value: a non-negative double has its sign bit set, a negative one has every bit
// inverted. The bytes BF F0 and six zeros are 1.0, and 40 0F followed by six FF bytes are -1.0.
double GetNumber(const std::uint8_t* p) {
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u = u << 8 | p[i];
    if (u & 0x8000000000000000ull)
        u &= 0x7FFFFFFFFFFFFFFFull;
    else
        u = ~u;
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

// Reads a big-endian integer of n bytes whose sign bit is stored flipped, again so that byte order
// is value order. With n = 2, 80 05 gives 5 and 7F FF gives -1.
std::int64_t GetSigned(const std::uint8_t* p, int n) {
    std::uint64_t u = std::uint64_t(p[0] ^ 0x80);
    for (int i = 1; i < n; ++i) u = u << 8 | p[i];
    const std::uint64_t sign = std::uint64_t(1) << (8 * n - 1);
    // Flipping the sign bit and subtracting its weight extends the sign from 8 * n bits to 64. For
    // 7F FF, u is FFFF, the flip gives 7FFF, and 7FFF - 8000 is -1.
    return std::int64_t(u ^ sign) - std::int64_t(sign);
}

// Decodes a 17-byte BCD value: a lead byte, then 32 decimal digits, two to a byte. The lead byte
// has its top bit set for non-negative values and the number of decimals in its low six bits. Lead
// byte C2 with digits ending in 0012345 gives "123.45".
std::string BcdText(const Field& f, const std::uint8_t* p) {
    const bool negative = (p[0] & 0x80) == 0;
    // Six bits can say up to 63, but there are 32 digits to share out. The cap keeps 32 - decimals
    // from going below zero in the two substr calls.
    const int decimals = std::min(32, int(p[0] & 0x3F));
    std::string digits;
    for (int i = 1; i < 17; ++i) {
        int hi = p[i] >> 4, lo = p[i] & 15;
        // Negative values store their digits inverted, so a stored F is 0 and a stored E is 1.
        if (negative) hi ^= 15, lo ^= 15;
        // A half-byte above 9 is no decimal digit; it is shown as 9 so that the text stays
        // numeric.
        digits += char('0' + std::min(hi, 9));
        digits += char('0' + std::min(lo, 9));
    }
    (void)f;
    std::string ip = digits.substr(0, std::size_t(32 - decimals));
    std::string fp = digits.substr(std::size_t(32 - decimals));
    std::size_t nz = ip.find_first_not_of('0');
    // With 32 decimals the integer part is empty, and with a value below 1 it is all zeros; both
    // cases print a single 0 before the point.
    ip = nz == std::string::npos ? "0" : ip.substr(nz);
    std::string s = ip;
    if (!fp.empty()) s += "." + fp;
    // Keeps a negative zero from printing as "-0".
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    return (negative && !zero ? "-" : "") + s;
}

}  // namespace

static void PatchFixed(const Header& h, std::uint8_t* o);

// Tells whether a type byte can be handled at all. ParseHeader refuses a header with any other
// type. A new type also needs a case in SizeFits, or its size will be rejected, and one in
// TypeLetter, or it will show as '?'.
bool IsKnownFieldType(std::uint8_t t) {
    switch (t) {
    case kAlpha: case kDate: case kShort: case kLong: case kMoney: case kNumber: case kLogical:
    case kMemo: case kBlob: case kFmtMemo: case kOle: case kGraphic: case kTime: case kTimestamp:
    case kAutoInc: case kBcd: case kBytes:
        return true;
    default:
        return false;
    }
}

bool IsBlobType(std::uint8_t t) { return t == kMemo || t == kBlob || t == kFmtMemo || t == kOle || t == kGraphic; }

char TypeLetter(std::uint8_t t) {
    switch (t) {
    case kAlpha: return 'A';
    case kDate: return 'D';
    case kShort: return 'S';
    case kLong: return 'I';
    case kMoney: return '$';
    case kNumber: return 'N';
    case kLogical: return 'L';
    case kMemo: return 'M';
    case kBlob: return 'B';
    case kFmtMemo: return 'F';
    case kOle: return 'O';
    case kGraphic: return 'G';
    case kTime: return 'T';
    case kTimestamp: return '@';
    case kAutoInc: return '+';
    case kBcd: return '#';
    case kBytes: return 'Y';
    default: return '?';
    }
}

// Width of a field in the record. It equals the size byte except for BCD. Field offsets and the
// record size check in ParseHeader are built on this, not on the raw byte.
int StoredSize(std::uint8_t type, std::uint8_t sizeByte) { return type == kBcd ? 17 : sizeByte; }

// Together with IsIndexType this splits the types 0 to 8, the range ParseHeader accepts, into two
// groups without overlap. The split decides the header's layout: index headers carry no field
// names, numbers or per-field pointers.
bool IsDataType(std::uint8_t t) { return t == 0 || t == 2 || t == 3 || t == 5 || t == 6 || t == 8; }
bool IsIndexType(std::uint8_t t) { return t == 1 || t == 4 || t == 7; }
bool IsSecondaryData(std::uint8_t t) { return t == 3 || t == 5 || t == 6 || t == 8; }
bool IsMaintained(std::uint8_t t) { return t == 5 || t == 8; }

// Where the header has an extension, one marker value in encryption1 means that encryption2
// decides. Without an extension the same marker counts as not encrypted, and other non-zero values
// of encryption1 count as encrypted.
bool Header::encrypted() const {
    if (hasExtension() && encryption1 == 0xFF00FF00u) return encryption2 != 0;
    return encryption1 != 0 && encryption1 != 0xFF00FF00u;
}

int Header::keyLength() const {
    // In an index file every field belongs to the key, and MakeIndexHeader sets keyFieldCount to
    // 0, so the count must come from the field list there. In a data file the key is the leading
    // keyFieldCount fields; the minimum keeps the loop inside the list if the two disagree.
    const std::size_t n = IsIndexType(fileType) ? fields.size() : std::min<std::size_t>(keyFieldCount, fields.size());
    int len = 0;
    for (std::size_t i = 0; i < n; ++i) len += fields[i].size;
    return len;
}

// An unknown sort order gives null here and counts as not binary, so a caller won't compare raw
// bytes on the strength of an order it can't identify.
bool IsBinarySortOrder(const Header& h) {
    const coll::Collation* c = coll::ForParadox(h.sortOrderId, h.sortOrder);
    return c && c->bytewise();
}

// Decodes a header held in `d`, of which `n` bytes were read, and checks it against the file's
// size. Values go into a local Header that replaces *h at the very end, so a failure leaves the
// caller's Header alone. The checks here are what lets later code divide by recordSize and work
// out block offsets without testing again.
Status ParseHeader(const std::uint8_t* d, std::size_t n, std::uint64_t fileSize, Header* h) {
    if (n < 0x58 || fileSize < 0x58) return BadHeader("file is shorter than a header");
    Header r;
    r.recordSize = Le16(d + 0x00);
    r.headerSize = Le16(d + 0x02);
    r.fileType = d[0x04];
    r.blockCode = d[0x05];
    r.recordCount = Le32(d + 0x06);
    r.blocksInUse = Le16(d + 0x0A);
    r.fileBlocks = Le16(d + 0x0C);
    r.firstBlock = Le16(d + 0x0E);
    r.lastBlock = Le16(d + 0x10);
    r.modified1 = d[0x14];
    r.indexField = d[0x15];
    r.rootBlock = Le16(d + 0x1E);
    r.levels = d[0x20];
    r.fieldCount = Le16(d + 0x21);
    r.keyFieldCount = Le16(d + 0x23);
    r.encryption1 = Le32(d + 0x25);
    r.sortOrder = d[0x29];
    r.modified2 = d[0x2A];
    r.parentCounter = d[0x2C];
    r.ownCounter = d[0x2D];
    r.structureCounter = d[0x2E];
    r.pxCounterCopy = d[0x2F];
    r.writeProtected = d[0x38];
    r.version = d[0x39];
    r.autoIncrement = Le32(d + 0x49);
    r.firstFree = Le16(d + 0x4D);
    r.indexUpdate = d[0x4F];
    r.realHeaderSize = Le16(d + 0x51);
    r.options = d[0x55];

    if (r.fileType > 8) return BadHeader("unknown file type " + std::to_string(r.fileType));
    if (r.blockCode == 0 || r.blockCode > 32) return BadHeader("block size code " + std::to_string(r.blockCode));
    if (r.version < 3 || r.version > 12) return BadHeader("unknown file version " + std::to_string(r.version));
    if (r.recordSize == 0) return BadHeader("record size 0");
    if (r.headerSize < 0x58) return BadHeader("header size " + std::to_string(r.headerSize));
    if (fileSize < r.headerSize) return BadHeader("file is shorter than its header");
    if (n < r.headerSize) return BadHeader("header not read whole");
    if (r.realHeaderSize && r.headerSize < r.realHeaderSize) return BadHeader("header size below its used size");
    // The first 6 bytes of a block are its next link, previous link and record count, so a record
    // has to fit in what is left.
    if (r.recordSize > r.blockSize() - 6) return BadHeader("record size larger than a block");

    const bool index = IsIndexType(r.fileType);
    if (r.fieldCount == 0 || r.fieldCount > 255) return BadHeader("field count " + std::to_string(r.fieldCount));
    if (r.keyFieldCount > r.fieldCount) return BadHeader("more key fields than fields");
    if (r.blocksInUse > r.fileBlocks) return BadHeader("more blocks in use than in the file");
    if (r.firstBlock > r.fileBlocks || r.lastBlock > r.fileBlocks || r.firstFree > r.fileBlocks)
        return BadHeader("block number beyond the file's blocks");
    // Counts one block fewer than the header names, because the last block may be cut short behind
    // its final record. ReadChain and ReadIndexTree check later that the records in such a block
    // lie within the file.
    if (r.fileBlocks && fileSize - r.headerSize < std::uint64_t(r.fileBlocks - 1) * r.blockSize())
        return BadHeader("file is shorter than its " + std::to_string(r.fileBlocks) + " blocks");
    // Zero means "no block" in links, so the count in use, the first block and the last block must
    // be zero together or non-zero together.
    if ((r.blocksInUse == 0) != (r.firstBlock == 0) || (r.firstBlock == 0) != (r.lastBlock == 0))
        return BadHeader("first/last block disagree with the blocks in use");
    // An index with no levels is empty and its root number is not used, so it isn't checked.
    if (index && r.levels && (r.rootBlock == 0 || r.rootBlock > r.fileBlocks))
        return BadHeader("index root block out of range");

    if (r.hasExtension()) {
        r.encryption2 = Le32(d + 0x5C);
        r.codePage = Le16(d + 0x6A);
    }
    // The variable part starts right behind the fixed part, so the extension moves all that
    // follows by 0x20 bytes. From here on `pos` is the read position, and `end` is the header's
    // full size with its padding.
    std::size_t pos = r.hasExtension() ? 0x78 : 0x58;
    const std::size_t end = r.headerSize;
    auto need = [&](std::size_t k) { return pos + k <= end; };

    if (!need(2u * r.fieldCount)) return BadHeader("field descriptors beyond the header");
    int offset = 0;
    for (int i = 0; i < r.fieldCount; ++i) {
        Field f;
        f.type = d[pos + 2 * i];
        f.sizeByte = d[pos + 2 * i + 1];
        if (!IsKnownFieldType(f.type))
            return BadHeader("field " + std::to_string(i + 1) + " has unknown type " + std::to_string(f.type));
        if (!SizeFits(f.type, f.sizeByte))
            return BadHeader("field " + std::to_string(i + 1) + " has size " + std::to_string(f.sizeByte));
        f.size = StoredSize(f.type, f.sizeByte);
        f.offset = offset;
        // Offsets are running sums of stored widths. Fields of 10, 4 and 8 bytes start at 0, 10
        // and 14.
        offset += f.size;
        r.fields.push_back(f);
    }
    pos += 2u * r.fieldCount;
    // Each index entry carries 6 bytes behind its key: child block, record count and a trailer. An
    // index on one 4-byte key therefore has a record size of 10.
    if (offset + (index ? 6 : 0) != r.recordSize)
        return BadHeader("record size " + std::to_string(r.recordSize) + " differs from its fields' sizes");

    const int L = TableNameLength(r.version);
    pos += 4;   // table-name pointer
    if (!index) pos += 4u * r.fieldCount;
    if (!need(std::size_t(L))) return BadHeader("table name beyond the header");
    // The name may fill its area without a terminating zero, so the length is bounded by L.
    r.tableName.assign(reinterpret_cast<const char*>(d + pos), strnlen(reinterpret_cast<const char*>(d + pos), L));
    pos += std::size_t(L);

    // Reads a zero-terminated string at `pos` and moves past it. It returns false, with `pos`
    // unmoved, when no zero byte is left before the header ends.
    auto readString = [&](std::string* s) -> bool {
        const void* z = std::memchr(d + pos, 0, end > pos ? end - pos : 0);
        if (!z) return false;
        const std::size_t len = std::size_t(static_cast<const std::uint8_t*>(z) - (d + pos));
        s->assign(reinterpret_cast<const char*>(d + pos), len);
        pos += len + 1;
        return true;
    };
    if (!index) {
        for (auto& f : r.fields)
            if (!readString(&f.name)) return BadHeader("field names beyond the header");
        if (r.version >= 4) {
            // Field numbers and sort order are optional when reading: a header that ends too early
            // keeps the defaults instead of failing. Missing names, in contrast, are an error.
            if (need(2u * r.fieldCount)) {
                for (auto& f : r.fields) f.number = Le16(d + pos), pos += 2;
                std::string sid;
                if (readString(&sid)) r.sortOrderId = sid;
            }
            if ((r.fileType == kXgPlain || r.fileType == kXgMaintained) && r.hasExtension()) {
                // The stored offset counts from 0x58, not from the start of the file, and 0 means
                // there is no name. BuildHeader subtracts the same 0x58 when it writes the offset.
                const std::size_t at = std::size_t(Le16(d + 0x68)) + 0x58;
                if (Le16(d + 0x68) && at < end) {
                    pos = at;
                    if (!readString(&r.indexName)) return BadHeader("index name beyond the header");
                }
            }
        }
    }
    // Keeps the header as it was read, so that BuildHeader can carry over bytes that have no
    // member in Header.
    r.raw.assign(reinterpret_cast<const char*>(d), r.headerSize);
    *h = std::move(r);
    return Status::Ok();
}

// Turns a Header into bytes and stores the same bytes in h->raw. With keepLayout and a raw copy of
// the right size, just the fixed values are patched and names, numbers and padding stay byte for
// byte. Otherwise the variable part is built anew, and headerSize and realHeaderSize are set from
// it. Calling it again after changing only counts gives the same size, which WriteDataBlocks
// relies on.
std::string BuildHeader(Header* h) {
    if (h->keepLayout && h->raw.size() >= 0x58 && h->raw.size() == h->headerSize) {
        std::string out = h->raw;
        PatchFixed(*h, reinterpret_cast<std::uint8_t*>(out.data()));
        h->raw = out;
        return out;
    }
    const bool index = IsIndexType(h->fileType);
    const bool ext = h->hasExtension();
    const std::size_t fixed = ext ? 0x78 : 0x58;
    std::string out(fixed, '\0');
    if (h->raw.size() >= 0x58) std::memcpy(out.data(), h->raw.data(), 0x58);
    // The old extension is copied only if the old header had the layout with one. In a header
    // without it, 0x58 is where the field descriptors start, and they would land in the extension.
    if (ext && h->raw.size() >= 0x78 && IsDataType(std::uint8_t(h->raw[4])) && std::uint8_t(h->raw[0x39]) >= 5)
        std::memcpy(out.data() + 0x58, h->raw.data() + 0x58, 0x20);
    else if (ext)
        out[0x6C] = 1, out[0x6D] = 1;

    // Variable part.
    std::string var;
    auto put16 = [&](std::uint16_t v) { var += char(v & 0xFF); var += char(v >> 8); };
    for (const auto& f : h->fields) {
        var += char(f.type);
        var += char(f.sizeByte);
    }
    // Room for the table-name pointer and, in data files, one 4-byte pointer per field.
    // ParseHeader skips the same space without reading it.
    var.append(4, '\0');
    if (!index) var.append(4 * h->fields.size(), '\0');
    const int L = TableNameLength(h->version);
    // Leaves at least one zero byte behind the name, so that a name as long as the area is cut by
    // one character.
    std::string tn = h->tableName.substr(0, std::size_t(L - 1));
    var += tn;
    var.append(std::size_t(L) - tn.size(), '\0');
    std::size_t numbersAt = 0, sortAt = 0, nameAt = 0;
    if (!index) {
        for (const auto& f : h->fields) var += f.name, var += '\0';
        if (h->version >= 4) {
            numbersAt = fixed + var.size();
            std::uint16_t maxId = 0;
            for (std::size_t i = 0; i < h->fields.size(); ++i) {
                // A field without a number gets its position, counted from 1.
                std::uint16_t num = h->fields[i].number ? h->fields[i].number : std::uint16_t(i + 1);
                // The top bit of a field number is left out when looking for the highest one.
                maxId = std::max<std::uint16_t>(maxId, num & 0x7FFF);
                put16(num);
            }
            sortAt = fixed + var.size();
            var += h->sortOrderId, var += '\0';
            if (!h->indexName.empty()) {
                nameAt = fixed + var.size();
                var += h->indexName, var += '\0';
            }
            if (ext) {
                auto* o = reinterpret_cast<std::uint8_t*>(out.data());
                // Raises the stored value above the highest field number in use and doesn't lower
                // it. With numbers 1, 2 and 7 it becomes at least 8, and a stored 12 stays 12.
                PutLe16(o + 0x64, std::max<std::uint16_t>(Le16(o + 0x64), std::uint16_t(maxId + 1)));
            }
        }
    }
    const std::size_t real = fixed + var.size();
    h->realHeaderSize = h->version == 3 ? 0 : std::uint16_t(real);
    // Version 3 headers are exactly as long as their content; later ones are padded to a multiple
    // of 2048 bytes. A content of 2100 bytes gives 4096, and one of exactly 2048 stays 2048.
    h->headerSize = h->version == 3 ? std::uint16_t(real) : std::uint16_t((real + 0x7FF) / 0x800 * 0x800);
    out += var;
    out.resize(h->headerSize, '\0');

    auto* o = reinterpret_cast<std::uint8_t*>(out.data());
    // PatchFixed has to come after headerSize is settled, since it writes that value. The lines
    // below it add what can't change while a layout is kept, such as the field count, version and
    // sort order.
    PatchFixed(*h, o);
    o[0x15] = h->indexField;
    PutLe16(o + 0x21, h->fieldCount);
    PutLe16(o + 0x23, h->keyFieldCount);
    o[0x29] = h->sortOrder;
    o[0x39] = h->version;
    PutLe16(o + 0x51, h->realHeaderSize);
    o[0x55] = h->options;
    if (ext) {
        PutLe16(o + 0x58, std::uint16_t(0x0100 + h->version));
        PutLe16(o + 0x5A, std::uint16_t(0x0100 + h->version));
        PutLe32(o + 0x5C, h->encryption2);
        // These offsets count from 0x58, with 0 standing for an absent part.
        PutLe16(o + 0x66, std::uint16_t(numbersAt ? numbersAt - 0x58 : 0));
        PutLe16(o + 0x68, std::uint16_t(nameAt ? nameAt - 0x58 : 0));
        PutLe16(o + 0x6A, h->codePage);
        PutLe16(o + 0x6E, std::uint16_t(sortAt ? sortAt - 0x58 : 0));
    }
    h->raw = out;
    return out;
}

// Writes the values that may change without moving anything in the header. Both paths of
// BuildHeader end up here, so a new member of this kind needs its line here, and one in
// ParseHeader to be read back.
static void PatchFixed(const Header& hh, std::uint8_t* o) {
    const Header* h = &hh;
    PutLe16(o + 0x00, h->recordSize);
    PutLe16(o + 0x02, h->headerSize);
    o[0x04] = h->fileType;
    o[0x05] = h->blockCode;
    PutLe32(o + 0x06, h->recordCount);
    PutLe16(o + 0x0A, h->blocksInUse);
    PutLe16(o + 0x0C, h->fileBlocks);
    PutLe16(o + 0x0E, h->firstBlock);
    PutLe16(o + 0x10, h->lastBlock);
    o[0x14] = h->modified1;
    PutLe16(o + 0x1E, h->rootBlock);
    o[0x20] = h->levels;
    PutLe16(o + 0x23, h->keyFieldCount);   // a rewrite under a new primary key keeps the layout
    PutLe32(o + 0x25, h->encryption1);
    o[0x2A] = h->modified2;
    o[0x2C] = h->parentCounter;
    o[0x2D] = h->ownCounter;
    o[0x2E] = h->structureCounter;
    o[0x2F] = h->pxCounterCopy;
    o[0x38] = h->writeProtected;
    // The block count is stored twice, here and at 0x0C. ParseHeader reads the one at 0x0C, but
    // both are kept equal.
    PutLe16(o + 0x3A, h->fileBlocks);
    PutLe32(o + 0x49, h->autoIncrement);
    PutLe16(o + 0x4D, h->firstFree);
    o[0x4F] = h->indexUpdate;
}

// ---- PxFile ----------------------------------------------------------------------------------------

Status PxFile::Open(Env* env, const std::string& path, bool writable, LockKind lock,
                    std::unique_ptr<PxFile>* out) {
    auto f = std::unique_ptr<PxFile>(new PxFile());
    f->env_ = env;
    f->path_ = path;
    Status st = env->Open(path, writable, lock, &f->file_);
    if (!st.ok()) return st;
    DBE_RETURN_IF_ERROR(f->file_->Size(&f->fileSize_));
    // The header's size is a 16-bit value, so 0xFFFF bytes hold any header whole, and a smaller
    // file is read completely. ParseHeader reports it if the header claims more than was read.
    std::string buf(std::size_t(std::min<std::uint64_t>(f->fileSize_, 0xFFFF)), '\0');
    std::size_t got = 0;
    DBE_RETURN_IF_ERROR(f->file_->Read(0, buf.size(), buf.data(), &got));
    buf.resize(got);
    DBE_RETURN_IF_ERROR(ParseHeader(reinterpret_cast<const std::uint8_t*>(buf.data()), buf.size(), f->fileSize_,
                                    &f->header_));
    *out = std::move(f);
    return Status::Ok();
}

// Reads block `n` whole into *out, replacing its content. Block 1 starts right behind the header:
// with a 2048-byte header and 4096-byte blocks, block 3 lies at 2048 + 2 * 4096 = 10240.
Status PxFile::ReadBlock(std::uint16_t n, std::string* out) {
    const Header& h = header_;
    if (n == 0 || n > h.fileBlocks)
        return Status(kErrCorruptData, "block link " + std::to_string(n) + " out of range (file has " +
                                           std::to_string(h.fileBlocks) + " blocks)");
    // Filled with zeros first, since the last block of a file may be shorter than a full one.
    out->assign(h.blockSize(), '\0');
    const std::uint64_t off = h.headerSize + std::uint64_t(n - 1) * h.blockSize();
    std::size_t got = 0;
    return file_->Read(off, h.blockSize(), out->data(), &got);
}

// Walks the chain from the header's first block and fails at the first thing that doesn't agree.
// `blocks`, `records` and `progress` may each be null. Results are appended while walking, so on
// failure they hold what was read so far. BlockInfo::firstRecord counts from the start of the
// chain, so it is an index into `records` only if that was empty before the call.
Status PxFile::ReadChain(std::vector<BlockInfo>* blocks, RecordSet* records, Progress* progress) {
    const Header& h = header_;
    std::vector<bool> seen(std::size_t(h.fileBlocks) + 1, false);
    std::string blk;
    std::uint16_t n = h.firstBlock, prev = 0;
    std::uint32_t visited = 0;
    std::uint64_t total = 0;
    const int cap = h.capacity();
    if (records) {
        records->recordSize = h.recordSize;
        const std::uint64_t most = std::uint64_t(h.blocksInUse) * std::uint64_t(cap);
        // The header's record count has not been compared with the blocks yet, so the reservation
        // is limited to what the blocks in use could hold.
        const std::uint64_t want = std::min<std::uint64_t>(h.recordCount, most);
        records->bytes.reserve(records->bytes.size() + want * h.recordSize);
        records->block.reserve(records->block.size() + want);
    }
    auto fault = [&](const std::string& what) { return Status(kErrCorruptData, what); };
    // A chain that runs through the file in order is read in large pieces; one that jumps about
    // is read block by block.
    const std::uint32_t bs = h.blockSize();
    // Blocks that make up 1 MiB: 256 for blocks of 4096 bytes.
    const std::uint32_t window = std::max<std::uint32_t>(1, (1u << 20) / std::max<std::uint32_t>(bs, 1));
    std::uint32_t winFirst = 0, winCount = 0;
    // Gives a pointer to block `at` inside `blk`. The pointer holds until the next call that has
    // to read, since that call refills `blk`.
    auto block = [&](std::uint16_t at, const std::uint8_t** out) -> Status {
        if (at < winFirst || at >= winFirst + winCount) {
            // A block that directly follows the previous one suggests a chain in file order, so a
            // whole window is read, up to the file's last block. With prev at 0, a chain starting
            // at block 1 gets this from the outset.
            const std::uint32_t count = at == prev + 1 ? std::min<std::uint32_t>(window, h.fileBlocks - at + 1) : 1;
            blk.assign(std::size_t(count) * bs, '\0');
            std::size_t got = 0;
            DBE_RETURN_IF_ERROR(file_->Read(h.headerSize + std::uint64_t(at - 1) * bs, blk.size(), blk.data(), &got));
            winFirst = at;
            winCount = count;
        }
        *out = reinterpret_cast<const std::uint8_t*>(blk.data()) + std::size_t(at - winFirst) * bs;
        return Status::Ok();
    };
    while (n != 0) {
        if (n > h.fileBlocks)
            return fault("block link " + std::to_string(n) + " out of range after block " + std::to_string(prev));
        // Checked before the block is read, so that a chain that leads back into itself ends here
        // instead of looping.
        if (seen[n]) return fault("block chain forms a cycle at block " + std::to_string(n));
        seen[n] = true;
        ++visited;
        const std::uint8_t* b = nullptr;
        DBE_RETURN_IF_ERROR(block(n, &b));
        BlockInfo bi;
        bi.number = n;
        bi.next = Le16(b);
        bi.prev = Le16(b + 2);
        bi.addDataSize = std::int16_t(Le16(b + 4));
        const int add = bi.addDataSize;
        if (bi.prev != prev)
            return fault("block " + std::to_string(n) + " links back to " + std::to_string(bi.prev) +
                         " instead of " + std::to_string(prev));
        // addDataSize is the offset of the last record from the first one: (records - 1) *
        // recordSize. With 100-byte records, -100 means empty, 0 means one record and 900 means
        // ten. Other negative values and odd remainders are refused.
        if (add < -int(h.recordSize) || add > (cap - 1) * int(h.recordSize) || add % int(h.recordSize) != 0)
            return fault("block " + std::to_string(n) + " has a bad record count");
        bi.records = add < 0 ? 0 : add / h.recordSize + 1;
        const std::uint64_t off = h.headerSize + std::uint64_t(n - 1) * h.blockSize();
        // The read itself doesn't show whether the file ended early, so the end of the block's
        // last record is compared with the file's size.
        if (off + 6 + std::uint64_t(bi.records) * h.recordSize > fileSize_)
            return fault("block " + std::to_string(n) + " ends before its records (file cut short)");
        bi.firstRecord = std::uint32_t(total);
        total += std::uint64_t(bi.records);
        // Tested at each block, so that no more records than the header announces are copied.
        if (total > h.recordCount)
            return fault("the blocks hold more records than the header's " + std::to_string(h.recordCount));
        if (records) {
            records->bytes.insert(records->bytes.end(), b + 6, b + 6 + std::size_t(bi.records) * h.recordSize);
            records->block.insert(records->block.end(), std::size_t(bi.records), n);
        }
        if (blocks) blocks->push_back(bi);
        if (progress && !progress->Step(visited, h.blocksInUse)) return Status(kErrCancelled, "");
        // The walk has to end exactly where the header says; the two checks after the loop then
        // compare the number of blocks and records.
        if (bi.next == 0 && n != h.lastBlock)
            return fault("block chain ends at block " + std::to_string(n) + ", not at the header's last block " +
                         std::to_string(h.lastBlock));
        prev = n;
        n = bi.next;
    }
    if (visited != h.blocksInUse)
        return fault("block chain has " + std::to_string(visited) + " blocks, the header says " +
                     std::to_string(h.blocksInUse));
    if (total != h.recordCount)
        return fault("blocks hold " + std::to_string(total) + " records, the header says " +
                     std::to_string(h.recordCount));
    return Status::Ok();
}

// Follows the free list through the next links, which is all that ties it together; previous links
// are not looked at. Block numbers are appended to *out in list order. It doesn't compare them
// with the block chain.
Status PxFile::ReadFreeList(std::vector<std::uint16_t>* out) {
    const Header& h = header_;
    std::vector<bool> seen(std::size_t(h.fileBlocks) + 1, false);
    std::string blk;
    for (std::uint16_t n = h.firstFree; n != 0;) {
        if (n > h.fileBlocks) return Status(kErrCorruptData, "free block link " + std::to_string(n) + " out of range");
        if (seen[n]) return Status(kErrCorruptData, "free block list forms a cycle at block " + std::to_string(n));
        seen[n] = true;
        DBE_RETURN_IF_ERROR(ReadBlock(n, &blk));
        const auto* b = reinterpret_cast<const std::uint8_t*>(blk.data());
        // A free block has to be marked as empty by a negative size. One that holds records would
        // be lost if it were used again.
        if (std::int16_t(Le16(b + 4)) >= 0)
            return Status(kErrCorruptData, "free block " + std::to_string(n) + " holds records");
        out->push_back(n);
        n = Le16(b);
    }
    return Status::Ok();
}

// Recovery rule. A link A -> B is sound when B lies within the file, is not free, has a sane block
// header and links back to A (A.next == B and B.prev == A). The free list is walked while its links
// stay in range and its blocks are empty; blocks so reached are free. The chain is then walked along
// sound links forward from the first block and backward from the last; a block met twice is taken
// once. When either walk stopped at an unsound link, every other block with records is taken too,
// after the chain in block order, provided its header is sane; a block outside chain and free list
// whose header is not sane may hold records that cannot be read, and recovery is refused. Taking such
// a block must not be a guess: in a keyed table no two records may share a key (their order comes
// from the key), in an unkeyed one no two blocks may name the same neighbour (their order would be a
// guess). When the walks meet whole, only the counts were wrong and nothing else is taken.
Status PxFile::RecoverChain(int keyLen, std::vector<BlockInfo>* blocks, RecordSet* records) {
    const Header& h = header_;
    const std::uint16_t nb = h.fileBlocks;
    const int rs = h.recordSize, cap = h.capacity();
    // What the first 6 bytes of a block say. `sane` means the count fits the block and the records
    // end within the file; it says nothing about the links. Entry 0 of `hd` stays unused, so that
    // block numbers index it directly.
    struct Head {
        std::uint16_t next = 0, prev = 0;
        std::int16_t add = 0;
        int records = 0;
        bool sane = false;
    };
    std::vector<Head> hd(std::size_t(nb) + 1);
    for (std::uint32_t n = 1; n <= nb; ++n) {
        std::uint8_t b[6] = {};
        std::size_t got = 0;
        const std::uint64_t off = h.headerSize + std::uint64_t(n - 1) * h.blockSize();
        DBE_RETURN_IF_ERROR(file_->Read(off, 6, b, &got));
        Head& e = hd[n];
        e.next = Le16(b);
        e.prev = Le16(b + 2);
        e.add = std::int16_t(Le16(b + 4));
        const int add = e.add;
        // Leaves `sane` false and `records` at 0, so the free-list walk and `usable` both pass
        // over the block.
        if (add < -rs || add > (cap - 1) * rs || add % rs != 0) continue;
        e.records = add < 0 ? 0 : add / rs + 1;
        e.sane = off + 6 + std::uint64_t(e.records) * std::uint64_t(rs) <= fileSize_;
    }
    // A block gets at most one of these states and keeps it. kNone means not yet placed, which is
    // also what stops the walks from going round in circles.
    enum : char { kNone, kFree, kChain, kOrphan };
    std::vector<char> state(std::size_t(nb) + 1, kNone);
    // Unlike ReadFreeList, this ends silently at the first unsound link. Blocks that it could not
    // reach stay kNone and are sorted out below.
    for (std::uint16_t n = h.firstFree; n >= 1 && n <= nb && state[n] == kNone && hd[n].sane && hd[n].records == 0;
         n = hd[n].next)
        state[n] = kFree;

    auto usable = [&](std::uint16_t n) { return n >= 1 && n <= nb && state[n] == kNone && hd[n].sane; };
    std::vector<std::uint16_t> order;
    bool broken = false;
    // Takes `n` and the blocks behind it along sound links, forward (next) or backward (prev).
    auto walk = [&](std::uint16_t n, bool forward, std::vector<std::uint16_t>* out) {
        state[n] = kChain;
        out->push_back(n);
        for (;;) {
            const std::uint16_t m = forward ? hd[n].next : hd[n].prev;
            if (m == 0) return;
            // A link counts if both sides name each other. Say the chain is 1 to 5 and block 2's
            // next link is damaged: forward takes 1 and 2, backward takes 5, 4 and 3, stops at 2
            // because it is already placed, and the result is again 1, 2, 3, 4, 5.
            if (!usable(m) || (forward ? hd[m].prev : hd[m].next) != n) {
                broken = true;
                return;
            }
            state[m] = kChain;
            out->push_back(m);
            n = m;
        }
    };
    if (h.firstBlock) {
        if (usable(h.firstBlock))
            walk(h.firstBlock, true, &order);
        else
            broken = true;
    }
    // After a whole forward walk the last block is already part of the chain and not usable any
    // more, so nothing is taken twice.
    if (usable(h.lastBlock)) {
        std::vector<std::uint16_t> back;
        walk(h.lastBlock, false, &back);
        // The backward walk found its blocks last to first, so they are added in reverse.
        order.insert(order.end(), back.rbegin(), back.rend());
    }

    std::vector<std::uint16_t> orphans;
    if (broken) {
        // Runs after both walks, so that what is still kNone really is outside chain and free
        // list. Blocks are taken in order of their numbers, and empty ones are dropped as they
        // have no records to lose.
        for (std::uint32_t n = 1; n <= nb; ++n) {
            if (state[n] != kNone) continue;
            if (!hd[n].sane)
                return Status(kErrCorruptData, "block " + std::to_string(n) +
                                                   " is neither in the block chain nor free and its header is "
                                                   "damaged; its records cannot be recovered");
            if (hd[n].records == 0) continue;
            state[n] = kOrphan;
            orphans.push_back(std::uint16_t(n));
        }
    }
    if (!orphans.empty() && keyLen == 0) {
        // Two blocks naming the same neighbour claim the same place.
        std::vector<std::uint16_t> byPrev(std::size_t(nb) + 1, 0), byNext(std::size_t(nb) + 1, 0);
        // Notes block `n` as the neighbour of `link` on one side and fails if another block
        // already is, provided an orphan is involved. Links out of range or to a free block name
        // no real place and are passed over. Link 0 stands for the start or the end of the chain,
        // so two blocks without a previous block both claim to be first.
        auto claim = [&](std::vector<std::uint16_t>& by, std::uint16_t link, std::uint16_t n, const char* side) {
            if (link > nb || (link && state[link] == kFree)) return Status::Ok();
            const std::uint16_t other = by[link];
            if (other && (state[other] == kOrphan || state[n] == kOrphan))
                return Status(kErrCorruptData,
                              "blocks " + std::to_string(other) + " and " + std::to_string(n) + " both claim the place " +
                                  (link ? std::string(side) + " block " + std::to_string(link)
                                        : std::string(side[0] == 'a' ? "first" : "last")) +
                                  " in the block chain; their records' order cannot be recovered");
            by[link] = n;
            return Status::Ok();
        };
        for (auto list : {&order, &orphans})
            for (std::uint16_t n : *list) {
                // An empty block has no records whose order could matter, so it makes no claim.
                if (hd[n].records == 0) continue;
                DBE_RETURN_IF_ERROR(claim(byPrev, hd[n].prev, n, "after"));
                DBE_RETURN_IF_ERROR(claim(byNext, hd[n].next, n, "before"));
            }
    }
    // Orphans go behind the chain. In a keyed table the records are therefore not in key order
    // when returned, and the caller has to sort them.
    order.insert(order.end(), orphans.begin(), orphans.end());

    // Collected locally and handed over at the end, so a refused recovery leaves the caller's data
    // as it was. On success the blocks are appended to the caller's list, while the record set is
    // replaced.
    RecordSet rec;
    rec.recordSize = rs;
    std::vector<BlockInfo> info;
    std::string blk;
    for (std::uint16_t n : order) {
        BlockInfo bi;
        bi.number = n;
        // The links are given as the damaged file has them, not mended to match the new order; the
        // order is that of the list.
        bi.next = hd[n].next;
        bi.prev = hd[n].prev;
        bi.addDataSize = hd[n].add;
        bi.records = hd[n].records;
        bi.firstRecord = std::uint32_t(rec.count());
        if (bi.records) {
            DBE_RETURN_IF_ERROR(ReadBlock(n, &blk));
            const auto* b = reinterpret_cast<const std::uint8_t*>(blk.data()) + 6;
            rec.bytes.insert(rec.bytes.end(), b, b + std::size_t(bi.records) * std::size_t(rs));
            rec.block.insert(rec.block.end(), std::size_t(bi.records), n);
        }
        info.push_back(bi);
    }
    if (!orphans.empty() && keyLen > 0) {
        // KeyOrder puts equal keys side by side and, among them, lower record numbers first.
        // Orphans' records come last in `rec`, so comparing neighbours finds each key an orphan
        // shares. Equal keys within the chain alone are not refused.
        const auto sorted = KeyOrder(rec, keyLen);
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            const std::uint32_t a = sorted[i - 1], b = sorted[i];
            if (std::memcmp(rec.at(a), rec.at(b), std::size_t(keyLen)) == 0 &&
                (state[rec.block[a]] == kOrphan || state[rec.block[b]] == kOrphan))
                return Status(kErrCorruptData, "blocks " + std::to_string(rec.block[a]) + " and " +
                                                   std::to_string(rec.block[b]) +
                                                   " hold records with the same key; which one is current cannot "
                                                   "be recovered");
        }
    }
    if (blocks) blocks->insert(blocks->end(), info.begin(), info.end());
    if (records) *records = std::move(rec);
    return Status::Ok();
}

// Walks the index from its root, depth first, and checks it against its own header only;
// CompareLeaves then compares the leaves with the data. On success tree->leaves holds the lowest
// level's entries in key order as stored. On failure *tree may be partly filled.
Status PxFile::ReadIndexTree(IndexTree* tree) {
    const Header& h = header_;
    auto fault = [&](const std::string& what) { return Status(kErrCorruptIndex, what); };
    *tree = IndexTree();
    tree->levels = h.levels;
    // An empty index has no levels and no entries, and may have one block at most.
    if (h.levels == 0) {
        if (h.recordCount != 0) return fault("index has no levels but " + std::to_string(h.recordCount) + " entries");
        if (h.fileBlocks > 1) return fault("empty index keeps " + std::to_string(h.fileBlocks) + " blocks");
        return Status::Ok();
    }
    // Limits the depth of the recursion below, as the number comes straight from the header.
    if (h.levels > 16) return fault("index claims " + std::to_string(h.levels) + " levels");
    // The record size includes the 6 bytes behind the key.
    const int keyLen = h.recordSize - 6;
    const int cap = h.capacity();
    std::vector<bool> seen(std::size_t(h.fileBlocks) + 1, false);
    std::vector<std::pair<std::uint16_t, std::uint16_t>> links(seen.size());   // per block: next, prev
    std::string blk;

    // Returns the block's first key and the sum of its counts.
    std::function<Status(std::uint16_t, int, std::string*, std::uint32_t*)> visit =
        [&](std::uint16_t n, int level, std::string* firstKey, std::uint32_t* sum) -> Status {
        if (n == 0 || n > h.fileBlocks) return fault("index block link " + std::to_string(n) + " out of range");
        if (seen[n]) return fault("index block " + std::to_string(n) + " is reached twice");
        seen[n] = true;
        tree->blocks.push_back(n);
        std::string data;
        {
            Status st = ReadBlock(n, &blk);
            // A block number out of range here is a fault of the index, so its code is changed to
            // match. Other errors, such as a failed read, go up unchanged.
            if (!st.ok()) return st.code() == kErrCorruptData ? fault(st.detail()) : st;
            // `blk` is shared by all levels and overwritten by the visits to child blocks, so each
            // level needs its own copy while it goes through its entries.
            data = blk;
        }
        const auto* b = reinterpret_cast<const std::uint8_t*>(data.data());
        links[n] = {Le16(b), Le16(b + 2)};
        const int add = std::int16_t(Le16(b + 4));
        // A data block may be empty, but an index block must have an entry, since its first key is
        // what the level above repeats.
        if (add < 0) return fault("index block " + std::to_string(n) + " is empty");
        if (add % h.recordSize != 0 || add > (cap - 1) * int(h.recordSize))
            return fault("index block " + std::to_string(n) + " has a bad entry count");
        const int count = add / h.recordSize + 1;
        const std::uint64_t off = h.headerSize + std::uint64_t(n - 1) * h.blockSize();
        if (off + 6 + std::uint64_t(count) * h.recordSize > fileSize_)
            return fault("index block " + std::to_string(n) + " ends before its entries (file cut short)");
        // Entries of all levels are added up, because that is what the record count in an index
        // header stands for.
        tree->totalEntries += std::uint32_t(count);
        *sum = 0;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* e = b + 6 + std::size_t(i) * h.recordSize;
            IndexEntry ie;
            ie.key.assign(reinterpret_cast<const char*>(e), std::size_t(keyLen));
            ie.child = GetShortU(e + keyLen);
            ie.count = GetShortU(e + keyLen + 2);
            if (e[keyLen + 4] != 0x80 || e[keyLen + 5] != 0)
                return fault("index block " + std::to_string(n) + " entry " + std::to_string(i + 1) +
                             " has a bad trailer");
            if (i == 0) *firstKey = ie.key;
            if (level > 1) {
                std::string childKey;
                std::uint32_t childSum = 0;
                DBE_RETURN_IF_ERROR(visit(ie.child, level - 1, &childKey, &childSum));
                // An upper entry repeats the first key of its child. A search that goes down by
                // these keys would miss records if they differed.
                if (childKey != ie.key)
                    return fault("index block " + std::to_string(n) + " entry " + std::to_string(i + 1) +
                                 " differs from the first key of block " + std::to_string(ie.child));
                // The count has 16 bits, and a child may hold more than that. Both a capped and a
                // wrapped count are accepted then: for 70000 records either 65535 or 4464 passes.
                if (ie.count != childSum && !(childSum > 0xFFFF && (ie.count == 0xFFFF || ie.count == (childSum & 0xFFFF))))
                    return fault("index block " + std::to_string(n) + " entry " + std::to_string(i + 1) +
                                 " counts " + std::to_string(ie.count) + " records, its child holds " +
                                 std::to_string(childSum));
            } else {
                tree->leaves.push_back(ie);
            }
            *sum += ie.count;
        }
        return Status::Ok();
    };
    std::string k;
    std::uint32_t s = 0;
    DBE_RETURN_IF_ERROR(visit(h.rootBlock, h.levels, &k, &s));
    if (tree->totalEntries != h.recordCount)
        return fault("index holds " + std::to_string(tree->totalEntries) + " entries, its header says " +
                     std::to_string(h.recordCount));
    // Index files keep no free or spare blocks, so the tree must reach as many blocks as the
    // header names.
    if (tree->blocks.size() != h.fileBlocks)
        return fault("index tree uses " + std::to_string(tree->blocks.size()) + " of the header's " +
                     std::to_string(h.fileBlocks) + " blocks");
    // `seen` now marks exactly the tree's blocks, which lets the chain be checked without reading
    // the file again.
    const std::string chain = IndexChainFault(links, seen, tree->blocks.size(), h.firstBlock, h.lastBlock);
    if (!chain.empty()) return fault("index " + chain);
    return Status::Ok();
}

// Checks that the next and previous links tie all tree blocks into one chain from `first` to
// `last`. Returns the fault as text, or an empty string if there is none. `links` holds next and
// previous per block number and must be as long as `inTree`. The order of the blocks in the chain
// is not compared with the tree.
std::string IndexChainFault(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& links,
                            const std::vector<bool>& inTree, std::size_t treeBlocks, int first, int last) {
    std::vector<bool> linked(inTree.size(), false);
    std::size_t count = 0;
    int prev = 0;
    for (int n = first; n != 0; n = links[std::size_t(n)].first) {
        // Must come before links[n] is used, since n may be a number taken from the file.
        if (n < 0 || std::size_t(n) >= inTree.size() || !inTree[std::size_t(n)])
            return "block chain reaches block " + std::to_string(n) + ", which is not in the tree";
        if (linked[std::size_t(n)]) return "block chain forms a cycle at block " + std::to_string(n);
        linked[std::size_t(n)] = true;
        if (links[std::size_t(n)].second != prev)
            return "block " + std::to_string(n) + " links back to " + std::to_string(links[std::size_t(n)].second) +
                   " instead of " + std::to_string(prev);
        prev = n;
        ++count;
    }
    if (prev != last)
        return "block chain ends at block " + std::to_string(prev) + ", the header names " + std::to_string(last);
    if (count != treeBlocks)
        return "block chain links " + std::to_string(count) + " of the tree's " + std::to_string(treeBlocks) + " blocks";
    return {};
}

// Builds the leaf entries an up-to-date index should have: one for each data block with records,
// with its first key, number and count. `records` must come from the same read as `blocks`, as
// firstRecord is an index into it. Empty blocks get no entry. The key is the first keyLen bytes of
// the record.
std::vector<IndexEntry> LeavesFromChain(const std::vector<BlockInfo>& blocks, const RecordSet& records, int keyLen) {
    std::vector<IndexEntry> out;
    for (const auto& b : blocks) {
        if (b.records == 0) continue;
        IndexEntry e;
        e.key.assign(reinterpret_cast<const char*>(records.at(b.firstRecord)), std::size_t(keyLen));
        e.child = b.number;
        e.count = std::uint16_t(b.records);
        out.push_back(std::move(e));
    }
    return out;
}

// Compares the index's leaves with those from LeavesFromChain, position by position, and reports
// the first difference. One missing entry in the middle therefore shows up as a wrong block number
// at that place. The block is compared first, so that key and count messages speak of the right
// block.
Status CompareLeaves(const IndexTree& tree, const std::vector<IndexEntry>& expected) {
    const auto& got = tree.leaves;
    for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
        const std::string at = "leaf entry " + std::to_string(i + 1);
        if (i >= got.size())
            return Status(kErrIndexOutOfDate, "data block " + std::to_string(expected[i].child) + " is not indexed");
        if (i >= expected.size())
            return Status(kErrIndexOutOfDate, at + " names block " + std::to_string(got[i].child) +
                                                  ", which holds no further records");
        if (got[i].child != expected[i].child)
            return Status(kErrIndexOutOfDate, at + " names block " + std::to_string(got[i].child) +
                                                  " instead of data block " + std::to_string(expected[i].child));
        if (got[i].key != expected[i].key)
            return Status(kErrIndexOutOfDate, at + " differs from the first key of data block " +
                                                  std::to_string(expected[i].child));
        if (got[i].count != expected[i].count)
            return Status(kErrIndexOutOfDate, at + " counts " + std::to_string(got[i].count) + " records, data block " +
                                                  std::to_string(expected[i].child) + " holds " +
                                                  std::to_string(expected[i].count));
    }
    return Status::Ok();
}

Status CheckIndexHeader(const Header& ix, const Header& parent) {
    auto fault = [](const std::string& what) { return Status(kErrCorruptIndex, what); };
    if (!IsIndexType(ix.fileType)) return fault("not an index file (type " + std::to_string(ix.fileType) + ")");
    // Has to come first: equal counts keep the loop below inside the table's field list, given
    // that ParseHeader allows no more key fields than fields.
    if (ix.fields.size() != parent.keyFieldCount)
        return fault("index has " + std::to_string(ix.fields.size()) + " key fields, its table " +
                     std::to_string(parent.keyFieldCount));
    for (std::size_t i = 0; i < ix.fields.size(); ++i)
        if (ix.fields[i].type != parent.fields[i].type || ix.fields[i].sizeByte != parent.fields[i].sizeByte)
            return fault("key field " + std::to_string(i + 1) + " differs from the table's");
    if (ix.version != parent.version) return fault("file version differs from its table's");
    if (ix.sortOrder != parent.sortOrder) return fault("sort order differs from its table's");
    return Status::Ok();
}

// ---- values ----------------------------------------------------------------------------------------

std::string FieldText(const Field& f, const std::uint8_t* p) {
    if (AllZero(p, f.size)) return "";
    switch (f.type) {
    case kAlpha: {
        int n = f.size;
        while (n > 0 && p[n - 1] == 0) --n;
        return std::string(reinterpret_cast<const char*>(p), std::size_t(n));
    }
    case kShort: return std::to_string(GetSigned(p, 2));
    case kLong:
    case kAutoInc: return std::to_string(GetSigned(p, 4));
    case kDate: return DateText(GetSigned(p, 4));
    case kTime: {
        const std::int64_t ms = GetSigned(p, 4);
        // A value outside one day is no time of day; it is printed as a plain number instead of a
        // misleading time.
        return ms >= 0 && ms < 86400000 ? TimeText(ms) : std::to_string(ms);
    }
    case kMoney:
    case kNumber: return DoubleText(GetNumber(p));
    case kTimestamp: {
        const double v = GetNumber(p);
        // Timestamps are milliseconds kept in a double. Values that are not whole, negative or too
        // large are printed as numbers, which also keeps the cast below within the range of an
        // int64.
        if (!std::isfinite(v) || v < 0 || v > 4.0e14 || v != std::floor(v)) return DoubleText(v);
        const auto ms = std::int64_t(v);
        // Whole days in the value are already Paradox day numbers, so DateText takes them
        // directly.
        return DateText(ms / 86400000) + " " + TimeText(ms % 86400000);
    }
    // The blank was dealt with above, so this is a choice between false, stored as 80, and the
    // rest.
    case kLogical: return p[0] == 0x80 ? "F" : "T";
    case kBcd: return BcdText(f, p);
    default: return Hex(p, f.size);
    }
}

// Writes the form GetSigned reads with n = 4: big-endian with the sign bit flipped. 5 becomes 80
// 00 00 05, -1 becomes 7F FF FF FF, and 0 becomes 80 00 00 00, which is not a blank.
void PutLong(std::uint8_t* p, std::int32_t v) {
    const auto u = std::uint32_t(v);
    p[0] = std::uint8_t((u >> 24) ^ 0x80);
    p[1] = std::uint8_t(u >> 16);
    p[2] = std::uint8_t(u >> 8);
    p[3] = std::uint8_t(u);
}

void PutNumber(std::uint8_t* p, double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    // signbit is asked as well because -0.0 >= 0 is true. Negative zero goes to the inverted form
    // with the other negatives, so that GetNumber gets its sign back.
    if (v >= 0 && !std::signbit(v))
        u |= 0x8000000000000000ull;
    else
        u = ~u;
    for (int i = 7; i >= 0; --i) p[i] = std::uint8_t(u), u >>= 8;
}

// Returns record numbers in the order of their first keyLen bytes, compared as unsigned bytes; the
// records themselves stay in place. Equal keys keep their original order. With keyLen 0 all
// records are equal, and the order is 0, 1, 2 and so on. keyLen must not exceed the record size.
std::vector<std::uint32_t> KeyOrder(const RecordSet& records, int keyLen) {
    // Sorted as (first 8 key bytes as a number, record number) pairs; only equal prefixes look at
    // the records again.
    struct Item {
        std::uint64_t prefix;
        std::uint32_t index;
    };
    const std::size_t n = records.count(), len = std::size_t(std::max(keyLen, 0));
    std::vector<Item> items(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = records.at(i);
        std::uint64_t v = 0;
        // The first byte goes to the top, so that comparing the numbers gives the same result as
        // comparing the bytes. Shorter keys are filled up with zeros: 80 05 becomes
        // 0x8005000000000000.
        for (std::size_t k = 0; k < 8; ++k) v = v << 8 | (k < len ? p[k] : 0);
        items[i] = {v, std::uint32_t(i)};
    }
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        if (len > 8) {
            const int c = std::memcmp(records.at(a.index) + 8, records.at(b.index) + 8, len - 8);
            if (c != 0) return c < 0;
        }
        // std::sort doesn't keep the order of equal items by itself; the record number settles it.
        // RecoverChain depends on this to find chain records before orphans.
        return a.index < b.index;
    });
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = items[i].index;
    return order;
}

// Joins the fields named by `idx` in that order, which need not be their order in the record. The
// stored bytes are copied unchanged, so the result compares like the fields do.
std::string KeyBytes(const std::vector<Field>& fields, const std::vector<int>& idx, const std::uint8_t* rec) {
    std::string k;
    for (int i : idx) k.append(reinterpret_cast<const char*>(rec + fields[std::size_t(i)].offset),
                               std::size_t(fields[std::size_t(i)].size));
    return k;
}

// ---- writing ---------------------------------------------------------------------------------------

namespace {

// Writes blocks in batches so that large files go out in big sequential writes.
class BlockWriter {
public:
    BlockWriter(RandomAccessFile* f, std::uint64_t base, std::uint32_t blockSize)
        : f_(f), base_(base), bs_(blockSize) {}
    // Takes one block of exactly the block size, since Flush works out its file position from the
    // number of blocks written. Blocks land one after another from `base`. What is still buffered
    // when the last block is in reaches the file only through a Flush by the caller.
    Status Put(const std::string& block) {
        buf_ += block;
        ++pending_;
        if (buf_.size() >= (1u << 20)) return Flush();
        return Status::Ok();
    }
    Status Flush() {
        if (buf_.empty()) return Status::Ok();
        DBE_RETURN_IF_ERROR(f_->Write(base_ + written_ * bs_, buf_.data(), buf_.size()));
        written_ += pending_;
        pending_ = 0;
        buf_.clear();
        return Status::Ok();
    }

private:
    RandomAccessFile* f_;
    std::uint64_t base_;
    std::uint32_t bs_;
    std::uint64_t written_ = 0, pending_ = 0;
    std::string buf_;
};

}  // namespace

// Creates the file at `path`, writes it through the overload below and syncs it once all is
// written. On an error the file is left behind as it is.
Status WriteDataFile(Env* env, const std::string& path, Header* h,
                     const std::function<bool(std::uint8_t* record)>& next, int keyLen,
                     std::vector<IndexEntry>* leaves, Progress* progress, std::uint64_t progressTotal) {
    std::unique_ptr<RandomAccessFile> f;
    DBE_RETURN_IF_ERROR(env->Create(path, &f));
    DBE_RETURN_IF_ERROR(WriteDataFile(f.get(), h, next, keyLen, leaves, progress, progressTotal));
    return f->Sync();
}

namespace {

// `fill(slots, cap)` puts the next records (at most cap) into a block's slots and returns how many,
// -1 to stop; `more()` tells whether any are left after them.
template <class Fill, class More>
Status WriteDataBlocks(RandomAccessFile* f, Header* h, Fill&& fill, More&& more, int keyLen,
                       std::vector<IndexEntry>* leaves, Progress* progress, std::uint64_t progressTotal) {
    // The block positions depend on the header's size, so it must be known before the first block
    // is written. The bytes built here are dropped; the header is written at the end.
    BuildHeader(h);   // fixes headerSize
    const int rs = h->recordSize;
    const int cap = h->capacity();
    if (cap < 1) return Status(kErrInvalidParam, "record does not fit in a block");
    BlockWriter w(f, h->headerSize, h->blockSize());

    std::uint32_t blocks = 0;
    std::uint64_t count = 0;
    std::string blk;
    while (more()) {
        // Block numbers have 16 bits, with 0 meaning none.
        if (blocks == 0xFFFF) return Status(kErrInvalidParam, "table needs more than 65535 blocks");
        blk.assign(h->blockSize(), '\0');
        auto* b = reinterpret_cast<std::uint8_t*>(blk.data());
        const int n = fill(b + 6, cap);
        if (n < 0) return Status(kErrCancelled, "");
        if (n == 0) break;
        ++blocks;
        if (leaves) {
            IndexEntry e;
            // Valid for an index only if the records arrive in key order, as the first record's
            // key stands for the whole block.
            e.key.assign(reinterpret_cast<const char*>(b + 6), std::size_t(keyLen));
            e.child = std::uint16_t(blocks);
            e.count = std::uint16_t(n);
            leaves->push_back(std::move(e));
        }
        count += std::uint64_t(n);
        // `more` must be asked after `fill`. If it says yes, the next round has to deliver at
        // least one record, or this link would lead to a block that isn't there.
        PutLe16(b, more() ? std::uint16_t(blocks + 1) : 0);
        PutLe16(b + 2, std::uint16_t(blocks - 1));
        // The same offset of the last record that ReadChain decodes: 10 records of 100 bytes give
        // 900.
        PutLe16(b + 4, std::uint16_t((n - 1) * rs));
        DBE_RETURN_IF_ERROR(w.Put(blk));
        if (progress && progressTotal && !progress->Step(count, progressTotal)) return Status(kErrCancelled, "");
    }
    DBE_RETURN_IF_ERROR(w.Flush());
    if (count > 0xFFFFFFFFull) return Status(kErrInvalidParam, "too many records");
    h->recordCount = std::uint32_t(count);
    h->blocksInUse = h->fileBlocks = std::uint16_t(blocks);
    h->firstBlock = blocks ? 1 : 0;
    h->lastBlock = std::uint16_t(blocks);
    h->firstFree = 0;
    // The counts are known now, and they don't alter the header's size, so the header fits in the
    // space left in front of block 1.
    const std::string hdr = BuildHeader(h);
    DBE_RETURN_IF_ERROR(f->Write(0, hdr.data(), hdr.size()));
    // Cuts off what an earlier, longer content of the same file may have left behind.
    return f->Truncate(h->headerSize + std::uint64_t(blocks) * h->blockSize());
}

}  // namespace

// Pulls records one at a time from `next`, which fills the given buffer and returns false at the
// end. After that it isn't called again.
Status WriteDataFile(RandomAccessFile* f, Header* h, const std::function<bool(std::uint8_t* record)>& next,
                     int keyLen, std::vector<IndexEntry>* leaves, Progress* progress, std::uint64_t progressTotal) {
    // One record is read ahead: a block's link tells whether another follows.
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(std::max<int>(h->recordSize, 0)));
    bool started = false, have = false;
    const std::size_t rs = rec.size();
    return WriteDataBlocks(
        f, h,
        [&](std::uint8_t* slots, int cap) {
            int n = 0;
            // The loop copies the waiting record and fetches the one after it. When a block is
            // full, `rec` already holds the first record of the next block and `have` tells
            // whether there is one.
            for (; have && n < cap; ++n, have = next(rec.data())) std::memcpy(slots + std::size_t(n) * rs, rec.data(), rs);
            return n;
        },
        [&] {
            // The first record is fetched at the first question, as no record has been read ahead
            // by then.
            if (!started) started = true, have = next(rec.data());
            return have;
        },
        keyLen, leaves, progress, progressTotal);
}

// For callers that know the number of records and can fill many slots at once. `fill` writes
// records first to first + n - 1 straight into the block, without a copy in between. Returning
// false ends the writing with kErrCancelled.
Status WriteDataFile(RandomAccessFile* f, Header* h, std::size_t count,
                     const std::function<bool(std::size_t first, std::size_t n, std::uint8_t* slots)>& fill,
                     int keyLen, std::vector<IndexEntry>* leaves) {
    std::size_t done = 0;
    return WriteDataBlocks(
        f, h,
        [&](std::uint8_t* slots, int cap) {
            const std::size_t n = std::min(count - done, std::size_t(cap));
            if (!fill(done, n, slots)) return -1;
            done += n;
            return int(n);
        },
        [&] { return done < count; }, keyLen, leaves, nullptr, 0);
}

Status WriteIndexFile(Env* env, const std::string& path, Header* h, const std::vector<IndexEntry>& leaves) {
    std::unique_ptr<RandomAccessFile> f;
    DBE_RETURN_IF_ERROR(env->Create(path, &f));
    DBE_RETURN_IF_ERROR(WriteIndexFile(f.get(), h, leaves));
    return f->Sync();
}

// Builds the tree from the bottom up in memory, then writes it from the root down. `leaves` must
// be in key order. The counts, root, levels and record size in *h are set here. With no leaves,
// only a header with zero levels and no blocks is written, which ReadIndexTree accepts as empty.
Status WriteIndexFile(RandomAccessFile* f, Header* h, const std::vector<IndexEntry>& leaves) {
    const int keyLen = h->keyLength();
    h->recordSize = std::uint16_t(keyLen + 6);
    const int cap = h->capacity();
    // With one slot left free, 3 slots give at least 2 entries per block. With a single entry per
    // block no level would be smaller than the one below, and the tree would not come to a root.
    if (cap < 3) return Status(kErrInvalidParam, "fewer than 3 index entries fit in a block");
    // One slot per block stays free. With cap 5, ten leaves are cut into blocks of 4, 4 and 2, and
    // the root gets three entries.
    const std::size_t fill = std::size_t(cap - 1);

    // levels[0] = leaves cut into blocks; each upper level over the one below.
    std::vector<std::vector<std::vector<IndexEntry>>> levels;
    if (!leaves.empty()) {
        std::vector<IndexEntry> cur = leaves;
        for (;;) {
            std::vector<std::vector<IndexEntry>> groups;
            for (std::size_t i = 0; i < cur.size(); i += fill)
                groups.emplace_back(cur.begin() + std::ptrdiff_t(i),
                                    cur.begin() + std::ptrdiff_t(std::min(cur.size(), i + fill)));
            levels.push_back(std::move(groups));
            if (levels.back().size() == 1) break;
            if (levels.size() > 16) return Status(kErrInvalidParam, "index too deep");
            std::vector<IndexEntry> up;
            for (const auto& g : levels.back()) {
                IndexEntry e;
                e.key = g.front().key;
                std::uint32_t sum = 0;
                for (const auto& x : g) sum += x.count;
                // The count is capped at 65535 to fit 16 bits. The sums are taken from the stored
                // counts, as ReadIndexTree does, so capped counts still match one level up.
                e.count = std::uint16_t(std::min<std::uint32_t>(sum, 0xFFFF));
                up.push_back(std::move(e));
            }
            cur = std::move(up);
        }
    }
    // Block numbers: root first, then each level down, in key order.
    std::vector<std::uint16_t> firstNo(levels.size(), 0);
    std::uint32_t total = 0, entries = 0;
    // Goes from the root, the last level, down to the leaves. In the example with ten leaves the
    // root is block 1, the leaves are blocks 2 to 4, and 3 + 10 entries are counted.
    for (std::size_t l = levels.size(); l-- > 0;) {
        firstNo[l] = std::uint16_t(total + 1);
        total += std::uint32_t(levels[l].size());
        for (const auto& g : levels[l]) entries += std::uint32_t(g.size());
    }
    if (total > 0xFFFF) return Status(kErrInvalidParam, "index needs more than 65535 blocks");
    h->recordCount = entries;
    h->blocksInUse = h->fileBlocks = std::uint16_t(total);
    h->firstBlock = total ? 1 : 0;
    h->lastBlock = std::uint16_t(total);
    h->rootBlock = 1;
    h->levels = std::uint8_t(levels.size());
    h->firstFree = 0;
    // Here all counts are known beforehand, so the header can be written before the blocks.
    const std::string hdr = BuildHeader(h);
    DBE_RETURN_IF_ERROR(f->Write(0, hdr.data(), hdr.size()));
    BlockWriter w(f, h->headerSize, h->blockSize());
    std::string blk;
    std::uint16_t no = 0;
    for (std::size_t l = levels.size(); l-- > 0;) {
        for (std::size_t gi = 0; gi < levels[l].size(); ++gi) {
            ++no;
            const auto& g = levels[l][gi];
            blk.assign(h->blockSize(), '\0');
            auto* b = reinterpret_cast<std::uint8_t*>(blk.data());
            // The chain runs through all blocks in the order of their numbers, across the levels,
            // as IndexChainFault expects it.
            PutLe16(b, no == total ? 0 : std::uint16_t(no + 1));
            PutLe16(b + 2, std::uint16_t(no - 1));
            PutLe16(b + 4, std::uint16_t((g.size() - 1) * h->recordSize));
            for (std::size_t i = 0; i < g.size(); ++i) {
                std::uint8_t* e = b + 6 + i * h->recordSize;
                std::memcpy(e, g[i].key.data(), std::size_t(keyLen));
                // Upper entries point at the blocks of the level below, numbered in order.
                const std::uint16_t child =
                    l == 0 ? g[i].child : std::uint16_t(firstNo[l - 1] + gi * fill + i);
                PutShortU(e + keyLen, child);
                PutShortU(e + keyLen + 2, g[i].count);
                e[keyLen + 4] = 0x80;
                e[keyLen + 5] = 0;
            }
            DBE_RETURN_IF_ERROR(w.Put(blk));
        }
    }
    DBE_RETURN_IF_ERROR(w.Flush());
    return f->Truncate(h->headerSize + std::uint64_t(total) * h->blockSize());
}

// Prepares the header of an index on the parent's first keyFields fields; WriteIndexFile fills in
// the counts. `fileType` must be an index type, or keyLength would go by keyFieldCount, which is 0
// here, and give a length of 0.
Header MakeIndexHeader(const Header& parent, int keyFields, std::uint8_t fileType, std::uint8_t blockCode,
                       const std::string& fileName) {
    Header h;
    // BuildHeader copies the first 0x58 bytes of `raw`. That is how the byte at 0x12, which has no
    // member in Header, gets into the file.
    h.raw.assign(0x58, '\0');
    if (parent.raw.size() > 0x12) h.raw[0x12] = char(std::uint8_t(parent.raw[0x12]) + 1);
    h.fileType = fileType;
    h.blockCode = blockCode;
    h.version = parent.version;
    h.sortOrder = parent.sortOrder;
    // Ties the index to the parent's state at this moment, so the parent's counter has to be final
    // before this call.
    h.parentCounter = parent.ownCounter;
    h.autoIncrement = 1;
    if (parent.version == 3) h.ownCounter = 1;
    for (int i = 0; i < keyFields && i < int(parent.fields.size()); ++i) {
        Field f = parent.fields[std::size_t(i)];
        // Index headers store neither names nor numbers, so they are cleared here.
        f.name.clear();
        f.number = 0;
        h.fields.push_back(f);
    }
    h.fieldCount = std::uint16_t(h.fields.size());
    h.keyFieldCount = 0;
    h.recordSize = std::uint16_t(h.keyLength() + 6);
    h.tableName = fileName;
    return h;
}

// Finds the smallest block size, in units of 1024 bytes, that holds the three entries
// WriteIndexFile asks for. A 4-byte key fits with code 2, as 2042 / 10 is 204. A 1000-byte key
// needs code 4, since 2042 / 1006 is 2 and 4090 / 1006 is 4. Returns 0 if even code 32 is too
// small, so the caller has to test for that.
std::uint8_t IndexBlockCodeFor(int keyLen) {
    for (std::uint8_t code : {2, 4, 8, 16, 32})
        if ((code * 1024 - 6) / (keyLen + 6) >= 3) return code;
    return 0;
}

}  // namespace dbe::px
