/*
 * Reads, verifies and writes MDX index files, which are made of fixed-size blocks addressed by
 * 512-byte page number. ReadMdx loads the header and tag table and checks each tag's header block,
 * so later steps can rely on the key sizes and page positions in the resulting Mdx. MarkTagHeaders
 * and WalkTag share one bitmap of used blocks, through which a block claimed twice is noticed
 * across all the trees walked. WalkTag flattens a tree into record numbers and order-form keys
 * held in parallel arrays. WriteMdx takes such arrays already sorted, plans every page number
 * first, and then writes the whole file front to back.
 */
#include "dbase/Mdx.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace dbe::dbase {
namespace {

constexpr std::uint32_t kPage = 512;
constexpr int kMaxDepth = 32;
constexpr int kExprSize = 221;

std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before the shift, because a top byte of 0x80 or more would not
// fit a signed int after moving up 24 bits. Working byte by byte also makes the result independent
// of alignment and of the host's byte order.
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
void Put16(std::uint8_t* p, std::uint32_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// Offsets inside one tag entry, whose first four bytes are the tag header's page and whose name
// starts at byte 4. nameLen counts the terminating zero, so the 32-byte entry takes names of up to
// 10 characters from the writer and the 43-byte one up to 32.
struct EntryLayout {
    int size, nameLen, format, lower, higher, parent, two, type;
};
constexpr EntryLayout kEntry2{32, 11, 15, 16, 17, 18, 19, 20};
constexpr EntryLayout kEntry3{43, 33, 37, 38, 39, 40, 41, 42};

// The tag table has 48 entry slots after the first 512 bytes, and blocks start at the next whole
// multiple of the block size. With 32-byte entries the table ends at 2048, which is page 4. With
// 43-byte entries it ends at 2576, which needs 6 pages, and 6 is already a multiple of 2 pages per
// block.
std::uint32_t FirstBlockPage(const EntryLayout& e, int pagesPerBlock) {
    const std::uint32_t end = 512 + std::uint32_t(e.size) * 48;
    std::uint32_t pages = (end + kPage - 1) / kPage;
    pages = (pages + std::uint32_t(pagesPerBlock) - 1) / std::uint32_t(pagesPerBlock) * std::uint32_t(pagesPerBlock);
    return pages;
}

// Stops at the first zero byte or after n bytes, so a field without a terminator is not read past
// its end. Callers that must tell the two cases apart pass `terminated`.
std::string Text(const std::uint8_t* p, std::size_t n, bool* terminated) {
    std::size_t len = 0;
    while (len < n && p[len] != 0) ++len;
    if (terminated) *terminated = len < n;
    return std::string(reinterpret_cast<const char*>(p), len);
}

// An empty string counts as unprintable. Bytes from 0x80 up pass, since names may hold national
// characters; the unsigned loop variable keeps them from comparing as negative.
bool Printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return !s.empty();
}

std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

// Carries the table and tag names so that each check on a tag can report just its own finding.
class TagError {
public:
    TagError(std::string table, std::string tag) : table_(std::move(table)), tag_(std::move(tag)) {}
    Status operator()(Code code, const std::string& what) const {
        return Status(code, "tag " + tag_ + ": " + what, table_, tag_);
    }

private:
    std::string table_;
    std::string tag_;
};

// The lower bound is tested first because the unsigned subtraction after it would wrap. The page
// must also fall on the block grid: with first page 4 and 2 pages per block, 6 is accepted and 7
// is not. The end is computed in 64 bits, since a page number from the file times 512 can exceed
// 32.
bool BlockInFile(const Mdx& mdx, std::uint32_t page) {
    return page >= mdx.firstBlockPage && (page - mdx.firstBlockPage) % std::uint32_t(mdx.pagesPerBlock) == 0 &&
           std::uint64_t(page) * kPage + mdx.blockSize <= mdx.fileSize;
}

Status ReadBlock(RandomAccessFile& f, const Mdx& mdx, std::uint32_t page, std::uint8_t* buf) {
    std::size_t got = 0;
    DBE_RETURN_IF_ERROR(f.Read(std::uint64_t(page) * kPage, mdx.blockSize, buf, &got));
    if (got < mdx.blockSize) return Status(kErrCorruptIndex, "block at page " + std::to_string(page) + " is cut short");
    return Status::Ok();
}

// Fills in the tag whose name, key type and header page the tag table has given, and refuses
// values that the tree walk could not work with. After success the key length fits its type, a
// full node's items fit a block, and the root is a block inside the file.
Status ReadTagHeader(RandomAccessFile& f, const std::string& table, const Mdx& mdx, MdxTag* tag) {
    const TagError err(table, tag->def.name);
    if (!BlockInFile(mdx, tag->headerPage))
        return err(kErrCorruptIndex, "its header block at page " + std::to_string(tag->headerPage) +
                   " is not a block inside the file");
    std::vector<std::uint8_t> b(mdx.blockSize);
    Status st = ReadBlock(f, mdx, tag->headerPage, b.data());
    if (!st.ok()) return err(st.code(), st.detail());
    TagDef& d = tag->def;
    tag->rootPage = U32(&b[0]);
    const std::uint8_t flags = b[8];
    const char type = char(b[9]);
    if (type != d.keyType)
        return err(kErrCorruptIndex, "key type '" + std::string(1, type) + "' in the tag header differs from '" +
                   std::string(1, d.keyType) + "' in the tag table");
    d.keyLength = U16(&b[12]);
    tag->maxKeys = U16(&b[14]);
    tag->itemLength = U16(&b[18]);
    tag->keyFieldsByte = b[480];
    // Either mark is enough to make the tag unique; WriteMdx sets both.
    d.unique = b[23] != 0 || (flags & 0x40) != 0;
    d.descending = (flags & 0x08) != 0;
    d.distinct = (flags & 0x20) != 0 && mdx.version >= 3;
    bool terminated = false;
    d.expression = Trimmed(Text(&b[24], kExprSize, &terminated));
    if (!terminated || d.expression.empty()) return err(kErrCorruptIndex, "the key expression is missing or unterminated");
    if (b[245] != 0) {
        // The condition would end at byte 983, so a block of one page (512 bytes) cannot hold it
        // and must be refused before the read.
        if (762 + kExprSize > mdx.blockSize) return err(kErrCorruptIndex, "the block is too small for a FOR condition");
        d.forExpression = Trimmed(Text(&b[762], kExprSize, &terminated));
        if (!terminated || d.forExpression.empty())
            return err(kErrCorruptIndex, "the FOR condition is missing or unterminated");
    }
    int want = 0;
    switch (type) {
    // A length outside 1..100 becomes -1, which no 16-bit length can equal, so the comparison
    // below rejects it.
    case 'C': want = (d.keyLength >= 1 && d.keyLength <= 100) ? d.keyLength : -1; break;
    case 'N': want = 12; break;
    case 'D': want = 8; break;
    case 'I': case '+': want = 4; break;
    case 'O': case '@': want = 8; break;
    default: return err(kErrCorruptIndex, "unknown key type " + std::to_string(std::uint8_t(type)));
    }
    if (want != d.keyLength) return err(kErrCorruptIndex, "key length " + std::to_string(d.keyLength) + " is not valid");
    // An item is a 4-byte number followed by the key, rounded up to a multiple of 4. A 10-byte key
    // gives 14 and so 16; a 12-byte numeric key gives exactly 16.
    if (tag->itemLength != ((d.keyLength + 4 + 3) & ~3))
        return err(kErrCorruptIndex, "item length " + std::to_string(tag->itemLength) + " does not fit key length " +
                   std::to_string(d.keyLength));
    // The 8 bytes are the node's key count and the field after it. A pointer behind the last item
    // is not demanded here, as a full leaf may leave no room for one; Walk tests for that room
    // itself.
    if (tag->maxKeys < 1 || 8 + std::uint32_t(tag->maxKeys) * std::uint32_t(tag->itemLength) > mdx.blockSize)
        return err(kErrCorruptIndex, "maximum key count " + std::to_string(tag->maxKeys) + " does not fit a block");
    if (!BlockInFile(mdx, tag->rootPage))
        return err(kErrCorruptIndex, "root block pointer " + std::to_string(tag->rootPage) + " is out of range");
    return Status::Ok();
}

}  // namespace

