// The sort orders' comparisons: which drivers are reproduced, and how keys rank under each reading.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Fixtures.h"
#include "core/Collation.h"

using namespace dbe;
using namespace dbe::coll;

namespace {

// Compares two Alpha values (field of 16 bytes, zero-padded) under one reading.
int Cmp(const Collation& c, Candidate cand, const std::string& a, const std::string& b) {
    std::string fa(16, '\0'), fb(16, '\0');
    fa.replace(0, a.size(), a);
    fb.replace(0, b.size(), b);
    std::string ka, kb;
    c.AppendKey(cand, reinterpret_cast<const std::uint8_t*>(fa.data()), 16, false, &ka);
    c.AppendKey(cand, reinterpret_cast<const std::uint8_t*>(fb.data()), 16, false, &kb);
    const int r = std::memcmp(ka.data(), kb.data(), std::min(ka.size(), kb.size()));
    return r != 0 ? (r < 0 ? -1 : 1) : ka.size() < kb.size() ? -1 : ka.size() > kb.size() ? 1 : 0;
}

const Collation& Driver(const char* id) {
    const Collation* c = ForParadox(id, 0);
    EXPECT_NE(c, nullptr) << id;
    return *c;
}

std::vector<KeyPart> OneAlpha() { return {KeyPart{0, 16, true, false}}; }

std::vector<std::string> Records(const std::vector<std::string>& values) {
    std::vector<std::string> r;
    for (const auto& v : values) r.push_back(v + std::string(16 - v.size(), '\0'));
    return r;
}

RecordAt At(const std::vector<std::string>& recs) {
    return [&recs](std::size_t i) { return reinterpret_cast<const std::uint8_t*>(recs[i].data()); };
}

}  // namespace

TEST(Collation, DriversAreChosenByIdStringOrOldHeaderByte) {
    struct Case {
        const char* id;
        std::uint8_t byte;
        const char* expect;   // "bytes", a driver name, or nullptr (not reproduced)
    } cases[] = {
        {"ascii", 0x00, "bytes"},       {"DBWINUS0", 0x4C, "bytes"},   {"ANSIINTL", 0x62, "ANSIINTL"},
        {"ansii850", 0x11, "ANSII850"}, {"intl850", 0x54, "intl850"},  {"nordan", 0x82, nullptr},
        {"DBWINWE0", 0x40, nullptr},    {"china", 0x03, nullptr},      {"BLROM800", 0x14, nullptr},
        {"", 0x00, "bytes"},            {"", 0x4C, "bytes"},           {"", 0xB7, "intl"},
        {"", 0xF0, "swedfin"},          {"", 0xE6, "nordan40"},        {"", 0x5D, "ANSISPAN"},
        {"", 0x14, nullptr},            {"", 0x82, nullptr},
        // The ID string wins over the byte.
        {"ascii", 0x62, "bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " / " + std::to_string(c.byte));
        const Collation* got = ForParadox(c.id, c.byte);
        if (!c.expect) {
            EXPECT_EQ(got, nullptr);
        } else if (std::string(c.expect) == "bytes") {
            ASSERT_NE(got, nullptr);
            EXPECT_TRUE(got->bytewise());
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got->name(), c.expect);
        }
    }
    EXPECT_TRUE(ForDbase(0x1B, "")->bytewise());
    EXPECT_TRUE(ForDbase(0x37, "")->bytewise());
    EXPECT_TRUE(ForDbase(0x57, "")->bytewise());
    EXPECT_TRUE(ForDbase(0x00, "")->bytewise());
    EXPECT_TRUE(ForDbase(0x37, "DB850US0")->bytewise());
    EXPECT_EQ(ForDbase(0x02, ""), nullptr);            // DB850DE0 and the like: dictionary, not reproduced
    EXPECT_EQ(ForDbase(0x57, "DB437DE0"), nullptr);
}

