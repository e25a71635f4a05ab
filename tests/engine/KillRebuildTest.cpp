// A mode 3 run over generated tables of 100,000 records, killed (SIGKILL) in a child process at many
// moments: each table must then have its old index files or the complete new set, at the latest
// once the next run has looked at it, and no leftover may stay.

// The tests compare with many literal texts.
#undef QT_NO_CAST_FROM_ASCII

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "BenchTable.h"
#include "DBTables.h"
#include "FaultEnv.h"
#include "Fixtures.h"
#include "IniFiles.h"
#include "ParaUnit.h"
#include "RecordingView.h"
#include "RunSettings.h"
#include "dbengine/Env.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kRecords = 100000;

// The real file layer, with the process killed just before its n-th change (n from 1; 0 never).
// Every change is noted by a letter: c create, r rename, d remove, l link, s directory sync,
// w write, f file sync, t truncate.
class KillingEnv : public dbe::Env {
public:
    explicit KillingEnv(long killAt) : killAt_(killAt) {}

    void Change(char kind) {
        if (++count_ == killAt_)
            ::kill(::getpid(), SIGKILL);
        kinds_ += kind;
    }
    const std::string& kinds() const { return kinds_; }

    dbe::Status Open(const std::string& path, bool writable, dbe::LockKind lock,
                     std::unique_ptr<dbe::RandomAccessFile>* file) override {
        DBE_RETURN_IF_ERROR(base_->Open(path, writable, lock, file));
        *file = std::make_unique<File>(this, std::move(*file));
        return dbe::Status::Ok();
    }
    dbe::Status Create(const std::string& path, std::unique_ptr<dbe::RandomAccessFile>* file) override {
        Change('c');
        DBE_RETURN_IF_ERROR(base_->Create(path, file));
        *file = std::make_unique<File>(this, std::move(*file));
        return dbe::Status::Ok();
    }
    dbe::Status Rename(const std::string& from, const std::string& to) override {
        Change('r');
        return base_->Rename(from, to);
    }
    dbe::Status Remove(const std::string& path) override {
        Change('d');
        return base_->Remove(path);
    }
    dbe::Status Link(const std::string& from, const std::string& to) override {
        Change('l');
        return base_->Link(from, to);
    }
    void CopyPermissions(const std::string& from, const std::string& to) override { base_->CopyPermissions(from, to); }
    bool FileExists(const std::string& path) override { return base_->FileExists(path); }
    bool DirectoryExists(const std::string& path) override { return base_->DirectoryExists(path); }
    dbe::Status ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
        return base_->ListDirectory(dir, names);
    }
    dbe::Status SyncDirectory(const std::string& dir) override {
        Change('s');
        return base_->SyncDirectory(dir);
    }

private:
    class File : public dbe::RandomAccessFile {
    public:
        File(KillingEnv* env, std::unique_ptr<dbe::RandomAccessFile> f) : env_(env), f_(std::move(f)) {}
        dbe::Status Read(std::uint64_t offset, std::size_t n, void* buf, std::size_t* got) override {
            return f_->Read(offset, n, buf, got);
        }
        dbe::Status Write(std::uint64_t offset, const void* data, std::size_t n) override {
            env_->Change('w');
            return f_->Write(offset, data, n);
        }
        dbe::Status Size(std::uint64_t* size) override { return f_->Size(size); }
        dbe::Status Truncate(std::uint64_t size) override {
            env_->Change('t');
            return f_->Truncate(size);
        }
        dbe::Status Sync() override {
            env_->Change('f');
            return f_->Sync();
        }

    private:
        KillingEnv* env_;
        std::unique_ptr<dbe::RandomAccessFile> f_;
    };

    dbe::Env* base_ = dbe::Env::Posix();
    long killAt_;
    long count_ = 0;
    std::string kinds_;
};

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Runs the program's run from a window in the given mode; the message of what it raised, or "".
QString RunMode(int mode, const fs::path& dir, const fs::path& cfg, const fs::path& log) {
    RunSettings = TRunSettings{};
    RecordingView view;
    MainForm = &view;
    view.dir = Q(dir) + QLatin1Char('/');
    view.cfg = Q(cfg);
    view.log = Q(log);
    view.mode = mode;
    QString msg;
    try {
        RunProcessing();
    } catch (const Exception& e) {
        msg = e.Message().isEmpty() ? QStringLiteral("<empty>") : e.Message();
    }
    MainForm = nullptr;
    return msg;
}

