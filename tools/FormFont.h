#pragma once
// The tool windows' font: "MS Sans Serif" at 11 pixels, taken from the nearest installed face.

#include <QFont>
#include <QWidget>

inline void UseFormFont(QWidget* form) {
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    form->setFont(font);
}
