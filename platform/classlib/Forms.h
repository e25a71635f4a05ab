#pragma once
// What the program takes from the application and screen objects: the screen cursor, the main
// form, the help command, and the form close actions and modal results.

#include <functional>

class QWidget;

enum class TCursor { crDefault, crHourGlass };

// One screen-wide cursor (not a stack): setting crDefault removes every override.
void SetScreenCursor(TCursor cursor);
TCursor ScreenCursor();

enum TCloseAction { caNone = 0, caHide = 1, caFree = 2, caMinimize = 3 };

// Modal results; forms end with QDialog::done(mrOk) and the like.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

// The application's main form (set by the main window when it is created).
void SetApplicationMainForm(QWidget* form);
QWidget* ApplicationMainForm();

// The application object's help command; the help window registers the handler.
inline constexpr int HELP_CONTEXT = 1;
inline constexpr int HELP_QUIT = 2;
inline constexpr int HELP_CONTENTS = 3;
using THelpHandler = std::function<bool(int command, long data)>;
void SetHelpHandler(THelpHandler handler);
// False when no handler is registered or it fails.
bool ApplicationHelpCommand(int command, long data);
