// Secondary indexes (.Xnn/.Ynn, .XGn/.YGn) against the real fixture tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "Fixtures.h"
#include "core/AtomicWriter.h"
#include "core/Format.h"
#include "paradox/PxFile.h"
#include "paradox/Secondary.h"
#include "paradox/SecondaryFile.h"

namespace fs = std::filesystem;
using namespace dbe;
using namespace dbe::paradox;

namespace {

// A table as it was on disk when Load ran. Build does not refresh it, so the tests load a second
// Table to see what a build wrote.
struct Table {
    FormatContext ctx;
    px::Header db;
    px::RecordSet records;
    // The change counter handed to BuildSecondary, which puts it in the X header. Load takes it
    // from the .px file's copy of its parent's counter, or from the table's own counter when there
    // is no primary key. It stays 0 for a keyed table with no .px beside it.
    std::uint8_t pxCounter = 0;
    std::vector<SecondaryIndex> indexes;

    // The name must match in case too: "orders.x02" does not find "orders.X02". The pointer goes
    // into the indexes vector, so it must not be used after that vector is filled again.
    const SecondaryIndex* Find(const std::string& xFile) const {
        for (const auto& ix : indexes)
            if (ix.xFile == xFile) return &ix;
        return nullptr;
    }
};

// Reads the header, the records, the counter and the index definitions from one directory. The
// ASSERTs leave only this function, so after a failure the calling test runs on with a partly
// filled Table.
void Load(const fs::path& dir, const std::string& name, Table* t) {
    t->ctx.env = Env::Posix();
    t->ctx.directory = dir.string() + "/";
    t->ctx.fileName = name;
    std::unique_ptr<px::PxFile> f;
    Status st = px::PxFile::Open(t->ctx.env, t->ctx.directory + name, false, LockKind::kNone, &f);
    ASSERT_TRUE(st.ok()) << st.message();
    t->db = f->header();
    t->records = {};
    ASSERT_TRUE(f->ReadChain(nullptr, &t->records).ok());
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string ext = e.path().extension().string();
        // The fixtures mix upper-case and lower-case extensions, so the extension is folded before
        // the comparison; the stem is compared as it stands. The cast keeps bytes above 0x7F from
        // reaching tolower as negative values.
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".px" && e.path().stem() == fs::path(name).stem()) {
            std::unique_ptr<px::PxFile> p;
            ASSERT_TRUE(px::PxFile::Open(t->ctx.env, e.path().string(), false, LockKind::kNone, &p).ok());
            t->pxCounter = p->header().parentCounter;
        }
    }
    // Without a primary key there is no .px to take the counter from, so the table's own counter
    // stands in.
    if (t->db.keyFieldCount == 0) t->pxCounter = t->db.ownCounter;
    // Runs last because it needs the header. A fault in a single index is kept in that index's
    // defect, so a table with a missing .Y file still loads.
    ASSERT_TRUE(FindSecondaryIndexes(t->ctx, t->db, &t->indexes).ok());
}

fs::path Fixture(const std::string& sub) { return testsupport::FixturesDir() / sub; }

// A data-type file's header and records.
struct DataFile {
    px::Header h;
    px::RecordSet records;
    px::IndexTree tree;   // for index-type files
};
// The file type decides which half is filled: records for a data type (a table or an X file), tree
// for an index type (a Y file). It returns a value, so it can only use EXPECT; a file that does
// not open gives an empty DataFile and a recorded failure.
DataFile ReadData(const fs::path& p) {
    DataFile d;
    std::unique_ptr<px::PxFile> f;
    Status st = px::PxFile::Open(Env::Posix(), p.string(), false, LockKind::kNone, &f);
    EXPECT_TRUE(st.ok()) << p << ": " << st.message();
    if (!st.ok()) return d;
    d.h = f->header();
    if (px::IsDataType(d.h.fileType))
        EXPECT_TRUE(f->ReadChain(nullptr, &d.records).ok());
    else
        EXPECT_TRUE(f->ReadIndexTree(&d.tree).ok());
    return d;
}

// Writes the index into t's own directory. An error from BuildSecondary returns before Commit is
// reached. t must still describe the files on disk, since its records, counter and list of indexes
// are what the builder works from.
Status Build(Table& t, const IndexDesc& desc) {
    AtomicWriter w(t.ctx.env, t.ctx.directory);
    DBE_RETURN_IF_ERROR(BuildSecondary(t.ctx, t.db, t.records, t.pxCounter, desc, t.indexes, &w));
    return w.Commit();
}

// Lower-case digits, because the result is compared as text with the dump from pxlib.
std::string Hex(const std::uint8_t* p, int n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) s += d[p[i] >> 4], s += d[p[i] & 15];
    return s;
}

// What pxlib reads from a data file: field names, then the records in hex.
std::string PxlibDump(const fs::path& p) {
    const std::string cmd = std::string(PXSEC_PXLIB_DUMP) + " '" + p.string() + "'";
    // pclose runs only for a pipe that was opened. If popen fails, the loop is skipped and the
    // result is empty, which can never equal OurDump's text, as that holds at least two line ends.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buf[4096];
    while (pipe && fgets(buf, sizeof buf, pipe.get())) out += buf;
    return out;
}

// Must give the layout of pxlib's dump exactly: field names joined by semicolons, the number of
// key fields, then a line of hex for each record. An X file over CustNo in a table keyed on
// OrderNo starts with "CustNo;OrderNo;Blk Num" and then "2".
std::string OurDump(const DataFile& d) {
    std::string s;
    for (std::size_t i = 0; i < d.h.fields.size(); ++i) s += (i ? ";" : "") + d.h.fields[i].name;
    s += "\n" + std::to_string(d.h.keyFieldCount) + "\n";
    for (std::size_t i = 0; i < d.records.count(); ++i) s += Hex(d.records.at(i), d.records.recordSize) + "\n";
    return s;
}

// One index to look at. The check test uses every member; the rebuild test uses only sub, table
// and xFile.
struct CheckCase {
    const char* sub;
    const char* table;
    const char* xFile;
    Code code;
    const char* detail;   // expected start of the detail when failing
};

// The fixtures are loaded where they lie, without a temporary copy, since this test builds
// nothing.
TEST(Secondary, EveryFixtureIndexPassesTheCheckButTheStaleMaintainedOne) {
    ORDALO_REQUIRE_FIXTURES();
    const CheckCase cases[] = {
        {"dbdemos", "customer.db", "customer.xg0", kOk, ""},
        {"dbdemos", "employee.db", "employee.xg0", kOk, ""},
        {"dbdemos", "events.db", "events.xg0", kErrIndexOutOfDate, "events.xg0: holds 16 entries, the table has 23 records"},
        {"dbdemos", "orders.db", "orders.x02", kOk, ""},
        {"paradoxdriver/db", "CUSTOMER.DB", "CUSTOMER.X06", kOk, ""},
        {"paradoxdriver/joins", "C.DB", "C.X02", kOk, ""},
        {"paradoxdriver/joins", "C.DB", "C.X03", kOk, ""},
        {"paradoxdriver/joins", "fk1.db", "fk1.x02", kOk, ""},
        {"paradoxdriver/joins", "fk2.db", "fk2.x02", kOk, ""},
        {"paradoxdriver/joins", "fk4.db", "fk4.XG0", kOk, ""},
        {"paradoxdriver/joins", "to_multiple.db", "to_multiple.X02", kOk, ""},
        {"paradox-reader", "testtab.DB", "testtab.XG0", kOk, ""},
        {"pxlib", "TypSammlung.DB", "TypSammlung.X02", kOk, ""},
        {"pxlib", "TypSammlung.DB", "TypSammlung.X0C", kOk, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xFile);
        Table t;
        Load(Fixture(c.sub), c.table, &t);
        const SecondaryIndex* ix = t.Find(c.xFile);
        ASSERT_NE(ix, nullptr);
        const Status st = CheckSecondary(t.ctx, t.db, t.records, *ix);
        EXPECT_EQ(st.code(), c.code) << st.message();
        // rfind from position 0 asks whether the detail starts with the expected text. An empty
        // expectation matches at 0 whatever the detail is, so the kOk cases demand nothing here.
        EXPECT_EQ(st.detail().rfind(c.detail, 0), 0u) << st.message();
        if (!st.ok()) {
            // A failing check must also name the table; an OK status is not asked for one.
            EXPECT_EQ(st.table(), c.table);
        }
    }
}

