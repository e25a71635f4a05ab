// The main window's handlers: mode rules, editor and log buttons, help, browsing.
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

#include "Dialogs.h"
#include "Help.h"
#include "MainWinFixture.h"
#include "ToolWindows.h"
#include "ui_MainForm.h"

// Clicks and types into a shown main window, then compares widget states, edit texts and recorded
// message boxes. Modal windows are handled in two ways: ToolWindows holds replaceable functions
// that answer at once, while the real file dialogs are driven by a zero timer. That timer has to
// be queued before the click, because the click returns only after the dialog has closed, and the
// timer fires inside the dialog's event loop.
TEST_F(MainWinTest, TheModeDecidesWhatCanBeUsed) {
    TMainForm& form = CreateShown();
    const Ui::MainForm& ui = *form.Controls();
    // Mode 1 comes twice, first after 0 and then after 4, so a state left over from the modes in
    // between would show.
    for (int mode : {0, 1, 2, 3, 4, 1}) {
        SCOPED_TRACE(mode);
        ui.RadioGroup->findChild<QRadioButton*>(QStringLiteral("RadioItem%1").arg(mode))->click();
        ASSERT_EQ(form.RadioGroupItemIndex(), mode);
        EXPECT_EQ(ui.AddCommentsCheckBox->isEnabled(), mode == 0);
        EXPECT_EQ(ui.StartLaterButton->isEnabled(), mode != 0);
        const bool fromConfig = mode == 2 || mode == 3;
        for (QWidget* w : std::initializer_list<QWidget*>{ui.DirEdit, ui.LogEdit, ui.DataPathButton, ui.LogFileButton})
            EXPECT_EQ(w->isEnabled(), !fromConfig) << w->objectName().toStdString();
        EXPECT_TRUE(ui.CfgEdit->isEnabled());
        EXPECT_TRUE(ui.CfgFileButton->isEnabled());
        const QColor base = ui.DirEdit->palette().color(QPalette::Base);
        // Locked edits take the panel's background colour, so the two colours must be equal in
        // modes 2 and 3 and differ in the others.
        EXPECT_EQ(base == ui.TopPanel->palette().color(QPalette::Window), fromConfig);
        EXPECT_EQ(ui.LogEdit->palette().color(QPalette::Base), base);
    }
}

TEST_F(MainWinTest, TheEditorButtonsCheckTheFileFirst) {
    TMainForm& form = CreateShown();
    const Ui::MainForm& ui = *form.Controls();
    int opened = 0;
    ToolWindows.EditText = [&] {
        ++opened;
        return mrOk;
    };
    const QString log = Dir() + QStringLiteral("Run.Log");
    form.SetLogEditText(log);
    form.SetCfgEditText(Dir() + QStringLiteral("new.cfg"));

    ui.ViewLogButton->click();  // no log yet
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("Log file ") + log + QStringLiteral(" does not exist.")});
    EXPECT_EQ(opened, 0);

    ui.EditCfgButton->click();  // a configuration file that does not exist opens as a new file
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(EditingConfig);
    EXPECT_EQ(EditFileName, Dir() + QStringLiteral("new.cfg"));

    // 57344 is 56 * 1024, the largest size that still opens. One byte more, below, brings the
    // message and leaves the count at 2.
    testsupport::WriteFileBytes(log.toStdString(), std::string(57344, 'x'));
    ui.ViewLogButton->click();
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(EditingConfig);
    EXPECT_EQ(EditFileName, log);

    testsupport::WriteFileBytes(log.toStdString(), std::string(57345, 'x'));
    // Drops the boxes recorded so far, so that BoxTexts returns only the one from the next click.
    MessageBoxSeam::Reset();
    MessageBoxSeam::QueueAnswer(IDOK);
    ui.ViewLogButton->click();
    EXPECT_EQ(BoxTexts(),
              std::vector<QString>{QStringLiteral("The size of file ") + log + QStringLiteral(" is greater than 56Kb.")});
    EXPECT_EQ(opened, 2);
}

TEST_F(MainWinTest, DeleteLogAsksFirst) {
    TMainForm& form = CreateShown();
    const QString log = Dir() + QStringLiteral("run.log");
    form.SetLogEditText(log);
    form.Controls()->DeleteLogButton->click();
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("Log file ") + log + QStringLiteral(" does not exist.")});

    testsupport::WriteFileBytes(log.toStdString(), "line\r\n");
    // Cancel has to come first: it leaves the file in place for the second pass, whereas after OK
    // there would be nothing left to ask about.
    for (int answer : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(answer);
        MessageBoxSeam::Reset();
        MessageBoxSeam::QueueAnswer(answer);
        form.Controls()->DeleteLogButton->click();
        // Must stop the test on failure, since front() on an empty list is undefined.
        ASSERT_EQ(MessageBoxSeam::Calls().size(), 1u);  // the question, nothing more
        const TMessageBoxCall& box = MessageBoxSeam::Calls().front();
        EXPECT_EQ(box.Text, QStringLiteral("Delete file ") + log + QStringLiteral(" ?"));
        EXPECT_EQ(box.Caption, QStringLiteral("Confirmation"));
        EXPECT_EQ(box.Flags, MB_ICONQUESTION | MB_OKCANCEL);
        EXPECT_EQ(std::filesystem::exists(log.toStdString()), answer == IDCANCEL);
    }
}

