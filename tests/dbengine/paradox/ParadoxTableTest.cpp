// Paradox tables through the engine's format interface, on copies of the real fixture tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "Fixtures.h"
#include "core/Format.h"
#include "paradox/PxFile.h"

namespace fs = std::filesystem;
using namespace dbe;

namespace {

// The cast to unsigned char is needed because tolower is defined only for EOF and values an
// unsigned char can hold; a plain char above 0x7F may be negative. The fixtures mix upper and
// lower case names, so extension and stem comparisons go through here.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Builds a handle without opening it, so that a caller can pick the mode, keep the handle for
// further calls, or call a method on a table that was never opened. A null progress is replaced by
// NoProgress(). A caller's own progress is held by pointer, so it must outlive the handle.
std::unique_ptr<TableFormat> Table(const fs::path& dir, const std::string& file, Progress* progress = nullptr) {
    FormatContext ctx;
    ctx.env = Env::Posix();
    ctx.directory = dir.string() + "/";
    ctx.fileName = file;
    ctx.progress = progress ? progress : NoProgress();
    return MakeParadoxTable(ctx);
}

// The handle is a temporary that is destroyed before the status reaches the caller. Each call is
// therefore a fresh open and check of the files as they are on disk now, and leaves no handle
// behind.
Status OpenTable(const fs::path& dir, const std::string& file, OpenMode mode = OpenMode::kReadOnlyShared) {
    return Table(dir, file)->Open(mode);
}

// Every Paradox table of the fixture folder, as (folder, file).
std::vector<std::pair<std::string, std::string>> FixtureTables() {
    std::vector<std::pair<std::string, std::string>> out;
    const fs::path root = testsupport::FixturesDir();
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && Lower(e.path().extension().string()) == ".db")
            out.emplace_back(fs::relative(e.path().parent_path(), root).string(), e.path().filename().string());
    // Directory iteration has no specified order; sorting makes the tests visit the tables in the
    // same order on each run.
    std::sort(out.begin(), out.end());
    return out;
}

// Maps each file name to its whole contents. Comparing two of these maps finds changed bytes and
// also files that were added, removed or renamed, which is how the tests prove that a refused
// operation left the folder alone. Subfolders are not descended into, so it suits the flat
// temporary folders.
std::map<std::string, std::string> DirBytes(const fs::path& dir) {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dir)) m[e.path().filename().string()] = testsupport::ReadFileBytes(e.path());
    return m;
}

// Turns records into a form that can be compared without regard to their order. Repeated records
// stay repeated, so a lost duplicate still shows as a difference.
std::vector<std::string> Sorted(std::vector<Record> recs) {
    std::vector<std::string> out;
    for (const auto& r : recs) {
        std::string s;
        // The separator after each value keeps field boundaries visible: without it the values
        // "ab", "c" and "a", "bc" would both become "abc" and compare equal.
        for (const auto& v : r.values) s += v + '\x1f';
        out.push_back(s);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Opens exclusively because that mode also accepts tables whose indexes fail the read-only check,
// such as dbdemos/events.db before its rebuild. A failure is recorded but does not stop the test,
// and the records read so far, possibly none, are returned; callers therefore check sizes before
// they index into the result.
std::vector<Record> Records(const fs::path& dir, const std::string& file) {
    auto t = Table(dir, file);
    EXPECT_TRUE(t->Open(OpenMode::kReadWriteExclusive).ok());
    std::vector<Record> r;
    EXPECT_TRUE(t->ReadRecords(&r).ok());
    return r;
}

// Reads an index file directly, past the table layer and without a lock. If the file does not
// open, the failure is recorded and an empty tree is returned; the test of f keeps the null
// pointer from being used.
px::IndexTree Tree(const fs::path& file) {
    std::unique_ptr<px::PxFile> f;
    px::IndexTree t;
    EXPECT_TRUE(px::PxFile::Open(Env::Posix(), file.string(), false, LockKind::kNone, &f).ok());
    if (f) {
        EXPECT_TRUE(f->ReadIndexTree(&t).ok());
    }
    return t;
}

// Overwrites bytes in place and keeps the file's length. A patch that would run past the end stops
// here through the fatal assertion, before the file is written; such an assertion needs a function
// returning void. The caller itself goes on after that failure.
void PatchFile(const fs::path& p, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    std::string s = testsupport::ReadFileBytes(p);
    ASSERT_LE(offset + bytes.size(), s.size());
    std::size_t i = offset;
    for (auto b : bytes) s[i++] = char(b);
    testsupport::WriteFileBytes(p, s);
}

}  // namespace

namespace {
struct Expect {
    Code code;
    const char* file;   // the index file the error must name
};
// The fixture tables with a real fault (README) and the encrypted ones.
const std::map<std::string, Expect>& KnownFaults() {
    // Built once, on the first call, and then shared by reference. The keys are folder, slash and
    // file name in the exact case found on disk, as the tests join them from FixtureTables(); a
    // key in another case would not be found, and the table would then be expected to open
    // cleanly.
    static const std::map<std::string, Expect> known = {
        {"paradoxdriver/areas/STATES.DB", {kErrIndexMissing, "STATES.PX"}},
        {"dbdemos/events.db", {kErrIndexOutOfDate, "events.xg0"}},
        {"paradoxdriver/encrypt/encrypted.db", {kErrPasswordProtected, ""}},
        {"paradoxdriver/encrypt/encryptedmemo.db", {kErrPasswordProtected, ""}},
    };
    return known;
}
}  // namespace

// Each fixture table opens read-only and passes its check, except the known faults of the README.
TEST(ParadoxTable, EveryFixtureTableOpensOrFailsAsKnown) {
    ORDALO_REQUIRE_FIXTURES();
    const auto& known = KnownFaults();
    int opened = 0;
    for (const auto& [sub, file] : FixtureTables()) {
        const std::string key = sub + "/" + file;
        SCOPED_TRACE(key);
        Status st = OpenTable(testsupport::FixturesDir() / sub, file);
        // A table that is not in the map must open without error. One that is in the map must fail
        // with exactly the listed code and name the listed file, so a fixture that starts to pass
        // its check fails this test too.
        auto it = known.find(key);
        if (it == known.end()) {
            EXPECT_TRUE(st.ok()) << st.message();
            ++opened;
            continue;
        }
        EXPECT_FALSE(st.ok());
        EXPECT_EQ(st.code(), it->second.code) << st.message();
        EXPECT_EQ(st.table(), file);
        EXPECT_NE(st.message().find(it->second.file), std::string::npos) << st.message();
    }
    // Without a lower bound the loop would also pass over an empty or incomplete fixture folder,
    // having checked nothing.
    EXPECT_GT(opened, 45);
}

TEST(ParadoxTable, EncryptedTablesAreRefusedAndLeftAlone) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureDir("paradoxdriver/encrypt", tmp.path());
    // The snapshot is taken once and compared after all four opens, two files in two modes each.
    // The work is done on a copy because one of the modes may write.
    const auto before = DirBytes(tmp.path());
    for (const char* f : {"encrypted.db", "encryptedmemo.db"}) {
        for (OpenMode m : {OpenMode::kReadOnlyShared, OpenMode::kReadWriteExclusive}) {
            Status st = OpenTable(tmp.path(), f, m);
            EXPECT_EQ(st.code(), kErrPasswordProtected) << st.message();
            EXPECT_NE(st.message().find("password"), std::string::npos);
        }
    }
    EXPECT_EQ(DirBytes(tmp.path()), before);
}

