/*
 * Wraps the base class handlers of a plain text edit so that key and mouse activity also goes out
 * as signals. Event handling, which comes before key handling, turns the edit shortcuts away.
 */
#include "EditMemo.h"

#include <QKeyEvent>
#include <QMouseEvent>

TEditMemo::TEditMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setMouseTracking(true);
    // Mouse events of a scrolling edit arrive at its viewport, so tracking is needed there to get
    // moves without a pressed button.
    viewport()->setMouseTracking(true);
}

bool TEditMemo::IsEditMenuKey(const QKeyEvent* key) {
    // The keypad flag is ignored, but Shift or Alt together with Ctrl is no match.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Z:
    case Qt::Key_X:
    case Qt::Key_C:
    case Qt::Key_V:
    case Qt::Key_A:
        return true;
    default:
        return false;
    }
}

bool TEditMemo::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride && IsEditMenuKey(static_cast<QKeyEvent*>(e))) {
        // An accepted override would send the key to the memo as ordinary typing.
        e->ignore();  // the window's shortcut takes it
        return true;
    }
    return QPlainTextEdit::event(e);
}

void TEditMemo::keyPressEvent(QKeyEvent* e) {
    emit KeyEvent();
    QPlainTextEdit::keyPressEvent(e);
}

void TEditMemo::keyReleaseEvent(QKeyEvent* e) {
    QPlainTextEdit::keyReleaseEvent(e);
    emit KeyEvent();
}

void TEditMemo::mousePressEvent(QMouseEvent* e) {
    QPlainTextEdit::mousePressEvent(e);
    emit MouseEvent(e->button());
}

void TEditMemo::mouseReleaseEvent(QMouseEvent* e) {
    QPlainTextEdit::mouseReleaseEvent(e);
    emit MouseEvent(e->button());
}

void TEditMemo::mouseMoveEvent(QMouseEvent* e) {
    QPlainTextEdit::mouseMoveEvent(e);
    emit MouseMove();
}
