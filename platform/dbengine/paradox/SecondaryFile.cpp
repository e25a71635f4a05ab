/*
 * Reads, checks and writes the file pairs of a secondary index: the X file, whose blocks hold
 * sorted records, and the Y file, a tree over those blocks. For reading, LoadFile supplies the
 * bytes, a header parser validates them, and WalkChain or CheckYTree then relies on the sizes and
 * block counts the parser accepted. For writing, WriteXFile returns one LeafEntry per data block,
 * and BuildYFile turns that list into the tree. The same LeafEntry form lets CheckYTree compare a
 * stored tree with what the data blocks say. Reader and writer share the layout helpers at the
 * top, so a change to one side of the format must be matched on the other.
 */
#include "paradox/SecondaryFile.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_set>

namespace dbe::paradox::sec {
namespace {

constexpr std::uint64_t kMaxFileSize = std::uint64_t(1) << 31;   // 65535 blocks of 32 KB

Status Bad(Code code, const std::string& file, const std::string& what) { return Status(code, file + ": " + what); }

// A BCD field takes 17 bytes in the record whatever its size byte says; for other types the size
// byte is the width.
int StoredSize(std::uint8_t type, std::uint8_t size) { return type == kTypeBcd ? 17 : size; }

// Width of the fixed name field in the header. Everything after it shifts with this value, so the
// parser and both writers must take it from here.
int TableNameLength(std::uint8_t version) { return version == 12 ? 261 : 79; }

// Reads NUL-terminated text from [pos, end); false when no NUL is found there.
bool ReadCString(const std::vector<std::uint8_t>& b, std::size_t& pos, std::size_t end, std::string* out) {
    std::size_t e = pos;
    while (e < end && b[e] != 0) ++e;
    // On failure neither pos nor *out has changed, so a later read from the same pos meets the
    // same bytes.
    if (e >= end) return false;
    out->assign(reinterpret_cast<const char*>(b.data()) + pos, e - pos);
    // Steps over the NUL, leaving pos at the start of the next item.
    pos = e + 1;
    return true;
}

// Above version 3 the header fills whole 2 KB units: 2304 used bytes give (2304 + 2047) / 2048 = 2
// units, 4096 bytes. Up to version 3 the blocks follow the used bytes directly.
std::size_t RoundUpHeader(std::size_t used, std::uint8_t version) {
    if (version <= 3) return used;
    return (used + 0x7FF) / 0x800 * 0x800;
}

// Version 3 headers stop after the field names, yet a composite index needs its name kept: its
// X file carries the field numbers, sort-order ID and name on every version.
bool HasTrailingItems(std::uint8_t version, std::uint8_t type) { return version >= 4 || type == 6 || type == 8; }

}  // namespace

// Fills *out with the file's bytes and two sizes: realSize as found on disk, and size, which also
// counts the unwritten tail of the last block. With headerOnly the bytes stop at 64 KB, enough for
// ParseXHeader and ParseYHeader but not for WalkChain or CheckYTree, which read the blocks.
Status LoadFile(Env* env, const std::string& dir, const std::string& name, FileBytes* out, bool headerOnly) {
    out->name = name;
    out->bytes.clear();
    std::unique_ptr<RandomAccessFile> file;
    Status st = env->Open(dir + name, false, LockKind::kNone, &file);
    // An I/O error on opening is reported as a missing index; other codes, such as a lock
    // conflict, reach the caller unchanged.
    if (!st.ok()) return st.code() == kErrIo ? Bad(kErrIndexMissing, name, "cannot be opened") : st;
    std::uint64_t size = 0;
    DBE_RETURN_IF_ERROR(file->Size(&size));
    if (size > kMaxFileSize) return Bad(kErrCorruptIndex, name, "file is too large to be an index");
    out->realSize = size;
    out->size = size;
    // The header size is a 16-bit field, so 0x10000 bytes cover the largest header possible.
    const std::uint64_t want = headerOnly ? std::min<std::uint64_t>(size, 0x10000) : size;
    out->bytes.resize(want);
    std::size_t got = 0;
    if (want > 0) DBE_RETURN_IF_ERROR(file->Read(0, want, out->bytes.data(), &got));
    if (got != want) return Bad(kErrIo, name, "short read");
    // A final block may be only partly written; the rest reads as zeros.
    if (want >= 0x0E) {
        // Only the last block may be incomplete. With a 2048-byte header and three 4 KB blocks the
        // full size is 14336: a file of 11000 bytes has 8952 after the header, at least the 8192
        // of two blocks, and is extended; one of 9000 bytes keeps its size and fails
        // CheckBlockCounts later.
        const std::uint8_t* b = out->bytes.data();
        std::uint64_t hs = Get16(b + 2), bs = std::uint64_t(b[5]) * 1024, blocks = Get16(b + 0x0C);
        if (bs > 0 && blocks > 0 && size >= hs) {
            std::uint64_t full = hs + blocks * bs;
            if (full > size && size - hs >= (blocks - 1) * bs) out->size = full;
        }
    }
    // Pads the missing tail with zeros so that block offsets up to size can be read. A header-only
    // load is not padded, yet its size is extended too, so the block count check gives the same
    // answer either way.
    if (!headerOnly) out->bytes.resize(out->size, 0);
    return Status::Ok();
}

// Reads the fields both header kinds hold at the same offsets.
static void ReadPrefix(const std::uint8_t* p, XYHeaderPrefix* h) {
    // The highest byte read here is 0x4C; both callers have already made sure of 0x58 bytes.
    h->recordSize = Get16(p);
    h->headerSize = Get16(p + 2);
    h->type = p[4];
    h->blockCode = p[5];
    h->blocksInUse = Get16(p + 0x0A);
    h->fileBlocks = Get16(p + 0x0C);
    h->firstBlock = Get16(p + 0x0E);
    h->lastBlock = Get16(p + 0x10);
    h->sortByte = p[0x29];
    h->parentCounter = p[0x2C];
    h->version = p[0x39];
    h->unknown12 = p[0x12];
    h->word49 = Get32(p + 0x49);
}

// The blocks the header counts must lie in the file, and its block numbers among them.
static Status CheckBlockCounts(const FileBytes& f, const XYHeaderPrefix& h, int firstFree) {
    // Widened to 64 bits before multiplying, as 65535 blocks of 32 KB come close to the limit of a
    // signed 32-bit integer.
    const std::uint64_t bs = std::uint64_t(h.blockCode) * 1024;
    if (std::uint64_t(h.headerSize) + std::uint64_t(h.fileBlocks) * bs > f.size)
        return Bad(kErrCorruptIndex, f.name, "file is shorter than the blocks its header counts");
    // Blocks are numbered from 1, so fileBlocks itself is a valid number and 0 means no block.
    if (h.firstBlock > h.fileBlocks || h.lastBlock > h.fileBlocks || firstFree > h.fileBlocks ||
        h.blocksInUse > h.fileBlocks)
        return Bad(kErrCorruptIndex, f.name, "block numbers in the header out of range");
    return Status::Ok();
}

// Decodes and validates an X header. WalkChain divides by recordSize and indexes by block number
// without repeating these checks, so it must run only after this has succeeded.
Status ParseXHeader(const FileBytes& f, XHeader* h) {
    const auto& b = f.bytes;
    if (b.size() < 0x58) return Bad(kErrCorruptIndex, f.name, "file is shorter than its header");
    const std::uint8_t* p = b.data();
    ReadPrefix(p, h);
    h->recordCount = Get32(p + 6);
    h->firstField = p[0x15];
    h->ownCounter = p[0x2D];
    h->structureCounter = p[0x2E];
    h->pxCounter = p[0x2F];
    h->firstFree = Get16(p + 0x4D);
    h->flags = p[0x55];
    // Read as signed, so a count of 0x8000 or more turns negative and fails the range test below.
    const int n = std::int16_t(Get16(p + 0x21));
    h->keyFields = std::int16_t(Get16(p + 0x23));

    if (h->type != 3 && h->type != 5 && h->type != 6 && h->type != 8)
        return Bad(kErrCorruptIndex, f.name, "file type " + std::to_string(h->type) + " is not a secondary index");
    if (h->version < 3 || h->version > 12) return Bad(kErrCorruptIndex, f.name, "unknown file version");
    if (h->blockCode < 1 || h->blockCode > 32) return Bad(kErrCorruptIndex, f.name, "block size out of range");
    if (h->recordSize <= 0) return Bad(kErrCorruptIndex, f.name, "record size is zero");
    // At least one field must follow the key fields, hence keyFields < n.
    if (n < 2 || n > 255 || h->keyFields < 1 || h->keyFields >= n)
        return Bad(kErrCorruptIndex, f.name, "field counts out of range");
    if (std::size_t(h->headerSize) > f.realSize || h->headerSize < 0x58)
        return Bad(kErrCorruptIndex, f.name, "file is shorter than its header");
    const std::uint32_t key1 = Get32(p + 0x25);
    // From version 5 on, the marker 0xFF00FF00 at 0x25 says that the encryption value is at 0x5C;
    // without the marker the value at 0x25 itself decides. Zero means unencrypted.
    const bool encrypted = (h->version >= 5 && key1 == 0xFF00FF00u) ? Get32(p + 0x5C) != 0 : key1 != 0;
    if (encrypted) return Bad(kErrPasswordProtected, f.name, "index file is encrypted");

    const std::size_t end = h->headerSize;
    std::size_t pos = h->version >= 5 ? 0x78 : 0x58;
    const int L = TableNameLength(h->version);
    // The fixed part is a type and size pair per field, 4 bytes, 4 more bytes per field, then the
    // name field. Checking it in one go lets the loop below read the pairs without bounds tests.
    if (pos + std::size_t(2 * n) + 4 + std::size_t(4 * n) + L > end)
        return Bad(kErrCorruptIndex, f.name, "header too short for its fields");
    h->fields.assign(n, {});
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        h->fields[i].type = b[pos + 2 * i];
        h->fields[i].sizeByte = b[pos + 2 * i + 1];
        h->fields[i].storedSize = StoredSize(h->fields[i].type, h->fields[i].sizeByte);
        sum += h->fields[i].storedSize;
    }
    // The stored widths must add up exactly: fields of 10 bytes, BCD and 4 bytes need a record
    // size of 10 + 17 + 4 = 31.
    if (sum != h->recordSize) return Bad(kErrCorruptIndex, f.name, "record size does not match its fields");
    pos += 2 * n + 4 + 4 * n + L;
    for (int i = 0; i < n; ++i)
        if (!ReadCString(b, pos, end, &h->fields[i].name)) return Bad(kErrCorruptIndex, f.name, "field names cut off");
    // Cleared first because h may be reused; it stays empty when the header has no trailing items,
    // which callers can test for.
    h->fieldNumbers.clear();
    // A version 3 header may end at its field names.
    if (HasTrailingItems(h->version, h->type) && (h->version >= 4 || pos < end)) {
        if (pos + 2 * std::size_t(n) > end) return Bad(kErrCorruptIndex, f.name, "field numbers cut off");
        for (int i = 0; i < n; ++i) h->fieldNumbers.push_back(Get16(p + pos + 2 * i));
        pos += 2 * n;
        // A sort-order ID without its NUL is left empty and not treated as an error. Since pos
        // then stays put, the index name read after it finds no NUL either and is emptied as well.
        if (!ReadCString(b, pos, end, &h->sortOrderId)) h->sortOrderId.clear();
        if ((h->type == 6 || h->type == 8) && !ReadCString(b, pos, end, &h->indexName)) h->indexName.clear();
    }

