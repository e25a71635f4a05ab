#pragma once
// Low-level access to Paradox files: the header of every file kind (.DB, .PX, .Xnn/.XGn, .Ynn/.YGn),
// field descriptors, the data-block chain, index trees, value decoding and key bytes, and a writer
// for whole data-type and index-type files. Everything above (tables, secondary indexes) is built on
// this; it knows nothing of the engine's tables or sessions.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/Env.h"
#include "dbengine/Status.h"

namespace dbe {
class Progress;
}

namespace dbe::px {

// Header byte 0x04.
enum FileType : std::uint8_t {
    kKeyedTable = 0,
    kPrimaryIndex = 1,
    kUnkeyedTable = 2,
    kXnnPlain = 3,        // single-field secondary, not maintained
    kYnn = 4,
    kXnnMaintained = 5,
    kXgPlain = 6,         // composite/named secondary, not maintained
    kYg = 7,
    kXgMaintained = 8,
};

// Field descriptor type codes.
enum FieldType : std::uint8_t {
    kAlpha = 0x01,
    kDate = 0x02,
    kShort = 0x03,
    kLong = 0x04,
    kMoney = 0x05,
    kNumber = 0x06,
    kLogical = 0x09,
    kMemo = 0x0C,
    kBlob = 0x0D,
    kFmtMemo = 0x0E,
    kOle = 0x0F,
    kGraphic = 0x10,
    kTime = 0x14,
    kTimestamp = 0x15,
    kAutoInc = 0x16,
    kBcd = 0x17,
    kBytes = 0x18,
};

bool IsKnownFieldType(std::uint8_t type);
bool IsBlobType(std::uint8_t type);
char TypeLetter(std::uint8_t type);            // 'A', 'D', 'S', 'I', '$', 'N', 'L', 'M', ... ; '?' unknown
int StoredSize(std::uint8_t type, std::uint8_t sizeByte);   // BCD: 17; others the size byte

bool IsDataType(std::uint8_t fileType);      // DB and X: records in a block chain
bool IsIndexType(std::uint8_t fileType);     // PX and Y: a tree over a data-type file
bool IsSecondaryData(std::uint8_t fileType); // 3, 5, 6, 8
bool IsMaintained(std::uint8_t fileType);    // 5, 8

struct Field {
    std::string name;          // empty in PX/Y files (they carry no names)
    std::uint8_t type = 0;
    std::uint8_t sizeByte = 0; // as in the descriptor (BCD: number of decimals)
    int size = 0;              // stored bytes
    int offset = 0;            // within a record
    std::uint16_t number = 0;  // field-number array entry (0 when the file has none); bit 15 = descending
};

// Every header field the engine uses. `raw` keeps the stored bytes, so that a rewrite can preserve
// the values whose meaning is not known.
struct Header {
    std::string raw;                 // headerSize bytes as stored (zero-filled if the file is shorter)

    std::uint16_t recordSize = 0;      // 0x00
    std::uint16_t headerSize = 0;      // 0x02
    std::uint8_t fileType = 0;         // 0x04
    std::uint8_t blockCode = 0;        // 0x05, block size in KB
    std::uint32_t recordCount = 0;     // 0x06 (index files: entries on all levels)
    std::uint16_t blocksInUse = 0;     // 0x0A
    std::uint16_t fileBlocks = 0;      // 0x0C
    std::uint16_t firstBlock = 0;      // 0x0E
    std::uint16_t lastBlock = 0;       // 0x10
    std::uint8_t modified1 = 0;        // 0x14
    std::uint8_t indexField = 0;       // 0x15, X: first indexed table field (1-based)
    std::uint16_t rootBlock = 0;       // 0x1E, index files
    std::uint8_t levels = 0;           // 0x20, index files
    std::uint16_t fieldCount = 0;      // 0x21
    std::uint16_t keyFieldCount = 0;   // 0x23
    std::uint32_t encryption1 = 0;     // 0x25
    std::uint8_t sortOrder = 0;        // 0x29
    std::uint8_t modified2 = 0;        // 0x2A
    std::uint8_t parentCounter = 0;    // 0x2C
    std::uint8_t ownCounter = 0;       // 0x2D
    std::uint8_t structureCounter = 0; // 0x2E
    std::uint8_t pxCounterCopy = 0;    // 0x2F
    std::uint8_t writeProtected = 0;   // 0x38
    std::uint8_t version = 0;          // 0x39
    std::uint32_t autoIncrement = 0;   // 0x49
    std::uint16_t firstFree = 0;       // 0x4D
    std::uint8_t indexUpdate = 0;      // 0x4F
    std::uint16_t realHeaderSize = 0;  // 0x51
    std::uint8_t options = 0;          // 0x55 (X: 0x01 case-insensitive, 0x10 descending, 0x20 unique)