// Compares the definition FindSecondaryIndexes works out from the files with values written down
// by hand. The names are bytes as stored: "Z\xe4hler" holds the single byte 0xE4, and the escape
// ends there because h is no hex digit.
TEST(Secondary, DefinitionsReadFromTheIndexFiles) {
    ORDALO_REQUIRE_FIXTURES();
    struct Case {
        const char* sub;
        const char* table;
        const char* xFile;
        const char* name;
        const char* fields;
        std::uint8_t options;
        bool maintained;
        const char* yFile;
    } cases[] = {
        {"dbdemos", "customer.db", "customer.xg0", "ByCompany", "Company", kIxCaseInsensitive, true, "customer.yg0"},
        {"dbdemos", "employee.db", "employee.xg0", "ByName", "LastName;FirstName", kIxCaseInsensitive, true, "employee.yg0"},
        {"dbdemos", "events.db", "events.xg0", "Date_Time", "Event_Date;Event_Time", kIxCaseInsensitive, true, "events.yg0"},
        {"dbdemos", "orders.db", "orders.x02", "CustNo", "CustNo", 0, true, "orders.y02"},
        {"paradoxdriver/joins", "fk4.db", "fk4.XG0", "reference", "FK1;FK", 0, true, "fk4.YG0"},
        {"pxlib", "TypSammlung.DB", "TypSammlung.X0C", "Z\xe4hler", "Z\xe4hler", 0, false, "TypSammlung.Y0C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xFile);
        Table t;
        Load(Fixture(c.sub), c.table, &t);
        const SecondaryIndex* ix = t.Find(c.xFile);
        ASSERT_NE(ix, nullptr);
        // The defect is looked at first because the definition of an index with a missing or
        // unreadable file proves little.
        EXPECT_TRUE(ix->defect.ok()) << ix->defect.message();
        EXPECT_EQ(ix->desc.name, c.name);
        EXPECT_EQ(ix->desc.fields, c.fields);
        EXPECT_EQ(ix->desc.options, c.options);
        EXPECT_EQ(ix->desc.maintained, c.maintained);
        EXPECT_EQ(ix->yFile, c.yFile);
    }
}

// Rebuilding each maintained index gives the original X records in the original order, and a Y
// with the original's leaves; pxlib reads the rebuilt X as a table with the same records.
TEST(Secondary, RebuildGivesTheOriginalRecordsAndTree) {
    ORDALO_REQUIRE_FIXTURES();
    const CheckCase cases[] = {
        {"dbdemos", "customer.db", "customer.xg0", kOk, ""},
        {"dbdemos", "employee.db", "employee.xg0", kOk, ""},
        {"dbdemos", "orders.db", "orders.x02", kOk, ""},
        {"paradoxdriver/joins", "C.DB", "C.X02", kOk, ""},
        {"paradoxdriver/joins", "C.DB", "C.X03", kOk, ""},
        {"paradoxdriver/joins", "fk1.db", "fk1.x02", kOk, ""},
        {"paradoxdriver/joins", "fk4.db", "fk4.XG0", kOk, ""},
        {"paradoxdriver/joins", "to_multiple.db", "to_multiple.X02", kOk, ""},
        {"paradox-reader", "testtab.DB", "testtab.XG0", kOk, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xFile);
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable(c.sub, c.table, tmp.path());
        Table t;
        Load(tmp.path(), c.table, &t);
        const SecondaryIndex* ix = t.Find(c.xFile);
        ASSERT_NE(ix, nullptr);
        const std::string yFile = ix->yFile;
        // The originals come from the fixture directory because the build replaces the copies in
        // tmp under the same names.
        const DataFile oldX = ReadData(Fixture(c.sub) / c.xFile), oldY = ReadData(Fixture(c.sub) / yFile);

        // The definition used is the one read back from the original file, so a mistake in reading
        // it shows up below as a header that differs.
        const Status st = Build(t, ix->desc);
        ASSERT_TRUE(st.ok()) << st.message();
        const DataFile newX = ReadData(tmp.path() / c.xFile), newY = ReadData(tmp.path() / yFile);
        EXPECT_EQ(newX.h.fileType, oldX.h.fileType);
        EXPECT_EQ(newX.h.options, oldX.h.options);
        EXPECT_EQ(newX.h.indexField, oldX.h.indexField);
        EXPECT_EQ(newX.h.keyFieldCount, oldX.h.keyFieldCount);
        EXPECT_EQ(newX.h.indexName, oldX.h.indexName);
        EXPECT_EQ(newX.h.sortOrderId, oldX.h.sortOrderId);
        ASSERT_EQ(newX.h.fields.size(), oldX.h.fields.size());
        for (std::size_t i = 0; i < oldX.h.fields.size(); ++i) {
            EXPECT_EQ(newX.h.fields[i].name, oldX.h.fields[i].name);
            EXPECT_EQ(newX.h.fields[i].type, oldX.h.fields[i].type);
            EXPECT_EQ(newX.h.fields[i].number, oldX.h.fields[i].number);
        }
        // The keys, in order; the block number after them is the record's block now, where the
        // original may hold an older one.
        ASSERT_EQ(newX.records.count(), oldX.records.count());
        // The key covers the indexed fields and the primary key but not the block number. For
        // customer.xg0 that is 38 of the 40 bytes in a record.
        const int keyLen = oldX.h.keyLength();
        for (std::size_t i = 0; i < oldX.records.count(); ++i)
            EXPECT_EQ(Hex(newX.records.at(i), keyLen), Hex(oldX.records.at(i), keyLen)) << "entry " << i + 1;
        EXPECT_EQ(newY.h.fileType, oldY.h.fileType);
        // Our X blocks are full; where the original's were too, the trees are the same.
        EXPECT_EQ(newY.tree.levels, oldY.tree.levels);
        // The number of records under each leaf entry shows how the X blocks are filled. Only when
        // the two lists agree do the entries cover the same records, so only then can their first
        // keys and child blocks be compared.
        std::vector<int> oldCounts, newCounts;
        for (const auto& e : oldY.tree.leaves) oldCounts.push_back(e.count);
        for (const auto& e : newY.tree.leaves) newCounts.push_back(e.count);
        if (oldCounts == newCounts) {
            for (std::size_t i = 0; i < oldY.tree.leaves.size(); ++i) {
                EXPECT_EQ(newY.tree.leaves[i].key, oldY.tree.leaves[i].key);
                EXPECT_EQ(newY.tree.leaves[i].child, oldY.tree.leaves[i].child);
            }
        } else {
            EXPECT_STREQ(c.xFile, "orders.x02");   // the one fixture X written with partly filled blocks
        }
        // Two links between files: the Y repeats the X's own counter, and the X repeats the
        // counter Load took for the table's primary index.
        EXPECT_EQ(newY.h.parentCounter, newX.h.ownCounter);
        EXPECT_EQ(newX.h.pxCounterCopy, t.pxCounter);

        // Loaded afresh so that the check runs on what is now on disk and not on the state from
        // before the build.
        Table again;
        Load(tmp.path(), c.table, &again);
        const Status check = CheckSecondary(again.ctx, again.db, again.records, *again.Find(c.xFile));
        EXPECT_TRUE(check.ok()) << check.message();
        if (newX.records.count() > 0) {
            EXPECT_EQ(PxlibDump(tmp.path() / c.xFile), OurDump(newX));
        }
    }
}

// Opens a table through the engine's own interface, where Load goes to the files directly. The
// table is returned even if Open failed, with the failure recorded, because a function returning a
// value cannot use ASSERT.
std::unique_ptr<TableFormat> OpenFormat(const fs::path& dir, const std::string& file, OpenMode mode) {
    FormatContext ctx;
    ctx.env = Env::Posix();
    ctx.directory = dir.string() + "/";
    ctx.fileName = file;
    ctx.progress = NoProgress();
    auto t = MakeParadoxTable(ctx);
    const Status st = t->Open(mode);
    EXPECT_TRUE(st.ok()) << st.message();
    return t;
}

std::vector<std::string> FieldNames(const DataFile& d) {
    std::vector<std::string> names;
    for (const auto& f : d.h.fields) names.push_back(f.name);
    return names;
}

// orders.db keyed on OrderNo;CustNo: every secondary index record holds the index's fields and then
// the whole primary key, a key field that is also indexed a second time; the files read back with
// their definitions and pass the open-time check.
TEST(Secondary, KeyFieldsAreRepeatedAfterTheIndexFields) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("dbdemos", "orders.db", tmp.path());
    {
        // The braces destroy the exclusively opened table before its files are read directly
        // below.
        auto t = OpenFormat(tmp.path(), "orders.db", OpenMode::kReadWriteExclusive);
        // The new primary key comes first, and with it the existing orders.x02 has to change: its
        // expected record below ends with both key fields, although no call here names that index.
        Status st = t->AddIndex({"", "OrderNo;CustNo", std::uint8_t(kIxPrimary | kIxUnique), "", true});
        ASSERT_TRUE(st.ok()) << st.message();
        st = t->AddIndex({"ByOrder", "OrderNo", kIxCaseInsensitive, "", true});
        ASSERT_TRUE(st.ok()) << st.message();
        st = t->AddIndex({"ByCustOrder", "CustNo;OrderNo", 0, "", true});
        ASSERT_TRUE(st.ok()) << st.message();
    }
    // The record sizes follow from fields of 8 bytes and a block number of 2. orders.x02 has 3 * 8
    // + 2 = 26 bytes, orders.xg1 has 4 * 8 + 2 = 34. In orders.xg1 CustNo and OrderNo carry their
    // table numbers 2 and 1, and the three fields after them carry their places 3, 4 and 5.
    struct Case {
        const char* xFile;
        std::vector<std::string> fields;
        int keyFields, recordSize;
        std::vector<std::uint16_t> numbers;   // table field for an indexed field, else place in the record
    } cases[] = {
        {"orders.x02", {"CustNo", "OrderNo", "CustNo", "Blk Num"}, 3, 26, {2, 2, 3, 4}},
        {"orders.xg0", {"OrderNo", "OrderNo", "CustNo", "Blk Num"}, 3, 26, {1, 2, 3, 4}},
        {"orders.xg1", {"CustNo", "OrderNo", "OrderNo", "CustNo", "Blk Num"}, 4, 34, {2, 1, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xFile);
        const DataFile x = ReadData(tmp.path() / c.xFile);
        EXPECT_EQ(FieldNames(x), c.fields);
        EXPECT_EQ(x.h.keyFieldCount, c.keyFields);
        EXPECT_EQ(x.h.recordSize, c.recordSize);
        std::vector<std::uint16_t> numbers;
        for (const auto& f : x.h.fields) numbers.push_back(f.number);
        EXPECT_EQ(numbers, c.numbers);
        // One entry for each record of orders.db.
        ASSERT_EQ(x.records.count(), 205u);
        EXPECT_EQ(PxlibDump(tmp.path() / c.xFile), OurDump(x));
        // The repeated key field holds the table's bytes, not the folded or reordered copy.
        for (std::size_t i = 0; i < x.records.count(); ++i) {
            const std::uint8_t* r = x.records.at(i);
            // Counted from the end, where the last three fields are OrderNo, CustNo and Blk Num.
            // orders.xg1 has five fields, so the key starts at field 2, byte 16; orders.xg0 has
            // four, so it starts at field 1, byte 8.
            const int at = int(c.fields.size()) - 3;   // the primary key's first field
            const std::string orderNo(reinterpret_cast<const char*>(r + at * 8), 8);
            // Where OrderNo stands as an indexed field: first in orders.xg0, second in orders.xg1.
            // orders.x02 holds it once, as part of the key, so both places are 1 there.
            const int own = c.fields[0] == "OrderNo" ? 0 : 1;
            EXPECT_EQ(orderNo, std::string(reinterpret_cast<const char*>(r + own * 8), 8)) << "entry " << i + 1;
        }
        // "orders." is seven characters long, so position 7 is the x: orders.x02 becomes
        // orders.y02. The Y has the key fields only, without the block number.
        const DataFile y = ReadData(tmp.path() / (std::string(c.xFile).replace(7, 1, "y")));
        EXPECT_EQ(int(y.h.fields.size()), c.keyFields);
    }

    auto t = OpenFormat(tmp.path(), "orders.db", OpenMode::kReadOnlyShared);
    std::vector<std::string> defs;
    // Each definition becomes one string, name=fields/options, and the list is sorted so that the
    // order Indexes gives does not matter. The primary index has no name, so its string starts
    // with "=" and sorts before the letters.
    for (const auto& d : t->Indexes()) defs.push_back(d.name + "=" + d.fields + "/" + std::to_string(d.options));
    std::sort(defs.begin(), defs.end());
    EXPECT_EQ(defs, (std::vector<std::string>{"=OrderNo;CustNo/" + std::to_string(kIxPrimary | kIxUnique),
                                              "ByCustOrder=CustNo;OrderNo/0",
                                              "ByOrder=OrderNo/" + std::to_string(kIxCaseInsensitive), "CustNo=CustNo/0"}));
    Table again;
    Load(tmp.path(), "orders.db", &again);
    for (const auto& ix : again.indexes) {
        SCOPED_TRACE(ix.xFile);
        const Status st = CheckSecondary(again.ctx, again.db, again.records, ix);
        EXPECT_TRUE(st.ok()) << st.message();
    }
}

// Files written before key fields were repeated list a key field that is also indexed once; the
// field numbers tell that layout from the repeated one, so the index keeps both of its fields and a
// rebuild writes it in the repeated layout.
TEST(Secondary, IndexListingAKeyFieldOnceKeepsItsDefinition) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("dbdemos", "orders.db", tmp.path());
    {
        Table t;
        Load(tmp.path(), "orders.db", &t);
        // orders.db is still keyed on OrderNo alone here, so this writes CustNo, OrderNo, OrderNo,
        // Blk Num: the four fields asserted below, 8 + 8 + 8 + 2 = 26 bytes a record.
        ASSERT_TRUE(Build(t, {"ByCustOrder", "CustNo;OrderNo", 0, "", true}).ok());
    }
    // Rewrite orders.xg0/.yg0 without the second OrderNo: CustNo, OrderNo, Blk Num.
    sec::FileBytes f;
    ASSERT_TRUE(sec::LoadFile(Env::Posix(), tmp.path().string() + "/", "orders.xg0", &f).ok());
    sec::XHeader h;
    ASSERT_TRUE(sec::ParseXHeader(f, &h).ok());
    ASSERT_EQ(h.fields.size(), 4u);
    // The blocks are visited along their chain, which gives the records in key order whatever
    // order the blocks have in the file. WriteXFile needs them in that order.
    std::vector<sec::ChainBlock> chain;
    ASSERT_TRUE(sec::WalkChain(f, h, &chain).ok());
    std::vector<std::uint8_t> records;
    for (const auto& b : chain)
        for (int k = 0; k < b.count; ++k) {
            // Of the 26 bytes, 0 to 15 (CustNo and the indexed OrderNo) and 24 to 25 (the block
            // number) are kept. Dropping 16 to 23, the repeated OrderNo, leaves records of 18
            // bytes.
            const std::uint8_t* r = f.bytes.data() + b.offset + std::size_t(k) * 26;
            records.insert(records.end(), r, r + 16);
            records.insert(records.end(), r + 24, r + 26);
        }
    sec::XLayout x;
    // Type, counters, sort order and index name are carried over from the engine's own file, so
    // the new file differs in its layout only.
    x.type = h.type, x.blockCode = h.blockCode, x.sortByte = h.sortByte, x.version = h.version, x.flags = h.flags;
    x.firstField = h.firstField, x.unknown12 = h.unknown12, x.ownCounter = h.ownCounter;
    x.structureCounter = h.structureCounter, x.pxCounter = h.pxCounter, x.keyFields = 2;
    x.fields = {h.fields[0], h.fields[1], h.fields[3]};
    // These numbers are what marks the older layout. OrderNo carries 1, its number in the table,
    // so it is an indexed field; as an appended key field it would carry its place in the record,
    // 2. Blk Num carries its place, 3.
    x.fieldNumbers = {2, 1, 3};
    x.sortOrderId = h.sortOrderId, x.indexName = h.indexName, x.fileName = "orders.xg0";
    // Filled by WriteXFile and then used by BuildYFile, so the X must be written before the Y.
    std::vector<sec::LeafEntry> leaves;
    {
        std::unique_ptr<RandomAccessFile> out;
        ASSERT_TRUE(Env::Posix()->Create((tmp.path() / "orders.xg0").string(), &out).ok());
        ASSERT_TRUE(sec::WriteXFile(out.get(), x, records.size() / 18, 16,
                                    [&](std::size_t i) { return records.data() + i * 18; }, &leaves).ok());
    }
    sec::YLayout y;
    // A tree entry is the 16 bytes of key plus 6 more, hence 22.
    y.type = 7, y.blockCode = sec::YBlockCodeFor(22), y.sortByte = h.sortByte, y.version = h.version;
    // The Y must repeat the X's own counter, and it describes two key fields of 8 bytes each,
    // matching keyFields in the X.
    y.parentCounter = h.ownCounter, y.descriptors = {{0x06, 8}, {0x06, 8}}, y.fileName = "orders.yg0";
    const auto yBytes = sec::BuildYFile(y, 16, leaves);
    testsupport::WriteFileBytes(tmp.path() / "orders.yg0", std::string(yBytes.begin(), yBytes.end()));

    Table t;
    Load(tmp.path(), "orders.db", &t);
    const SecondaryIndex* ix = t.Find("orders.xg0");
    ASSERT_NE(ix, nullptr);
    EXPECT_EQ(ix->desc.fields, "CustNo;OrderNo");
    // The older layout has to pass the check as it is, before anything is rebuilt.
    Status st = CheckSecondary(t.ctx, t.db, t.records, *ix);
    EXPECT_TRUE(st.ok()) << st.message();
    ASSERT_TRUE(Build(t, ix->desc).ok());
    EXPECT_EQ(FieldNames(ReadData(tmp.path() / "orders.xg0")),
              (std::vector<std::string>{"CustNo", "OrderNo", "OrderNo", "Blk Num"}));
    Table again;
    Load(tmp.path(), "orders.db", &again);
    EXPECT_EQ(again.Find("orders.xg0")->desc.fields, "CustNo;OrderNo");
    st = CheckSecondary(again.ctx, again.db, again.records, *again.Find("orders.xg0"));
    EXPECT_TRUE(st.ok()) << st.message();
}

