/*
 * Checks that a set of file changes takes effect as a whole or not at all, that file locks
 * conflict as they should, and that name lookup ignores ASCII case. The atomicity tests take a
 * directory's contents as a map from name to bytes, send changes through AtomicWriter and compare
 * the map afterwards. FaultEnv makes a chosen operation fail, so the same set is cut short at one
 * point after another. A set takes effect at Commit; a writer that goes out of scope before it
 * must leave the directory as it was.
 */
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "ChildLock.h"
#include "FaultEnv.h"
#include "MemEnv.h"
#include "Fixtures.h"
#include "core/AtomicWriter.h"
#include "core/Format.h"

namespace fs = std::filesystem;
using testsupport::FaultEnv;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Keying by name makes a leftover temporary or backup show up as an extra entry when two snapshots
// are compared, and the sorted map makes the directory's iteration order irrelevant.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = ReadFileBytes(e.path());
    return files;
}

// Replaces T.DBF, creates T.MDX and removes T.OLD in one set, each new file written in pieces.
dbe::Status WriteSet(dbe::Env* env, const std::string& dir) {
    // A failing step below returns early with the set uncommitted, and the cleanup is then left to
    // the destruction of w.
    dbe::AtomicWriter w(env, dir);
    dbe::RandomAccessFile* dbf;
    dbe::RandomAccessFile* mdx;
    DBE_RETURN_IF_ERROR(w.Create("T.DBF", &dbf));
    DBE_RETURN_IF_ERROR(w.Create("T.MDX", &mdx));
    w.RemoveOnCommit("T.OLD");
    // Eight interleaved writes give a fault eight places to strike. The finished sizes are 4 * 100
    // = 400 and 4 * 50 = 200 bytes.
    for (int i = 0; i < 4; ++i) {
        DBE_RETURN_IF_ERROR(dbf->Write(i * 100, std::string(100, char('a' + i)).data(), 100));
        DBE_RETURN_IF_ERROR(mdx->Write(i * 50, std::string(50, char('A' + i)).data(), 50));
    }
    return w.Commit();
}

TEST(AtomicWriter, EveryInjectedFailureLeavesTheOriginalsAndNoLeftovers) {
    struct Kind {
        const char* name;
        std::function<void(FaultEnv&, int)> arm;
    };
    // For the first four kinds n picks which call fails. For a full disk it sets a byte budget: n
    // = 1 allows 0 bytes, n = 2 allows 70, and the 600 bytes that WriteSet itself writes cannot
    // fit before n = 10, with 630.
    const Kind kinds[] = {
        {"write", [](FaultEnv& e, int n) { e.FailNthWrite(n); }},
        {"sync", [](FaultEnv& e, int n) { e.FailNthSync(n); }},
        {"rename", [](FaultEnv& e, int n) { e.FailNthRename(n); }},
        {"create", [](FaultEnv& e, int n) { e.FailNthCreate(n); }},
        {"full disk", [](FaultEnv& e, int n) { e.DiskFullAfter(static_cast<std::uint64_t>(n - 1) * 70); }},
    };
    for (const bool links : {true, false})
    for (const Kind& kind : kinds) {
        bool succeeded = false;
        // n rises until a run finishes without meeting its fault, which shows that the earlier
        // points were all tried. The bound of 50 stops a set that never succeeds, and the check
        // after the loop then fails.
        for (int n = 1; n < 50 && !succeeded; ++n) {
            SCOPED_TRACE(std::string(links ? "" : "no hard links, ") + kind.name + " #" + std::to_string(n));
            TempDir tmp;
            WriteFileBytes(tmp.path() / "T.DBF", "original table");
            WriteFileBytes(tmp.path() / "T.OLD", "stale index");
            WriteFileBytes(tmp.path() / "T.DBT", "memo");
            const auto before = Snapshot(tmp.path());

            FaultEnv env;
            env.NoHardLinks(!links);
            kind.arm(env, n);
            dbe::Status st = WriteSet(&env, tmp.str());
            if (env.triggered()) {
                ASSERT_FALSE(st.ok());
                EXPECT_EQ(Snapshot(tmp.path()), before);
            } else {
                ASSERT_TRUE(st.ok()) << st.message();
                auto after = Snapshot(tmp.path());
                EXPECT_EQ(after.size(), 3u);   // T.DBF, T.MDX, T.DBT: no temporaries, no backups
                EXPECT_EQ(after["T.DBF"].size(), 400u);
                EXPECT_EQ(after["T.MDX"].substr(150), std::string(50, 'D'));
                EXPECT_EQ(after["T.DBT"], "memo");
                succeeded = true;
            }
        }
        EXPECT_TRUE(succeeded) << kind.name;
    }
}

