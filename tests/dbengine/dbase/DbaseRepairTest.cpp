// Damaged tables and indexes, rebuilds, packs, refusals and failures part way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <filesystem>
#include <sstream>

#include "DbaseTestUtil.h"
#include "FaultEnv.h"
#include "dbengine/Engine.h"
#include "Fixtures.h"

namespace fs = std::filesystem;
using namespace dbasetest;
using dbe::OpenMode;

namespace {

// Flattens records into one string so that two lists compare with a single EXPECT_EQ and a
// mismatch prints readably. A live record with the values 1 and ALPHA becomes " |1|ALPHA", a
// deleted one starts with '*'. Record order and the deletion flag are thus part of each
// comparison.
std::string Dump(const std::vector<dbe::Record>& recs) {
    std::ostringstream s;
    for (const dbe::Record& r : recs) {
        s << (r.deleted ? '*' : ' ');
        for (const std::string& v : r.values) s << '|' << v;
        s << '\n';
    }
    return s.str();
}

// Overwrites bytes in place and keeps the file size. The bound is checked first, because replace
// past the end would lengthen the file. A failed ASSERT returns from this helper alone, so the
// calling test is marked as failed but runs on with the file unpatched. A literal passed as bytes
// ends at its first NUL, which is why callers build strings with zero bytes from an explicit
// length.
void Patch(const fs::path& p, std::size_t offset, const std::string& bytes) {
    std::string s = testsupport::ReadFileBytes(p);
    ASSERT_LE(offset + bytes.size(), s.size());
    s.replace(offset, bytes.size(), bytes);
    testsupport::WriteFileBytes(p, s);
}

// Little-endian, as DBF and MDX store their numbers: 999 is 0x3E7 and gives E7 03 00 00. Each char
// conversion keeps the low eight bits of the shifted value.
std::string U32(std::uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// All files of a directory with their bytes, to prove that nothing changed.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    // Keyed by file name, so comparing two snapshots also shows a file that was added, such as a
    // leftover temporary, or one that went missing. Subdirectories are not descended into.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = testsupport::ReadFileBytes(e.path());
    return out;
}

// TESTGEN (dBase 5): header 129 bytes, records of 25 (flag, ID N4, NAME C10, NOTES M10); its MDX has
// the tag header at page 4 and the one leaf at page 6 (entries at 3080 and 3096, keys 4 bytes in).
constexpr std::size_t kLeaf = 3072, kItem1 = 3080, kItem2 = 3096;

// One way to harm a copied TESTGEN and the outcome expected for it. The code belongs to the
// operation the using test looks at: the read-only open in DbaseDamage, Pack() in the refusal test
// below. The functions are captureless lambdas, which is what lets them convert to a plain
// pointer.
struct Damage {
    const char* what;
    void (*apply)(const fs::path& dir);
    dbe::Code code;
    const char* detail;   // a part of the message
};

// The first three cases leave a well-formed tree that disagrees with the table, hence
// kErrIndexOutOfDate; the next ones break the structure itself. Offsets follow the layout above:
// kItem1 + 4 + 4 is the fifth key character, turning ALPHA into ALPHB, and 129 + 25 + 5 is the
// first NAME character of record 2, turning BRAVO into CRAVO.
const Damage kDamages[] = {
    {"key changed", [](const fs::path& d) { Patch(d / "TESTGEN.MDX", kItem1 + 4 + 4, "B"); },
     dbe::kErrIndexOutOfDate, "record 1 has key \"ALPHB\" in the index"},
    {"record field changed", [](const fs::path& d) { Patch(d / "TESTGEN.DBF", 129 + 25 + 5, "C"); },
     dbe::kErrIndexOutOfDate, "record 2 has key \"BRAVO\" in the index, but its fields give \"CRAVO\""},
    // The same keys in the same order, held for the wrong records.
    {"record numbers swapped", [](const fs::path& d) {
         // Afterwards the ALPHA entry points at record 2 and the BRAVO entry at record 1. The keys
         // still ascend and both numbers are in range, so comparing each key with the fields of
         // its record is what exposes this.
         Patch(d / "TESTGEN.MDX", kItem1, U32(2));
         Patch(d / "TESTGEN.MDX", kItem2, U32(1));
     }, dbe::kErrIndexOutOfDate, "record 1 has key \"BRAVO\" in the index, but its fields give \"ALPHA\""},
    {"root block pointer out of range", [](const fs::path& d) { Patch(d / "TESTGEN.MDX", 2048, U32(999)); },
     dbe::kErrCorruptIndex, "root block pointer 999 is out of range"},
    {"leaf holds too many keys", [](const fs::path& d) { Patch(d / "TESTGEN.MDX", kLeaf, U32(64)); },
     dbe::kErrCorruptIndex, "holds 64 keys"},
    {"record number beyond the table", [](const fs::path& d) { Patch(d / "TESTGEN.MDX", kItem2, U32(3)); },
     dbe::kErrCorruptIndex, "record number 3"},
    {"keys out of order", [](const fs::path& d) {
         // Both entries are taken from one copy read beforehand and written back as a single
         // 32-byte patch. Two separate patches reading the file in between would copy the first
         // entry over the second and lose it.
         const std::string mdx = testsupport::ReadFileBytes(d / "TESTGEN.MDX");
         Patch(d / "TESTGEN.MDX", kItem1, mdx.substr(kItem2, 16) + mdx.substr(kItem1, 16));
     }, dbe::kErrCorruptIndex, "out of order"},
    {"tag header truncated", [](const fs::path& d) {
         std::string mdx = testsupport::ReadFileBytes(d / "TESTGEN.MDX");
         // 2560 bytes are five pages of 512, numbered 0 to 4, and the same five is written at
         // offset 32. The tag header begins on the last page left, and the leaf at page 6 is gone.
         mdx.resize(2048 + 512);
         mdx.replace(32, 4, U32(5));
         testsupport::WriteFileBytes(d / "TESTGEN.MDX", mdx);
     }, dbe::kErrCorruptIndex, "header block at page 4 is not a block inside the file"},
    {"byte 28 set with no MDX", [](const fs::path& d) { fs::remove(d / "TESTGEN.MDX"); },
     dbe::kErrIndexMissing, "TESTGEN.MDX is missing"},
};

// Holds no state of its own; it exists to hand each Damage to the test body through GetParam().
class DbaseDamage : public ::testing::TestWithParam<Damage> {};

// Each case goes through three opens of one damaged copy: a read-only open that must report the
// damage, an exclusive open that must succeed in spite of it so that the repair can run, and a
// read-only open that must then pass.
TEST_P(DbaseDamage, FailsTheCheckThenPassesAfterARebuild) {
    ORDALO_REQUIRE_FIXTURES();
    const Damage& dmg = GetParam();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("dbase5", "TESTGEN.DBF", tmp.path());
    dmg.apply(tmp.path());

    Opened check = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadOnlyShared);
    ASSERT_FALSE(check.status.ok());
    EXPECT_EQ(dmg.code, check.status.code()) << check.status.message();
    EXPECT_NE(std::string::npos, check.status.message().find(dmg.detail)) << check.status.message();
    EXPECT_NE(std::string::npos, check.status.message().find("TESTGEN.MDX")) << check.status.message();
    // With the MDX gone there is no tag to blame, so the index name is asserted for the other
    // cases alone.
    if (dmg.code != dbe::kErrIndexMissing) {
        EXPECT_EQ("NAMETAG", check.status.index());
    }
    EXPECT_EQ("TESTGEN.DBF", check.status.table());

