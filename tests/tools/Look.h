#pragma once
// How a window looks: every control inside it, every text whole, nothing on a group box's frame.

#include <QRect>
#include <QString>

class QWidget;

QRect InParent(const QWidget* w, const QWidget* ancestor);

// Checks every visible control of the window; with ORDALO_SHOT_DIR set also saves a picture of it
// there under the given name.
void CheckTextsFit(QWidget* window, const char* name);
