// The dBase format against tables and indexes written by the original programs.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <filesystem>
#include <sstream>

#include "DbaseTestUtil.h"
#include "Fixtures.h"

namespace fs = std::filesystem;
using namespace dbasetest;
using dbe::OpenMode;

namespace {

// The MDX name is given separately because its extension can differ in case from the table's, as
// with engineer.dbf and engineer.MDX, and file names may be case-sensitive.
struct MdxFixture {
    const char* folder;
    const char* table;
    const char* mdx;
};

// Every dBase fixture with a production MDX; the README lists none of them as out of date.
const MdxFixture kMdxFixtures[] = {
    {"dbase5", "ACCT_REC.DBF", "ACCT_REC.MDX"}, {"dbase5", "CLIENT.DBF", "CLIENT.MDX"},
    {"dbase5", "CUST.DBF", "CUST.MDX"},         {"dbase5", "GOODS.DBF", "GOODS.MDX"},
    {"dbase5", "NAMES.DBF", "NAMES.MDX"},       {"dbase5", "ORDERS.DBF", "ORDERS.MDX"},
    {"dbase5", "STOCK.DBF", "STOCK.MDX"},       {"dbase5", "STOKNAME.DBF", "STOKNAME.MDX"},
    {"dbase5", "TESTGEN.DBF", "TESTGEN.MDX"},   {"dbase5", "TRANSACT.DBF", "TRANSACT.MDX"},
    {"dbase5", "VENDORS.DBF", "VENDORS.MDX"},   {"dbdemos", "animals.dbf", "animals.mdx"},
    {"dbdemos", "industry.dbf", "industry.mdx"}, {"dbdemos", "master.dbf", "master.mdx"},
    {"dbaseplus", "engineer.dbf", "engineer.MDX"},
};

// Writes keys in the form the Perl script prints, so the two texts can be compared directly:
// stored bytes 41 42 of record 7 give "4142 7" and a line end.
std::string HexKeys(const FileTag& t) {
    std::ostringstream s;
    const std::size_t len = std::size_t(t.def.keyLength);
    for (std::size_t i = 0; i < t.keys.size(); ++i) {
        std::vector<std::uint8_t> stored(len);
        // The keys lie end to end in one buffer in their sortable form, key i at i * len. Turning
        // them back with the digit count found in the tag gives the bytes the file holds; another
        // count would change numeric keys.
        dbe::dbase::OrderToStored(t.def.keyType, t.keys.keys.data() + i * len, int(len), stored.data(), t.keys.digits);
        char buf[4];
        for (std::uint8_t b : stored) {
            std::snprintf(buf, sizeof buf, "%02x", b);
            s << buf;
        }
        s << ' ' << t.keys.recnos[i] << '\n';
    }
    return s.str();
}

// Carries no state; it lets each test below run once for every entry of kMdxFixtures.
class DbaseFixtures : public ::testing::TestWithParam<MdxFixture> {};

TEST_P(DbaseFixtures, OpensAndPassesTheCheck) {
    ORDALO_REQUIRE_FIXTURES();
    const MdxFixture& f = GetParam();
    // Opens the fixture where it lies and not a copy, so the mode has to stay read-only.
    Opened o = OpenDbf(testsupport::FixturesDir() / f.folder, f.table, OpenMode::kReadOnlyShared);
    ASSERT_TRUE(o.status.ok()) << o.status.message();
    EXPECT_FALSE(o.table->Indexes().empty());
}

// Rebuilding from the tags' own definitions gives per tag the same keys, order and record numbers;
// the rebuilt file passes the check and the records are untouched.
TEST_P(DbaseFixtures, RebuildGivesTheSameTrees) {
    ORDALO_REQUIRE_FIXTURES();
    const MdxFixture& f = GetParam();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable(f.folder, f.table, tmp.path());
    // The table bytes, the trees and the definitions are all taken before the rebuild, which
    // replaces the MDX in place.
    const std::string dbfBefore = testsupport::ReadFileBytes(tmp.path() / f.table);

    Opened o = OpenDbf(tmp.path(), f.table, OpenMode::kReadWriteExclusive);
    ASSERT_TRUE(o.status.ok()) << o.status.message();
    const std::uint32_t count = o.table->Info().recordCount;
    const std::vector<FileTag> before = ReadTags(tmp.path() / f.mdx, count);
    const std::vector<dbe::IndexDesc> descsBefore = o.table->Indexes();
    dbe::Status st = o.table->RebuildAll();
    ASSERT_TRUE(st.ok()) << st.message();
    const std::vector<FileTag> after = ReadTags(tmp.path() / f.mdx, count);

    // Stops here if the counts differ, because the loop uses one index for both lists.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t t = 0; t < before.size(); ++t) {
        SCOPED_TRACE(before[t].def.name);
        EXPECT_EQ(before[t].def.name, after[t].def.name);
        EXPECT_EQ(before[t].def.expression, after[t].def.expression);
        EXPECT_EQ(before[t].def.keyType, after[t].def.keyType);
        EXPECT_EQ(before[t].def.unique, after[t].def.unique);
        EXPECT_EQ(before[t].def.descending, after[t].def.descending);
        EXPECT_EQ(before[t].keys.recnos, after[t].keys.recnos);
        // These are keys in sortable form. Whether the stored bytes match as well is left to the
        // comparisons with the independent reader and of whole files.
        EXPECT_EQ(before[t].keys.keys, after[t].keys.keys);
    }
    EXPECT_EQ(dbfBefore, testsupport::ReadFileBytes(tmp.path() / f.table));
    // The exclusive table has to go before the same file is opened shared. Reopening then shows
    // that the definitions survive in the file and not just in memory.
    o.table.reset();
    Opened again = OpenDbf(tmp.path(), f.table, OpenMode::kReadOnlyShared);
    ASSERT_TRUE(again.status.ok()) << again.status.message();
    ASSERT_EQ(descsBefore.size(), again.table->Indexes().size());
    for (std::size_t i = 0; i < descsBefore.size(); ++i) {
        EXPECT_EQ(descsBefore[i].name, again.table->Indexes()[i].name);
        EXPECT_EQ(descsBefore[i].fields, again.table->Indexes()[i].fields);
        EXPECT_EQ(descsBefore[i].options, again.table->Indexes()[i].options);
    }
}