    return CheckBlockCounts(f, *h, h->firstFree);
}

// Decodes and validates a Y header. Its entry size is not judged here, since that depends on the
// key length, which CheckYTree is given.
Status ParseYHeader(const FileBytes& f, YHeader* h) {
    const auto& b = f.bytes;
    if (b.size() < 0x58) return Bad(kErrCorruptIndex, f.name, "file is shorter than its header");
    const std::uint8_t* p = b.data();
    ReadPrefix(p, h);
    h->entries = Get32(p + 6);
    h->root = Get16(p + 0x1E);
    h->levels = p[0x20];
    const int n = std::int16_t(Get16(p + 0x21));
    if (h->type != 4 && h->type != 7)
        return Bad(kErrCorruptIndex, f.name, "file type " + std::to_string(h->type) + " is not a secondary index tree");
    if (h->blockCode < 1 || h->blockCode > 32) return Bad(kErrCorruptIndex, f.name, "block size out of range");
    if (n < 1 || n > 255) return Bad(kErrCorruptIndex, f.name, "key field count out of range");
    // The type and size pairs of the key fields start at 0x58, so the header must reach past 2 * n
    // bytes from there.
    if (std::size_t(h->headerSize) > f.realSize || std::size_t(h->headerSize) < 0x58 + 2 * std::size_t(n))
        return Bad(kErrCorruptIndex, f.name, "file is shorter than its header");
    h->descriptors.clear();
    for (int i = 0; i < n; ++i) h->descriptors.emplace_back(p[0x58 + 2 * i], p[0x59 + 2 * i]);
    // The Y header has no free-block field read here; 0 passes that part of the check.
    return CheckBlockCounts(f, *h, 0);
}

