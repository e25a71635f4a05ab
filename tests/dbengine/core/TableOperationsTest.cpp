// What one engine call on a table costs in file-system work, and that indexes added through the
// engine, built together by the rebuild that follows (or by the close), come out as the format's
// one-by-one AddIndex calls leave them.

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FaultEnv.h"
#include "Fixtures.h"
#include "core/Format.h"
#include "dbengine/Engine.h"

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

std::string Upper(std::string s) {
    // The cast matters where char is signed: a byte above 0x7F would reach toupper as a negative
    // value, for which its behaviour is undefined.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Goes by the extension alone, in either case: .PX, .MDX, and whatever has X or Y right after the
// dot, so "orders.x01" and "orders.YG0" count and "orders.db" does not. .XDX has to be ruled out
// by name, since its X would let it in.
bool IsIndexFile(const std::string& name) {
    const std::string ext = Upper(fs::path(name).extension().string());
    return ext == ".PX" || ext == ".MDX" || (ext.size() >= 2 && (ext[1] == 'X' || ext[1] == 'Y') && ext != ".XDX");
}

// Secondary index files stamp the time of their writing at 0x60; that alone may differ.
std::map<std::string, std::string> DirBytes(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string bytes = ReadFileBytes(e.path());
        const std::string ext = Upper(e.path().extension().string());
        // ext includes the dot, so ".X01" has four characters with the X at index 1; .PX, .MDX and
        // .Y files keep all their bytes. The size test makes sure bytes 0x60 to 0x63 exist before
        // they are zeroed.
        if (ext.size() == 4 && ext[1] == 'X' && bytes.size() >= 0x64) bytes.replace(0x60, 4, 4, '\0');
        out[e.path().filename().string()] = bytes;
    }
    return out;
}

// The start of a rebuild: no index files, a dBase table's production flag cleared.
void StripIndexes(const fs::path& dir, const std::string& table) {
    // Clears the index files of the whole directory, whichever table they belong to, so the
    // definitions must be read with IndexesToAdd before this runs.
    for (const auto& e : fs::directory_iterator(dir))
        if (IsIndexFile(e.path().filename().string())) fs::remove(e.path());
    if (Upper(fs::path(table).extension().string()) == ".DBF") {
        std::string bytes = ReadFileBytes(dir / table);
        if (bytes.size() > 28) bytes[28] = 0;
        testsupport::WriteFileBytes(dir / table, bytes);
    }
}

std::unique_ptr<dbe::TableFormat> Format(const fs::path& dir, const std::string& table) {
    dbe::FormatContext ctx;
    ctx.env = dbe::CurrentEnv();
    ctx.directory = dir.string() + "/";
    ctx.fileName = table;
    // Only .DB selects the Paradox format; any other extension is opened as dBase.
    const bool paradox = Upper(fs::path(table).extension().string()) == ".DB";
    return paradox ? dbe::MakeParadoxTable(ctx) : dbe::MakeDbaseTable(ctx);
}

// The indexes a table has, and for Paradox tables a few secondary ones more, so that staged
// single-field and composite indexes are built beside the primary one.
std::vector<dbe::IndexDesc> IndexesToAdd(const fs::path& dir, const std::string& table) {
    auto t = Format(dir, table);
    // A table that does not open gives an empty list, which the staged-build test takes as a
    // reason to pass over it. The table object is local, so it is gone before the caller strips or
    // reopens the files.
    if (!t->Open(dbe::OpenMode::kReadWriteExclusive).ok()) return {};
    std::vector<dbe::IndexDesc> descs = t->Indexes();
    const dbe::TableInfo info = t->Info();
    std::vector<std::string> plain;   // fields past the first that an index may hold
    for (std::size_t i = 1; i < info.fields.size(); ++i)
        if (std::string("ADSI$NL").find(info.fields[i].type) != std::string::npos) plain.push_back(info.fields[i].name);
    // With plain fields B, C and D this adds an index on D named after its field, "Pair" on C;D
    // and "Again" on D;C descending. A table that already has two or more indexes is left with its
    // own.
    if (info.kind == dbe::TableFormatKind::kParadox && plain.size() >= 2 && descs.size() <= 1) {
        const std::string a = plain[plain.size() - 1], b = plain[plain.size() - 2];
        descs.push_back(dbe::IndexDesc{a, a, 0, "", true});
        descs.push_back(dbe::IndexDesc{"Pair", b + ";" + a, 0, "", true});
        descs.push_back(dbe::IndexDesc{"Again", a + ";" + b, dbe::kIxDescending, "", true});
    }
    return descs;
}

// codes holds the open first, then one entry per AddIndex, then the rebuild if there was one, so
// two outcomes can be compared position by position.
struct Outcome {
    std::vector<dbe::Code> codes;
    std::map<std::string, std::string> files;
};

Outcome OneByOne(const fs::path& dir, const std::string& table, const std::vector<dbe::IndexDesc>& descs, bool rebuild) {
    Outcome out;
    auto t = Format(dir, table);
    out.codes.push_back(t->Open(dbe::OpenMode::kReadWriteExclusive).code());
    for (const auto& d : descs) out.codes.push_back(t->AddIndex(d).code());
    if (rebuild) out.codes.push_back(t->RebuildAll().code());
    // The table must be closed before the directory is read, or bytes written at the close would
    // be missing from the snapshot.
    t.reset();
    out.files = DirBytes(dir);
    return out;
}