TEST(Collation, RankingsOfTheReadings) {
    // cp437 for intl and nordan40, cp1252 for the ANSI drivers. -1: first before second, under
    // (multi-level, single weight).
    struct Case {
        const char* driver;
        std::string a, b;
        int multi, single;
    } cases[] = {
        // case and accent share the secondary level: a < á < à < â < A
        {"intl", "a", "\xA0", -1, -1},
        {"intl", "\xA0", "\x85", -1, -1},
        {"intl", "\x85", "\x83", -1, -1},
        {"intl", "\x83", "A", -1, -1},
        // the readings part where a later letter differs in its primary weight
        {"intl", "Ab", "ac", -1, 1},
        {"ANSIINTL", "Ab", "ac", -1, 1},
        {"intl", "ab", "Ab", -1, -1},
        {"intl", "ab", "abc", -1, -1},
        // ä expands to ae: Baer < Bär < Bar (multi-level), Baer < Bar < Bär (single weights)
        {"intl", "Baer", "B\x84r", -1, -1},
        {"intl", "B\x84r", "Bar", -1, 1},
        {"ANSIINTL", "Baer", "B\xE4r", -1, -1},
        {"ANSIINTL", "B\xE4r", "Bar", -1, 1},
        {"ANSIINTL", "M\xFCller", "Mueller", 1, 1},
        {"intl", "\xE1", "ss", 1, 1},                       // ß after the letters it stands for
        // å and Å have places of their own after z; punctuation keeps its ASCII place
        {"intl", "z", "\x86", -1, -1},
        {"intl", "\x86", "\x8F", -1, -1},
        {"intl", "z", "_", -1, -1},
        {"intl", "Z", "[", -1, -1},
        {"intl", " ", "0", -1, -1},
        // nordan40 puts capitals first
        {"nordan40", "A", "a", -1, -1},
        {"intl", "A", "a", 1, 1},
        // equal strings
        {"ANSII850", "Paris", "Paris", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + ": " + c.a + " / " + c.b);
        const Collation& d = Driver(c.driver);
        EXPECT_EQ(Cmp(d, kMultiLevel, c.a, c.b), c.multi);
        EXPECT_EQ(Cmp(d, kSingleWeight, c.a, c.b), c.single);
        EXPECT_EQ(Cmp(d, kMultiLevel, c.b, c.a), -c.multi);
    }
}

TEST(Collation, BytesWithoutAKnownWeight) {
    struct Case {
        const char* driver;
        std::string value;
        bool weighable;
    } cases[] = {
        {"ANSIINTL", "Caf\xE9", true},
        {"ANSIINTL", "\x80uro", false},    // the cp1252 bytes the sources weigh differently
        {"ANSII850", "x\x81", false},
        {"ANSINOR4", "\x9E", false},
        {"intl", "\xB0\xDB", true},        // box drawing: one source, agreeing with the other's ranks
        {"intl850", "\xB0", false},        // intl850: only the bytes both tables give
        {"intl850", "\x81", true},
        {"ANSISPAN", "cz", true},
        {"ANSISPAN", "Chile", false},      // ch and ll sort as letters of their own
        {"ANSISPAN", "Sevilla", false},
        {"ANSIINTL", "Chile", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + ": " + c.value);
        std::string f = c.value + std::string(4, '\0');
        std::string what;
        EXPECT_EQ(Driver(c.driver).Weighable(reinterpret_cast<const std::uint8_t*>(f.data()), f.size(), &what),
                  c.weighable);
        if (!c.weighable) {
            EXPECT_FALSE(what.empty());
        }
    }
}

TEST(Collation, BuildOrderGoesAheadWhereTheReadingsAgreeAndRefusesWhereNot) {
    const Collation& intl = Driver("ANSIINTL");
    const auto parts = OneAlpha();
    std::vector<std::uint32_t> order;

    const auto agree = Records({"Ca", "ab", "ba", "aa"});
    ASSERT_TRUE(BuildOrder(intl, kBothCandidates, parts, At(agree), agree.size(), &order).ok());
    EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 1, 2, 0}));   // aa, ab, ba, Ca

    const auto split = Records({"ac", "Ab"});
    Status st = BuildOrder(intl, kBothCandidates, parts, At(split), split.size(), &order);
    EXPECT_EQ(st.code(), kErrCollation);
    EXPECT_NE(st.detail().find("ANSIINTL"), std::string::npos) << st.detail();
    EXPECT_NE(st.detail().find("\"Ab\""), std::string::npos) << st.detail();
    EXPECT_NE(st.detail().find("\"ac\""), std::string::npos) << st.detail();
    // One reading chosen: its order.
    ASSERT_TRUE(BuildOrder(intl, kMultiLevel, parts, At(split), split.size(), &order).ok());
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 0}));
    ASSERT_TRUE(BuildOrder(intl, kSingleWeight, parts, At(split), split.size(), &order).ok());
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 1}));

    const auto unknown = Records({"a", "\x80"});
    st = BuildOrder(intl, kMultiLevel, parts, At(unknown), unknown.size(), &order);
    EXPECT_EQ(st.code(), kErrCollation);
    EXPECT_NE(st.detail().find("0x80"), std::string::npos) << st.detail();
}

