// The low-level Paradox file layer against the real fixture files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "Fixtures.h"
#include "TestEnv.h"
#include "paradox/PxFile.h"

namespace fs = std::filesystem;
using namespace dbe;
using namespace dbe::px;

namespace {

// Runs the Paradox file layer over the fixture tree and over files it writes to temporary
// directories. ParadoxFiles supplies the sorted list that the whole-tree tests walk, and Sibling
// finds the data file an index belongs to, whatever the case of its name. The reading tests
// compare what a chain or tree yields with the header's counts and the parent's blocks. The
// writing tests go the other way: they write from parsed headers and records, open the result with
// PxFile and compare it with the source. Field encodings are tested on byte arrays alone, without
// a file.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Every fixture file of the Paradox family.
std::vector<fs::path> ParadoxFiles() {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(testsupport::FixturesDir())) {
        if (!e.is_regular_file()) continue;
        const std::string ext = Lower(e.path().extension().string());
        // The extension includes its dot, so a four-character one such as .x02, .yg0 or .x0c is
        // told by its second and third characters.
        if (ext == ".db" || ext == ".px" || (ext.size() == 4 && (ext[1] == 'x' || ext[1] == 'y') &&
                                             std::isalnum(static_cast<unsigned char>(ext[2]))))
            out.push_back(e.path());
    }
    // Directory iteration has no fixed order; sorting makes the failures of two runs comparable.
    std::sort(out.begin(), out.end());
    return out;
}

// Matches stem and extension without regard to case, so fk4.YG0 can find fk4.XG0. The caller must
// pass ext in lower case with its dot, since only the file's extension is lowered here. Gives an
// empty path when the directory has no match.
fs::path Sibling(const fs::path& p, const std::string& ext) {
    for (const auto& e : fs::directory_iterator(p.parent_path()))
        if (Lower(e.path().stem().string()) == Lower(p.stem().string()) && Lower(e.path().extension().string()) == ext)
            return e.path();
    return {};
}

}  // namespace

TEST(PxFile, EveryFixtureFileReadsWhole) {
    ORDALO_REQUIRE_FIXTURES();
    pxtest::PlainEnv env;
    int tables = 0, indexes = 0;
    for (const auto& p : ParadoxFiles()) {
        SCOPED_TRACE(p.string());
        std::unique_ptr<PxFile> f;
        ASSERT_TRUE(PxFile::Open(&env, p.string(), false, LockKind::kNone, &f).ok());
        const Header& h = f->header();
        // An encrypted file must still open and give its header, but its blocks are not read, and
        // it counts as neither table nor index.
        if (h.encrypted()) continue;
        // The .Xnn and .XGn files are data types too: they hold records in a block chain like a
        // table. The other types hold a tree.
        if (IsDataType(h.fileType)) {
            std::vector<BlockInfo> blocks;
            RecordSet recs;
            Status st = f->ReadChain(&blocks, &recs);
            ASSERT_TRUE(st.ok()) << st.message();
            EXPECT_EQ(recs.count(), h.recordCount);
            std::vector<std::uint16_t> free;
            ASSERT_TRUE(f->ReadFreeList(&free).ok());
            // A block belongs either to the chain or to the free list; one missing from both would
            // break the sum.
            EXPECT_EQ(blocks.size() + free.size(), h.fileBlocks);
            ++tables;
        } else {
            IndexTree tree;
            Status st = f->ReadIndexTree(&tree);
            ASSERT_TRUE(st.ok()) << st.message();
            // The parent: .PX over .DB, .Ynn over .Xnn, .YGn over .XGn.
            std::string ext = Lower(p.extension().string());
            // With a std::string argument, append(ext, 2) copies from position 2 on, so .y02 gives
            // .x02 and .yg0 gives .xg0. With a C string the 2 would be a length instead.
            ext = ext == ".px" ? std::string(".db") : std::string(".x").append(ext, 2);
            const fs::path parent = Sibling(p, ext);
            // The tree of an index without its parent has been read by now; only the comparison
            // and the count are skipped.
            if (parent.empty()) continue;
            std::unique_ptr<PxFile> d;
            ASSERT_TRUE(PxFile::Open(&env, parent.string(), false, LockKind::kNone, &d).ok());
            std::vector<BlockInfo> blocks;
            RecordSet recs;
            ASSERT_TRUE(d->ReadChain(&blocks, &recs).ok());
            EXPECT_TRUE(CheckIndexHeader(h, d->header()).ok());
            // The parent's chain says what the leaves must be: an entry per block with its first
            // key, block number and record count.
            st = CompareLeaves(tree, LeavesFromChain(blocks, recs, d->header().keyLength()));
            EXPECT_TRUE(st.ok()) << st.message();
            ++indexes;
        }
    }
    // Floors on the counts, so that a scan that finds few files, or skips too many, cannot pass.
    EXPECT_GT(tables, 60);
    EXPECT_GT(indexes, 40);
}