// Overwrites bytes in place. The patch must end inside the file: one running past the end would
// make the file longer, and a start beyond the end throws.
void PatchFile(const fs::path& p, std::size_t at, const std::string& bytes) {
    std::string s = testsupport::ReadFileBytes(p);
    s.replace(at, bytes.size(), bytes);
    testsupport::WriteFileBytes(p, s);
}

// Damaged copies of customer.xg0/.yg0 fail with the expected fault and pass after a rebuild, the
// table's own file untouched.
TEST(Secondary, DamageIsFoundAndARebuildMendsIt) {
    ORDALO_REQUIRE_FIXTURES();
    // Offsets in customer.xg0: a header of 0x800 bytes, then blocks of 0x800 bytes. Each block
    // starts with 6 bytes (next link, previous link, offset of the last record), then records of
    // 40 bytes: 38 of key and 2 of block number. A block takes (2048 - 6) / 40 = 51 records, so 55
    // entries fill block 1 and put 4 in block 2.
    const std::size_t block1 = 0x800, block2 = 0x1000, rs = 40;
    // One kind of damage and the fault it must give. Empty bytes stand for the case that needs two
    // patches, and at is then unused. The byte strings are given a length because some contain a
    // zero byte, where a plain literal would end.
    struct Damage {
        const char* what;
        const char* file;
        std::size_t at;
        std::string bytes;
        Code code;
        const char* detail;
    } cases[] = {
        // Count 55 -> 54 and block 2 holding 3 records instead of 4.
        {"X record dropped", "customer.xg0", 0, "", kErrIndexOutOfDate, "customer.xg0: holds 54 entries"},
        {"key changed", "customer.xg0", block1 + 6 + 10, "C", kErrIndexOutOfDate, "customer.xg0: entry 1 differs"},
        {"keys swapped out of order", "customer.xg0", block1 + 6, "Z", kErrCorruptIndex, "customer.xg0: entries 1 and 2 are out of order"},
        {"tree count wrong", "customer.yg0", 0x800 + 6 + 38 + 2, std::string("\x80\x32", 2), kErrCorruptIndex, "customer.yg0: tree entry 1"},
        {"chain loops", "customer.xg0", block2 + 0, std::string("\x01\x00", 2), kErrCorruptIndex, "customer.xg0: block chain"},
        {"tree block's next link changed", "customer.yg0", 0x800, std::string("\x01\x00", 2), kErrCorruptIndex,
         "customer.yg0: tree block chain forms a cycle"},
        {"tree block's previous link changed", "customer.yg0", 0x802, std::string("\x02\x00", 2), kErrCorruptIndex,
         "customer.yg0: tree block 1 links back to 2"},
        // Stale block numbers pass; one past the table's blocks does not.
        {"block number stale", "customer.xg0", block1 + 6 + 38, std::string("\x80\x07", 2), kOk, ""},
        {"entry names a block beyond the table", "customer.xg0", block1 + 6 + 38, std::string("\x80\xC8", 2),
         kErrCorruptIndex, "customer.xg0: entry 1 names block 200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable("dbdemos", "customer.db", tmp.path());
        const std::string dbBefore = testsupport::ReadFileBytes(tmp.path() / "customer.db");
        if (c.bytes.empty()) {
            // The record count at offset 6 of the header, low byte first: 0x36 is 54.
            PatchFile(tmp.path() / c.file, 6, std::string("\x36\x00", 2));
            // A block stores the offset of its last record and not a count. With 3 records of 40
            // bytes the last one starts at 2 * 40 = 80; header and block then agree on 54, so the
            // fault found is the lost entry.
            PatchFile(tmp.path() / c.file, block2 + 4, std::string(1, char(2 * rs)) + '\0');
        } else {
            PatchFile(tmp.path() / c.file, c.at, c.bytes);
        }
        Table t;
        Load(tmp.path(), "customer.db", &t);
        // The table's records are intact, so they serve as the truth the damaged index is measured
        // against.
        const Status st = CheckSecondary(t.ctx, t.db, t.records, *t.Find("customer.xg0"));
        EXPECT_EQ(st.code(), c.code) << st.message();
        EXPECT_EQ(st.detail().rfind(c.detail, 0), 0u) << st.message();
        if (!st.ok()) {
            EXPECT_EQ(st.index(), "ByCompany");
        }

        // The definition comes from the damaged index itself: the patches hit counts, links, keys
        // and block numbers but leave the fields and the name readable. The entries are made anew
        // from the table's records.
        ASSERT_TRUE(Build(t, t.Find("customer.xg0")->desc).ok());
        Table again;
        Load(tmp.path(), "customer.db", &again);
        const Status after = CheckSecondary(again.ctx, again.db, again.records, *again.Find("customer.xg0"));
        EXPECT_TRUE(after.ok()) << after.message();
        EXPECT_EQ(testsupport::ReadFileBytes(tmp.path() / "customer.db"), dbBefore);
        // The rebuild writes the block the record is in now.
        EXPECT_EQ(testsupport::ReadFileBytes(tmp.path() / "customer.xg0").substr(block1 + 6 + 38, 2), std::string("\x80\x02", 2));
    }
}

// Without its Y the index is still listed, so that it can be named and rebuilt, and the check
// reports the same code as the defect.
TEST(Secondary, MissingTreeFileIsADefectOfTheIndex) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("dbdemos", "orders.db", tmp.path());
    fs::remove(tmp.path() / "orders.y02");
    Table t;
    Load(tmp.path(), "orders.db", &t);
    const SecondaryIndex* ix = t.Find("orders.x02");
    ASSERT_NE(ix, nullptr);
    EXPECT_EQ(ix->defect.code(), kErrIndexMissing);
    EXPECT_EQ(CheckSecondary(t.ctx, t.db, t.records, *ix).code(), kErrIndexMissing);
}

