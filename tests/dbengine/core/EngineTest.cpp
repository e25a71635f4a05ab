/*
 * Runs dbe::Engine against two small files in a temporary directory, with the table formats
 * replaced by a fake that the engine gets through a factory hook. The fake and the progress
 * callback reach their test state through two global pointers, which the fixture sets before the
 * engine starts and clears after it stops. A test sets up the fake's behaviour, calls the engine,
 * then checks returned codes, the recorded calls and the bytes on disk, since a pack or rewrite
 * puts known text in place of "orders" or "stock". Locking is probed through ChildLock, which
 * stands for another process, and file errors come from a FaultEnv.
 */
#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "ChildLock.h"
#include "FaultEnv.h"
#include "Fixtures.h"
#include "core/AtomicWriter.h"
#include "core/Format.h"
#include "dbengine/Engine.h"

namespace fs = std::filesystem;
using testsupport::ChildLock;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// What the fake format saw and how it behaves; shared by every fake the factory makes.
struct FakeState {
    dbe::Status openResult;
    bool returnNull = false;
    std::uint64_t openSteps = 0;        // progress steps the open-time check reports
    std::vector<std::string> texts;     // texts reported by RebuildAll
    bool rebuildIgnoredStop = false;    // RebuildAll saw a stop and ran on
    std::vector<std::string> calls;
    std::vector<dbe::TableFormatKind> kinds;
    std::vector<dbe::OpenMode> modes;
};
// A global because the engine creates the fakes itself and hands them only a FormatContext. It
// points into the running fixture, so it is valid only between SetUp and TearDown.
FakeState* g_fake = nullptr;

class FakeTable final : public dbe::TableFormat {
public:
    explicit FakeTable(const dbe::FormatContext& ctx) : ctx_(ctx) {}

    dbe::Status Open(dbe::OpenMode mode) override {
        g_fake->modes.push_back(mode);
        // Counts from 1, so 10 steps report 10, 20 and so on up to 100 percent, and 0 steps report
        // nothing. The answer of Step is ignored, so a stop request does not make an open fail.
        for (std::uint64_t i = 1; i <= g_fake->openSteps; ++i) ctx_.progress->Step(i, g_fake->openSteps);
        return g_fake->openResult;
    }
    dbe::TableInfo Info() const override {
        dbe::TableInfo info;
        info.recordCount = 7;
        return info;
    }
    std::vector<dbe::IndexDesc> Indexes() const override { return {dbe::IndexDesc{"NAME", "NAME", 0, "", true}}; }
    dbe::Status ReadRecords(std::vector<dbe::Record>* out) override {
        // Returns the whole data file as one value, which lets a test see which file the engine
        // resolved. The two parts are joined as they are, so the directory has to end in a
        // separator.
        out->assign(1, dbe::Record{false, {ReadFileBytes(ctx_.directory + ctx_.fileName)}});
        return dbe::Status::Ok();
    }
    dbe::Status CanBuild(const dbe::IndexDesc& desc) override {
        g_fake->calls.push_back("CanBuild " + desc.name);
        // The error carries only a code and a message. The table and index names that the tests
        // read from the status have to be added by the engine.
        if (desc.name == "BAD") return dbe::Status(dbe::kErrUnknownField, "no field XYZ");
        return dbe::Status::Ok();
    }
    dbe::Status AddIndex(const dbe::IndexDesc& desc) override {
        g_fake->calls.push_back("AddIndex " + desc.name);
        if (desc.name == "BAD") return dbe::Status(dbe::kErrUnknownField, "no field XYZ");
        if (desc.name == "REWRITE") {   // an index change that rewrites the data file
            // The new content goes through AtomicWriter and the context's env, so the replacement
            // meets the same locking and injected faults as a real rewrite. The file keeps its old
            // bytes until Commit.
            dbe::AtomicWriter w(ctx_.env, ctx_.directory);
            dbe::RandomAccessFile* f;
            DBE_RETURN_IF_ERROR(w.Create(ctx_.fileName, &f));
            DBE_RETURN_IF_ERROR(f->Write(0, "rewritten", 9));
            return w.Commit();
        }
        return dbe::Status::Ok();
    }
    dbe::Status RebuildAll() override {
        g_fake->calls.push_back("RebuildAll");
        // Texts go out before the first step, so they are the first entries the callback records.
        for (const std::string& t : g_fake->texts) ctx_.progress->Text(t);
        for (int i = 1; i <= 1000; ++i) {
            // A false answer is only noted and the loop runs on to 1000 and returns Ok. This plays
            // a rebuild that cannot be cancelled, and lets a test check that the engine copes with
            // further steps after a stop.
            if (!ctx_.progress->Step(i, 1000)) g_fake->rebuildIgnoredStop = true;
        }
        return dbe::Status::Ok();
    }
    dbe::Status Pack() override {
        g_fake->calls.push_back("Pack " + ctx_.fileName);
        dbe::AtomicWriter w(ctx_.env, ctx_.directory);
        dbe::RandomAccessFile* f;
        DBE_RETURN_IF_ERROR(w.Create(ctx_.fileName, &f));
        for (int i = 0; i < 1000; ++i) {
            // Leaving here skips Commit, so a cancelled pack keeps the original file. All steps
            // come before the write, so a stop at any of them has this effect.
            if (!ctx_.progress->Step(i, 1000)) return dbe::Status(dbe::kErrCancelled, "pack cancelled");
        }
        DBE_RETURN_IF_ERROR(f->Write(0, "packed", 6));
        return w.Commit();
    }

private:
    dbe::FormatContext ctx_;
};

