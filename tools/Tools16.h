#pragma once
// What the 16-bit build changes in the tool windows' layouts, and the about box's two 16-bit
// figures. Each function is called once from its window's constructor, in that build only.

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class QDialog;
class QLabel;
class QWidget;
class TSpinButton;

// Editor: the status line of three framed labels along the bottom in place of the status bar,
// which is hidden. Returns the labels in the order of the status bar's panels: caret position,
// modified mark, typing mode.
std::array<QLabel*, 3> BuildEditStatusLine16(QWidget* form);

// About box: the client size, the version line and two rows of figures in place of the three.
struct TAboutFigures16 {
    QLabel* Memory = nullptr;
    QLabel* SysRes = nullptr;
};
TAboutFigures16 BuildAboutBox16(QDialog* box);

// The free memory in bytes, and the percentage of free system resources: on this platform the
// share of the process's file handles still free, the one fixed pool of handles the system gives
// every program and refuses once it is used up.
std::uint64_t GetFreeSpace();
int GetFreeSystemResources();
// Tests replace the two queries (empty functions restore them).
void SetFreeSpaceHook(std::function<std::uint64_t()> hook);
void SetFreeResourcesHook(std::function<int()> hook);
// "12,056 KB": whole KB to the nearest, grouped by threes with the separator (none when empty).
QString FreeMemoryText(std::uint64_t bytes, const QString& thousandSeparator);
// The locale's thousands separator.
QString ThousandSeparator();
QString FreeResourcesText(int percent);

// Date and schedule dialogs: a spin button of 15 x 20 pixels in place of the up-down control
// `replaced` (hidden and left without effect), its arrows putting the focus into `field`.
TSpinButton* ReplaceUpDown16(QWidget* replaced, QWidget* field, const char* name);

// Schedule dialog: the lowered frame of 17 x 20 pixels around the date button, which grows to
// 15 x 18 inside it.
void FrameDateButton16(QWidget* dateButton);

// Directory dialog: the 16-bit client size, places and tab order.
void ApplyPathSelectLayout16(QDialog* dialog);