    Opened fix = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadWriteExclusive);
    ASSERT_TRUE(fix.status.ok()) << fix.status.message();
    // Taken after the damage and before the rebuild. A rebuild makes the index follow the table
    // and not the reverse, so in the changed-field case the record must still read CRAVO at the
    // end.
    const std::string recordsBefore = Dump(Records(*fix.table));
    // When the open could not recover a tag definition, RebuildAll has nothing to build from. The
    // tag is then declared again, as a user would do it, and the closing count of one index holds
    // for every case.
    if (fix.table->Indexes().empty()) {
        dbe::IndexDesc d;
        d.name = "NAMETAG";
        d.fields = "NAME";
        ASSERT_TRUE(fix.table->AddIndex(d).ok());
    }
    dbe::Status st = fix.table->RebuildAll();
    ASSERT_TRUE(st.ok()) << st.message();
    // Ends the exclusive open before the check opens the table again, so the verdict comes from
    // what is on disk.
    fix.table.reset();

    Opened again = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadOnlyShared);
    ASSERT_TRUE(again.status.ok()) << again.status.message();
    EXPECT_EQ(recordsBefore, Dump(Records(*again.table)));
    ASSERT_EQ(1u, again.table->Indexes().size());
}

INSTANTIATE_TEST_SUITE_P(Testgen, DbaseDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             // GoogleTest accepts letters, digits and underscores in a parameter
                             // name, so "key changed" becomes key_changed. The names must stay
                             // distinct after this mapping, or registering the suite fails. The
                             // cast matters because isalnum is undefined for a negative char.
                             std::string n = info.param.what;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(DbaseDamageTree, CycleInBlockLinksIsFound) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("dbase5", "NAMES.DBF", tmp.path());
    // Tag NAME: a root at page 10 over two leaves; point its first child back at the root.
    Patch(tmp.path() / "NAMES.MDX", 10 * 512 + 8, U32(10));
    Opened o = OpenDbf(tmp.path(), "NAMES.DBF", OpenMode::kReadOnlyShared);
    // Page 10 lies inside the file, so a range check lets the pointer through. The walk has to
    // remember which blocks it has visited; one that just follows children would go round without
    // end.
    EXPECT_EQ(dbe::kErrCorruptIndex, o.status.code()) << o.status.message();
    EXPECT_NE(std::string::npos, o.status.message().find("reached twice")) << o.status.message();
    EXPECT_EQ("NAME", o.status.index());
}