// Leaves *out untouched on failure. With `tolerant`, a tag that fails its checks is left out and
// the others are still returned; damage to the file header or a truncated tag table fails the call
// in both modes.
Status ReadMdx(RandomAccessFile& f, const std::string& table, bool tolerant, Mdx* out) {
    Mdx m;
    DBE_RETURN_IF_ERROR(f.Size(&m.fileSize));
    auto corrupt = [&](const std::string& what) { return Status(kErrCorruptIndex, "MDX file: " + what, table); };
    if (m.fileSize < 2048) return corrupt("only " + std::to_string(m.fileSize) + " bytes long");
    // 3072 bytes cover the header area of the larger entry layout, 2576 bytes long. The file may
    // be shorter, so `got` decides how much of the buffer was really read.
    std::uint8_t h[3072] = {};
    std::size_t got = 0;
    DBE_RETURN_IF_ERROR(f.Read(0, std::min<std::uint64_t>(sizeof h, m.fileSize), h, &got));
    m.version = h[0];
    if (m.version != 2 && m.version != 3) return corrupt("unknown version " + std::to_string(m.version));
    m.pagesPerBlock = U16(h + 20);
    m.blockSize = U16(h + 22);
    if (m.pagesPerBlock < 1 || m.pagesPerBlock > 63 || m.blockSize != kPage * std::uint32_t(m.pagesPerBlock))
        return corrupt("block size " + std::to_string(m.blockSize) + " does not match " +
                       std::to_string(m.pagesPerBlock) + " pages per block");
    // The layout follows the entry size stored in the file, not the version byte.
    const EntryLayout* e = h[26] == kEntry2.size ? &kEntry2 : h[26] == kEntry3.size ? &kEntry3 : nullptr;
    if (!e) return corrupt("unknown tag entry size " + std::to_string(h[26]));
    m.firstBlockPage = FirstBlockPage(*e, m.pagesPerBlock);
    const int count = U16(h + 28);
    if (count < 1 || count > kMaxTags) return corrupt("tag count " + std::to_string(count) + " is out of range");
    // Slot 0 is no tag, hence count + 1: five 43-byte entries need 512 + 43 * 6 = 770 bytes. As
    // `got` cannot exceed the buffer, this also keeps the loop below inside it.
    if (got < 512 + std::size_t(e->size) * std::size_t(count + 1)) return corrupt("the tag table is cut short");
    m.language = h[31];
    m.tagCounter = h[30];
    m.pagesInFile = U32(h + 32);
    // The file may be longer than the header says, but not shorter.
    if (std::uint64_t(m.pagesInFile) * kPage > m.fileSize)
        return corrupt("the header counts " + std::to_string(m.pagesInFile) + " pages but the file holds " +
                       std::to_string(m.fileSize / kPage));

    for (int i = 0; i < count; ++i) {
        const std::uint8_t* t = h + 512 + e->size * (i + 1);
        MdxTag tag;
        tag.headerPage = U32(t);
        tag.def.name = Text(t + 4, std::size_t(e->nameLen), nullptr);
        tag.def.keyType = char(t[e->type]);
        Status st;
        if (!Printable(tag.def.name)) {
            st = Status(kErrCorruptIndex, "MDX file: tag " + std::to_string(i + 1) + " has no readable name", table);
        } else {
            // Compares with the tags accepted so far, so in tolerant mode the first good tag of a
            // name stays and a later one is dropped.
            for (const MdxTag& other : m.tags)
                if (other.def.name == tag.def.name)
                    st = Status(kErrCorruptIndex, "MDX file: tag name " + tag.def.name + " appears twice", table,
                                tag.def.name);
            if (st.ok()) st = ReadTagHeader(f, table, m, &tag);
        }
        if (!st.ok()) {
            if (tolerant) continue;
            return st;
        }
        m.tags.push_back(std::move(tag));
    }
    *out = std::move(m);
    return Status::Ok();
}

