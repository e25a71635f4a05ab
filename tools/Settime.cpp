#include "Settime.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPainter>

#include "AppMsgs.h"
#include "AppUtils.h"
#include "FormFont.h"
#include "GroupFrame.h"
#include "Application.h"
#include "DateTime.h"
#include "IniSettings.h"
#include "MaskEdit.h"
#include "RunSettings.h"
#include "SavePosForm.h"
#include "Setdate.h"
#include "SpinButton.h"
#include "SysUtils.h"
#include "Tools16.h"
#include "ui_SetTimeForm.h"

TSetTimeForm* SetTimeForm = nullptr;

namespace {

// The date button's picture: a black dot four pixels across, and for the disabled state the same
// dot in grey with a white shadow to the lower right.
QIcon DotIcon() {
    auto dot = [](QPainter& p, int x, int y, const QColor& c) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(x, y, 4, 4));
    };
    // A new QPixmap has undefined contents, so both are cleared before drawing. Each painter has
    // its own block, which ends it before the icon takes the pixmap.
    QPixmap normal(6, 6), disabled(6, 6);
    normal.fill(Qt::transparent);
    disabled.fill(Qt::transparent);
    {
        QPainter p(&normal);
        p.setRenderHint(QPainter::Antialiasing);
        dot(p, 1, 1, Qt::black);
    }
    {
        QPainter p(&disabled);
        p.setRenderHint(QPainter::Antialiasing);
        // White goes first; the grey dot, one pixel up and left, covers all of it but the lower
        // right rim.
        dot(p, 2, 2, Qt::white);
        dot(p, 1, 1, Qt::gray);
    }
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(disabled, QIcon::Disabled);
    return icon;
}

}  // namespace

TSetTimeForm::TSetTimeForm(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::SetTimeForm>()) {
    ui_->setupUi(this);
    UseFormFont(this);
    UseGroupFrame(ui_->GroupBox);
    UseGroupFrame(ui_->RadioGroupMode);
    FitLabels({ui_->TimeLabel, ui_->DateLabel, ui_->DayLabel});   // the clock line keeps its size
    setFixedSize(size());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    ui_->TimeEdit->setInputMask(TimeInputMask());
    ui_->DateEdit->setInputMask(DateInputMask());
    ui_->DateSpeedButton->setIcon(DotIcon());
    ui_->DateSpeedButton->setIconSize(QSize(6, 6));

    modes_ = new QButtonGroup(this);
    modes_->addButton(ui_->ModeOnce, 0);
    modes_->addButton(ui_->ModeDaily, 1);
    modes_->addButton(ui_->ModeWeekly, 2);
    connect(modes_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            Guarded(this, [this] { RadioGroupModeClick(); });
    });
    if constexpr (classlib::kIs16Bit) {
        timeSpin_ = ReplaceUpDown16(ui_->TimeUpDown, ui_->TimeEdit, "TimeSpinButton");
        connect(timeSpin_, &TSpinButton::UpClick, this, [this] { Guarded(this, [this] { TimeSpinButtonUpClick(); }); });
        connect(timeSpin_, &TSpinButton::DownClick, this,
                [this] { Guarded(this, [this] { TimeSpinButtonDownClick(); }); });
        setTabOrder(ui_->DayComboBox, timeSpin_);
        setTabOrder(timeSpin_, ui_->ModeOnce);
        FrameDateButton16(ui_->DateSpeedButton);
    } else {
        connect(ui_->TimeUpDown, &TUpDown::Click, this, [this](bool up) { Guarded(this, [&] { TimeUpDownClick(up); }); });
    }
    connect(ui_->DateSpeedButton, &QToolButton::clicked, this,
            [this] { Guarded(this, [this] { DateSpeedButtonClick(); }); });
    connect(ui_->OkButton, &QPushButton::clicked, this, [this] { Guarded(this, [this] { OkButtonClick(); }); });
    connect(ui_->CancelButton, &QPushButton::clicked, this, &TSetTimeForm::reject);
    timer_.setInterval(kTimerInterval);
    connect(&timer_, &QTimer::timeout, this, [this] { Guarded(this, [this] { TimerTimer(); }); });
    timer_.start();

    FormCreate();
}

TSetTimeForm::~TSetTimeForm() {
    if (SetTimeForm == this)
        SetTimeForm = nullptr;
}

int TSetTimeForm::ModeItemIndex() const { return modes_->checkedId(); }

// Checking a button runs RadioGroupModeClick through idToggled. An index without a button, such as
// -1, clears the selection.
void TSetTimeForm::SetModeItemIndex(int index) {
    if (QAbstractButton* b = modes_->button(index)) {
        b->setChecked(true);
        return;
    }
    // no item: the group shows none selected
    modes_->setExclusive(false);
    if (QAbstractButton* checked = modes_->checkedButton())
        checked->setChecked(false);
    modes_->setExclusive(true);
    // Called by hand, because the idToggled handler passes over buttons that go off.
    RadioGroupModeClick();
}