TEST(DbaseDamageTable, BadDataFilesAreRefused) {
    ORDALO_REQUIRE_FIXTURES();
    // The offsets count from the start of the DBF: the record count is at 4, the header length at
    // 8, the record length at 10, and the first record's deletion flag at 129. A record length of
    // 0x1A is 26, while the fields add up to 1 + 4 + 10 + 10 = 25. That patch passes its length
    // because the second byte is NUL.
    struct Case {
        const char* what;
        void (*apply)(const fs::path& dbf);
        dbe::Code code;
    } cases[] = {
        {"records cut short", [](const fs::path& p) {
             std::string s = testsupport::ReadFileBytes(p);
             // 30 bytes is more than one whole record of 25 plus an end marker, so the file can no
             // longer hold the records its header counts.
             s.resize(s.size() - 30);
             testsupport::WriteFileBytes(p, s);
         }, dbe::kErrCorruptHeader},
        {"a few bytes", [](const fs::path& p) { testsupport::WriteFileBytes(p, "\x03\x01\x02"); }, dbe::kErrCorruptHeader},
        {"unknown version", [](const fs::path& p) { Patch(p, 0, "\x99"); }, dbe::kErrCorruptHeader},
        {"record length off", [](const fs::path& p) { Patch(p, 10, std::string("\x1A\x00", 2)); }, dbe::kErrCorruptHeader},
        {"absurd record count", [](const fs::path& p) { Patch(p, 4, U32(0x7FFFFFFF)); }, dbe::kErrCorruptHeader},
        {"header longer than the file", [](const fs::path& p) { Patch(p, 8, "\xFF\xFF"); }, dbe::kErrCorruptHeader},
        {"encrypted", [](const fs::path& p) { Patch(p, 15, "\x01"); }, dbe::kErrPasswordProtected},
        {"odd deletion flag", [](const fs::path& p) { Patch(p, 129, "#"); }, dbe::kErrCorruptData},
        {"memo block beyond the memo file", [](const fs::path& p) { Patch(p, 129 + 15, "0000000099"); },
         dbe::kErrCorruptMemo},
    };
    // A fresh copy for each case keeps the damages from adding up, so the code returned belongs to
    // one patch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable("dbase5", "TESTGEN.DBF", tmp.path());
        c.apply(tmp.path() / "TESTGEN.DBF");
        Opened o = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadOnlyShared);
        EXPECT_EQ(c.code, o.status.code()) << o.status.message();
    }
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("dbase5", "TESTGEN.DBF", tmp.path());
    std::string garbage(4096, '\0');
    // A fixed formula in place of random bytes, so each run sees the same file: index 1 gives 7919
    // >> 3 = 989, whose low byte is 221.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919u) >> 3);
    testsupport::WriteFileBytes(tmp.path() / "TESTGEN.MDX", garbage);
    Opened o = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadOnlyShared);
    EXPECT_EQ(dbe::kErrCorruptIndex, o.status.code()) << o.status.message();
    // The same unreadable index must not block an exclusive open, since that is the way to a
    // repair. The table comes up with an empty index list instead of an error.
    Opened ex = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadWriteExclusive);
    EXPECT_TRUE(ex.status.ok()) << ex.status.message();
    EXPECT_TRUE(ex.table->Indexes().empty());
}

// Pack drops deleted records, keeps the memo references and the memo file, rewrites count and
// date and rebuilds the index.
TEST(DbasePack, KeepsLiveRecordsAndMemoReferences) {
    ORDALO_REQUIRE_FIXTURES();
    struct Case {
        const char* folder;
        const char* table;
        const char* mdx;
        const char* dbt;
        // Record numbers count from 1. They are flagged in the file itself before the table is
        // opened.
        std::vector<int> toDelete;
    } cases[] = {
        {"dbase5", "CLIENT.DBF", "CLIENT.MDX", "CLIENT.DBT", {2, 5}},
        {"dbaseplus", "engineer.dbf", "engineer.MDX", nullptr, {}},   // its record 4 is deleted already
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable(c.folder, c.table, tmp.path());
        const fs::path dbf = tmp.path() / c.table;
        {
            const std::string bytes = testsupport::ReadFileBytes(dbf);
            // Header length at bytes 8 and 9, record length at 10 and 11, low byte first: 81 01
            // gives 0x81 | 0x100 = 385. Without the uint8_t cast a signed char of 0x81 would be
            // sign-extended and spoil the upper bits.
            const std::size_t hl = std::uint8_t(bytes[8]) | (std::uint8_t(bytes[9]) << 8);
            const std::size_t rl = std::uint8_t(bytes[10]) | (std::uint8_t(bytes[11]) << 8);
            // The flag is the first byte of a record, so record 2 of CLIENT is flagged at 385 + 1
            // * 168 = 553.
            for (int r : c.toDelete) Patch(dbf, hl + std::size_t(r - 1) * rl, "*");
        }
        // Pack is expected to leave the memo blocks of dropped records where they are, so the
        // whole DBT must stay identical. Renumbering blocks would mean rewriting the references of
        // the records that are kept.
        const std::string dbtBefore = c.dbt ? testsupport::ReadFileBytes(tmp.path() / c.dbt) : "";
        Opened o = OpenDbf(tmp.path(), c.table, OpenMode::kReadWriteExclusive);
        ASSERT_TRUE(o.status.ok()) << o.status.message();
        // The expected result is gathered before the pack from the records themselves. Comparing
        // its dump later also proves that the survivors keep their order.
        std::vector<dbe::Record> live;
        for (const dbe::Record& r : Records(*o.table))
            if (!r.deleted) live.push_back(r);
        const std::size_t tags = o.table->Indexes().size();
        dbe::Status st = o.table->Pack();
        ASSERT_TRUE(st.ok()) << st.message();
        EXPECT_EQ(live.size(), o.table->Info().recordCount);
        // The table is let go first, because the checks below read its files directly.
        o.table.reset();

        if (c.dbt) {
            EXPECT_EQ(dbtBefore, testsupport::ReadFileBytes(tmp.path() / c.dbt));
        }
        const std::string bytes = testsupport::ReadFileBytes(dbf);
        const std::size_t hl = std::uint8_t(bytes[8]) | (std::uint8_t(bytes[9]) << 8);
        const std::size_t rl = std::uint8_t(bytes[10]) | (std::uint8_t(bytes[11]) << 8);
        // The size must be exact, which shows that no old records trail behind the new end. Six
        // live records of 168 bytes after a 385-byte header, plus the end marker 0x1A, would make
        // 1394 bytes.
        EXPECT_EQ(hl + live.size() * rl + 1, bytes.size());
        EXPECT_EQ('\x1A', bytes.back());
        // The header stores the year counted from 1900, as tm_year does, and a month that starts
        // at 1, hence the + 1. The day is left out of the comparison, so a run that crosses
        // midnight is unaffected except at the end of a month.
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        EXPECT_EQ(tm.tm_year, std::uint8_t(bytes[1]));
        EXPECT_EQ(tm.tm_mon + 1, bytes[2]);

        Opened again = OpenDbf(tmp.path(), c.table, OpenMode::kReadOnlyShared);
        ASSERT_TRUE(again.status.ok()) << again.status.message();
        EXPECT_EQ(Dump(live), Dump(Records(*again.table)));
        EXPECT_EQ(tags, again.table->Indexes().size());
        // One key per live record is right for the tags of these fixtures. A unique tag over
        // repeated values would hold fewer, so a new fixture with one needs a different
        // expectation here.
        for (const FileTag& t : ReadTags(tmp.path() / c.mdx, std::uint32_t(live.size())))
            EXPECT_EQ(live.size(), t.keys.size()) << t.def.name;
    }
}

