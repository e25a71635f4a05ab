// The 16-bit tool windows: the editor's status line, the about box's figures, the spin buttons and
// Enter in the year field, the directory dialog's unlinked drive list, and the 79-character paths.
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>

#include "AboutDlg.h"
#include "Application.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "EditMemo.h"
#include "EditText.h"
#include "InstallTools.h"
#include "Look.h"
#include "Main.h"
#include "PathSlct.h"
#include "Setdate.h"
#include "Settime.h"
#include "SpinButton.h"
#include "StartUp.h"
#include "SysUtils.h"
#include "ToolWindows.h"
#include "Tools16.h"
#include "ToolsFixture.h"
#include "ui_AboutBox.h"
#include "ui_EditTextForm.h"
#include "ui_PathSelectDlg.h"
#include "ui_SetDateForm.h"
#include "ui_SetTimeForm.h"

namespace {

// Fixture for the dialog tests. The handler set in SetUp collects the messages of exceptions
// reported to the application in errors_, so a test can finish by asserting that nothing was
// raised inside a dialog or an event handler.
class Tools16Test : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        SetApplicationOnException([this](QObject*, const Exception& e) { errors_.push_back(e.Message()); });
    }
    void TearDown() override {
        // The hooks the tests set capture their local variables by reference, and those locals are
        // gone by now, so the hooks are emptied before another test can call them.
        SetFileDialogHook({});
        SetFreeSpaceHook({});
        SetFreeResourcesHook({});
        SetDriveListHook({});
        ToolsTest::TearDown();
    }
    std::vector<QString> errors_;
};

// The control that Tab reaches after w: the next tab stop in the focus chain, taken as the listed
// control it belongs to (a list's or a grid's inner view counts as the list or the grid).
bool TabGoesFromTo(QWidget* from, QWidget* to) {
    // The focus chain is a ring, so coming back to the starting widget means that no tab stop was
    // found.
    for (QWidget* w = from->nextInFocusChain(); w != from; w = w->nextInFocusChain()) {
        // Inner widgets of the starting control are part of the same stop and are passed over.
        if (from->isAncestorOf(w))
            continue;
        // The first usable stop decides the answer, even when the wanted control comes later in
        // the chain. isVisibleTo asks whether the widget would show with its window, so it does
        // not depend on the window itself being on screen.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(from->window()) && w->isEnabled())
            return w == to || to->isAncestorOf(w);
    }
    return false;
}

// ---- editor