TEST(Collation, AscendingUnderTellsTheReadingsApart) {
    const Collation& intl = Driver("intl");
    const auto parts = OneAlpha();
    struct Case {
        std::vector<std::string> keys;
        unsigned fits;
    } cases[] = {
        {{"aa", "ab", "ba", "Ca"}, kBothCandidates},
        {{"AA", "Ab", "abc"}, kMultiLevel},
        {{"Ab", "ac"}, kMultiLevel},
        {{"ac", "Ab"}, kSingleWeight},
        {{"Baer", "B\x84r", "Bar"}, kMultiLevel},
        {{"Baer", "Bar", "B\x84r"}, kSingleWeight},
        {{"b", "a"}, 0},
        {{"a", "a"}, 0},   // a key repeated
    };
    for (const auto& c : cases) {
        const auto recs = Records(c.keys);
        EXPECT_EQ(AscendingUnder(intl, parts, At(recs), recs.size()), c.fits) << c.keys[0] << " " << c.keys[1];
    }
    // A descending field reverses both readings.
    const std::vector<KeyPart> desc{KeyPart{0, 16, true, true}};
    const auto recs = Records({"ac", "Ab"});
    EXPECT_EQ(AscendingUnder(intl, desc, At(recs), recs.size()), unsigned(kMultiLevel));
}

// Every one-letter string ranks as the driver's table says, under both readings.
TEST(Collation, SingleLettersRankAsTheWeightTablesSay) {
    const auto dir = testsupport::FixturesDir().empty() ? std::filesystem::path()
                                                         : testsupport::FixturesDir().parent_path() / "formats" / "collations";
    if (dir.empty() || !std::filesystem::exists(dir / "intl.tsv")) GTEST_SKIP() << "weight tables not found";
    for (const char* id : {"intl", "swedfin", "nordan40", "ANSIINTL", "ANSII850", "ANSINOR4", "ANSISWFN", "ANSISPAN",
                           "intl850"}) {
        SCOPED_TRACE(id);
        const Collation& c = Driver(id);
        std::ifstream in(dir / (std::string(id) + ".tsv"));
        std::string line;
        std::getline(in, line);
        std::getline(in, line);
        std::vector<std::pair<int, int>> rankMulti, rankSingle;   // (rank, byte)
        while (std::getline(in, line)) {
            std::vector<std::string> col;
            std::stringstream ss(line);
            for (std::string cell; std::getline(ss, cell, '\t');) col.push_back(cell);
            col.resize(9);
            const int b = std::stoi(col[0], nullptr, 16);
            const std::uint8_t f[2] = {std::uint8_t(b), 0};
            if (b == 0 || !c.Weighable(f, 2, nullptr)) continue;
            if (!col[6].empty()) rankMulti.push_back({std::stoi(col[6]), b});
            if (!col[8].empty()) rankSingle.push_back({std::stoi(col[8]), b});
        }
        auto sortedBy = [&](Candidate cand, std::vector<std::pair<int, int>> v) {
            std::vector<int> bytes;
            for (auto [r, b] : v) bytes.push_back(b);
            std::stable_sort(bytes.begin(), bytes.end(), [&](int x, int y) {
                return Cmp(c, cand, std::string(1, char(x)), std::string(1, char(y))) < 0;
            });
            std::sort(v.begin(), v.end());
            std::vector<int> expected;
            for (auto [r, b] : v) expected.push_back(b);
            EXPECT_EQ(bytes, expected);
        };
        if (std::string(id) != "intl850") sortedBy(kMultiLevel, rankMulti);
        sortedBy(kSingleWeight, rankSingle);
        sortedBy(kMultiLevel, rankSingle);
        EXPECT_GT(rankSingle.size(), 150u);
    }
}
