// The date dialog: the date passed in shown everywhere, the year field and its arrows, the month
// list, and what OK, Enter, a double-click and Cancel give back.
#include <QCalendarWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "Application.h"
#include "DateTime.h"
#include "SavePosForm.h"
#include "Setdate.h"
#include "SysUtils.h"
#include "ToolsFixture.h"
#include "SpinButton.h"
#include "UpDown.h"
#include "Variant.h"
#include "ui_SetDateForm.h"

namespace {

// Errors raised inside the dialog's event handlers end up in errors_, where a test can compare
// their texts.
class SetDateTest : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        SetApplicationOnException([this](QObject*, const Exception& e) { errors_.push_back(e.Message()); });
    }
    // Opens SelectDate on date, runs act inside the dialog, and returns the date afterwards.
    TDateTime Select(TDateTime date, const std::function<void(TSetDateForm&, Ui::SetDateForm&)>& act) {
        // Registered before SelectDate is called, since that call blocks until the dialog closes.
        WhenModal([&] {
            ASSERT_NE(SetDateForm, nullptr);
            act(*SetDateForm, *SetDateForm->Controls());
            // An act that leaves the dialog open gets it cancelled here, otherwise SelectDate
            // would not return. After OK or a close the button is left alone.
            if (SetDateForm && SetDateForm->isVisible())
                SetDateForm->Controls()->CancelButton->click();
        });
        SelectDate(date);
        // SelectDate may change this local copy. After a cancel it still holds the date passed in,
        // which the tests compare with.
        return date;
    }
    std::vector<QString> errors_;
};

// The year arrows of the build: the up-down control, or the 16-bit spin button.
QToolButton* YearArrow(TSetDateForm& f, bool up) {
    // This is not a template, so both branches have to compile in either build; the condition only
    // picks the one that runs.
    if constexpr (classlib::kIs16Bit)
        return up ? f.YearSpinButton()->UpButton() : f.YearSpinButton()->DownButton();
    return up ? f.Controls()->YearUpDown->UpButton() : f.Controls()->YearUpDown->DownButton();
}

void SetYearText(QLineEdit* edit, const QString& displayed) {
    edit->setText(displayed);
}

TEST_F(SetDateTest, TheDatePassedInShowsWhateverTodayIs) {
    // Today is a 31st on purpose: 30 April and 28 February would go wrong if the dialog changed
    // month or year while still holding today's day.
    SetClock(2024, 1, 31, 12, 0, 0);
    for (TDateTime d : {EncodeDate(2023, 4, 30), EncodeDate(2023, 2, 28), EncodeDate(1999, 12, 31)}) {
        int y, m, day;
        DecodeDate(d, y, m, day);
        Select(d, [&](TSetDateForm& f, Ui::SetDateForm& ui) {
            EXPECT_EQ(ui.MonthComboBox->currentIndex(), m - 1);
            // The month names are consecutive string resources starting at 65488 for January, so
            // April, month 4, is 65491. The list itself counts from 0.
            EXPECT_EQ(ui.MonthComboBox->currentText(), LoadStr(65488 + m - 1));
            EXPECT_EQ(ui.YearEdit->text(), QString::number(y));
            EXPECT_EQ(f.GridDate(), QDate(y, m, day));
        });
    }
}