// An index written from the data file's leaves is the tree the original programs wrote.
TEST(PxFile, RewrittenIndexesMatchTheOriginals) {
    ORDALO_REQUIRE_FIXTURES();
    pxtest::PlainEnv env;
    testsupport::TempDir tmp;
    int checked = 0;
    for (const auto& p : ParadoxFiles()) {
        const std::string ext = Lower(p.extension().string());
        // Only .px and the .y family go on; the .db and .x files are their parents. ext[1] exists
        // because the shortest extension listed has three characters.
        if (ext != ".px" && ext[1] != 'y') continue;
        SCOPED_TRACE(p.string());
        std::string pext = ext == ".px" ? ".db" : ".x" + ext.substr(2);
        const fs::path parent = Sibling(p, pext);
        if (parent.empty()) continue;
        std::unique_ptr<PxFile> old, d;
        ASSERT_TRUE(PxFile::Open(&env, p.string(), false, LockKind::kNone, &old).ok());
        ASSERT_TRUE(PxFile::Open(&env, parent.string(), false, LockKind::kNone, &d).ok());
        std::vector<BlockInfo> blocks;
        RecordSet recs;
        ASSERT_TRUE(d->ReadChain(&blocks, &recs).ok());
        // The block code is taken from the old index because the block size decides how many
        // entries fit in a block, and so how many levels the tree gets.
        const Header& dh = d->header();
        Header h = MakeIndexHeader(dh, dh.keyFieldCount, old->header().fileType, old->header().blockCode,
                                   p.filename().string());
        const std::string out = (tmp.path() / p.filename()).string();
        Status st = WriteIndexFile(&env, out, &h, LeavesFromChain(blocks, recs, dh.keyLength()));
        ASSERT_TRUE(st.ok()) << st.message();

        std::unique_ptr<PxFile> neu;
        ASSERT_TRUE(PxFile::Open(&env, out, false, LockKind::kNone, &neu).ok());
        IndexTree a, b;
        ASSERT_TRUE(old->ReadIndexTree(&a).ok());
        st = neu->ReadIndexTree(&b);
        ASSERT_TRUE(st.ok()) << st.message();
        EXPECT_EQ(a.levels, b.levels);
        EXPECT_EQ(a.totalEntries, b.totalEntries);
        // Fatal on a mismatch, because the loop uses one i for both vectors.
        ASSERT_EQ(a.leaves.size(), b.leaves.size());
        for (std::size_t i = 0; i < a.leaves.size(); ++i) {
            EXPECT_EQ(a.leaves[i].key, b.leaves[i].key);
            EXPECT_EQ(a.leaves[i].child, b.leaves[i].child);
            EXPECT_EQ(a.leaves[i].count, b.leaves[i].count);
        }
        EXPECT_TRUE(CheckIndexHeader(neu->header(), dh).ok());
        EXPECT_EQ(neu->header().headerSize, old->header().headerSize);
        EXPECT_EQ(neu->header().realHeaderSize, old->header().realHeaderSize);
        ++checked;
    }
    EXPECT_GT(checked, 40);
}