// gtest accepts only letters, digits and underscores in these names, so ACCT_REC.DBF in dbase5
// becomes dbase5_ACCT_REC_DBF. The names must also be unique, which folder and table together
// ensure.
INSTANTIATE_TEST_SUITE_P(All, DbaseFixtures, ::testing::ValuesIn(kMdxFixtures),
                         [](const ::testing::TestParamInfo<MdxFixture>& info) {
                             std::string n = std::string(info.param.folder) + "_" + info.param.table;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(DbaseFixtureDefs, TagsBecomeIndexDefinitions) {
    ORDALO_REQUIRE_FIXTURES();
    struct Case {
        const char* folder;
        const char* table;
        const char* tag;
        const char* fields;
        // A tag on a plain field takes the spelling of the table's field and has no expression
        // option; a real expression keeps its own text and gets kIxExpression.
        std::uint8_t options;
    } cases[] = {
        {"dbase5", "ACCT_REC.DBF", "CUST_ID", "CUST_ID", 0},   // stored as "cust_id"
        {"dbase5", "NAMES.DBF", "TRIMNAME", "TRIM(Lastname)+Firstname", dbe::kIxExpression},
        {"dbdemos", "master.dbf", "SYMBOL", "SYMBOL", dbe::kIxUnique},
        {"dbdemos", "master.dbf", "GROWTHDESC", "PROJ_GRTH", dbe::kIxDescending},
        {"dbaseplus", "engineer.dbf", "ENGINEER_NO", "Engineer_No", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        Opened o = OpenDbf(testsupport::FixturesDir() / c.folder, c.table, OpenMode::kReadWriteExclusive);
        ASSERT_TRUE(o.status.ok()) << o.status.message();
        // Without this flag a tag missing from the list would pass, since the checks in the loop
        // would not run.
        bool found = false;
        for (const dbe::IndexDesc& d : o.table->Indexes()) {
            if (d.name != c.tag) continue;
            found = true;
            EXPECT_EQ(c.fields, d.fields);
            EXPECT_EQ(c.options, d.options);
        }
        EXPECT_TRUE(found);
    }
}

// The worked example: TESTGEN's rebuilt MDX equals the file dBase 5 wrote, except the dates, the
// header's reserved bytes 48-511, the unused tag slots and the tag header's runtime area.
TEST(DbaseWorkedExample, TestgenRebuildMatchesTheFileDbaseWrote) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("dbase5", "TESTGEN.DBF", tmp.path());
    // The rebuild writes over this same path, so the original has to be read first.
    const std::string original = testsupport::ReadFileBytes(tmp.path() / "TESTGEN.MDX");
    Opened o = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadWriteExclusive);
    ASSERT_TRUE(o.status.ok()) << o.status.message();
    ASSERT_TRUE(o.table->RebuildAll().ok());
    const std::string rebuilt = testsupport::ReadFileBytes(tmp.path() / "TESTGEN.MDX");
    ASSERT_EQ(4096u, rebuilt.size());
    ASSERT_EQ(original.size(), rebuilt.size());
    // In order: two dates, the reserved header bytes, the tag slots after the first tag's, and the
    // runtime area. Slot 0 and the first tag fill two entries of 32 bytes from 512, so the unused
    // slots start at 576. The tag header starts at 2048, which puts the runtime area at 2305 to
    // 2809.
    auto skipped = [](std::size_t i) {
        return (i >= 1 && i <= 3) || (i >= 44 && i <= 46) || (i >= 48 && i < 512) || (i >= 576 && i < 2048) ||
               (i >= 2048 + 257 && i < 2048 + 762);
    };
    for (std::size_t i = 0; i < rebuilt.size(); ++i) {
        if (skipped(i)) continue;
        // The casts make a failure print numbers in place of raw characters.
        ASSERT_EQ(std::uint8_t(original[i]), std::uint8_t(rebuilt[i])) << "at byte " << i;
    }
    // The reserved bytes were left out of the comparison, but in the rebuilt file they must be
    // zero.
    for (std::size_t i = 48; i < 512; ++i) ASSERT_EQ(0, rebuilt[i]) << "at byte " << i;
}

// A tag's keys (stored bytes in hex) and record numbers as XBase::Index reads them, one a line.
std::string XBaseKeys(const fs::path& script, const fs::path& mdx, const std::string& tag) {
    // The quotes keep a path with spaces together as one argument for the shell.
    const std::string cmd = "perl '" + script.string() + "' '" + mdx.string() + "' '" + tag + "'";
    FILE* p = popen(cmd.c_str(), "r");
    // EXPECT, because an ASSERT cannot be used in a function that returns a value; the plain test
    // after it does the early return.
    EXPECT_NE(nullptr, p);
    if (!p) return {};
    std::string got;
    // A line longer than the buffer arrives in pieces, which the appending joins again.
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) got += buf;
    EXPECT_EQ(0, pclose(p)) << tag;
    return got;
}