// Progress seen by the registered callback.
struct Seen {
    std::vector<std::int16_t> percents;
    std::vector<std::string> texts;
    std::uintptr_t clientData = 0;
    std::uint32_t type = 0;
    std::uint32_t answer = 0;
    int abortAfter = -1;   // answer 2 from this call on
};
// The callback is a plain function whose client data is itself under test, so its record is
// reached through this pointer instead.
Seen* g_seen = nullptr;

std::uint32_t Callback(std::uint32_t type, std::uintptr_t clientData, void* buffer) {
    auto* info = static_cast<dbe::ProgressInfo*>(buffer);
    g_seen->type = type;
    g_seen->clientData = clientData;
    g_seen->percents.push_back(info->percent);
    // The text is copied into a string, so the record does not depend on what the buffer holds
    // later. Each call adds one entry to both vectors, which keeps texts[i] and percents[i] from
    // the same call.
    g_seen->texts.emplace_back(info->text);
    // The current call is already counted here. With abortAfter 5, calls one to five get the
    // normal answer and the sixth, where 6 > 5, gets the abort; 0 would abort the first call and
    // -1 turns this off.
    if (g_seen->abortAfter >= 0 && static_cast<int>(g_seen->percents.size()) > g_seen->abortAfter)
        return dbe::kCallbackAbort;
    return g_seen->answer;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = &fake_;
        g_seen = &seen_;
        // The hook is not tied to one engine, so engines that a test makes for itself get fakes
        // too, and TearDown has to take it out again.
        dbe::SetFormatFactoryForTesting([](dbe::TableFormatKind kind, const dbe::FormatContext& ctx)
                                            -> std::unique_ptr<dbe::TableFormat> {
            // Recorded before the null case, so the list shows each request that got as far as the
            // factory, whether or not a format came back.
            g_fake->kinds.push_back(kind);
            if (g_fake->returnNull) return nullptr;
            return std::make_unique<FakeTable>(ctx);
        });
        // The names differ in case on purpose, so opening "orders.db" or "STOCK.DBF" tests the
        // lookup that ignores case.
        WriteFileBytes(tmp_.path() / "ORDERS.DB", "orders");
        WriteFileBytes(tmp_.path() / "Stock.dbf", "stock");
        ASSERT_TRUE(engine_.Start().ok());
        ASSERT_TRUE(engine_.OpenDatabase(tmp_.str(), &db_).ok());
    }
    void TearDown() override {
        // Stop comes first, so that tables still open are closed while the fake and callback state
        // is in place.
        engine_.Stop();
        dbe::SetFormatFactoryForTesting(nullptr);
        g_fake = nullptr;
        g_seen = nullptr;
    }

    dbe::hDBICur Open(const std::string& name, dbe::OpenMode mode) {
        dbe::hDBICur cur = nullptr;
        dbe::Status st = engine_.OpenTable(db_, name, mode, &cur);
        // A failure here is recorded but does not end the test, and the caller then gets a null
        // cursor.
        EXPECT_TRUE(st.ok()) << st.message();
        return cur;
    }
    dbe::Code OpenCode(const std::string& name, dbe::OpenMode mode) {
        dbe::hDBICur cur = nullptr;
        dbe::Status st = engine_.OpenTable(db_, name, mode, &cur);
        // A successful open is closed at once, so a probe leaves no lock behind to affect the next
        // one.
        if (st.ok()) engine_.CloseTable(cur);
        return st.code();
    }
    std::string Path(const std::string& name) const { return tmp_.str() + "/" + name; }

    // Builds a raw pack descriptor: the name at offset 0 and a 16-bit flag, low byte first, at
    // flagAt, so 0x101 is stored as 01 01. The zero fill ends a short name; a name as long as the
    // buffer gets no terminator of its own. flagAt + 1 must lie inside the buffer.
    static std::vector<char> Desc(std::size_t size, const std::string& name, std::size_t flagAt, int flag) {
        std::vector<char> d(size, 0);
        std::memcpy(d.data(), name.data(), std::min(name.size(), size));
        d[flagAt] = static_cast<char>(flag & 0xff);
        d[flagAt + 1] = static_cast<char>(flag >> 8);
        return d;
    }
    dbe::Status Pack(const std::vector<char>& desc) {
        // Only a pointer is passed, without a length, so the buffer must be as large as the layout
        // the engine variant reads.
        return engine_.DoRestructure(db_, 1, desc.data(), nullptr, nullptr, nullptr, false);
    }
    dbe::Status Register(std::uintptr_t client = 0x1234) {
        return engine_.RegisterCallback(nullptr, dbe::kCallbackGenProgress, client, sizeof info_, &info_, Callback);
    }

    // Members are destroyed in reverse order: the engine goes before the callback buffer and
    // records it may use, and the directory goes last.
    TempDir tmp_;
    FakeState fake_;
    Seen seen_;
    dbe::ProgressInfo info_{};
    dbe::Engine engine_;
    dbe::hDBIDb db_ = nullptr;
};