Outcome ThroughEngine(const fs::path& dir, const std::string& table, const std::vector<dbe::IndexDesc>& descs,
                      bool rebuild) {
    Outcome out;
    dbe::Engine engine;
    // gtest's ASSERT macros need a function returning void, so the checks here are EXPECTs.
    EXPECT_TRUE(engine.Start().ok());
    dbe::hDBIDb db = nullptr;
    EXPECT_TRUE(engine.OpenDatabase(dir.string(), &db).ok());
    dbe::hDBICur cur = nullptr;
    out.codes.push_back(engine.OpenTable(db, table, dbe::OpenMode::kReadWriteExclusive, &cur).code());
    for (const auto& d : descs) out.codes.push_back(engine.AddIndex(cur, d).code());
    if (rebuild) out.codes.push_back(engine.RegenIndexes(cur).code());
    // Without a rebuild, this close is what builds the added indexes, so it comes before DirBytes.
    // Its status stays out of codes, which keeps the list as long as that of OneByOne. After a
    // failed open cur is still null and there is nothing to close.
    if (cur) engine.CloseTable(cur);
    out.files = DirBytes(dir);
    return out;
}

TEST(StagedBuild, FilesEqualThoseOfOneByOneBuildsOnEveryFixtureTable) {
    ORDALO_REQUIRE_FIXTURES();
    int compared = 0;
    for (const auto& sub : fs::directory_iterator(testsupport::FixturesDir())) {
        if (!sub.is_directory()) continue;
        for (const auto& sub2 : fs::recursive_directory_iterator(sub.path())) {
            const std::string name = sub2.path().filename().string();
            const std::string ext = Upper(sub2.path().extension().string());
            if (!sub2.is_regular_file() || (ext != ".DB" && ext != ".DBF")) continue;
            const std::string rel = fs::relative(sub2.path().parent_path(), testsupport::FixturesDir()).string();
            // Each table is done twice from fresh copies: once with an explicit rebuild after the
            // adds, once with the close alone.
            for (bool rebuild : {true, false}) {
                TempDir a, b;
                testsupport::CopyFixtureTable(rel, name, a.path());
                testsupport::CopyFixtureTable(rel, name, b.path());
                const std::vector<dbe::IndexDesc> descs = IndexesToAdd(a.path(), name);
                if (descs.empty()) continue;
                StripIndexes(a.path(), name);
                StripIndexes(b.path(), name);
                const Outcome one = OneByOne(a.path(), name, descs, rebuild);
                const Outcome staged = ThroughEngine(b.path(), name, descs, rebuild);
                EXPECT_EQ(one.codes, staged.codes) << rel << "/" << name << (rebuild ? " rebuilt" : " closed");
                // Equal counts, together with finding each file of one side in the other, prove
                // that both directories hold the same names.
                ASSERT_EQ(one.files.size(), staged.files.size()) << rel << "/" << name;
                for (const auto& [file, bytes] : one.files) {
                    auto it = staged.files.find(file);
                    ASSERT_NE(it, staged.files.end()) << rel << "/" << file;
                    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary
                    // files.
                    EXPECT_TRUE(it->second == bytes) << rel << "/" << file << (rebuild ? " rebuilt" : " closed");
                }
                ++compared;
            }
        }
    }
    // Guards against a run that passes because every table was skipped. A table adds two, one per
    // value of rebuild, so at least six tables must take part.
    EXPECT_GT(compared, 10);
}

// Counts each listing and then lets FaultEnv do it, so the engine still gets real results.
class ListingCounter final : public testsupport::FaultEnv {
public:
    dbe::Status ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
        ++listings;
        return FaultEnv::ListDirectory(dir, names);
    }
    int listings = 0;
};

TEST(TableOperations, EachCallListsTheDirectoryOnceAtMost) {
    ORDALO_REQUIRE_FIXTURES();
    for (const char* table : {"clients.dbf", "employee.db", "orders.db"}) {
        SCOPED_TRACE(table);
        TempDir tmp;
        testsupport::CopyFixtureDir("dbdemos", tmp.path());
        const std::vector<dbe::IndexDesc> descs = IndexesToAdd(tmp.path(), table);
        ListingCounter env;
        // The definitions were read before this point, so their listings are not counted. The
        // engine is declared after env and scoped and is therefore destroyed before them.
        testsupport::ScopedEnv scoped(&env);
        dbe::Engine engine;
        ASSERT_TRUE(engine.Start().ok());
        dbe::hDBIDb db = nullptr;
        ASSERT_TRUE(engine.OpenDatabase(tmp.str(), &db).ok());
        std::vector<int> counts;
        // The engine call is the argument, so it has finished when the body reads the counter; the
        // reset then starts the next call from zero. Listings made by Start and OpenDatabase fall
        // into the first count.
        auto counted = [&](dbe::Status st) {
            EXPECT_TRUE(st.ok()) << st.message();
            counts.push_back(env.listings);
            env.listings = 0;
        };
        dbe::hDBICur cur = nullptr;
        counted(engine.OpenTable(db, table, dbe::OpenMode::kReadOnlyShared, &cur));
        counted(engine.CloseTable(cur));
        counted(engine.CheckIndexesBuildable(db, table, descs));
        // Works through std::filesystem and not through env, so it adds nothing to the next count.
        StripIndexes(tmp.path(), table);
        counted(engine.OpenTable(db, table, dbe::OpenMode::kReadWriteExclusive, &cur));
        for (const auto& d : descs) counted(engine.AddIndex(cur, d));
        counted(engine.RegenIndexes(cur));
        counted(engine.CloseTable(cur));
        counted(engine.OpenTable(db, table, dbe::OpenMode::kReadOnlyShared, &cur));
        counted(engine.CloseTable(cur));
        // The message prints the whole list, whose positions follow the calls: open, close, check,
        // exclusive open, one per AddIndex, rebuild, close, open, close.
        for (int n : counts) EXPECT_LE(n, 1) << ::testing::PrintToString(counts);
    }
}

}  // namespace