// A sort order whose collation is not reproduced: Alpha keys are refused before any file is
// written; other keys build.
TEST(Secondary, UnreproducedCollationRefusesAlphaKeysOnly) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("paradoxdriver/db", "CUSTOMER.DB", tmp.path());
    // ANSII850 is reproduced; DBWINWE0 (one source only) is not.
    std::string db = testsupport::ReadFileBytes(tmp.path() / "CUSTOMER.DB");
    const auto at = db.find("ANSII850");
    ASSERT_NE(at, std::string::npos);
    // Both names have eight characters, so no later byte of the file moves.
    db.replace(at, 8, "DBWINWE0");
    db[0x29] = 0x40;
    testsupport::WriteFileBytes(tmp.path() / "CUSTOMER.DB", db);
    Table t;
    Load(tmp.path(), "CUSTOMER.DB", &t);
    const IndexDesc city{"City", "City", 0, "", true};
    // The refusal can be had from the header alone, before a writer exists.
    EXPECT_EQ(CanBuildSecondary(t.db, city).code(), kErrCollation);
    std::vector<std::string> before;
    for (const auto& e : fs::directory_iterator(tmp.path())) before.push_back(e.path().filename().string());
    {
        AtomicWriter w(t.ctx.env, t.ctx.directory);
        EXPECT_EQ(BuildSecondary(t.ctx, t.db, t.records, t.pxCounter, city, t.indexes, &w).code(), kErrCollation);
        std::vector<std::string> during;
        // Listed while w is still alive, so a file started by the refused build would be counted
        // before the writer's destructor could take it away.
        for (const auto& e : fs::directory_iterator(tmp.path())) during.push_back(e.path().filename().string());
        EXPECT_EQ(during.size(), before.size());
    }
    // DateEntered is not an Alpha field, so its order does not depend on the collation and the
    // same table accepts this index.
    const IndexDesc byDate{"ByDate", "DateEntered", kIxDescending, "", true};
    ASSERT_TRUE(CanBuildSecondary(t.db, byDate).ok());
    ASSERT_TRUE(Build(t, byDate).ok());
    Table again;
    Load(tmp.path(), "CUSTOMER.DB", &again);
    // A descending index takes a group name, here in upper case like the table's own name.
    const SecondaryIndex* ix = again.Find("CUSTOMER.XG0");
    ASSERT_NE(ix, nullptr);
    EXPECT_EQ(ix->desc.options, kIxDescending);
    EXPECT_TRUE(CheckSecondary(again.ctx, again.db, again.records, *ix).ok());
}

