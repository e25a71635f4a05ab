// The program itself, started as a child process: batch runs, their exit codes and unattended
// starts without a display.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>

#include "IniFiles.h"
#include "MainWinFixture.h"
#include "StartUp.h"
#include "ui_MainForm.h"

namespace {

// Launches a private copy of the program as a child process and judges it by exit code, standard
// error and log file. SetUp prepares the paths, CopyTables supplies the tables, and either
// WriteCfg or ScanInWindow leaves the configuration file whose path is handed to Run. The two
// share the name batch.cfg, so the later call decides what the child reads.
struct ChildResult {
    // Stays -1 when the child has to be killed, which matches neither of the codes the tests
    // expect, 0 and 1.
    int exitCode = -1;
    QString errors;
};

enum class Screen { Offscreen, None };

}  // namespace

class BatchTest : public MainWinTest {
protected:
    void SetUp() override {
        MainWinTest::SetUp();
        // a copy of the program in its own directory, so that its INI is the test's
        program_ = Dir() + QStringLiteral("Ordalo32");
        std::filesystem::copy_file(ORDALO_PROGRAM, program_.toStdString());
        db_ = Dir() + QStringLiteral("db/");
        QDir().mkpath(db_);
        log_ = Dir() + QStringLiteral("batch.log");
    }

    ChildResult Run(const QStringList& args, Screen display) const {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child would otherwise inherit the display of the machine running the tests. With all
        // three variables gone, Screen::None means no display on a desktop as well as on a build
        // server.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (display == Screen::Offscreen)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(Dir());
        child.start(program_, args);
        if (!child.waitForFinished(60000)) {
            // The second wait lets the killed process really end before the QProcess object is
            // destroyed.
            child.kill();
            child.waitForFinished();
            ADD_FAILURE() << "the program did not end";
            return {};
        }
        // A crashed child has no meaningful exit code, so the way it ended is checked separately.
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
        // With an empty hook the click runs the real processing, which has to write the
        // configuration file asserted below.
        SetRunProcessingHook({});
        form.Controls()->StartButton->click();
        // The form reference is dangling from here on.
        delete form_.data();
        EXPECT_TRUE(std::filesystem::exists(cfg.toStdString()));
        // The scan logged to the same file, and its lines must not be taken for those of the
        // child.
        std::filesystem::remove(log_.toStdString());
        return cfg;
    }

    QString program_, db_, log_;
};

TEST_F(BatchTest, EachBatchModeRunsAllTablesAndEndsWithZero) {
    ORDALO_REQUIRE_FIXTURES();
    CopyTables();
    const QString cfg = ScanInWindow();
    const std::string ini = "[Settings]\r\nOperationMode=4\r\nAddComments=1\r\nLogEvents=0\r\n";
    // Indexed by the mode. Entry 0 is only a filler, as the loop starts at 1, and modes 1 and 2
    // log the same stage text.
    const char* stage[] = {"", "Checking table ", "Checking table ", "Fixing table ", "Packing table "};
    for (int mode = 1; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        TIniFile(cfg).WriteInteger(QStringLiteral("Settings"), QStringLiteral("OperationMode"), mode);
        // The INI says mode 4 while the configuration file goes from 1 to 4. In the first three
        // passes the expected stage line therefore appears only if the configuration's mode wins.
        WriteIni(ini);
        std::filesystem::remove(log_.toStdString());
        const ChildResult result = Run({cfg}, Screen::Offscreen);
        EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
        const std::vector<std::string> lines = LogLines(log_);
        // Guards the index below. The log ends with a line break, which LogLines returns as a last
        // empty entry, so "Stop logging" is the second to last.
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines.front(), "Start logging");
        EXPECT_EQ(lines[lines.size() - 2], "Stop logging");
        for (const char* table : {"CUST.DBF", "GOODS.DBF"})
            EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(stage[mode]) + table), lines.end())
                << table;
        // the run leaves the program INI's settings alone
        EXPECT_EQ(ReadIni().substr(0, ini.size()), ini);
    }
}

TEST_F(BatchTest, AnErrorInABatchRunIsLoggedAndEndsWithZero) {
    const QString missing = Dir() + QStringLiteral("gone/");
    const ChildResult result = Run({WriteCfg(1, missing)}, Screen::Offscreen);
    // A missing database directory shows only in the log, not in the exit code.
    EXPECT_EQ(result.exitCode, 0);
    const std::vector<std::string> lines = LogLines(log_);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Start logging",
                         "Fatal error: Database directory " + missing.toStdString() +
                             " does not exist. When running under Windows95 or Windows NT make sure to use the short "
                             "file names",
                         "Stop logging", ""}));
}

TEST_F(BatchTest, WithoutADisplayOnlyABatchRunStarts) {
    ORDALO_REQUIRE_FIXTURES();
    CopyTables();
    const ChildResult batch = Run({WriteCfg(1, db_)}, Screen::None);
    EXPECT_EQ(batch.exitCode, 0) << batch.errors.toStdString();
    EXPECT_EQ(LogLines(log_).front(), "Start logging");
    // Qt platform plugins without size hint support print a warning with this word when a window
    // is shown, so its absence indicates that the batch run opened none.
    EXPECT_FALSE(batch.errors.contains(QLatin1String("propagateSizeHints")));

    struct Case {
        const char* label;
        QStringList args;
        QString error;
    };
    // Building this array overwrites batch.cfg with mode 0, which is harmless because the batch
    // child has already ended. A configuration file that is missing must be named in the error
    // even though there is no display either.
    const Case cases[] = {
        {"no parameter", {}, QStringLiteral("no display available")},
        {"mode 0", {WriteCfg(0, db_)}, QStringLiteral("no display available")},
        {"missing file", {Dir() + QStringLiteral("none.cfg")},
         QStringLiteral("Configuration file ") + Dir() + QStringLiteral("none.cfg does not exist.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ChildResult result = Run(c.args, Screen::None);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.errors.contains(c.error)) << result.errors.toStdString();
    }
}
