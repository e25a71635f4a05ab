// Paradox secondary indexes (.Xnn/.Ynn, .XGn/.YGn): definitions, the open-time check and building.
#include "paradox/Secondary.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <numeric>

#include "paradox/SecondaryFile.h"
#include "core/Digest.h"

namespace dbe::paradox {
namespace {

using namespace sec;

// PlanFromHeader recognises the layout of an X file by these names with an exact, case-sensitive
// comparison, and Trailer writes the same strings, so a changed spelling would make existing files
// unreadable as indexes.
const char* const kBlkNum = "Blk Num";
const char* const kTupNo = "Tup No";
const char* const kTupOffset = "Tup Offset";

// Folds a to z only and ignores the locale; bytes from 0x80 up come back unchanged. Compute folds
// key bytes by the same rule.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Letters outside ASCII must match byte for byte, because only AsciiUpper is applied to both
// sides.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

std::string Upper(std::string s) {
    for (char& c : s) c = AsciiUpper(c);
    return s;
}

// Cuts at the last dot, the same one Extension uses, so "A.B.DB" splits into "A.B" and "DB". A
// name without a dot is all base and has an empty extension.
std::string BaseName(const std::string& file) {
    const auto dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

std::string Extension(const std::string& file) {
    const auto dot = file.rfind('.');
    return dot == std::string::npos ? std::string() : file.substr(dot + 1);
}

// Returns -1 for anything that is not a hexadecimal digit; FindImpl relies on that to tell "X0A"
// from "XG0", as G is not a digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = AsciiUpper(c);
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Sort orders whose Alpha collation is plain byte order.
bool BinaryCollation(const TableShape& t) { return t.collation && t.collation->bytewise(); }

// Of the field types PxFile.h lists, the ones missing here are the memo and BLOB kinds, 0x0C to
// 0x10. ResolveFields refuses an index on a field for which this is false.
bool KeyableType(std::uint8_t type) {
    switch (type) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x09:
    case 0x14: case 0x15: case 0x16: case 0x17: case 0x18:
        return true;
    default:
        return false;
    }
}

// An exact match anywhere in the table beats a match that ignores case, which is why there are two
// full passes: with fields "Name" and "NAME", asking for "NAME" gives the second one. Returns -1
// when neither pass finds the field.
int FindField(const TableShape& t, const std::string& name) {
    for (std::size_t i = 0; i < t.fields.size(); ++i)
        if (t.fields[i].name == name) return int(i);
    for (std::size_t i = 0; i < t.fields.size(); ++i)
        if (EqualNoCase(t.fields[i].name, name)) return int(i);
    return -1;
}

// The number an X file gives a table field (header byte 0x15 and its field-number array): the
// field's 1-based position, not the table's own field id (they differ after a restructure).
std::uint16_t FieldNumber(int index) { return std::uint16_t(index + 1); }

// Empty parts are kept rather than skipped: "A;;B" gives "A", "" and "B", and an empty string
// gives one empty part. ResolveFields then looks the empty name up like any other, so a stray
// semicolon is normally reported as an unknown field.
std::vector<std::string> SplitFields(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The comparison includes s.size() so that a trailing semicolon still yields its empty last
    // part: for "A;" the second round starts at 2, finds no further semicolon, adds "" and breaks.
    while (start <= s.size()) {
        const auto semi = s.find(';', start);
        const auto end = semi == std::string::npos ? s.size() : semi;
        std::string part = s.substr(start, end - start);
        while (!part.empty() && part.front() == ' ') part.erase(part.begin());
        while (!part.empty() && part.back() == ' ') part.pop_back();
        out.push_back(part);
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return out;
}

// How each field of an X record is made from a table record.
enum class Src { kTable, kBlkNum, kTupNo, kTupOffset };
// One field of the X record. `src` decides which of the other members count: `table` and `fold`
// have a meaning only for kTable, while the trailer sources are computed from a record's position.
struct PlanField {
    Src src = Src::kTable;
    int table = -1;          // table field index for kTable
    // Set by TableField for Alpha fields only, and by both plan makers for the index's own fields
    // only; the primary-key copy that follows them keeps its case.
    bool fold = false;       // Alpha field of a case-insensitive index: stored upper-cased
    bool descending = false;
    SecField desc;           // the X field's descriptor and name
    int offset = 0;          // in the X record
};
// Layout of an X record, made by PlanFor for a new index or by PlanFromHeader for an existing
// file. Key fields come first and lie side by side, so the key is the first keyLen bytes of the
// record; comparing, digesting and leaf keys all depend on that.
struct Plan {
    std::vector<PlanField> fields;
    // Always at most keyFields: the X key adds the primary key, or the record number and block
    // number, behind the index's own fields to make each key distinct.
    int indexed = 0;         // leading fields that are the index's own
    int keyFields = 0;       // leading fields that make the X key
    int recordSize = 0;
    int keyLen = 0;
    bool alphaInKey = false;
    bool descendingInKey = false;
};

// Derives offsets, record size, key length and the two key flags from `fields` and `keyFields`, so
// it has to run again after either changes. With an indexed Alpha of 10 bytes, a Long key of 4 and
// the block number of 2, the offsets are 0, 10 and 14, recordSize is 16 and, with two key fields,
// keyLen is 14.
void Finish(Plan* plan) {
    int off = 0;
    for (auto& f : plan->fields) {
        f.offset = off;
        off += f.desc.storedSize;
    }
    plan->recordSize = off;
    plan->keyLen = 0;
    plan->alphaInKey = false;
    plan->descendingInKey = false;
    // Only key fields count here. Fields behind the key influence neither the order nor the choice
    // of collation.
    for (int i = 0; i < plan->keyFields; ++i) {
        plan->keyLen += plan->fields[i].desc.storedSize;
        if (plan->fields[i].desc.type == kTypeAlpha) plan->alphaInKey = true;
        if (plan->fields[i].descending) plan->descendingInKey = true;
    }
}

// Takes the descriptor from the table, so the X field has the same type and stored size and
// Compute can copy the bytes directly. The request to fold is dropped for anything but Alpha,
// where changing byte values would corrupt the key.
PlanField TableField(const TableShape& t, int index, bool fold, bool descending) {
    PlanField f;
    f.src = Src::kTable;
    f.table = index;
    f.desc = t.fields[index];
    f.fold = fold && f.desc.type == kTypeAlpha;
    f.descending = descending;
    return f;
}

// The record number is a 4-byte Long, block number and slot offset are 2-byte Shorts.
// PlanFromHeader compares the fields of existing files with these descriptors, and Compute writes
// exactly these widths.
PlanField Trailer(Src src) {
    PlanField f;
    f.src = src;
    f.desc.name = src == Src::kBlkNum ? kBlkNum : src == Src::kTupNo ? kTupNo : kTupOffset;
    f.desc.type = src == Src::kTupNo ? kTypeLong : kTypeShort;
    f.desc.sizeByte = std::uint8_t(src == Src::kTupNo ? 4 : 2);
    f.desc.storedSize = f.desc.sizeByte;
    return f;
}

// The layout a new X file gets: the indexed fields, then the whole primary key and the block number
// (keyed tables), or record number, block number and slot (unkeyed). A key field that is also an
// indexed field appears twice: the engine's files are laid out so, and it reads no other layout.
Plan PlanFor(const TableShape& t, const std::vector<int>& indexed, bool fold, bool descending) {
    // The key fields are added without folding or descending order even if the index has both: two
    // records that fold to the same text must still differ by their true primary key.
    Plan plan;
    for (int i : indexed) plan.fields.push_back(TableField(t, i, fold, descending));
    plan.indexed = int(indexed.size());
    if (t.keyFields > 0) {
        for (int k = 0; k < t.keyFields; ++k) plan.fields.push_back(TableField(t, k, false, false));
        // Taken before the block number is added, which keeps that number out of the key. It can
        // change when a record moves to another block without making the entry wrong.
        plan.keyFields = int(plan.fields.size());
        plan.fields.push_back(Trailer(Src::kBlkNum));
    } else {
        plan.fields.push_back(Trailer(Src::kTupNo));
        plan.fields.push_back(Trailer(Src::kBlkNum));
        plan.fields.push_back(Trailer(Src::kTupOffset));
        // Without a primary key the record number makes the key distinct, and the block number is
        // part of the key too; only the slot offset stays outside. An index on one Long field
        // gives records of 4 + 4 + 2 + 2 = 12 bytes with a key of 10.
        plan.keyFields = plan.indexed + 2;
    }
    Finish(&plan);
    return plan;
}

// For BCD the size byte holds the number of decimals, so two BCD fields with different decimals
// count as different although both are stored in 17 bytes.
bool SameDescriptor(const SecField& a, const SecField& b) { return a.type == b.type && a.sizeByte == b.sizeByte; }

// Reads the layout of an existing X file against the table. With `mismatch`, a field whose type
// differs from the table's does not fail the call: the plan takes the table's field, and the first
// such difference goes to *mismatch.
Status PlanFromHeader(const TableShape& t, const XHeader& h, const std::string& file, Plan* plan,
                      Status* mismatch = nullptr) {
    // Tells the unkeyed layout from the keyed one by the field names at the end, works out which
    // fields belong to the index and which repeat the primary key, then builds the plan field by
    // field. Every fault gives kErrCorruptIndex with the file's name in front.
    const int n = int(h.fields.size());
    auto bad = [&](const std::string& what) { return Status(kErrCorruptIndex, file + ": " + what); };
    // Finds the table field for X field i by name, then, if the name is unknown, by its stored
    // field number, so a renamed field can still be found. Bit 15 marks descending order and is
    // masked off; numbers count from 1, so 0x8003 means table index 2. Returns -1 when both fail.
    auto mapField = [&](int i) -> int {
        int idx = FindField(t, h.fields[i].name);
        if (idx < 0 && i < int(h.fieldNumbers.size())) {
            const std::uint16_t id = h.fieldNumbers[i] & 0x7FFF;
            if (id >= 1 && id <= t.fields.size()) idx = id - 1;
        }
        return idx;
    };
    plan->fields.clear();
    // Filled only for the keyed layout. An entry here overrides mapField in the loop below, since
    // the field numbers of the trailing key fields are places in the X record and not table
    // positions.
    std::map<int, int> pkAt;   // X field -> table key field
    int indexed = 0;
    std::vector<Src> trailer;
    // Four is the least an unkeyed layout can have: one indexed field and the three trailer
    // fields, of which the record number is the third from the end.
    if (n >= 4 && h.fields[n - 3].name == kTupNo) {
        // The key of this layout takes in the record number and block number, hence minus two; it
        // mirrors keyFields = indexed + 2 in PlanFor.
        indexed = h.keyFields - 2;
        if (indexed < 1 || n != indexed + 3 || h.fields[n - 2].name != kBlkNum || h.fields[n - 1].name != kTupOffset)
            return bad("fields do not form a secondary index");
        trailer = {Src::kTupNo, Src::kBlkNum, Src::kTupOffset};
    } else {
        // In the keyed layout everything but the final block number belongs to the key, so there
        // must be exactly one field more than the key has.
        if (t.keyFields == 0 || h.fields[n - 1].name != kBlkNum || n != h.keyFields + 1)
            return bad("fields do not form a secondary index");
        // The trailing key fields are the primary-key fields, matched by position and type: their
        // names may be older than the table's (a field renamed since). Their field numbers are their
        // places in the X record, where an indexed field has its table field's number; that tells a
        // file listing every key field apart from one (written before) listing a key field that is
        // also indexed only once, whose other fields are matched by name.
        auto numberedByPlace = [&](int i) {
            return i >= int(h.fieldNumbers.size()) || (h.fieldNumbers[i] & 0x7FFF) == i + 1;
        };
        // First attempt: assume that the last t.keyFields key fields are the whole primary key.
        // With three X key fields and a two-field primary key, j is 1 and one indexed field stands
        // in front.
        int j = h.keyFields - t.keyFields;
        // At least one field has to remain for the index itself; with j at 0 or below the file
        // cannot be listing the primary key in full.
        bool byPosition = j >= 1;
        for (int k = 0; byPosition && k < t.keyFields; ++k)
            byPosition = SameDescriptor(t.fields[k], h.fields[j + k]) && numberedByPlace(j + k);
        if (byPosition) {
            for (int k = 0; k < t.keyFields; ++k) pkAt[j + k] = k;
        } else {
            // Second attempt, walking the primary key backwards from the end of the X key. For
            // table key (A, B) and an index on A stored as A, B, Blk Num: B is matched at place 1
            // and j becomes 1; A then is not at the end but is found in the prefix, so one field
            // counts as indexed.
            j = h.keyFields;
            for (int k = t.keyFields - 1; k >= 0; --k) {
                // j > 1 keeps the first field for the index even if it maps to a key field.
                if (j > 1 && mapField(j - 1) == k && numberedByPlace(j - 1)) {
                    pkAt[--j] = k;
                    continue;
                }
                // A key field that is not at the end must be among the fields still in front,
                // otherwise an entry could not identify its record and the file is refused.
                bool inPrefix = false;
                for (int i = 0; i < j; ++i) inPrefix = inPrefix || mapField(i) == k;
                if (!inPrefix) return bad("does not hold the table's primary key");
            }
        }
        indexed = j;
        trailer = {Src::kBlkNum};
    }
    const bool fold = (h.flags & 0x01) != 0;
    // Two ways of marking descending order are read. If any field number carries bit 15, the bits
    // decide for each field; only when none does, header flag 0x10 applies to all of the index's
    // own fields.
    bool anyBit = false;
    for (auto id : h.fieldNumbers) anyBit = anyBit || (id & 0x8000);
    for (int i = 0; i < n - int(trailer.size()); ++i) {
        const int idx = pkAt.count(i) ? pkAt[i] : mapField(i);
        if (idx < 0) return bad("field \"" + h.fields[i].name + "\" is not a field of the table");
        if (!SameDescriptor(t.fields[idx], h.fields[i])) {
            Status differs = bad("field \"" + h.fields[i].name + "\" differs from the table's");
            if (!mismatch) return differs;
            // Later differences do not replace the first one, and the loop goes on so that
            // FindImpl still gets a complete plan to describe the index with.
            if (mismatch->ok()) *mismatch = differs;
        }
        bool desc = i < int(h.fieldNumbers.size()) && (h.fieldNumbers[i] & 0x8000);
        if (!anyBit && (h.flags & 0x10) && i < indexed) desc = true;
        PlanField f = TableField(t, idx, fold && i < indexed, desc);
        // The plan keeps the name stored in the X file, which may be older than the table's, while
        // type and size come from the table through TableField.
        f.desc.name = h.fields[i].name;
        plan->fields.push_back(f);
    }
    for (std::size_t k = 0; k < trailer.size(); ++k) {
        PlanField f = Trailer(trailer[k]);
        // The trailer is checked even when `mismatch` is given: Compute writes these fields in
        // fixed widths, so another type here leaves no usable layout.
        if (!SameDescriptor(f.desc, h.fields[n - trailer.size() + k])) return bad("field \"" + f.desc.name + "\" has a wrong type");
        plan->fields.push_back(f);
    }
    plan->indexed = indexed;
    plan->keyFields = h.keyFields;
    Finish(plan);
    return Status::Ok();
}

// Orders two X records by key, bytewise, and honours descending fields. It knows nothing of
// dictionary orders; for those callers use DictionaryOrder. The stored forms of numbers are built
// so that byte order equals value order, as the record number in Compute shows.
int Compare(const Plan& plan, const std::uint8_t* a, const std::uint8_t* b) {
    // The key fields lie side by side from the record's start.
    if (!plan.descendingInKey) return std::memcmp(a, b, std::size_t(plan.keyLen));
    for (int i = 0; i < plan.keyFields; ++i) {
        const PlanField& f = plan.fields[i];
        const int c = std::memcmp(a + f.offset, b + f.offset, f.desc.storedSize);
        // The first differing field decides, and for a descending field its result is reversed:
        // "B" then comes before "A", while ties still fall through to the next field.
        if (c != 0) return f.descending ? -c : c;
    }
    return 0;
}

// The X records the table's records give, in chain order.
struct Computed {
    // Holds count * recordSize bytes, or nothing when Compute was given a digest; `count` is set
    // in both cases.
    std::vector<std::uint8_t> bytes;
    std::size_t count = 0;
    // Makes the order and the exact bytes of the index uncertain, since only a to z are folded
    // here. OrderedRecords refuses to build then, and CheckImpl falls back to a looser comparison.
    bool highFolded = false;   // a case-folded Alpha value holds a byte outside ASCII
};

// With `digest`, the keys go into it instead of `out->bytes`, which stays empty (one pass, no key held).
Status Compute(const TableAccess& table, const Plan& plan, Computed* out, MultisetDigest* digest = nullptr) {
    // Makes one X record for each table record, in the order ForEachRun delivers them. Records of
    // the same block arrive as one run, which is what lets the slot number be counted from 0
    // inside the callback.
    const TableShape& t = table.Shape();
    // A table record has its fields packed one after the other, so each offset is the sum of the
    // stored sizes before it.
    std::vector<int> tableOffset(t.fields.size());
    int off = 0;
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
        tableOffset[i] = off;
        off += t.fields[i].storedSize;
    }
    std::vector<int> from(plan.fields.size(), 0);
    for (std::size_t k = 0; k < plan.fields.size(); ++k)
        if (plan.fields[k].src == Src::kTable) from[k] = tableOffset[plan.fields[k].table];
    const std::size_t xs = std::size_t(plan.recordSize), ts = std::size_t(t.recordSize);
    // Everything in *out is reset first, so the same object can be used for a digest pass and then
    // for a full pass, as CheckImpl does.
    out->bytes.clear();
    out->count = 0;
    out->highFolded = false;
    // No reserve from the header's record count: a damaged header may claim any number.
    std::vector<std::uint8_t> scratch(digest ? xs : 0);
    return table.ForEachRun([&](std::uint16_t block, const std::uint8_t* first, std::size_t count) -> Status {
        // Start of this run's output. It is kept as an index because the resize that follows may
        // move the buffer; the record pointers are taken only afterwards.
        const std::size_t at = out->bytes.size();
        if (!digest) out->bytes.resize(at + count * xs);
        for (std::size_t slot = 0; slot < count; ++slot) {
            const std::uint8_t* rec = first + slot * ts;
            std::uint8_t* x = digest ? scratch.data() : out->bytes.data() + at + slot * xs;
            for (std::size_t k = 0; k < plan.fields.size(); ++k) {
                const PlanField& f = plan.fields[k];
                std::uint8_t* d = x + f.offset;
                switch (f.src) {
                case Src::kTable:
                    std::memcpy(d, rec + from[k], f.desc.storedSize);
                    if (f.fold)
                        for (int i = 0; i < f.desc.storedSize; ++i) {
                            if (d[i] >= 'a' && d[i] <= 'z') d[i] = std::uint8_t(d[i] - 'a' + 'A');
                            // Tested after folding, on the byte as stored. Folding leaves such
                            // bytes alone, so the flag only reports that a value held one.
                            if (d[i] >= 0x80) out->highFolded = true;
                        }
                    break;
                case Src::kBlkNum: PutShortKey(d, block); break;
                // As TypSammlung's X02 (laid out for a table without a key) holds them: the record's
                // byte offset in its block, and its number counted from 1.
                case Src::kTupOffset: PutShortKey(d, std::uint16_t(slot * t.recordSize)); break;
                case Src::kTupNo: {
                    // The sign bit is flipped and the bytes go out high to low, so memcmp gives
                    // numeric order. The first record has number 1 and is stored as 80 00 00 01.
                    const std::uint32_t v = std::uint32_t(out->count + 1) ^ 0x80000000u;
                    for (int i = 0; i < 4; ++i) d[i] = std::uint8_t(v >> (24 - 8 * i));
                    break;
                }
                }
            }
            // Only the key is digested, because bytes behind it, such as the block number in a
            // keyed layout, may legitimately differ from the file's.
            if (digest) digest->Add(x, std::size_t(plan.keyLen), 0);
            // Raised after the record is finished, since the record number is derived from the
            // count before it. It runs on across blocks, unlike the slot.
            ++out->count;
        }
        return Status::Ok();
    });
}

// The pointers refer into `base` and become invalid as soon as that buffer is resized or freed.
std::vector<const std::uint8_t*> Pointers(const std::uint8_t* base, std::size_t count, int size) {
    std::vector<const std::uint8_t*> p(count);
    for (std::size_t i = 0; i < count; ++i) p[i] = base + i * size;
    return p;
}

// Records in key order are sorted as their first 12 key bytes (descending fields inverted, so that
// every byte compares upwards) held in two integers; only records sharing those bytes are compared
// in full. Far fewer cache misses than sorting pointers to the records.
struct SortItem {
    std::uint64_t hi = 0;
    std::uint32_t lo = 0;
    // 32 bits, so a set must hold fewer than 2^32 records. In the result of DictionaryOrder this
    // is the only member that is filled in.
    std::uint32_t index = 0;   // record number in `base`
};

// Returns the record positions in key order without moving a record. The result depends only on
// the data: equal keys are put in the order of their record numbers. It is for byte order only,
// ascending or descending per field.
std::vector<SortItem> SortByKey(const Plan& plan, const std::uint8_t* base, std::size_t count) {
    constexpr int kPrefix = 12;
    const int prefix = std::min(plan.keyLen, kPrefix);
    // XOR with 0xFF turns a descending byte into one that sorts upwards: 0x41 becomes 0xBE and
    // 0x42 becomes 0xBD, so the larger value comes first. A field reaching past the prefix is
    // inverted only as far as the prefix goes.
    std::uint8_t flip[kPrefix] = {};
    for (int i = 0; i < plan.keyFields; ++i) {
        const PlanField& f = plan.fields[i];
        if (f.descending)
            for (int k = f.offset; k < f.offset + f.desc.storedSize && k < prefix; ++k) flip[k] = 0xFF;
    }
    const std::size_t rs = std::size_t(plan.recordSize);
    auto load = [&](std::size_t r, std::uint8_t (&b)[kPrefix]) {
        const std::uint8_t* p = base + r * rs;
        for (int k = 0; k < prefix; ++k) b[k] = std::uint8_t(p[k] ^ flip[k]);
        // Keys shorter than 12 bytes are padded with zeros. As the padding is the same in every
        // record, it has no influence on the order.
        for (int k = prefix; k < kPrefix; ++k) b[k] = 0;
    };
    auto item = [&](std::size_t r, const std::uint8_t (&b)[kPrefix]) {
        std::uint64_t hi = 0;
        // Packing the bytes high to low makes an integer comparison give the same answer as memcmp
        // over them.
        for (int k = 0; k < 8; ++k) hi = hi << 8 | b[k];
        const std::uint32_t lo = std::uint32_t(b[8]) << 24 | std::uint32_t(b[9]) << 16 | std::uint32_t(b[10]) << 8 | b[11];
        return SortItem{hi, lo, std::uint32_t(r)};
    };
    // When the whole key fits into the prefix, equal integers mean equal keys and the records need
    // not be looked at again.
    const bool prefixIsKey = plan.keyLen <= kPrefix;
    auto less = [&](const SortItem& a, const SortItem& b) {
        if (a.hi != b.hi) return a.hi < b.hi;
        if (a.lo != b.lo) return a.lo < b.lo;
        if (!prefixIsKey) {
            // Compare reads the stored bytes, not the inverted ones, and applies the descending
            // fields itself, so both stages agree.
            const int c = Compare(plan, base + a.index * rs, base + b.index * rs);
            if (c != 0) return c < 0;
        }
        // std::sort is not stable; the record number as last criterion fixes the order of equal
        // keys.
        return a.index < b.index;
    };

    std::vector<SortItem> items(count);
    std::uint8_t b[kPrefix];
    if (count < 4096) {
        for (std::size_t r = 0; r < count; ++r) load(r, b), items[r] = item(r, b);
        std::sort(items.begin(), items.end(), less);
        return items;
    }
    // Large sets go into buckets by the first two prefix bytes that are not the same in every
    // record, placed straight from the records (no second buffer); each bucket is then sorted
    // on its own, small enough to stay in cache.
    std::uint8_t diff[kPrefix] = {};
    for (std::size_t r = 1; r < count; ++r)
        for (int k = 0; k < prefix; ++k) diff[k] |= std::uint8_t(base[r * rs + k] ^ base[k]);
    int lead = 0;
    while (lead + 1 < kPrefix && diff[lead] == 0) ++lead;
    auto digit = [&](const std::uint8_t (&p)[kPrefix]) { return std::size_t(p[lead]) << 8 | p[lead + 1]; };
    // One counter more than there are digits: each digit is counted one place up, so that after
    // the sums start[d] is the first position of bucket d and start[d + 1] its end. Digits 5, 5
    // and 7 give start[5] = 0, start[6] = 2, start[7] = 2 and start[8] = 3.
    std::vector<std::uint32_t> start(65537, 0);
    for (std::size_t r = 0; r < count; ++r) load(r, b), ++start[digit(b) + 1];
    for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    // A separate set of write positions that move as records are placed; `start` must stay
    // untouched because the loop that sorts the buckets still needs their bounds.
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (std::size_t r = 0; r < count; ++r) load(r, b), items[next[digit(b)]++] = item(r, b);
    for (std::size_t d = 0; d + 1 < start.size(); ++d)
        if (start[d + 1] - start[d] > 1) std::sort(items.begin() + start[d], items.begin() + start[d + 1], less);
    return items;
}

// Status for a fault found while checking: the file goes into the detail text, table and index
// name into their own places.
Status Fault(Code code, const std::string& file, const std::string& what, const TableShape& t, const IndexDesc& d) {
    return Status(code, file + ": " + what, t.fileName, d.name);
}

// The X key's Alpha fields compare under a dictionary sort order.
bool DictionaryKey(const TableShape& t, const Plan& plan) {
    // False when the collation is unknown (null), and BinaryCollation is false then too. CheckImpl
    // treats such a key with Alpha fields as having no known order.
    return t.collation && !t.collation->bytewise() && plan.alphaInKey;
}

// Describes the key to the collation code as ranges within the X record; fields behind the key are
// left out.
std::vector<coll::KeyPart> PartsOf(const Plan& plan) {
    std::vector<coll::KeyPart> parts;
    for (int i = 0; i < plan.keyFields; ++i) {
        const PlanField& f = plan.fields[i];
        parts.push_back({f.offset, f.desc.storedSize, f.desc.type == kTypeAlpha, f.descending});
    }
    return parts;
}

// The X records in key order under the dictionary readings allowed; refused where that order is
// not known.
Status DictionaryOrder(const TableShape& t, const Plan& plan, const Computed& computed, unsigned readings,
                       std::vector<SortItem>* out) {
    // `computed` must hold the records themselves, so it has to come from a Compute call without a
    // digest.
    const std::uint8_t* base = computed.bytes.data();
    const std::size_t rs = std::size_t(plan.recordSize);
    std::vector<std::uint32_t> order;
    DBE_RETURN_IF_ERROR(coll::BuildOrder(*t.collation, readings, PartsOf(plan),
                                         [&](std::size_t i) { return base + i * rs; }, computed.count, &order));
    // Only the index is set; hi and lo stay 0, so these items must not be compared or sorted again
    // by the rules of SortByKey.
    out->resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) (*out)[i].index = order[i];
    return Status::Ok();
}

// Decides between the .Xnn and .XGn file families. A single field with no options and a name equal
// to the field's, case included, is plain. Anything else is composite, for instance a unique index
// on one field, or one with a name of its own, which only the XGn header can store.
bool IsComposite(const TableShape& t, const IndexDesc& desc, const std::vector<int>& fields) {
    if (fields.size() != 1) return true;
    if (desc.options & (kIxCaseInsensitive | kIxDescending | kIxUnique)) return true;
    return desc.name != t.fields[fields[0]].name;
}

}  // namespace

