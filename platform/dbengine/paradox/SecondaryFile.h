#pragma once
// Byte-level side of the secondary indexes: the X file read as a data table, the Y file as the
// B-tree over it, and the writers of both. Internal to the Paradox format.

#include <cstdint>
#include <string>
#include <functional>
#include <vector>

#include "core/Collation.h"
#include "dbengine/Env.h"
#include "dbengine/Status.h"
#include "paradox/Secondary.h"

namespace dbe::paradox::sec {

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
    std::uint16_t fileBlocks = 0;     // header word 0x0C
    std::string sortOrderId;          // e.g. "ascii"; empty for 3.x tables
    const coll::Collation* collation = nullptr;   // null: a sort order not reproduced
    std::uint16_t codePage = 0;       // header word 0x6A (4.x+)
    std::uint8_t changeCounter = 0;   // DB 0x2D
    std::uint8_t structureCounter = 0;// DB 0x2E
    std::uint8_t pxCounter = 0;       // PX 0x2C as it stands after the current operation
                                      // (keyed tables); the DB's 0x2D for unkeyed ones
};

// Called for each run of records in chain order that share a data block: the block's number, the
// first record's bytes and how many records lie there side by side (recordSize bytes apart). One
// call per block rather than per record keeps the walk a tight loop. A non-ok result stops the
// walk and is returned.
using RecordRunVisitor = std::function<Status(std::uint16_t block, const std::uint8_t* first, std::size_t count)>;

// The table as the secondary-index code reads it.
class TableAccess {
public:
    virtual ~TableAccess() = default;
    virtual const TableShape& Shape() const = 0;
    virtual Status ForEachRun(const RecordRunVisitor& visit) const = 0;
};


inline std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline void Put16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
inline void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
// Block numbers and counts inside records and index entries: big-endian with the top bit flipped.
inline std::uint16_t GetShortKey(const std::uint8_t* p) { return std::uint16_t(((p[0] << 8) | p[1]) ^ 0x8000); }
inline void PutShortKey(std::uint8_t* p, std::uint16_t v) {
    v ^= 0x8000;
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}

constexpr std::uint8_t kTypeAlpha = 0x01;
constexpr std::uint8_t kTypeShort = 0x03;
constexpr std::uint8_t kTypeLong = 0x04;
constexpr std::uint8_t kTypeBcd = 0x17;

// Whole file in memory, zero-filled up to the blocks its header counts; or, with `headerOnly`, just
// the first 64 KB (a header never is longer), for reading definitions.
struct FileBytes {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::uint64_t realSize = 0;
    std::uint64_t size = 0;   // the file's length once zero-filled (bytes.size() unless headerOnly)
};
Status LoadFile(Env* env, const std::string& dir, const std::string& name, FileBytes* out, bool headerOnly = false);

// The X file's header (a data-type header).
// What the X and Y headers share: the same offsets in both.
struct XYHeaderPrefix {
    int recordSize = 0, headerSize = 0;
    std::uint8_t type = 0, blockCode = 0, sortByte = 0, version = 0, parentCounter = 0;
    int blocksInUse = 0, fileBlocks = 0, firstBlock = 0, lastBlock = 0;
    std::uint8_t unknown12 = 0;   // 0x12 and 0x49: meaning unknown, kept when a file is replaced
    std::uint32_t word49 = 0;
};

struct XHeader : XYHeaderPrefix {
    std::uint32_t recordCount = 0;
    int firstFree = 0;
    std::uint8_t firstField = 0, flags = 0;
    std::uint8_t ownCounter = 0, structureCounter = 0, pxCounter = 0;
    int keyFields = 0;
    std::vector<SecField> fields;
    std::vector<std::uint16_t> fieldNumbers;
    std::string sortOrderId, indexName;
};
Status ParseXHeader(const FileBytes& f, XHeader* h);

// The Y file's header (an index-type header).
struct YHeader : XYHeaderPrefix {
    std::uint8_t levels = 0;
    std::uint32_t entries = 0;
    int root = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> descriptors;   // (type, size byte)
};
Status ParseYHeader(const FileBytes& f, YHeader* h);

// One non-empty block of a data chain: its number and its records (offset into the file bytes).
struct ChainBlock {
    int number = 0;
    int count = 0;
    std::size_t offset = 0;   // first record
};
// Walks the X chain: each block once, links consistent, counts within capacity and adding up.
Status WalkChain(const FileBytes& f, const XHeader& h, std::vector<ChainBlock>* blocks);

// Leaf entry expected in a Y: the first key of a data block, the block and its record count.
struct LeafEntry {
    std::vector<std::uint8_t> key;
    int block = 0;
    int count = 0;
};
// Checks a Y tree against the leaf list of its X: header shape, tree structure, upper levels
// agreeing with their children, leaves equal to `leaves`.
Status CheckYTree(const FileBytes& y, const YHeader& h, int keyLen, const std::vector<LeafEntry>& leaves);

// Y writing: the finished file bytes for the given leaf entries.
struct YLayout {
    std::uint8_t type = 0, blockCode = 2, sortByte = 0, version = 0, parentCounter = 0, unknown12 = 1;
    std::uint32_t word49 = 1;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> descriptors;
    std::string fileName;   // written into the header as the table name
};
std::vector<std::uint8_t> BuildYFile(const YLayout& layout, int keyLen, const std::vector<LeafEntry>& leaves);

// The smallest block code of 2, 4, 8, 16, 32 that holds three entries of this length.
std::uint8_t YBlockCodeFor(int entryLen);

// X writing.
struct XLayout {
    std::uint8_t type = 0, blockCode = 0, sortByte = 0, version = 0, flags = 0, firstField = 0;
    std::uint8_t unknown12 = 0, ownCounter = 0, structureCounter = 0, pxCounter = 0;
    std::uint32_t word49 = 0;
    std::uint16_t codePage = 0;
    int keyFields = 0;
    std::vector<SecField> fields;
    std::vector<std::uint16_t> fieldNumbers;
    std::string sortOrderId, indexName, fileName;
};
// Writes the X file into `file`, its blocks in large sequential writes; `record(i)` gives the i-th
// record (recordSize bytes) in index order. Fills `leaves` with the chain the file got (for the Y).
Status WriteXFile(RandomAccessFile* file, const XLayout& layout, std::size_t recordCount, int keyLen,
                  const std::function<const std::uint8_t*(std::size_t)>& record, std::vector<LeafEntry>* leaves);

}  // namespace dbe::paradox::sec
