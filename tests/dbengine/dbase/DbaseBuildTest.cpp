// Building tags on tables of our own: every key kind, deep trees, unique, descending and FOR tags.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "DbaseTestUtil.h"
#include "Fixtures.h"

namespace fs = std::filesystem;
using namespace dbasetest;
using dbe::OpenMode;

namespace {

// Also the record count handed to ReadTags and the length of the expected orders, so rows and
// expectations change together.
constexpr int kRecords = 1500;

// NAME C(100) gives 9 keys a node: 1500 keys make a four-level tree.
std::vector<Row> MakeRows() {
    std::vector<Row> rows;
    for (int i = 0; i < kRecords; ++i) {
        // 7919 has no factor in common with 1000, so the first 1000 rows take each value 0 to 999
        // once and the last 500 repeat those of rows 0 to 499. The repeats are what tests the
        // order of equal keys. Row 1 gets 919: N0919, 104.75, 19190824, CITYC.
        const int v = (i * 7919) % 1000;
        char name[32], amount[16], date[16];
        std::snprintf(name, sizeof name, "N%04d", v);
        std::snprintf(amount, sizeof amount, "%.2f", (v - 500) / 4.0);
        // One row in ten has a blank date, so the date tag also has empty keys to place. Days stop
        // at 28, which makes every other date valid in any month.
        if (i % 10 == 3) date[0] = '\0';
        else std::snprintf(date, sizeof date, "%04d%02d%02d", 1900 + v % 150, 1 + v % 12, 1 + v % 28);
        Row r;
        // Deleted rows are expected in the tags like the others: the orders checked below start
        // from all 1500 record numbers.
        r.deleted = i % 17 == 0;
        r.values = {name, amount, date, std::string("CITY") + char('A' + v % 7)};
        rows.push_back(r);
    }
    return rows;
}

// The order of the fields is that of Row::values, and the tests reach the values by position: 0
// name, 1 amount, 2 date, 3 city.
const std::vector<FieldSpec> kFields = {
    {"NAME", 'C', 100}, {"AMOUNT", 'N', 10, 2}, {"WHEN", 'D', 8}, {"CITY", 'C', 10}};

dbe::IndexDesc Desc(const char* name, const char* fields, std::uint8_t options = 0, const char* forCond = "") {
    dbe::IndexDesc d;
    d.name = name;
    d.fields = fields;
    d.options = options;
    d.forCondition = forCond;
    return d;
}

// Amounts have to be compared as numbers, since as text "-1.00" sorts before "-2.00" and "10.00"
// before "9.00".
double Num(const std::string& s) { return std::atof(s.c_str()); }

TEST(DbaseBuild, AddIndexCreatesTheMdxAndBuildsEveryKeyKind) {
    testsupport::TempDir tmp;
    const std::vector<Row> rows = MakeRows();
    WriteDbf(tmp.path() / "GEN.DBF", kFields, rows);
    Opened o = OpenDbf(tmp.path(), "GEN.DBF", OpenMode::kReadWriteExclusive);
    ASSERT_TRUE(o.status.ok()) << o.status.message();
    // The tags are expected in the file in this order, so tags[0] to tags[4] below match these
    // entries by position.
    const dbe::IndexDesc descs[] = {
        Desc("NAME", "NAME"),
        Desc("AMOUNT", "AMOUNT"),
        Desc("WHEN", "WHEN", dbe::kIxDescending),
        Desc("CITYU", "CITY", dbe::kIxUnique),
        Desc("POSCITY", "UPPER(CITY)+LEFT(NAME,10)", dbe::kIxExpression, "AMOUNT > 0"),
    };
    for (const dbe::IndexDesc& d : descs) {
        const dbe::Status st = o.table->AddIndex(d);
        ASSERT_TRUE(st.ok()) << st.message();
    }
    // Closes the table so that its files are complete before the header byte is read and the table
    // is opened again in another mode.
    o.table.reset();
    // Byte 28 of the DBF header is the production index flag, which the first AddIndex has to have
    // set.
    EXPECT_EQ(1, testsupport::ReadFileBytes(tmp.path() / "GEN.DBF")[28]);

    Opened check = OpenDbf(tmp.path(), "GEN.DBF", OpenMode::kReadOnlyShared);
    ASSERT_TRUE(check.status.ok()) << check.status.message();
    ASSERT_EQ(5u, check.table->Indexes().size());
    EXPECT_EQ(dbe::kIxExpression, check.table->Indexes()[4].options);
    EXPECT_EQ("AMOUNT > 0", check.table->Indexes()[4].forCondition);

    // The expected record order of each tag, from the rows themselves.
    std::vector<std::uint32_t> all(kRecords);
    // Record numbers start at 1, hence the r - 1 when a row is looked up.
    std::iota(all.begin(), all.end(), 1u);
    auto value = [&](std::uint32_t r, int f) { return rows[r - 1].values[std::size_t(f)]; };
    std::vector<std::uint32_t> byName = all, byAmount = all, byWhenDesc = all, cityFirst, positive;
    // The list starts in record order and the sort is stable, so records with equal names stay in
    // ascending record number, as the tag must have them.
    std::stable_sort(byName.begin(), byName.end(), [&](auto a, auto b) { return value(a, 0) < value(b, 0); });
    std::stable_sort(byAmount.begin(), byAmount.end(),
                     [&](auto a, auto b) { return Num(value(a, 1)) < Num(value(b, 1)); });
    // Descending turns round the keys but not the ties: equal dates still come in ascending record
    // number. An empty string is less than any date, so the blank dates are expected last.
    std::stable_sort(byWhenDesc.begin(), byWhenDesc.end(), [&](auto a, auto b) { return value(a, 2) > value(b, 2); });
    // A unique tag keeps one record per key, the one with the lowest number. That gives seven
    // entries, starting with record 1 for CITYA.
    for (char c = 'A'; c < 'A' + 7; ++c)
        for (std::uint32_t r : all)
            if (value(r, 3).back() == c) {
                cityFirst.push_back(r);
                break;
            }
    // Only amounts above zero meet the FOR condition; value 500 gives 0.00 and is left out.
    // Starting from name order and sorting stably by city gives city, then name, then record
    // number, which is the order of the combined key.
    for (std::uint32_t r : byName)
        if (Num(value(r, 1)) > 0) positive.push_back(r);
    std::stable_sort(positive.begin(), positive.end(), [&](auto a, auto b) { return value(a, 3) < value(b, 3); });

    const std::vector<FileTag> tags = ReadTags(tmp.path() / "GEN.MDX", kRecords);
    ASSERT_EQ(5u, tags.size());
    EXPECT_EQ(byName, tags[0].keys.recnos);
    EXPECT_EQ(byAmount, tags[1].keys.recnos);
    EXPECT_EQ(byWhenDesc, tags[2].keys.recnos);
    EXPECT_EQ(cityFirst, tags[3].keys.recnos);
    EXPECT_EQ(positive, tags[4].keys.recnos);
    EXPECT_EQ('N', tags[1].def.keyType);
    EXPECT_EQ('D', tags[2].def.keyType);
    // Ten characters of CITY and ten from LEFT(NAME,10) make 20.
    EXPECT_EQ(20, tags[4].def.keyLength);   // the expression's length, not the field's

    // Without the Perl module the test ends here as passed, because the checks above have already
    // run.
    if (std::system("perl -MXBase::Index -e 1 2>/dev/null") != 0) return;
    // The deep tree reads the same in the independent reader.
    const std::string cmd = "perl -MXBase::Index -e '$i = new XBase::Index $ARGV[0], q(tag) => q(NAME) or die; "
                            "$i->prepare_select; while (my ($k, $v) = $i->fetch) { print \"$v\\n\" }' " +
                            (tmp.path() / "GEN.MDX").string();
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::vector<std::uint32_t> got;
    char buf[64];
    while (std::fgets(buf, sizeof buf, p)) got.push_back(std::uint32_t(std::atoi(buf)));
    // A non-zero exit status means the reader gave up, even if it had printed some records first.
    EXPECT_EQ(0, pclose(p));
    EXPECT_EQ(byName, got);
}

// Numeric keys written from the field text compare as values whatever digit count a writer chose.
TEST(DbaseBuild, NumericKeysFollowValues) {
    using dbe::dbase::NumberTextToOrder;
    const char* ascending[] = {"-1000", "-12.5", "-12.25", "-0.05", "0", "0.001", "0.05", "0.5", "1", "9.99", "10",
                               "125", "99999999999999999999"};
    std::uint8_t prev[12], cur[12], stored[12], back[12];
    NumberTextToOrder(ascending[0], prev);
    // Each value is compared only with the one before it, which is enough because byte order is
    // transitive. memcmp must give the numeric order directly, for negative values too.
    for (std::size_t i = 1; i < std::size(ascending); ++i) {
        NumberTextToOrder(ascending[i], cur);
        EXPECT_LT(std::memcmp(prev, cur, 12), 0) << ascending[i - 1] << " < " << ascending[i];
        // Going to the stored form and back must return the same 12 bytes, or keys read from a
        // file would not compare equal to keys made from the table.
        dbe::dbase::OrderToStored('N', cur, 12, stored);
        dbe::dbase::StoredToOrder('N', stored, 12, back);
        EXPECT_EQ(0, std::memcmp(cur, back, 12)) << ascending[i];
        std::memcpy(prev, cur, 12);
    }
    // Empty text, blanks and signed zeros are all one key, so a field left empty sorts and matches
    // as 0.
    for (const char* zero : {"", "   ", "0.00", "-0", "+0"}) {
        NumberTextToOrder(zero, cur);
        dbe::dbase::OrderToStored('N', cur, 12, stored);
        EXPECT_EQ(0x34, stored[0]) << zero;
        EXPECT_EQ(0x01, stored[1]) << zero;
    }
    // Byte 1 under each writer's digit count, as genuine files hold it: dBase's (10), the engine's
    // (rounded up to even; all bits for a negative value) and a fixed 16.
    const struct {
        // A fixed of 0 asks for the rounded count. Byte 1 is the count shifted left by two with
        // the low bit set, plus 0x80 for a negative value: 10 gives 0x29, and 0xA9 with the sign.
        // "102" has three digits, rounded to 4, giving 0x11; "100" counts as one digit, rounded to
        // 2, giving 0x09.
        const char* text;
        int fixed;
        std::vector<int> bytes;   // bytes 0..2
    } cases[] = {
        {"1000.00", 10, {0x38, 0x29, 0x10}}, {"-200.00", 10, {0x37, 0xA9, 0x20}}, {"0", 10, {0x34, 0x01, 0x00}},
        {"3", 0, {0x35, 0x09, 0x30}},         {"16", 0, {0x36, 0x09, 0x16}},     {"102", 0, {0x37, 0x11, 0x10}},
        {"100", 0, {0x37, 0x09, 0x10}},       {"1234567", 0, {0x3B, 0x21, 0x12}}, {"-16", 0, {0x36, 0xFD, 0x16}},
        {"-1234567", 0, {0x3B, 0xFD, 0x12}},  {"0.00", 0, {0x34, 0x01, 0x00}},   {"4135.73", 16, {0x38, 0x41, 0x41}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.fixed));
        NumberTextToOrder(c.text, cur);
        dbe::dbase::OrderToStored('N', cur, 12, stored, dbe::dbase::DigitCount{c.fixed});
        EXPECT_EQ(c.bytes, (std::vector<int>{stored[0], stored[1], stored[2]}));
    }
}