// New indexes take the names their kind calls for and read back with their definitions.
TEST(Secondary, NewIndexesAreNamedByKindAndReadBack) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("dbdemos", "orders.db", tmp.path());
    // The cases share one directory and build on each other, so their order matters: ByTerms
    // becomes orders.xg1 only because ByCity has taken orders.xg0. EmpNo, a plain index named
    // after its one field, takes that field's number, 5. ByTerms also has one field but is
    // descending and has a name of its own, so it gets a group name.
    struct Case {
        IndexDesc desc;
        const char* xFile;
        const char* yFile;
    } cases[] = {
        {{"EmpNo", "EmpNo", 0, "", true}, "orders.x05", "orders.y05"},
        {{"ByCity", "ShipToCity;SaleDate", kIxCaseInsensitive, "", true}, "orders.xg0", "orders.yg0"},
        {{"ByTerms", "Terms", kIxDescending, "", true}, "orders.xg1", "orders.yg1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xFile);
        Table t;
        // Loaded again in each round so that the builder sees which names the earlier rounds have
        // taken.
        Load(tmp.path(), "orders.db", &t);
        const Status st = Build(t, c.desc);
        ASSERT_TRUE(st.ok()) << st.message();
        Table again;
        Load(tmp.path(), "orders.db", &again);
        const SecondaryIndex* ix = again.Find(c.xFile);
        ASSERT_NE(ix, nullptr);
        EXPECT_EQ(ix->yFile, c.yFile);
        EXPECT_EQ(ix->desc.name, c.desc.name);
        EXPECT_EQ(ix->desc.fields, c.desc.fields);
        EXPECT_EQ(ix->desc.options, c.desc.options);
        EXPECT_TRUE(ix->desc.maintained);
        const Status check = CheckSecondary(again.ctx, again.db, again.records, *ix);
        EXPECT_TRUE(check.ok()) << check.message();
        const DataFile x = ReadData(tmp.path() / c.xFile);
        EXPECT_EQ(PxlibDump(tmp.path() / c.xFile), OurDump(x));
    }
}

// On a table without a primary key the index carries record number, block and slot, and is written
// as one refreshed when used.
TEST(Secondary, UnkeyedTableGetsANonMaintainedIndex) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("paradoxdriver/db", "CONTACTS.DB", tmp.path());
    Table t;
    Load(tmp.path(), "CONTACTS.DB", &t);
    ASSERT_EQ(t.db.keyFieldCount, 0);
    IndexDesc desc;
    // The index takes the name of its one field, the table's second.
    desc.name = t.db.fields[1].name;
    desc.fields = desc.name;
    if (t.db.fields[1].type == px::kAlpha && !px::IsBinarySortOrder(t.db))
        GTEST_SKIP() << "second field is Alpha under an unreproduced sort order";
    const Status st = Build(t, desc);
    ASSERT_TRUE(st.ok()) << st.message();
    Table again;
    Load(tmp.path(), "CONTACTS.DB", &again);
    // Exactly one index also shows that the fixture had none before.
    ASSERT_EQ(again.indexes.size(), 1u);
    const SecondaryIndex& ix = again.indexes[0];
    EXPECT_FALSE(ix.desc.maintained);
    EXPECT_TRUE(CheckSecondary(again.ctx, again.db, again.records, ix).ok());
    const DataFile x = ReadData(tmp.path() / ix.xFile);
    // The indexed field and the three that locate the record, in place of a primary key and block
    // number.
    ASSERT_EQ(x.h.fields.size(), 4u);
    EXPECT_EQ(x.h.fields[1].name, "Tup No");
    EXPECT_EQ(x.records.count(), t.records.count());
}