// A bad memo reference fails the check; a pack that drops its record mends the table, one that
// would keep it is refused before any file changes.
TEST(DbasePack, BadMemoReferenceOfADeletedRecordGoesWithIt) {
    ORDALO_REQUIRE_FIXTURES();
    // TESTGEN: header 129 bytes, records of 25, the memo field NOTES at offset 15.
    for (const bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "kept");
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable("dbase5", "TESTGEN.DBF", tmp.path());
        // Writes block number 99, as ten ASCII digits, into NOTES of record 2 at 129 + 25 + 15 =
        // 169. The DBT has no such block.
        Patch(tmp.path() / "TESTGEN.DBF", 129 + 25 + 15, "0000000099");
        if (deleted) Patch(tmp.path() / "TESTGEN.DBF", 129 + 25, "*");
        // The check follows memo references of deleted records too, so this open must fail in both
        // rounds.
        Opened check = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadOnlyShared);
        EXPECT_EQ(dbe::kErrCorruptMemo, check.status.code()) << check.status.message();
        EXPECT_NE(std::string::npos, check.status.message().find("record 2, field NOTES")) << check.status.message();
        check.table.reset();

        // Taken with the damage already in place: a refused pack has to leave the damaged bytes
        // alone as well, not put anything right.
        const auto before = Snapshot(tmp.path());
        Opened o = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadWriteExclusive);
        // The exclusive open passes over the bad reference; it is Pack that has to find it, and
        // before it replaces any file.
        ASSERT_TRUE(o.status.ok()) << o.status.message();
        const dbe::Status st = o.table->Pack();
        o.table.reset();
        if (!deleted) {
            EXPECT_EQ(dbe::kErrCorruptMemo, st.code()) << st.message();
            EXPECT_EQ(before, Snapshot(tmp.path()));
            continue;
        }
        ASSERT_TRUE(st.ok()) << st.message();
        // Dropping the record is the whole cure, so the memo file itself is not touched.
        EXPECT_EQ(before.at("TESTGEN.DBT"), testsupport::ReadFileBytes(tmp.path() / "TESTGEN.DBT"));
        Opened again = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadOnlyShared);
        ASSERT_TRUE(again.status.ok()) << again.status.message();
        EXPECT_EQ(1u, again.table->Info().recordCount);
    }
}

TEST(DbasePack, FoxProTablesArePackedOrRefused) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("dbd-xbase", "afox5.dbf", tmp.path());
    const std::string fpt = testsupport::ReadFileBytes(tmp.path() / "afox5.FPT");
    // The deletion flag of the first of the two records, so before[1] is the one that must
    // survive.
    Patch(tmp.path() / "afox5.dbf", 456, "*");
    Opened o = OpenDbf(tmp.path(), "afox5.dbf", OpenMode::kReadWriteExclusive);
    ASSERT_TRUE(o.status.ok()) << o.status.message();
    const std::vector<dbe::Record> before = Records(*o.table);
    ASSERT_EQ(2u, before.size());
    ASSERT_TRUE(o.table->Pack().ok());
    EXPECT_EQ(Dump({before[1]}), Dump(Records(*o.table)));
    // As with a DBT, the FoxPro memo file must come through a pack byte for byte.
    EXPECT_EQ(fpt, testsupport::ReadFileBytes(tmp.path() / "afox5.FPT"));
    dbe::IndexDesc d;
    d.name = "ID";
    d.fields = "ID";
    // Packing works on this table although adding a tag to it does not, so the two requests are
    // refused independently.
    EXPECT_EQ(dbe::kErrNotSupported, o.table->AddIndex(d).code());

    for (const char* table : {"PERSON2.DBF", "STUDENT.DBF"}) {
        // These are opened in the fixtures directory itself, without a copy. That holds as long as
        // the open is refused; a step that writes would change the shared fixtures, so copy the
        // table first if one is added.
        Opened cdx = OpenDbf(testsupport::FixturesDir() / "codebase", table, OpenMode::kReadWriteExclusive);
        EXPECT_EQ(dbe::kErrNotSupported, cdx.status.code()) << cdx.status.message();
        EXPECT_NE(std::string::npos, cdx.status.message().find(".CDX")) << cdx.status.message();
    }
}

