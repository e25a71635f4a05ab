// The dBase format against tables and indexes written by the original programs.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <sstream>

#include "DbaseTestUtil.h"
#include "Fixtures.h"

namespace fs = std::filesystem;
using namespace dbasetest;
using dbe::OpenMode;

namespace {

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

std::string HexKeys(const FileTag& t) {
    std::ostringstream s;
    const std::size_t len = std::size_t(t.def.keyLength);
    for (std::size_t i = 0; i < t.keys.size(); ++i) {
        std::vector<std::uint8_t> stored(len);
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

class DbaseFixtures : public ::testing::TestWithParam<MdxFixture> {};

TEST_P(DbaseFixtures, OpensAndPassesTheCheck) {
    ORDALO_REQUIRE_FIXTURES();
    const MdxFixture& f = GetParam();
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
    const std::string dbfBefore = testsupport::ReadFileBytes(tmp.path() / f.table);

    Opened o = OpenDbf(tmp.path(), f.table, OpenMode::kReadWriteExclusive);
    ASSERT_TRUE(o.status.ok()) << o.status.message();
    const std::uint32_t count = o.table->Info().recordCount;
    const std::vector<FileTag> before = ReadTags(tmp.path() / f.mdx, count);
    const std::vector<dbe::IndexDesc> descsBefore = o.table->Indexes();
    dbe::Status st = o.table->RebuildAll();
    ASSERT_TRUE(st.ok()) << st.message();
    const std::vector<FileTag> after = ReadTags(tmp.path() / f.mdx, count);

    ASSERT_EQ(before.size(), after.size());
    for (std::size_t t = 0; t < before.size(); ++t) {
        SCOPED_TRACE(before[t].def.name);
        EXPECT_EQ(before[t].def.name, after[t].def.name);
        EXPECT_EQ(before[t].def.expression, after[t].def.expression);
        EXPECT_EQ(before[t].def.keyType, after[t].def.keyType);
        EXPECT_EQ(before[t].def.unique, after[t].def.unique);
        EXPECT_EQ(before[t].def.descending, after[t].def.descending);
        EXPECT_EQ(before[t].keys.recnos, after[t].keys.recnos);
        EXPECT_EQ(before[t].keys.keys, after[t].keys.keys);
    }
    EXPECT_EQ(dbfBefore, testsupport::ReadFileBytes(tmp.path() / f.table));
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
    const std::string original = testsupport::ReadFileBytes(tmp.path() / "TESTGEN.MDX");
    Opened o = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadWriteExclusive);
    ASSERT_TRUE(o.status.ok()) << o.status.message();
    ASSERT_TRUE(o.table->RebuildAll().ok());
    const std::string rebuilt = testsupport::ReadFileBytes(tmp.path() / "TESTGEN.MDX");
    ASSERT_EQ(4096u, rebuilt.size());
    ASSERT_EQ(original.size(), rebuilt.size());
    auto skipped = [](std::size_t i) {
        return (i >= 1 && i <= 3) || (i >= 44 && i <= 46) || (i >= 48 && i < 512) || (i >= 576 && i < 2048) ||
               (i >= 2048 + 257 && i < 2048 + 762);
    };
    for (std::size_t i = 0; i < rebuilt.size(); ++i) {
        if (skipped(i)) continue;
        ASSERT_EQ(std::uint8_t(original[i]), std::uint8_t(rebuilt[i])) << "at byte " << i;
    }
    for (std::size_t i = 48; i < 512; ++i) ASSERT_EQ(0, rebuilt[i]) << "at byte " << i;
}

// A tag's keys (stored bytes in hex) and record numbers as XBase::Index reads them, one a line.
std::string XBaseKeys(const fs::path& script, const fs::path& mdx, const std::string& tag) {
    const std::string cmd = "perl '" + script.string() + "' '" + mdx.string() + "' '" + tag + "'";
    FILE* p = popen(cmd.c_str(), "r");
    EXPECT_NE(nullptr, p);
    if (!p) return {};
    std::string got;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) got += buf;
    EXPECT_EQ(0, pclose(p)) << tag;
    return got;
}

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
        for (const FileTag& t : ReadTags(mdx, o.table->Info().recordCount))
            before.emplace_back(t.def.name, XBaseKeys(script, mdx, t.def.name));
        ASSERT_TRUE(o.table->RebuildAll().ok());
        for (const auto& [tag, keys] : before) {
            SCOPED_TRACE(tag);
            EXPECT_FALSE(keys.empty());
            EXPECT_EQ(XBaseKeys(script, mdx, tag), keys);
        }
    }
}

// ACCT_REC's OLDBALANCE keys hold dBase's digit count (10). Written anew (a rebuild with a new tag,
// a pack) the tag keeps it; the new tag, and the tag whose old keys cannot be read, get the rounded
// count.
TEST(DbaseDigitCount, OldTagsKeepTheirCountNewAndUnreadableOnesAreRounded) {
    ORDALO_REQUIRE_FIXTURES();
    const struct {
        const char* what;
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
                bytes[t.rootPage * 512 + 1] = '\x7F';   // a leaf of far more keys than a node holds
                f.reset();
                testsupport::WriteFileBytes(mdx, bytes);
                break;
            }
        }
        Opened o = OpenDbf(tmp.path(), "ACCT_REC.DBF", OpenMode::kReadWriteExclusive);
        ASSERT_TRUE(o.status.ok()) << o.status.message();
        dbe::Status st = c.addTag ? o.table->AddIndex({"BALANCE2", "OLDBALANCE", 0, "", true})
                         : c.pack ? o.table->Pack()
                                  : o.table->RebuildAll();
        ASSERT_TRUE(st.ok()) << st.message();
        std::map<std::string, int> counts;
        for (const FileTag& t : ReadTags(mdx, o.table->Info().recordCount))
            if (t.def.keyType == 'N') counts[t.def.name] = t.keys.digits.fixed;
        EXPECT_EQ(counts["OLDBALANCE"], c.oldBalance);
        if (c.addTag) {
            EXPECT_EQ(counts["BALANCE2"], 0);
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
    for (const char* table : {"NAMES.DBF", "ACCT_REC.DBF", "master.dbf"}) {
        Opened o = OpenDbf(tmp.path(), table, OpenMode::kReadWriteExclusive);
        ASSERT_TRUE(o.status.ok()) << o.status.message();
        ASSERT_TRUE(o.table->RebuildAll().ok());
        const std::string base = std::string(table).substr(0, std::string(table).size() - 4);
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
            EXPECT_EQ(HexKeys(t), got);
        }
    }
}

}  // namespace