// The first group is refused from the header alone: an unknown field, a memo, a field named twice,
// a missing name, and the primary option on a secondary index.
TEST(Secondary, RequestsThatCannotBeBuilt) {
    ORDALO_REQUIRE_FIXTURES();
    Table t;
    Load(Fixture("dbdemos"), "events.db", &t);
    const struct {
        IndexDesc desc;
        Code code;
    } cases[] = {
        {{"X", "NoSuchField", 0, "", true}, kErrUnknownField},
        {{"X", "Event_Description", 0, "", true}, kErrInvalidParam},   // a memo
        {{"X", "VenueNo;VenueNo", 0, "", true}, kErrInvalidParam},
        {{"", "VenueNo", 0, "", true}, kErrInvalidParam},
        {{"X", "VenueNo", kIxPrimary, "", true}, kErrInvalidParam},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc.fields);
        EXPECT_EQ(CanBuildSecondary(t.db, c.desc).code(), c.code);
    }
    // Several events share a venue: a unique index is refused when building.
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("dbdemos", "events.db", tmp.path());
    Table copy;
    Load(tmp.path(), "events.db", &copy);
    // Equal values can only be found in the records, so this refusal comes from the build and not
    // from CanBuildSecondary, which is given just the header.
    EXPECT_EQ(Build(copy, {"ByVenue", "VenueNo", kIxUnique, "", true}).code(), kErrKeyViolation);
}

}  // namespace

namespace {

// fk4.db's layout (ID, FK1, B1, FK) with n generated records: ID i + 1, FK1 (i * 7919) % 5000.
void GenerateFk4(const fs::path& dir, std::int32_t n) {
    testsupport::CopyFixtureTable("paradoxdriver/joins", "fk4.db", dir);
    // The fixture's index describes the old records. It also has to go so that the new index can
    // take the first group name, fk4.xg0.
    for (const char* f : {"fk4.XG0", "fk4.YG0"}) fs::remove(dir / f);
    const std::string path = (dir / "fk4.db").string();
    px::Header h;
    {
        std::unique_ptr<px::PxFile> f;
        ASSERT_TRUE(px::PxFile::Open(Env::Posix(), path, false, LockKind::kNone, &f).ok());
        h = f->header();
    }
    std::int32_t i = 0;
    // Called for one record at a time until it returns false. The records come out in ascending
    // ID, the table's key order, and the memset leaves B1 and FK all zero.
    auto next = [&](std::uint8_t* rec) {
        if (i == n) return false;
        std::memset(rec, 0, h.recordSize);
        px::PutLong(rec, i + 1);
        px::PutLong(rec + 4, (i * 7919) % 5000);
        ++i;
        return true;
    };
    ASSERT_TRUE(px::WriteDataFile(Env::Posix(), path, &h, next, 4, nullptr).ok());
}

// Undoes the stored form of a 32-bit integer: high byte first with the sign bit flipped, so that
// comparing bytes orders negative before positive. 80 00 00 01 becomes 0x80000001, and flipping
// the top bit gives 1.
std::int32_t GetLong(const std::uint8_t* p) {
    return std::int32_t((std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]) ^ 0x80000000u);
}

// Builds the index ByFK1 on the generated table, reads the table again and checks the index.
void BuildByFK1(const fs::path& dir, std::uint8_t options, Table* again) {
    Table t;
    Load(dir, "fk4.db", &t);
    ASSERT_TRUE(Build(t, {"ByFK1", "FK1", options, "", true}).ok());
    Load(dir, "fk4.db", again);
    const SecondaryIndex* ix = again->Find("fk4.xg0");
    ASSERT_NE(ix, nullptr);
    const Status st = CheckSecondary(again->ctx, again->db, again->records, *ix);
    EXPECT_TRUE(st.ok()) << st.message();
}

// A table big enough for a two-level Y.
TEST(Secondary, TwoLevelTreeBuildsAndChecks) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    const std::int32_t n = 40000;
    GenerateFk4(tmp.path(), n);

    Table again;
    BuildByFK1(tmp.path(), 0, &again);
    ASSERT_EQ(again.records.count(), std::size_t(n));
    const SecondaryIndex* ix = again.Find("fk4.xg0");
    // Looked up again because an ASSERT that fails in BuildByFK1 leaves only that helper and this
    // test goes on.
    ASSERT_NE(ix, nullptr);
    const DataFile y = ReadData(tmp.path() / "fk4.yg0");
    EXPECT_EQ(y.tree.levels, 2);

    // The root's second entry names a child whose first key is another.
    const std::size_t entry2 = y.h.headerSize + 6 + 14;
    // Changes the lowest byte of that entry's FK1. The block below is left alone, so its first key
    // no longer agrees with the entry above it.
    PatchFile(tmp.path() / "fk4.yg0", entry2 + 3, "\x01");
    // The Table loaded before the patch can be used again because the check reads the Y from disk.
    const Status damaged = CheckSecondary(again.ctx, again.db, again.records, *ix);
    EXPECT_EQ(damaged.code(), kErrCorruptIndex) << damaged.message();
    EXPECT_EQ(damaged.detail().rfind("fk4.yg0: tree entry key differs", 0), 0u) << damaged.message();
}

// Many records with many equal values: ascending and descending keys come out ordered by the value
// and then by the primary key, and pass the check.
TEST(Secondary, LargeIndexesHoldTheirKeysInOrder) {
    ORDALO_REQUIRE_FIXTURES();
    const std::int32_t n = 40000;
    for (std::uint8_t options : {std::uint8_t(0), std::uint8_t(kIxDescending)}) {
        SCOPED_TRACE(int(options));
        testsupport::TempDir tmp;
        GenerateFk4(tmp.path(), n);
        Table again;
        BuildByFK1(tmp.path(), options, &again);

        std::vector<std::pair<std::int32_t, std::int32_t>> want;   // (FK1, ID)
        for (std::int32_t i = 0; i < n; ++i) want.emplace_back((i * 7919) % 5000, i + 1);
        // Descending reverses FK1 only; the IDs rise within equal values either way. Ascending,
        // the list starts (0, 1), (0, 5001), (0, 10001).
        std::sort(want.begin(), want.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first) return options ? a.first > b.first : a.first < b.first;
            return a.second < b.second;
        });
        const DataFile x = ReadData(tmp.path() / "fk4.xg0");
        ASSERT_EQ(x.records.count(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            // An entry starts with FK1 in bytes 0 to 3 and ID in bytes 4 to 7. Descending entries
            // are stored in the same form and differ only in their order.
            const std::pair<std::int32_t, std::int32_t> got{GetLong(x.records.at(i)), GetLong(x.records.at(i) + 4)};
            // ASSERT stops at the first wrong entry, where EXPECT could report up to 40000 of
            // them.
            ASSERT_EQ(got, want[i]) << "entry " << i + 1;
        }
    }
}

}  // namespace

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Accepts the table's .px and three-character extensions: x or y, then g or a hex digit, then a
// hex digit. So xg0, y02 and X0C pass, while db and mb do not. The dot is part of the prefix,
// which keeps fk1 from claiming the files of a table called fk10.
bool IsIndexFile(const std::string& name, const std::string& base) {
    const std::string n = Lower(name), b = Lower(base) + ".";
    if (n.rfind(b, 0) != 0) return false;
    const std::string ext = n.substr(b.size());
    if (ext == "px") return true;
    return ext.size() == 3 && (ext[0] == 'x' || ext[0] == 'y') && std::isxdigit(static_cast<unsigned char>(ext[2])) &&
           (ext[1] == 'g' || std::isxdigit(static_cast<unsigned char>(ext[1])));
}