// A pack never drops a tag: an index whose definitions are lost refuses it and changes nothing;
// one whose definitions can be read comes out whole.
TEST(DbasePack, IsRefusedWhenTheIndexCannotBeRead) {
    ORDALO_REQUIRE_FIXTURES();
    // Here the code is the result of Pack, since the exclusive open succeeds for all four. At 1500
    // bytes the file ends before the tag header at offset 2048. The last case points an entry at
    // record 3 of a two-record table; that is harmless to a pack, because the tree is built anew
    // from the definition and the old entries are not needed.
    const Damage cases[] = {
        {"MDX deleted", [](const fs::path& d) { fs::remove(d / "TESTGEN.MDX"); }, dbe::kErrIndexMissing,
         "TESTGEN.MDX is missing"},
        {"MDX cut short", [](const fs::path& d) { fs::resize_file(d / "TESTGEN.MDX", 1500); }, dbe::kErrCorruptIndex,
         "TESTGEN.MDX"},
        {"tag name unreadable", [](const fs::path& d) { Patch(d / "TESTGEN.MDX", 512 + 32 + 4, "\x01"); },
         dbe::kErrCorruptIndex, "no readable name"},
        {"tree damaged, definitions sound", [](const fs::path& d) { Patch(d / "TESTGEN.MDX", kItem2, U32(3)); },
         dbe::kOk, ""},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable("dbase5", "TESTGEN.DBF", tmp.path());
        // Flags record 1 as deleted, so that a pack has real work to do and one that ignored the
        // index trouble would show up as a changed DBF.
        Patch(tmp.path() / "TESTGEN.DBF", 129, "*");
        c.apply(tmp.path());
        const auto before = Snapshot(tmp.path());
        Opened o = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadWriteExclusive);
        ASSERT_TRUE(o.status.ok()) << o.status.message();
        const dbe::Status st = o.table->Pack();
        o.table.reset();
        EXPECT_EQ(c.code, st.code()) << st.message();
        if (c.code != dbe::kOk) {
            EXPECT_NE(std::string::npos, st.message().find(c.detail)) << st.message();
            EXPECT_EQ(before, Snapshot(tmp.path()));
            continue;
        }
        Opened again = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadOnlyShared);
        ASSERT_TRUE(again.status.ok()) << again.status.message();
        // Two records less the flagged one. The tag must come back under its own name, which shows
        // that its definition was carried over from the damaged file.
        EXPECT_EQ(1u, again.table->Info().recordCount);
        ASSERT_EQ(1u, again.table->Indexes().size());
        EXPECT_EQ("NAMETAG", again.table->Indexes()[0].name);
    }
}

TEST(DbasePack, CancelLeavesEveryFileAsItWas) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("dbase5", "CLIENT.DBF", tmp.path());
    // The flag of the first record, right after the 385-byte header. The snapshot follows this
    // patch, so a cancelled pack must leave the flag standing.
    Patch(tmp.path() / "CLIENT.DBF", 385, "*");
    const auto before = Snapshot(tmp.path());
    // All stops share one directory. That works because each cancelled pack restores or leaves the
    // files unchanged; if one did not, the rounds after it would fail too.
    for (int stopAt : {1, 3, 9, 10}) {
        SCOPED_TRACE(stopAt);
        CountingProgress progress(stopAt);
        Opened o = OpenDbf(tmp.path(), "CLIENT.DBF", OpenMode::kReadWriteExclusive, &progress);
        ASSERT_TRUE(o.status.ok());
        EXPECT_EQ(dbe::kErrCancelled, o.table->Pack().code());
        o.table.reset();
        EXPECT_EQ(before, Snapshot(tmp.path()));
    }
}

// A write, sync, rename or create that fails anywhere, or a full disk, leaves the table's files
// byte for byte as they were.
TEST(DbaseFaults, FailuresPartWayChangeNothing) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("dbase5", "CLIENT.DBF", tmp.path());
    Patch(tmp.path() / "CLIENT.DBF", 385, "*");
    const auto before = Snapshot(tmp.path());
    testsupport::FaultEnv env;
    using Arm = void (*)(testsupport::FaultEnv&, int);
    // Each entry arms one kind of failure at step n. For the full disk n is turned into a number
    // of bytes: 1 allows 0 bytes, 4 allows 2100, so the space runs out at ever later points of the
    // operation.
    const std::pair<const char*, Arm> faults[] = {
        {"write", [](testsupport::FaultEnv& e, int n) { e.FailNthWrite(n); }},
        {"sync", [](testsupport::FaultEnv& e, int n) { e.FailNthSync(n); }},
        {"rename", [](testsupport::FaultEnv& e, int n) { e.FailNthRename(n); }},
        {"create", [](testsupport::FaultEnv& e, int n) { e.FailNthCreate(n); }},
        {"full disk", [](testsupport::FaultEnv& e, int n) { e.DiskFullAfter(std::uint64_t(n - 1) * 700); }},
    };
    for (const bool pack : {true, false}) {
        for (const auto& [what, arm] : faults) {
            // Raises n until the operation finishes without meeting the fault, which tries each
            // failing step in turn without knowing how many there are. If the engine comes to need
            // 40 steps or more of one kind, this limit has to grow for the last ones to be
            // covered.
            for (int n = 1; n < 40; ++n) {
                SCOPED_TRACE(std::string(pack ? "pack, " : "rebuild, ") + what + " " + std::to_string(n));
                Opened o = OpenDbf(tmp.path(), "CLIENT.DBF", OpenMode::kReadWriteExclusive, nullptr, &env);
                ASSERT_TRUE(o.status.ok());
                // Armed after the open, so that the fault hits the pack or the rebuild and not the
                // opening of the table.
                arm(env, n);
                const dbe::Status st = pack ? o.table->Pack() : o.table->RebuildAll();
                // Read before Reset puts the environment back to normal. Reset in turn comes
                // before the table is released, so that closing it does not run into the fault.
                const bool triggered = env.triggered();
                env.Reset();
                o.table.reset();
                if (!triggered) {
                    // The fault was not reached, so the operation must have succeeded, and the
                    // files now really differ from the snapshot. That is why they are written back
                    // here, whereas a triggered round must have left them equal to it.
                    EXPECT_TRUE(st.ok()) << st.message();
                    // Start the next fault kind from the original files.
                    for (const auto& [name, bytes] : before) testsupport::WriteFileBytes(tmp.path() / name, bytes);
                    break;
                }
                EXPECT_FALSE(st.ok());
                EXPECT_EQ(before, Snapshot(tmp.path()));
            }
        }
    }
}