TEST_F(MainWinTest, HelpShowsContentsOrTheSettingsTopicAndEndsWithTheWindow) {
    TMainForm& form = CreateShown();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Controls()->HelpButton->click();
    EXPECT_EQ(classlib::HelpTopicShown(), classlib::kHelpContents);

    // The help window may have taken the activation, and the F1 key has to reach an edit of the
    // active main window.
    form.activateWindow();
    form.Controls()->LogEdit->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.Controls()->LogEdit, Qt::Key_F1);
    // Polls, because the topic may change only after further events have been processed.
    QTRY_COMPARE(classlib::HelpTopicShown(), classlib::kHelpSettingsArea);
    auto* browser = classlib::HelpWindow()->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().startsWith(QStringLiteral("The settings area")));

    form.Controls()->ExitButton->click();
    EXPECT_EQ(classlib::HelpTopicShown(), -1);
}

TEST_F(MainWinTest, BrowsingForTheLogOffersTheLogFilter) {
    TMainForm& form = CreateShown();
    form.SetLogEditText(QString());
    // The text starts as "unset" so that an empty result proves the field was read inside the
    // dialog.
    QString suffix, firstFilter, typed = QStringLiteral("unset");
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        suffix = dialog->defaultSuffix();
        firstFilter = dialog->nameFilters().value(0);
        typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select log file"));
        // Without this the dialog would stay open and the click below would not return.
        dialog->reject();
    });
    form.Controls()->LogFileButton->click();
    EXPECT_EQ(suffix, QStringLiteral("LOG"));
    EXPECT_EQ(firstFilter, QStringLiteral("Log files (*.log)"));
    EXPECT_EQ(typed, QString());
    EXPECT_EQ(form.LogEditText(), QString());  // cancelled: nothing changes

    // confirmed: the edit takes the full path; the dialog starts in the edit's directory
    const QString cfg = Dir() + QStringLiteral("sites.cfg");
    form.SetCfgEditText(cfg);
    QString startDir;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // absolutePath gives no trailing separator for an ordinary directory, while Dir() ends
        // with one.
        startDir = dialog->directory().absolutePath() + QLatin1Char('/');
        dialog->selectFile(Dir() + QStringLiteral("other"));
        // QFileDialog::accept is protected, but as a slot it can be called by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    form.Controls()->CfgFileButton->click();
    EXPECT_EQ(startDir, Dir());
    // The name was chosen as "other" without an extension, so the dialog's default suffix supplies
    // ".CFG".
    EXPECT_EQ(form.CfgEditText(), Dir() + QStringLiteral("other.CFG"));
}

TEST_F(MainWinTest, ThePickerFillsTheDirectoryWithItsSeparator) {
    TMainForm& form = CreateShown();
    form.SetDirEditText(QStringLiteral("/data/"));
    QString given;
    // The path goes both ways: the handler passes in the edit's directory and reads the choice
    // back. It adds the separator itself, turning "/data/tables" into "/data/tables/".
    ToolWindows.SelectPath = [&](QString& path) {
        given = path;
        path = QStringLiteral("/data/tables");
        return true;
    };
    form.Controls()->DataPathButton->click();
    EXPECT_EQ(given, QStringLiteral("/data/"));
    EXPECT_EQ(form.DirEditText(), QStringLiteral("/data/tables/"));
    // Changes the path and still returns false, so the handler must go by the result and ignore
    // the string.
    ToolWindows.SelectPath = [](QString& path) {
        path = QStringLiteral("/elsewhere");
        return false;
    };
    form.Controls()->DataPathButton->click();
    EXPECT_EQ(form.DirEditText(), QStringLiteral("/data/tables/"));
}

TEST_F(MainWinTest, EnterPressesStartNowUnlessAButtonHasTheFocus) {
    TMainForm& form = CreateShown();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QLineEdit* edit = form.Controls()->CfgEdit;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(runs_, 1);
    int opened = 0;
    ToolWindows.About = [&] { return ++opened, mrOk; };
    form.Controls()->AboutButton->setFocus();
    QTest::keyClick(form.Controls()->AboutButton, Qt::Key_Return);
    EXPECT_EQ(opened, 1);
    // Return on a focused button presses that button alone, so the count of runs stays at 1.
    EXPECT_EQ(runs_, 1);
    QTest::keyClick(edit, Qt::Key_Escape);  // Escape does not close the window
    EXPECT_TRUE(form.isVisible());
}

TEST_F(MainWinTest, TheFileDialogTakesANewNameButNotANewDirectory) {
    TMainForm& form = CreateShown();
    const QString log = Dir() + QStringLiteral("run.log");
    form.SetLogEditText(log);
    struct Case {
        QString typed;
        QString expected;  // the edit afterwards
    };
    // The refused name has to come first, as its expected value is the log path set above. After
    // the accepted case the edit holds new.log.
    const Case cases[] = {
        {Dir() + QStringLiteral("no/such/dir/x.log"), log},
        {Dir() + QStringLiteral("new.log"), Dir() + QStringLiteral("new.log")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        bool stayedOpen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Setting the line edit directly enters the text as a user would type it, including a
            // directory that does not exist.
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(c.typed);
            QMetaObject::invokeMethod(dialog, "accept");
            // The call to accept runs at once in this thread, so visibility already tells whether
            // the name was refused. A dialog that stayed open must be rejected, or the click would
            // not return.
            stayedOpen = dialog->isVisible();
            if (stayedOpen)
                dialog->reject();
        });
        MessageBoxSeam::Reset();
        // Answers the warning of the refused case; the accepted case shows no box.
        MessageBoxSeam::QueueAnswer(IDOK);
        form.Controls()->LogFileButton->click();
        const bool refused = c.expected == log;
        EXPECT_EQ(stayedOpen, refused);
        EXPECT_EQ(BoxTexts().size(), refused ? 1u : 0u);  // a warning, the dialog stays
        EXPECT_EQ(form.LogEditText(), c.expected);
    }
}