// The child: a run over the run's folder in mode ORDALO_KILL_MODE (a rebuild, or the check that
// follows one), killed at the change ORDALO_KILL_AT.
TEST(KillRebuildChild, DISABLED_Run) {
    const fs::path root = qEnvironmentVariable("ORDALO_KILL_DIR").toStdString();
    if (root.empty())
        GTEST_SKIP() << "run by KillRebuild only";
    KillingEnv env(qEnvironmentVariable("ORDALO_KILL_AT").toLong());
    const int mode = qEnvironmentVariableIntValue("ORDALO_KILL_MODE");
    QString msg;
    {
        testsupport::ScopedEnv scoped(&env);
        msg = mode == 1 ? RunMode(1, root / "db", root / "none.cfg", root / "check.log")
                        : RunMode(3, root / "db", root / "run.cfg", root / "run.log");
    }
    ASSERT_TRUE(msg.isEmpty()) << msg.toStdString();
    testsupport::WriteFileBytes(root / "changes", env.kinds());
}

// The files of each table by kind (Paradox, dBase), with their bytes.
struct TableFiles {
    std::map<std::string, std::string> paradox, dbase;
    std::vector<std::string> folders;   // what else the directory holds
    std::vector<std::string> temporaries;
};

TableFiles Files(const fs::path& dir) {
    TableFiles t;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.is_directory()) {
            t.folders.push_back(name);
            continue;
        }
        if (name.starts_with("~")) {
            t.temporaries.push_back(name);
            continue;
        }
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::toupper);
        std::string bytes = testsupport::ReadFileBytes(e.path());
        // The time of the last change, which two rebuilds write differently (DB and X files).
        if ((ext == ".DB" || ext.starts_with(".X")) && bytes.size() >= 0x78)
            bytes.replace(0x60, 4, 4, '\0');
        (ext == ".DBF" || ext == ".MDX" ? t.dbase : t.paradox)[name] = std::move(bytes);
    }
    return t;
}

// A copy of a table folder as a killed run left it: a kept file that was a second name of a table's
// file stays one.
void Copy(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from))
        if (e.is_regular_file())
            fs::copy_file(e.path(), to / e.path().filename());
    for (const auto& e : fs::directory_iterator(from)) {
        if (!e.is_directory())
            continue;
        fs::create_directory(to / e.path().filename());
        for (const auto& k : fs::directory_iterator(e.path())) {
            const fs::path name = k.path().filename(), twin = from / name;
            if (fs::exists(twin) && fs::equivalent(twin, k.path()))
                fs::create_hard_link(to / name, to / e.path().filename() / name);
            else
                fs::copy_file(k.path(), to / e.path().filename() / name);
        }
    }
}

