// Alpha keys under a dictionary sort order: what the check accepts, what a build writes, and what it
// refuses. Tables are made from country.db's layout (Name A24 key, Capital A24, ...) with chosen keys.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "Fixtures.h"
#include "core/Format.h"
#include "paradox/PxFile.h"

namespace fs = std::filesystem;
using namespace dbe;

namespace {

struct Row {
    std::string name, capital;
};

// Writes T.DB (records in the order given) under the sort order, with a .PX over it when asked.
void MakeTable(const fs::path& dir, const char* sortId, std::uint8_t sortByte, const std::vector<Row>& rows,
               bool withPx) {
    std::unique_ptr<px::PxFile> src;
    const fs::path fixture = testsupport::FixturesDir() / "dbdemos" / "country.db";
    ASSERT_TRUE(px::PxFile::Open(Env::Posix(), fixture.string(), false, LockKind::kNone, &src).ok());
    px::RecordSet recs;
    ASSERT_TRUE(src->ReadChain(nullptr, &recs).ok());
    px::Header h = src->header();
    h.sortOrderId = sortId;
    h.sortOrder = sortByte;
    std::size_t i = 0;
    std::vector<px::IndexEntry> leaves;
    ASSERT_TRUE(px::WriteDataFile(Env::Posix(), (dir / "T.DB").string(), &h,
                                  [&](std::uint8_t* r) {
                                      if (i == rows.size()) return false;
                                      std::memcpy(r, recs.at(0), h.recordSize);
                                      std::memset(r, 0, 48);
                                      std::memcpy(r, rows[i].name.data(), rows[i].name.size());
                                      std::memcpy(r + 24, rows[i].capital.data(), rows[i].capital.size());
                                      ++i;
                                      return true;
                                  },
                                  24, &leaves)
                    .ok());
    if (!withPx) return;
    px::Header ph = px::MakeIndexHeader(h, 1, px::kPrimaryIndex, 2, "T.PX");
    ASSERT_TRUE(px::WriteIndexFile(Env::Posix(), (dir / "T.PX").string(), &ph, leaves).ok());
}

std::unique_ptr<TableFormat> Open(const fs::path& dir, OpenMode mode, Status* st, SortEvidence* evidence = nullptr) {
    FormatContext ctx;
    ctx.sortEvidence = evidence;
    ctx.env = Env::Posix();
    ctx.directory = dir.string() + "/";
    ctx.fileName = "T.DB";
    ctx.progress = NoProgress();
    auto t = MakeParadoxTable(ctx);
    *st = t->Open(mode);
    return t;
}

// The first `len` bytes of each record of a data-type file, as text, in chain order.
std::vector<std::string> Keys(const fs::path& file, int at = 0) {
    std::unique_ptr<px::PxFile> f;
    EXPECT_TRUE(px::PxFile::Open(Env::Posix(), file.string(), false, LockKind::kNone, &f).ok());
    px::RecordSet recs;
    EXPECT_TRUE(f->ReadChain(nullptr, &recs).ok());
    std::vector<std::string> out;
    for (std::size_t i = 0; i < recs.count(); ++i) out.push_back(reinterpret_cast<const char*>(recs.at(i)) + at);
    return out;
}

std::map<std::string, std::string> DirBytes(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = testsupport::ReadFileBytes(e.path());
    return out;
}

const IndexDesc kCapital{"Capital", "Capital", 0, "", true};

}  // namespace

// Where the two readings of the order agree, a build writes that order; the check then passes.
TEST(SortOrder, KeysBothReadingsOrderAlikeAreBuilt) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    MakeTable(tmp.path(), "ANSIINTL", 0x62, {{"Ca", "x"}, {"ab", "x"}, {"ba", "x"}, {"aa", "x"}}, false);
    Status st;
    auto t = Open(tmp.path(), OpenMode::kReadWriteExclusive, &st);
    ASSERT_TRUE(st.ok()) << st.message();
    ASSERT_TRUE(t->CanBuild(IndexDesc{"", "Name", kIxPrimary, "", true}).ok());
    st = t->RebuildAll();
    ASSERT_TRUE(st.ok()) << st.message();
    t.reset();
    EXPECT_EQ(Keys(tmp.path() / "T.DB"), (std::vector<std::string>{"aa", "ab", "ba", "Ca"}));
    Open(tmp.path(), OpenMode::kReadOnlyShared, &st);
    EXPECT_TRUE(st.ok()) << st.message();
}