TEST_F(Tools16Test, EditorStatusLineIsThreeFramedLabels) {
    // Two lines of two characters each; the caret positions expected below are counted from this
    // text.
    Write("t.cfg", "ab\r\ncd\r\n");
    EditFileName = Path("t.cfg");
    EditingConfig = true;
    TEditTextForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The form's own status bar stays hidden, and the framed panel found by name takes its place.
    EXPECT_FALSE(form.Controls()->StatusBar->isVisible());
    auto* panel = form.findChild<QFrame*>(QStringLiteral("StatusPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->height(), 15);
    EXPECT_EQ(panel->width(), form.width());
    EXPECT_EQ(panel->y() + panel->height(), form.height());  // along the bottom
    struct Box {
        const char *bevel, *label;
        int left, width;  // width -1: the rest of the line
    };
    // The boxes join without a gap: 0 + 65 = 65, 65 + 65 = 130, and the third takes the panel's
    // width less 130.
    for (const Box& b : {Box{"Bevel1", "LabelEditPos", 0, 65}, Box{"Bevel2", "LabelModified", 65, 65},
                         Box{"Bevel3", "LabelInsMode", 130, -1}}) {
        SCOPED_TRACE(b.bevel);
        auto* bevel = panel->findChild<QFrame*>(QString::fromLatin1(b.bevel));
        auto* label = panel->findChild<QLabel*>(QString::fromLatin1(b.label));
        ASSERT_TRUE(bevel && label);
        EXPECT_EQ(bevel->frameShadow(), QFrame::Sunken);
        EXPECT_EQ(bevel->geometry(), QRect(b.left, 0, b.width < 0 ? panel->width() - 130 : b.width, 15));
        EXPECT_EQ(label->parentWidget(), bevel);
        // The position is relative to the bevel, which is the label's parent, so the same (3, 1)
        // holds for the three boxes.
        EXPECT_EQ(label->pos(), QPoint(3, 1));
        EXPECT_GE(label->width(), label->sizeHint().width());  // "Overwrite" and "1:1" fit whole
    }
    auto text = [&](const char* name) { return panel->findChild<QLabel*>(QString::fromLatin1(name))->text(); };
    // The line is right-aligned in four places and the column in five, both counted from 1.
    EXPECT_EQ(text("LabelEditPos"), QStringLiteral("   1:    1"));
    EXPECT_EQ(text("LabelModified"), QString());
    EXPECT_EQ(text("LabelInsMode"), QStringLiteral("Insert"));
    QTest::keyClick(form.Memo(), Qt::Key_Down);
    QTest::keyClick(form.Memo(), Qt::Key_End);
    QTest::keyClicks(form.Memo(), QStringLiteral("x"));
    EXPECT_EQ(text("LabelEditPos"), QStringLiteral("   2:    4"));
    EXPECT_EQ(text("LabelModified"), QStringLiteral("Modified"));
    form.ShowInsertMode(false);
    EXPECT_EQ(text("LabelInsMode"), QStringLiteral("Overwrite"));
}

// One save passes through several targets: ro1.cfg gives a warning and the first dialog, whose
// answer ro2.cfg gives another warning and the second dialog, whose answer new.cfg is written.
TEST_F(Tools16Test, ReadOnlyTargetsOfSaveAsWarnAgainUntilAWritableOne) {
    for (const char* name : {"ro1.cfg", "ro2.cfg"}) {
        Write(name, "old\r\n");
        // permissions() replaces the whole mode by default, so nothing but the owner's read bit is
        // left.
        std::filesystem::permissions(dir_.path() / name, std::filesystem::perms::owner_read);
    }
    std::vector<std::optional<QString>> answers = {Path("ro2.cfg"), Path("new.cfg")};
    int dialogs = 0;
    SetFileDialogHook([&](const TFileDialogRequest&) {
        // The counter moves only when an answer is handed out, so it stops at 2; from then on the
        // hook returns no name, as a cancelled dialog does.
        return dialogs < int(answers.size()) ? answers[std::size_t(dialogs++)] : std::nullopt;
    });
    EditFileName = Path("ro1.cfg");
    EditingConfig = true;
    TEditTextForm form;
    form.show();
    QTest::keyClicks(form.Memo(), QStringLiteral("x"));
    // One answer for each of the two warnings, queued first because the boxes are shown and
    // answered inside SaveFileItemClick.
    MessageBoxSeam::QueueAnswer(IDOK);
    MessageBoxSeam::QueueAnswer(IDOK);
    form.SaveFileItemClick();
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("File ro1.cfg has a Read only attribute"),
                                                QStringLiteral("File ro2.cfg has a Read only attribute")}));
    EXPECT_EQ(MessageBoxSeam::Calls().at(0).Flags, MB_ICONWARNING | MB_OK);
    EXPECT_EQ(dialogs, 2);
    // The caret was still at the start of the text, so the typed x stands before "old". The two
    // read-only files must keep their old bytes.
    EXPECT_EQ(Read("new.cfg"), "xold\r\n");
    EXPECT_EQ(Read("ro1.cfg"), "old\r\n");
    EXPECT_EQ(Read("ro2.cfg"), "old\r\n");
    EXPECT_FALSE(form.Memo()->document()->isModified());

    // a close whose Save As is cancelled after the warning stays open with the text modified
    std::filesystem::permissions(dir_.path() / "new.cfg", std::filesystem::perms::owner_read);
    QTest::keyClicks(form.Memo(), QStringLiteral("y"));
    // Reset drops the two warnings recorded above, so the count below covers only the boxes of
    // QuerySave.
    MessageBoxSeam::Reset();
    // Yes answers the question whether to save, OK the read-only warning. The file dialog has no
    // names left by then, so it counts as cancelled and QuerySave must return false.
    MessageBoxSeam::QueueAnswer(IDYES);
    MessageBoxSeam::QueueAnswer(IDOK);
    EXPECT_FALSE(form.QuerySave());
    EXPECT_EQ(BoxTexts().size(), 2u);
    EXPECT_TRUE(form.Memo()->document()->isModified());
}