// Character keys of a language driver whose order the engine does not reproduce: never called
// out of order, and never written.
TEST(DbaseCollation, UnknownDriverOrderIsNeitherJudgedNorWritten) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("dbase5", "TESTGEN.DBF", tmp.path());
    // The DBF keeps its language driver at byte 29 and the MDX at byte 31. Both are changed
    // together so that the two files agree.
    Patch(tmp.path() / "TESTGEN.DBF", 29, "\x58");
    Patch(tmp.path() / "TESTGEN.MDX", 31, "\x58");
    const std::string mdx = testsupport::ReadFileBytes(tmp.path() / "TESTGEN.MDX");
    // The same swap that kDamages expects to be called out of order. Here it must pass, since the
    // true order of the keys is not known.
    Patch(tmp.path() / "TESTGEN.MDX", kItem1, mdx.substr(kItem2, 16) + mdx.substr(kItem1, 16));
    Opened o = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadOnlyShared);
    EXPECT_TRUE(o.status.ok()) << o.status.message();

    // After the swap the first entry is BRAVO of record 2, so this makes it XRAVO. That
    // contradicts the record's field under any order, hence kErrIndexOutOfDate.
    Patch(tmp.path() / "TESTGEN.MDX", kItem1 + 4, "X");   // contents are still checked
    o = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadOnlyShared);
    EXPECT_EQ(dbe::kErrIndexOutOfDate, o.status.code()) << o.status.message();

    const auto before = Snapshot(tmp.path());
    Opened ex = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadWriteExclusive);
    ASSERT_TRUE(ex.status.ok());
    // Both requests would have to sort the character tag again, so both are refused, and the
    // snapshot below confirms that nothing was written first.
    EXPECT_EQ(dbe::kErrCollation, ex.table->RebuildAll().code());
    EXPECT_EQ(dbe::kErrCollation, ex.table->Pack().code());
    dbe::IndexDesc numeric;
    numeric.name = "ID";
    numeric.fields = "ID";
    // The order of numeric keys does not depend on the driver, so this tag is allowed even though
    // the table's existing character tag cannot be rebuilt.
    EXPECT_TRUE(ex.table->CanBuild(numeric).ok());
    // Differs from the accepted request in its key field alone, so the refusal can come from
    // nothing but the character key.
    dbe::IndexDesc text = numeric;
    text.fields = "NAME";
    EXPECT_EQ(dbe::kErrCollation, ex.table->CanBuild(text).code());
    ex.table.reset();
    EXPECT_EQ(before, Snapshot(tmp.path()));
}

// DB850US0 (0x37) and DBWINUS0 (0x57) compare byte by byte as DB437US0 (0x1B) does: their
// character keys are checked for order and rebuilt.
TEST(DbaseCollation, ByteOrderDriversAreCheckedAndBuilt) {
    ORDALO_REQUIRE_FIXTURES();
    for (const char* driver : {"\x37", "\x57"}) {
        SCOPED_TRACE(int(std::uint8_t(driver[0])));
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable("dbase5", "TESTGEN.DBF", tmp.path());
        Patch(tmp.path() / "TESTGEN.DBF", 29, driver);
        Patch(tmp.path() / "TESTGEN.MDX", 31, driver);
        Opened ex = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadWriteExclusive);
        ASSERT_TRUE(ex.status.ok());
        // Rebuilding under the patched driver must succeed where the 0x58 driver gets
        // kErrCollation, and the read-only open then has to accept the keys it wrote.
        const dbe::Status st = ex.table->RebuildAll();
        EXPECT_TRUE(st.ok()) << st.message();
        ex.table.reset();
        Opened o = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadOnlyShared);
        EXPECT_TRUE(o.status.ok()) << o.status.message();
        // Out of byte order is damage.
        const std::string mdx = testsupport::ReadFileBytes(tmp.path() / "TESTGEN.MDX");
        Patch(tmp.path() / "TESTGEN.MDX", kItem1, mdx.substr(kItem2, 16) + mdx.substr(kItem1, 16));
        // The unknown driver lets this very swap through; here the order is known, so the open
        // must fail.
        o = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadOnlyShared);
        EXPECT_FALSE(o.status.ok());
    }
}