// The check accepts records in either reading's order; in neither, they are damage.
TEST(SortOrder, CheckAcceptsEitherReading) {
    ORDALO_REQUIRE_FIXTURES();
    struct Case {
        std::vector<Row> rows;
        bool sound;
    } cases[] = {
        {{{"Ab", ""}, {"ac", ""}, {"b", ""}}, true},                      // multi-level
        {{{"ac", ""}, {"Ab", ""}, {"b", ""}}, true},                      // single weights
        {{{"Baer", ""}, {"B\xE4r", ""}, {"Bar", ""}}, true},
        {{{"Baer", ""}, {"Bar", ""}, {"B\xE4r", ""}}, true},
        {{{"ac", ""}, {"b", ""}, {"Ab", ""}}, false},
        {{{"Bar", ""}, {"Baer", ""}}, false},
        {{{"a", ""}, {"\x80", ""}, {"b", ""}}, true},                     // a key without weights is passed over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows[0].name + " " + c.rows[1].name);
        testsupport::TempDir tmp;
        MakeTable(tmp.path(), "ANSIINTL", 0x62, c.rows, true);
        Status st;
        Open(tmp.path(), OpenMode::kReadOnlyShared, &st);
        if (c.sound) {
            EXPECT_TRUE(st.ok()) << st.message();
        } else {
            EXPECT_EQ(st.code(), kErrCorruptIndex) << st.message();
        }
    }
}

