// The typing mode: the Insert key and overwriting in the main window's edits and in a memo.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "MainWinFixture.h"
#include "TypingMode.h"
#include "ui_MainForm.h"

namespace {

// Key tests need an active window and the right focus widget. The ASSERT macros require a void
// function and leave only this helper, so after a failure the calling test still continues,
// already marked as failed.
void Focus(QWidget* w) {
    w->activateWindow();
    w->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w->window()));
    ASSERT_EQ(QApplication::focusWidget(), w);
}

}  // namespace

TEST_F(MainWinTest, InsertSwitchesTheModeOnlyInAnEditWithoutShiftOrCtrl) {
    TMainForm& form = CreateShown();
    const Ui::MainForm& ui = *form.Controls();
    EXPECT_TRUE(GetInsertMode());

    Focus(ui.CfgEdit);
    QTest::keyClick(ui.CfgEdit, Qt::Key_Insert);
    EXPECT_FALSE(GetInsertMode());
    // Shift+Insert and Ctrl+Insert are customary keys for paste and copy, so they must leave the
    // typing mode alone.
    QTest::keyClick(ui.CfgEdit, Qt::Key_Insert, Qt::ShiftModifier);
    QTest::keyClick(ui.CfgEdit, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_FALSE(GetInsertMode());
    QTest::keyClick(ui.CfgEdit, Qt::Key_Insert);
    EXPECT_TRUE(GetInsertMode());

    // The casts give both widgets one type, without which the list could not be deduced. On a
    // button or a radio item the key has no effect on the mode.
    for (QWidget* w : {static_cast<QWidget*>(ui.HelpButton), static_cast<QWidget*>(ui.RadioItem1)}) {
        Focus(w);
        QTest::keyClick(w, Qt::Key_Insert);
        EXPECT_TRUE(GetInsertMode()) << w->objectName().toStdString();
    }
}

TEST_F(MainWinTest, OverwritingReplacesTheCharacterAfterTheCaret) {
    TMainForm& form = CreateShown();
    QLineEdit* edit = form.Controls()->CfgEdit;
    Focus(edit);
    QTest::keyClick(edit, Qt::Key_Insert);
    ASSERT_FALSE(GetInsertMode());
    struct Case {
        const char* label;
        int caret, selStart, selLength;  // selLength 0: no selection
        Qt::Key key;
        const char* expected;
    };
    // From "abc" with the caret at 1, x takes the place of b. A selection is replaced as usual, at
    // the end the text simply grows, and Backspace removes only the character before the caret.
    const Case cases[] = {
        {"before b", 1, 0, 0, Qt::Key_X, "axc"},
        {"bc selected", 0, 1, 2, Qt::Key_X, "ax"},
        {"at the end", 3, 0, 0, Qt::Key_X, "abcx"},
        {"backspace", 2, 0, 0, Qt::Key_Backspace, "ac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        edit->setText(QStringLiteral("abc"));
        edit->setCursorPosition(c.caret);
        if (c.selLength)
            edit->setSelection(c.selStart, c.selLength);
        QTest::keyClick(edit, c.key);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.expected));
    }
    // the same text in insert mode
    QTest::keyClick(edit, Qt::Key_Insert);
    edit->setText(QStringLiteral("abc"));
    edit->setCursorPosition(1);
    // In insert mode b moves along instead of being replaced.
    QTest::keyClick(edit, Qt::Key_X);
    EXPECT_EQ(edit->text(), QStringLiteral("axbc"));
}

TEST_F(MainWinTest, OverwritingInAMemoKeepsTheLineBreaks) {
    CreateShown();
    // another window of the program: the one hook sees it too
    QPlainTextEdit memo;
    memo.show();
    Focus(&memo);
    QTest::keyClick(&memo, Qt::Key_Insert);
    ASSERT_FALSE(GetInsertMode());
    struct Case {
        const char* label;
        int caret;
        const char* expected;
    };
    // In "ab\ncd" position 2 lies just before the line break and position 5 after the last
    // character. In both places x is inserted, since overwriting the break would join the lines.
    // At positions 1 and 4 it replaces b and d.
    const Case cases[] = {
        {"end of a line", 2, "abx\ncd"},
        {"before the last character", 1, "ax\ncd"},
        {"end of the text", 5, "ab\ncdx"},
        {"before the last character of the text", 4, "ab\ncx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        memo.setPlainText(QStringLiteral("ab\ncd"));
        // textCursor() returns a copy, so the moved cursor has to be handed back to the memo.
        QTextCursor cursor = memo.textCursor();
        cursor.setPosition(c.caret);
        memo.setTextCursor(cursor);
        QTest::keyClick(&memo, Qt::Key_X);
        EXPECT_EQ(memo.toPlainText(), QString::fromLatin1(c.expected));
    }
    memo.setPlainText(QStringLiteral("ab\ncd"));
    QTextCursor cursor = memo.textCursor();
    cursor.setPosition(1);
    memo.setTextCursor(cursor);
    QTest::keyClick(&memo, Qt::Key_Return);  // Enter keeps its effect
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("a\nb\ncd"));
}