TEST(AtomicWriter, AbandonedSetLeavesNothingBehind) {
    TempDir tmp;
    WriteFileBytes(tmp.path() / "T.DBF", "original");
    {
        dbe::AtomicWriter w(dbe::Env::Posix(), tmp.str());
        dbe::RandomAccessFile* f;
        ASSERT_TRUE(w.Create("T.DBF", &f).ok());
        ASSERT_TRUE(f->Write(0, "new", 3).ok());
        dbe::RandomAccessFile* again;
        // A second Create of the same name in one set is refused. The scope then ends without
        // Commit, so the bytes written above must vanish.
        EXPECT_EQ(w.Create("T.DBF", &again).code(), dbe::kErrInvalidParam);
    }
    EXPECT_EQ(Snapshot(tmp.path()), (std::map<std::string, std::string>{{"T.DBF", "original"}}));
}

TEST(AtomicWriter, ReplacementKeepsTheOriginalsPermissionsAndDropsAStaleBackup) {
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "hard links" : "no hard links");
        TempDir tmp;
        WriteFileBytes(tmp.path() / "T.MDX", "old");
        // Group write is a bit that the common umask 022 takes away from new files, so the result
        // shows whether the mode was carried over from the old file.
        const fs::perms perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write;
        fs::permissions(tmp.path() / "T.MDX", perms);
        // A file already standing under the backup name must neither block the commit nor survive
        // it.
        WriteFileBytes(tmp.path() / dbe::AtomicWriter::BackupName("T.MDX"), "crash leftover");
        FaultEnv env;
        env.NoHardLinks(!links);
        dbe::AtomicWriter w(&env, tmp.str());
        dbe::RandomAccessFile* f;
        ASSERT_TRUE(w.Create("T.MDX", &f).ok());
        ASSERT_TRUE(f->Write(0, "new", 3).ok());
        ASSERT_TRUE(w.Commit().ok());
        EXPECT_EQ(Snapshot(tmp.path()), (std::map<std::string, std::string>{{"T.MDX", "new"}}));
        EXPECT_EQ(fs::status(tmp.path() / "T.MDX").permissions(), perms);
    }
}

TEST(PosixEnv, LocksConflictWithinAndAcrossProcesses) {
    TempDir tmp;
    const std::string path = tmp.str() + "/T.DBF";
    WriteFileBytes(path, "x");
    dbe::Env* env = dbe::Env::Posix();
    std::unique_ptr<dbe::RandomAccessFile> a, b;

    ASSERT_TRUE(env->Open(path, false, dbe::LockKind::kShared, &a).ok());
    EXPECT_TRUE(env->Open(path, false, dbe::LockKind::kShared, &b).ok());
    b.reset();
    // The conflict is between two handles of one process. Record locks owned by the process as a
    // whole would not refuse this open.
    EXPECT_EQ(env->Open(path, true, dbe::LockKind::kExclusive, &b).code(), dbe::kErrTableBusy);
    a.reset();
    EXPECT_TRUE(env->Open(path, true, dbe::LockKind::kExclusive, &b).ok());
    b.reset();

    {
        testsupport::ChildLock shared(path, false);
        ASSERT_TRUE(shared.held());
        EXPECT_TRUE(env->Open(path, false, dbe::LockKind::kShared, &a).ok());
        a.reset();
        EXPECT_EQ(env->Open(path, true, dbe::LockKind::kExclusive, &b).code(), dbe::kErrTableBusy);
    }
    {
        testsupport::ChildLock exclusive(path, true);
        ASSERT_TRUE(exclusive.held());
        EXPECT_EQ(env->Open(path, false, dbe::LockKind::kShared, &a).code(), dbe::kErrTableBusy);
    }
    EXPECT_TRUE(env->Open(path, true, dbe::LockKind::kExclusive, &b).ok());
    EXPECT_EQ(env->Open(tmp.str() + "/none.dbf", false, dbe::LockKind::kShared, &a).code(), dbe::kErrNoSuchTable);
}