namespace {

// Reduces a parsed table header to what the index code needs. The fields keep their order, and
// their position is what indexes refer to; the table's own field numbers are not taken over.
TableShape ShapeOf(const FormatContext& ctx, const px::Header& h, std::uint8_t pxCounter) {
    TableShape t;
    t.directory = ctx.directory;
    t.fileName = ctx.fileName;
    for (const auto& f : h.fields) {
        t.fields.push_back({f.name, f.type, f.sizeByte, f.size});
    }
    t.keyFields = h.keyFieldCount;
    t.recordSize = h.recordSize;
    t.recordCount = h.recordCount;
    t.version = h.version;
    t.sortByte = h.sortOrder;
    t.blockCode = h.blockCode;
    t.fileBlocks = h.fileBlocks;
    t.sortOrderId = h.sortOrderId;
    // May be null: CanBuildImpl refuses Alpha keys in that case, and the check compares without
    // relying on an order.
    t.collation = coll::ForParadox(h.sortOrderId, h.sortOrder);
    t.codePage = h.codePage;
    t.changeCounter = h.ownCounter;
    t.structureCounter = h.structureCounter;
    // Goes into the X header when an index is written. The entry points that only find, check or
    // plan pass 0.
    t.pxCounter = pxCounter;
    return t;
}

// Presents records held in memory as a TableAccess. The shape is owned, the records are only
// referred to, so the RecordSet must outlive this object.
class RecordSetAccess : public TableAccess {
public:
    RecordSetAccess(TableShape shape, const px::RecordSet& records) : shape_(std::move(shape)), records_(records) {}
    const TableShape& Shape() const override { return shape_; }
    Status ForEachRun(const RecordRunVisitor& visit) const override {
        // Compute steps through a run by the shape's record size; with another size it would read
        // fields at wrong places or past the end.
        if (records_.recordSize != shape_.recordSize)
            return Status(kErrInvalidParam, "records do not have the table's record size");
        const std::size_t n = records_.count();
        // Neighbouring records with the same block number form one run: blocks 1, 1, 4 give a run
        // of two for block 1 and a run of one for block 4. The records of a block must therefore
        // stand together, or slot numbers would start again at 0.
        for (std::size_t i = 0, j = 0; i < n; i = j) {
            for (j = i + 1; j < n && records_.block[j] == records_.block[i];) ++j;
            DBE_RETURN_IF_ERROR(visit(records_.block[i], records_.at(i), j - i));
        }
        return Status::Ok();
    }

private:
    TableShape shape_;
    const px::RecordSet& records_;
};

// Lists the indexes lying beside the table. A damaged or incomplete index does not fail the call:
// it is returned with its fault in `defect`, so that callers can name, skip or rebuild it. Only a
// failed directory listing is an error here.
Status FindImpl(const FormatContext& ctx, const TableShape& table, std::vector<SecondaryIndex>* out) {
    out->clear();
    std::vector<std::string> names;
    DBE_RETURN_IF_ERROR(ctx.env->ListDirectory(ctx.directory, &names));
    // Makes the result independent of the directory's order; where names differ only in case, the
    // first in byte order is kept, since emplace does not overwrite.
    std::sort(names.begin(), names.end());
    const std::string base = BaseName(table.fileName);
    std::map<std::string, std::string> xs, ys;   // upper-cased extension tail -> file name
    for (const auto& name : names) {
        // The base name is compared without regard to case, but the name is used further on as it
        // stands in the directory.
        if (!EqualNoCase(BaseName(name), base)) continue;
        const std::string ext = Upper(Extension(name));
        const bool single = ext.size() == 3 && HexDigit(ext[1]) >= 0 && HexDigit(ext[2]) >= 0;
        const bool group = ext.size() == 3 && ext[1] == 'G' && ext[2] >= '0' && ext[2] <= '9';
        if (!single && !group) continue;
        if (ext[0] == 'X') xs.emplace(ext.substr(1), name);
        if (ext[0] == 'Y') ys.emplace(ext.substr(1), name);
    }
    // The map is ordered by tail, so "01" comes before "0A" and both before "G0": plain indexes
    // first, then composite ones.
    for (const auto& [tail, xName] : xs) {
        SecondaryIndex ix;
        ix.xFile = xName;
        ix.composite = tail[0] == 'G';
        // "X0A" gives 10 and "XG3" gives 3. Only together with `composite` does the number
        // identify an index.
        ix.number = ix.composite ? tail[1] - '0' : HexDigit(tail[0]) * 16 + HexDigit(tail[1]);
        auto y = ys.find(tail);
        if (y != ys.end()) ix.yFile = y->second;
        // Stands in until the definition has been read, so that an index with an unreadable header
        // can still be named.
        ix.desc.name = xName;
        FileBytes f;
        XHeader h;
        Plan plan;
        // The header is enough to describe an index. The entries are read only by CheckImpl.
        Status st = LoadFile(ctx.env, ctx.directory, xName, &f, /*headerOnly=*/true);
        if (st.ok()) st = ParseXHeader(f, &h);
        if (st.ok() && (ix.composite ? (h.type != 6 && h.type != 8) : (h.type != 3 && h.type != 5)))
            st = Status(kErrCorruptIndex, xName + ": file type does not match its name");
        Status mismatch;
        // A field whose type differs from the table's still gives a usable definition; it comes
        // back in `mismatch` and is reported further down as the defect.
        if (st.ok()) st = PlanFromHeader(table, h, xName, &plan, &mismatch);
        if (st.ok()) {
            // Can be true together with a defect, namely a type mismatch or a missing tree file.
            // Name, fields and options are valid then, though the index is not usable.
            ix.definitionRead = true;
            ix.xCounter = h.ownCounter;
            ix.desc.maintained = h.type == 5 || h.type == 8;
            // A plain index is named after the table's current field, not after the name stored in
            // the X file, so it follows a renamed field.
            ix.desc.name = ix.composite && !h.indexName.empty() ? h.indexName : table.fields[plan.fields[0].table].name;
            std::string fields;
            for (int i = 0; i < plan.indexed; ++i) {
                if (i) fields += ';';
                fields += table.fields[plan.fields[i].table].name;
                ix.fieldIndexes.push_back(plan.fields[i].table);
                ix.descendingFields.push_back(plan.fields[i].descending);
            }
            ix.desc.fields = fields;
            ix.desc.options = 0;
            if (h.flags & 0x01) ix.desc.options |= kIxCaseInsensitive;
            // Either mark is enough: the header flag or bit 15 on at least one of the fields.
            if ((h.flags & 0x10) || std::find(ix.descendingFields.begin(), ix.descendingFields.end(), true) !=
                                        ix.descendingFields.end())
                ix.desc.options |= kIxDescending;
            if (h.flags & 0x20) ix.desc.options |= kIxUnique;
            // A field that differs from the table outranks a missing tree file; only one defect
            // can be reported.
            if (!mismatch.ok()) st = mismatch;
            else if (ix.yFile.empty()) st = Status(kErrIndexMissing, xName + ": its tree file (.Y" + tail + ") is missing");
        }
        ix.defect = st;
        if (!ix.defect.ok()) ix.defect.withTable(table.fileName).withIndex(ix.desc.name);
        out->push_back(std::move(ix));
    }
    // Tree files left without their data file are listed as well. NamesFor then sees that their
    // names are taken.
    for (const auto& [tail, yName] : ys) {
        if (xs.count(tail)) continue;
        SecondaryIndex ix;
        ix.yFile = yName;
        ix.composite = tail[0] == 'G';
        ix.desc.name = yName;
        ix.defect = Status(kErrIndexMissing, yName + ": its index data file (.X" + tail + ") is missing", table.fileName, yName);
        out->push_back(std::move(ix));
    }
    return Status::Ok();
}

// Checks in three stages: the structure of the X file, its entries against the table, and the Y
// tree against the X blocks. The first fault is returned. *fitsOut is set only when the entries
// pass and stays 0 unless a dictionary order was involved; it tells which readings of that order
// they agree with.
Status CheckImpl(const FormatContext& ctx, const TableAccess& table, const SecondaryIndex& index,
                 unsigned* fitsOut = nullptr) {
    if (!index.defect.ok()) return index.defect;
    const TableShape& t = table.Shape();
    const IndexDesc& d = index.desc;
    auto withNames = [&](Status st) { return st.withTable(t.fileName).withIndex(d.name); };

    FileBytes xf, yf;
    XHeader xh;
    YHeader yh;
    Plan plan;
    std::vector<ChainBlock> chain;
    DBE_RETURN_IF_ERROR(withNames(LoadFile(ctx.env, ctx.directory, index.xFile, &xf)));
    DBE_RETURN_IF_ERROR(withNames(ParseXHeader(xf, &xh)));
    // Without a mismatch argument, a field whose type differs from the table's fails here.
    DBE_RETURN_IF_ERROR(withNames(PlanFromHeader(t, xh, index.xFile, &plan)));
    DBE_RETURN_IF_ERROR(withNames(WalkChain(xf, xh, &chain)));

    // The records against the table first: that fault says more than the tree's would.
    Status st = [&]() -> Status {
        const std::size_t rs = std::size_t(plan.recordSize);
        // Counted from the blocks as walked, not taken from the header.
        std::size_t count = 0;
        for (const auto& b : chain) count += std::size_t(b.count);
        // Visits the entries in chain order, stopping at the first non-ok result.
        auto forEachEntry = [&](auto&& visit) -> Status {
            std::size_t i = 0;
            for (const auto& b : chain)
                for (int k = 0; k < b.count; ++k, ++i)
                    DBE_RETURN_IF_ERROR(visit(i, xf.bytes.data() + b.offset + std::size_t(k) * rs));
            return Status::Ok();
        };

        // Only the key is compared: the block number after it is a hint that the engine itself lets
        // go stale as blocks split (sound tables carry numbers of blocks their records left).
        // Where the entries' order is the bytes' own, the keys are first only digested: equal
        // digests of the entries and of the records settle the comparison without holding the keys.
        const bool byteOrder = BinaryCollation(t) || !plan.alphaInKey;
        Computed computed;
        MultisetDigest fromRecords;
        // The records are compared only for a maintained index. One that is not maintained may lag
        // behind the table, so only its own order and its tree are tested.
        if (d.maintained)
            DBE_RETURN_IF_ERROR(withNames(Compute(table, plan, &computed, byteOrder ? &fromRecords : nullptr)));
        const bool ordered = byteOrder && !computed.highFolded;
        // Under a dictionary order the entries must stand in one of its readings.
        const bool dictionary = DictionaryKey(t, plan) && !computed.highFolded;
        unsigned fits = 0;
        if (dictionary) {
            std::vector<const std::uint8_t*> at;
            at.reserve(count);
            forEachEntry([&](std::size_t, const std::uint8_t* e) {
                at.push_back(e);
                return Status::Ok();
            });
            // On failure receives the position of the first of the two entries that are in the
            // wrong order.
            std::size_t i = 0;
            fits = coll::AscendingUnder(*t.collation, PartsOf(plan), [&](std::size_t k) { return at[k]; }, at.size(), &i);
            if (!fits)
                return Fault(kErrCorruptIndex, index.xFile, "entries " + std::to_string(i) + " and " + std::to_string(i + 1) +
                                                                " are out of order under either reading of the sort order \"" +
                                                                t.collation->name() + "\"", t, d);
        }
        if (ordered) {
            const std::uint8_t* prev = nullptr;
            DBE_RETURN_IF_ERROR(forEachEntry([&](std::size_t i, const std::uint8_t* e) -> Status {
                // Equal keys are a fault as well: the key ends in the primary key, or in record
                // and block number, so no two entries may share one.
                if (prev && Compare(plan, prev, e) >= 0)
                    return Fault(kErrCorruptIndex, index.xFile, "entries " + std::to_string(i) + " and " +
                                                                    std::to_string(i + 1) + " are out of order", t, d);
                prev = e;
                return Status::Ok();
            }));
        }
        // This leaves only the lambda; the tree file is still checked after it.
        if (!d.maintained) {
            if (fitsOut) *fitsOut = fits;
            return Status::Ok();
        }

        // Stale block numbers are allowed, but never one the table does not have.
        for (const auto& f : plan.fields) {
            if (f.src != Src::kBlkNum) continue;
            DBE_RETURN_IF_ERROR(forEachEntry([&](std::size_t i, const std::uint8_t* e) -> Status {
                const int block = GetShortKey(e + f.offset);
                if (block < 1 || block > int(t.fileBlocks))
                    return Fault(kErrCorruptIndex, index.xFile, "entry " + std::to_string(i + 1) + " names block " +
                                                                    std::to_string(block) + ", beyond the table's " +
                                                                    std::to_string(t.fileBlocks), t, d);
                return Status::Ok();
            }));
        }

        // Must come before the comparisons below, which walk the entries and the computed keys in
        // step and would otherwise run past the shorter list.
        if (count != computed.count)
            return Fault(kErrIndexOutOfDate, index.xFile, "holds " + std::to_string(count) + " entries, the table has " +
                                                              std::to_string(computed.count) + " records", t, d);
        if (ordered) {
            MultisetDigest fromIndex;
            forEachEntry([&](std::size_t, const std::uint8_t* e) {
                fromIndex.Add(e, std::size_t(plan.keyLen), 0);
                return Status::Ok();
            });
            // The order has been tested already, so equal digests settle the matter and the usual
            // sound index needs neither a sort nor the keys in memory.
            if (fromIndex == fromRecords) {
                if (fitsOut) *fitsOut = fits;
                return Status::Ok();
            }
        }
        // The first pass kept only a digest, so the keys are computed again, this time in full, to
        // find the entry that differs or to do the looser comparison.
        if (byteOrder) DBE_RETURN_IF_ERROR(withNames(Compute(table, plan, &computed)));
        std::vector<SortItem> sortedKeys;
        // A dictionary order that cannot be established is no fault of the index; it only leads to
        // the comparison without order. If the entries fit both readings, the multi-level one is
        // used.
        const bool sortable =
            ordered || (dictionary && DictionaryOrder(t, plan, computed,
                                                      (fits & coll::kMultiLevel) ? coll::kMultiLevel : coll::kSingleWeight,
                                                      &sortedKeys)
                                          .ok());
        if (sortable) {
            // The entries are in order, so they must be the computed keys sorted.
            if (ordered) sortedKeys = SortByKey(plan, computed.bytes.data(), computed.count);
            if (fitsOut) *fitsOut = fits;
            return forEachEntry([&](std::size_t i, const std::uint8_t* e) -> Status {
                if (std::memcmp(e, computed.bytes.data() + sortedKeys[i].index * rs, std::size_t(plan.keyLen)) != 0)
                    return Fault(kErrIndexOutOfDate, index.xFile, "entry " + std::to_string(i + 1) +
                                                                      " differs from the key computed from the table", t, d);
                return Status::Ok();
            });
        }
        // Order unknown: compare as multisets, and where case folding beyond ASCII is involved, let any
        // non-ASCII byte of a folded field stand for any other.
        std::vector<const std::uint8_t*> entries;
        entries.reserve(count);
        forEachEntry([&](std::size_t, const std::uint8_t* e) {
            entries.push_back(e);
            return Status::Ok();
        });
        const auto expected = Pointers(computed.bytes.data(), computed.count, plan.recordSize);
        // Copies the records so that they can be changed. With folded values beyond ASCII, each
        // byte from 0x80 up in a folded field becomes 0x80: 0xE4 in one list and 0xC4 in the other
        // then count as equal, while a difference in an ASCII byte is still found.
        auto canonical = [&](const std::vector<const std::uint8_t*>& recs) {
            std::vector<std::uint8_t> out(recs.size() * plan.recordSize);
            for (std::size_t i = 0; i < recs.size(); ++i) {
                std::uint8_t* r = out.data() + i * plan.recordSize;
                std::memcpy(r, recs[i], plan.recordSize);
                if (computed.highFolded)
                    for (const auto& f : plan.fields)
                        if (f.fold)
                            for (int k = 0; k < f.desc.storedSize; ++k)
                                if (r[f.offset + k] >= 0x80) r[f.offset + k] = 0x80;
            }
            return out;
        };
        const auto a = canonical(entries), b = canonical(expected);
        // Both lists only need the same order, whichever it is, so descending fields are ignored;
        // Finish then clears descendingInKey and Compare can use one memcmp.
        Plan bytewise = plan;
        for (auto& f : bytewise.fields) f.descending = false;
        Finish(&bytewise);
        const auto pa = SortByKey(bytewise, a.data(), entries.size()), pb = SortByKey(bytewise, b.data(), expected.size());
        for (std::size_t i = 0; i < pa.size(); ++i)
            if (std::memcmp(a.data() + pa[i].index * rs, b.data() + pb[i].index * rs, std::size_t(plan.keyLen)) != 0)
                return Fault(kErrIndexOutOfDate, index.xFile, "entries differ from the keys computed from the table", t, d);
        if (fitsOut) *fitsOut = fits;
        return Status::Ok();
    }();
    DBE_RETURN_IF_ERROR(st);

    DBE_RETURN_IF_ERROR(withNames(LoadFile(ctx.env, ctx.directory, index.yFile, &yf)));
    DBE_RETURN_IF_ERROR(withNames(ParseYHeader(yf, &yh)));
    // The tree's type follows from the family of the file name: 7 belongs to .YGn, 4 to .Ynn.
    if (yh.type != (index.composite ? 7 : 4))
        return Fault(kErrCorruptIndex, index.yFile, "file type does not match its name", t, d);
    // The tree describes exactly the X key, without the trailer fields behind it.
    if (int(yh.descriptors.size()) != plan.keyFields)
        return Fault(kErrCorruptIndex, index.yFile, "key fields differ from the index data's", t, d);
    for (int i = 0; i < plan.keyFields; ++i)
        if (yh.descriptors[i].first != plan.fields[i].desc.type || yh.descriptors[i].second != plan.fields[i].desc.sizeByte)
            return Fault(kErrCorruptIndex, index.yFile, "key fields differ from the index data's", t, d);
    std::vector<LeafEntry> leaves;
    // The lowest level of the tree must hold one entry for each X block: the key of its first
    // record, its number and its record count. CheckYTree compares the file with this list.
    for (const auto& b : chain)
        leaves.push_back({std::vector<std::uint8_t>(xf.bytes.begin() + b.offset, xf.bytes.begin() + b.offset + plan.keyLen),
                          b.number, b.count});
    DBE_RETURN_IF_ERROR(withNames(CheckYTree(yf, yh, plan.keyLen, leaves)));
    return Status::Ok();
}

// Turns the list of names into table positions, in the order given, which becomes the sort order
// of the index.
Status ResolveFields(const TableShape& t, const IndexDesc& desc, std::vector<int>* out) {
    out->clear();
    for (const auto& name : SplitFields(desc.fields)) {
        const int idx = FindField(t, name);
        if (idx < 0) return Status(kErrUnknownField, "\"" + name + "\" is not a field of the table", t.fileName, desc.name);
        if (!KeyableType(t.fields[idx].type))
            return Status(kErrInvalidParam, "field \"" + name + "\" cannot be part of an index", t.fileName, desc.name);
        // Compares positions and not names, so "Name;NAME" is caught when both lead to the same
        // field.
        if (std::find(out->begin(), out->end(), idx) != out->end())
            return Status(kErrInvalidParam, "field \"" + name + "\" is named twice", t.fileName, desc.name);
        out->push_back(idx);
    }
    return Status::Ok();
}

// Answers from the table's shape alone, without reading a record. Duplicates, non-ASCII folding
// and the dictionary order can only be judged in OrderedRecords.
Status CanBuildImpl(const TableShape& t, const IndexDesc& desc) {
    if (desc.name.empty() || (desc.options & kIxPrimary))
        return Status(kErrInvalidParam, "a secondary index needs a name and cannot be primary", t.fileName, desc.name);
    if (desc.options & kIxExpression)
        return Status(kErrNotSupported, "Paradox tables have no expression indexes", t.fileName, desc.name);
    if (t.version < 3 || t.version > 12)
        return Status(kErrNotSupported, "unknown table version " + std::to_string(t.version), t.fileName, desc.name);
    std::vector<int> fields;
    DBE_RETURN_IF_ERROR(ResolveFields(t, desc, &fields));
    if (t.collation) return Status::Ok();   // a dictionary order: the keys decide (OrderedRecords)
    bool alpha = false;
    for (int i : fields) alpha = alpha || t.fields[i].type == kTypeAlpha;
    // The primary key is part of every X key, so an Alpha field there needs a known order just as
    // an indexed one does. With numeric fields only, byte order is enough and no collation is
    // needed.
    for (int k = 0; k < t.keyFields; ++k) alpha = alpha || t.fields[k].type == kTypeAlpha;
    if (alpha)
        return Status(kErrCollation, "the sort order \"" + (t.sortOrderId.empty() ? std::to_string(t.sortByte) : t.sortOrderId) +
                                         "\" of Alpha key fields is not reproduced",
                      t.fileName, desc.name);
    return Status::Ok();
}

// The index's X records computed from the table and put in key order; refused (nothing written)
// where that cannot be done faithfully.
Status OrderedRecords(const TableAccess& table, const IndexDesc& desc, unsigned readings, Plan* planOut,
                      Computed* computed, std::vector<SortItem>* order) {
    // Does all the work that can be refused because of the data, so that BuildImpl creates its
    // files only after it has succeeded, and CheckBuildSecondary can use it as a trial run.
    const TableShape& t = table.Shape();
    DBE_RETURN_IF_ERROR(CanBuildImpl(t, desc));
    std::vector<int> fields;
    DBE_RETURN_IF_ERROR(ResolveFields(t, desc, &fields));
    const bool fold = (desc.options & kIxCaseInsensitive) != 0;
    const bool descending = (desc.options & kIxDescending) != 0;
    *planOut = PlanFor(t, fields, fold, descending);
    const Plan& plan = *planOut;
    auto fault = [&](Code code, const std::string& what) { return Status(code, what, t.fileName, desc.name); };

    DBE_RETURN_IF_ERROR(Compute(table, plan, computed).withTable(t.fileName).withIndex(desc.name));
    if (computed->highFolded) return fault(kErrCollation, "case folding of non-ASCII letters is not reproduced");
    const std::size_t rs = std::size_t(plan.recordSize);
    if (DictionaryKey(t, plan)) {
        Status st = DictionaryOrder(t, plan, *computed, readings, order);
        if (!st.ok()) return fault(st.code(), st.detail());
    } else {
        *order = SortByKey(plan, computed->bytes.data(), computed->count);
    }
    // Record i in key order. The records themselves stay in chain order; only `order` is sorted.
    auto record = [&](std::size_t i) { return computed->bytes.data() + (*order)[i].index * rs; };
    if (desc.options & kIxUnique) {
        // The full key never repeats, so uniqueness is tested with a copy of the plan cut down to
        // the index's own fields: ("Smith", 1) and ("Smith", 2) differ as X keys but clash here.
        // Those fields lead the sort, so comparing neighbours is enough.
        Plan own = plan;
        own.keyFields = own.indexed;
        Finish(&own);
        for (std::size_t i = 1; i < order->size(); ++i)
            if (Compare(own, record(i - 1), record(i)) == 0) return fault(kErrKeyViolation, "a key occurs twice in a unique index");
    }
    // Each block starts with 6 bytes of header. With a 2 KB block, 2042 bytes remain, which hold
    // 127 records of 16 bytes. The block size is tested first, so the subtraction is never reached
    // with a size of 0.
    const std::size_t bs = std::size_t(t.blockCode) * 1024;
    if (t.blockCode < 1 || t.blockCode > 32 || (bs - 6) / plan.recordSize < 1)
        return fault(kErrNotSupported, "index record does not fit in a block");
    // Number of blocks, rounded up. Blocks are numbered with 16 bits, hence the limit.
    if ((computed->count + (bs - 6) / plan.recordSize - 1) / ((bs - 6) / plan.recordSize) > 0xFFFF)
        return fault(kErrNotSupported, "index would need more than 65535 blocks");
    return Status::Ok();
}

// File names: an index of the same name keeps its files; a new one takes the next free name.
Status NamesFor(const TableShape& t, const IndexDesc& desc, const std::vector<int>& fields, bool composite,
                const std::vector<SecondaryIndex>& existing, const SecondaryIndex** oldOut, std::string* xOut,
                std::string* yOut) {
    // Chooses names only and creates nothing. `oldOut` points into `existing`, which must stay
    // unchanged while it is in use; it is null for a new index.
    auto fault = [&](Code code, const std::string& what) { return Status(code, what, t.fileName, desc.name); };
    const SecondaryIndex* old = nullptr;
    for (const auto& ix : existing)
        if (!ix.xFile.empty() && ix.desc.name == desc.name) old = &ix;
    // The two families have different file names and types, so an existing index cannot change
    // from one to the other under its old names.
    if (old && old->composite != composite)
        return fault(kErrDuplicateIndex, "an index of this name with other fields or options exists");
    std::string xName, yName;
    // New names follow the case of the table's extension: beside "orders.db" the files are .xg0
    // and .yg0.
    const bool lower = !Extension(t.fileName).empty() && Extension(t.fileName)[0] >= 'a';
    auto ext = [&](char kind, const std::string& tail) {
        std::string e = std::string(1, kind) + tail;
        return BaseName(t.fileName) + "." + (lower ? [&] { std::string s = e; for (char& c : s) c = char(std::tolower(c)); return s; }() : e);
    };
    if (old) {
        xName = old->xFile;
        // Where the old tree file is missing, its name is derived from the data file: "XG3" gives
        // the tail "G3" and so .YG3.
        yName = old->yFile.empty() ? ext('Y', Upper(Extension(xName)).substr(1)) : old->yFile;
    } else if (!composite) {
        static const char* hex = "0123456789ABCDEF";
        // Plain index files are numbered by the field's position from 1, in two hexadecimal
        // digits: the tenth field gives .X0A, the sixteenth .X10.
        const int nn = fields[0] + 1;
        const std::string tail{hex[(nn >> 4) & 15], hex[nn & 15]};
        xName = ext('X', tail);
        yName = ext('Y', tail);
        // The file name is fixed by the field, so there is no other one to turn to. This also
        // catches leftover or unreadable files, which FindImpl lists under their file names.
        for (const auto& ix : existing)
            if (EqualNoCase(ix.xFile, xName) || EqualNoCase(ix.yFile, yName))
                return fault(kErrDuplicateIndex, "an index on this field exists under another name");
    } else {
        for (int g = 0; g <= 9 && xName.empty(); ++g) {
            const std::string tail = "G" + std::to_string(g);
            bool taken = false;
            // A number is free only if neither file of the pair exists; a lone tree file blocks it
            // too.
            for (const auto& ix : existing)
                taken = taken || EqualNoCase(ix.xFile, ext('X', tail)) || EqualNoCase(ix.yFile, ext('Y', tail));
            if (!taken) {
                xName = ext('X', tail);
                yName = ext('Y', tail);
            }
        }
        if (xName.empty()) return fault(kErrNotSupported, "the table has no free composite index name left (XG0 to XG9)");
    }
    *oldOut = old;
    *xOut = xName;
    *yOut = yName;
    return Status::Ok();
}

Status BuildImpl(const FormatContext& ctx, const TableAccess& table, const IndexDesc& desc,
                 const std::vector<SecondaryIndex>& existing, int priorBuilds, AtomicWriter* writer,
                 unsigned readings) {
    const TableShape& t = table.Shape();
    Plan plan;
    Computed computed;
    std::vector<SortItem> order;
    // Everything that may refuse the index, this and the choice of names, comes before the writer
    // is first used.
    DBE_RETURN_IF_ERROR(OrderedRecords(table, desc, readings, &plan, &computed, &order));
    std::vector<int> fields;
    DBE_RETURN_IF_ERROR(ResolveFields(t, desc, &fields));
    const bool composite = IsComposite(t, desc, fields);
    const bool fold = (desc.options & kIxCaseInsensitive) != 0;
    const bool descending = (desc.options & kIxDescending) != 0;
    const std::size_t rs = std::size_t(plan.recordSize);
    // Refers to `computed` and `order`, which must therefore stay unchanged until WriteXFile has
    // returned.
    auto record = [&](std::size_t i) { return computed.bytes.data() + order[i].index * rs; };

    const SecondaryIndex* old = nullptr;
    std::string xName, yName;
    DBE_RETURN_IF_ERROR(NamesFor(t, desc, fields, composite, existing, &old, &xName, &yName));

    // Values kept from the file being replaced.
    XHeader oldX;
    YHeader oldY;
    bool haveOldX = false, haveOldY = false;
    if (old) {
        FileBytes f;
        // An old file that cannot be read is not an error, as it is being replaced; the new header
        // then starts from default values.
        haveOldX = LoadFile(ctx.env, ctx.directory, old->xFile, &f, true).ok() && ParseXHeader(f, &oldX).ok();
        haveOldY = !old->yFile.empty() && LoadFile(ctx.env, ctx.directory, old->yFile, &f, true).ok() &&
                   ParseYHeader(f, &oldY).ok();
    }

    // Maintained indexes need a primary key; on an unkeyed table the index is written as one that
    // is refreshed when used.
    const bool maintained = desc.maintained && t.keyFields > 0;
    XLayout xl;
    // The same codes FindImpl checks against the file name: 8 and 6 for composite, 5 and 3 for
    // plain, the first of each pair maintained.
    xl.type = std::uint8_t(composite ? (maintained ? 8 : 6) : (maintained ? 5 : 3));
    xl.blockCode = t.blockCode;
    xl.sortByte = t.sortByte;
    xl.version = t.version;
    // Bits 0x01, 0x10 and 0x20 are the ones FindImpl turns back into the options.
    xl.flags = std::uint8_t((fold ? 0x01 : 0) | (descending ? 0x10 : 0) | ((desc.options & kIxUnique) ? 0x20 : 0));
    xl.firstField = std::uint8_t(FieldNumber(fields[0]));
    xl.unknown12 = haveOldX ? oldX.unknown12 : 1;
    // Goes on from the replaced file's counter, so that a tree belonging to the old data no longer
    // matches. An old value of 7 with priorBuilds 2 gives 10; the counter has 8 bits, and 255 + 1
    // becomes 0.
    xl.ownCounter = std::uint8_t((haveOldX ? oldX.ownCounter + 1 : 1) + priorBuilds);
    xl.structureCounter = t.structureCounter;
    xl.pxCounter = t.pxCounter;
    xl.word49 = haveOldX ? oldX.word49 : 0;
    xl.codePage = t.codePage;
    xl.keyFields = plan.keyFields;
    for (std::size_t i = 0; i < plan.fields.size(); ++i) {
        xl.fields.push_back(plan.fields[i].desc);
        // Own fields carry their table position, with bit 15 when descending: the fourth field
        // becomes 0x8004. All others carry their place in the X record, which PlanFromHeader needs
        // to recognise the full primary key at the end.
        if (int(i) < plan.indexed)
            xl.fieldNumbers.push_back(std::uint16_t(FieldNumber(plan.fields[i].table) | (descending ? 0x8000 : 0)));
        else
            xl.fieldNumbers.push_back(std::uint16_t(i + 1));
    }
    xl.sortOrderId = t.sortOrderId;
    xl.indexName = composite ? desc.name : std::string();
    xl.fileName = xName;

    std::vector<LeafEntry> leaves;
    {
        RandomAccessFile* f = nullptr;
        Status st = writer->Create(xName, &f);
        // Writes the records in key order and fills `leaves` with the block entries the tree is
        // built from, so the data file has to come first.
        if (st.ok()) st = WriteXFile(f, xl, order.size(), plan.keyLen, record, &leaves);
        if (!st.ok()) return st.withTable(t.fileName).withIndex(desc.name);
    }

    YLayout yl;
    yl.type = std::uint8_t(composite ? 7 : 4);
    // A tree entry is the key and 6 more bytes, for child block, count and a third word.
    yl.blockCode = YBlockCodeFor(plan.keyLen + 6);
    // The old tree's block size is kept as long as three entries fit. With 2 KB blocks that holds
    // up to a key of 674 bytes: 3 * 680 = 2040 fits into 2042, 3 * 681 = 2043 does not.
    if (haveOldY && (std::size_t(oldY.blockCode) * 1024 - 6) / (plan.keyLen + 6) >= 3) yl.blockCode = oldY.blockCode;
    yl.sortByte = t.sortByte;
    yl.version = t.version;
    // Ties the tree to this very build of the data file, so it must be the counter just given to
    // the X header.
    yl.parentCounter = xl.ownCounter;
    if (haveOldY) yl.unknown12 = oldY.unknown12, yl.word49 = oldY.word49;
    for (int i = 0; i < plan.keyFields; ++i) yl.descriptors.emplace_back(plan.fields[i].desc.type, plan.fields[i].desc.sizeByte);
    yl.fileName = yName;
    const auto yBytes = BuildYFile(yl, plan.keyLen, leaves);

    RandomAccessFile* f = nullptr;
    Status st = writer->Create(yName, &f);
    if (st.ok() && !yBytes.empty()) st = f->Write(0, yBytes.data(), yBytes.size());
    if (!st.ok()) return st.withTable(t.fileName).withIndex(desc.name);
    return Status::Ok();
}

}  // namespace

