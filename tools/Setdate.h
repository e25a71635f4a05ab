#pragma once
// The date dialog "Select date": a month list, a four-digit year field with arrows and a month
// grid. Opened only through SelectDate; the date goes in and out through SelectedDate.

#include <QDialog>

#include <array>
#include <memory>

#include "DateTime.h"

namespace Ui {
class SetDateForm;
}
class QCalendarWidget;
class TSpinButton;

// Set by SelectDate before the window is created; written by OkButtonClick.
extern TDateTime SelectedDate;

class TSetDateForm : public QDialog {
    Q_OBJECT
public:
    // The year step by direction: 0 down, 1 up.
    static constexpr std::array<int, 2> YearSteps = {-1, 1};

    explicit TSetDateForm(QWidget* owner = nullptr);
    ~TSetDateForm() override;

    void OkButtonClick();
    void YearEditExit();
    void MonthComboBoxChange();
    void YearUpDownClick(bool up);
    void StepYear(unsigned char direction);
    // The 16-bit build's spin button and Enter in the year field.
    void YearSpinButtonUpClick();
    void YearSpinButtonDownClick();
    void YearEditKeyPress(QChar& key);
    TSpinButton* YearSpinButton() const { return yearSpin_; }

    Ui::SetDateForm* Controls() const { return ui_.get(); }

    // The grid's date; its parts written one at a time. A part of 0 or less leaves the grid as it
    // was; a day that the new month or year lacks becomes that month's last day.
    QDate GridDate() const;
    void SetGridYear(int year);
    void SetGridMonth(int month);

    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void SetGridDate(const QDate& date);

    std::unique_ptr<Ui::SetDateForm> ui_;
    bool moving_ = false;  // the grid is moved by the dialog, not by the user
    TSpinButton* yearSpin_ = nullptr;
    bool yearTyped_ = false;  // the year field holds a year typed since the dialog last wrote it
};

// Holds the window while it is open.
extern TSetDateForm* SetDateForm;

// Shows the dialog with date; on OK date becomes the chosen date, otherwise it keeps its value.
void SelectDate(TDateTime& date);