TEST(MemEnv, LocksAndWriteBesideAsOnDisk) {
    testsupport::MemEnv env(1000);
    env.PutFile("/d/T.DBF", "old");
    std::unique_ptr<dbe::RandomAccessFile> a, b;
    ASSERT_TRUE(env.Open("/d/T.DBF", false, dbe::LockKind::kShared, &a).ok());
    EXPECT_TRUE(env.Open("/d/T.DBF", false, dbe::LockKind::kShared, &b).ok());
    b.reset();
    EXPECT_EQ(env.Open("/d/T.DBF", false, dbe::LockKind::kExclusive, &b).code(), dbe::kErrTableBusy);
    a.reset();
    ASSERT_TRUE(env.Open("/d/T.DBF", false, dbe::LockKind::kExclusive, &a).ok());
    EXPECT_EQ(env.Open("/d/T.DBF", false, dbe::LockKind::kShared, &b).code(), dbe::kErrTableBusy);

    // Handle a still holds its exclusive lock here, and replacing the file under it must work all
    // the same.
    dbe::AtomicWriter w(&env, "/d");
    dbe::RandomAccessFile* f;
    ASSERT_TRUE(w.Create("T.DBF", &f).ok());
    EXPECT_EQ(f->Write(0, std::string(2000, 'x').data(), 2000).code(), dbe::kErrDiskFull);
    // Writing again after the refused write must give exactly three bytes, so the failure may
    // leave nothing of the 2000 behind.
    ASSERT_TRUE(f->Write(0, "new", 3).ok());
    ASSERT_TRUE(w.Commit().ok());
    std::string bytes;
    ASSERT_TRUE(env.GetFile("/d/T.DBF", &bytes));
    EXPECT_EQ(bytes, "new");
    std::vector<std::string> names;
    ASSERT_TRUE(env.ListDirectory("/d", &names).ok());
    EXPECT_EQ(names, std::vector<std::string>{"T.DBF"});
}

TEST(PosixEnv, FileSizeReadBeyondEndAndFullDiskCode) {
    TempDir tmp;
    dbe::Env* env = dbe::Env::Posix();
    std::unique_ptr<dbe::RandomAccessFile> f;
    ASSERT_TRUE(env->Create(tmp.str() + "/f", &f).ok());
    ASSERT_TRUE(f->Write(0, "abcdef", 6).ok());
    char buf[16];
    // Starting at 99 shows that Read sets the count. Reading 16 bytes from offset 4 of a 6-byte
    // file succeeds with 6 - 4 = 2 bytes.
    std::size_t got = 99;
    ASSERT_TRUE(f->Read(4, sizeof buf, buf, &got).ok());
    EXPECT_EQ(std::string(buf, got), "ef");
    std::uint64_t size = 0;
    ASSERT_TRUE(f->Truncate(2).ok());
    ASSERT_TRUE(f->Size(&size).ok());
    EXPECT_EQ(size, 2u);

    if (fs::exists("/dev/full")) {
        std::unique_ptr<dbe::RandomAccessFile> full;
        // /dev/full is not a regular file; open it through Create, which does not ask.
        ASSERT_TRUE(env->Create("/dev/full", &full).ok());
        EXPECT_EQ(full->Write(0, "x", 1).code(), dbe::kErrDiskFull);
    }
}

// The non-ASCII names are UTF-8 bytes, which have to match exactly while the ASCII letters around
// them fold. A directory is passed over even if its name fits, and no match gives an empty string.
TEST(FindFileNoCase, MatchesAsciiCaseOnlyAndRegularFilesOnly) {
    TempDir tmp;
    WriteFileBytes(tmp.path() / "Orders.Dbf", "");
    WriteFileBytes(tmp.path() / "\xc3\xa9t\xc3\xa9.DB", "");
    fs::create_directory(tmp.path() / "SUB.DBF");
    dbe::Env* env = dbe::Env::Posix();
    const std::string dir = tmp.str() + "/";
    EXPECT_EQ(dbe::FindFileNoCase(env, dir, "ORDERS.DBF"), "Orders.Dbf");
    EXPECT_EQ(dbe::FindFileNoCase(env, tmp.str(), "orders.dbf"), "Orders.Dbf");
    EXPECT_EQ(dbe::FindFileNoCase(env, dir, "\xc3\xa9T\xc3\xa9.db"), "\xc3\xa9t\xc3\xa9.DB");
    EXPECT_EQ(dbe::FindFileNoCase(env, dir, "\xc3\x89T\xc3\x89.DB"), "");   // only a to z fold
    EXPECT_EQ(dbe::FindFileNoCase(env, dir, "sub.dbf"), "");
    EXPECT_EQ(dbe::FindFileNoCase(env, dir, "ORDERS.MDX"), "");
}

}  // namespace
