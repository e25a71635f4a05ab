// The start-schedule dialog: the time arrows, the created state from the run settings, the mode's
// controls, the date button, and what OK and Cancel store and save.
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "Application.h"
#include "DateTime.h"
#include "IniFiles.h"
#include "Main.h"
#include "RunSettings.h"
#include "Setdate.h"
#include "Settime.h"
#include "StartUp.h"
#include "SysUtils.h"
#include "ToolsFixture.h"
#include "SpinButton.h"
#include "UpDown.h"
#include "Variant.h"
#include "ui_SetDateForm.h"
#include "ui_SetTimeForm.h"

namespace {

// Checks the start-schedule dialog against the global RunSettings, which it reads when it is built
// and writes back, together with the INI file, when OK succeeds. Tests therefore fill RunSettings
// before calling Create, and the helpers that reach the controls need Create to have run. The
// clock stands at Wednesday 15 May 2024, 14:30:05, which fixes the defaults and the label showing
// today. A main window exists throughout. Failed conversions arrive in errors_ through the
// application's exception handler and leave the form open to further input.
class SetTimeTest : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        // Set before the main window and the form are built, so that whatever they derive from the
        // program directory points into the test directory.
        SetProgramDir(Dir());
        main_ = new TMainForm;  // the program INI's [Settings] come from the main window
        SetApplicationOnException([this](QObject*, const Exception& e) { errors_.push_back(e.Message()); });
        SetClock(2024, 5, 15, 14, 30, 5);  // a Wednesday
    }
    void TearDown() override {
        // Deleting a null pointer does nothing, so tests that never made a form, or already
        // deleted it, need no special case. The form goes before the main window, and the program
        // directory is reset after both.
        delete form_.data();
        delete main_.data();
        SetProgramDir(QString());
        ToolsTest::TearDown();
    }
    // Overwrites form_ without deleting the form it held, so a test that needs a second one must
    // delete the first itself.
    TSetTimeForm& Create() {
        form_ = new TSetTimeForm;
        return *form_;
    }
    Ui::SetTimeForm& Ui() { return *form_->Controls(); }
    // The time arrows of the build: the up-down control, or the 16-bit spin button.
    QToolButton* Arrow(bool up) {
        if constexpr (classlib::kIs16Bit)
            return up ? form_->TimeSpinButton()->UpButton() : form_->TimeSpinButton()->DownButton();
        return up ? Ui().TimeUpDown->UpButton() : Ui().TimeUpDown->DownButton();
    }
    QWidget* Arrows() {
        // The cast gives both branches of the conditional a common type; the two controls are of
        // different classes.
        return classlib::kIs16Bit ? static_cast<QWidget*>(form_->TimeSpinButton()) : Ui().TimeUpDown;
    }
    std::string Ini() const { return Read(std::string(classlib::kAppTitle) + ".INI"); }
    bool IniExists() const { return Exists(std::string(classlib::kAppTitle) + ".INI"); }

    QPointer<TMainForm> main_;
    // Becomes null when the form is deleted, which keeps TearDown from deleting the same form
    // twice.
    QPointer<TSetTimeForm> form_;
    std::vector<QString> errors_;
};

TEST_F(SetTimeTest, ArrowsStepTheFieldOfTheCaretAndWrap) {
    struct Case {
        const char* text;
        int selStart, selLength;  // length 0: a plain caret
        bool up;
        const char* result;
        int fieldStart;  // the stepped field, selected afterwards
    };
    // Caret positions 0 to 2 step the hours and 3 to 5 the minutes. Selecting all of the text
    // leaves the caret at 5, so the minutes step. A field wraps without carrying: 10:59 up gives
    // 10:00, not 11:00. An unfilled position counts as a blank, so "_9" steps to 10.
    const Case cases[] = {
        {"12:30", 0, 0, true, "13:30", 0}, {"12:30", 1, 0, true, "13:30", 0}, {"12:30", 2, 0, true, "13:30", 0},
        {"12:30", 3, 0, true, "12:31", 3}, {"12:30", 5, 0, true, "12:31", 3}, {"12:30", 0, 5, true, "12:31", 3},
        {"23:45", 0, 0, true, "00:45", 0}, {"00:45", 0, 0, false, "23:45", 0},
        {"10:59", 4, 0, true, "10:00", 3}, {"10:00", 4, 0, false, "10:59", 3},
        {"_9:30", 0, 0, true, "10:30", 0},
    };
    TSetTimeForm& f = Create();
    QLineEdit* edit = Ui().TimeEdit;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.selStart));
        edit->setText(QString::fromLatin1(c.text));  // "_" leaves a position unfilled
        // setSelection puts the caret at the end of the selection, while setCursorPosition drops
        // any selection, so both kinds of start are covered.
        if (c.selLength)
            edit->setSelection(c.selStart, c.selLength);
        else
            edit->setCursorPosition(c.selStart);
        Arrow(c.up)->click();
        EXPECT_EQ(edit->displayText(), QString::fromLatin1(c.result));
        EXPECT_EQ(edit->selectionStart(), c.fieldStart);
        EXPECT_EQ(edit->selectedText().size(), 2);
    }
    // the stepped field stays chosen for the next click
    edit->setText(QStringLiteral("10:58"));
    // Position 4 picks the minutes. The first step gives 10:59 and selects them; the second must
    // find the same field from that selection and wrap it to 10:00.
    edit->setCursorPosition(4);
    f.StepTime(1);
    f.StepTime(1);
    EXPECT_EQ(edit->displayText(), QStringLiteral("10:00"));
    EXPECT_TRUE(errors_.empty());
}