namespace {

// State of one depth-first walk. Keys are appended to `out` from left to right, so its last key is
// the predecessor of the next one even when that lies in another leaf.
struct Walker {
    RandomAccessFile& f;
    const Mdx& mdx;
    const MdxTag& tag;
    std::uint32_t recordCount;
    bool ordered;
    std::vector<bool>& used;
    TagKeys& out;
    TagError err;
    std::vector<std::uint8_t> order;   // scratch for one key
    DigitCountReader digits;
    // Walk holds a reference to its level's buffer while it descends, so deeper levels need
    // buffers of their own and this outer vector must not be resized. Depth runs from 1 to
    // kMaxDepth, hence the extra slot.
    std::vector<std::vector<std::uint8_t>> blocks = std::vector<std::vector<std::uint8_t>>(kMaxDepth + 1);

    // Gives the tag's own order: for a descending tag the sign is turned, so a positive result
    // means "out of order" for both directions.
    int Compare(const std::uint8_t* a, const std::uint8_t* b) const {
        const int c = std::memcmp(a, b, std::size_t(tag.def.keyLength));
        return tag.def.descending ? -c : c;
    }
    const std::uint8_t* KeyAt(std::size_t i) const { return out.keys.data() + i * std::size_t(tag.def.keyLength); }

    Status Walk(std::uint32_t page, int depth) {
        const std::string where = "block at page " + std::to_string(page);
        if (depth > kMaxDepth) return err(kErrCorruptIndex, "the tree is deeper than " + std::to_string(kMaxDepth) + " levels");
        // Must precede the slot computation and the resize, which would otherwise follow an
        // arbitrary page number from the file.
        if (!BlockInFile(mdx, page)) return err(kErrCorruptIndex, "block pointer " + std::to_string(page) + " is out of range");
        const std::size_t slot = (page - mdx.firstBlockPage) / std::uint32_t(mdx.pagesPerBlock);
        if (slot >= used.size()) used.resize(slot + 1);
        if (used[slot]) return err(kErrCorruptIndex, where + " is reached twice (a cycle or a block shared by two trees)");
        // Set before descending, so that a child pointing back at one of its ancestors is caught
        // at once and not by the depth limit.
        used[slot] = true;
        std::vector<std::uint8_t>& b = blocks[std::size_t(depth)];   // one buffer per level, reused
        b.resize(mdx.blockSize);
        Status st = ReadBlock(f, mdx, page, b.data());
        if (!st.ok()) return err(st.code(), st.detail());
        const std::uint32_t n = U32(&b[0]);
        if (n > std::uint32_t(tag.maxKeys))
            return err(kErrCorruptIndex, where + " holds " + std::to_string(n) + " keys, more than the " +
                       std::to_string(tag.maxKeys) + " a node can hold");
        const int len = tag.def.keyLength;
        const std::size_t after = 8 + std::size_t(n) * std::size_t(tag.itemLength);
        // Nodes carry no leaf flag here. A non-zero pointer behind the last item makes the node
        // interior, and a leaf has zero there or no room left. An interior node with n = 0 is
        // accepted and has a single child, whose pointer is at byte 8.
        const bool interior = after + 4 <= mdx.blockSize && U32(&b[after]) != 0;
        if (!interior) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint8_t* item = &b[8 + i * std::size_t(tag.itemLength)];
                const std::uint32_t recno = U32(item);
                if (recno < 1 || recno > recordCount)
                    return err(kErrCorruptIndex, where + " holds record number " + std::to_string(recno) +
                               ", outside 1.." + std::to_string(recordCount));
                // Bounds the output as well: each record has at most one key in a tag, so a
                // further entry means index and table disagree.
                if (out.size() >= recordCount)
                    return err(kErrIndexOutOfDate, "the tag holds more keys than the table has records");
                StoredToOrder(tag.def.keyType, item + 4, len, order.data());
                // Takes the stored bytes, since the digit count belongs to the stored form. Keys
                // of interior nodes are not sampled.
                if (tag.def.keyType == 'N' && len == 12) digits.Add(item + 4);
                if (ordered && out.size() > 0) {
                    const int c = Compare(KeyAt(out.size() - 1), order.data());
                    if (c > 0 || (c == 0 && (tag.def.unique || tag.def.distinct)))
                        return err(kErrCorruptIndex, where + ": key " + KeyForMessage(tag.def.keyType, order.data(), len) +
                                   " of record " + std::to_string(recno) + (c > 0 ? " is out of order" : " appears twice in a unique tag"));
                }
                out.keys.insert(out.keys.end(), order.begin(), order.end());
                out.recnos.push_back(recno);
            }
            return Status::Ok();
        }
        std::vector<std::uint8_t> separator(std::size_t(len) * n);
        for (std::uint32_t i = 0; i < n; ++i)
            StoredToOrder(tag.def.keyType, &b[8 + i * std::size_t(tag.itemLength) + 4], len, &separator[i * std::size_t(len)]);
        for (std::uint32_t i = 0; i <= n; ++i) {
            // n separators go with n + 1 children: the first n pointers sit in the items and the
            // last one stands behind them.
            const std::uint32_t child = U32(&b[i < n ? 8 + i * std::size_t(tag.itemLength) : after]);
            const std::size_t before = out.size();
            DBE_RETURN_IF_ERROR(Walk(child, depth + 1));
            // A child that added nothing has no first or last key to compare; KeyAt would pick a
            // key of an earlier child, or none at all.
            if (!ordered || out.size() == before) continue;
            // Child i's keys lie between separator i-1 and separator i.
            if (i < n && Compare(KeyAt(out.size() - 1), &separator[i * std::size_t(len)]) > 0)
                return err(kErrCorruptIndex, where + ": separator " + std::to_string(i + 1) +
                           " is lower than a key of the child below it");
            // `before` is the index of the child's first key. Equality is allowed on both sides,
            // because a run of equal keys may cross from one child to the next.
            if (i > 0 && Compare(&separator[(i - 1) * std::size_t(len)], KeyAt(before)) > 0)
                return err(kErrCorruptIndex, where + ": separator " + std::to_string(i) +
                           " is higher than a key of the next child");
        }
        return Status::Ok();
    }
};

