// Start-up in the window: defaults, the command-line parameter and what a configuration file does.
#include <QDir>

#include <filesystem>

#include "Application.h"
#include "Dialogs.h"
#include "Help.h"
#include "MainWinFixture.h"
#include "RunSettings.h"
#include "StartUp.h"

namespace {

// The values go in unchecked, so a test can ask for a mode out of range or a directory without its
// closing slash.
std::string Cfg(int mode, const QString& database, const QString& log) {
    return "[Settings]\nOperationMode=" + std::to_string(mode) + "\nDatabase=" + database.toStdString() +
           "\nLogFile=" + log.toStdString() + "\n";
}

}  // namespace

// Adds the check shared by the tests whose start must end in the default state.
class StartUpTest : public MainWinTest {
protected:
    // Needs a window in form_. Besides the three paths it checks that nothing ran and that batch
    // mode is off, so a refused parameter cannot leave half of its effect behind.
    void ExpectDefaults() {
        EXPECT_EQ(form_->DirEditText(), Dir());
        EXPECT_EQ(form_->CfgEditText(), Dir() + QStringLiteral("Ordalo32.CFG"));
        EXPECT_EQ(form_->LogEditText(), Dir() + QStringLiteral("Ordalo32.LOG"));
        EXPECT_EQ(runs_, 0);
        EXPECT_FALSE(RunSettings.BatchMode);
    }
};

TEST_F(StartUpTest, WithoutAParameterTheWindowShowsTheDefaults) {
    WriteIni("[Settings]\nOperationMode=garbage\n[Start]\nTime=not a time\n");  // never shown
    TMainForm& form = CreateShown();
    ExpectDefaults();
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Ordalo32"));
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("Ordalo32"));
    EXPECT_EQ(classlib::HelpFile(), Dir() + QStringLiteral("Ordalo.HLP"));
    EXPECT_EQ(RunSettings.IniFileName, Dir() + QStringLiteral("Ordalo32.INI"));
    // The edit shows a default path, yet no configuration file counts as chosen.
    EXPECT_EQ(RunSettings.CfgFileName, QString());
}

TEST_F(StartUpTest, AParameterThatCannotBeUsedShowsItsMessageAndTheDefaults) {
    testsupport::TempDir cwd;
    const QString work = QString::fromStdString(cwd.str()) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("sub")));
    const QString saved = QDir::currentPath();
    // The current directory belongs to the whole process, so it is put back after the loop. The
    // relative case depends on it.
    QDir::setCurrent(work);
    struct Case {
        QString param;
        QString message;
    };
    // A closing slash means a directory, and the default file name is appended. Without the slash,
    // "sub" is taken as a file name, and the existing directory does not pass for a file. If the
    // directory part itself does not exist, a different message names that part only.
    const Case cases[] = {
        {work + QStringLiteral("sub/"),
         QStringLiteral("Configuration file ") + work + QStringLiteral("sub/Ordalo32.CFG does not exist.")},
        {work + QStringLiteral("sub"), QStringLiteral("Configuration file ") + work + QStringLiteral("sub does not exist.")},
        {QStringLiteral("/"), QStringLiteral("Configuration file /Ordalo32.CFG does not exist.")},
        {QStringLiteral("sub/x.cfg"),  // relative: against the current directory
         QStringLiteral("Configuration file ") + work + QStringLiteral("sub/x.cfg does not exist.")},
        {QStringLiteral("/no/such/dir/x.cfg"),
         QStringLiteral("Configuration file name or path /no/such/dir/ is incorrectly specified in command line.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param.toStdString());
        // Messages, settings and the window all outlive a round, so each one is renewed before the
        // next parameter is tried.
        MessageBoxSeam::Reset();
        MessageBoxSeam::QueueAnswer(IDOK);
        RunSettings = TRunSettings{};
        SetCommandLineParams({c.param});
        delete form_.data();
        CreateShown();
        EXPECT_EQ(BoxTexts(), std::vector<QString>{c.message});
        ExpectDefaults();
    }
    QDir::setCurrent(saved);
}

TEST_F(StartUpTest, AModeZeroFileFillsThePathsAndKeepsTheIniMode) {
    WriteIni("[Settings]\nOperationMode=4\n");
    const QString cfg = Dir() + QStringLiteral("sites.cfg");
    testsupport::WriteFileBytes(cfg.toStdString(), Cfg(0, QStringLiteral("/data/tables"), QStringLiteral("/var/log/x.log")));
    SetCommandLineParams({cfg, QStringLiteral("/no/such/dir/second.cfg")});  // further parameters are ignored
    TMainForm& form = CreateShown();
    EXPECT_TRUE(BoxTexts().empty());
    // The closing slash is added to the directory from the file.
    EXPECT_EQ(form.DirEditText(), QStringLiteral("/data/tables/"));
    EXPECT_EQ(form.CfgEditText(), cfg);
    EXPECT_EQ(form.LogEditText(), QStringLiteral("/var/log/x.log"));
    // Mode 0 in the configuration file selects no operation: the 4 from the ini file stays and
    // nothing runs.
    EXPECT_EQ(form.RadioGroupItemIndex(), 4);
    EXPECT_EQ(runs_, 0);
    EXPECT_FALSE(RunSettings.BatchMode);
}

TEST_F(StartUpTest, ModesOneToFourRunAndEndTheProgram) {
    const QString cfg = Dir() + QStringLiteral("batch.cfg");
    for (int mode = 1; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        testsupport::WriteFileBytes(cfg.toStdString(), Cfg(mode, Dir(), Dir() + QStringLiteral("b.log")));
        RunSettings = TRunSettings{};
        // Cleared in each round, so that exactly one run and one halt can be expected below.
        runs_ = 0;
        halts_.clear();
        int modeSeen = -1;
        // The settings are looked at during the run itself. A modeSeen of -1 means that no run
        // came or that it was not in batch mode.
        onRun_ = [&] {
            modeSeen = RunSettings.BatchMode ? RunSettings.OperationMode : -1;
        };
        SetCommandLineParams({cfg});
        delete form_.data();
        CreateShown();
        EXPECT_EQ(runs_, 1);
        EXPECT_EQ(modeSeen, mode);
        // The halt is recorded in the fixture, so the test goes on. The single entry 0 is the exit
        // code.
        EXPECT_EQ(halts_, std::vector<int>{0});
    }
}

TEST_F(StartUpTest, AnInvalidSettingShowsItsMessage) {
    const QString cfg = Dir() + QStringLiteral("bad.cfg");
    // Modes 0 to 4 are accepted in the tests above; 9 is refused. The log name x.log is valid, but
    // the default stays in its edit: one invalid setting keeps the other values out as well.
    testsupport::WriteFileBytes(cfg.toStdString(), Cfg(9, Dir(), QStringLiteral("x.log")));
    SetCommandLineParams({cfg});
    CreateShown();
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("Parameter OperationMode in configuration file ") + cfg +
                                               QStringLiteral(" is invalid.")});
    ExpectDefaults();
    EXPECT_TRUE(halts_.empty());
}