TEST_F(Tools16Test, PathsOfEightyCharactersAreStoredAsTheirFirst79) {
    // The run of d's fills the path up to 90 characters and the slash makes 91, so the name with
    // "long.cfg" has 99. The cut at 79 falls inside the run, which leaves a plain file name
    // directly in Dir(), a directory that exists.
    const QString dir = Dir() + QString(90 - Dir().size(), QLatin1Char('d')) + QLatin1Char('/');
    std::filesystem::create_directories(dir.toStdString());
    const QString longName = dir + QStringLiteral("long.cfg");
    ASSERT_GE(longName.size(), 80);
    const QString cut = longName.left(79);
    // Holds only while the temporary directory's own path is no longer than 79 characters;
    // otherwise the cut name would lie outside it.
    ASSERT_TRUE(cut.startsWith(Dir()));
    testsupport::WriteFileBytes(longName.toStdString(), "long\r\n");

    // Save As writes under the cut name; Open loads the cut name
    std::optional<QString> answer = longName;
    // The same long name answers both the Save As and the Open dialog below.
    SetFileDialogHook([&](const TFileDialogRequest&) { return answer; });
    EditFileName.clear();
    EditingConfig = true;
    TEditTextForm form;
    form.show();
    QTest::keyClicks(form.Memo(), QStringLiteral("typed"));
    form.SaveFileAsItemClick();
    EXPECT_EQ(EditFileName, cut);
    EXPECT_EQ(testsupport::ReadFileBytes(cut.toStdString()), "typed\r\n");
    // The file under the full name keeps its bytes, which shows that the save went to the cut name
    // and not to the name chosen.
    EXPECT_EQ(testsupport::ReadFileBytes(longName.toStdString()), "long\r\n");
    // New bytes that differ from both the text in the memo and the file under the full name, so
    // the check after Open can tell which of them was loaded.
    testsupport::WriteFileBytes(cut.toStdString(), "short\r\n");
    form.OpenFileItemClick();
    EXPECT_EQ(EditFileName, cut);
    EXPECT_EQ(form.Memo()->toPlainText(), QStringLiteral("short\n"));

    // the directory dialog keeps 79 characters of what it is given and of what it gives back
    SelectedPath.clear();
    // Registered before SelectPath is called, because that call blocks in the dialog's modal loop
    // and the function runs from inside it.
    WhenModal([&] {
        ASSERT_NE(PathSelectDlg, nullptr);
        EXPECT_EQ(SelectedPath, longName.left(79));
        // An existing directory of more than 79 characters, so the cut is made on the way out as
        // well as on the way in.
        PathSelectDlg->SetDirectory(dir);
        PathSelectDlg->Controls()->OkButton->click();
    });
    QString path = longName;
    EXPECT_TRUE(SelectPath(path));
    // canonicalPath() resolves links and has no slash at its end, so the expected text is built
    // from it rather than from dir.
    EXPECT_EQ(SelectedPath, QDir(dir).canonicalPath().left(79));
    // The separator is added after the cut, so the path given back may have 80 characters.
    EXPECT_EQ(path, SelectedPath + QLatin1Char('/'));
}

// ---- about box