// Buffered sequential writing of whole blocks.
class BlockWriter {
public:
    explicit BlockWriter(RandomAccessFile& f) : f_(f) { buf_.reserve(kBuffer); }
    // Returns n zeroed bytes at the end of the buffer, so fields left unset are written as zero.
    // The pointer is good until an Append that flushes, so a block must be filled in before the
    // next one is requested.
    std::uint8_t* Append(std::size_t n) {
        if (buf_.size() + n > kBuffer) Flush();
        buf_.resize(buf_.size() + n);
        std::uint8_t* p = buf_.data() + buf_.size() - n;
        std::memset(p, 0, n);
        return p;
    }
    // The first failure stays in st_ and stops further writes. Append can therefore ignore the
    // result, and the last Flush reports it.
    Status Flush() {
        if (st_.ok() && !buf_.empty()) st_ = f_.Write(offset_, buf_.data(), buf_.size());
        offset_ += buf_.size();
        buf_.clear();
        return st_;
    }

private:
    static constexpr std::size_t kBuffer = 1u << 20;
    RandomAccessFile& f_;
    std::vector<std::uint8_t> buf_;
    std::uint64_t offset_ = 0;
    Status st_;
};

struct Plan {
    int maxKeys = 0, itemLength = 0;
    std::vector<std::uint32_t> levelNodes;   // leaves first
    std::uint32_t headerPage = 0, firstNode = 0, nodes = 0;
    // The root is the last node of the tag, each node being 2 pages long. With firstNode 6 and 163
    // nodes it is at page 6 + 162 * 2 = 330.
    std::uint32_t rootPage() const { return firstNode + (nodes - 1) * 2; }
};

}  // namespace

