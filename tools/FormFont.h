#pragma once
// The tool windows' font: "MS Sans Serif" at 11 pixels, taken from the nearest installed face.

#include <QFont>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <initializer_list>

inline void UseFormFont(QWidget* form) {
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    form->setFont(font);
}

// Caption labels size themselves to their text: a designed width narrower than the text grows.
inline void FitLabels(std::initializer_list<QLabel*> labels) {
    for (QLabel* label : labels)
        label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
}