TEST_F(SetTimeTest, AFieldThatIsNoNumberIsReportedAndKept) {
    Create();
    QLineEdit* edit = Ui().TimeEdit;
    // Clearing leaves the mask's separator and four unfilled positions, so the hours read as two
    // blanks. The step fails on them and must not write anything into the field.
    edit->clear();
    edit->setCursorPosition(0);
    Arrow(true)->click();
    EXPECT_EQ(errors_, std::vector<QString>{QStringLiteral("'  ' is not a valid integer value")});
    EXPECT_EQ(edit->displayText(), QStringLiteral("__:__"));
}

TEST_F(SetTimeTest, SavedDailyOrWeeklyScheduleComesBack) {
    // Mode 2 is weekly. These values have to be in place before Create, because the form takes
    // them over as it is built.
    RunSettings.StartMode = 2;
    RunSettings.StartDayOfWeek = 4;
    RunSettings.StartTime = EncodeTime(7, 5, 0, 0);
    RunSettings.StartDate = EncodeDate(2024, 3, 9);
    Create();
    EXPECT_TRUE(Ui().ModeWeekly->isChecked());
    // StartDayOfWeek counts from 0 with Sunday first, so 4 is Thursday.
    EXPECT_EQ(Ui().DayComboBox->currentText(), QStringLiteral("Thursday"));
    EXPECT_EQ(Ui().TimeEdit->displayText(), QStringLiteral("07:05"));
    EXPECT_EQ(Ui().DateEdit->displayText(), DateToStr(EncodeDate(2024, 3, 9)));
    EXPECT_TRUE(Ui().DayComboBox->isEnabled());
    // The saved date is shown although a weekly schedule leaves its field disabled.
    EXPECT_FALSE(Ui().DateEdit->isEnabled());
    // LongDayName counts from 1, so its 4 is Wednesday, the day of the test clock, whereas the 4
    // stored above means Thursday.
    EXPECT_EQ(Ui().NowLabel->text(),
              QStringLiteral("Today is ") + LongDayName(4) + QStringLiteral(", ") +
                  DateToStr(EncodeDate(2024, 5, 15)) + QStringLiteral(", 14:30:05"));
    delete form_.data();

    RunSettings.StartDayOfWeek = -1;  // a weekly schedule without a day shows none and keeps none
    Create();
    EXPECT_EQ(Ui().DayComboBox->currentIndex(), -1);
    // Calls the handler directly; an empty day list must write back -1 and not turn into Sunday,
    // which is 0.
    form_->OkButtonClick();
    EXPECT_EQ(RunSettings.StartDayOfWeek, -1);
}

TEST_F(SetTimeTest, OneTimeOrNoScheduleOpensAsOnceTodayAndNow) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        RunSettings.StartMode = mode;
        RunSettings.StartDayOfWeek = 1;
        RunSettings.StartTime = EncodeTime(7, 5, 0, 0);
        // Mode 1 normally means daily, but a date of 0 marks that no schedule was stored. Both
        // rounds must therefore ignore the saved day, time and date and take them from the clock.
        RunSettings.StartDate = mode == 0 ? EncodeDate(2024, 3, 9) : 0;
        Create();
        EXPECT_TRUE(Ui().ModeOnce->isChecked());
        EXPECT_EQ(Ui().DayComboBox->currentText(), QStringLiteral("Wednesday"));
        // The field has no seconds, so 14:30:05 appears as 14:30.
        EXPECT_EQ(Ui().TimeEdit->displayText(), QStringLiteral("14:30"));
        EXPECT_EQ(Ui().DateEdit->displayText(), DateToStr(EncodeDate(2024, 5, 15)));
        EXPECT_FALSE(Ui().DayComboBox->isEnabled());
        EXPECT_TRUE(Ui().DateEdit->isEnabled());
        delete form_.data();
    }
}

TEST_F(SetTimeTest, EachModeEnablesItsControls) {
    struct Case {
        int mode;
        bool date, day;
    };
    TSetTimeForm& f = Create();
    // Mode 0 follows the two modes that disable the date, so the date controls must come back on
    // as well as go off. With -1 no mode is chosen, and the date and day are both disabled.
    for (const Case& c : {Case{1, false, false}, Case{2, false, true}, Case{0, true, false}, Case{-1, false, false}}) {
        SCOPED_TRACE(c.mode);
        f.SetModeItemIndex(c.mode);
        EXPECT_EQ(f.ModeItemIndex(), c.mode);
        EXPECT_EQ(Ui().DateEdit->isEnabled(), c.date);
        EXPECT_EQ(Ui().DateSpeedButton->isEnabled(), c.date);
        EXPECT_EQ(Ui().DayComboBox->isEnabled(), c.day);
        // The time applies to all of the modes, so its field and arrows stay enabled even with
        // none chosen.
        EXPECT_TRUE(Ui().TimeEdit->isEnabled());
        EXPECT_TRUE(Arrows()->isEnabled());
    }
}

