/*
 * Turns two tool buttons and the Up and Down keys into the same two signals, UpClick and
 * DownClick, which the owner connects to its step.
 */
#include "SpinButton.h"

#include <QKeyEvent>
#include <QToolButton>

#include "UpDown.h"

TSpinButton::TSpinButton(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    setFocusPolicy(Qt::TabFocus);
    StackArrowButtons(this, up_, down_);
    // pressed comes before clicked, so the field has the focus by the time the step runs. A
    // missing, disabled or unfocusable field leaves the focus to this control.
    for (QToolButton* b : {up_, down_})
        connect(b, &QToolButton::pressed, this, &TSpinButton::TakeFocus);
    connect(up_, &QToolButton::clicked, this, &TSpinButton::UpClick);
    connect(down_, &QToolButton::clicked, this, &TSpinButton::DownClick);
}

void TSpinButton::TakeFocus() {
    if (focusControl_ && focusControl_->isEnabled() && focusControl_->focusPolicy() != Qt::NoFocus) {
        if (!focusControl_->hasFocus())
            focusControl_->setFocus(Qt::OtherFocusReason);
    } else if (!hasFocus()) {
        setFocus(Qt::OtherFocusReason);
    }
}

void TSpinButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up)
        emit UpClick();
    else if (event->key() == Qt::Key_Down)
        emit DownClick();
    else
        QWidget::keyPressEvent(event);
}
