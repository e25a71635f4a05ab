#pragma once
// The about box: the program's icon, what it does, and three live memory figures of the machine.

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

#include "Tools16.h"

namespace Ui {
class AboutBox;
}

// The machine's memory status: the percentage of memory in use and the physical byte counts.
struct TMemoryStatus {
    std::uint32_t MemoryLoad = 0;
    std::uint64_t TotalPhys = 0;
    std::uint64_t AvailPhys = 0;
};

TMemoryStatus GlobalMemoryStatus();
// Tests replace the query (an empty function restores it).
void SetMemoryStatusHook(std::function<TMemoryStatus()> hook);

// The three value texts: "37%", "<total> KB", "<available> KB" (KB rounded down).
struct TMemoryTexts {
    QString Utilization, TotalPhys, AvailPhys;
};
TMemoryTexts MemoryTexts(const TMemoryStatus& status);

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTimerInterval = 500;

    explicit TAboutBox(QWidget* owner = nullptr);
    ~TAboutBox() override;

    // Fills the value labels; also the timer's handler.
    void FormShow();

    Ui::AboutBox* Controls() const { return ui_.get(); }
    // The 16-bit build's two value labels (none in the 32-bit build).
    const TAboutFigures16& Figures16() const { return figures16_; }
    QTimer* Timer() { return &timer_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::AboutBox> ui_;
    QTimer timer_;
    TAboutFigures16 figures16_;
};

extern TAboutBox* AboutBox;

// Opens the about box; its modal result.
int ShowAboutBox();