// Follows the data blocks from firstBlock and lists those that hold records, in chain order, with
// the offset of their first record. Needs a full load and a header accepted by ParseXHeader. An
// empty file has firstBlock, lastBlock and blocksInUse all 0 and gives an empty list.
Status WalkChain(const FileBytes& f, const XHeader& h, std::vector<ChainBlock>* blocks) {
    blocks->clear();
    const std::size_t bs = std::size_t(h.blockCode) * 1024;
    // Each block begins with 6 bytes of links and fill; a 4 KB block of 30-byte records holds 4090
    // / 30 = 136.
    const int cap = int((bs - 6) / h.recordSize);
    if (cap < 1) return Bad(kErrCorruptIndex, f.name, "record does not fit in a block");
    // One slot per block number, with slot 0 unused. Marking visits makes a looping chain end in
    // an error instead of running forever.
    std::vector<bool> seen(h.fileBlocks + 1, false);
    int blk = h.firstBlock, prev = 0, visited = 0;
    std::uint64_t total = 0;
    while (blk != 0) {
        if (blk > h.fileBlocks || seen[blk]) return Bad(kErrCorruptIndex, f.name, "block chain is broken or loops");
        seen[blk] = true;
        ++visited;
        const std::size_t off = std::size_t(h.headerSize) + std::size_t(blk - 1) * bs;
        const std::uint8_t* p = f.bytes.data() + off;
        // add is the offset of the last record from the first, not a count. With 30-byte records,
        // 60 means three records, 0 means one and -30 means an empty block.
        const int next = Get16(p), back = Get16(p + 2), add = std::int16_t(Get16(p + 4));
        if (back != prev) return Bad(kErrCorruptIndex, f.name, "block " + std::to_string(blk) + " links back wrongly");
        // Adding recordSize before the remainder keeps the operand from being negative, so -30
        // passes as a multiple of 30 and -15 has been refused already.
        if (add < -h.recordSize || add > (cap - 1) * h.recordSize || (add + h.recordSize) % h.recordSize != 0)
            return Bad(kErrCorruptIndex, f.name, "block " + std::to_string(blk) + " has an impossible record count");
        const int count = add / h.recordSize + 1;
        // An empty block stays part of the chain and counts as visited, but is not listed since it
        // has no first key to compare.
        if (count > 0) blocks->push_back({blk, count, off + 6});
        total += count;
        prev = blk;
        blk = next;
    }
    // prev is now the last block reached, or 0 if there was none.
    if (prev != h.lastBlock || visited != h.blocksInUse)
        return Bad(kErrCorruptIndex, f.name, "block chain does not match the header");
    if (total != h.recordCount)
        return Bad(kErrCorruptIndex, f.name, "blocks hold " + std::to_string(total) + " entries, the header says " +
                                                 std::to_string(h.recordCount));
    return Status::Ok();
}