TEST_F(SetDateTest, OkEnterAndDoubleClickGiveTheGridsDateCancelGivesNothing) {
    const TDateTime start = EncodeDate(2023, 4, 30);
    EXPECT_EQ(Select(start, [](TSetDateForm&, Ui::SetDateForm& ui) {
                  ui.Calendar->setSelectedDate(QDate(2023, 4, 12));
                  ui.OkButton->click();
              }),
              EncodeDate(2023, 4, 12));
    EXPECT_EQ(Select(start, [](TSetDateForm&, Ui::SetDateForm& ui) {
                  ui.Calendar->setSelectedDate(QDate(2023, 4, 3));
                  emit ui.Calendar->activated(QDate(2023, 4, 3));  // what a double-click sends
              }),
              EncodeDate(2023, 4, 3));
    // Both ways out below, Escape and the close box, follow a changed selection, so getting the
    // start date back proves that the choice was dropped.
    EXPECT_EQ(Select(start, [](TSetDateForm& f, Ui::SetDateForm& ui) {
                  ui.Calendar->setSelectedDate(QDate(2023, 4, 1));
                  QTest::keyClick(&f, Qt::Key_Escape);
              }),
              start);
    EXPECT_EQ(Select(start, [](TSetDateForm& f, Ui::SetDateForm& ui) {
                  ui.Calendar->setSelectedDate(QDate(2023, 4, 1));
                  f.close();
              }),
              start);
}

TEST_F(SetDateTest, EnterTakesTheGridBeforeAnUnappliedYearButAMouseClickOnOkAppliesIt) {
    const TDateTime start = EncodeDate(2023, 4, 30);
    EXPECT_EQ(Select(start, [](TSetDateForm& f, Ui::SetDateForm& ui) {
                  QApplication::setActiveWindow(&f);
                  ui.YearEdit->setFocus();
                  ui.YearEdit->setText(QStringLiteral("2030"));
                  // Enter confirms the dialog while the focus is still in the year field. The
                  // field's leaving step has not run, so the grid still shows 2023.
                  QTest::keyClick(ui.YearEdit, Qt::Key_Return);
              }),
              EncodeDate(2023, 4, 30));
    EXPECT_EQ(Select(start, [](TSetDateForm& f, Ui::SetDateForm& ui) {
                  QApplication::setActiveWindow(&f);
                  ui.YearEdit->setFocus();
                  ui.YearEdit->setText(QStringLiteral("2030"));
                  // The press moves the focus to the button first. Leaving the field puts 2030
                  // into the grid, and the click then takes the date from there.
                  QTest::mouseClick(ui.OkButton, Qt::LeftButton);
              }),
              EncodeDate(2030, 4, 30));
}

TEST_F(SetDateTest, YearArrowsStepAndStopAtZero) {
    struct Case {
        const char* text;
        bool up;
        const char* shown;
        int gridYear;
    };
    // Stepping up from 9999 turns the text to 0000 and leaves the grid where it was, as does
    // stepping down at 0000. The field is padded to four digits: 96 stepped down shows 0095 and
    // moves the grid to year 95.
    for (const Case& c : {Case{"9999", true, "0000", 9999}, Case{"0000", false, "0000", 2023},
                          Case{"0000", true, "0001", 1}, Case{"96", false, "0095", 95},
                          Case{"2023", true, "2024", 2024}}) {
        SCOPED_TRACE(c.text);
        Select(EncodeDate(2023, 4, 30), [&](TSetDateForm& f, Ui::SetDateForm& ui) {
            SetYearText(ui.YearEdit, QString::fromLatin1(c.text));
            // Puts the grid on 9999 as well; without it the grid would still be in 2023 and the
            // expected year could not hold.
            if (QString::fromLatin1(c.text) == QStringLiteral("9999"))
                f.SetGridYear(9999);
            YearArrow(f, c.up)->click();
            EXPECT_EQ(ui.YearEdit->text(), QString::fromLatin1(c.shown));
            // The arrow leaves the whole text selected, so typing a year replaces it.
            EXPECT_EQ(ui.YearEdit->selectedText(), QString::fromLatin1(c.shown));
            EXPECT_EQ(f.GridDate().year(), c.gridYear);
        });
    }
    EXPECT_TRUE(errors_.empty());
}

