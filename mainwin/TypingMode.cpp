#include "TypingMode.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "AppUtils.h"

bool InsertMode = true;

bool GetInsertMode() { return InsertMode; }

namespace {

// Characters below 32 are control keys (Backspace, Tab, Enter) and keep their own effect; code 255
// passes untouched as it always has.
bool IsTypedCharacter(const QKeyEvent* key) {
    if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    if (text.isEmpty())
        return false;
    const char16_t c = text.front().unicode();
    return c >= 32 && c != 127 && c != 255;
}

void SelectNextInLine(QLineEdit* edit) {
    if (edit->hasSelectedText())
        return;  // the control replaces the selection by itself
    const int start = edit->cursorPosition();
    if (start < edit->text().size())
        edit->setSelection(start, 1);
}

template <class TextWidget>
void SelectNextInMemo(TextWidget* memo) {
    QTextCursor cursor = memo->textCursor();
    if (cursor.hasSelection())
        return;
    // At the end of a line the character goes in and the line break stays.
    if (cursor.atBlockEnd())
        return;
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
}

void PrepareOverwrite(QWidget* control) {
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        SelectNextInLine(edit);
    else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (QLineEdit* edit = combo->lineEdit())
            SelectNextInLine(edit);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
        SelectNextInMemo(memo);
    else if (auto* rich = qobject_cast<QTextEdit*>(control))
        SelectNextInMemo(rich);
}

}  // namespace

void OverwriteKeyHook(QObject* receiver, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return;
    // A key press that nobody accepts is offered again to every parent: act on its first delivery
    // only, which goes to the focus widget.
    if (receiver != QApplication::focusWidget())
        return;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Insert) {
        if (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
            return;
        if (ActiveEditControl())
            InsertMode = !InsertMode;
        return;
    }
    if (InsertMode || !IsTypedCharacter(key))
        return;
    if (QWidget* control = ActiveEditControl())
        PrepareOverwrite(control);
}
