#pragma once
// Up and down arrow buttons tied to no edit: each click reports its arrow; the control keeps no
// position of its own that anybody reads.

#include <QWidget>

class QToolButton;

// Stacks the two arrow buttons in owner, each half its height, repeating while held and taking no
// focus.
void StackArrowButtons(QWidget* owner, QToolButton* up, QToolButton* down);

class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

signals:
    void Click(bool up);

private:
    QToolButton* up_;
    QToolButton* down_;
};