// A keyed table without its .PX: read-only fails, exclusive opens, adding the primary index writes it.
TEST(ParadoxTable, MissingPrimaryIndexIsWrittenByAddIndex) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("paradoxdriver/areas", "STATES.DB", tmp.path());
    EXPECT_EQ(OpenTable(tmp.path(), "STATES.DB").code(), kErrIndexMissing);
    auto t = Table(tmp.path(), "STATES.DB");
    ASSERT_TRUE(t->Open(OpenMode::kReadWriteExclusive).ok());
    // The primary index is listed although its file is absent, so its description must come from
    // the table itself. That same description is handed back to AddIndex unchanged, the way a
    // caller would restore the index.
    auto ix = t->Indexes();
    ASSERT_EQ(ix.size(), 1u);
    EXPECT_EQ(ix[0].options, kIxPrimary | kIxUnique);
    EXPECT_TRUE(ix[0].name.empty());
    Status st = t->AddIndex(ix[0]);
    ASSERT_TRUE(st.ok()) << st.message();
    // The exclusive handle is closed before the files are looked at, so that the checks below
    // judge what is on disk and the read-only open does not meet a handle still in use.
    t.reset();
    EXPECT_TRUE(fs::exists(tmp.path() / "STATES.PX"));
    st = OpenTable(tmp.path(), "STATES.DB");
    EXPECT_TRUE(st.ok()) << st.message();
}

// Rebuilding the .PX from the data gives the original tree, under byte order and under the
// dictionary sort orders alike (no fixture key tells their readings apart); a refusal changes no file.
TEST(ParadoxTable, RebuiltPrimaryIndexesEqualTheOriginals) {
    ORDALO_REQUIRE_FIXTURES();
    int rebuilt = 0, refused = 0;
    for (const auto& [sub, file] : FixtureTables()) {
        const fs::path src = testsupport::FixturesDir() / sub;
        // Finds the table's own .PX by stem, ignoring case, since the two files may be spelled
        // differently. Tables without one are skipped: there is no original tree to compare with.
        fs::path pxPath;
        for (const auto& e : fs::directory_iterator(src))
            if (Lower(e.path().filename().string()) == Lower(fs::path(file).stem().string()) + ".px") pxPath = e.path();
        if (pxPath.empty()) continue;
        SCOPED_TRACE(sub + "/" + file);
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable(sub, file, tmp.path());
        const auto before = DirBytes(tmp.path());
        const auto recsBefore = Records(tmp.path(), file);
        auto t = Table(tmp.path(), file);
        ASSERT_TRUE(t->Open(OpenMode::kReadWriteExclusive).ok());
        // CanBuild is asked before anything is rebuilt, and its answer must match the rebuild. If
        // it reports a collation refusal, RebuildAll has to give the same code and leave each file
        // in the folder byte for byte as it was.
        Status can = t->CanBuild(t->Indexes()[0]);
        Status st = t->RebuildAll();
        if (can.code() == kErrCollation) {
            EXPECT_EQ(st.code(), kErrCollation) << st.message();
            EXPECT_EQ(DirBytes(tmp.path()), before);
            ++refused;
            continue;
        }
        if (st.code() == kErrCollation) continue;   // a secondary index with Alpha keys under that sort order
        ASSERT_TRUE(st.ok()) << st.message();
        t.reset();
        // The first tree comes from the untouched fixture and the second from the rebuilt copy.
        // The handle was released above, so the second is read from the finished file.
        const px::IndexTree a = Tree(pxPath), b = Tree(tmp.path() / pxPath.filename());
        EXPECT_EQ(a.levels, b.levels);
        EXPECT_EQ(a.totalEntries, b.totalEntries);
        ASSERT_EQ(a.leaves.size(), b.leaves.size());
        // The leaves are compared one by one on key, block and record count rather than by
        // comparing file bytes, so the test is about the tree's content and not about header
        // fields that a rebuild may write differently.
        for (std::size_t i = 0; i < a.leaves.size(); ++i) {
            EXPECT_EQ(a.leaves[i].key, b.leaves[i].key);
            EXPECT_EQ(a.leaves[i].child, b.leaves[i].child);
            EXPECT_EQ(a.leaves[i].count, b.leaves[i].count);
        }
        // The data file is left as it was.
        EXPECT_EQ(testsupport::ReadFileBytes(tmp.path() / file), before.at(file));
        // Tables listed as faulty are not held to a clean read-only open here; for the others the
        // rebuild must leave a table that passes its whole check.
        if (!KnownFaults().count(sub + "/" + file)) {
            st = OpenTable(tmp.path(), file);
            EXPECT_TRUE(st.ok()) << st.message();
        }
        EXPECT_EQ(Records(tmp.path(), file).size(), recsBefore.size());
        ++rebuilt;
    }
    // These totals guard against a loop that skipped its work. More than 20 trees must really have
    // been compared, and no primary index among the fixtures may have been refused for its sort
    // order.
    EXPECT_GT(rebuilt, 20);
    EXPECT_EQ(refused, 0);
}