    // Extension (data-type files of version >= 5)
    std::uint32_t encryption2 = 0;     // 0x5C
    std::uint16_t codePage = 0;        // 0x6A

    std::vector<Field> fields;
    std::string tableName;             // as stored (often a temporary name)
    std::string sortOrderId;           // "ascii", "ANSIINTL", ... (empty in 3.x files and in PX/Y)
    std::string indexName;             // XGn only

    // BuildHeader keeps `raw` whole (variable part and size) and writes only the fixed part's counts,
    // links and counters: for rewriting a file whose layout stays (a pack).
    bool keepLayout = false;

    std::uint32_t blockSize() const { return std::uint32_t(blockCode) * 1024u; }
    bool hasExtension() const { return IsDataType(fileType) && version >= 5; }
    bool encrypted() const;
    // Records (data-type) or entries (index-type) one block holds.
    int capacity() const { return recordSize ? int((blockSize() - 6) / recordSize) : 0; }
    int keyLength() const;   // data-type: sum of the first keyFieldCount fields; index-type: all fields
};

// Whether Alpha keys of this sort order compare in plain byte order.
bool IsBinarySortOrder(const Header& h);

// Parses and checks a header: the fixed part, the descriptors, the names. `fileSize` is the file's
// length (for the sanity checks: header within the file, block numbers within the file, last block
// may be short). Never reads past `n` bytes. Errors: kErrCorruptHeader (detail says what).
Status ParseHeader(const std::uint8_t* data, std::size_t n, std::uint64_t fileSize, Header* h);

// Lays a header out from `h`: fixed part from h.raw when it is long enough (unknown bytes kept), the
// known fields written over it, the variable part built anew from fields / names. Updates
// h.realHeaderSize and h.headerSize (3.0 files: exact size; later: rounded up to 0x800) and returns
// the bytes (headerSize long).
std::string BuildHeader(Header* h);

// One block of the data chain as walked.
struct BlockInfo {
    std::uint16_t number = 0;
    std::uint16_t next = 0;
    std::uint16_t prev = 0;
    std::int16_t addDataSize = 0;
    int records = 0;
    std::uint32_t firstRecord = 0;   // number (0-based, table order) of its first record
};

// The records of a data-type file in table order, with the block each lives in.
struct RecordSet {
    int recordSize = 0;
    std::vector<std::uint8_t> bytes;     // count() * recordSize
    std::vector<std::uint16_t> block;    // per record: the data block holding it
    std::size_t count() const { return block.size(); }
    const std::uint8_t* at(std::size_t i) const { return bytes.data() + i * std::size_t(recordSize); }
};

// An index entry (PX/Y): key bytes, child block (data block on level 1) and record count.
struct IndexEntry {
    std::string key;
    std::uint16_t child = 0;
    std::uint16_t count = 0;
};

struct IndexTree {
    int levels = 0;
    std::vector<IndexEntry> leaves;       // level 1 in key order
    std::uint32_t totalEntries = 0;       // on all levels
    std::vector<std::uint16_t> blocks;    // every block visited
};

class PxFile {
public:
    // Opens and parses the header. `lock` as in Env::Open. kErrNoSuchTable/kErrIo when the file cannot
    // be opened, kErrCorruptHeader when the header is not sane.
    static Status Open(Env* env, const std::string& path, bool writable, LockKind lock,
                       std::unique_ptr<PxFile>* out);

