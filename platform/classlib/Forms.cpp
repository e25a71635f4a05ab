/*
 * Keeps the application's cursor, main form and help handler in file-level variables behind plain
 * functions.
 */
#include "Forms.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {
TCursor g_cursor = TCursor::crDefault;
// Turns null when the form is destroyed, so ApplicationMainForm gives no stale pointer.
QPointer<QWidget> g_mainForm;
THelpHandler g_help;
}  // namespace

void SetScreenCursor(TCursor cursor) {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    if (cursor == TCursor::crHourGlass) QApplication::setOverrideCursor(Qt::WaitCursor);
    g_cursor = cursor;
}

TCursor ScreenCursor() { return g_cursor; }

void SetApplicationMainForm(QWidget* form) { g_mainForm = form; }
QWidget* ApplicationMainForm() { return g_mainForm; }

void SetHelpHandler(THelpHandler handler) { g_help = std::move(handler); }

bool ApplicationHelpCommand(int command, long data) {
    if (!g_help) return false;
    try {
        return g_help(command, data);
    } catch (...) {
        // An exception from the handler counts as a command not carried out.
        return false;
    }
}
