// The editor and log viewer: loading and the log view's end position, save with backup, the
// question before the text is dropped, the status line, the Edit menu, printing.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <filesystem>

#include "Application.h"
#include "Dialogs.h"
#include "EditMemo.h"
#include "EditText.h"
#include "IniFiles.h"
#include "InstallTools.h"
#include "ToolWindows.h"
#include "RunSettings.h"
#include "SysUtils.h"
#include "ToolsFixture.h"
#include "TypingMode.h"
#include "Variant.h"
#include "ui_EditTextForm.h"

namespace {

// Catches what the application would put on screen. Exceptions that reach the application's
// handler are collected in errors_, file dialogs are recorded in requests_ and answered from
// answers_, so a test queues its answers before it triggers the action.
class EditTextTest : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        SetApplicationOnException([this](QObject*, const Exception& e) { errors_.push_back(e.Message()); });
        // The request is recorded before it is answered, so a cancelled dialog counts too. Answers
        // are used up front to back, one per dialog. With the list empty the answer is nullopt,
        // which is a cancel, so an unplanned dialog does not block the run.
        SetFileDialogHook([this](const TFileDialogRequest& r) {
            requests_.push_back(r);
            std::optional<QString> answer;
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.erase(answers_.begin());
            }
            return answer;
        });
    }
    // The form goes before the base fixture is taken down. form_ is null when the test or the form
    // itself has already deleted it, and deleting null does nothing.
    void TearDown() override {
        delete form_.data();
        ToolsTest::TearDown();
    }

    // The form gets its input through the two globals, so both are set before it is constructed;
    // config chooses between the editor and the log view. form_ is simply overwritten, so a test
    // that opens several forms deletes the old one first, or TearDown would reach the last one
    // alone.
    TEditTextForm& Open(const QString& file, bool config) {
        EditFileName = file;
        EditingConfig = config;
        form_ = new TEditTextForm;
        form_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.data()));
        return *form_;
    }
    // Dereferences form_, so it is valid only after Open and while the form still exists.
    TEditMemo& Memo() { return *form_->Memo(); }
    void Type(const QString& text) { QTest::keyClicks(&Memo(), text); }

    // Turns null by itself when the form is deleted, which lets a test tell a closed and released
    // window from one that stayed.
    QPointer<TEditTextForm> form_;
    std::vector<QString> errors_;
    std::vector<TFileDialogRequest> requests_;
    std::vector<std::optional<QString>> answers_;  // nullopt: the dialog is cancelled
};

std::string Lines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    return text;
}

TEST_F(EditTextTest, ConfigurationFileOpensAtTheStartClean) {
    Write("TABLES.CFG", "[Settings]\r\nOperationMode=1\r\n");
    TEditTextForm& f = Open(Path("TABLES.CFG"), true);
    EXPECT_EQ(f.windowTitle(), Path("TABLES.CFG"));
    EXPECT_EQ(Memo().toPlainText(), QStringLiteral("[Settings]\nOperationMode=1\n"));
    // Line and column count from 1 and are right-aligned in four and five places around the colon.
    EXPECT_EQ(f.PanelText(0), QStringLiteral("   1:    1"));
    EXPECT_EQ(f.PanelText(1), QString());
    EXPECT_EQ(f.PanelText(2), QStringLiteral("Insert"));
    EXPECT_TRUE(f.Item("NewItem")->isVisible());
    Type(QStringLiteral("x"));
    EXPECT_EQ(f.PanelText(1), QStringLiteral("Modified"));
}

TEST_F(EditTextTest, MissingFileStartsUntitledAndFirstSaveAsksForAName) {
    // The name is passed in, but the file does not exist, so the form drops the name from the
    // global. That is why the save below goes through the dialog.
    TEditTextForm& f = Open(Path("missing.cfg"), true);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("-=New=-"));
    EXPECT_TRUE(EditFileName.isEmpty());
    Type(QStringLiteral("abc"));
    answers_.push_back(std::nullopt);
    // A cancelled dialog ends the save without an exception, and the text keeps its modified mark.
    f.SaveFileItemClick();
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_TRUE(requests_[0].Save);
    EXPECT_TRUE(requests_[0].FileName.isEmpty());
    EXPECT_TRUE(requests_[0].InitialDir.isEmpty());
    EXPECT_EQ(requests_[0].DefaultExt, QStringLiteral("CFG"));
    EXPECT_EQ(requests_[0].Title, QStringLiteral("Select configuration file"));
    EXPECT_TRUE(Memo().document()->isModified());
}