constexpr auto kRO = dbe::OpenMode::kReadOnlyShared;
constexpr auto kRW = dbe::OpenMode::kReadWriteExclusive;

TEST(EngineSession, StartCanBeMadeToFailOnceAndIsIdempotent) {
    dbe::Engine engine;
    dbe::hDBIDb db = nullptr;
    EXPECT_EQ(engine.OpenDatabase("/", &db).code(), dbe::kErrNotStarted);
    // Even a call with no callback, which removes a registration on a running engine, is refused
    // before Start.
    EXPECT_EQ(engine.RegisterCallback(nullptr, 23, 0, 0, nullptr, nullptr).code(), dbe::kErrNotStarted);

    dbe::Engine::FailNextStartForTesting(0x2108);
    // The injected failure is used up by this call and leaves the engine stopped; the next Start
    // succeeds, and one more on a running engine is accepted as well.
    dbe::Status st = engine.Start();
    EXPECT_EQ(st.code(), 0x2108);
    EXPECT_FALSE(engine.started());
    ASSERT_TRUE(engine.Start().ok());
    ASSERT_TRUE(engine.Start().ok());
    EXPECT_TRUE(engine.started());
    EXPECT_TRUE(engine.OpenDatabase("/", &db).ok());
    engine.Stop();
    EXPECT_FALSE(engine.started());
    // The engine is stopped and the handle is stale, yet the null output pointer is what gets
    // reported: arguments are checked first.
    EXPECT_EQ(engine.OpenTable(db, "X.DB", kRO, nullptr).code(), dbe::kErrInvalidParam);
}

TEST_F(EngineTest, HandlesAndDispatchByExtension) {
    dbe::hDBIDb missing = nullptr;
    EXPECT_EQ(engine_.OpenDatabase(Path("nowhere"), &missing).code(), dbe::kErrNoSuchDirectory);
    dbe::hDBIDb same = nullptr;
    // A trailing slash does not make a new database; the same directory gives the same handle.
    ASSERT_TRUE(engine_.OpenDatabase(tmp_.str() + "/", &same).ok());
    EXPECT_EQ(same, db_);

    struct Case {
        const char* name;
        dbe::Code code;
    };
    const Case cases[] = {
        {"ORDERS.DB", dbe::kOk},          {"orders.db", dbe::kOk},          {"STOCK.DBF", dbe::kOk},
        {"stock.Dbf", dbe::kOk},          {"ORDERS.DBX", dbe::kErrNotSupported},
        {"ORDERS", dbe::kErrNotSupported}, {"NONE.DBF", dbe::kErrNoSuchTable},
        {"../x.DB", dbe::kErrInvalidParam}, {"", dbe::kErrInvalidParam},
    };
    for (const Case& c : cases) EXPECT_EQ(OpenCode(c.name, kRO), c.code) << c.name;
    using K = dbe::TableFormatKind;
    // Only the four successful opens reached the factory. A wrong extension, a bad name and a
    // missing file are all turned down earlier, even "NONE.DBF" with its known extension.
    EXPECT_EQ(fake_.kinds, (std::vector<K>{K::kParadox, K::kParadox, K::kDbase, K::kDbase}));

    // The database stays usable after its tables closed; a closed table's handle does not.
    dbe::hDBICur cur = Open("Stock.dbf", kRO);
    ASSERT_TRUE(engine_.CloseTable(cur).ok());
    EXPECT_EQ(engine_.CloseTable(cur).code(), dbe::kErrInvalidHandle);
    dbe::TableInfo info;
    EXPECT_EQ(engine_.GetTableInfo(cur, &info).code(), dbe::kErrInvalidHandle);
    cur = Open("Stock.dbf", kRO);
    ASSERT_TRUE(engine_.GetTableInfo(cur, &info).ok());
    EXPECT_EQ(info.recordCount, 7u);
    std::vector<dbe::IndexDesc> descs;
    ASSERT_TRUE(engine_.GetIndexDescs(cur, &descs).ok());
    EXPECT_EQ(descs.size(), 1u);
    std::vector<dbe::Record> records;
    ASSERT_TRUE(engine_.ReadRecords(cur, &records).ok());
    EXPECT_EQ(records.at(0).values.at(0), "stock");

    // Stop closes every table: the handle is gone.
    engine_.Stop();
    // Started again so that the error below comes from the dead handle and not from a stopped
    // engine.
    ASSERT_TRUE(engine_.Start().ok());
    EXPECT_EQ(engine_.GetTableInfo(cur, &info).code(), dbe::kErrInvalidHandle);
}

