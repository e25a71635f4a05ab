#pragma once
// The start-schedule dialog "Set startup interval": once at a date and time, daily at a time, or
// weekly on one weekday at a time. It reads and writes the start schedule of the run settings and
// saves the program INI on OK.

#include <QDialog>
#include <QTimer>

#include <array>
#include <memory>

namespace Ui {
class SetTimeForm;
}
class QButtonGroup;
class TSpinButton;

class TSetTimeForm : public QDialog {
    Q_OBJECT
public:
    // The time step by direction: 0 down, 1 up.
    static constexpr std::array<int, 2> TimeSteps = {-1, 1};
    static constexpr int kTimerInterval = 1000;

    explicit TSetTimeForm(QWidget* owner = nullptr);
    ~TSetTimeForm() override;

    void RadioGroupModeClick();
    void TimeUpDownClick(bool up);
    void StepTime(unsigned char direction);
    // The 16-bit build's spin button.
    void TimeSpinButtonUpClick();
    void TimeSpinButtonDownClick();
    TSpinButton* TimeSpinButton() const { return timeSpin_; }
    void DateSpeedButtonClick();
    void TimerTimer();
    void OkButtonClick();

    // The radio group's selected item, -1 for none; selecting another item runs RadioGroupModeClick.
    int ModeItemIndex() const;
    void SetModeItemIndex(int index);

    Ui::SetTimeForm* Controls() const { return ui_.get(); }
    QTimer* Timer() { return &timer_; }

    void reject() override;

private:
    void FormCreate();

    std::unique_ptr<Ui::SetTimeForm> ui_;
    QButtonGroup* modes_ = nullptr;
    QTimer timer_;
    TSpinButton* timeSpin_ = nullptr;
};

// Holds the window while it is open.
extern TSetTimeForm* SetTimeForm;

// Opens the dialog; its modal result (mrOk when the schedule was stored and saved).
int ShowSetTimeForm();