TEST_F(Tools16Test, AboutFigureTexts) {
    // The bytes are rounded to the nearest KB with halves going up: 511 gives 0 and 512 gives 1,
    // while 12345678 / 1024 = 12056.3 gives 12,056. An empty separator leaves the digits
    // ungrouped. The last case is 4 bytes short of 16,777,216 KB and does not fit in 32 bits, so
    // the count has to stay 64 bits wide throughout.
    struct Case {
        std::uint64_t bytes;
        const char* separator;
        const char* text;
    };
    for (const Case& c : {Case{12345678, ",", "12,056 KB"}, Case{12345678, "", "12056 KB"},
                          Case{12345678, ".", "12.056 KB"}, Case{511, ",", "0 KB"}, Case{512, ",", "1 KB"},
                          Case{1024ull * 999, ",", "999 KB"}, Case{1024ull * 1000 * 1000, ",", "1,000,000 KB"},
                          Case{4294967295ull * 4, ",", "16,777,216 KB"}}) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(FreeMemoryText(c.bytes, QString::fromLatin1(c.separator)), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(FreeResourcesText(63), QStringLiteral("63% free"));
    // No hook is set here, so these are the machine's own figures and only their range can be
    // checked.
    EXPECT_GT(GetFreeSpace(), 0u);
    const int resources = GetFreeSystemResources();
    EXPECT_GE(resources, 0);
    EXPECT_LE(resources, 100);
}

TEST_F(Tools16Test, AboutBoxShowsTwoFiguresAndFollowsThem) {
    std::uint64_t bytes = 2048ull * 1024;
    int resources = 63;
    // Both hooks read the locals by reference, so changing bytes and resources while the box is
    // open changes what its next refresh sees.
    SetFreeSpaceHook([&] { return bytes; });
    SetFreeResourcesHook([&] { return resources; });
    InstallToolWindows();
    QString shown, later;
    WhenModal([&] {
        ASSERT_NE(AboutBox, nullptr);
        const TAboutFigures16& f = AboutBox->Figures16();
        // The texts are copied out while the box is open and compared after it has closed.
        shown = f.Memory->text() + QLatin1Char('|') + f.SysRes->text();
        EXPECT_EQ(AboutBox->windowTitle(), QStringLiteral("About Ordalo16"));
        EXPECT_EQ(AboutBox->size(), QSize(326, 233));
        auto* caption1 = AboutBox->findChild<QLabel*>(QStringLiteral("Label1"));
        auto* caption2 = AboutBox->findChild<QLabel*>(QStringLiteral("Label2"));
        auto* version = AboutBox->findChild<QLabel*>(QStringLiteral("Version"));
        ASSERT_TRUE(caption1 && caption2 && version);
        EXPECT_EQ(caption1->text(), QStringLiteral("Free Physical Memory:"));
        EXPECT_EQ(caption2->text(), QStringLiteral("System Resources:"));
        EXPECT_EQ(version->text(), QStringLiteral("16bit beta release 0.95, May 20, 1996"));
        EXPECT_EQ(f.Memory->x() - caption1->x(), 136);
        EXPECT_EQ(f.SysRes->x() - caption2->x(), 136);
        EXPECT_EQ(f.Memory->y(), caption1->y());
        // The form's own memory controls must be hidden, since the two figures stand in for them.
        EXPECT_FALSE(AboutBox->Controls()->MemoryUtilization->isVisible());
        EXPECT_FALSE(AboutBox->Controls()->MemPhysLabel->isVisible());
        bytes = 1024ull * 1024 * 1024;
        resources = 40;
        // Waits one timer interval and 200 ms more, so that at least one refresh has read the new
        // values.
        QTest::qWait(TAboutBox::kTimerInterval + 200);
        later = f.Memory->text() + QLatin1Char('|') + f.SysRes->text();
        AboutBox->Controls()->OkButton->click();
    });
    EXPECT_EQ(ToolWindows.About(), mrOk);
    // The expected texts use the separator of the running system instead of a fixed comma: 2048 KB
    // is grouped as 2 and 048, and 1 GB is 1048576 KB, grouped as 1, 048 and 576.
    const QString sep = ThousandSeparator();
    EXPECT_EQ(shown, QStringLiteral("2") + sep + QStringLiteral("048 KB|63% free"));
    EXPECT_EQ(later, QStringLiteral("1") + sep + QStringLiteral("048") + sep + QStringLiteral("576 KB|40% free"));
}

// ---- date dialog

class SetDate16Test : public Tools16Test {
protected:
    // Runs act inside the open date dialog and returns the date as SelectDate leaves it.
    // SelectDate changes its argument in place, here the local copy, so the caller's value is
    // untouched.
    TDateTime Select(TDateTime date, const std::function<void(TSetDateForm&, Ui::SetDateForm&)>& act) {
        WhenModal([&] {
            ASSERT_NE(SetDateForm, nullptr);
            // Key events and focusWidget() depend on an active window, so the dialog is made
            // active before act runs.
            QApplication::setActiveWindow(SetDateForm);
            act(*SetDateForm, *SetDateForm->Controls());
            // act may have closed the dialog already, so the pointer is tested again. A dialog
            // left open is cancelled, or SelectDate would never return.
            if (SetDateForm && SetDateForm->isVisible())
                SetDateForm->Controls()->CancelButton->click();
        });
        SelectDate(date);
        return date;
    }
};

TEST_F(SetDate16Test, SpinButtonBesideTheYearInTabOrder) {
    Select(EncodeDate(2023, 4, 30), [](TSetDateForm& f, Ui::SetDateForm& ui) {
        TSpinButton* spin = f.YearSpinButton();
        ASSERT_NE(spin, nullptr);
        EXPECT_FALSE(ui.YearUpDown->isVisible());
        EXPECT_EQ(spin->parentWidget(), ui.DateGroupBox);
        // QRect::right() is the last column inside the rectangle, so right() + 1 puts the button
        // directly against the field.
        EXPECT_EQ(spin->geometry(), QRect(ui.YearEdit->geometry().right() + 1, ui.YearEdit->y(), 15, 20));
        EXPECT_TRUE(spin->UpButton()->autoRepeat() && spin->DownButton()->autoRepeat());
        EXPECT_TRUE(TabGoesFromTo(ui.MonthComboBox, ui.YearEdit));
        EXPECT_TRUE(TabGoesFromTo(ui.YearEdit, spin));
        EXPECT_TRUE(TabGoesFromTo(spin, ui.Calendar));
    });
}

TEST_F(SetDate16Test, EnterAfterATypedYearMovesOnAndAppliesItTheDialogStaysOpen) {
    // The state right after the first Enter is kept in these flags, because by the end of Select
    // the dialog is closed and its focus gone.
    bool open = false, onSpin = false;
    const TDateTime result = Select(EncodeDate(2023, 4, 30), [&](TSetDateForm& f, Ui::SetDateForm& ui) {
        ui.YearEdit->setFocus();
        ui.YearEdit->selectAll();
        QTest::keyClicks(ui.YearEdit, QStringLiteral("2030"));
        QTest::keyClick(ui.YearEdit, Qt::Key_Return);
        open = f.isVisible();
        onSpin = QApplication::focusWidget() == f.YearSpinButton();
        // Only the year is replaced; the month and day of the starting date stay.
        EXPECT_EQ(f.GridDate(), QDate(2030, 4, 30));
        // Up on the focused spin button steps the year; Enter then goes to OK
        QTest::keyClick(f.YearSpinButton(), Qt::Key_Up);
        EXPECT_EQ(ui.YearEdit->text(), QStringLiteral("2031"));
        // The year was last changed by a step and not by typing, so this Enter accepts the dialog,
        // and the result is the stepped year 2031.
        QTest::keyClick(ui.YearEdit, Qt::Key_Return);
    });
    EXPECT_TRUE(open);
    EXPECT_TRUE(onSpin);
    EXPECT_EQ(result, EncodeDate(2031, 4, 30));
    EXPECT_TRUE(errors_.empty());
}

TEST_F(SetDate16Test, SpinArrowPutsTheFocusInTheYearAndRepeatsWhileHeld) {
    Select(EncodeDate(2023, 4, 30), [](TSetDateForm& f, Ui::SetDateForm& ui) {
        // The focus starts elsewhere, so finding it in the year field afterwards is the work of
        // the click.
        ui.MonthComboBox->setFocus();
        QTest::mouseClick(f.YearSpinButton()->UpButton(), Qt::LeftButton);
        EXPECT_EQ(QApplication::focusWidget(), ui.YearEdit);
        EXPECT_EQ(ui.YearEdit->text(), QStringLiteral("2024"));
        EXPECT_EQ(f.GridDate().year(), 2024);
        QToolButton* down = f.YearSpinButton()->DownButton();
        QTest::mousePress(down, Qt::LeftButton);
        // Time for about four repeats, though the check asks for only two, which leaves room for a
        // slow machine. From 2024, two repeats and the click on release give 2021.
        QTest::qWait(down->autoRepeatDelay() + 4 * down->autoRepeatInterval());
        QTest::mouseRelease(down, Qt::LeftButton);
        EXPECT_LE(ui.YearEdit->text().toInt(), 2021);  // one click and at least two repeats
        EXPECT_EQ(f.GridDate().year(), ui.YearEdit->text().toInt());
    });
}

// ---- schedule dialog

TEST_F(Tools16Test, ScheduleSpinButtonStepsTheFieldOfTheCaretAndTheDateButtonIsFramed) {
    SetProgramDir(Dir());
    // The QPointer turns null if the window is destroyed earlier, and the delete at the end then
    // does nothing.
    QPointer<TMainForm> main = new TMainForm;
    SetClock(2024, 5, 15, 14, 30, 5);
    TSetTimeForm form;
    Ui::SetTimeForm& ui = *form.Controls();
    form.show();
    QApplication::setActiveWindow(&form);
    TSpinButton* spin = form.TimeSpinButton();
    ASSERT_NE(spin, nullptr);
    EXPECT_FALSE(ui.TimeUpDown->isVisible());
    EXPECT_EQ(spin->geometry(), QRect(ui.TimeEdit->geometry().right() + 1, ui.TimeEdit->y(), 15, 20));
    auto* bevel = form.findChild<QFrame*>(QStringLiteral("Bevel2"));
    ASSERT_NE(bevel, nullptr);
    EXPECT_EQ(bevel->size(), QSize(17, 20));
    // The button lies one pixel inside its frame on each side, so a frame of 17 by 20 holds a
    // button of 15 by 18.
    EXPECT_EQ(ui.DateSpeedButton->geometry(), bevel->geometry().adjusted(1, 1, -1, -1));

    ui.TimeEdit->setFocus();
    ui.TimeEdit->setText(QStringLiteral("10:59"));
    // Position 4 lies between the two minute digits, so the arrows step the minutes.
    ui.TimeEdit->setCursorPosition(4);
    ui.OkButton->setFocus();  // the field loses its selection, not its caret
    QTest::mouseClick(spin->UpButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), ui.TimeEdit);
    // The minutes wrap from 59 to 00 without carrying into the hour; the two steps down then go
    // back through 59 to 58 with the hour still 10.
    EXPECT_EQ(ui.TimeEdit->displayText(), QStringLiteral("10:00"));
    QTest::mouseClick(spin->DownButton(), Qt::LeftButton);
    QTest::mouseClick(spin->DownButton(), Qt::LeftButton);
    EXPECT_EQ(ui.TimeEdit->displayText(), QStringLiteral("10:58"));
    EXPECT_EQ(ui.TimeEdit->selectedText(), QStringLiteral("58"));
    // At position 0 the caret is in the hour, so the same step now gives 09 and leaves the minutes
    // at 58.
    ui.TimeEdit->setCursorPosition(0);
    form.TimeSpinButtonDownClick();
    EXPECT_EQ(ui.TimeEdit->displayText(), QStringLiteral("09:58"));
    EXPECT_TRUE(errors_.empty());
    form.close();
    delete main.data();
    // The program directory is global and must not go on pointing at this test's temporary
    // directory.
    SetProgramDir(QString());
}