TEST_F(EngineTest, FailedOrMissingFormatGivesTheErrorWithTheTableAndReleasesTheLock) {
    fake_.returnNull = true;
    EXPECT_EQ(OpenCode("ORDERS.DB", kRO), dbe::kErrNotSupported);
    fake_.returnNull = false;
    // The format names the index but leaves the table empty. The engine must fill in the table as
    // the caller spelled it, "orders.db", and keep the index.
    fake_.openResult = dbe::Status(dbe::kErrCorruptIndex, "block 9 is outside the file", "", "CUSTNO");
    dbe::hDBICur cur = nullptr;
    dbe::Status st = engine_.OpenTable(db_, "orders.db", kRW, &cur);
    EXPECT_EQ(st.code(), dbe::kErrCorruptIndex);
    EXPECT_EQ(st.table(), "orders.db");
    EXPECT_EQ(st.index(), "CUSTNO");
    EXPECT_EQ(cur, nullptr);
    // An exclusive lock from outside succeeds only if both failed opens above gave up their locks.
    ChildLock child(Path("ORDERS.DB"), true);
    EXPECT_TRUE(child.held());
}

TEST_F(EngineTest, SharedAndExclusiveOpensAgainstAnotherProcessAndWithinTheSession) {
    {
        ChildLock exclusive(Path("ORDERS.DB"), true);
        ASSERT_TRUE(exclusive.held());
        EXPECT_EQ(OpenCode("ORDERS.DB", kRO), dbe::kErrTableBusy);
        EXPECT_EQ(OpenCode("ORDERS.DB", kRW), dbe::kErrTableBusy);
        // Locks are per table: the other table can still be opened exclusively while ORDERS.DB is
        // held.
        EXPECT_EQ(OpenCode("Stock.dbf", kRW), dbe::kOk);
    }
    {
        ChildLock shared(Path("ORDERS.DB"), false);
        ASSERT_TRUE(shared.held());
        EXPECT_EQ(OpenCode("ORDERS.DB", kRO), dbe::kOk);
        EXPECT_EQ(OpenCode("ORDERS.DB", kRW), dbe::kErrTableBusy);
    }
    dbe::hDBICur ro1 = Open("ORDERS.DB", kRO);
    dbe::hDBICur ro2 = Open("ORDERS.DB", kRO);
    EXPECT_EQ(OpenCode("ORDERS.DB", kRW), dbe::kErrTableBusy);
    // The ChildLock is a temporary, so its lock ends with this statement and does not disturb the
    // next probe.
    EXPECT_FALSE(ChildLock(Path("ORDERS.DB"), true).held());
    EXPECT_TRUE(ChildLock(Path("ORDERS.DB"), false).held());
    engine_.CloseTable(ro1);
    engine_.CloseTable(ro2);
    dbe::hDBICur rw = Open("ORDERS.DB", kRW);
    EXPECT_FALSE(ChildLock(Path("ORDERS.DB"), false).held());
    EXPECT_EQ(OpenCode("ORDERS.DB", kRO), dbe::kErrTableBusy);
    engine_.CloseTable(rw);
    EXPECT_TRUE(ChildLock(Path("ORDERS.DB"), true).held());
}

TEST_F(EngineTest, LockTableLetsTheSessionInAndKeepsOthersOut) {
    {
        ChildLock shared(Path("ORDERS.DB"), false);
        std::unique_ptr<dbe::TableLock> lock;
        EXPECT_EQ(engine_.LockTable(db_, "ORDERS.DB", &lock).code(), dbe::kErrTableBusy);
        EXPECT_EQ(lock, nullptr);
    }
    std::unique_ptr<dbe::TableLock> lock;
    ASSERT_TRUE(engine_.LockTable(db_, "orders.db", &lock).ok());
    std::unique_ptr<dbe::TableLock> second;
    // One LockTable at a time, even within the session and under another spelling of the name.
    // Plain opens, shared or exclusive, are let through below.
    EXPECT_EQ(engine_.LockTable(db_, "ORDERS.DB", &second).code(), dbe::kErrTableBusy);
    EXPECT_FALSE(ChildLock(Path("ORDERS.DB"), false).held());
    EXPECT_EQ(OpenCode("ORDERS.DB", kRO), dbe::kOk);
    dbe::hDBICur rw = Open("ORDERS.DB", kRW);
    ASSERT_NE(rw, nullptr);

    // Released while the table is open: the open table keeps others out on its own.
    lock.reset();
    EXPECT_FALSE(ChildLock(Path("ORDERS.DB"), false).held());
    engine_.CloseTable(rw);
    EXPECT_TRUE(ChildLock(Path("ORDERS.DB"), true).held());

    // A pack under the lock replaces the file; the lock follows it.
    ASSERT_TRUE(engine_.LockTable(db_, "ORDERS.DB", &lock).ok());
    // Pack needs the table exclusively, and passes here because the lock belongs to the same
    // session.
    ASSERT_TRUE(Pack(Desc(682, "ORDERS.DB", 620, 1)).ok());
    EXPECT_EQ(ReadFileBytes(Path("ORDERS.DB")), "packed");
    EXPECT_FALSE(ChildLock(Path("ORDERS.DB"), false).held());
}