Status FindSecondaryIndexes(const FormatContext& ctx, const px::Header& table, std::vector<SecondaryIndex>* out) {
    return FindImpl(ctx, ShapeOf(ctx, table, 0), out);
}

Status CheckSecondary(const FormatContext& ctx, const px::Header& table, const px::RecordSet& records,
                      const SecondaryIndex& index, unsigned* fits) {
    // The temporary access object lives until CheckImpl returns, and it only refers to `records`.
    return CheckImpl(ctx, RecordSetAccess(ShapeOf(ctx, table, 0), records), index, fits);
}

Status CanBuildSecondary(const px::Header& table, const IndexDesc& desc) {
    // No directory or table name is known here, so the errors carry an empty table name.
    FormatContext none;
    return CanBuildImpl(ShapeOf(none, table, 0), desc);
}

Status CanBuildSecondaryOn(const FormatContext& ctx, const px::Header& table, const px::RecordSet& records,
                           const IndexDesc& desc, unsigned readings) {
    const TableShape shape = ShapeOf(ctx, table, 0);
    // Only a dictionary order needs the records. In the other cases the header decides, and no
    // search for duplicate keys takes place; CheckBuildSecondary does that as well.
    if (!shape.collation || shape.collation->bytewise()) return CanBuildImpl(shape, desc);
    Plan plan;
    Computed computed;
    std::vector<SortItem> order;
    return OrderedRecords(RecordSetAccess(shape, records), desc, readings, &plan, &computed, &order);
}