// ---- directory dialog

class PathSelect16Test : public Tools16Test {
protected:
    void SetUp() override {
        Tools16Test::SetUp();
        std::filesystem::create_directories(dir_.path() / "data");
        std::filesystem::create_directories(dir_.path() / "vol" / "inside");
        // The dialog reports resolved paths without a final slash, so the expected values are
        // built from the canonical form and not from Dir().
        home_ = QDir(Dir()).canonicalPath();
        QDir::setCurrent(home_);
    }
    // Returns what SelectPath returns. When act leaves the dialog open it is cancelled here, so
    // only tests that click OK themselves can expect true.
    bool Select(QString& path, const std::function<void(TPathSelectDlg&, Ui::PathSelectDlg&)>& act) {
        WhenModal([&] {
            ASSERT_NE(PathSelectDlg, nullptr);
            act(*PathSelectDlg, *PathSelectDlg->Controls());
            if (PathSelectDlg && PathSelectDlg->isVisible())
                PathSelectDlg->Controls()->CancelButton->click();
        });
        return SelectPath(path);
    }
    QString home_;
};

TEST_F(PathSelect16Test, LayoutAndTabOrder) {
    QString path = Dir();
    Select(path, [](TPathSelectDlg& d, Ui::PathSelectDlg& ui) {
        EXPECT_EQ(d.size(), QSize(376, 241));
        EXPECT_EQ(ui.DriveComboBox->width(), 138);
        EXPECT_EQ(ui.SelectedDir->width(), 300);
        EXPECT_EQ(ui.OkButton->y(), ui.CancelButton->y());
        EXPECT_LT(ui.OkButton->x(), ui.CancelButton->x());
        EXPECT_EQ(ui.CancelButton->geometry().right() + 1, ui.SelectedDir->geometry().right() + 1);
        EXPECT_GT(ui.OkButton->y(), ui.DirectoryListBox->geometry().bottom());
        EXPECT_LT(ui.DriveComboBox->x(), ui.DirectoryListBox->width());
        EXPECT_GT(ui.DriveComboBox->y(), ui.DirectoryListBox->geometry().bottom());
        EXPECT_TRUE(ui.SelectedDir->focusPolicy() & Qt::TabFocus);
        QWidget* order[] = {ui.OkButton,       ui.CancelButton, ui.DriveComboBox,
                                  ui.SelectedDir,    ui.DirectoryListBox, ui.FileListBox};
        // Each control is checked against the next one, so the loop stops one short of the end;
        // the index is printed to show which pair failed.
        for (std::size_t i = 0; i + 1 < std::size(order); ++i)
            EXPECT_TRUE(TabGoesFromTo(order[i], order[i + 1])) << i;
    });
}