    const Header& header() const { return header_; }
    std::uint64_t fileSize() const { return fileSize_; }
    const std::string& path() const { return path_; }
    RandomAccessFile* file() { return file_.get(); }

    // One block, blockSize bytes, zero-filled past the end of the file. kErrCorruptData when n is 0 or
    // beyond the header's block count.
    Status ReadBlock(std::uint16_t n, std::string* out);

    // Walks the chain from the first block (data-type files): each block visited once, links and
    // record counts sane, the chain's length and record total equal to the header's. Blocks and records
    // are appended to the outputs (either may be null). kErrCorruptData on a fault.
    Status ReadChain(std::vector<BlockInfo>* blocks, RecordSet* records, Progress* progress = nullptr);

    // The free list (data-type files): acyclic, within the file, each block empty.
    Status ReadFreeList(std::vector<std::uint16_t>* out);

    // For a data file whose chain, free list or counts are damaged: the records that can be taken
    // without guessing, in the order a rewrite keeps (see the .cpp for the rule). `keyLen` is the
    // primary key's length, 0 for a file without one. kErrCorruptData naming the block when a
    // record's place or existence would be a guess.
    Status RecoverChain(int keyLen, std::vector<BlockInfo>* blocks, RecordSet* records);

    // Walks an index-type file from its root: every block inside the file and visited once, no empty
    // block, each entry's third word 0x8000, upper entries equal to their child's first key and count
    // sum, total entries equal to the header's. kErrCorruptIndex on a fault.
    Status ReadIndexTree(IndexTree* tree);

private:
    Env* env_ = nullptr;
    std::string path_;
    std::unique_ptr<RandomAccessFile> file_;
    std::uint64_t fileSize_ = 0;
    Header header_;
};

// Leaf entries a data chain calls for: one per non-empty block, the key of its first record
// (`keyLen` leading bytes) and its record count.
std::vector<IndexEntry> LeavesFromChain(const std::vector<BlockInfo>& blocks, const RecordSet& records,
                                        int keyLen);

// Index files (PX, Y) link every block of their tree, all levels, into one next/prev chain from the
// header's first block to its last. `links[n]` holds tree block n's (next, prev) and `inTree`
// marks the tree's blocks. Returns "" for a sound chain, else what is wrong with it.
std::string IndexChainFault(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& links,
                            const std::vector<bool>& inTree, std::size_t treeBlocks, int first, int last);

// Compares an index tree with the leaves its data file calls for; kErrIndexOutOfDate naming the first
// difference (missing block, first key, count, extra entry).
Status CompareLeaves(const IndexTree& tree, const std::vector<IndexEntry>& expected);

// Checks an index-type header against its data-type parent: key field count and descriptors equal
// the parent's first key fields, record size = key + 6, same version and sort byte.
// kErrCorruptIndex on a mismatch.
Status CheckIndexHeader(const Header& index, const Header& parent);

// ---- values --------------------------------------------------------------------------------------

// A field value as canonical text ("" for NULL/blank): integers in decimal, Number/Money as the
// shortest text that reads back the same double, Date "YYYY-MM-DD", Time "HH:MM:SS.mmm", Timestamp
// both joined by a space, Logical "T"/"F", BCD as a decimal number, Alpha the bytes without the zero
// padding, Bytes and BLOB fields as hexadecimal of the stored bytes.
std::string FieldText(const Field& f, const std::uint8_t* p);

// Short-encoded 16-bit number (block numbers and counts in index entries, Blk Num in X records).
inline void PutShortU(std::uint8_t* p, std::uint16_t v) {
    v ^= 0x8000u;
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
inline std::uint16_t GetShortU(const std::uint8_t* p) {
    return std::uint16_t((std::uint16_t(p[0]) << 8 | p[1]) ^ 0x8000u);
}
void PutLong(std::uint8_t* p, std::int32_t v);   // Long/Autoincrement/Date/Time encoding
void PutNumber(std::uint8_t* p, double v);       // Number/Money/Timestamp encoding

// Little-endian helpers for headers and block headers.
inline std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline void PutLe16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// The record numbers of `records` in bytewise order of their first `keyLen` bytes; records with
// equal keys keep their order.
std::vector<std::uint32_t> KeyOrder(const RecordSet& records, int keyLen);

// Key bytes of a record: the given fields' stored bytes concatenated (they compare bytewise under a
// binary sort order).
std::string KeyBytes(const std::vector<Field>& fields, const std::vector<int>& fieldIndexes,
                     const std::uint8_t* record);

// ---- writing -------------------------------------------------------------------------------------

// Writes a data-type file (DB or X) from scratch: the header built from `h` (its counts, chain fields
// and free list are set here), then the records in full blocks chained 1 -> 2 -> ... -> N. Records
// come from `next`, which fills `record` (recordSize bytes) and returns false after the last. The
// leaves (key = first `keyLen` bytes of each block's first record) are returned for the index.
// The file is created (or emptied) at `path` and synced; renaming into place is the caller's.
Status WriteDataFile(Env* env, const std::string& path, Header* h,
                     const std::function<bool(std::uint8_t* record)>& next, int keyLen,
                     std::vector<IndexEntry>* leaves, Progress* progress = nullptr,
                     std::uint64_t progressTotal = 0);

// The same into a file already created (e.g. by a write-beside set); not synced.
Status WriteDataFile(RandomAccessFile* file, Header* h, const std::function<bool(std::uint8_t* record)>& next,
                     int keyLen, std::vector<IndexEntry>* leaves, Progress* progress = nullptr,
                     std::uint64_t progressTotal = 0);

// The same for `count` records known in advance, a block at a time: `fill(first, n, slots)` puts
// records first .. first+n-1 into a block's slots (recordSize bytes apart); false stops the write.
Status WriteDataFile(RandomAccessFile* file, Header* h, std::size_t count,
                     const std::function<bool(std::size_t first, std::size_t n, std::uint8_t* slots)>& fill,
                     int keyLen, std::vector<IndexEntry>* leaves);

// Writes an index-type file (PX or Y) over `leaves`: blocks filled to capacity - 1 entries, root =
// block 1, then each level below in key order, leaves last, all linked 1 -> ... -> N. `h` carries the
// index header (fileType, blockCode, version, sortOrder, fields, counters); counts, root and levels
// are set here. Fails with kErrInvalidParam when fewer than 3 entries fit in a block.
Status WriteIndexFile(Env* env, const std::string& path, Header* h, const std::vector<IndexEntry>& leaves);
Status WriteIndexFile(RandomAccessFile* file, Header* h, const std::vector<IndexEntry>& leaves);

// The header of a primary or Y index over `parent`: its first `keyFields` descriptors, the parent's
// version and sort byte, `fileType` (1 PX, 4 Ynn, 7 YGn), `blockCode`, parentCounter = parent's own
// counter, table name = `fileName`.
Header MakeIndexHeader(const Header& parent, int keyFields, std::uint8_t fileType, std::uint8_t blockCode,
                       const std::string& fileName);

// The block code for a new index of `keyLen` key bytes: 2 unless fewer than 3 entries fit, then the
// smallest of 4, 8, 16, 32 that holds 3; 0 when none does.
std::uint8_t IndexBlockCodeFor(int keyLen);

}  // namespace dbe::px