// Run this on the bitmap before WalkTag gets it, so that a tree pointer leading to a tag header is
// refused as a block reached twice. The subtraction relies on ReadTagHeader having checked
// headerPage.
Status MarkTagHeaders(const Mdx& mdx, std::vector<bool>* used) {
    for (const MdxTag& tag : mdx.tags) {
        const std::size_t slot = (tag.headerPage - mdx.firstBlockPage) / std::uint32_t(mdx.pagesPerBlock);
        if (slot >= used->size()) used->resize(slot + 1);
        if ((*used)[slot])
            return Status(kErrCorruptIndex, "tag " + tag.def.name + ": its header block at page " +
                          std::to_string(tag.headerPage) + " belongs to another tag", std::string(), tag.def.name);
        (*used)[slot] = true;
    }
    return Status::Ok();
}

// Expects a tag accepted by ReadMdx. After an error `out` still holds the keys collected up to
// that point. Passing the same bitmap for each tag is what exposes blocks shared between trees.
Status WalkTag(RandomAccessFile& f, const Mdx& mdx, const MdxTag& tag, std::uint32_t recordCount, bool ordered,
               std::vector<bool>* used, TagKeys* out) {
    out->keys.clear();
    out->recnos.clear();
    // No more leaf entries than the file has room for, whatever the table's header claims.
    const std::size_t room = std::min<std::size_t>(recordCount, mdx.fileSize / std::size_t(tag.itemLength));
    out->keys.reserve(room * std::size_t(tag.def.keyLength));
    out->recnos.reserve(room);
    Walker w{f, mdx, tag, recordCount, ordered, *used, *out, TagError(std::string(), tag.def.name),
             std::vector<std::uint8_t>(std::size_t(tag.def.keyLength)), DigitCountReader()};
    Status st = w.Walk(tag.rootPage, 1);
    out->digits = w.digits.Result();
    return st;
}