// Many leaves: several levels, upper entries naming the first key and the count sum of their child.
TEST(PxFile, DeepIndexReadsBack) {
    pxtest::PlainEnv env;
    testsupport::TempDir tmp;
    Header parent;
    parent.version = 12;
    parent.fileType = kKeyedTable;
    Field f;
    f.type = kLong;
    f.sizeByte = 4;
    f.size = 4;
    parent.fields = {f};
    parent.keyFieldCount = 1;
    std::vector<IndexEntry> leaves;
    // PutLong stores the big-endian form with the sign bit flipped, so ascending numbers give
    // ascending key bytes, the order an index needs. The child numbers run from 1 to 20000, which
    // fits 16 bits and avoids 0.
    for (int i = 0; i < 20000; ++i) {
        std::uint8_t k[4];
        PutLong(k, i * 3);
        // The length is given because the keys contain zero bytes: 3 is stored as 80 00 00 03.
        leaves.push_back({std::string(reinterpret_cast<char*>(k), 4), std::uint16_t(i % 60000 + 1), 7});
    }
    Header h = MakeIndexHeader(parent, 1, kPrimaryIndex, 1, "deep.PX");
    const std::string out = (tmp.path() / "deep.PX").string();
    ASSERT_TRUE(WriteIndexFile(&env, out, &h, leaves).ok());
    std::unique_ptr<PxFile> px;
    ASSERT_TRUE(PxFile::Open(&env, out, false, LockKind::kNone, &px).ok());
    IndexTree t;
    Status st = px->ReadIndexTree(&t);
    ASSERT_TRUE(st.ok()) << st.message();
    // 20000 leaves at 100 a block fill 200 blocks, their entries fill 2 blocks above, and those
    // need one root: three levels.
    EXPECT_EQ(t.levels, 3);   // 1 KB blocks hold 101 entries of 10 bytes, filled to 100
    ASSERT_EQ(t.leaves.size(), leaves.size());
    EXPECT_EQ(t.leaves.back().key, leaves.back().key);
}