// What a header byte is, for naming a difference; "" for the last-update time.
std::string HeaderPart(const px::Header& h, std::size_t off) {
    struct Range {
        std::size_t from, to;
        const char* name;
    };
    // Both ends of a range are included.
    static const Range fixed[] = {
        {0x00, 0x05, "layout"},          {0x06, 0x09, "record count"},     {0x0A, 0x11, "block counts"},
        {0x12, 0x13, "0x12 counter"},    {0x16, 0x1D, "run-time pointers"}, {0x1E, 0x20, "tree root"},
        {0x2C, 0x2C, "parent's counter"}, {0x2D, 0x2D, "own counter"},      {0x2E, 0x2E, "structure counter"},
        {0x2F, 0x2F, "PX counter copy"}, {0x30, 0x37, "run-time pointers"}, {0x3A, 0x3B, "block counts"},
        {0x40, 0x47, "run-time pointers"}, {0x49, 0x4C, "0x49 counter"},    {0x4D, 0x4E, "free list"},
        {0x51, 0x52, "header length"},
    };
    for (const auto& r : fixed)
        if (off >= r.from && off <= r.to) return r.name;
    const bool ext = h.hasExtension();
    // Must come before the wider test below, which would otherwise report the time as part of the
    // extension.
    if (ext && off >= 0x60 && off <= 0x63) return "";
    if (ext && off >= 0x58 && off < 0x78) return "header extension";
    // The fields' two-byte descriptors start here; names counts the 4 bytes a field that only data
    // types have. With an extension and 4 fields the pointers start at 0x78 + 8 = 128, and in a
    // data type the table name starts at 128 + 4 + 16 = 148.
    const std::size_t n = h.fields.size(), start = ext ? 0x78 : 0x58, names = px::IsDataType(h.fileType) ? 4 * n : 0;
    const std::size_t pointers = start + 2 * n, table = pointers + 4 + names, tableLen = h.version >= 12 ? 261 : 79;
    if (off >= pointers && off < table) return "run-time pointers";
    if (off >= table && off < table + tableLen) return "table name";
    char buf[24];
    std::snprintf(buf, sizeof buf, "header 0x%02zX", off);
    return buf;
}

// The kinds of difference between an original index file and its rebuild, leaving out block numbers
// in X records (hints the engine lets go stale), free space in blocks and the last-update time.
std::set<std::string> Differences(const fs::path& original, const fs::path& rebuilt) {
    std::set<std::string> out;
    const std::string a = testsupport::ReadFileBytes(original), b = testsupport::ReadFileBytes(rebuilt);
    const DataFile da = ReadData(original), db = ReadData(rebuilt);
    const px::Header &ha = da.h, &hb = db.h;
    // With other fields the later header offsets and the records mean different things, so nothing
    // further is compared.
    if (ha.fields.size() != hb.fields.size()) return {"field list"};
    for (std::size_t i = 0; i < ha.fields.size(); ++i)
        if (ha.fields[i].name != hb.fields[i].name || ha.fields[i].type != hb.fields[i].type) return {"field list"};
    if (ha.headerSize != hb.headerSize) out.insert("header size");
    for (std::size_t i = 0; i < std::min<std::size_t>(ha.headerSize, hb.headerSize) && i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i] && !HeaderPart(ha, i).empty()) out.insert(HeaderPart(ha, i));
    if (ha.blockSize() != hb.blockSize() || ha.recordSize != hb.recordSize) return out.insert("block layout"), out;
    // Only X files of keyed tables end in a field called "Blk Num"; the index of a table without a
    // key ends differently and is compared in full.
    const bool blkNum = px::IsDataType(ha.fileType) && !ha.fields.empty() && ha.fields.back().name == "Blk Num";
    const std::size_t bs = ha.blockSize(), rs = ha.recordSize;
    if (ha.fileBlocks != hb.fileBlocks) out.insert("blocks in the file");
    for (std::size_t k = 0; k < std::min(ha.fileBlocks, hb.fileBlocks); ++k) {
        // Each file uses its own header size, so the blocks still line up when the headers differ
        // in length.
        const std::size_t pa = ha.headerSize + k * bs, pb = hb.headerSize + k * bs;
        if (pa + bs > a.size() || pb + bs > b.size()) break;
        if (a.compare(pa, 4, b, pb, 4) != 0) out.insert("block links");
        // The word at 4 is the offset of the block's last record, signed. With 40-byte records
        // 2000 means 2000 / 40 + 1 = 51 records, and an empty block's -40 means none.
        const int na = std::int16_t(px::Le16(reinterpret_cast<const std::uint8_t*>(&a[pa + 4]))) / int(rs) + 1;
        const int nb = std::int16_t(px::Le16(reinterpret_cast<const std::uint8_t*>(&b[pb + 4]))) / int(rs) + 1;
        if (na != nb) {
            out.insert("records per block");
            // Once the counts differ, the records at equal places no longer belong together, so
            // their contents are not compared.
            continue;
        }
        const std::size_t len = blkNum ? rs - 2 : rs;
        for (int r = 0; r < na; ++r)
            if (a.compare(pa + 6 + r * rs, len, b, pb + 6 + r * rs, len) != 0) {
                out.insert(px::IsDataType(ha.fileType) ? "records" : "tree entries");
                break;
            }
    }
    return out;
}

// pxlib's reading of a file with the block numbers of X records masked.
std::string PxlibDumpMasked(const fs::path& p) {
    std::istringstream in(PxlibDump(p));
    std::string line, out, names;
    std::getline(in, names);
    out = names + "\n";
    // The last field's name tells whether the records end in a block number, which is 2 bytes or
    // four hex digits. A dump without that field comes back line for line as it was.
    const bool blkNum = names.size() >= 7 && names.compare(names.size() - 7, 7, "Blk Num") == 0;
    while (std::getline(in, line)) {
        if (blkNum && line.size() >= 4 && out.size() > names.size() + 1 + 4) line.replace(line.size() - 4, 4, "....");
        out += line + "\n";
    }
    return out;
}