// Keys must come in order form, sorted in the tag's own direction, with recnos parallel to them;
// nothing is sorted or checked here. The header area has room for 47 tags after slot 0.
Status WriteMdx(RandomAccessFile& file, int version, const std::string& tableBaseName, std::uint8_t language,
                const std::vector<TagBuild>& tags, bool countTags) {
    const EntryLayout& e = version >= 3 ? kEntry3 : kEntry2;
    const int ppb = 2;
    const std::uint32_t blockSize = kPage * ppb;
    std::uint8_t today[3];
    TodayBytes(today, true);

    // Page plan: the header area, then tag by tag its header and its nodes level by level, as dBase
    // and the engine lay their files out.
    const std::uint32_t first = FirstBlockPage(e, ppb);
    std::uint32_t next = first;
    std::vector<Plan> plans(tags.size());
    for (std::size_t t = 0; t < tags.size(); ++t) {
        Plan& p = plans[t];
        p.itemLength = (tags[t].def.keyLength + 4 + 3) & ~3;
        // The 12 bytes are the 8 in front of the items and a child pointer behind them. A 16-byte
        // item gives 1012 / 16 = 63 keys, and the last pointer then ends at byte 1020 of 1024.
        p.maxKeys = int((blockSize - 12) / std::uint32_t(p.itemLength));
        // Rounds up, with at least one leaf, so an empty tag still has a root. At 63 keys per
        // node, 10000 keys need 159 leaves, then 3 parents, then 1 root, 163 nodes in all.
        std::uint32_t c = std::max<std::uint32_t>(1, std::uint32_t((tags[t].keys.size() + std::size_t(p.maxKeys) - 1) / std::size_t(p.maxKeys)));
        p.levelNodes.push_back(c);
        while (c > 1) {
            c = (c + std::uint32_t(p.maxKeys) - 1) / std::uint32_t(p.maxKeys);
            p.levelNodes.push_back(c);
        }
        p.headerPage = next;
        // The tag header takes one block itself. Pages are assigned here in exactly the order in
        // which the blocks are appended below; changing one order without the other breaks every
        // pointer.
        p.firstNode = next + ppb;
        next += ppb;
        for (std::uint32_t n : p.levelNodes) p.nodes += n;
        next += p.nodes * ppb;
    }
    const std::uint32_t totalPages = next;

    BlockWriter w(file);
    std::uint8_t* h = w.Append(std::size_t(first) * kPage);
    h[0] = std::uint8_t(version);
    std::memcpy(h + 1, today, 3);
    std::string base = tableBaseName.substr(0, 15);
    for (std::size_t i = 0; i < base.size(); ++i) h[4 + i] = std::uint8_t(std::toupper(std::uint8_t(base[i])));
    Put16(h + 20, std::uint32_t(ppb));
    Put16(h + 22, blockSize);
    h[24] = 1;
    h[25] = 48;
    h[26] = std::uint8_t(e.size);
    Put16(h + 28, std::uint32_t(tags.size()));
    if (countTags) h[30] = std::uint8_t(tags.size() + 1);
    h[31] = language;
    Put32(h + 32, totalPages);
    std::memcpy(h + 44, today, 3);
    h[512 + e.higher] = 1;   // slot 0 points at tag 1, the root of the name tree
    std::vector<std::string> names;
    for (std::size_t t = 0; t < tags.size(); ++t) {
        std::uint8_t* en = h + 512 + e.size * int(t + 1);
        Put32(en, plans[t].headerPage);
        std::string name = tags[t].def.name.substr(0, std::size_t(e.nameLen - 1));
        names.push_back(name + std::string(std::size_t(e.nameLen) - name.size(), '\0'));
        std::memcpy(en + 4, name.data(), name.size());
        en[e.format] = 0x10;
        en[e.two] = 0x02;
        en[e.type] = std::uint8_t(tags[t].def.keyType);
        if (t == 0) continue;
        // Name tree: insert in table order, lower names to the left.
        std::size_t node = 0;
        // Links are 1-based entry slots with 0 for none, while `node` counts from 0. For NAME,
        // CITY, ZIP, DATE in slots 1 to 4, DATE goes lower from NAME to CITY, finds CITY's higher
        // link empty, and is stored there with parent 2.
        for (;;) {
            std::uint8_t* ne = h + 512 + e.size * int(node + 1);
            const int link = names[t] < names[node] ? e.lower : e.higher;
            if (ne[link] == 0) {
                ne[link] = std::uint8_t(t + 1);
                en[e.parent] = std::uint8_t(node + 1);
                break;
            }
            node = ne[link] - 1u;
        }
    }

    for (std::size_t t = 0; t < tags.size(); ++t) {
        const TagDef& d = tags[t].def;
        const Plan& p = plans[t];
        std::uint8_t* b = w.Append(blockSize);
        Put32(b + 0, p.rootPage());
        Put32(b + 4, p.nodes * ppb);
        b[8] = std::uint8_t(0x10 | (d.descending ? 0x08 : 0) | (d.unique ? 0x40 : 0) | (d.distinct ? 0x20 : 0));
        b[9] = std::uint8_t(d.keyType);
        b[11] = language;
        Put16(b + 12, std::uint32_t(d.keyLength));
        Put16(b + 14, std::uint32_t(p.maxKeys));
        Put16(b + 16, d.keyType == 'D' ? 1 : 0);
        Put16(b + 18, std::uint32_t(p.itemLength));
        b[20] = 2;
        b[23] = d.unique ? 1 : 0;
        // Copies at most 220 bytes, leaving a zero before the FOR flag at byte 245, as
        // ReadTagHeader requires a terminator.
        std::memcpy(b + 24, d.expression.data(), std::min<std::size_t>(d.expression.size(), kExprSize - 1));
        if (!d.forExpression.empty()) {
            b[245] = 1;
            std::memcpy(b + 762, d.forExpression.data(), std::min<std::size_t>(d.forExpression.size(), kExprSize - 1));
        }
        b[246] = tags[t].keys.size() > 0 ? 1 : 0;
        Put32(b + 248, p.firstNode);
        Put32(b + 252, p.rootPage());
        std::memcpy(b + 257, today, 3);
        b[480] = tags[t].keyFieldsByte;

        const TagKeys& k = tags[t].keys;
        const std::size_t len = std::size_t(d.keyLength);
        std::uint32_t page = p.firstNode;
        // (page, index of the subtree's last key) of the nodes of the level below.
        std::vector<std::pair<std::uint32_t, std::size_t>> level;
        // Leaves are filled completely, except that the last takes what remains: for 10000 keys at
        // 63 each, leaf 159 holds 46.
        for (std::uint32_t leaf = 0; leaf < p.levelNodes[0]; ++leaf, page += ppb) {
            const std::size_t from = std::size_t(leaf) * std::size_t(p.maxKeys);
            const std::size_t to = std::min(k.size(), from + std::size_t(p.maxKeys));
            std::uint8_t* b = w.Append(blockSize);
            Put32(b, std::uint32_t(to - from));
            Put32(b + 4, page == p.firstNode ? 0 : page - ppb);   // the node written before
            for (std::size_t i = from; i < to; ++i) {
                std::uint8_t* item = b + 8 + (i - from) * std::size_t(p.itemLength);
                Put32(item, k.recnos[i]);
                OrderToStored(d.keyType, k.keys.data() + i * len, int(len), item + 4, tags[t].digits);
            }
            level.emplace_back(page, to > from ? to - 1 : 0);
        }
        for (std::size_t lv = 1; lv < p.levelNodes.size(); ++lv) {
            const std::size_t parents = p.levelNodes[lv];
            // Spreads the children evenly, so the last parent is not left with a single child. For
            // 127 children and 3 parents the split is 43, 42 and 42, not 63, 63 and 1.
            const std::size_t base = level.size() / parents, extra = level.size() % parents;
            std::vector<std::pair<std::uint32_t, std::size_t>> up;
            std::size_t c = 0;
            for (std::size_t q = 0; q < parents; ++q, page += ppb) {
                const std::size_t children = base + (q < extra ? 1 : 0);
                std::uint8_t* b = w.Append(blockSize);
                Put32(b, std::uint32_t(children - 1));
                Put32(b + 4, page - ppb);
                for (std::size_t i = 0; i + 1 < children; ++i) {
                    std::uint8_t* item = b + 8 + i * std::size_t(p.itemLength);
                    // The separator is the last key of the child's whole subtree, which is the
                    // bound Walk checks: no key below it is higher and none in the next child is
                    // lower.
                    Put32(item, level[c + i].first);
                    OrderToStored(d.keyType, k.keys.data() + level[c + i].second * len, int(len), item + 4,
                                  tags[t].digits);
                }
                // The last child gets a pointer but no key. Being non-zero, this pointer is also
                // what marks the node as interior when read back.
                Put32(b + 8 + (children - 1) * std::size_t(p.itemLength), level[c + children - 1].first);
                // The parent's subtree ends with its last child's last key, so that index is
                // handed up as the possible separator one level higher.
                up.emplace_back(page, level[c + children - 1].second);
                c += children;
            }
            level.swap(up);
        }
    }
    // Returns the first write error of the whole run, including errors from the flushes made
    // inside Append.
    return w.Flush();
}

}  // namespace dbe::dbase
