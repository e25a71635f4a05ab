/*
 * Edits one date through a month list, a year field and a calendar. The calendar holds the date:
 * the month list and the year field change it through SetGridMonth and SetGridYear, and OK reads
 * the calendar alone. Its GridDate property keeps the last accepted date, to which a click outside
 * the shown month returns. The flag moving_ is set while the dialog itself moves the calendar, so
 * that the signal handlers do not answer the dialog's own changes.
 */
#include "Setdate.h"

#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "AppMsgs.h"
#include "AppUtils.h"
#include "FormFont.h"
#include "GroupFrame.h"
#include "Variant.h"
#include "Application.h"
#include "MaskEdit.h"
#include "SavePosForm.h"
#include "SpinButton.h"
#include "SysUtils.h"
#include "Tools16.h"
#include "ui_SetDateForm.h"

TDateTime SelectedDate = 0;
TSetDateForm* SetDateForm = nullptr;

namespace {

// The run-time library's integer conversion: leading blanks allowed, nothing after the digits.
int StrToInt(const QString& text) { return PositionTextToInt(text); }

// A 31 January moved to February 2023 becomes the 28th. Year and month must be valid, as an
// invalid first day has no days in its month; SetGridYear and SetGridMonth check them before the
// call.
QDate WithDayClamped(int year, int month, int day) {
    const QDate first(year, month, 1);
    return QDate(year, month, std::min(day, first.daysInMonth()));
}

}  // namespace

TSetDateForm::TSetDateForm(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::SetDateForm>()) {
    ui_->setupUi(this);
    UseFormFont(this);
    UseGroupFrame(ui_->DateGroupBox);
    setFixedSize(size());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    ui_->YearEdit->setInputMask(YearInputMask());
    ui_->YearEdit->setMaxLength(4);
    ui_->Calendar->setDateRange(QDate(1, 1, 1), QDate(9999, 12, 31));

    ui_->YearEdit->installEventFilter(this);
    connect(ui_->OkButton, &QPushButton::clicked, this, [this] { Guarded(this, [this] { OkButtonClick(); }); });
    connect(ui_->CancelButton, &QPushButton::clicked, this, &TSetDateForm::reject);
    connect(ui_->Calendar, &QCalendarWidget::activated, this, [this] { Guarded(this, [this] { OkButtonClick(); }); });
    connect(ui_->MonthComboBox, &QComboBox::currentIndexChanged, this,
            [this] { Guarded(this, [this] { MonthComboBoxChange(); }); });
    if constexpr (classlib::kIs16Bit) {
        yearSpin_ = ReplaceUpDown16(ui_->YearUpDown, ui_->YearEdit, "YearSpinButton");
        connect(yearSpin_, &TSpinButton::UpClick, this, [this] { Guarded(this, [this] { YearSpinButtonUpClick(); }); });
        connect(yearSpin_, &TSpinButton::DownClick, this,
                [this] { Guarded(this, [this] { YearSpinButtonDownClick(); }); });
        // Each pair puts its second control right after its first, so the pairs have to run in the
        // order of the chain.
        for (auto [a, b] : {std::pair<QWidget*, QWidget*>{ui_->MonthComboBox, ui_->YearEdit}, {ui_->YearEdit, yearSpin_},
                            {yearSpin_, ui_->Calendar}, {ui_->Calendar, ui_->OkButton}})
            setTabOrder(a, b);
        connect(ui_->YearEdit, &QLineEdit::textEdited, this, [this] { yearTyped_ = true; });
    } else {
        connect(ui_->YearUpDown, &TUpDown::Click, this, [this](bool up) { Guarded(this, [&] { YearUpDownClick(up); }); });
    }
    // Clicks in the grid move only the day: a click on a day of a neighbouring month is taken
    // back whole, as the grid shows one month.
    connect(ui_->Calendar, &QCalendarWidget::currentPageChanged, this, [this](int, int) {
        // The setCurrentPage below raises this signal again; moving_ ends that second pass here.
        if (moving_)
            return;
        const QDate shown = ui_->Calendar->property("GridDate").toDate();
        if (shown.isValid()) {
            moving_ = true;
            ui_->Calendar->setCurrentPage(shown.year(), shown.month());
            moving_ = false;
        }
    });
    connect(ui_->Calendar, &QCalendarWidget::selectionChanged, this, [this] {
        if (moving_)
            return;
        const QDate shown = ui_->Calendar->property("GridDate").toDate();
        const QDate chosen = ui_->Calendar->selectedDate();
        // With 15 March shown, a click on 1 April returns the grid to 15 March, while a click on
        // 20 March is kept as the new GridDate.
        if (shown.isValid() && (chosen.year() != shown.year() || chosen.month() != shown.month()))
            SetGridDate(shown);
        else
            ui_->Calendar->setProperty("GridDate", chosen);
    });

    FormCreate();
}

