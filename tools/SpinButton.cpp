#include "SpinButton.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

TSpinButton::TSpinButton(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    setFocusPolicy(Qt::TabFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QToolButton* b : {up_, down_}) {
        b->setArrowType(b == up_ ? Qt::UpArrow : Qt::DownArrow);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        column->addWidget(b, 1);
        connect(b, &QToolButton::pressed, this, &TSpinButton::TakeFocus);
    }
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
