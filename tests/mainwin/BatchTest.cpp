// The program itself, started as a child process: batch runs, their exit codes and unattended
// starts without a display.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>

#include <sys/stat.h>

#include "IniFiles.h"
#include "MainWinFixture.h"
#include "StartUp.h"
#include "ui_MainForm.h"

namespace {

// Runs copies of the two programs as child processes and judges them from outside, by exit code,
// standard error, the log and the program INI. SetUp lays out the programs, the table folder and
// the log path in the test's own directory. A test then writes a configuration file, with
// WriteCfg, ScanInWindow or by hand, passes its path to Run and compares the ChildResult and the
// files left behind.
struct ChildResult {
    // Stays -1 when Run gives up on a child, a value that matches neither the 0 nor the 1 the
    // tests expect.
    int exitCode = -1;
    QString errors;
};

enum class Screen { Offscreen, None };

}  // namespace

class BatchTest : public MainWinTest {
protected:
    void SetUp() override {
        MainWinTest::SetUp();
        // copies of the programs in their own directory, so that their INIs are the test's
        program_ = Dir() + QStringLiteral("Ordalo32");
        std::filesystem::copy_file(ORDALO_PROGRAM, program_.toStdString());
        program16_ = Dir() + QStringLiteral("Ordalo16");
        std::filesystem::copy_file(ORDALO_PROGRAM16, program16_.toStdString());
        db_ = Dir() + QStringLiteral("db/");
        QDir().mkpath(db_);
        log_ = Dir() + QStringLiteral("batch.log");
    }

    // The environment of a cron job: no XDG_RUNTIME_DIR either, which Qt warns about.
    ChildResult Run(const QStringList& args, Screen display, const QString& program = {},
                    int deadlineMs = 60000) const {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The test process may have QT_QPA_PLATFORM=offscreen itself, set in its main(), and a
        // child would inherit it. Without this removal Screen::None would run with a platform
        // after all.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
            env.remove(QLatin1String(name));
        if (display == Screen::Offscreen)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(Dir());
        child.start(program.isEmpty() ? program_ : program, args);
        // Also false when the child could not be started, so that case is reported here too. The
        // second wait lets the killed child end before the QProcess is destroyed.
        if (!child.waitForFinished(deadlineMs)) {
            child.kill();
            child.waitForFinished();
            ADD_FAILURE() << "the program did not end";
            return {};
        }
        // After a crash the exit code means nothing, so the way the child ended is checked as
        // well. EXPECT and not ASSERT, because a fatal assertion cannot stand in a function that
        // returns a value.
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        return {child.exitCode(), QString::fromLocal8Bit(child.readAllStandardError())};
    }

    QString WriteCfg(int mode, const QString& database) const {
        const QString cfg = Dir() + QStringLiteral("batch.cfg");
        testsupport::WriteFileBytes(cfg.toStdString(), "[Settings]\nOperationMode=" + std::to_string(mode) +
                                                           "\nDatabase=" + database.toStdString() +
                                                           "\nLogFile=" + log_.toStdString() + "\n");
        return cfg;
    }

    // Needs ORDALO_REQUIRE_FIXTURES in the test body first: its skip returns only from the
    // function it stands in, so calling it here would not end the test.
    void CopyTables() const {
        testsupport::CopyFixtureTable("dbase5", "CUST.DBF", db_.toStdString());
        testsupport::CopyFixtureTable("dbase5", "GOODS.DBF", db_.toStdString());
    }

    // A scan from the window writes the configuration file the rebuild modes need.
    QString ScanInWindow() {
        const QString cfg = Dir() + QStringLiteral("batch.cfg");
        TMainForm& form = Create();
        form.SetRadioGroupItemIndex(0);
        form.SetDirEditText(db_);
        form.SetCfgEditText(cfg);
        form.SetLogEditText(log_);
        // The fixture replaces the run; an empty hook takes the replacement out, so that the click
        // does a real scan and writes cfg.
        SetRunProcessingHook({});
        form.Controls()->StartButton->click();
        delete form_.data();
        EXPECT_TRUE(std::filesystem::exists(cfg.toStdString()));
        // Drops the scan's own log, so that lines found later come from a child.
        std::filesystem::remove(log_.toStdString());
        return cfg;
    }