// The script prints each key as lower-case hex, a space and the record number, the layout that
// HexKeys also produces. It dies if the tag cannot be opened, which the callers see as a non-zero
// exit status.
fs::path WriteXBaseScript(const fs::path& dir) {
    const fs::path script = dir / "dump.pl";
    testsupport::WriteFileBytes(script,
        "use XBase::Index;\n"
        "my ($file, $tag) = @ARGV;\n"
        "my $idx = new XBase::Index $file, 'tag' => $tag or die XBase::Index->errstr;\n"
        "$idx->prepare_select;\n"
        "while (my ($key, $val) = $idx->fetch) { print unpack('H*', $key), \" $val\\n\"; }\n");
    return script;
}

// After a rebuild every tag reads in the independent reader with the original's key bytes
// (numeric ones with the digit count the original's writer chose) and record numbers.
TEST(DbaseInterop, RebuiltTagsReadAsTheOriginals) {
    ORDALO_REQUIRE_FIXTURES();
    if (std::system("perl -MXBase::Index -e 1 2>/dev/null") != 0) GTEST_SKIP() << "XBase::Index is not installed";
    for (const MdxFixture& f : kMdxFixtures) {
        if (std::string(f.folder) == "dbaseplus") continue;   // the reader has no dBase 7 MDX
        SCOPED_TRACE(f.mdx);
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable(f.folder, f.table, tmp.path());
        const fs::path script = WriteXBaseScript(tmp.path()), mdx = tmp.path() / f.mdx;
        Opened o = OpenDbf(tmp.path(), f.table, OpenMode::kReadWriteExclusive);
        ASSERT_TRUE(o.status.ok()) << o.status.message();
        std::vector<std::pair<std::string, std::string>> before;
        // Dumps every tag of the original before the rebuild replaces the file; the names come
        // from our own reader, the keys from the Perl one.
        for (const FileTag& t : ReadTags(mdx, o.table->Info().recordCount))
            before.emplace_back(t.def.name, XBaseKeys(script, mdx, t.def.name));
        ASSERT_TRUE(o.table->RebuildAll().ok());
        for (const auto& [tag, keys] : before) {
            SCOPED_TRACE(tag);
            // Two empty dumps would compare equal, so the original has to have given at least one
            // key.
            EXPECT_FALSE(keys.empty());
            EXPECT_EQ(XBaseKeys(script, mdx, tag), keys);
        }
    }
}

