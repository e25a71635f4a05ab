#pragma once
// The editor's multi-line edit. It reports key and mouse events the way the editor's status line
// needs them: a key press before the key takes effect, a key release and mouse events after the
// control has handled them. The Edit menu's shortcuts are left to the window, so that they go
// through the menu's own enabling.

#include <QPlainTextEdit>

class TEditMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TEditMemo(QWidget* parent = nullptr);

    // The keys of the Edit menu (Undo, Cut, Copy, Paste, Select all).
    static bool IsEditMenuKey(const QKeyEvent* key);

signals:
    void KeyEvent();
    void MouseEvent(Qt::MouseButton button);
    void MouseMove();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
};