// The pre-flight of a rebuild judges the configured set as the rebuild builds it (the MDX gone,
// each tag added, then all rebuilt): it refuses exactly what that build refuses, and changes nothing.
TEST(DbaseRequests, CanBuildSetRefusesWhatTheRebuildRefuses) {
    ORDALO_REQUIRE_FIXTURES();
    // Makes the tags T1, T2 and so on, all over NAME, so the sets differ only in how many names
    // they hold.
    const auto tags = [](int count) {
        std::vector<dbe::IndexDesc> out;
        for (int i = 1; i <= count; ++i) out.push_back(dbe::IndexDesc{"T" + std::to_string(i), "NAME", 0, "", true});
        return out;
    };
    const dbe::IndexDesc name{"NAME", "NAME", 0, "", true};
    // The duplicate case pairs NAME with name, so tag names are compared without regard to case.
    // The long key is eleven times the 10-byte NAME, 110 bytes, which is beyond the 100 bytes that
    // the next test shows to be accepted.
    const struct {
        const char* what;
        std::vector<dbe::IndexDesc> set;
        dbe::Code code;
    } cases[] = {
        {"47 tags, all an MDX holds", tags(47), dbe::kOk},
        {"48 tags", tags(48), dbe::kErrInvalidParam},
        {"one name twice", {name, dbe::IndexDesc{"name", "ID", 0, "", true}}, dbe::kErrDuplicateIndex},
        {"a memo field as the key", {name, dbe::IndexDesc{"NOTES", "NOTES", 0, "", true}}, dbe::kErrExpression},
        {"a key of 110 bytes", {dbe::IndexDesc{"LONG", "NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME",
                                              dbe::kIxExpression, "", true}},
         dbe::kErrExpression},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable("dbase5", "TESTGEN.DBF", tmp.path());
        const auto before = Snapshot(tmp.path());
        Opened o = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadWriteExclusive);
        ASSERT_TRUE(o.status.ok());
        // The table still has its NAMETAG at this point. A set of 47 must pass all the same, so
        // the check may not count the existing tag: 47 + 1 would be the 48 that is refused.
        const dbe::Status pre = o.table->CanBuildSet(c.set);
        o.table.reset();
        EXPECT_EQ(c.code, pre.code()) << pre.message();
        EXPECT_EQ(before, Snapshot(tmp.path()));

        fs::remove(tmp.path() / "TESTGEN.MDX");
        // Byte 28 says that the table has an MDX. It is cleared along with removing the file, or
        // the table would claim an index that is missing. The zero byte is built with a length
        // because a plain "\0" literal would convert to an empty string and patch nothing.
        Patch(tmp.path() / "TESTGEN.DBF", 28, std::string(1, '\0'));
        Opened b = OpenDbf(tmp.path(), "TESTGEN.DBF", OpenMode::kReadWriteExclusive);
        ASSERT_TRUE(b.status.ok());
        // Starts out ok and keeps the first failure: staging stops there, and RebuildAll runs only
        // if all tags were accepted. A refusal may come from either step, so just the codes are
        // compared with the pre-flight.
        dbe::Status built;
        for (const dbe::IndexDesc& d : c.set)
            if (built.ok()) built = b.table->StageIndex(d);
        if (built.ok()) built = b.table->RebuildAll();
        EXPECT_EQ(pre.code(), built.code()) << built.message();
    }
}

TEST(DbaseRequests, CanBuildRefusesWhatCannotBeBuilt) {
    ORDALO_REQUIRE_FIXTURES();
    // Opened on the fixture itself, not on a copy. The calls made on it must therefore be checks
    // or refusals; a request that succeeds in writing would alter the file for other tests.
    Opened o = OpenDbf(testsupport::FixturesDir() / "dbase5", "GOODS.DBF", OpenMode::kReadWriteExclusive);
    ASSERT_TRUE(o.status.ok());
    // All use a tag name not yet taken, so the code comes from the rest of the request. Field
    // names match in any case, as part_id shows. The four-field key is exactly 100 bytes and
    // passes; one more field tips it over. LEAD_TIME exists but is no condition, and ELEVENCHARS
    // is refused at 11 characters.
    struct Case {
        const char* name;
        const char* fields;
        std::uint8_t options;
        const char* forCondition;
        dbe::Code code;
    } cases[] = {
        {"A", "part_id", 0, "", dbe::kOk},
        {"A", "PRICE", dbe::kIxUnique | dbe::kIxDescending, "", dbe::kOk},
        {"A", "UPPER(PART_NAME)", dbe::kIxExpression, "", dbe::kOk},
        {"A", "PART_ID+PART_NAME+DESCRIPT+COMMENTS", dbe::kIxExpression, "", dbe::kOk},   // 100 bytes
        {"A", "PART_ID+PART_NAME+DESCRIPT+COMMENTS+VENDOR_ID", dbe::kIxExpression, "", dbe::kErrExpression},
        {"A", "NOPE", 0, "", dbe::kErrUnknownField},
        {"A", "DISCONTINU", 0, "", dbe::kErrExpression},
        {"A", "PART_ID;PART_NAME", 0, "", dbe::kErrNotSupported},
        {"A", "PART_ID", dbe::kIxCaseInsensitive, "", dbe::kErrNotSupported},
        {"A", "PART_ID", dbe::kIxPrimary, "", dbe::kErrNotSupported},
        {"A", "NOSUCHFN(PART_NAME)", dbe::kIxExpression, "", dbe::kErrExpression},
        {"A", "PART_ID", 0, "LEAD_TIME", dbe::kErrExpression},
        {"ELEVENCHARS", "PART_ID", 0, "", dbe::kErrInvalidParam},
        {"BAD-NAME", "PART_ID", 0, "", dbe::kErrInvalidParam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fields) + " " + c.forCondition);
        dbe::IndexDesc d;
        d.name = c.name;
        d.fields = c.fields;
        d.options = c.options;
        d.forCondition = c.forCondition;
        const dbe::Status st = o.table->CanBuild(d);
        EXPECT_EQ(c.code, st.code()) << st.message();
        if (!st.ok()) {
            // A refusal names the tag that was asked for, even when the name itself is what is
            // wrong with it.
            EXPECT_EQ(std::string(c.name), st.index());
        }
    }
    dbe::IndexDesc dup;
    // GOODS already has a tag of this name, and the lower case does not make it a new one. The
    // first case above indexes the same field under the name A and is accepted, so it is the name
    // that must be unique, not the key.
    dup.name = "part_id";
    dup.fields = "PART_ID";
    EXPECT_EQ(dbe::kErrDuplicateIndex, o.table->AddIndex(dup).code());
    Opened ro = OpenDbf(testsupport::FixturesDir() / "dbase5", "GOODS.DBF", OpenMode::kReadOnlyShared);
    // Shared access is enough to read but not to rebuild, so this is refused up front.
    EXPECT_EQ(dbe::kErrNeedExclusive, ro.table->RebuildAll().code());
}

}  // namespace

