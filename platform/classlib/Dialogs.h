#pragma once
// The message box of the application object, with the style flags and button ids of the
// original platform, and a test seam that answers boxes without showing them.

#include <QString>

#include <functional>
#include <vector>

inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x02;
inline constexpr unsigned MB_YESNOCANCEL = 0x03;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_RETRYCANCEL = 0x05;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows a modal message box (every other window disabled meanwhile) and returns the id of the
// button pressed; Escape or the close button gives IDCANCEL where there is a Cancel button, else
// the only button's id.
int ApplicationMessageBox(const QString& text, const QString& caption, unsigned flags);

// Where nobody can answer a box (no display), the program installs this: a box then goes to it
// instead of waiting, and its result is the box's. An empty function restores the box.
void SetUnansweredBoxHandler(std::function<int(const QString& text, const QString& caption, unsigned flags)> handler);

// Test seam. While answers are queued, each box takes the next one instead of showing; every box,
// answered or shown, is recorded.
struct TMessageBoxCall {
    QString Text;
    QString Caption;
    unsigned Flags = 0;
};
namespace MessageBoxSeam {
void QueueAnswer(int id);
void Reset();                                   // drops queued answers and the record
const std::vector<TMessageBoxCall>& Calls();
int PendingAnswers();
}  // namespace MessageBoxSeam
