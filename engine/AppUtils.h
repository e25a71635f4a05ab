#pragma once
// The routines every unit of the program shares.

#include <QApplication>
#include <QPointer>
#include <QString>

#include <cstdint>

#include "Dialogs.h"
#include "Forms.h"
#include "SysUtils.h"
#include "Variant.h"

class QWidget;

// The first count characters; the whole text when it is shorter.
QString LeftStr(const QString& text, std::uint16_t count);
// The last count characters; the whole text when it is not longer.
QString RightStr(const QString& text, std::uint16_t count);

// Appends the separator unless the text already ends in one. An empty text stays empty in the
// 32-bit build and becomes a single separator in the 16-bit build.
QString AddBackslash(const QString& text);

// Blanks (code 32 only) removed from the end, the start, or both.
QString TrimTrailingSpaces(const QString& text);
QString TrimLeadingSpaces(const QString& text);
QString TrimSpaces(const QString& text);

// The trimming of option words: every character up to code 32 in the 32-bit build, blanks only
// in the 16-bit build.
QString TrimOptionWord(const QString& text);

// The 16-bit build's limits (no-ops in the 32-bit build): paths hold at most 79 characters,
// other texts at most 255.
QString LimitPath(const QString& path);
QString LimitText(const QString& text);

// Deletes every file the mask matches (directories and volume labels passed over), stopping at the
// first one that cannot be deleted. True when all were deleted or nothing matched.
bool DeleteFilesByMask(const QString& mask);

// The size of the first entry the name matches, -1 when none; above 2 GiB the 32-bit pattern.
std::int32_t FileSizeByName(const QString& fileName);

// Appends line and CR LF to the file, creating it when missing; nothing happens for an empty name
// or line. Raises EInOutError when the file cannot be created, opened, written or closed.
void AppendLineToFile(const QString& fileName, const QString& line);

// The one message box: text and caption cut at 256 characters; the id of the button pressed.
int AppMessageBox(const QString& text, const QString& caption, unsigned flags);

// The control that takes typed text (an edit, memo, masked edit, grid editor or combo box) when
// it holds the focus; nullptr otherwise.
QWidget* ActiveEditControl();

// When action is caFree: closes every other visible form, last created first; a form that cannot
// take the focus or refuses to close sets action to caNone and raises EAbort. Then tells the help
// engine to quit.
void CloseOtherForms(TCloseAction& action);

// Creates a TForm (a QDialog) under the hourglass, stores it in formVar, shows it modally and
// returns its modal result. The form is released through the event loop (deleteLater) after the
// call returns, also when showing it failed; the cursor is the default one afterwards, also when
// creating it failed.
template <class TForm, class TVar>
int ShowModalForm(TVar& formVar) {
    SetScreenCursor(TCursor::crHourGlass);
    TForm* form = nullptr;
    try {
        form = new TForm(nullptr);
        formVar = form;
    } catch (...) {
        SetScreenCursor(TCursor::crDefault);
        throw;
    }
    SetScreenCursor(TCursor::crDefault);
    int result = mrNone;
    try {
        result = form->exec();
    } catch (...) {
        form->deleteLater();
        throw;
    }
    form->deleteLater();
    return result;
}