// Right after each rename onto the watched file: whether another process could lock the new file.
class RenameWatchEnv final : public testsupport::FaultEnv {
public:
    explicit RenameWatchEnv(std::string watched) : watched_(std::move(watched)) {}
    dbe::Status Rename(const std::string& from, const std::string& to) override {
        dbe::Status st = FaultEnv::Rename(from, to);
        // The probe runs before Rename returns, so the engine has had no chance to lock the file
        // afterwards: the new file must already be locked when it takes the name. Failed renames
        // and renames to other names are not recorded.
        if (st.ok() && to == watched_) othersCouldLock.push_back(ChildLock(to, false).held());
        return st;
    }
    std::vector<bool> othersCouldLock;

private:
    std::string watched_;
};

TEST_F(EngineTest, TheLockFollowsTheDataFileWhenItIsReplaced) {
    // Declared before the ScopedEnv that points to it, so it is destroyed after it.
    RenameWatchEnv env(Path("ORDERS.DB"));
    testsupport::ScopedEnv scoped(&env);
    const dbe::IndexDesc rewrite{"REWRITE", "NAME", 0, "", true};

    // A replacement that fails keeps the original, locked: at the rename itself, or at the
    // directory flush after it (the original is renamed back).
    for (int failedSync : {0, 2}) {
        SCOPED_TRACE(failedSync);
        env.Reset();
        // 0 is not a sync number here but picks the rename fault; 2 makes the second sync fail.
        if (failedSync) env.FailNthSync(failedSync);
        else env.FailNthRename(1);
        dbe::hDBICur rw = Open("ORDERS.DB", kRW);
        EXPECT_FALSE(engine_.AddIndex(rw, rewrite).ok());
        // Shows that the injected fault was really reached, so AddIndex did not fail for some
        // other reason.
        EXPECT_TRUE(env.triggered());
        EXPECT_EQ(ReadFileBytes(Path("ORDERS.DB")), "orders");
        EXPECT_FALSE(ChildLock(Path("ORDERS.DB"), false).held());
        engine_.CloseTable(rw);
        EXPECT_TRUE(ChildLock(Path("ORDERS.DB"), true).held());
    }
    env.Reset();
    // The failure rounds also rename onto the watched file, for instance when the original is put
    // back. Clearing here leaves one entry for the rewrite and one for the pack, the two values
    // expected at the end.
    env.othersCouldLock.clear();

    // An open table whose index change rewrites the data file.
    dbe::hDBICur rw = Open("ORDERS.DB", kRW);
    ASSERT_TRUE(engine_.AddIndex(rw, rewrite).ok());
    EXPECT_EQ(ReadFileBytes(Path("ORDERS.DB")), "rewritten");
    EXPECT_FALSE(ChildLock(Path("ORDERS.DB"), false).held());
    engine_.CloseTable(rw);
    EXPECT_TRUE(ChildLock(Path("ORDERS.DB"), true).held());

    // A pack under LockTable.
    std::unique_ptr<dbe::TableLock> lock;
    ASSERT_TRUE(engine_.LockTable(db_, "ORDERS.DB", &lock).ok());
    ASSERT_TRUE(Pack(Desc(682, "ORDERS.DB", 620, 1)).ok());
    EXPECT_EQ(ReadFileBytes(Path("ORDERS.DB")), "packed");
    EXPECT_FALSE(ChildLock(Path("ORDERS.DB"), false).held());
    lock.reset();
    EXPECT_TRUE(ChildLock(Path("ORDERS.DB"), true).held());

    // At no moment was a new file open to others.
    EXPECT_EQ(env.othersCouldLock, (std::vector<bool>{false, false}));
}