namespace {

// State of one walk over a whole tree, shared by the recursive Visit calls. seen, entries and
// blocksSeen run across all levels, while leaves collects the bottom entries from left to right,
// which is key order in a sound tree.
struct TreeWalk {
    const FileBytes& y;
    const YHeader& h;
    int keyLen;
    // The key followed by three 2-byte values: child block, record count and one that must be
    // zero.
    int entryLen;
    int cap;
    std::size_t bs;
    std::vector<bool> seen;
    std::vector<LeafEntry> leaves;
    std::uint64_t entries = 0;
    int blocksSeen = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> links;   // per block: next, prev

    // Visits a block on `level`; returns its first key and the sum of its counts.
    Status Visit(int blk, int level, std::vector<std::uint8_t>* firstKey, std::uint64_t* sum) {
        // seen covers the whole tree, not just the current path, so a block reached from two
        // parents is refused like a loop.
        if (blk < 1 || blk > h.fileBlocks || seen[blk])
            return Bad(kErrCorruptIndex, y.name, "tree points at block " + std::to_string(blk) + " wrongly");
        seen[blk] = true;
        ++blocksSeen;
        const std::uint8_t* p = y.bytes.data() + std::size_t(h.headerSize) + std::size_t(blk - 1) * bs;
        links[std::size_t(blk)] = {std::uint16_t(Get16(p)), std::uint16_t(Get16(p + 2))};
        // Same encoding as in the X blocks, except that a negative value is an error here: a tree
        // block must hold at least one entry.
        const int add = std::int16_t(Get16(p + 4));
        if (add < 0 || add % entryLen != 0 || add / entryLen + 1 > cap)
            return Bad(kErrCorruptIndex, y.name, "tree block " + std::to_string(blk) + " is empty or overfull");
        const int n = add / entryLen + 1;
        entries += n;
        *sum = 0;
        for (int i = 0; i < n; ++i) {
            const std::uint8_t* e = p + 6 + std::size_t(i) * entryLen;
            const int child = GetShortKey(e + keyLen), count = GetShortKey(e + keyLen + 2);
            // The bytes 80 00 are the stored form of the zero that BuildYFile puts in the third
            // value.
            if (e[keyLen + 4] != 0x80 || e[keyLen + 5] != 0)
                return Bad(kErrCorruptIndex, y.name, "tree block " + std::to_string(blk) + " holds a malformed entry");
            // Handed up so that the parent can compare it with the key in its own entry.
            if (i == 0) firstKey->assign(e, e + keyLen);
            if (level == 1) {
                // On level 1 the child is a block of the X file, so it is recorded and not
                // visited; CheckYTree compares it with the real data blocks.
                leaves.push_back({std::vector<std::uint8_t>(e, e + keyLen), child, count});
                *sum += count;
                continue;
            }
            std::vector<std::uint8_t> childKey;
            std::uint64_t childSum = 0;
            DBE_RETURN_IF_ERROR(Visit(child, level - 1, &childKey, &childSum));
            // An upper entry must repeat the first key of the block it points to, or a search
            // would descend into the wrong block.
            if (std::memcmp(childKey.data(), e, keyLen) != 0)
                return Bad(kErrCorruptIndex, y.name, "tree entry key differs from its child block " + std::to_string(child));
            // Stored counts stop at 0xFFFF, so a child with more records than that cannot be
            // compared and is passed over; *sum still carries the true total upwards.
            if (childSum <= 0xFFFF && std::uint64_t(count) != childSum)
                return Bad(kErrCorruptIndex, y.name, "tree entry count differs from its child block " + std::to_string(child));
            *sum += childSum;
        }
        return Status::Ok();
    }
};

}  // namespace