    QString program_, program16_, db_, log_;
};

TEST_F(BatchTest, EachBatchModeRunsAllTablesAndEndsWithZero) {
    ORDALO_REQUIRE_FIXTURES();
    CopyTables();
    const QString cfg = ScanInWindow();
    // The INI asks for mode 4 while the configuration file asks for 1 to 4 in turn, so the stage
    // texts below also show which of the two decides.
    const std::string ini =
        "[Settings]\r\nOperationMode=4\r\nAddComments=1\r\nLogEvents=0\r\n[WindowPos]\r\nMainForm=7,9\r\n";
    // Indexed by mode; slot 0 is a filler because the loop starts at 1. Modes 1 and 2 log the same
    // text.
    const char* stage[] = {"", "Checking table ", "Checking table ", "Fixing table ", "Packing table "};
    for (int mode = 1; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        // Changes this one key and leaves the rest of what the scan wrote, which the rebuild modes
        // need. The temporary object is gone before the child starts reading.
        TIniFile(cfg).WriteInteger(QStringLiteral("Settings"), QStringLiteral("OperationMode"), mode);
        WriteIni(ini);
        std::filesystem::remove(log_.toStdString());
        const ChildResult result = Run({cfg}, mode % 2 ? Screen::Offscreen : Screen::None);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.errors.toStdString(), "");  // cron mails every line
        const std::vector<std::string> lines = LogLines(log_);
        // Guards the index size() - 2 below. LogLines keeps the empty piece after the last line
        // end: Start, two table lines, Stop and that piece would make 5 entries, and 5 - 2 = 3 is
        // Stop.
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines.front(), "Start logging");
        EXPECT_EQ(lines[lines.size() - 2], "Stop logging");
        for (const char* table : {"CUST.DBF", "GOODS.DBF"})
            EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(stage[mode]) + table), lines.end())
                << table;
        // the run leaves the program INI alone, the window's place with it
        EXPECT_EQ(ReadIni(), ini);
    }
}

TEST_F(BatchTest, AnErrorInABatchRunIsLoggedAndEndsWithZero) {
    const QString missing = Dir() + QStringLiteral("gone/");
    const ChildResult result = Run({WriteCfg(1, missing)}, Screen::Offscreen);
    EXPECT_EQ(result.exitCode, 0);
    const std::vector<std::string> lines = LogLines(log_);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Start logging",
                         "Fatal error: Database directory " + missing.toStdString() +
                             " does not exist. When running under Windows95 or Windows NT make sure to use the short "
                             "file names",
                         "Stop logging", ""}));
}

TEST_F(BatchTest, WithoutADisplayABatchRunStartsAndSaysNothing) {
    ORDALO_REQUIRE_FIXTURES();
    CopyTables();
    const ChildResult batch = Run({WriteCfg(1, db_)}, Screen::None);
    EXPECT_EQ(batch.exitCode, 0);
    EXPECT_EQ(batch.errors.toStdString(), "");
    EXPECT_EQ(LogLines(log_).front(), "Start logging");
}