TEST_F(EngineTest, IndexChangesNeedAnExclusiveOpenAndNameTableAndIndex) {
    dbe::hDBICur ro = Open("Stock.dbf", kRO);
    const dbe::IndexDesc name{"NAME", "NAME", 0, "", true};
    EXPECT_EQ(engine_.AddIndex(ro, name).code(), dbe::kErrNeedExclusive);
    EXPECT_EQ(engine_.RegenIndexes(ro).code(), dbe::kErrNeedExclusive);
    engine_.CloseTable(ro);
    // Both refusals came from the engine itself; the format was not asked.
    EXPECT_TRUE(fake_.calls.empty());

    dbe::hDBICur rw = Open("Stock.dbf", kRW);
    EXPECT_TRUE(engine_.AddIndex(rw, name).ok());
    dbe::Status st = engine_.AddIndex(rw, dbe::IndexDesc{"BAD", "XYZ", 0, "", true});
    EXPECT_EQ(st.code(), dbe::kErrUnknownField);
    EXPECT_EQ(st.table(), "Stock.dbf");
    EXPECT_EQ(st.index(), "BAD");
    EXPECT_TRUE(engine_.RegenIndexes(rw).ok());
    // The refused index did reach the format, and its failure did not stop the table from being
    // used for the rebuild.
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"AddIndex NAME", "AddIndex BAD", "RebuildAll"}));
    EXPECT_EQ(fake_.modes, (std::vector<dbe::OpenMode>{kRO, kRW}));
}

TEST_F(EngineTest, CheckIndexesBuildableIgnoresLocksAndStopsAtTheFirstRefusal) {
    ChildLock exclusive(Path("Stock.dbf"), true);
    ASSERT_TRUE(exclusive.held());
    const std::vector<dbe::IndexDesc> descs{{"A", "A", 0, "", true}, {"BAD", "XYZ", 0, "", true},
                                            {"C", "C", 0, "", true}};
    dbe::Status st = engine_.CheckIndexesBuildable(db_, "STOCK.DBF", descs);
    EXPECT_EQ(st.code(), dbe::kErrUnknownField);
    EXPECT_EQ(st.index(), "BAD");
    EXPECT_EQ(st.table(), "STOCK.DBF");
    // "C" is missing because the check ends at "BAD".
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"CanBuild A", "CanBuild BAD"}));
    // A single entry means one open served the whole list. The format is told kRW although another
    // process holds the table exclusively.
    EXPECT_EQ(fake_.modes, (std::vector<dbe::OpenMode>{kRW}));
    EXPECT_TRUE(engine_.CheckIndexesBuildable(db_, "STOCK.DBF", {descs[0]}).ok());
}