TSetDateForm::~TSetDateForm() {
    if (SetDateForm == this)
        SetDateForm = nullptr;
}

void TSetDateForm::FormCreate() {
    int year, month, day;
    DecodeDate(SelectedDate, year, month, day);
    // Relies on twelve consecutive string numbers from strMonthJanuary on. Item 0 is January, so a
    // month is its index plus 1.
    for (int i = 0; i < 12; ++i)
        ui_->MonthComboBox->addItem(LoadStr(strMonthJanuary + i));
    moving_ = true;
    ui_->MonthComboBox->setCurrentIndex(month - 1);
    moving_ = false;
    ui_->YearEdit->setText(QString::number(year));
    // Comes last because the first item added to the empty month list selects itself and signals a
    // change, which has already moved the grid.
    SetGridDate(QDate(year, month, day));
}

QDate TSetDateForm::GridDate() const { return ui_->Calendar->selectedDate(); }

void TSetDateForm::SetGridDate(const QDate& date) {
    moving_ = true;
    ui_->Calendar->setSelectedDate(date);
    ui_->Calendar->setCurrentPage(date.year(), date.month());
    // Written here because the selectionChanged handler returns early while moving_ is set.
    ui_->Calendar->setProperty("GridDate", date);
    moving_ = false;
}

void TSetDateForm::SetGridYear(int year) {
    // The calendar's range is 1 to 9999. Year 0 does come in, from StepYear's wrap, and leaves the
    // grid on its former date.
    if (year <= 0 || year > 9999)
        return;
    const QDate d = GridDate();
    SetGridDate(WithDayClamped(year, d.month(), d.day()));
}

void TSetDateForm::SetGridMonth(int month) {
    if (month <= 0 || month > 12)
        return;
    const QDate d = GridDate();
    SetGridDate(WithDayClamped(d.year(), month, d.day()));
}

void TSetDateForm::OkButtonClick() {
    const QDate d = GridDate();
    // Built from year, month and day only, so a time of day in the incoming value is not carried
    // over.
    SelectedDate = EncodeDate(d.year(), d.month(), d.day());
    done(mrOk);
}

void TSetDateForm::reject() { done(mrCancel); }

void TSetDateForm::YearEditExit() { SetGridYear(StrToInt(MaskedText(ui_->YearEdit))); }

void TSetDateForm::MonthComboBoxChange() {
    if (!moving_)
        SetGridMonth(ui_->MonthComboBox->currentIndex() + 1);
}

void TSetDateForm::YearUpDownClick(bool up) { StepYear(up ? 1 : 0); }

void TSetDateForm::YearSpinButtonUpClick() { StepYear(1); }
void TSetDateForm::YearSpinButtonDownClick() { StepYear(0); }

void TSetDateForm::YearEditKeyPress(QChar& key) {
    if (key != QChar(13))
        return;
    // The cleared key tells eventFilter that Enter was used up.
    key = QChar(0);
    // the next control in tab order; leaving the field applies the typed year
    focusNextChild();
}

void TSetDateForm::StepYear(unsigned char direction) {
    // The 16-bit build trims blanks only.
    const QString year = MaskedText(ui_->YearEdit);
    int value = StrToInt(classlib::kIs16Bit ? TrimSpaces(year) : Trim(year)) + YearSteps[direction ? 1 : 0];
    // 9999 stepped up gives 10000 and wraps to 0; 0 stepped down gives -1 and stays 0. The field
    // then shows 0000.
    if (value > 9999 || value < 0)
        value = 0;
    // The zero padding fills all four positions, so no digit of the old year remains: 999 is
    // written as 0999.
    ReplaceMaskedRange(ui_->YearEdit, 0, 4, QString::number(value).rightJustified(4, QLatin1Char('0')));
    // Cleared after the write, so that an edit signal raised by it cannot leave the flag set.
    yearTyped_ = false;
    SetGridYear(value);
}

bool TSetDateForm::eventFilter(QObject* watched, QEvent* event) {
    if (classlib::kIs16Bit && watched == ui_->YearEdit && event->type() == QEvent::KeyPress && yearTyped_) {
        // The field claims Enter while it holds a typed year; else Enter is the OK button's.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            QChar c(13);
            Guarded(this, [&] { YearEditKeyPress(c); });
            return c.isNull();
        }
    }
    if (watched == ui_->YearEdit && event->type() == QEvent::FocusOut) {
        // Only a move of the focus to another control of the dialog leaves the field.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching to another window or opening a popup must not apply a half-typed year, and a
        // focus loss while the dialog is hidden is ignored too.
        if (isVisible() && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            Guarded(this, [this] { YearEditExit(); });
    }
    return QDialog::eventFilter(watched, event);
}

void SelectDate(TDateTime& date) {
    SelectedDate = date;
    if (ShowModalForm<TSetDateForm>(SetDateForm) == mrOk)
        date = SelectedDate;
}