// Reads a little-endian number: 01 02 00 00 gives 513. Past the end of the data it gives 0, so a
// bad offset does not read outside the string.
std::uint32_t U32At(const std::string& s, std::size_t at) {
    if (at + 4 > s.size()) return 0;
    return std::uint32_t(std::uint8_t(s[at])) | std::uint32_t(std::uint8_t(s[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 16 | std::uint32_t(std::uint8_t(s[at + 3])) << 24;
}

// A tag's B-tree as pages per level, root first.
std::vector<std::vector<std::uint32_t>> TreeLevels(const std::string& f, const dbe::dbase::MdxTag& t, std::size_t bs) {
    std::vector<std::vector<std::uint32_t>> levels{{t.rootPage}};
    // The limit ends the walk even if damaged links form a loop.
    for (int depth = 0; depth < 16; ++depth) {
        std::vector<std::uint32_t> below;
        for (std::uint32_t page : levels.back()) {
            // Page numbers count units of 512 bytes whatever the block size. A node starts with
            // its key count, and its items begin at byte 8.
            const std::size_t at = std::size_t(page) * 512, n = U32At(f, at);
            const std::size_t after = at + 8 + n * std::size_t(t.itemLength);
            // The four bytes after the last item hold the rightmost child, or 0 in a leaf, so this
            // is where a leaf is recognised. A count above maxKeys or an offset past the end means
            // the node cannot be read, and it is given no children.
            if (n > std::size_t(t.maxKeys) || after + 4 > f.size() || U32At(f, after) == 0) continue;
            // n keys have n + 1 children. For a node at byte 4096 with 3 keys and items of 12
            // bytes, the pointers are at 4104, 4116 and 4128, and the last one at 4140.
            for (std::size_t i = 0; i <= n; ++i) below.push_back(U32At(f, i < n ? at + 8 + i * std::size_t(t.itemLength) : after));
        }
        if (below.empty()) break;
        levels.push_back(below);
    }
    (void)bs;
    return levels;
}

// The kinds of difference between an original MDX and its rebuild, leaving out the dates, the
// header's reserved bytes, unused tag-table slots, key items' pad bytes and node space past the keys
// (all of them garbage in genuine files).
std::set<std::string> MdxDifferences(const fs::path& original, const fs::path& rebuilt) {
    // Collects names of kinds of difference and not offsets, so one kind found in many nodes gives
    // one entry and the result can be compared with a short list.
    std::set<std::string> out;
    const std::string a = testsupport::ReadFileBytes(original), b = testsupport::ReadFileBytes(rebuilt);
    dbe::dbase::Mdx ma, mb;
    // Both files are also parsed, because tag headers and trees may lie at different pages in each
    // and have to be found through their own structure.
    for (auto [path, m] : {std::pair{&original, &ma}, std::pair{&rebuilt, &mb}}) {
        std::unique_ptr<dbe::RandomAccessFile> f;
        EXPECT_TRUE(dbe::Env::Posix()->Open(path->string(), false, dbe::LockKind::kNone, &f).ok());
        EXPECT_TRUE(dbe::dbase::ReadMdx(*f, path->filename().string(), false, m).ok());
    }
    // A range that runs past the end of either file counts as different; testing this first also
    // keeps compare from throwing.
    auto differ = [&](std::size_t pa, std::size_t pb, std::size_t n) {
        return pa + n > a.size() || pb + n > b.size() || a.compare(pa, n, b, pb, n) != 0;
    };
    // from and to are offsets from the start of the structure, both included. An empty name marks
    // bytes that are passed over on purpose.
    struct Part {
        std::size_t from, to;
        const char* name;
    };
    // Takes one base per file, so the same structure can be compared when it lies at different
    // places.
    auto compareParts = [&](std::size_t pa, std::size_t pb, std::initializer_list<Part> parts) {
        for (const Part& p : parts)
            if (p.name[0] && differ(pa + p.from, pb + p.from, p.to - p.from + 1)) out.insert(p.name);
    };
    compareParts(0, 0, {{0, 0, "version"}, {1, 3, ""}, {4, 19, "table name"}, {20, 23, "block size"},
                        {24, 24, "production flag"}, {25, 27, "tag table shape"}, {28, 29, "tag count"},
                        {30, 30, "header byte 30"}, {31, 31, "language"}, {32, 35, "pages in the file"},
                        {36, 39, "free list"}, {40, 43, "blocks available"}, {44, 46, ""}, {47, 47, "header byte 47"}});
    // The size of a tag table entry is read from the original's header. Entries of 43 bytes have
    // the longer name field, up to byte 36 where the shorter form ends at 14, and the fields after
    // it move along.
    const std::size_t es = std::uint8_t(a[26]);
    if (differ(512, 512, es)) out.insert("tag table slot 0");
    const bool v3 = es == 43;
    const std::size_t nameEnd = v3 ? 36 : 14;
    // Tags are paired by position. A different number of tags is already reported as "tag count",
    // so only the pairs that exist are compared here.
    for (std::size_t i = 0; i < std::min(ma.tags.size(), mb.tags.size()); ++i) {
        // Slot 0 is not a tag, so tag i has entry i + 1.
        const std::size_t e = 512 + es * (i + 1);
        // With nameEnd 14 the key type is byte 20 and the reserved bytes start at 21. With 36 the
        // key type is byte 42, the last of 43, so nothing is reserved and that part gets the empty
        // name.
        compareParts(e, e, {{0, 3, "tag header pages"}, {4, nameEnd, "tag names"}, {nameEnd + 1, nameEnd + 1, "key format byte"},
                            {nameEnd + 2, nameEnd + 4, "tag name tree"}, {nameEnd + 5, nameEnd + 5, "tag entry byte 19"},
                            {nameEnd + 6, nameEnd + 6, "key type"}, {nameEnd + 7, es - 1, v3 ? "" : "tag entry reserved bytes"}});
        const dbe::dbase::MdxTag &ta = ma.tags[i], &tb = mb.tags[i];
        const std::size_t ha = std::size_t(ta.headerPage) * 512, hb = std::size_t(tb.headerPage) * 512;
        compareParts(ha, hb, {{0, 7, "tree pages"}, {8, 8, "key flags"}, {9, 9, "key type"}, {10, 10, "tag header byte 10"},
                              {11, 11, "language"}, {12, 19, "key layout"}, {20, 20, "tag change counter"},
                              {21, 23, "unique flag"}, {24, 244, "expression"}, {245, 245, "FOR flag"},
                              {246, 246, "has keys"}, {247, 247, "tag header byte 247"}, {248, 255, "tree pages"},
                              {256, 256, "tag header byte 256"}, {257, 259, ""}, {260, 761, "runtime area"},
                              {762, 982, "FOR expression"}});
        const auto la = TreeLevels(a, ta, ma.blockSize), lb = TreeLevels(b, tb, mb.blockSize);
        // The trees have the same shape if they agree in levels, in nodes per level and in keys
        // per node. sameShape stands in each loop condition, so the first mismatch ends the search
        // before a shorter list is indexed.
        bool sameShape = la.size() == lb.size();
        for (std::size_t l = 0; sameShape && l < la.size(); ++l) sameShape = la[l].size() == lb[l].size();
        for (std::size_t l = 0; sameShape && l < la.size(); ++l)
            for (std::size_t k = 0; sameShape && k < la[l].size(); ++k)
                sameShape = U32At(a, la[l][k] * 512ull) == U32At(b, lb[l][k] * 512ull);
        // The nodes can no longer be paired one to one, so this tag's keys are not compared
        // further.
        if (!sameShape) {
            out.insert("keys per node");
            continue;
        }
        const std::size_t len = std::size_t(ta.def.keyLength), il = std::size_t(ta.itemLength);
        for (std::size_t l = 0; l < la.size(); ++l)
            for (std::size_t k = 0; k < la[l].size(); ++k) {
                const std::size_t pa = la[l][k] * 512ull, pb = lb[l][k] * 512ull, n = U32At(a, pa);
                // The last level holds the leaves. The first four bytes of an item are a record
                // number there and a child page above, so the same difference gets another name.
                const bool leaf = l + 1 == la.size();
                if (la[l][k] != lb[l][k]) out.insert("node pages");
                if (differ(pa + 4, pb + 4, 4)) out.insert("node back links");
                for (std::size_t i = 0; i < n; ++i) {
                    const std::size_t ia = pa + 8 + i * il, ib = pb + 8 + i * il;
                    if (differ(ia, ib, 4)) out.insert(leaf ? "record numbers" : "node pages");
                    // Only len bytes are compared, not the whole item, which leaves out the
                    // padding after the key.
                    if (differ(ia + 4, ib + 4, len)) out.insert(leaf ? "keys" : "separator keys");
                }
                // The pointer after the last item: the rightmost child of an inner node.
                if (differ(pa + 8 + n * il, pb + 8 + n * il, 4)) out.insert("node pages");
            }
    }
    return out;
}

// Every fixture MDX rebuilt: the bytes that still differ from the original's are the ones listed.
TEST(DbaseFixtureBytes, RebuiltMdxDiffersOnlyWhereListed) {
    ORDALO_REQUIRE_FIXTURES();
    // The runtime area of a tag header is dBase's saved cursor state (zeros in ours); 1988 dBase IV
    // left "has keys" 0; tags written by another dBase build have 0x00 for 0x10 in their key format;
    // the original engine and dBase 7 count tag changes from another start than a fresh file's 2.
    const std::set<std::string> dbase4 = {"has keys", "runtime area"};
    // The match has to be exact in both directions: a new kind of difference fails, and so does a
    // listed one that no longer occurs, so an improvement means shortening the list.
    const std::map<std::string, std::set<std::string>> known = {
        {"ACCT_REC.MDX", dbase4}, {"CLIENT.MDX", dbase4}, {"GOODS.MDX", dbase4}, {"STOCK.MDX", dbase4},
        {"STOKNAME.MDX", dbase4}, {"TRANSACT.MDX", dbase4}, {"VENDORS.MDX", dbase4},
        {"TESTGEN.MDX", {"runtime area"}},
        // Its first tag was made second: its pages follow the other tag's.
        {"CUST.MDX", {"has keys", "node pages", "runtime area", "tag header pages", "tree pages"}},
        {"NAMES.MDX", {"has keys", "key flags", "key format byte", "runtime area"}},
        {"ORDERS.MDX", {"has keys", "key flags", "key format byte", "runtime area"}},
        {"animals.mdx", {"tag change counter"}},
        {"master.mdx", {"tag change counter"}},
        {"engineer.MDX", {"tag change counter"}},
        // Another writer's: no first and last node pages in the tag header, the unique flag as 0x4000.
        {"industry.mdx", {"has keys", "tree pages", "unique flag"}},
    };
    for (const MdxFixture& f : kMdxFixtures) {
        SCOPED_TRACE(f.mdx);
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable(f.folder, f.table, tmp.path());
        Opened o = OpenDbf(tmp.path(), f.table, OpenMode::kReadWriteExclusive);
        ASSERT_TRUE(o.status.ok()) << o.status.message();
        ASSERT_TRUE(o.table->RebuildAll().ok());
        const std::set<std::string> diff = MdxDifferences(testsupport::FixturesDir() / f.folder / f.mdx, tmp.path() / f.mdx);
        const auto k = known.find(f.mdx);
        // A fixture without an entry in the map must come out with no differences at all.
        EXPECT_EQ(diff, k == known.end() ? std::set<std::string>{} : k->second);
    }
}

// ACCT_REC's OLDBALANCE keys hold dBase's digit count (10). Written anew (a rebuild with a new tag,
// a pack) the tag keeps it; the new tag, and the tag whose old keys cannot be read, get the rounded
// count. The new tag of one field has the engine's 1 in header byte 480; the others keep theirs.
TEST(DbaseDigitCount, OldTagsKeepTheirCountNewAndUnreadableOnesAreRounded) {
    ORDALO_REQUIRE_FIXTURES();
    const struct {
        const char* what;
        // At most one of the three is set per case. With damaged keys the operation is a plain
        // rebuild.
        bool damageOldKeys, addTag, pack;
        int oldBalance;   // the fixed count OLDBALANCE's keys show afterwards (0: rounded)
    } cases[] = {
        {"new tag beside it", false, true, false, 10},
        {"pack", false, false, true, 10},
        {"old keys unreadable", true, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable("dbase5", "ACCT_REC.DBF", tmp.path());
        const fs::path mdx = tmp.path() / "ACCT_REC.MDX";
        if (c.damageOldKeys) {
            std::unique_ptr<dbe::RandomAccessFile> f;
            ASSERT_TRUE(dbe::Env::Posix()->Open(mdx.string(), false, dbe::LockKind::kNone, &f).ok());
            dbe::dbase::Mdx m;
            ASSERT_TRUE(dbe::dbase::ReadMdx(*f, "ACCT_REC.DBF", false, &m).ok());
            for (const auto& t : m.tags) {
                if (t.def.name != "OLDBALANCE") continue;
                std::string bytes = testsupport::ReadFileBytes(mdx);
                // This is the second byte of the little-endian key count, so the count becomes at
                // least 0x7F00, or 32512.
                bytes[t.rootPage * 512 + 1] = '\x7F';   // a leaf of far more keys than a node holds
                // The reader's handle is closed before the file is written again under the same
                // name.
                f.reset();
                testsupport::WriteFileBytes(mdx, bytes);
                break;
            }
        }
        Opened o = OpenDbf(tmp.path(), "ACCT_REC.DBF", OpenMode::kReadWriteExclusive);
        ASSERT_TRUE(o.status.ok()) << o.status.message();
        // Each of the three calls writes the tags anew, which is when a digit count has to be
        // chosen for OLDBALANCE.
        dbe::Status st = c.addTag ? o.table->AddIndex({"BALANCE2", "OLDBALANCE", 0, "", true})
                         : c.pack ? o.table->Pack()
                                  : o.table->RebuildAll();
        ASSERT_TRUE(st.ok()) << st.message();
        std::map<std::string, int> counts;
        // Character and date keys have no digit count, so only numeric tags are collected.
        for (const FileTag& t : ReadTags(mdx, o.table->Info().recordCount))
            if (t.def.keyType == 'N') counts[t.def.name] = t.keys.digits.fixed;
        EXPECT_EQ(counts["OLDBALANCE"], c.oldBalance);
        if (c.addTag) {
            EXPECT_EQ(counts["BALANCE2"], 0);
        }
        std::map<std::string, int> byte480;
        // Reads the untouched fixture and the new file into one map; names from the fixture get "
        // before" added, so both values of a tag can be looked up side by side.
        for (const fs::path& p : {testsupport::FixturesDir() / "dbase5" / "ACCT_REC.MDX", mdx}) {
            std::unique_ptr<dbe::RandomAccessFile> f;
            ASSERT_TRUE(dbe::Env::Posix()->Open(p.string(), false, dbe::LockKind::kNone, &f).ok());
            dbe::dbase::Mdx m;
            ASSERT_TRUE(dbe::dbase::ReadMdx(*f, "ACCT_REC.DBF", false, &m).ok());
            for (const auto& t : m.tags) byte480[t.def.name + (p == mdx ? "" : " before")] = t.keyFieldsByte;
        }
        EXPECT_EQ(byte480["OLDBALANCE"], byte480["OLDBALANCE before"]);
        if (c.addTag) {
            EXPECT_EQ(byte480["BALANCE2"], 1);
        }
    }
}

// An MDX written by the engine reads the same in an independent reader (XBase::Index).
TEST(DbaseInterop, IndependentReaderSeesOurKeys) {
    ORDALO_REQUIRE_FIXTURES();
    if (std::system("perl -MXBase::Index -e 1 2>/dev/null") != 0) GTEST_SKIP() << "XBase::Index is not installed";
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("dbase5", "NAMES.DBF", tmp.path());
    testsupport::CopyFixtureTable("dbase5", "ACCT_REC.DBF", tmp.path());
    testsupport::CopyFixtureTable("dbdemos", "master.dbf", tmp.path());
    const std::string script = WriteXBaseScript(tmp.path()).string();
    // Here the Perl reader is checked against our own reading of the same rebuilt file, so a tree
    // that only our code could follow would show up as a difference.
    for (const char* table : {"NAMES.DBF", "ACCT_REC.DBF", "master.dbf"}) {
        Opened o = OpenDbf(tmp.path(), table, OpenMode::kReadWriteExclusive);
        ASSERT_TRUE(o.status.ok()) << o.status.message();
        ASSERT_TRUE(o.table->RebuildAll().ok());
        const std::string base = std::string(table).substr(0, std::string(table).size() - 4);
        // The extension follows the case of the table's name; of the three, only master.dbf is in
        // lower case.
        const fs::path mdx = tmp.path() / (base + (table[0] == 'm' ? ".mdx" : ".MDX"));
        for (const FileTag& t : ReadTags(mdx, o.table->Info().recordCount)) {
            if (t.def.descending) continue;   // the reader ignores the descending flag
            SCOPED_TRACE(std::string(table) + " " + t.def.name);
            const std::string cmd = "perl " + script + " " + mdx.string() + " " + t.def.name;
            FILE* p = popen(cmd.c_str(), "r");
            ASSERT_NE(nullptr, p);
            std::string got;
            char buf[512];
            while (std::fgets(buf, sizeof buf, p)) got += buf;
            EXPECT_EQ(0, pclose(p));
            // HexKeys uses the digit count our reader found in the tag, so a wrong count would
            // show in the numeric keys of ACCT_REC.
            EXPECT_EQ(HexKeys(t), got);
        }
    }
}

}  // namespace