TEST_F(EngineTest, PackRequestDescriptorLayouts) {
    struct Case {
        const char* what;
        dbe::EngineVariant variant;
        std::vector<char> desc;
        dbe::Code code;
    };
    const auto k32 = dbe::EngineVariant::k32;
    const auto k16 = dbe::EngineVariant::k16;
    // The flag must equal 1 as a full 16-bit value: 0x0101 has a low byte of 1 but reads as 257.
    // For the swapped layouts the buffer is 682 bytes, so either variant reads inside it and finds
    // 0 at its own flag offset. In the unterminated case the flag overwrites bytes 308 and 309
    // with 1 and 0, so the first zero byte is at 309, beyond the name.
    const Case cases[] = {
        {"32-bit pack", k32, Desc(682, "Stock.dbf", 620, 1), dbe::kOk},
        {"16-bit pack", k16, Desc(370, "STOCK.DBF", 308, 1), dbe::kOk},
        {"flag 0", k32, Desc(682, "Stock.dbf", 620, 0), dbe::kErrNotSupported},
        {"flag 2", k32, Desc(682, "Stock.dbf", 620, 2), dbe::kErrNotSupported},
        {"flag 0x0101", k32, Desc(682, "Stock.dbf", 620, 0x101), dbe::kErrNotSupported},
        {"16-bit layout to the 32-bit engine", k32, Desc(682, "Stock.dbf", 308, 1), dbe::kErrNotSupported},
        {"32-bit layout to the 16-bit engine", k16, Desc(682, "Stock.dbf", 620, 1), dbe::kErrNotSupported},
        {"name not terminated", k16, Desc(370, std::string(370, 'A'), 308, 1), dbe::kErrInvalidParam},
        {"missing table", k32, Desc(682, "NONE.DBF", 620, 1), dbe::kErrNoSuchTable},
        {"not a table", k32, Desc(682, "Stock.txt", 620, 1), dbe::kErrNotSupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the content that an earlier successful case turned into "packed". Each case
        // also gets its own engine, as the variant is chosen in Start.
        WriteFileBytes(Path("Stock.dbf"), "stock");
        dbe::Engine engine;
        ASSERT_TRUE(engine.Start(c.variant).ok());
        dbe::hDBIDb db;
        ASSERT_TRUE(engine.OpenDatabase(tmp_.str(), &db).ok());
        dbe::Status st = engine.DoRestructure(db, 1, c.desc.data(), nullptr, nullptr, nullptr, false);
        EXPECT_EQ(st.code(), c.code) << st.message();
        EXPECT_EQ(ReadFileBytes(Path("Stock.dbf")), c.code == dbe::kOk ? "packed" : "stock");
    }
    const auto ok = Desc(682, "Stock.dbf", 620, 1);
    // The descriptor is a valid one, so each refusal comes from the single argument changed: a
    // count other than 1, a second table name, or the last flag set.
    EXPECT_EQ(engine_.DoRestructure(db_, 2, ok.data(), nullptr, nullptr, nullptr, false).code(),
              dbe::kErrInvalidParam);
    EXPECT_EQ(engine_.DoRestructure(db_, 1, ok.data(), "SAVED.DBF", nullptr, nullptr, false).code(),
              dbe::kErrNotSupported);
    EXPECT_EQ(engine_.DoRestructure(db_, 1, ok.data(), nullptr, nullptr, nullptr, true).code(),
              dbe::kErrNotSupported);
}

// Samba, Wine and NFS lock with fcntl, which flock does not see.
TEST_F(EngineTest, FcntlLocksOfOtherProcessesAreSeenAndKeptOut) {
    using testsupport::LockApi;
    const auto desc = Desc(682, "Stock.dbf", 620, 1);
    for (LockApi api : {LockApi::kFcntl, LockApi::kOfd}) {
        for (bool exclusive : {true, false}) {
            SCOPED_TRACE(std::string(api == LockApi::kOfd ? "OFD " : "classic ") + (exclusive ? "write" : "read"));
            // The lock has to belong to another process, because classic fcntl locks held by one
            // process do not conflict with each other.
            ChildLock other(Path("Stock.dbf"), exclusive, api);
            ASSERT_TRUE(other.held());
            // A read lock can be shared, so it lets a read-only open in. The exclusive open,
            // LockTable and the pack below are refused under either kind.
            EXPECT_EQ(OpenCode("Stock.dbf", kRO), exclusive ? dbe::kErrTableBusy : dbe::kOk);
            EXPECT_EQ(OpenCode("Stock.dbf", kRW), dbe::kErrTableBusy);
            std::unique_ptr<dbe::TableLock> lock;
            EXPECT_EQ(engine_.LockTable(db_, "Stock.dbf", &lock).code(), dbe::kErrTableBusy);
            EXPECT_EQ(Pack(desc).code(), dbe::kErrTableBusy);
            EXPECT_EQ(ReadFileBytes(Path("Stock.dbf")), "stock");
        }
    }
    // And the other way round: what the engine holds keeps fcntl lockers out.
    for (LockApi api : {LockApi::kFcntl, LockApi::kOfd}) {
        dbe::hDBICur ro = Open("Stock.dbf", kRO);
        EXPECT_FALSE(ChildLock(Path("Stock.dbf"), true, api).held());
        EXPECT_TRUE(ChildLock(Path("Stock.dbf"), false, api).held());
        engine_.CloseTable(ro);
        std::unique_ptr<dbe::TableLock> lock;
        ASSERT_TRUE(engine_.LockTable(db_, "Stock.dbf", &lock).ok());
        // LockTable keeps out even read locks, unlike the shared open above, which turns away only
        // writers.
        EXPECT_FALSE(ChildLock(Path("Stock.dbf"), false, api).held());
        lock.reset();
        EXPECT_TRUE(ChildLock(Path("Stock.dbf"), true, api).held());
    }
}

TEST_F(EngineTest, PackRefusesATableHeldElsewhereAndOpensItExclusively) {
    WriteFileBytes(Path("Stock.dbf"), "stock");
    const auto desc = Desc(682, "Stock.dbf", 620, 1);
    dbe::hDBICur cur = Open("Stock.dbf", kRO);
    // A cursor of the same session blocks the pack too, even a read-only one; unlike LockTable, it
    // does not make way for it.
    EXPECT_EQ(Pack(desc).code(), dbe::kErrTableBusy);
    engine_.CloseTable(cur);
    {
        ChildLock shared(Path("Stock.dbf"), false);
        EXPECT_EQ(Pack(desc).code(), dbe::kErrTableBusy);
    }
    EXPECT_EQ(ReadFileBytes(Path("Stock.dbf")), "stock");
    ASSERT_TRUE(Pack(desc).ok());
    EXPECT_EQ(fake_.modes.back(), kRW);
    EXPECT_EQ(ReadFileBytes(Path("Stock.dbf")), "packed");
    // The table is closed again afterwards.
    EXPECT_TRUE(ChildLock(Path("Stock.dbf"), true).held());
}

TEST_F(EngineTest, CallbackRegistrationAndRemoval) {
    EXPECT_EQ(engine_.RegisterCallback(nullptr, 22, 1, sizeof info_, &info_, Callback).code(), dbe::kErrNotSupported);
    EXPECT_EQ(engine_.RegisterCallback(nullptr, 23, 1, 129, &info_, Callback).code(), dbe::kErrInvalidParam);
    EXPECT_EQ(engine_.RegisterCallback(nullptr, 23, 1, 130, nullptr, Callback).code(), dbe::kErrInvalidParam);
    // A non-null pointer that the engine did not hand out as a cursor, so the handle lookup has to
    // reject it.
    EXPECT_EQ(engine_.RegisterCallback(reinterpret_cast<dbe::hDBICur>(&seen_), 23, 1, 130, &info_, Callback).code(),
              dbe::kErrInvalidHandle);

    ASSERT_TRUE(Register(0xBEEF).ok());
    fake_.openSteps = 10;
    engine_.CloseTable(Open("ORDERS.DB", kRO));
    EXPECT_EQ(seen_.type, dbe::kCallbackGenProgress);
    EXPECT_EQ(seen_.clientData, 0xBEEFu);
    EXPECT_EQ(seen_.percents, (std::vector<std::int16_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));

    // A null callback removes the registration, and then the size of 0 and the null buffer are
    // accepted.
    ASSERT_TRUE(engine_.RegisterCallback(nullptr, 23, 0, 0, nullptr, nullptr).ok());
    seen_.percents.clear();
    engine_.CloseTable(Open("ORDERS.DB", kRO));
    // openSteps is still 10, so the open did report steps and only the removal explains the
    // silence.
    EXPECT_TRUE(seen_.percents.empty());
}

TEST_F(EngineTest, CallbacksAreThrottledPerOperationAndTextsAreCut) {
    ASSERT_TRUE(Register().ok());
    fake_.openSteps = 1000000;
    dbe::hDBICur rw = Open("ORDERS.DB", kRW);
    EXPECT_GE(seen_.percents.size(), 90u);
    // A million steps give at most one call for each value from 0 to 100, which makes 101.
    EXPECT_LE(seen_.percents.size(), 101u);
    EXPECT_EQ(seen_.percents.back(), 100);

    // A new operation reports again from the start; texts come with percent -1, cut to 127 bytes.
    seen_ = Seen();
    fake_.texts = {"Building index NAME", std::string(300, 'x')};
    ASSERT_TRUE(engine_.RegenIndexes(rw).ok());
    // Fatal on failure, because the lines below index the first two entries.
    ASSERT_GE(seen_.percents.size(), 3u);
    EXPECT_EQ(seen_.percents[0], -1);
    EXPECT_EQ(seen_.texts[0], "Building index NAME");
    EXPECT_EQ(seen_.texts[1], std::string(127, 'x'));
    EXPECT_EQ(seen_.percents.back(), 100);
    // Two texts plus at most 101 percent calls make 103, so the limit leaves a little room.
    EXPECT_LE(seen_.percents.size(), 110u);
}

TEST_F(EngineTest, AnAnswerOfTwoCancelsAPackButNotAnIndexRebuild) {
    ASSERT_TRUE(Register().ok());
    // openSteps is 0 here, so the open makes no calls and the count starts with the rebuild.
    seen_.abortAfter = 5;
    dbe::hDBICur rw = Open("ORDERS.DB", kRW);
    ASSERT_TRUE(engine_.RegenIndexes(rw).ok());
    EXPECT_TRUE(fake_.rebuildIgnoredStop);
    // Once stopped, the operation is not called back any more.
    EXPECT_EQ(seen_.percents.size(), 6u);
    // The pack below needs the table exclusively and would be refused as busy while this cursor is
    // open.
    engine_.CloseTable(rw);

    seen_ = Seen();
    seen_.abortAfter = 5;
    dbe::Status st = Pack(Desc(682, "ORDERS.DB", 620, 1));
    EXPECT_EQ(st.code(), dbe::kErrCancelled);
    EXPECT_EQ(st.table(), "ORDERS.DB");
    EXPECT_EQ(ReadFileBytes(Path("ORDERS.DB")), "orders");
    // Just the two files from SetUp remain, so the cancelled pack left no temporary file in the
    // directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp_.path()), fs::directory_iterator()), 2);
}

TEST_F(EngineTest, PackFailingInTheFileLayerLeavesTheTable) {
    testsupport::FaultEnv env;
    testsupport::ScopedEnv use(&env);
    // The new content is fully written by then and only the swap fails, which must come back as an
    // I/O error with the old file in place.
    env.FailNthRename(1);
    EXPECT_EQ(Pack(Desc(682, "ORDERS.DB", 620, 1)).code(), dbe::kErrIo);
    EXPECT_EQ(ReadFileBytes(Path("ORDERS.DB")), "orders");
    // A lock that the file layer reports as busy reaches the caller as kErrTableBusy, with no
    // other process involved.
    env.AllLocksBusy(true);
    EXPECT_EQ(OpenCode("ORDERS.DB", kRO), dbe::kErrTableBusy);
}

}  // namespace