// Which digit count a tag's stored keys show: a count every non-zero key shares, else the rounded
// one, which also wins where both explain the keys and the shared count is one rounding gives.
TEST(DbaseBuild, DigitCountIsReadFromTheStoredKeys) {
    // Zeros say nothing about the writer, so a list of zeros or no keys at all gives 0, the
    // rounded count. In "none fits" the counts 1 and 2 are not shared, and rounding would give 2
    // for "3", so that also ends at 0.
    const struct {
        const char* what;
        std::vector<std::pair<const char*, int>> keys;   // value, the count its stored key holds
        int fixed;
    } cases[] = {
        {"dBase", {{"1", 10}, {"-200", 10}, {"0", 0}, {"12345", 10}}, 10},
        {"sixteen", {{"4135.73", 16}, {"4170", 16}}, 16},
        {"rounded", {{"3", 2}, {"16", 2}, {"102", 4}, {"-16", 31}, {"0", 0}}, 0},
        {"rounded, all two", {{"3", 2}, {"16", 2}}, 0},
        {"rounded, all negative", {{"-3", 31}, {"-1234567", 31}}, 0},
        {"ten digits, ten", {{"1234567890", 10}, {"123456789", 10}}, 10},
        {"none fits", {{"3", 1}, {"16", 2}}, 0},
        {"only zeros", {{"0", 0}}, 0},
        {"no keys", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dbe::dbase::DigitCountReader reader;
        for (const auto& [text, count] : c.keys) {
            std::uint8_t order[12], stored[12];
            dbe::dbase::NumberTextToOrder(text, order);
            dbe::dbase::OrderToStored('N', order, 12, stored, dbe::dbase::DigitCount{10});
            // Puts the case's own count in place of the 10 used for encoding, keeping the sign and
            // low bits: for 16 with count 2, 0x29 becomes 0x09. Zero has no count bits and is left
            // as it is.
            if (stored[1] & 0x7C) stored[1] = std::uint8_t((stored[1] & 0x83) | (count << 2));
            reader.Add(stored);
        }
        EXPECT_EQ(reader.Result().fixed, c.fixed);
    }
}

// Values that differ only past the fifteenth digit stay two keys when an expression passes the
// field through, as they are for the plain field.
TEST(DbaseBuild, ExpressionKeysKeepEveryDigitOfTheirField) {
    testsupport::TempDir tmp;
    // The two values differ in the twentieth digit only, more than a double can hold. Rounded to
    // doubles they would be one key, and the unique tag would drop a record.
    WriteDbf(tmp.path() / "BIG.DBF", {{"BIG", 'N', 20}},
             {{false, {"12345678901234567892"}}, {false, {"12345678901234567891"}}});
    Opened o = OpenDbf(tmp.path(), "BIG.DBF", OpenMode::kReadWriteExclusive);
    ASSERT_TRUE(o.status.ok()) << o.status.message();
    ASSERT_TRUE(o.table->AddIndex(Desc("PLAIN", "BIG", dbe::kIxUnique)).ok());
    ASSERT_TRUE(o.table->AddIndex(Desc("PASSED", "IIF(BIG > 0, BIG, 0)", dbe::kIxExpression | dbe::kIxUnique)).ok());
    o.table.reset();
    const std::vector<FileTag> tags = ReadTags(tmp.path() / "BIG.MDX", 2);
    ASSERT_EQ(2u, tags.size());
    // Record 2 holds the smaller value, so it comes first; two entries also show that neither was
    // taken for a duplicate.
    EXPECT_EQ((std::vector<std::uint32_t>{2, 1}), tags[0].keys.recnos);
    EXPECT_EQ(tags[0].keys.recnos, tags[1].keys.recnos);
    EXPECT_EQ(tags[0].keys.keys, tags[1].keys.keys);
    EXPECT_TRUE(OpenDbf(tmp.path(), "BIG.DBF", OpenMode::kReadOnlyShared).status.ok());
}

TEST(DbaseBuild, AddIndexToAFixtureWithoutMdx) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    testsupport::CopyFixtureTable("dbdemos", "clients.dbf", tmp.path());
    // Read before the table is opened, so that the later comparison shows whether adding indexes
    // touched the memo file.
    const std::string dbt = testsupport::ReadFileBytes(tmp.path() / "clients.dbt");
    Opened o = OpenDbf(tmp.path(), "clients.dbf", OpenMode::kReadWriteExclusive);
    ASSERT_TRUE(o.status.ok()) << o.status.message();
    // Makes sure the first AddIndex has to create the MDX and not extend one.
    ASSERT_TRUE(o.table->Indexes().empty());
    ASSERT_TRUE(o.table->AddIndex(Desc("LAST_NAME", "LAST_NAME")).ok());
    ASSERT_TRUE(o.table->AddIndex(Desc("OPENED", "DATE_OPEN")).ok());
    o.table.reset();
    // The new file takes the case of the table's extension: .mdx beside clients.dbf, .MDX beside
    // GEN.DBF.
    EXPECT_TRUE(fs::exists(tmp.path() / "clients.mdx"));
    EXPECT_EQ(dbt, testsupport::ReadFileBytes(tmp.path() / "clients.dbt"));
    Opened check = OpenDbf(tmp.path(), "clients.dbf", OpenMode::kReadOnlyShared);
    ASSERT_TRUE(check.status.ok()) << check.status.message();
    EXPECT_EQ(2u, check.table->Indexes().size());
}

}  // namespace