Status BuildSecondary(const FormatContext& ctx, const px::Header& table, const px::RecordSet& records,
                      std::uint8_t pxCounter, const IndexDesc& desc, const std::vector<SecondaryIndex>& existing,
                      AtomicWriter* writer, int priorBuilds, unsigned readings) {
    return BuildImpl(ctx, RecordSetAccess(ShapeOf(ctx, table, pxCounter), records), desc, existing, priorBuilds,
                     writer, readings);
}

// A build without writing: names and definition first, as they cost little, then the keys.
Status CheckBuildSecondary(const FormatContext& ctx, const px::Header& table, const px::RecordSet& records,
                           const IndexDesc& desc, const std::vector<SecondaryIndex>& existing, unsigned readings,
                           SecondaryIndex* added) {
    SecondaryIndex planned;
    DBE_RETURN_IF_ERROR(PlanSecondary(ctx, table, desc, existing, &planned));
    Plan plan;
    Computed computed;
    std::vector<SortItem> order;
    DBE_RETURN_IF_ERROR(
        OrderedRecords(RecordSetAccess(ShapeOf(ctx, table, 0), records), desc, readings, &plan, &computed, &order));
    // `added` is optional and is touched only when both steps have succeeded.
    if (added) *added = std::move(planned);
    return Status::Ok();
}

Status PlanSecondary(const FormatContext& ctx, const px::Header& table, const IndexDesc& desc,
                     const std::vector<SecondaryIndex>& existing, SecondaryIndex* planned) {
    const TableShape t = ShapeOf(ctx, table, 0);
    DBE_RETURN_IF_ERROR(CanBuildImpl(t, desc));
    std::vector<int> fields;
    DBE_RETURN_IF_ERROR(ResolveFields(t, desc, &fields));
    SecondaryIndex p;
    p.desc = desc;
    p.composite = IsComposite(t, desc, fields);
    p.fieldIndexes = fields;
    // Lets the planned index stand in a list beside the ones found on disk. With it in `existing`,
    // the next call to NamesFor avoids the file names chosen here.
    p.definitionRead = true;
    const SecondaryIndex* old = nullptr;
    DBE_RETURN_IF_ERROR(NamesFor(t, desc, fields, p.composite, existing, &old, &p.xFile, &p.yFile));
    *planned = std::move(p);
    return Status::Ok();
}

}  // namespace dbe::paradox