// Every fixture secondary index of a keyed table holds, after its own fields, the whole primary key
// (numbered by place) and the block number; the two of a table restructured to get its key since
// are laid out for a table without one.
TEST(Secondary, FixtureIndexesHoldTheWholePrimaryKey) {
    ORDALO_REQUIRE_FIXTURES();
    const fs::path root = testsupport::FixturesDir();
    int keyed = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // The extension is folded because the fixtures hold both .db and .DB tables.
        if (!e.is_regular_file() || Lower(e.path().extension().string()) != ".db") continue;
        bool secondary = false;
        for (const auto& f : fs::directory_iterator(e.path().parent_path())) {
            const std::string name = f.path().filename().string();
            // Only an x file makes the table count here; a .px or a y file alone does not.
            secondary = secondary || (IsIndexFile(name, e.path().stem().string()) && Lower(name)[name.rfind('.') + 1] == 'x');
        }
        if (!secondary) continue;
        Table t;
        Load(e.path().parent_path(), e.path().filename().string(), &t);
        for (const SecondaryIndex& ix : t.indexes) {
            // There is no X file to read in this case.
            if (ix.xFile.empty()) continue;
            SCOPED_TRACE(ix.xFile);
            const DataFile x = ReadData(e.path().parent_path() / ix.xFile);
            const int n = int(x.h.fields.size()), k = t.db.keyFieldCount, m = int(ix.fieldIndexes.size());
            // In the layout for a table without a key, three fields follow the indexed ones and
            // the first of them is "Tup No", hence n - 3.
            if (x.h.fields[n - 3].name == "Tup No") {
                EXPECT_EQ(e.path().filename(), "TypSammlung.DB");
                continue;
            }
            ++keyed;
            // m indexed fields, k key fields and the block number. orders.x02 has m = 1 and k = 1,
            // so it has 3 fields: CustNo, OrderNo, Blk Num.
            ASSERT_EQ(n, m + k + 1);
            EXPECT_EQ(x.h.keyFieldCount, m + k);
            EXPECT_EQ(x.h.fields[n - 1].name, "Blk Num");
            for (int i = m; i < n; ++i) {
                if (i < m + k) {
                    EXPECT_EQ(x.h.fields[i].type, t.db.fields[i - m].type) << i;
                }
                // Fields after the indexed ones are numbered by their place in the record: 2 and 3
                // in orders.x02.
                EXPECT_EQ(x.h.fields[i].number, i + 1) << i;
            }
        }
    }
    // Keeps the test from passing because the search found nothing. The figure belongs to the
    // present fixtures and changes when an index is added to them.
    EXPECT_EQ(keyed, 12);
}

// Every index file of every fixture table, rebuilt: pxlib reads it with the original's fields, key
// fields, records and order (block numbers aside), X records name the blocks their records are in
// now, and the bytes that still differ from the original's are the ones listed here.
TEST(Secondary, RebuiltIndexFilesMatchTheOriginalsByteForByte) {
    ORDALO_REQUIRE_FIXTURES();
    // What a rebuild may leave different in any file: memory addresses of the program that wrote
    // it, the name the file had then (often a restructure's temporary name), and the change counters
    // a rewrite moves on (the X's own, the Y's and PX's copy of their parent's, the X's copy of the
    // PX's; the originals' copies run ahead of their parents now and then).
    const std::set<std::string> anyFile = {"run-time pointers", "table name", "own counter", "parent's counter",
                                           "PX counter copy"};
    // What else still differs in a file, and must.
    const std::map<std::string, std::set<std::string>> known = {
        // A block on the original's free list; ours has none.
        {"dbdemos/customer.xg0", {"block counts", "blocks in the file", "free list"}},
        // Stale (16 entries for 23 records) and named after a key field renamed since.
        {"dbdemos/events.xg0", {"field list"}},
        {"dbdemos/events.yg0", {"tree entries"}},
        // The original's blocks are partly filled; ours are full, so the tree over them differs.
        {"dbdemos/orders.x02", {"records per block"}},
        {"dbdemos/orders.y02", {"tree entries"}},
        // Its structure counter is one behind the table's; ours copies the table's.
        {"paradoxdriver/joins/fk4.XG0", {"structure counter"}},
        // Not maintained, and laid out for a table without a key: made before the table got its key
        // (it was restructured). A rebuild lays them out for the key. (Rebuilt once the table's sort
        // order is reproduced.)
        {"pxlib/TypSammlung.X02", {"field list"}}, {"pxlib/TypSammlung.Y02", {"field list"}},
        {"pxlib/TypSammlung.X0C", {"field list"}}, {"pxlib/TypSammlung.Y0C", {"field list"}},
    };
    const fs::path root = testsupport::FixturesDir();
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || Lower(e.path().extension().string()) != ".db") continue;
        // Together with the index file's name this forms the key into known, so the spelling there
        // must match the fixture's path, case included.
        const std::string sub = fs::relative(e.path().parent_path(), root).string(), file = e.path().filename().string();
        std::vector<std::string> indexFiles;
        for (const auto& f : fs::directory_iterator(e.path().parent_path()))
            if (IsIndexFile(f.path().filename().string(), e.path().stem().string()))
                indexFiles.push_back(f.path().filename().string());
        if (indexFiles.empty()) continue;
        SCOPED_TRACE(sub + "/" + file);
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable(sub, file, tmp.path());
        // The opened table lives only until the end of this statement, so it is gone before the
        // files are read below.
        const Status st = OpenFormat(tmp.path(), file, OpenMode::kReadWriteExclusive)->RebuildAll();
        // A table whose collation cannot be reproduced is passed over, so its entries in known are
        // not tested.
        if (st.code() == kErrCollation) continue;
        ASSERT_TRUE(st.ok()) << st.message();
        // Loaded after the rebuild, so the block numbers used below are those of the table as it
        // stands now.
        Table table;
        Load(tmp.path(), file, &table);
        for (const std::string& name : indexFiles) {
            SCOPED_TRACE(name);
            const fs::path before = e.path().parent_path() / name, after = tmp.path() / name;
            ASSERT_TRUE(fs::exists(after));
            const std::set<std::string> diff = Differences(before, after);
            const auto k = known.find(sub + "/" + name);
            const std::set<std::string> extra = k == known.end() ? std::set<std::string>{} : k->second;
            // The two loops work in opposite directions. A difference that is not listed fails,
            // and so does a listed one that has gone, which keeps known from outliving its
            // reasons. The kinds in anyFile may be present or absent.
            for (const std::string& d : diff) EXPECT_TRUE(anyFile.count(d) || extra.count(d)) << "differs: " << d;
            for (const std::string& d : extra) EXPECT_TRUE(diff.count(d)) << "no longer differs: " << d;
            // With a known difference in fields, records or tree the dumps need not agree, so only
            // files without one are compared through pxlib.
            if (extra.empty()) {
                EXPECT_EQ(PxlibDumpMasked(after), PxlibDumpMasked(before));
            }
            const DataFile x = ReadData(after);
            if (!px::IsDataType(x.h.fileType) || x.h.fields.empty() || x.h.fields.back().name != "Blk Num") continue;
            // The block number after each X record is the block its table record is in.
            const int k0 = x.h.keyFieldCount - table.db.keyFieldCount;
            // The primary key sits just before the block number. In customer.xg0 that is byte 40 -
            // 2 - 8 = 30, after the 30 bytes of Company.
            const int pkLen = table.db.keyLength(), at = x.h.recordSize - 2 - pkLen;
            // Maps the bytes of a primary key to the block its record is in. The key fields lead
            // the table's record, so its first pkLen bytes are the key, and no two records share
            // it.
            std::map<std::string, std::uint16_t> blockOf;
            for (std::size_t i = 0; i < table.records.count(); ++i)
                blockOf[std::string(reinterpret_cast<const char*>(table.records.at(i)), pkLen)] = table.records.block[i];
            ASSERT_GE(k0, 0);
            for (std::size_t i = 0; i < x.records.count(); ++i) {
                const std::uint8_t* r = x.records.at(i);
                const std::string pk(reinterpret_cast<const char*>(r + at), pkLen);
                // Stops on a key the table does not have; the lookup below would otherwise insert
                // it with block 0.
                ASSERT_TRUE(blockOf.count(pk)) << "entry " << i + 1;
                // The stored number has its high byte first and its top bit flipped, so 80 02
                // reads as block 2.
                EXPECT_EQ(sec::GetShortKey(r + x.h.recordSize - 2), blockOf[pk]) << "entry " << i + 1;
            }
        }
    }
}

}  // namespace