// Checks the tree's own structure first, then that its bottom level equals leaves, the entries
// computed from the X file, in the same order. y must be fully loaded and h accepted by
// ParseYHeader.
Status CheckYTree(const FileBytes& y, const YHeader& h, int keyLen, const std::vector<LeafEntry>& leaves) {
    if (h.recordSize != keyLen + 6) return Bad(kErrCorruptIndex, y.name, "entry size does not match the key");
    TreeWalk w{y, h, keyLen, keyLen + 6, int((std::size_t(h.blockCode) * 1024 - 6) / (keyLen + 6)),
               std::size_t(h.blockCode) * 1024, std::vector<bool>(h.fileBlocks + 1, false), {}, 0, 0, {}};
    if (w.cap < 1) return Bad(kErrCorruptIndex, y.name, "entry does not fit in a block");
    w.links.resize(w.seen.size());
    // No levels means an empty tree: the root number is ignored, and the comparison further down
    // then requires leaves to be empty too.
    if (h.levels == 0) {
        if (h.entries != 0) return Bad(kErrCorruptIndex, y.name, "tree has no levels but counts entries");
    } else {
        std::vector<std::uint8_t> firstKey;
        std::uint64_t sum = 0;
        DBE_RETURN_IF_ERROR(w.Visit(h.root, h.levels, &firstKey, &sum));
        // The header counts the entries of every level, not just those pointing at data blocks.
        if (w.entries != h.entries)
            return Bad(kErrCorruptIndex, y.name, "tree holds " + std::to_string(w.entries) + " entries, the header says " +
                                                     std::to_string(h.entries));
        if (w.blocksSeen != h.fileBlocks) return Bad(kErrCorruptIndex, y.name, "tree does not use every block of the file");
        // Visit has stored the links of each block it reached; they are checked together here
        // because the chain runs through blocks of all levels.
        const std::string chain = px::IndexChainFault(w.links, w.seen, std::size_t(w.blocksSeen), h.firstBlock, h.lastBlock);
        if (!chain.empty()) return Bad(kErrCorruptIndex, y.name, "tree " + chain);
    }
    // An empty tree may still have one block, but not more.
    if (h.levels == 0 && h.fileBlocks > 1) return Bad(kErrCorruptIndex, y.name, "empty tree keeps blocks");
    if (w.leaves.size() != leaves.size())
        return Bad(kErrCorruptIndex, y.name, "tree indexes " + std::to_string(w.leaves.size()) + " blocks, the index data has " +
                                                 std::to_string(leaves.size()));
    // The sizes are equal here, so one index serves both lists. Block number, count and key bytes
    // must all match.
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const LeafEntry& a = w.leaves[i];
        const LeafEntry& b = leaves[i];
        if (a.block != b.block || a.count != b.count || a.key != b.key)
            return Bad(kErrCorruptIndex, y.name, "tree entry " + std::to_string(i + 1) + " does not match data block " +
                                                     std::to_string(b.block));
    }
    return Status::Ok();
}

// Picks the smallest block size that holds three entries. For 700-byte entries 2 KB holds 2042 /
// 700 = 2, too few, and 4 KB holds 5, so the code is 4. If none holds three, the largest is used.
std::uint8_t YBlockCodeFor(int entryLen) {
    for (std::uint8_t code : {2, 4, 8, 16, 32})
        if ((code * 1024 - 6) / entryLen >= 3) return code;
    return 32;
}