TEST_F(SetDateTest, LeavingTheYearFieldMovesTheGridOrReportsTheText) {
    struct Case {
        const char* text;
        int gridYear;
        const char* error;  // empty: none
    };
    // 0000 is a number but leaves the grid alone without a message. A text of fewer than four
    // digits is reported with the blanks that fill it up, "96" as '96  ', although the arrows
    // accept it.
    for (const Case& c : {Case{"2030", 2030, ""}, Case{"0000", 2023, ""},
                          Case{"96", 2023, "'96  ' is not a valid integer value"},
                          Case{"", 2023, "'    ' is not a valid integer value"}}) {
        SCOPED_TRACE(c.text);
        errors_.clear();
        Select(EncodeDate(2023, 4, 30), [&](TSetDateForm& f, Ui::SetDateForm& ui) {
            QApplication::setActiveWindow(&f);
            ui.YearEdit->setFocus();
            ui.YearEdit->setText(QString::fromLatin1(c.text));
            const QString before = ui.YearEdit->displayText();
            // Moving the focus is what makes the dialog read the year. Whatever the outcome, the
            // text in the field must stay as typed.
            ui.MonthComboBox->setFocus(Qt::TabFocusReason);
            EXPECT_EQ(f.GridDate().year(), c.gridYear);
            EXPECT_EQ(ui.YearEdit->displayText(), before);
        });
        // Tests the first character: an empty string means that no error is expected.
        if (*c.error)
            EXPECT_EQ(errors_, std::vector<QString>{QString::fromLatin1(c.error)});
        else
            EXPECT_TRUE(errors_.empty());
    }
}

TEST_F(SetDateTest, MonthListMovesTheGridKeepingDayAndYear) {
    Select(EncodeDate(2024, 1, 31), [](TSetDateForm& f, Ui::SetDateForm& ui) {
        // The list counts from 0, so 2 is March, which has a 31st.
        ui.MonthComboBox->setCurrentIndex(2);
        EXPECT_EQ(f.GridDate(), QDate(2024, 3, 31));
        ui.MonthComboBox->setCurrentIndex(1);  // no 31 February: the month's last day
        EXPECT_EQ(f.GridDate(), QDate(2024, 2, 29));
        // 29 February does not exist in 2023, so the year change also falls back to the month's
        // last day.
        f.SetGridYear(2023);
        EXPECT_EQ(f.GridDate(), QDate(2023, 2, 28));
    });
}

// Clicks a day of the grid by its cell (row 0 holds the weekday names).
void ClickCell(QCalendarWidget* grid, int row, int column) {
    auto* view = grid->findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    const QRect cell = view->visualRect(view->model()->index(row, column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

TEST_F(SetDateTest, AClickOnAGreyedDayLeavesTheDateAlone) {
    // May 2024 begins on a Wednesday: the first row starts with 28 April, the last holds June days.
    const TDateTime start = EncodeDate(2024, 5, 15);
    // Row 1, column 0 is 28 April and row 6, column 6 is 8 June, one greyed day on each side of
    // May.
    for (auto [row, column] : {std::pair{1, 0}, std::pair{6, 6}}) {
        SCOPED_TRACE(row);
        // The two values are captured under new names because structured bindings cannot be
        // captured directly before C++20.
        EXPECT_EQ(Select(start, [&, row = row, column = column](TSetDateForm& f, Ui::SetDateForm& ui) {
                      ClickCell(ui.Calendar, row, column);
                      EXPECT_EQ(f.GridDate(), QDate(2024, 5, 15));
                      EXPECT_EQ(ui.MonthComboBox->currentIndex(), 4);
                      ClickCell(ui.Calendar, 3, 1);   // a day of the month itself: Monday 13 May
                      EXPECT_EQ(f.GridDate(), QDate(2024, 5, 13));
                      // The greyed cell is tried again after a real choice: the date must stay on
                      // the 13th, not go back to the 15th, and OK returns it.
                      ClickCell(ui.Calendar, row, column);
                      EXPECT_EQ(f.GridDate(), QDate(2024, 5, 13));
                      ui.OkButton->click();
                  }),
                  EncodeDate(2024, 5, 13));
    }
}

}  // namespace