// A secondary index whose definition can be read is reported and rebuilt even when it fails the
// check; one whose file cannot be read stays out and is left alone.
TEST(ParadoxTable, RebuildAllRebuildsEverySecondaryIndexWhoseDefinitionCanBeRead) {
    ORDALO_REQUIRE_FIXTURES();
    // Each case damages a fresh copy through a function pointer, which a lambda without captures
    // converts to. The code is what the read-only open must report; the flag says whether the
    // definition survives, which decides if the index is listed and rebuilt or left out and
    // untouched.
    const struct {
        const char* name;
        void (*damage)(const fs::path& dir);
        Code code;
        bool readable;
    } cases[] = {
        {"as it is: 16 entries for 23 records, the key field under an older name", [](const fs::path&) {},
         kErrIndexOutOfDate, true},
        {"its tree file gone", [](const fs::path& d) { fs::remove(d / "events.yg0"); }, kErrIndexMissing, true},
        {"a field's type other than the table's", [](const fs::path& d) { PatchFile(d / "events.xg0", 0x78, {0x04}); },
         kErrCorruptIndex, true},
        {"its header cut off", [](const fs::path& d) { fs::resize_file(d / "events.xg0", 0x40); }, kErrCorruptIndex, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable("dbdemos", "events.db", tmp.path());
        c.damage(tmp.path());
        const fs::path xg0 = tmp.path() / "events.xg0";
        // Taken after the damage, so in the unreadable case the later comparison proves that the
        // rebuild kept the damaged file as it was, neither deleting nor rewriting it.
        const std::string xBefore = testsupport::ReadFileBytes(xg0);
        Status st = OpenTable(tmp.path(), "events.db");
        EXPECT_EQ(st.code(), c.code) << st.message();

        auto t = Table(tmp.path(), "events.db");
        ASSERT_TRUE(t->Open(OpenMode::kReadWriteExclusive).ok());
        const auto indexes = t->Indexes();
        // Looks for the full description and not only the name: the two fields in order, joined by
        // a semicolon, the case-insensitive option and the maintained flag. An index that is
        // listed with a wrong part counts as not listed.
        const bool listed = std::any_of(indexes.begin(), indexes.end(), [](const IndexDesc& d) {
            return d.name == "Date_Time" && d.fields == "Event_Date;Event_Time" && d.options == kIxCaseInsensitive &&
                   d.maintained;
        });
        EXPECT_EQ(listed, c.readable);
        // The rebuild must succeed in all four cases. An index whose definition is lost does not
        // make RebuildAll fail, unlike Pack, which refuses such a table.
        st = t->RebuildAll();
        ASSERT_TRUE(st.ok()) << st.message();
        t.reset();
        if (!c.readable) {
            EXPECT_EQ(testsupport::ReadFileBytes(xg0), xBefore);
            continue;
        }
        st = OpenTable(tmp.path(), "events.db");
        EXPECT_TRUE(st.ok()) << st.message();
        // Every record indexed, under the table's field names of today.
        std::unique_ptr<px::PxFile> x;
        ASSERT_TRUE(px::PxFile::Open(Env::Posix(), xg0.string(), false, LockKind::kNone, &x).ok());
        // One entry for each of the table's 23 records, where the fixture as it came held 16. The
        // names that follow show the layout of the index records: the two indexed fields, then the
        // table's key field under its present name, then the block number.
        EXPECT_EQ(x->header().recordCount, 23u);
        std::vector<std::string> names;
        for (const auto& f : x->header().fields) names.push_back(f.name);
        EXPECT_EQ(names, (std::vector<std::string>{"Event_Date", "Event_Time", "EventNo", "Blk Num"}));
        EXPECT_TRUE(fs::exists(tmp.path() / "events.yg0"));
    }
}

TEST(ParadoxTable, PrimaryIndexRequests) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("paradoxdriver/mtdemo", "AMOUNT.DB", tmp.path());
    const auto before = DirBytes(tmp.path());
    auto t = Table(tmp.path(), "AMOUNT.DB");
    ASSERT_TRUE(t->Open(OpenMode::kReadWriteExclusive).ok());
    const auto info = t->Info();
    ASSERT_GE(info.fields.size(), 3u);
    // Builds the request for a primary index from a semicolon-separated field list, so that the
    // calls below differ only in their fields.
    auto primary = [](std::string fields) {
        IndexDesc d;
        d.fields = std::move(fields);
        d.options = kIxPrimary | kIxUnique;
        return d;
    };
    // A primary key must be the first fields of the table, without gaps. The second field alone
    // fails that, and so do the first and third together, because the second is left out; this is
    // why the table needs at least three fields.
    EXPECT_EQ(t->AddIndex(primary(info.fields[1].name)).code(), kErrPrimaryNotLeading);
    EXPECT_EQ(t->AddIndex(primary(info.fields[0].name + ";" + info.fields[2].name)).code(), kErrPrimaryNotLeading);
    EXPECT_EQ(t->AddIndex(primary("NoSuchField")).code(), kErrUnknownField);
    EXPECT_EQ(DirBytes(tmp.path()), before);
    // This handle was never opened, so the request is refused for the missing exclusive access
    // even though the fields themselves would be acceptable.
    EXPECT_EQ(Table(tmp.path(), "AMOUNT.DB")->AddIndex(primary(info.fields[0].name)).code(), kErrNeedExclusive);

    // One key field instead of two: the records must be unique on the first alone.
    const auto recs = Sorted(Records(tmp.path(), "AMOUNT.DB"));
    Status st = t->AddIndex(primary(info.fields[0].name));
    // Whether the first field alone is unique depends on the fixture's data, so both answers are
    // accepted, each with its own duty: a key violation must leave the files unchanged, and a
    // success must give a table that passes its check with the same set of records.
    if (st.code() == kErrKeyViolation) {
        EXPECT_EQ(DirBytes(tmp.path()), before);
    } else {
        ASSERT_TRUE(st.ok()) << st.message();
        EXPECT_TRUE(OpenTable(tmp.path(), "AMOUNT.DB").ok());
        EXPECT_EQ(Sorted(Records(tmp.path(), "AMOUNT.DB")), recs);
    }
}