// Where the readings disagree on two keys, or a key holds a byte without a known weight, a build is
// refused before any file changes, naming the driver and the keys (or the byte).
TEST(SortOrder, BuildsTheReadingsDisagreeOnAreRefused) {
    ORDALO_REQUIRE_FIXTURES();
    struct Case {
        const char* sortId;
        std::uint8_t sortByte;
        std::vector<Row> rows;
        std::vector<std::string> named;
    } cases[] = {
        {"ANSIINTL", 0x62, {{"ac", ""}, {"b", ""}, {"Ab", ""}}, {"ANSIINTL", "\"Ab\"", "\"ac\""}},
        {"intl", 0xB7, {{"Bar", ""}, {"Baer", ""}, {"B\x84r", ""}}, {"intl", "\"Bar\"", "\"B\x84r\""}},
        {"ANSIINTL", 0x62, {{"b", ""}, {"\x80uro", ""}}, {"ANSIINTL", "0x80"}},
        {"ANSISPAN", 0x5D, {{"b", ""}, {"Chile", ""}}, {"ANSISPAN", "\"Ch\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named[1]);
        testsupport::TempDir tmp;
        MakeTable(tmp.path(), c.sortId, c.sortByte, c.rows, false);
        const auto before = DirBytes(tmp.path());
        Status st;
        auto t = Open(tmp.path(), OpenMode::kReadWriteExclusive, &st);
        ASSERT_TRUE(st.ok()) << st.message();
        const Status can = t->CanBuild(IndexDesc{"", "Name", kIxPrimary, "", true});
        EXPECT_EQ(can.code(), kErrCollation);
        for (const auto& text : c.named) EXPECT_NE(can.detail().find(text), std::string::npos) << can.detail();
        st = t->RebuildAll();
        EXPECT_EQ(st.code(), kErrCollation) << st.message();
        EXPECT_EQ(st.detail(), can.detail());
        EXPECT_EQ(t->AddIndex(kCapital).code(), kErrCollation);
        EXPECT_EQ(t->Pack().code(), kErrCollation);
        t.reset();
        EXPECT_EQ(DirBytes(tmp.path()), before);
    }
}

// A sound index whose order tells the readings apart decides a build the readings disagree on:
// here the records' key order decides the order of a new secondary index.
TEST(SortOrder, AnOldIndexThatTellsTheReadingsApartDecides) {
    ORDALO_REQUIRE_FIXTURES();
    struct Case {
        std::vector<Row> rows;
        std::vector<std::string> capitals;   // the new index's order
    } cases[] = {
        // Ab < ac: the multi-level reading
        {{{"Ab", "Bar"}, {"ac", "Baer"}, {"b", "B\xE4r"}}, {"Baer", "B\xE4r", "Bar"}},
        // Baer < Bar < Bär: single weights
        {{{"Baer", "Ab"}, {"Bar", "ac"}, {"B\xE4r", "b"}}, {"ac", "Ab", "b"}},
        // The records tell nothing: refused.
        {{{"a", "Ab"}, {"b", "ac"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows[0].name + " " + c.rows[1].name);
        testsupport::TempDir tmp;
        MakeTable(tmp.path(), "ANSIINTL", 0x62, c.rows, true);
        Status st;
        auto t = Open(tmp.path(), OpenMode::kReadWriteExclusive, &st);
        ASSERT_TRUE(st.ok()) << st.message();
        st = t->AddIndex(kCapital);
        if (c.capitals.empty()) {
            EXPECT_EQ(st.code(), kErrCollation) << st.message();
            continue;
        }
        ASSERT_TRUE(st.ok()) << st.message();
        st = t->RebuildAll();
        ASSERT_TRUE(st.ok()) << st.message();
        t.reset();
        EXPECT_EQ(Keys(tmp.path() / "T.X02"), c.capitals);
        Open(tmp.path(), OpenMode::kReadOnlyShared, &st);
        EXPECT_TRUE(st.ok()) << st.message();
    }
}

// What an index showed is kept for the session: a rebuild deletes the old index files before it
// builds the new ones.
TEST(SortOrder, WhatAnIndexShowedOutlivesItsFiles) {
    ORDALO_REQUIRE_FIXTURES();
    testsupport::TempDir tmp;
    const std::string key = tmp.str() + "/T.DB";
    SortEvidence evidence;
    MakeTable(tmp.path(), "ANSIINTL", 0x62, {{"Ab", "x"}, {"ac", "y"}}, true);
    Status st;
    auto t = Open(tmp.path(), OpenMode::kReadWriteExclusive, &st, &evidence);
    ASSERT_TRUE(st.ok()) << st.message();
    ASSERT_TRUE(t->CanBuild(kCapital).ok());
    t.reset();
    ASSERT_EQ(evidence.count(key), 1u);
    EXPECT_EQ(evidence[key], 1u);   // the multi-level reading

    // Records that tell nothing, and an index whose keys the readings order differently.
    fs::remove_all(tmp.path());
    fs::create_directories(tmp.path());
    MakeTable(tmp.path(), "ANSIINTL", 0x62, {{"a", "ac"}, {"b", "Ab"}}, true);
    t = Open(tmp.path(), OpenMode::kReadWriteExclusive, &st, &evidence);
    ASSERT_TRUE(st.ok()) << st.message();
    st = t->AddIndex(kCapital);
    ASSERT_TRUE(st.ok()) << st.message();
    t.reset();
    EXPECT_EQ(Keys(tmp.path() / "T.X02"), (std::vector<std::string>{"Ab", "ac"}));
}

// A case-insensitive index under a dictionary order holds its keys with ASCII letters upper-cased,
// as under byte order; how the engine folds other letters is not known, so such a key is refused.
TEST(SortOrder, CaseInsensitiveIndexesFoldAsciiOnly) {
    ORDALO_REQUIRE_FIXTURES();
    const IndexDesc folded{"ByCapital", "Capital", kIxCaseInsensitive, "", true};
    struct Case {
        std::vector<Row> rows;
        std::vector<std::string> keys;   // empty: refused
    } cases[] = {
        {{{"a", "ac"}, {"b", "Ab"}}, {"AB", "AC"}},
        {{{"a", "b\xE4r"}, {"b", "Bar"}}, {}},
    };
    for (const auto& c : cases) {
        testsupport::TempDir tmp;
        MakeTable(tmp.path(), "ANSIINTL", 0x62, c.rows, true);
        Status st;
        auto t = Open(tmp.path(), OpenMode::kReadWriteExclusive, &st);
        ASSERT_TRUE(st.ok()) << st.message();
        st = t->AddIndex(folded);
        if (c.keys.empty()) {
            EXPECT_EQ(st.code(), kErrCollation) << st.message();
            continue;
        }
        ASSERT_TRUE(st.ok()) << st.message();
        t.reset();
        EXPECT_EQ(Keys(tmp.path() / "T.XG0"), c.keys);
        Open(tmp.path(), OpenMode::kReadOnlyShared, &st);
        EXPECT_TRUE(st.ok()) << st.message();
    }
}