TEST_F(EditTextTest, LogViewOpensAtItsEnd) {
    struct Case {
        int lines;
        int caretLine;  // expected line of the caret, column 1
    };
    const std::vector<Case> cases = classlib::kIs16Bit
                                        ? std::vector<Case>{{0, 1}, {9, 1}, {10, 3}, {99, 92}, {100, 93}}
                                        : std::vector<Case>{{0, 1}, {1, 1}, {200, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Write("run.log", Lines(c.lines));
        TEditTextForm& f = Open(Path("run.log"), false);
        EXPECT_EQ(f.PanelText(0), Format(QStringLiteral("%4d:%5d"), c.caretLine, 1));
        EXPECT_EQ(Memo().textCursor().blockNumber() + 1, c.caretLine);
        const QScrollBar* bar = Memo().verticalScrollBar();
        // Only the 32-bit list has this case. It is long enough to need scrolling, so the bar must
        // stand at its end.
        if (c.lines == 200) {
            EXPECT_EQ(bar->value(), bar->maximum());
        }
        if (classlib::kIs16Bit && c.lines >= 10) {   // the caret's line stands on the top line
            EXPECT_EQ(bar->value(), c.caretLine - 1);
            EXPECT_EQ(Memo().cursorForPosition(QPoint(1, 1)).blockNumber() + 1, c.caretLine);
        }
        EXPECT_FALSE(f.Item("NewItem")->isVisible());
        EXPECT_EQ(Memo().font(), f.font());
        delete form_.data();
    }
}

TEST_F(EditTextTest, SaveKeepsThePreviousVersionAsBak) {
    struct Case {
        std::string name, backup;
    };
    // The backup's name replaces the extension, or appends .BAK where there is none. In the third
    // case the dot belongs to the directory, so the name must become dir.v2/notes.BAK and not be
    // cut at "dir".
    for (const Case& c : {Case{"TABLES.CFG", "TABLES.BAK"}, Case{"README", "README.BAK"},
                          Case{"dir.v2/notes", "dir.v2/notes.BAK"}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(dir_.path() / "dir.v2");
        Write(c.name, "old\r\n");
        // A backup from an earlier save is already in place, so the save has to replace it.
        // Afterwards it holds "old" and the "older" text is gone.
        Write(c.backup, "older\r\n");
        Open(Path(c.name), true);
        // The text uses bare line feeds and has no break at its end. The save writes CRLF and
        // closes the last line too, so "new\nlines" becomes "new\r\nlines\r\n".
        Memo().setPlainText(QStringLiteral("new\nlines"));
        form_->SaveFileItemClick();
        EXPECT_EQ(Read(c.name), "new\r\nlines\r\n");
        EXPECT_EQ(Read(c.backup), "old\r\n");
        EXPECT_FALSE(Memo().document()->isModified());
        EXPECT_EQ(form_->PanelText(1), QString());
        delete form_.data();
    }
}

TEST_F(EditTextTest, ABakFileIsSavedOverItselfWithoutLoss) {
    // The backup name worked out for this file is the file's own name, so making a backup must not
    // cost the text being saved.
    Write("OLD.BAK", "kept\r\n");
    Open(Path("OLD.BAK"), true);
    Memo().setPlainText(QStringLiteral("replaced"));
    form_->SaveFileItemClick();
    EXPECT_EQ(Read("OLD.BAK"), "replaced\r\n");
}

TEST_F(EditTextTest, SaveAsOntoAnExistingFileMakesItTheBackup) {
    Write("a.cfg", "a\r\n");
    Write("b.cfg", "b\r\n");
    Open(Path("a.cfg"), true);
    // The target exists: its old contents move to b.BAK and the text of a.cfg takes its place. The
    // editor itself shows no message box about overwriting.
    answers_.push_back(Path("b.cfg"));
    form_->SaveFileAsItemClick();
    EXPECT_TRUE(MessageBoxSeam::Calls().empty());
    EXPECT_EQ(EditFileName, Path("b.cfg"));
    EXPECT_EQ(form_->windowTitle(), Path("b.cfg"));
    EXPECT_EQ(Read("b.cfg"), "a\r\n");
    EXPECT_EQ(Read("b.BAK"), "b\r\n");
    // The current path is handed to the dialog in two parts, the bare name and its directory.
    EXPECT_EQ(requests_.at(0).FileName, QStringLiteral("a.cfg"));
    EXPECT_EQ(requests_.at(0).InitialDir, Dir());
}

TEST_F(EditTextTest, BytesThatAreNotUtf8ComeBackAsTheyWere) {
    // The literal is split after \xdf because a hex escape takes every hex digit that follows, and
    // the "e" would become part of it. The byte 0xDF followed by "e" is not valid UTF-8, so the
    // load has to fall back to a single-byte reading, which gives the sharp s.
    Write("latin.cfg", "Stra\xdf" "e\r\n");
    Open(Path("latin.cfg"), true);
    EXPECT_EQ(Memo().toPlainText(), QStringLiteral("Stra\u00dfe\n"));
    Memo().moveCursor(QTextCursor::End);
    Type(QStringLiteral("x"));
    form_->SaveFileItemClick();
    // The sharp s goes back as the one byte it came from, not as the two-byte UTF-8 form. The
    // typed x stood on the line after the last break and gets a break of its own.
    EXPECT_EQ(Read("latin.cfg"), "Stra\xdf" "e\r\nx\r\n");
}

TEST_F(EditTextTest, FailedWriteLeavesTheTextModifiedAndReportsIt) {
    Open(QString(), true);
    Type(QStringLiteral("text"));
    answers_.push_back(Path("no-such-dir/x.cfg"));
    // The slot is called directly, so the exception comes straight out to the test instead of
    // going to the application's handler.
    EXPECT_THROW(form_->SaveFileAsItemClick(), EInOutError);
    EXPECT_TRUE(Memo().document()->isModified());
    // The new name is taken before the write, so the title shows it although no file was made.
    EXPECT_EQ(form_->windowTitle(), Path("no-such-dir/x.cfg"));

    // a save that fails inside the question keeps the window open
    MessageBoxSeam::QueueAnswer(IDYES);
    // The name from the failed save is still current, so Yes writes to it again. No dialog answer
    // is queued; a dialog here would be a cancel and would not throw.
    EXPECT_THROW(form_->CloseItemClick(), EInOutError);
    // Lets a pending deletion run, so that the check for null below means something.
    FlushEvents();
    ASSERT_FALSE(form_.isNull());
    EXPECT_TRUE(form_->isVisible());
}

TEST_F(EditTextTest, ReadOnlyFileLeadsToSaveAsInTheSmallBuild) {
    if (!classlib::kIs16Bit)
        GTEST_SKIP() << "the 16-bit build's rule";
    Write("t.cfg", "old\r\n");
    // Replaces the whole permission set, leaving the owner's read bit as the only one.
    std::filesystem::permissions(dir_.path() / "t.cfg", std::filesystem::perms::owner_read);
    Open(Path("t.cfg"), true);
    Type(QStringLiteral("x"));
    // The warning is acknowledged first, then the Save As dialog that follows it is cancelled.
    // Both answers must be queued before the click, and the file on disk must stay as it was.
    MessageBoxSeam::QueueAnswer(IDOK);
    answers_.push_back(std::nullopt);
    form_->SaveFileItemClick();
    ASSERT_EQ(MessageBoxSeam::Calls().size(), 1u);
    EXPECT_EQ(MessageBoxSeam::Calls()[0].Text, QStringLiteral("File t.cfg has a Read only attribute"));
    EXPECT_EQ(MessageBoxSeam::Calls()[0].Caption, QStringLiteral("Warning"));
    EXPECT_EQ(requests_.size(), 1u);
    EXPECT_EQ(Read("t.cfg"), "old\r\n");
    EXPECT_TRUE(Memo().document()->isModified());
}

TEST_F(EditTextTest, QuestionBeforeClosingDecidesWhatHappens) {
    struct Case {
        int answer;
        bool closes;
        bool saved;
    };
    // No drops the text and closes, Cancel keeps both window and text, Yes saves and then closes.
    for (const Case& c : {Case{IDNO, true, false}, Case{IDCANCEL, false, false}, Case{IDYES, true, true}}) {
        SCOPED_TRACE(c.answer);
        Write("t.cfg", "old\r\n");
        Open(Path("t.cfg"), true);
        // A configuration file opens with the caret at the start, so the typed text lands before
        // "old" and a save gives "new old".
        Type(QStringLiteral("new "));
        // Clears the calls of the previous round, since the count below is meant for one case.
        MessageBoxSeam::Reset();
        MessageBoxSeam::QueueAnswer(c.answer);
        form_->Item("CloseItem")->trigger();
        FlushEvents();
        ASSERT_EQ(MessageBoxSeam::Calls().size(), 1u);
        EXPECT_EQ(MessageBoxSeam::Calls()[0].Text, QStringLiteral("Save file ") + Path("t.cfg") + QStringLiteral(" ?"));
        EXPECT_EQ(MessageBoxSeam::Calls()[0].Caption, QStringLiteral("Confirmation"));
        EXPECT_EQ(MessageBoxSeam::Calls()[0].Flags, MB_ICONQUESTION | MB_YESNOCANCEL);
        // A window that is hidden and one that is already deleted both count as closed.
        EXPECT_EQ(form_.isNull() || !form_->isVisible(), c.closes);
        EXPECT_EQ(Read("t.cfg"), c.saved ? "new old\r\n" : "old\r\n");
        // the position is saved even when the close is refused
        EXPECT_FALSE(TIniFile(RunSettings.IniFileName).ReadString(QStringLiteral("WindowPos"),
                                                                  QStringLiteral("EditTextForm"), QString())
                         .isEmpty());
        if (!c.closes) {
            EXPECT_TRUE(Memo().document()->isModified());
        }
        delete form_.data();
    }
}

TEST_F(EditTextTest, YesWithACancelledSaveAsKeepsTheWindowAndTheText) {
    Open(QString(), true);
    Type(QStringLiteral("draft"));
    MessageBoxSeam::QueueAnswer(IDYES);
    // The text has no file name, so Yes leads on to Save As. Cancelling that dialog must call off
    // the close as well.
    answers_.push_back(std::nullopt);
    form_->Item("CloseItem")->trigger();
    FlushEvents();
    ASSERT_FALSE(form_.isNull());
    EXPECT_TRUE(form_->isVisible());
    // The name is empty, which leaves two spaces before the question mark.
    EXPECT_EQ(MessageBoxSeam::Calls().at(0).Text, QStringLiteral("Save file  ?"));
    EXPECT_EQ(Memo().toPlainText(), QStringLiteral("draft"));
    EXPECT_TRUE(errors_.empty());  // the refusal is silent
}

TEST_F(EditTextTest, NewAndOpenAskFirstAndCancelKeepsEverything) {
    Write("a.cfg", "a\r\n");
    Write("b.log", "b1\r\nb2\r\n");
    Open(Path("a.cfg"), true);
    Type(QStringLiteral("z"));
    // The question comes before the file dialog: after Cancel no dialog request has been recorded.
    MessageBoxSeam::QueueAnswer(IDCANCEL);
    form_->OpenFileItemClick();
    EXPECT_TRUE(requests_.empty());
    MessageBoxSeam::QueueAnswer(IDCANCEL);
    form_->NewFileItemClick();
    EXPECT_EQ(Memo().toPlainText(), QStringLiteral("za\n"));

    // No discards the typed "z", and the open goes on to the dialog.
    MessageBoxSeam::QueueAnswer(IDNO);
    answers_.push_back(Path("b.log"));
    form_->OpenFileItemClick();
    EXPECT_EQ(EditFileName, Path("b.log"));
    EXPECT_EQ(form_->windowTitle(), Path("b.log"));
    EXPECT_EQ(Memo().toPlainText(), QStringLiteral("b1\nb2\n"));
    EXPECT_EQ(Memo().textCursor().position(), 0);
    EXPECT_FALSE(Memo().document()->isModified());

    form_->NewFileItemClick();  // clean: no question
    // Two questions were cancelled and one answered No. The file just opened is unmodified, so New
    // adds no fourth.
    EXPECT_EQ(MessageBoxSeam::Calls().size(), 3u);
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("-=New=-"));
    EXPECT_TRUE(EditFileName.isEmpty());
    EXPECT_TRUE(Memo().toPlainText().isEmpty());
}

TEST_F(EditTextTest, CaretPanelFollowsTheMovingEndOfTheSelection) {
    Write("t.cfg", "abcdef\r\nghijkl\r\n");
    TEditTextForm& f = Open(Path("t.cfg"), true);
    Memo().setFocus();
    QTest::keyClick(&Memo(), Qt::Key_Down);
    EXPECT_EQ(f.PanelText(0), QStringLiteral("   2:    1"));
    // Two steps from column 1 put the moving end at column 3, while the anchor stays at 1.
    QTest::keyClick(&Memo(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&Memo(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(f.PanelText(0), QStringLiteral("   2:    3"));  // the end moved
    // End drops the selection and goes behind the sixth letter, column 7. One step back with Shift
    // makes the selection's start the moving end, at column 6.
    QTest::keyClick(&Memo(), Qt::Key_End);
    QTest::keyClick(&Memo(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(f.PanelText(0), QStringLiteral("   2:    6"));  // the start moved
    // The mode is set directly and not through a key, so the panel is read after the next caret
    // movement.
    InsertMode = false;
    QTest::keyClick(&Memo(), Qt::Key_Home);
    EXPECT_EQ(f.PanelText(2), QStringLiteral("Overwrite"));
}

TEST_F(EditTextTest, EditMenuFollowsTheSelectionAndTheClipboard) {
    Write("t.cfg", "hello\r\n");
    TEditTextForm& f = Open(Path("t.cfg"), true);
    // Key events and the Edit menu depend on the focus, so the window is made active before the
    // memo gets it.
    QApplication::setActiveWindow(&f);
    Memo().setFocus();
    QApplication::clipboard()->clear();
    // This handler brings the items' enabled state up to date, so it is called again before each
    // look at them.
    f.EditMenuClick();
    EXPECT_FALSE(f.Item("CutItem")->isEnabled());
    EXPECT_FALSE(f.Item("CopyItem")->isEnabled());
    EXPECT_FALSE(f.Item("PasteItem")->isEnabled());
    EXPECT_FALSE(f.Item("UndoItem")->isEnabled());

    QApplication::clipboard()->setText(QStringLiteral("clip"));
    QTest::keyClick(&Memo(), Qt::Key_C, Qt::ControlModifier);  // nothing selected: nothing copied
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("clip"));
    QTest::keyClick(&Memo(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Memo().toPlainText(), QStringLiteral("cliphello\n"));
    EXPECT_EQ(f.PanelText(1), QStringLiteral("Modified"));
    f.EditMenuClick();
    EXPECT_TRUE(f.Item("UndoItem")->isEnabled());

    // The selection takes in the final break, so the cut text is "cliphello\n" and the memo is
    // left empty. A single undo brings it all back.
    QTest::keyClick(&Memo(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&Memo(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("cliphello\n"));
    EXPECT_TRUE(Memo().toPlainText().isEmpty());
    QTest::keyClick(&Memo(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Memo().toPlainText(), QStringLiteral("cliphello\n"));

    QApplication::clipboard()->clear();
    QTest::keyClick(&Memo(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&Memo(), Qt::Key_V, Qt::ControlModifier);  // no text on the clipboard
    EXPECT_EQ(Memo().toPlainText(), QStringLiteral("cliphello\n"));
}

TEST_F(EditTextTest, OpenedByTheMainWindowsOpenerItComesBackWhereItWasAndIsReleased) {
    // The stored position reads left, top, width, height, as the checks further down show.
    TIniFile(RunSettings.IniFileName)
        .WriteString(QStringLiteral("WindowPos"), QStringLiteral("EditTextForm"), QStringLiteral("10,20,600,300"));
    Write("t.cfg", "x\r\n");
    EditFileName = Path("t.cfg");
    EditingConfig = true;
    InstallToolWindows();
    QRect placed;
    // Registered before EditText is called, because that call does not return until the modal
    // window is closed. The global form pointer is set while the window is open and must be null
    // again afterwards.
    WhenModal([&] {
        ASSERT_NE(EditTextForm, nullptr);
        placed = EditTextForm->frameGeometry();
        // Moved before it is closed, so the position written on closing differs from the one read
        // on opening.
        EditTextForm->move(30, 40);
        EditTextForm->close();  // the close box
    });
    ToolWindows.EditText();
    FlushEvents();
    EXPECT_EQ(EditTextForm, nullptr);
    EXPECT_EQ(placed.topLeft(), QPoint(10, 20));
    // the size is applied before the frame is known, so it may be off by the frame's width
    EXPECT_NEAR(placed.width(), 600, 8);
    EXPECT_NEAR(placed.height(), 300, 8);
    EXPECT_TRUE(TIniFile(RunSettings.IniFileName)
                    .ReadString(QStringLiteral("WindowPos"), QStringLiteral("EditTextForm"), QString())
                    .startsWith(QStringLiteral("30,40,")));
}

TEST_F(EditTextTest, SaveAsIntoAMissingDirectoryIsRefusedByTheDialog) {
    SetFileDialogHook({});   // the real dialog
    Write("t.cfg", "old\r\n");
    TEditTextForm& f = Open(Path("t.cfg"), true);
    Type(QStringLiteral("typed"));
    const QString bad = Path("nowhere/x.cfg");
    bool stayedOpen = false;
    WhenModal([&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // typed by the user: the name in the field, no file chosen in the list
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(list, nullptr);
        // With a file still selected in the list, the dialog could take that instead of the name
        // in the field.
        list->selectionModel()->clear();
        name->setText(bad);
        // The box opens inside accept, so its answer has to be waiting beforehand.
        MessageBoxSeam::QueueAnswer(IDOK);
        QMetaObject::invokeMethod(dialog, "accept");
        // A refusal leaves the dialog visible after accept. Rejecting it afterwards ends the modal
        // loop; without that the trigger below would not return.
        stayedOpen = dialog->isVisible();
        dialog->reject();
    });
    f.Item("SaveAsItem")->trigger();
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(BoxTexts(), std::vector<QString>{Dir() + QStringLiteral("nowhere\nThe directory does not exist.")});
    EXPECT_EQ(EditFileName, Path("t.cfg"));
    EXPECT_EQ(f.windowTitle(), Path("t.cfg"));
    EXPECT_TRUE(Memo().document()->isModified());
    EXPECT_TRUE(errors_.empty());
}

TEST_F(EditTextTest, WindowKeepsItsMinimumSize) {
    TEditTextForm& f = Open(QString(), true);
    // Far below the minimum in both directions. The limits are compared with the window including
    // its frame.
    f.resize(100, 50);
    EXPECT_GE(f.frameGeometry().width(), TEditTextForm::kMinWidth);
    EXPECT_GE(f.frameGeometry().height(), TEditTextForm::kMinHeight);
}

// The "-" sends the tool's output to standard output, where it is read back as UTF-8. Each page
// ends with a form feed, which the callers can count. If pdftotext cannot be started the result is
// empty, and checks for expected text fail.
QString PdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(EditTextTest, PrintsEveryLineAndBreaksLongOnes) {
    // No other line of the file contains a "w", so finding exactly 300 in the output shows that
    // breaking the line neither loses nor repeats a character.
    const std::string longLine(300, 'w');
    Write("t.cfg", "[Settings]\r\n" + Lines(120) + longLine + "\r\nlast\r\n");
    Open(Path("t.cfg"), true);
    const QString pdf = Path("out.pdf");
    // Stands in for the print dialog: it sets up the printer, and its result says whether the user
    // accepted.
    SetPrintDialogHook([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    form_->PrintFileItemClick();
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("[Settings]")));
    EXPECT_TRUE(text.contains(QStringLiteral("line 120")));
    EXPECT_TRUE(text.contains(QStringLiteral("last")));
    EXPECT_EQ(text.count(QLatin1Char('w')), 300);
    EXPECT_GE(text.count(QLatin1Char('\f')), 2);  // more than one page
}

TEST_F(EditTextTest, PrintingNothingStillMakesAJobAndCancelMakesNone) {
    Open(QString(), true);
    const QString pdf = Path("empty.pdf");
    // Captured by reference, so the same hook cancels the first print and accepts the second. The
    // output file is named both times, so its absence after the first shows that no job was
    // started.
    bool answer = false;
    SetPrintDialogHook([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return answer;
    });
    form_->PrintFileItemClick();
    EXPECT_FALSE(Exists("empty.pdf"));
    answer = true;
    form_->PrintFileItemClick();
    EXPECT_TRUE(Exists("empty.pdf"));
}

TEST_F(EditTextTest, PrintingToAPlaceThatCannotBeWrittenRaisesAnIoError) {
    Write("t.cfg", "x\r\n");
    Open(Path("t.cfg"), true);
    SetPrintDialogHook([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        // The dialog is accepted, but the directory does not exist, so the failure comes up only
        // when the job is written.
        printer.setOutputFileName(Path("no-such-dir/out.pdf"));
        return true;
    });
    EXPECT_THROW(form_->PrintFileItemClick(), EInOutError);
}

}  // namespace