TEST(PxFile, ValuesAsText) {
    struct Case {
        std::uint8_t type, size;
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    // Integers have the top bit flipped: 7F FF becomes FF FF, which is -1, while all zeros mean
    // blank. Doubles have the sign bit set when positive and all bits inverted when negative: 3F
    // 96 FF.. inverts to C0 69 00.., which is -200. Date 800B3DB7 is day 736695, with 1 January of
    // year 1 as day 1; time 82255100 is 36000000 milliseconds, or ten hours. A negative BCD has
    // its digits inverted, so FE DC stands for 0123.
    const Case cases[] = {
        {kShort, 2, {0x80, 0x01}, "1"},
        {kShort, 2, {0x7F, 0xFF}, "-1"},
        {kShort, 2, {0x00, 0x00}, ""},
        {kLong, 4, {0x80, 0, 0, 1}, "1"},
        {kAutoInc, 4, {0x7F, 0xFF, 0xFF, 0xFE}, "-2"},
        {kDate, 4, {0x80, 0x0B, 0x3D, 0xB7}, "2018-01-01"},
        {kTime, 4, {0x82, 0x25, 0x51, 0x00}, "10:00:00.000"},
        {kTimestamp, 8, {0xC2, 0xCC, 0xF9, 0x8A, 0xCB, 0x19, 0x34, 0x00}, "2020-02-01 01:00:01.000"},
        {kNumber, 8, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}, "1"},
        {kMoney, 8, {0x3F, 0x96, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-200"},
        {kLogical, 1, {0x80}, "F"},
        {kLogical, 1, {0x81}, "T"},
        {kBcd, 2, {0xC2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x23}, "1.23"},
        {kBcd, 2, {0x42, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xDC},
         "-1.23"},
        {kAlpha, 5, {'a', 'b', 0, 0, 0}, "ab"},
        {kBytes, 3, {0x00, 0x1F, 0x00}, "001F00"},
    };
    for (const auto& c : cases) {
        Field f;
        f.type = c.type;
        f.sizeByte = c.size;
        // The stored size can differ from the size byte: a BCD field with size byte 2 takes 17
        // bytes. The assert below keeps FieldText from reading past the sample.
        f.size = StoredSize(c.type, c.size);
        ASSERT_EQ(std::size_t(f.size), c.bytes.size());
        EXPECT_EQ(FieldText(f, c.bytes.data()), c.text) << "type " << int(c.type);
    }
    // The encoders must agree with the samples above: -1.0 is BF F0 00.. as a double, and 40 0F
    // FF.. once inverted.
    std::uint8_t b[8];
    PutNumber(b, -1.0);
    EXPECT_EQ(b[0], 0x40);
    EXPECT_EQ(b[1], 0x0F);
    PutLong(b, 1);
    EXPECT_EQ(b[0], 0x80);
    EXPECT_EQ(b[3], 0x01);
}

// Records written back with the same header come out in full blocks, in the same order.
TEST(PxFile, DataFileRewriteKeepsRecordsAndHeader) {
    ORDALO_REQUIRE_FIXTURES();
    pxtest::PlainEnv env;
    testsupport::TempDir tmp;
    for (const char* name : {"dbdemos/biolife.db", "paradoxdriver/mtdemo/FILMS.DB", "dbdemos/customer.xg0"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<PxFile> f;
        ASSERT_TRUE(PxFile::Open(&env, (testsupport::FixturesDir() / name).string(), false, LockKind::kNone, &f).ok());
        std::vector<BlockInfo> blocks;
        RecordSet recs;
        ASSERT_TRUE(f->ReadChain(&blocks, &recs).ok());
        Header h = f->header();
        h.keepLayout = true;
        std::size_t i = 0;
        std::vector<IndexEntry> leaves;
        const std::string out = (tmp.path() / "out.db").string();
        // The callback fills one record per call and returns false at the end of the input. It
        // captures i by reference, so the position carries over from call to call.
        Status st = WriteDataFile(&env, out, &h, [&](std::uint8_t* r) {
            if (i == recs.count()) return false;
            std::memcpy(r, recs.at(i++), std::size_t(recs.recordSize));
            return true;
        }, h.keyLength(), &leaves);
        ASSERT_TRUE(st.ok()) << st.message();
        std::unique_ptr<PxFile> g;
        ASSERT_TRUE(PxFile::Open(&env, out, false, LockKind::kNone, &g).ok());
        std::vector<BlockInfo> nb;
        RecordSet nr;
        st = g->ReadChain(&nb, &nr);
        ASSERT_TRUE(st.ok()) << st.message();
        EXPECT_EQ(nr.bytes, recs.bytes);
        EXPECT_EQ(g->header().firstFree, 0);
        // The division below rounds up to whole blocks. customer.xg0 has 55 records at 51 a block:
        // (55 + 50) / 51 = 2, a full block and one of 4.
        const std::size_t cap = std::size_t(h.capacity());
        EXPECT_EQ(nb.size(), (recs.count() + cap - 1) / cap);
        EXPECT_EQ(leaves.size(), nb.size());
        // From 0x58 on lie the extension, if there is one, and the field descriptors, which a
        // rewrite must leave alone. The part before it, where the record count is, stays out of
        // the comparison.
        EXPECT_EQ(g->header().raw.substr(0x58), f->header().raw.substr(0x58));
        // Nothing may follow the last block of the chain.
        EXPECT_EQ(g->fileSize(), g->header().headerSize + std::uint64_t(nb.size()) * h.blockSize());
    }
}

// A header laid out anew from its parsed fields is the stored one (the run-time pointers aside).
TEST(PxFile, HeadersLaidOutAnewMatchTheStoredOnes) {
    ORDALO_REQUIRE_FIXTURES();
    pxtest::PlainEnv env;
    int checked = 0;
    for (const auto& p : ParadoxFiles()) {
        std::unique_ptr<PxFile> f;
        ASSERT_TRUE(PxFile::Open(&env, p.string(), false, LockKind::kNone, &f).ok());
        Header h = f->header();
        if (h.version < 5 || h.encrypted()) continue;   // 3.x layouts are kept, never laid out
        SCOPED_TRACE(p.string());
        std::string want = h.raw;
        // The pointers begin after the fixed part and two bytes per field. A data file with an
        // extension and 3 fields has them at 0x78 + 6 = 126, and they take 4 + 4 * 3 = 16 bytes;
        // an index file has just 4. They are cleared in the expected copy because a header built
        // anew has zeros there.
        const std::size_t s = (h.hasExtension() ? 0x78 : 0x58) + 2 * h.fields.size();
        const std::size_t ptrs = IsIndexType(h.fileType) ? 4 : 4 + 4 * h.fields.size();
        std::fill(want.begin() + std::ptrdiff_t(s), want.begin() + std::ptrdiff_t(s + ptrs), '\0');
        const std::string got = BuildHeader(&h);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_EQ(got, want);
        EXPECT_EQ(h.realHeaderSize, f->header().realHeaderSize);
        ++checked;
    }
    EXPECT_GT(checked, 50);
}