void TSetTimeForm::FormCreate() {
    for (int i = 0; i < 7; ++i)
        ui_->DayComboBox->addItem(LoadStr(strLongDaySunday + i));
    if (RunSettings.StartDate != 0 && RunSettings.StartMode != 0) {
        SetModeItemIndex(RunSettings.StartMode);
        // Counted from 0 for Sunday, like the list, and stored by OkButtonClick in the same form.
        ui_->DayComboBox->setCurrentIndex(RunSettings.StartDayOfWeek);
        ui_->TimeEdit->setText(FormatDateTime(QStringLiteral("hh:nn"), RunSettings.StartTime));
        ui_->DateEdit->setText(DateToStr(RunSettings.StartDate));
    } else {
        const TDateTime now = Now();
        // DayOfWeek counts from 1 for Sunday and the list from 0, so Saturday, 7, becomes index 6.
        ui_->DayComboBox->setCurrentIndex(DayOfWeek(now) - 1);
        ui_->TimeEdit->setText(FormatDateTime(QStringLiteral("hh:nn"), now));
        ui_->DateEdit->setText(DateToStr(now));
    }
    TimerTimer();
}

// Once opens the date and its button, weekly the day list, daily neither. With no selection the
// mode is -1 and all three are disabled. The time applies to each mode and is left alone.
void TSetTimeForm::RadioGroupModeClick() {
    const int mode = ModeItemIndex();
    ui_->DateEdit->setEnabled(mode == 0);
    ui_->DateSpeedButton->setEnabled(mode == 0);
    ui_->DayComboBox->setEnabled(mode == 2);
}

void TSetTimeForm::TimeUpDownClick(bool up) { StepTime(up ? 1 : 0); }

void TSetTimeForm::TimeSpinButtonUpClick() { StepTime(1); }
void TSetTimeForm::TimeSpinButtonDownClick() { StepTime(0); }

// Steps the half of hh:mm that the cursor is in and wraps within it without a carry: 59 minutes up
// gives 00 and leaves the hour, hour 00 down gives 23.
void TSetTimeForm::StepTime(unsigned char direction) {
    QLineEdit* edit = ui_->TimeEdit;
    const int end = edit->hasSelectedText() ? edit->selectionEnd() : edit->cursorPosition();
    // Characters 0 and 1 are the hour, 2 is the colon, 3 and 4 the minutes. A cursor at 2, just
    // behind the hour, still steps the hour; a fully selected text ends at 5 and steps the
    // minutes.
    const bool minutes = end >= 3;
    const int start = minutes ? 3 : 0;
    const int limit = minutes ? 59 : 23;
    int value = PositionTextToInt(MaskedText(edit).mid(start, 2)) + TimeSteps[direction ? 1 : 0];
    if (value > limit)
        value = 0;
    else if (value < 0)
        value = limit;
    // Padded to two digits, 9 as 09, so that the replaced range is filled exactly.
    ReplaceMaskedRange(edit, start, 2, QString::number(value).rightJustified(2, QLatin1Char('0')));
}

void TSetTimeForm::DateSpeedButtonClick() {
    TDateTime date = StrToDate(MaskedText(ui_->DateEdit));
    // On Cancel date keeps its value, and the field gets back the same date in DateToStr's form.
    SelectDate(date);
    ui_->DateEdit->setText(DateToStr(date));
}

void TSetTimeForm::TimerTimer() {
    // The inner quotes keep the letters of the words from being read as format codes.
    ui_->NowLabel->setText(FormatDateTime(QStringLiteral("\"Today is\" dddd, ddddd, hh:nn:ss"), Now()));
}

void TSetTimeForm::OkButtonClick() {
    // Everything is converted before anything is stored: a text that is not a time or a date
    // leaves the schedule as it was and the dialog open.
    const TDateTime time = StrToTime(MaskedText(ui_->TimeEdit));
    // Converted in each mode, so the text must be a date even when the field is disabled.
    const TDateTime date = StrToDate(MaskedText(ui_->DateEdit));
    const TRunSettings before = RunSettings;
    RunSettings.StartMode = ModeItemIndex();
    RunSettings.StartDayOfWeek = ui_->DayComboBox->currentIndex();
    RunSettings.StartTime = time;
    RunSettings.StartDate = date;
    try {
        WriteIniSettings();
    } catch (...) {
        // what was not saved is not kept either: the schedule in force stays the saved one
        RunSettings.StartMode = before.StartMode;
        RunSettings.StartDayOfWeek = before.StartDayOfWeek;
        RunSettings.StartTime = before.StartTime;
        RunSettings.StartDate = before.StartDate;
        // Passing the error on skips done, so the dialog stays open.
        throw;
    }
    done(mrOk);
}

void TSetTimeForm::reject() { done(mrCancel); }

int ShowSetTimeForm() { return ShowModalForm<TSetTimeForm>(SetTimeForm); }