TEST_F(SetTimeTest, OkStoresEveryFieldInEveryModeAndSavesTheIni) {
    TSetTimeForm& f = Create();
    Ui().ModeDaily->click();
    Ui().DayComboBox->setCurrentIndex(6);
    Ui().TimeEdit->setText(QStringLiteral("06:15"));
    Ui().DateEdit->setText(DateToStr(EncodeDate(2025, 1, 2)));  // disabled, still read
    Ui().OkButton->click();
    EXPECT_EQ(f.result(), mrOk);
    EXPECT_EQ(RunSettings.StartMode, 1);
    EXPECT_EQ(RunSettings.StartDayOfWeek, 6);
    // Times are fractions of a day: 06:15 is 375 of 1440 minutes, about 0.2604. The value has come
    // through text, so tiny rounding differences are tolerated.
    EXPECT_DOUBLE_EQ(RunSettings.StartTime, EncodeTime(6, 15, 0, 0));
    EXPECT_EQ(RunSettings.StartDate, EncodeDate(2025, 1, 2));
    // Opened after OK, so the values come from the saved file and not from RunSettings.
    TIniFile ini(RunSettings.IniFileName);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Start"), QStringLiteral("StartMode"), QString()), QStringLiteral("1"));
    // The day is stored by name, although RunSettings holds it as the number 6.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Start"), QStringLiteral("DayOfWeek"), QString()),
              QStringLiteral("Saturday"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Start"), QStringLiteral("Date"), QString()),
              DateToStr(EncodeDate(2025, 1, 2)));
}

TEST_F(SetTimeTest, CancelAndBadTextsStoreNothing) {
    // Copied before the form exists, so that any change made by creating it or by a failed OK
    // shows up in the comparison.
    const TRunSettings before = RunSettings;
    auto unchanged = [&] {
        EXPECT_EQ(RunSettings.StartMode, before.StartMode);
        EXPECT_EQ(RunSettings.StartDayOfWeek, before.StartDayOfWeek);
        EXPECT_EQ(RunSettings.StartTime, before.StartTime);
        EXPECT_EQ(RunSettings.StartDate, before.StartDate);
        EXPECT_FALSE(IniExists());
    };
    TSetTimeForm& f = Create();
    Ui().ModeWeekly->click();
    // The weekly mode is already chosen when this time is refused. That mode must not be stored
    // either, so the form has to convert its texts before it assigns any setting.
    Ui().TimeEdit->setText(QStringLiteral("99:99"));
    Ui().OkButton->click();
    EXPECT_EQ(errors_, std::vector<QString>{QStringLiteral("'99:99' is not a valid time")});
    EXPECT_TRUE(f.isVisible() || f.result() != mrOk);
    EXPECT_NE(f.result(), mrOk);
    unchanged();

    // A valid time now, so that Cancel alone is what keeps the settings and the INI file
    // untouched.
    Ui().TimeEdit->setText(QStringLiteral("10:00"));
    Ui().CancelButton->click();
    EXPECT_EQ(f.result(), mrCancel);
    unchanged();
}

TEST_F(SetTimeTest, DateButtonRewritesTheFieldWhateverTheDateDialogAnswers) {
    Create();
    const TDateTime d = EncodeDate(2024, 6, 1);
    Ui().DateEdit->setText(DateToStr(d));
    // Queued before the click, because the button's handler does not return until the date dialog
    // has ended.
    WhenModal([] { SetDateForm->Controls()->CancelButton->click(); });
    Ui().DateSpeedButton->click();
    // After Cancel the date passed in comes back unchanged, so rewriting the field gives the same
    // text.
    EXPECT_EQ(Ui().DateEdit->displayText(), DateToStr(d));

    WhenModal([] {
        SetDateForm->Controls()->Calendar->setSelectedDate(QDate(2024, 6, 20));
        SetDateForm->Controls()->OkButton->click();
    });
    Ui().DateSpeedButton->click();
    EXPECT_EQ(Ui().DateEdit->displayText(), DateToStr(EncodeDate(2024, 6, 20)));

    // Lets pending events finish removing the last date dialog. SetDateForm must be null here, or
    // the final check could not tell an old dialog from a newly opened one.
    FlushEvents();
    ASSERT_EQ(SetDateForm, nullptr);
    Ui().DateEdit->clear();  // no date: the date dialog does not open
    // Nothing is queued with WhenModal this time; a dialog opened by mistake would have no
    // callback to close it.
    Ui().DateSpeedButton->click();
    // Fatal on purpose: the next line reads errors_[0], which must exist.
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_TRUE(errors_[0].endsWith(QStringLiteral("is not a valid date")));
    EXPECT_EQ(SetDateForm, nullptr);
}

}  // namespace