namespace {

// add goes in as a signed 16-bit value, the form WalkChain and Visit read back.
void WriteBlockHeader(std::uint8_t* p, int next, int prev, int add) {
    Put16(p, std::uint16_t(next));
    Put16(p + 2, std::uint16_t(prev));
    Put16(p + 4, std::uint16_t(std::int16_t(add)));
}

// Cuts the name to room - 1 bytes. The terminating NUL is not written: it comes from the buffer
// having been zeroed beforehand.
void PutName(std::vector<std::uint8_t>& h, std::size_t pos, const std::string& s, std::size_t room) {
    std::memcpy(h.data() + pos, s.data(), std::min(s.size(), room - 1));
}

}  // namespace

// Builds the complete Y file in memory from the leaves WriteXFile produced, which must be in key
// order. With 20-byte entries in 2 KB blocks, cap is 102 and fill 101, so 250 leaves make three
// blocks of 101, 101 and 48 under a root of 3 entries: 2 levels, 4 blocks, 253 entries.
std::vector<std::uint8_t> BuildYFile(const YLayout& lay, int keyLen, const std::vector<LeafEntry>& leaves) {
    const int entryLen = keyLen + 6;
    const std::size_t bs = std::size_t(lay.blockCode) * 1024;
    const int cap = int((bs - 6) / entryLen);
    // Leaves one entry's room free in each block. With the three entries YBlockCodeFor looks for,
    // fill is at least 2, so each level has fewer blocks than the one below and the loop reaches a
    // single root.
    const int fill = std::max(1, cap - 1);

    // Levels bottom-up; each level is a list of blocks, each block a list of entries.
    std::vector<std::vector<std::vector<LeafEntry>>> levels;
    std::vector<LeafEntry> current = leaves;
    // Empty leaves skip the loop and give a file of just a header, with 0 levels and 0 blocks.
    while (!current.empty()) {
        std::vector<std::vector<LeafEntry>> blocks;
        for (std::size_t i = 0; i < current.size(); i += fill)
            blocks.emplace_back(current.begin() + i, current.begin() + std::min(current.size(), i + fill));
        levels.push_back(blocks);
        if (blocks.size() == 1) break;
        std::vector<LeafEntry> up;
        for (const auto& blk : blocks) {
            std::uint64_t sum = 0;
            for (const auto& e : blk) sum += e.count;
            // The child number is left 0 because blocks have no numbers yet; it is computed when
            // the entry is written. Capping the sum at 0xFFFF agrees with the limit in Visit.
            up.push_back({blk.front().key, 0, int(std::min<std::uint64_t>(sum, 0xFFFF))});
        }
        current = std::move(up);
    }
    // Numbering: the root is block 1, then each level down in key order, the leaves last.
    std::vector<int> firstNumber(levels.size());
    int next = 1;
    // levels has the leaves at index 0, so counting down starts at the root. In the example above
    // the root gets 1 and the leaf blocks 2 to 4.
    for (std::size_t l = levels.size(); l-- > 0;) {
        firstNumber[l] = next;
        next += int(levels[l].size());
    }
    const int total = next - 1;
    std::uint32_t entries = 0;
    for (const auto& lvl : levels)
        for (const auto& blk : lvl) entries += std::uint32_t(blk.size());

    const int n = int(lay.descriptors.size());
    const int L = TableNameLength(lay.version);
    const std::size_t used = 0x58 + 2 * n + 4 + L;
    const std::size_t hs = RoundUpHeader(used, lay.version);
    // Zeroed throughout, so header fields not set below, name padding and the unused ends of
    // blocks read as zeros.
    std::vector<std::uint8_t> out(hs + std::size_t(total) * bs, 0);
    std::uint8_t* h = out.data();
    Put16(h, std::uint16_t(entryLen));
    Put16(h + 2, std::uint16_t(hs));
    h[4] = lay.type;
    h[5] = lay.blockCode;
    Put32(h + 6, entries);
    Put16(h + 0x0A, std::uint16_t(total));
    Put16(h + 0x0C, std::uint16_t(total));
    Put16(h + 0x0E, std::uint16_t(total ? 1 : 0));
    Put16(h + 0x10, std::uint16_t(total));
    h[0x12] = lay.unknown12;
    // The root is block 1 by the numbering above. An empty tree has this value too, and its level
    // count of 0 tells readers not to follow it.
    Put16(h + 0x1E, 1);
    h[0x20] = std::uint8_t(levels.size());
    Put16(h + 0x21, std::uint16_t(n));
    h[0x29] = lay.sortByte;
    h[0x2C] = lay.parentCounter;
    h[0x39] = lay.version;
    Put16(h + 0x3A, std::uint16_t(total));
    Put32(h + 0x49, lay.word49);
    // Records the header's length before rounding.
    if (lay.version > 3) Put16(h + 0x51, std::uint16_t(used));
    for (int i = 0; i < n; ++i) {
        h[0x58 + 2 * i] = lay.descriptors[i].first;
        h[0x59 + 2 * i] = lay.descriptors[i].second;
    }
    PutName(out, 0x58 + 2 * n + 4, lay.fileName, L);

    for (std::size_t l = 0; l < levels.size(); ++l) {
        for (std::size_t bi = 0; bi < levels[l].size(); ++bi) {
            const int number = firstNumber[l] + int(bi);
            std::uint8_t* p = out.data() + hs + std::size_t(number - 1) * bs;
            const auto& blk = levels[l][bi];
            // One chain links all blocks in number order, crossing from level to level; the first
            // has prev 0 and the last next 0.
            WriteBlockHeader(p, number == total ? 0 : number + 1, number - 1, int(blk.size() - 1) * entryLen);
            for (std::size_t i = 0; i < blk.size(); ++i) {
                std::uint8_t* e = p + 6 + i * entryLen;
                std::memcpy(e, blk[i].key.data(), keyLen);
                // At the bottom the child is the X block. Above it, each earlier block of this
                // level took exactly fill entries, so entry i of block bi refers to block i + bi *
                // fill of the level below: with leaf blocks from 2 on, the root's entry 1 gets 2 +
                // 1 = 3.
                const int child = l == 0 ? blk[i].block : firstNumber[l - 1] + int(i + bi * fill);
                PutShortKey(e + keyLen, std::uint16_t(child));
                PutShortKey(e + keyLen + 2, std::uint16_t(std::min(blk[i].count, 0xFFFF)));
                PutShortKey(e + keyLen + 4, 0);
            }
        }
    }
    return out;
}