TEST_F(PathSelect16Test, AReadyDriveMovesNothingElseTheOtherRoadsSetBothLists) {
    // An ordinary directory plays the second drive. It also lies under "/", so the tests below
    // need the longer matching root to win.
    const QString volume = home_ + QStringLiteral("/vol");
    SetDriveListHook([&] { return QStringList{QStringLiteral("/"), volume}; });
    QString path = Dir() + QStringLiteral("data");
    EXPECT_TRUE(Select(path, [&](TPathSelectDlg& d, Ui::PathSelectDlg& ui) {
        EXPECT_EQ(d.Drive(), QStringLiteral("/"));
        ui.DriveComboBox->setCurrentIndex(1);
        // setCurrentIndex alone does not emit activated, which Qt keeps for a choice made by the
        // user, so the signal is sent by hand.
        emit ui.DriveComboBox->activated(1);
        EXPECT_EQ(d.Drive(), volume);
        // Choosing a drive that is ready changes the drive list only; the directory list and the
        // edit field stay on the old path.
        EXPECT_EQ(d.Directory(), home_ + QStringLiteral("/data"));
        EXPECT_EQ(ui.SelectedDir->text(), home_ + QStringLiteral("/data"));

        // Enter sets the drive list and the directory list each
        ui.SelectedDir->setText(volume + QStringLiteral("/inside"));
        QTest::keyClick(ui.SelectedDir, Qt::Key_Return);
        EXPECT_EQ(d.Drive(), volume);
        EXPECT_EQ(d.Directory(), volume + QStringLiteral("/inside"));
        ui.SelectedDir->setText(home_);
        QTest::keyClick(ui.SelectedDir, Qt::Key_Return);
        EXPECT_EQ(d.Drive(), QStringLiteral("/"));
        EXPECT_EQ(d.Directory(), home_);
        ui.OkButton->click();
    }));
    // OK hands back the directory with a separator added, while Directory() reports it without
    // one.
    EXPECT_EQ(path, home_ + QLatin1Char('/'));

    // showing the dialog on a path of the other drive sets both
    path = volume + QStringLiteral("/inside");
    Select(path, [&](TPathSelectDlg& d, Ui::PathSelectDlg&) {
        EXPECT_EQ(d.Drive(), volume);
        EXPECT_EQ(d.Directory(), volume + QStringLiteral("/inside"));
    });
    EXPECT_TRUE(errors_.empty());
}

}  // namespace
