#pragma once
// How a window looks: every control inside it, every text whole, nothing on a group box's frame.

#include <QRect>
#include <QString>

#include <functional>

class QWidget;

QRect InParent(const QWidget* w, const QWidget* ancestor);

// Checks every visible control of the window; with ORDALO_SHOT_DIR set also saves a picture of it
// there under the given name.
void CheckTextsFit(QWidget* window, const char* name);

// Shows the main window and each tool window in turn, in the states with the longest texts, and
// checks each; settle runs once a window is shown. Pictures are named prefix + window + build.
// dir is a scratch directory for the files the editor shows.
void CheckEveryWindow(const QString& dir, const char* prefix, const std::function<void(QWidget&)>& settle);