// Writes the header and then the data blocks, and fills leaves for BuildYFile. record(i) must
// return recordCount records in key order, each of the summed field widths with the key in its
// first keyLen bytes; it is called once per record in rising order, and its result is copied
// before the next call.
Status WriteXFile(RandomAccessFile* file, const XLayout& lay, std::size_t recordCount, int keyLen,
                  const std::function<const std::uint8_t*(std::size_t)>& record, std::vector<LeafEntry>* leaves) {
    const int n = int(lay.fields.size());
    int rs = 0, namesLen = 0;
    for (const auto& f : lay.fields) {
        rs += f.storedSize;
        namesLen += int(f.name.size()) + 1;
    }
    const std::size_t bs = std::size_t(lay.blockCode) * 1024;
    // X blocks are packed full, with no room kept as in the tree. 300 records of 30 bytes in 4 KB
    // blocks give cap 136 and three blocks of 136, 136 and 28.
    const std::size_t cap = (bs - 6) / rs;
    const std::size_t blocks = (recordCount + cap - 1) / cap;
    const int L = TableNameLength(lay.version);
    const std::size_t S = lay.version >= 5 ? 0x78 : 0x58;
    // Offset of the field numbers, just after the field names. The offsets stored from 0x66 on
    // build on it, so it must agree with the order in which the items are written below.
    const std::size_t numbersAt = S + 2 * n + 4 + 4 * n + L + namesLen;
    std::size_t used = numbersAt;
    const bool trailing = HasTrailingItems(lay.version, lay.type);
    if (trailing) {
        used += 2 * n + lay.sortOrderId.size() + 1;
        if (!lay.indexName.empty()) used += lay.indexName.size() + 1;
    }
    const std::size_t hs = RoundUpHeader(used, lay.version);
    std::vector<std::uint8_t> out(hs, 0);
    std::uint8_t* h = out.data();
    Put16(h, std::uint16_t(rs));
    Put16(h + 2, std::uint16_t(hs));
    h[4] = lay.type;
    h[5] = lay.blockCode;
    Put32(h + 6, std::uint32_t(recordCount));
    Put16(h + 0x0A, std::uint16_t(blocks));
    Put16(h + 0x0C, std::uint16_t(blocks));
    Put16(h + 0x0E, std::uint16_t(blocks ? 1 : 0));
    Put16(h + 0x10, std::uint16_t(blocks));
    h[0x12] = lay.unknown12;
    h[0x15] = lay.firstField;
    Put16(h + 0x21, std::uint16_t(n));
    Put16(h + 0x23, std::uint16_t(lay.keyFields));
    // The marker ParseXHeader looks for; the value at 0x5C stays zero, which makes the file read
    // as unencrypted.
    if (lay.version >= 5) Put32(h + 0x25, 0xFF00FF00u);
    h[0x29] = lay.sortByte;
    h[0x2C] = 0xFF;
    h[0x2D] = lay.ownCounter;
    h[0x2E] = lay.structureCounter;
    h[0x2F] = lay.pxCounter;
    h[0x39] = lay.version;
    Put16(h + 0x3A, std::uint16_t(blocks));
    h[0x3E] = 0x1F;
    h[0x3F] = 0x0F;
    Put32(h + 0x49, lay.word49);
    if (lay.version > 3) Put16(h + 0x51, std::uint16_t(used));
    h[0x55] = lay.flags;
    if (lay.version >= 5) {
        h[0x56] = 0x20;
        Put16(h + 0x58, std::uint16_t(0x0100 + lay.version));
        Put16(h + 0x5A, std::uint16_t(0x0100 + lay.version));
        Put32(h + 0x60, std::uint32_t(std::time(nullptr)));
        std::uint16_t maxId = 0;
        // The top bit is masked off, so a number carrying it does not inflate the maximum; the
        // header stores the maximum plus 1.
        for (auto id : lay.fieldNumbers) maxId = std::max<std::uint16_t>(maxId, id & 0x7FFF);
        Put16(h + 0x64, std::uint16_t(maxId + 1));
        // This offset and the two at 0x68 and 0x6E count from 0x58, not from the start of the
        // file. The one at 0x68 is set only when there is an index name.
        Put16(h + 0x66, std::uint16_t(numbersAt - 0x58));
        if (!lay.indexName.empty()) Put16(h + 0x68, std::uint16_t(numbersAt + 2 * n + lay.sortOrderId.size() + 1 - 0x58));
        Put16(h + 0x6A, lay.codePage);
        h[0x6C] = 1;
        h[0x6D] = 1;
        Put16(h + 0x6E, std::uint16_t(numbersAt + 2 * n - 0x58));
    }
    std::size_t pos = S;
    for (const auto& f : lay.fields) {
        h[pos++] = f.type;
        h[pos++] = f.sizeByte;
    }
    // Skips the 4 + 4 * n bytes before the name field, which stay zero.
    pos += 4 + 4 * n;
    PutName(out, pos, lay.fileName, L);
    pos += L;
    for (const auto& f : lay.fields) {
        std::memcpy(h + pos, f.name.data(), f.name.size());
        pos += f.name.size() + 1;
    }
    if (trailing) {
        // fieldNumbers needs an entry for each field, in the order of lay.fields.
        for (int i = 0; i < n; ++i) Put16(h + pos + 2 * i, lay.fieldNumbers[i]);
        pos += 2 * n;
        std::memcpy(h + pos, lay.sortOrderId.data(), lay.sortOrderId.size());
        pos += lay.sortOrderId.size() + 1;
        // An empty index name copies nothing, in line with used having counted no NUL for it.
        std::memcpy(h + pos, lay.indexName.data(), lay.indexName.size());
    }

    DBE_RETURN_IF_ERROR(file->Write(0, out.data(), out.size()));

    leaves->clear();
    leaves->reserve(blocks);
    // About 1 MB per write, so memory stays bounded for large tables: 256 blocks of 4 KB or 32 of
    // 32 KB.
    const std::size_t batch = std::max<std::size_t>(1, (std::size_t(1) << 20) / bs);
    std::vector<std::uint8_t> buf;
    for (std::size_t first = 0; first < blocks; first += batch) {
        const std::size_t n = std::min(batch, blocks - first);
        // Zeroes the buffer for every batch, or the unused end of a block would carry records of
        // the batch before.
        buf.assign(n * bs, 0);
        for (std::size_t b = first; b < first + n; ++b) {
            // Every block but the last is full, and the last has at least one record because
            // blocks was rounded up from recordCount.
            const std::size_t from = b * cap, count = std::min(cap, recordCount - from);
            std::uint8_t* p = buf.data() + (b - first) * bs;
            // b counts from 0 and block numbers from 1: this is block b + 1, its successor b + 2
            // and its predecessor b, which is 0 for the first block.
            WriteBlockHeader(p, b + 1 == blocks ? 0 : int(b + 2), int(b), int(count - 1) * rs);
            for (std::size_t i = 0; i < count; ++i) std::memcpy(p + 6 + i * rs, record(from + i), std::size_t(rs));
            leaves->push_back({std::vector<std::uint8_t>(p + 6, p + 6 + keyLen), int(b + 1), int(count)});
        }
        DBE_RETURN_IF_ERROR(file->Write(hs + first * bs, buf.data(), buf.size()));
    }
    return Status::Ok();
}

}  // namespace dbe::paradox::sec