namespace {

// The callback is a plain function that captures nothing, so the test steers it and counts its
// calls through these globals. Both keep their values between requests and must be set before each
// one that looks at them.
std::uint32_t g_answer = 0;
int g_calls = 0;
std::uint32_t Answer(std::uint32_t, std::uintptr_t, void*) {
    ++g_calls;
    return g_answer;
}

// The pack request through the engine: the callback's answer 2 cancels it and changes nothing;
// answered 0 it packs, and the packed table opens and passes the check.
TEST(DbaseEngine, PackThroughTheRestructureRequest) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("dbase5", "CLIENT.DBF", tmp.path());
    // The flag of record 2, one record length of 168 after the first at 385.
    Patch(tmp.path() / "CLIENT.DBF", 385 + 168, "*");
    const auto before = Snapshot(tmp.path());

    dbe::Engine engine;
    ASSERT_TRUE(engine.Start().ok());
    dbe::hDBIDb db = nullptr;
    ASSERT_TRUE(engine.OpenDatabase(tmp.str(), &db).ok());
    // The engine is given the address of this struct, so it must stay alive for as long as the
    // callback is registered.
    dbe::ProgressInfo info{};
    ASSERT_TRUE(engine.RegisterCallback(nullptr, dbe::kCallbackGenProgress, 0, sizeof info, &info, Answer).ok());
    // The descriptor is handed over as raw bytes. Zero-filling it leaves every other option off
    // and also ends the table name, of which exactly 10 characters are copied without a
    // terminator.
    std::vector<char> desc(dbe::kRestructureDescSize32, 0);
    std::memcpy(desc.data(), "CLIENT.DBF", 10);
    desc[dbe::kRestructurePackFlagOffset32] = 1;

    g_answer = dbe::kCallbackAbort;
    g_calls = 0;
    EXPECT_EQ(dbe::kErrCancelled, engine.DoRestructure(db, 1, desc.data(), nullptr, nullptr, nullptr, false).code());
    // Proves that the callback was really asked, so the cancellation above comes from its answer.
    EXPECT_GT(g_calls, 0);
    EXPECT_EQ(before, Snapshot(tmp.path()));

    g_answer = 0;
    // Repeats the request with the same descriptor and database handle, which also shows that a
    // cancelled one leaves both usable.
    const dbe::Status st = engine.DoRestructure(db, 1, desc.data(), nullptr, nullptr, nullptr, false);
    ASSERT_TRUE(st.ok()) << st.message();
    dbe::hDBICur cur = nullptr;
    ASSERT_TRUE(engine.OpenTable(db, "CLIENT.DBF", dbe::OpenMode::kReadOnlyShared, &cur).ok());
    dbe::TableInfo ti;
    ASSERT_TRUE(engine.GetTableInfo(cur, &ti).ok());
    EXPECT_EQ(7u, ti.recordCount);
    engine.CloseTable(cur);
    // Withdraws the callback before the test returns. info is declared after engine and so is
    // destroyed first; without this the engine would still hold a pointer to it while it is being
    // torn down.
    engine.RegisterCallback(nullptr, dbe::kCallbackGenProgress, 0, 0, nullptr, nullptr);
}

}  // namespace

namespace {

// A unique tag holds one key per distinct value. Under a driver whose collation we do not
// reproduce, "abc" may be the same key as "ABC", so a record without an entry is not damage there.
TEST(DbaseCollation, UniqueTagUnderUnknownDriverIsNotJudgedByEquality) {
    // 0x1B compares byte by byte, 0x58 has an order that is not reproduced. The files are
    // otherwise the same, so the driver alone decides the verdict.
    for (const char language : {'\x1B', '\x58'}) {
        SCOPED_TRACE(int(std::uint8_t(language)));
        testsupport::TempDir tmp;
        WriteDbf(tmp.path() / "U.DBF", {{"CODE", 'C', 3}}, {{false, {"ABC"}}, {false, {"DEF"}}, {false, {"ABC"}}});
        Opened o = OpenDbf(tmp.path(), "U.DBF", OpenMode::kReadWriteExclusive);
        dbe::IndexDesc d;
        d.name = "CODE";
        d.fields = "CODE";
        d.options = dbe::kIxUnique;
        // Built while all three records are intact: ABC and DEF get entries, and record 3 gets
        // none because its value repeats ABC. It has to happen before the patches below, since abc
        // would otherwise get an entry of its own and a character tag is refused under 0x58.
        ASSERT_TRUE(o.table->AddIndex(d).ok());
        o.table.reset();
        // Header of 32, one field descriptor of 32 and the terminator make 65; two records of 4
        // bytes and the deletion flag of the third bring CODE of record 3 to offset 74.
        const std::size_t record3 = 32 + 32 + 1 + 2 * 4 + 1;
        Patch(tmp.path() / "U.DBF", record3, "abc");
        Patch(tmp.path() / "U.DBF", 29, std::string(1, language));
        Patch(tmp.path() / "U.MDX", 31, std::string(1, language));
        Opened check = OpenDbf(tmp.path(), "U.DBF", OpenMode::kReadOnlyShared);
        // In byte order abc is a value of its own, so its missing entry means that the index is
        // out of date. Under the other driver it may equal ABC, and the check has to let it pass.
        if (language == '\x1B') {
            EXPECT_EQ(dbe::kErrIndexOutOfDate, check.status.code()) << check.status.message();
        } else {
            EXPECT_TRUE(check.status.ok()) << check.status.message();
        }
    }
}

}  // namespace