TEST_F(BatchTest, EveryBadStartEndsAtOnceWithItsMessageWhetherOrNotAPlatformIsNamed) {
    const auto write = [this](const char* name, const std::string& bytes) {
        const QString path = Dir() + QLatin1String(name);
        testsupport::WriteFileBytes(path.toStdString(), bytes);
        return path;
    };
    const QString fifo = Dir() + QStringLiteral("fifo.cfg");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does. The child
    // must look at the file type before such an open, or the deadline passes.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString huge = write("huge.cfg", "[Settings]\nOperationMode=1\n");
    // 65 * 1024 * 1024 = 68157440 bytes, 1 MB over the limit of 67108864.
    std::filesystem::resize_file(huge.toStdString(), 65 * 1024 * 1024);  // sparse: costs no disk
    const QString folder = Dir() + QStringLiteral("folder.cfg");
    QDir().mkpath(folder);
    const QString noRun = QStringLiteral("does not ask for an unattended run");
    const QString badMode = QStringLiteral("Parameter OperationMode in configuration file ");

    struct Case {
        const char* label;
        QStringList args;
        QString error;
    };
    // Modes -1 and 5 lie just outside 0 to 4, and mode 0 is refused only because it is no batch
    // run. The byte strings with NULs pass their length, as a plain C string would end at the
    // first one. Entries 1, 10 and 11 are picked by position for the 16-bit program, so a new case
    // belongs at the end.
    const Case cases[] = {
        {"no parameter", {}, QStringLiteral("no display available")},
        {"mode 5", {write("m5.cfg", "[Settings]\nOperationMode=5\n")}, badMode},
        {"mode -1", {write("m-1.cfg", "[Settings]\nOperationMode=-1\n")}, badMode},
        {"mode 0", {write("m0.cfg", "[Settings]\nOperationMode=0\nDatabase=" + db_.toStdString() + "\n")}, noRun},
        {"missing", {Dir() + QStringLiteral("none.cfg")}, QStringLiteral("none.cfg does not exist.")},
        {"empty", {write("empty.cfg", "")}, noRun},
        {"binary", {write("binary.cfg", std::string("\x00\xff\x03[\x00=\x01\n\x7f", 10))}, noRun},
        {"UTF-16", {write("utf16.cfg", std::string("\xff\xfe[\0S\0e\0t\0]\0\n\0M\0=\0\x31\0", 20))}, noRun},
        {"database root", {write("root.cfg", "[Settings]\nOperationMode=1\nDatabase=/\n")},
         QStringLiteral("Parameter Database in configuration file ")},
        {"directory", {folder}, QStringLiteral("folder.cfg does not exist.")},
        {"FIFO", {fifo}, fifo + QStringLiteral(" is not a regular file.")},
        {"device", {QStringLiteral("/dev/zero")}, QStringLiteral("/dev/zero is not a regular file.")},
        {"too large", {huge}, huge + QStringLiteral(" is larger than 64 MB.")},
    };
    const std::string ini = "[WindowPos]\r\nMainForm=7,9\r\n";
    WriteIni(ini);
    for (const Screen screen : {Screen::Offscreen, Screen::None}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (screen == Screen::None ? ", no display" : ", offscreen"));
            const ChildResult result = Run(c.args, screen, {}, 15000);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_TRUE(result.errors.contains(c.error)) << result.errors.toStdString();
        }
    }
    EXPECT_EQ(ReadIni(), ini);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo.toStdString()));

    // the 16-bit program: its own start-up, the same end
    for (const Case* c : {&cases[1], &cases[10], &cases[11]}) {
        SCOPED_TRACE(std::string("16-bit, ") + c->label);
        const ChildResult result = Run(c->args, Screen::Offscreen, program16_, 15000);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.errors.contains(c->error)) << result.errors.toStdString();
    }
}

TEST_F(BatchTest, AProgramIniThatIsNoFileIsNamedAndTheRunGoesOn) {
    ASSERT_EQ(::mkfifo(IniPath().toLocal8Bit().constData(), 0600), 0);
    const ChildResult result = Run({WriteCfg(1, Dir() + QStringLiteral("gone/"))}, Screen::Offscreen, {}, 15000);
    EXPECT_EQ(result.exitCode, 0);
    // Equality and not contains: once the line end is trimmed, this message must be all the child
    // wrote to standard error.
    EXPECT_EQ(result.errors.trimmed(), QStringLiteral("Ordalo32: ") + IniPath() + QStringLiteral(" is not a regular file."));
    EXPECT_EQ(LogLines(log_).front(), "Start logging");
    EXPECT_TRUE(std::filesystem::is_fifo(IniPath().toStdString()));
}

TEST_F(BatchTest, ALogNobodyReadsDoesNotHoldTheRunUp) {
    const QString fifo = Dir() + QStringLiteral("log.fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString cfg = Dir() + QStringLiteral("fifolog.cfg");
    testsupport::WriteFileBytes(cfg.toStdString(), "[Settings]\nOperationMode=1\nDatabase=" + db_.toStdString() +
                                                       "\nLogFile=" + fifo.toStdString() + "\n");
    // Opening a FIFO for writing normally blocks while nobody reads it, so a plain open of the log
    // would run into the deadline here.
    const ChildResult result = Run({cfg}, Screen::Offscreen, {}, 15000);
    EXPECT_EQ(result.exitCode, 0);  // a log that cannot be written ends a batch run as any error does
    EXPECT_TRUE(std::filesystem::is_fifo(fifo.toStdString()));
}
