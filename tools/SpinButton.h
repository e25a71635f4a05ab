#pragma once
// A spin button: an up and a down arrow, stacked, that repeat while held. Pressing an arrow first
// puts the focus into the focus control (the field the arrows step); tabbed to, the control takes
// the focus itself and its Up and Down keys click the arrows.

#include <QWidget>

class QToolButton;

class TSpinButton : public QWidget {
    Q_OBJECT
public:
    explicit TSpinButton(QWidget* parent = nullptr);

    void SetFocusControl(QWidget* control) { focusControl_ = control; }
    QWidget* FocusControl() const { return focusControl_; }
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

signals:
    void UpClick();
    void DownClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void TakeFocus();

    QToolButton* up_;
    QToolButton* down_;
    QWidget* focusControl_ = nullptr;
};