// Runs the child until it ends, at most `deadline`; its wait status, or -1 when it had to be stopped.
int RunChild(const fs::path& root, int mode, long killAt, std::chrono::seconds deadline) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("ORDALO_KILL_DIR=" + root.string());
    env.push_back("ORDALO_KILL_AT=" + std::to_string(killAt));
    env.push_back("ORDALO_KILL_MODE=" + std::to_string(mode));
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=KillRebuildChild.DISABLED_Run";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (root / "child.out").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    const auto until = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// Where to kill: before every change that is no write (spread over `most` when there are more),
// and before `writes` of the writes, which are many and alike, spread over the whole run.
std::vector<long> KillPoints(const std::string& kinds, std::size_t most, std::size_t writes) {
    std::vector<long> others, written;
    for (std::size_t i = 0; i < kinds.size(); ++i)
        (kinds[i] == 'w' ? written : others).push_back(long(i) + 1);
    const auto spread = [](const std::vector<long>& from, std::size_t n, std::vector<long>* into) {
        for (std::size_t k = 0; k < n && !from.empty(); ++k)
            into->push_back(from[std::min(from.size() - 1, k * from.size() / n)]);
    };
    std::vector<long> points;
    if (others.size() <= most)
        points = others;
    else
        spread(others, most, &points);
    spread(written, writes, &points);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

TEST(KillRebuild, AKilledRebuildLeavesTheOldIndexFilesOrTheNewSet) {
    if (classlib::kIs16Bit)
        GTEST_SKIP();
    testsupport::TempDir tmp;
    const fs::path orig = tmp.path() / "orig", root = tmp.path() / "run", work = root / "db";
    const fs::path cfg = root / "run.cfg", log = root / "run.log";
    fs::create_directories(orig);
    fs::create_directories(root);
    for (bench::BenchFormat* format : bench::Formats()) {
        bench::BenchTable table;
        const dbe::Status st = format->Generate(orig.string(), kRecords, &table);
        ASSERT_TRUE(st.ok()) << st.message();
    }
    ASSERT_EQ(RunMode(0, orig, cfg, log), QString());
    {
        // The new set differs from the old: each table loses its last index.
        TIniFile ini(Q(cfg));
        for (const QString& section : ini.ReadSections()) {
            if (section == QLatin1String("Settings"))
                continue;
            ini.WriteInteger(section, "IndicesTotal", ini.ReadInteger(section, "IndicesTotal", 0) - 1);
        }
        ini.WriteString("Settings", "Database", Q(work) + QLatin1Char('/'));
        ini.WriteString("Settings", "LogFile", Q(log));
        ini.WriteInteger("Settings", "OperationMode", 3);
    }
    const TableFiles before = Files(orig);
    ASSERT_EQ(before.paradox.size(), 6u);   // DB, PX and two pairs of X and Y files
    ASSERT_EQ(before.dbase.size(), 2u);

    Copy(orig, work);
    ASSERT_EQ(RunChild(root, 3, 0, std::chrono::seconds(120)), 0) << testsupport::ReadFileBytes(root / "child.out");
    const TableFiles after = Files(work);
    ASSERT_TRUE(after.folders.empty() && after.temporaries.empty());
    ASSERT_EQ(after.paradox.size(), 4u);
    ASSERT_NE(after.dbase, before.dbase);
    const std::string kinds = testsupport::ReadFileBytes(root / "changes");

    const auto oldOrNew = [&](const TableFiles& t) {
        return (t.paradox == before.paradox || t.paradox == after.paradox) &&
               (t.dbase == before.dbase || t.dbase == after.dbase);
    };
    // The next run's check: every table is sound again, with one of its two sets, and nothing is left.
    const auto checkNextRun = [&] {
        const fs::path checkLog = root / "check.log";
        QFile::remove(Q(checkLog));
        ASSERT_EQ(RunMode(1, work, root / "none.cfg", checkLog), QString());
        QFile f(Q(checkLog));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromLatin1(f.readAll()).count(QStringLiteral(" Ok\r\n")), 2);
        const TableFiles next = Files(work);
        EXPECT_TRUE(next.folders.empty()) << next.folders.front();
        EXPECT_TRUE(next.temporaries.empty()) << next.temporaries.front();
        EXPECT_TRUE(oldOrNew(next));
    };
    const auto killed = [&](int mode, long at) {
        const int status = RunChild(root, mode, at, std::chrono::seconds(120));
        return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };

    // States in which a table's old files have to be put back, one per kind, kept for the check's
    // own interruption below.
    std::map<std::string, fs::path> toPutBack;
    for (const long at : KillPoints(kinds, 100, 12)) {
        SCOPED_TRACE("killed before change " + std::to_string(at) + " (" + kinds[std::size_t(at) - 1] + ")");
        Copy(orig, work);
        QFile::remove(Q(log));
        ASSERT_TRUE(killed(3, at)) << testsupport::ReadFileBytes(root / "child.out");

        const TableFiles state = Files(work);
        std::string journal;
        for (const std::string& folder : state.folders)
            if (fs::exists(work / folder / "restore-needed"))
                journal = folder;
        // Without a journal nothing was changed yet, or the new set is complete.
        if (journal.empty()) {
            EXPECT_TRUE(oldOrNew(state));
        } else if (!toPutBack.count(journal)) {
            toPutBack[journal] = tmp.path() / journal;
            Copy(work, toPutBack[journal]);
        }
        checkNextRun();
    }
    ASSERT_EQ(toPutBack.size(), 2u);

    // The run that puts the old files back is killed too: the run after it finishes the work.
    for (const auto& [folder, state] : toPutBack) {
        Copy(state, work);
        ASSERT_EQ(RunChild(root, 1, 0, std::chrono::seconds(120)), 0) << testsupport::ReadFileBytes(root / "child.out");
        const std::string changes = testsupport::ReadFileBytes(root / "changes");
        for (const long at : KillPoints(changes, 12, 2)) {
            SCOPED_TRACE(folder + " put back, killed before change " + std::to_string(at));
            Copy(state, work);
            ASSERT_TRUE(killed(1, at)) << testsupport::ReadFileBytes(root / "child.out");
            checkNextRun();
        }
    }
}

}  // namespace
