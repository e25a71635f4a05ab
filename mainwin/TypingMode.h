#pragma once
// The program-wide typing mode: insert (typed characters go in before the caret) or overwrite
// (a typed character replaces the one after the caret). One hook sees every event of every window
// before the window does and makes overwriting happen by selecting the character after the caret.

class QEvent;
class QObject;

// Insert mode at every start; never saved.
extern bool InsertMode;

bool GetInsertMode();

// Looks at one event on its way to `receiver`; never consumes it. The Insert key switches the
// mode while an edit control has the focus; in overwrite mode a typed character first selects
// the character after the caret.
void OverwriteKeyHook(QObject* receiver, QEvent* event);
