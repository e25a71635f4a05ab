/*
 * Builds the two-arrow control: the constructor creates both buttons, has the shared helper stack
 * them, and turns their clicks into one signal, true for up and false for down.
 */
#include "UpDown.h"

#include <QToolButton>
#include <QVBoxLayout>

void StackArrowButtons(QWidget* owner, QToolButton* up, QToolButton* down) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QToolButton* b : {up, down}) {
        b->setArrowType(b == up ? Qt::UpArrow : Qt::DownArrow);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        // Ignoring the buttons' own size hints leaves the equal stretch alone to divide the
        // height.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        column->addWidget(b, 1);
    }
}

TUpDown::TUpDown(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    StackArrowButtons(this, up_, down_);
    connect(up_, &QToolButton::clicked, this, [this] { emit Click(true); });
    connect(down_, &QToolButton::clicked, this, [this] { emit Click(false); });
}