// Damaged copies of a sound table fail the check with the fault's error, and pass after a rebuild with
// every record kept. Damage to the data blocks' links and counts is repaired by rewriting the data file
// from the exclusive open, unless recovering the records would be a guess.
TEST(ParadoxTable, DamageIsFoundAndRebuilt) {
    ORDALO_REQUIRE_FIXTURES();
    // ORDERS.DB (keyed on a Number field): 8 full blocks of 2 KB behind a 2048-byte header, 28 records
    // of 71 bytes each. AREACODE.DB (unkeyed, 3.0): 27 blocks of 1 KB behind a 234-byte header, 9
    // records of 106 bytes each, 5 in the last.
    const std::size_t hs = 2048, bs = 2048, rs = 71;
    const std::size_t uhs = 234, ubs = 1024;
    // Blocks are numbered from 1, so block 2 starts at 2048 + 2048 = 4096. A block opens with 6
    // bytes: the next link at +0, the previous link at +2 and the word that governs its record
    // count at +4; the records follow. The patch of the fourth record in block 2 thus lands at
    // 4096 + 6 + 3 * 71 + 1 = 4316, the second byte of its key.
    auto ob = [&](int n) { return hs + bs * std::size_t(n - 1); };     // ORDERS block n
    // The same reckoning for the smaller blocks: block 5 starts at 234 + 4 * 1024 = 4330.
    auto ub = [&](int n) { return uhs + ubs * std::size_t(n - 1); };   // AREACODE block n
    enum Outcome {
        kRebuilt,        // exclusive open and RebuildAll; records compared as a set (a key changed)
        kRepaired,       // exclusive open and the operation; records exactly as before, in `order`
        kRefused,        // the exclusive open fails too, files unchanged
    };
    enum Op { kRebuildAll, kPack, kAddPrimary };
    // Bytes to write over one file of the copied table, at an offset from the start of that file.
    // A case may carry several, applied in order.
    struct Patch {
        const char* file;
        std::size_t offset;
        std::vector<std::uint8_t> bytes;
    };
    // The code is what the read-only open must report, and the exclusive open too when the case is
    // refused. The ranges are half-open and count records of the undamaged table; none given means
    // the original order. With 9 records to a block, blocks 1 to 5 are records 0 to 45, blocks 6
    // to 9 are 45 to 81 and blocks 10 to 27 are 81 to 239, so {0, 45}, {81, 239}, {45, 81} says
    // that blocks 6 to 9 now come last.
    struct Case {
        const char* name;
        const char* table;
        std::vector<Patch> patches;
        Code code;
        Outcome outcome;
        const char* says = "";                               // in the exclusive open's error
        std::vector<std::pair<int, int>> order = {};         // record ranges of the repaired file
        Op op = kRebuildAll;
    };
    // Written over the first key of block 4, this repeats a key that block 1 already holds. A
    // block that has lost its links can then no longer be placed by its keys, and the open is
    // refused.
    const std::vector<std::uint8_t> firstKey = {0xC0, 0x8F, 0x48, 0, 0, 0, 0, 0};
    // The counts are one too many: 8 * 28 = 224 records become 225, and 26 * 9 + 5 = 239 become
    // 240 (0xF0). Spoiling one link leaves the neighbour's opposite link to go by, so the order is
    // restored in full. Spoiling the links from both sides cuts blocks off: keyed ones are placed
    // by their keys, unkeyed ones are appended. In the last case block 7 names block 2 as its
    // predecessor, a place block 3 already holds, so the open is refused.
    const Case cases[] = {
        {"first key in the .PX", "ORDERS.DB", {{"ORDERS.PX", hs + 6 + 14 + 3, {0x7F}}}, kErrIndexOutOfDate, kRebuilt},
        {"a record's key out of order", "ORDERS.DB", {{"ORDERS.DB", ob(2) + 6 + rs * 3 + 1, {0x7F}}}, kErrCorruptIndex,
         kRebuilt},
        {"a first record's key", "ORDERS.DB", {{"ORDERS.DB", ob(2) + 6 + 1, {0x00}}}, kErrCorruptIndex, kRebuilt},
        {".PX entry count too large", "ORDERS.DB", {{"ORDERS.PX", 0x06, {9}}}, kErrCorruptIndex, kRebuilt},
        {".PX leaf names another block", "ORDERS.DB", {{"ORDERS.PX", hs + 6 + 4, {0x80, 0x05}}}, kErrIndexOutOfDate,
         kRebuilt},
        {".PX root out of range", "ORDERS.DB", {{"ORDERS.PX", 0x1E, {7, 0}}}, kErrCorruptIndex, kRebuilt},
        {".PX block's next link", "ORDERS.DB", {{"ORDERS.PX", hs, {2, 0}}}, kErrCorruptIndex, kRebuilt},
        {".PX block's previous link", "ORDERS.DB", {{"ORDERS.PX", hs + 2, {3, 0}}}, kErrCorruptIndex, kRebuilt},
        {"block record count beyond capacity", "ORDERS.DB", {{"ORDERS.DB", ob(1) + 4, {0xFF, 0x7F}}}, kErrCorruptData,
         kRefused, "block 1 "},

        {"keyed: data block link out of range", "ORDERS.DB", {{"ORDERS.DB", ob(3), {50, 0}}}, kErrCorruptData,
         kRepaired},
        {"keyed: data block link forming a cycle", "ORDERS.DB", {{"ORDERS.DB", ob(4), {2, 0}}}, kErrCorruptData,
         kRepaired},
        {"keyed: table record count too large", "ORDERS.DB", {{"ORDERS.DB", 0x06, {225, 0}}}, kErrCorruptData,
         kRepaired},
        {"keyed: a cycle, repaired by a pack", "ORDERS.DB", {{"ORDERS.DB", ob(4), {2, 0}}}, kErrCorruptData, kRepaired,
         "", {}, kPack},
        {"keyed: a link out of range, repaired by adding the primary index", "ORDERS.DB",
         {{"ORDERS.DB", ob(3), {50, 0}}}, kErrCorruptData, kRepaired, "", {}, kAddPrimary},
        {"keyed: both links of block 4 broken, the block taken by its keys", "ORDERS.DB",
         {{"ORDERS.DB", ob(3), {50, 0}}, {"ORDERS.DB", ob(5) + 2, {50, 0}}}, kErrCorruptData, kRepaired},
        {"keyed: the block cut off repeats a key", "ORDERS.DB",
         {{"ORDERS.DB", ob(3), {50, 0}}, {"ORDERS.DB", ob(5) + 2, {50, 0}}, {"ORDERS.DB", ob(4) + 6, firstKey}},
         kErrCorruptData, kRefused, "blocks 1 and 4"},

        {"unkeyed: data block link out of range", "AREACODE.DB", {{"AREACODE.DB", ub(5), {200, 0}}}, kErrCorruptData,
         kRepaired},
        {"unkeyed: data block link forming a cycle", "AREACODE.DB", {{"AREACODE.DB", ub(10), {3, 0}}},
         kErrCorruptData, kRepaired},
        {"unkeyed: table record count too large", "AREACODE.DB", {{"AREACODE.DB", 0x06, {0xF0, 0}}}, kErrCorruptData,
         kRepaired},
        {"unkeyed: blocks 6 to 9 cut off, appended in block order", "AREACODE.DB",
         {{"AREACODE.DB", ub(5), {200, 0}}, {"AREACODE.DB", ub(10) + 2, {200, 0}}}, kErrCorruptData, kRepaired, "",
         {{0, 45}, {81, 239}, {45, 81}}},
        {"unkeyed: a block cut off claims a place already taken", "AREACODE.DB",
         {{"AREACODE.DB", ub(5), {200, 0}}, {"AREACODE.DB", ub(10) + 2, {200, 0}}, {"AREACODE.DB", ub(7) + 2, {2, 0}}},
         kErrCorruptData, kRefused, "blocks 3 and 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string table = c.table;
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable(table == "ORDERS.DB" ? "paradoxdriver/db" : "paradoxdriver/areas", table,
                                      tmp.path());
        // The reference records are read before the damage, from the intact copy; everything later
        // is measured against them.
        const auto recs = Records(tmp.path(), table);
        for (const auto& p : c.patches) {
            std::string bytes = testsupport::ReadFileBytes(tmp.path() / p.file);
            ASSERT_LE(p.offset + p.bytes.size(), bytes.size());
            std::copy(p.bytes.begin(), p.bytes.end(), bytes.begin() + std::ptrdiff_t(p.offset));
            testsupport::WriteFileBytes(tmp.path() / p.file, bytes);
        }
        // Taken after the patches: the read-only open, and an exclusive open that is refused, must
        // leave the damaged files exactly as they are.
        const auto damaged = DirBytes(tmp.path());
        Status st = OpenTable(tmp.path(), table);
        EXPECT_EQ(st.code(), c.code) << st.message();
        EXPECT_EQ(st.table(), table);
        EXPECT_EQ(DirBytes(tmp.path()), damaged);
        auto t = Table(tmp.path(), table);
        st = t->Open(OpenMode::kReadWriteExclusive);
        if (c.outcome == kRefused) {
            EXPECT_EQ(st.code(), c.code) << st.message();
            EXPECT_EQ(st.table(), table);
            EXPECT_NE(st.message().find(c.says), std::string::npos) << st.message();
            t.reset();
            EXPECT_EQ(DirBytes(tmp.path()), damaged);
            continue;
        }
        ASSERT_TRUE(st.ok()) << st.message();
        // The repair reaches the disk through whichever operation runs first after the exclusive
        // open, so a pack and an added primary index are tried as well as a rebuild.
        if (c.op == kPack) {
            st = t->Pack();
        } else if (c.op == kAddPrimary) {
            st = t->AddIndex(t->Indexes().at(0));
        } else {
            st = t->RebuildAll();
        }
        ASSERT_TRUE(st.ok()) << st.message();
        t.reset();
        st = OpenTable(tmp.path(), table);
        EXPECT_TRUE(st.ok()) << st.message();
        const auto after = Records(tmp.path(), table);
        // If only the .PX was damaged, the data is intact and the records must match as a set. If
        // a key byte in the data file was changed, that record's value differs and its place may
        // move, so only the number of records can be compared.
        if (c.outcome == kRebuilt) {
            if (std::string(c.patches[0].file) == "ORDERS.PX") {
                EXPECT_EQ(Sorted(after), Sorted(recs));
            } else {
                EXPECT_EQ(after.size(), recs.size());
            }
            continue;
        }
        std::vector<Record> want;
        // Puts the expected records together from the ranges, in the order the repaired file
        // should have them. From here on both the values and the order must match.
        for (const auto& [from, to] : c.order) want.insert(want.end(), recs.begin() + from, recs.begin() + to);
        if (c.order.empty()) want = recs;
        ASSERT_EQ(after.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(after[i].values, want[i].values) << "record " << i;
        for (const auto& e : fs::directory_iterator(tmp.path()))
            EXPECT_EQ(e.path().filename().string().find('~'), std::string::npos);   // nothing left beside
    }
}

// A pack drops the free blocks, fills every block and keeps every record and every memo reference.
TEST(ParadoxTable, PackKeepsEveryRecord) {
    ORDALO_REQUIRE_FIXTURES();
    const std::pair<const char*, const char*> tables[] = {
        {"dbdemos", "biolife.db"}, {"paradoxdriver/mtdemo", "FILMS.DB"}, {"dbdemos", "orders.db"},
        {"dbdemos", "customer.db"}, {"paradoxdriver/db", "CONTACTS.DB"}, {"paradoxdriver/areas", "AREACODE.DB"}};
    for (const auto& [sub, file] : tables) {
        SCOPED_TRACE(file);
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable(sub, file, tmp.path());
        const auto recs = Records(tmp.path(), file);
        // The whole memo file is kept for comparison. Packing moves records but must not move memo
        // contents, because the references kept inside the records would then point elsewhere.
        // Tables without a memo file skip the comparison.
        std::string memo;
        for (const auto& e : fs::directory_iterator(tmp.path()))
            if (Lower(e.path().extension().string()) == ".mb") memo = testsupport::ReadFileBytes(e.path());
        auto t = Table(tmp.path(), file);
        ASSERT_TRUE(t->Open(OpenMode::kReadWriteExclusive).ok());
        Status st = t->Pack();
        ASSERT_TRUE(st.ok()) << st.message();
        t.reset();
        st = OpenTable(tmp.path(), file);
        ASSERT_TRUE(st.ok()) << st.message();
        const auto after = Records(tmp.path(), file);
        ASSERT_EQ(after.size(), recs.size());
        for (std::size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(after[i].values, recs[i].values);
        std::unique_ptr<px::PxFile> f;
        ASSERT_TRUE(px::PxFile::Open(Env::Posix(), (tmp.path() / file).string(), false, LockKind::kNone, &f).ok());
        const auto& h = f->header();
        // No free block remains, and the blocks in use are all the blocks the file has. The block
        // count is the record count divided by the capacity and rounded up: 239 records at 9 to a
        // block give (239 + 8) / 9 = 27. Any block left partly empty before the last would raise
        // it.
        EXPECT_EQ(h.firstFree, 0);
        EXPECT_EQ(h.blocksInUse, h.fileBlocks);
        const std::size_t cap = std::size_t(h.capacity());
        EXPECT_EQ(h.fileBlocks, (recs.size() + cap - 1) / cap);
        for (const auto& e : fs::directory_iterator(tmp.path())) {
            EXPECT_EQ(e.path().filename().string().find('~'), std::string::npos);   // nothing left beside
            if (Lower(e.path().extension().string()) == ".mb") {
                EXPECT_EQ(testsupport::ReadFileBytes(e.path()), memo);
            }
        }
    }
}

namespace {
// A progress that lets a fixed number of steps pass and then asks for a stop at each later one.
// Text messages do not count and do not stop anything.
class CancelAfter : public Progress {
public:
    explicit CancelAfter(int n) : left_(n) {}
    // The counter is tested before it is lowered, so a value of 10 allows ten steps and stops the
    // eleventh, and 0 stops the very first.
    bool Step(std::uint64_t, std::uint64_t) override { return left_-- > 0; }
    bool Text(const std::string&) override { return true; }

private:
    int left_;
};
}  // namespace

// A pack never leaves an index behind the moved data blocks: one whose definition is lost refuses
// it and changes nothing; one whose definition can be read is rebuilt.
TEST(ParadoxTable, PackIsRefusedWhenASecondaryIndexCannotBeRead) {
    ORDALO_REQUIRE_FIXTURES();
    // Here the code is the result of Pack, not of an open. Losing the data file of the index loses
    // its definition, while losing only the tree file does not, since the tree can be built again.
    const struct {
        const char* name;
        void (*damage)(const fs::path& dir);
        Code code;
    } cases[] = {
        {"index data cut short", [](const fs::path& d) { fs::resize_file(d / "orders.x02", 0x40); }, kErrCorruptIndex},
        {"index data deleted", [](const fs::path& d) { fs::remove(d / "orders.x02"); }, kErrIndexMissing},
        {"tree file deleted", [](const fs::path& d) { fs::remove(d / "orders.y02"); }, kOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable("dbdemos", "orders.db", tmp.path());
        c.damage(tmp.path());
        const auto before = DirBytes(tmp.path());
        auto t = Table(tmp.path(), "orders.db");
        // The exclusive open accepts all three damaged tables; the refusal has to come from Pack
        // itself, before it writes anything.
        ASSERT_TRUE(t->Open(OpenMode::kReadWriteExclusive).ok());
        Status st = t->Pack();
        t.reset();
        EXPECT_EQ(st.code(), c.code) << st.message();
        if (c.code != kOk) {
            EXPECT_EQ(st.table(), "orders.db");
            // The message must name the index file at fault. It is lowered first, so the test does
            // not depend on the case in which the name is reported.
            EXPECT_NE(Lower(st.message()).find(".x02"), std::string::npos) << st.message();
            EXPECT_EQ(DirBytes(tmp.path()), before);
            continue;
        }
        st = OpenTable(tmp.path(), "orders.db");
        EXPECT_TRUE(st.ok()) << st.message();
        EXPECT_TRUE(fs::exists(tmp.path() / "orders.y02"));
    }
}

// The pre-flight of a rebuild judges the configured set as the rebuild builds it (the index files
// gone, each index added in turn, then all rebuilt): it refuses exactly what that build refuses,
// and changes nothing.
TEST(ParadoxTable, CanBuildSetRefusesWhatTheRebuildRefuses) {
    ORDALO_REQUIRE_FIXTURES();
    const IndexDesc primary{"", "CustNo", kIxPrimary | kIxUnique, "", true};
    // Returns the primary index followed by the requested number of composite ones, named G0, G1
    // and so on. All are on the same field, so what changes between the two calls is only how many
    // there are: ten fit the file names XG0 to XG9, and the eleventh finds none free.
    const auto composites = [&](int count) {
        std::vector<IndexDesc> out{primary};
        for (int i = 0; i < count; ++i) out.push_back(IndexDesc{"G" + std::to_string(i), "Company", kIxCaseInsensitive, "", true});
        return out;
    };
    const struct {
        const char* what;
        std::vector<IndexDesc> set;
        Code code;
    } cases[] = {
        {"10 composite indexes, XG0 to XG9", composites(10), kOk},
        {"11 composite indexes", composites(11), kErrNotSupported},
        {"a unique index over repeated values", {primary, IndexDesc{"ByCountry", "Country", kIxUnique, "", true}},
         kErrKeyViolation},
        {"one name for a single-field and a composite index",
         {IndexDesc{"Company", "Company", 0, "", true}, IndexDesc{"Company", "Company", kIxCaseInsensitive, "", true}},
         kErrDuplicateIndex},
        {"a primary index on a field that is not the first", {IndexDesc{"", "Company", kIxPrimary, "", true}},
         kErrPrimaryNotLeading},
        {"a field the table lacks", {primary, IndexDesc{"ByNone", "None", 0, "", true}}, kErrUnknownField},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable("dbdemos", "customer.db", tmp.path());
        const auto before = DirBytes(tmp.path());
        auto t = Table(tmp.path(), "customer.db");
        ASSERT_TRUE(t->Open(OpenMode::kReadWriteExclusive).ok());
        // The question is asked while the original index files are still in place, and the answer
        // must already be the one for a build that starts without them.
        const Status pre = t->CanBuildSet(c.set);
        t.reset();
        EXPECT_EQ(pre.code(), c.code) << pre.message();
        EXPECT_EQ(DirBytes(tmp.path()), before);

        // The index files are removed while no handle is open, so the next open starts from the
        // data file alone and staging cannot clash with the indexes the fixture came with.
        for (const char* f : {"customer.px", "customer.xg0", "customer.yg0"}) fs::remove(tmp.path() / f);
        auto b = Table(tmp.path(), "customer.db");
        ASSERT_TRUE(b->Open(OpenMode::kReadWriteExclusive).ok());
        // Starts out as success and keeps the first error: once a step fails, the remaining
        // indexes are not staged and the rebuild is not run. The refusal may thus come from
        // staging or from the rebuild; only its code has to equal the earlier answer.
        Status built;
        for (const IndexDesc& d : c.set)
            if (built.ok()) built = b->StageIndex(d);
        if (built.ok()) built = b->RebuildAll();
        EXPECT_EQ(built.code(), pre.code()) << built.message();
    }
}

TEST(ParadoxTable, CancelledPackLeavesEveryFile) {
    ORDALO_REQUIRE_FIXTURES();
    // Stops the pack at its first step, its eleventh and its 206th, so early and later stages are
    // both interrupted. The pack must really reach each of these steps, or it would finish and the
    // cancelled code would not appear. The handle has the same progress during Open, which must
    // succeed even with no steps left.
    for (int after : {0, 10, 205}) {
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable("dbdemos", "orders.db", tmp.path());
        const auto before = DirBytes(tmp.path());
        CancelAfter cancel(after);
        auto t = Table(tmp.path(), "orders.db", &cancel);
        ASSERT_TRUE(t->Open(OpenMode::kReadWriteExclusive).ok());
        EXPECT_EQ(t->Pack().code(), kErrCancelled);
        t.reset();
        EXPECT_EQ(DirBytes(tmp.path()), before);
    }
}

// Bad headers and truncated files give an engine error, never a crash.
TEST(ParadoxTable, TruncatedAndGarbageFilesAreErrors) {
    ORDALO_REQUIRE_FIXTURES();
    const std::string orig = testsupport::ReadFileBytes(testsupport::FixturesDir() / "dbdemos/biolife.db");
    testsupport::TempDir tmp;
    // The cuts run from an empty file, through lengths below 2048 bytes, to a file that only lacks
    // its end. The exclusive mode is used because it tolerates the most damage; a file it refuses
    // has nothing that could be repaired.
    for (std::size_t len : {std::size_t(0), std::size_t(10), std::size_t(0x60), std::size_t(2047), std::size_t(2048 + 100),
                            orig.size() - 2048 - 1000}) {
        SCOPED_TRACE(len);
        testsupport::WriteFileBytes(tmp.path() / "t.db", orig.substr(0, len));
        Status st = OpenTable(tmp.path(), "t.db", OpenMode::kReadWriteExclusive);
        EXPECT_FALSE(st.ok());
        EXPECT_TRUE(st.code() == kErrCorruptHeader || st.code() == kErrCorruptData) << st.message();
    }
}

// An unkeyed table whose header counts key fields passes its check (it has no primary index); a
// rebuild and a pack keep it unkeyed rather than failing on keys it never had.
TEST(ParadoxTable, UnkeyedTableWithAKeyFieldCountIsRebuiltAndPackedUnkeyed) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("paradoxdriver/areas", "AREACODE.DB", tmp.path());
    const auto recs = Records(tmp.path(), "AREACODE.DB");
    // Sets the header's key field count to 1 while the file type still says unkeyed. The type must
    // win: the read-only check passes, no index is listed, and after the pack the count is written
    // back as 0 and no .PX has appeared.
    PatchFile(tmp.path() / "AREACODE.DB", 0x23, {1, 0});
    ASSERT_TRUE(OpenTable(tmp.path(), "AREACODE.DB").ok());
    auto t = Table(tmp.path(), "AREACODE.DB");
    ASSERT_TRUE(t->Open(OpenMode::kReadWriteExclusive).ok());
    Status st = t->RebuildAll();
    EXPECT_TRUE(st.ok()) << st.message();
    st = t->Pack();
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_TRUE(t->Indexes().empty());
    t.reset();
    std::unique_ptr<px::PxFile> f;
    ASSERT_TRUE(px::PxFile::Open(Env::Posix(), (tmp.path() / "AREACODE.DB").string(), false, LockKind::kNone, &f).ok());
    EXPECT_EQ(f->header().fileType, px::kUnkeyedTable);
    EXPECT_EQ(f->header().keyFieldCount, 0);
    EXPECT_FALSE(fs::exists(tmp.path() / "AREACODE.PX"));
    const auto after = Records(tmp.path(), "AREACODE.DB");
    ASSERT_EQ(after.size(), recs.size());
    // The records are compared by position, because a table without a key has no order but the
    // stored one, and a pack must keep it.
    for (std::size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(after[i].values, recs[i].values) << "record " << i;
}
// A primary index of another number of fields rewrites the table with that key; the table then
// passes its own check.
TEST(ParadoxTable, NewPrimaryKeyLengthIsWrittenToTheTable) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("paradoxdriver/db", "ORDERS.DB", tmp.path());
    const auto recs = Records(tmp.path(), "ORDERS.DB");
    auto t = Table(tmp.path(), "ORDERS.DB");
    ASSERT_TRUE(t->Open(OpenMode::kReadWriteExclusive).ok());
    IndexDesc d;
    // The table is keyed on its first field, so that field is already unique; adding the second
    // cannot produce a key violation, and the request has to succeed.
    d.fields = t->Info().fields[0].name + ";" + t->Info().fields[1].name;
    d.options = kIxPrimary | kIxUnique;
    Status st = t->AddIndex(d);
    ASSERT_TRUE(st.ok()) << st.message();
    t.reset();
    st = OpenTable(tmp.path(), "ORDERS.DB");
    EXPECT_TRUE(st.ok()) << st.message();
    std::unique_ptr<px::PxFile> f;
    ASSERT_TRUE(px::PxFile::Open(Env::Posix(), (tmp.path() / "ORDERS.DB").string(), false, LockKind::kNone, &f).ok());
    EXPECT_EQ(f->header().keyFieldCount, 2);
    EXPECT_EQ(Sorted(Records(tmp.path(), "ORDERS.DB")), Sorted(recs));
}

// After a rewrite of the data file (a pack, a new primary key) the same handle goes on from the
// table as written: a rebuild there writes what it writes after closing and opening again.
TEST(ParadoxTable, RebuildAfterARewriteOnTheSameHandleEqualsOneAfterReopening) {
    ORDALO_REQUIRE_FIXTURES();
    const auto masked = [](const fs::path& dir) {
        auto files = DirBytes(dir);
        // Blanks four bytes in the secondary index files, which would otherwise differ between two
        // runs made at different moments. The second character of the extension selects them: .x02
        // and .yg0 match, while .px and .db do not and are compared in full. Files too short to
        // hold the field are left as they are.
        for (auto& [name, bytes] : files) {
            const std::string ext = Lower(fs::path(name).extension().string());
            if (ext.size() > 1 && (ext[1] == 'x' || ext[1] == 'y') && bytes.size() > 0x64)
                std::fill(bytes.begin() + 0x60, bytes.begin() + 0x64, '\0');   // last-update time
        }
        return files;
    };
    const auto newKey = [](TableFormat* t) {
        IndexDesc d;
        d.fields = t->Info().fields[0].name + ";" + t->Info().fields[1].name;
        d.options = kIxPrimary | kIxUnique;
        return t->AddIndex(d);
    };
    const struct {
        const char* sub;
        const char* file;
        bool pack;   // else a longer primary key
    } cases[] = {{"dbdemos", "customer.db", true},
                 {"dbdemos", "orders.db", true},
                 {"paradoxdriver/db", "ORDERS.DB", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::TempDir same, reopened;
        testsupport::CopyFixtureTable(c.sub, c.file, same.path());
        testsupport::CopyFixtureTable(c.sub, c.file, reopened.path());
        // Both copies go through the same rewrite and the same rebuild; the only difference is
        // that the second is closed and opened again in between. State that the first handle
        // failed to refresh after the rewrite would show up as differing files.
        for (const fs::path* dir : {&same.path(), &reopened.path()}) {
            auto t = Table(*dir, c.file);
            ASSERT_TRUE(t->Open(OpenMode::kReadWriteExclusive).ok());
            Status st = c.pack ? t->Pack() : newKey(t.get());
            ASSERT_TRUE(st.ok()) << st.message();
            if (dir == &reopened.path()) {
                // The assignment destroys the old handle before the new one is opened on the next
                // line, so the two never hold the table at the same time.
                t = Table(*dir, c.file);
                ASSERT_TRUE(t->Open(OpenMode::kReadWriteExclusive).ok());
            }
            st = t->RebuildAll();
            ASSERT_TRUE(st.ok()) << st.message();
        }
        EXPECT_TRUE(OpenTable(same.path(), c.file).ok());
        // Compares the names and contents of all files in both folders, apart from the blanked
        // times. The check above is still needed, since two equally wrong results would also be
        // equal.
        EXPECT_EQ(masked(same.path()), masked(reopened.path()));
        EXPECT_EQ(Records(same.path(), c.file).size(), Records(reopened.path(), c.file).size());
    }
}
