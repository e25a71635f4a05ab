// The window's run states: processing, waiting and idle, logging, engine progress, the exception
// hook, and the scheduler's timer.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstring>

#include "AppMsgs.h"
#include "Application.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "MainWinFixture.h"
#include "RunSettings.h"
#include "SysUtils.h"
#include "ToolWindows.h"
#include "ui_MainForm.h"

namespace {

// A widget without the property reads as 0, so tag 0 would also return the untagged ones; the
// tests ask for 1 and 2.
std::vector<QWidget*> Tagged(TMainForm& form, int tag) {
    std::vector<QWidget*> found;
    for (QWidget* w : form.findChildren<QWidget*>())
        if (w->property("Tag").toInt() == tag)
            found.push_back(w);
    return found;
}

struct Look {
    QString caption;
    bool tag1Shown, tag2Enabled, cancelEnabled, gaugeShown;
};

void ExpectLook(TMainForm& form, const Look& look) {
    EXPECT_EQ(form.windowTitle(), look.caption);
    EXPECT_EQ(ApplicationTitle(), look.caption);
    for (QWidget* w : Tagged(form, 1))
        EXPECT_EQ(!w->isHidden(), look.tag1Shown) << w->objectName().toStdString();
    for (QWidget* w : Tagged(form, 2)) {
        // Enabling the settings hands this box to the operation mode, which allows it in mode 0;
        // while they are disabled it is checked like the rest.
        if (w->objectName() == QLatin1String("AddCommentsCheckBox") && look.tag2Enabled)
            continue;  // the mode rules decide
        EXPECT_EQ(w->isEnabled(), look.tag2Enabled) << w->objectName().toStdString();
    }
    EXPECT_EQ(form.Controls()->CancelButton->isEnabled(), look.cancelEnabled);
    EXPECT_EQ(!form.Controls()->Gauge->isHidden(), look.gaugeShown);
}

// Plays the engine's part: fills the shared ProgressInfo, then sends the event synchronously, so
// the handler has finished and left its answer in the event when sendEvent returns.
void SendProgress(TMainForm& form, int percent, const char* text, std::uint32_t& answer) {
    ProgressInfo.percent = static_cast<std::int16_t>(percent);
    std::strncpy(ProgressInfo.text, text, sizeof ProgressInfo.text - 1);
    TEngineProgressEvent event;
    QCoreApplication::sendEvent(&form, &event);
    answer = event.result;
}

}  // namespace

TEST_F(MainWinTest, ProcessingLookHidesStartsDisablesSettingsAndComesBack) {
    TMainForm& form = CreateShown();
    // The loops in ExpectLook would pass on an empty list, so the counts are fixed first.
    ASSERT_EQ(Tagged(form, 1).size(), 3u);
    ASSERT_EQ(Tagged(form, 2).size(), 14u);
    ExpectLook(form, {QStringLiteral("Ordalo32"), true, true, false, false});

    form.SetProcessing(true);
    ExpectLook(form, {QStringLiteral("Ordalo32 [Processing]"), false, false, true, true});
    form.SetInfoText(QStringLiteral("Checking table A.DB"));
    form.SetBDEText(QStringLiteral("50%"));
    form.GaugeSetMax(4);
    form.GaugeStep();
    form.Controls()->CancelButton->click();
    EXPECT_TRUE(form.FCancelled());
    form.SetProcessing(true);  // no change: Cancel stays pressed
    EXPECT_TRUE(form.FCancelled());

    form.SetProcessing(false);
    ExpectLook(form, {QStringLiteral("Ordalo32"), true, true, false, false});
    EXPECT_EQ(form.InfoText(), QString());
    EXPECT_EQ(form.BDEText(), QString());
    EXPECT_EQ(form.GaugePosition(), 0);
    EXPECT_FALSE(form.Controls()->AddCommentsCheckBox->isEnabled());  // mode 1 rules again
    form.SetProcessing(true);
    EXPECT_FALSE(form.FCancelled());  // a new run starts without Cancel
    form.SetProcessing(false);
    // click() on a disabled button does nothing, and Cancel is disabled in the idle look.
    form.Controls()->CancelButton->click();  // nothing to cancel
    EXPECT_FALSE(form.FCancelled());
}

TEST_F(MainWinTest, TheGaugeStepsStopsAndStartsOverAsTheProgressBarDoes) {
    TMainForm& form = Create();
    form.GaugeSetMax(3);
    EXPECT_EQ(form.GaugeMax(), 3);
    form.GaugeStep();
    form.GaugeStep();
    EXPECT_EQ(form.GaugePosition(), 2);
    EXPECT_EQ(form.Controls()->Gauge->value(), 2);
    // From 2 a move by 5 would reach 7 and is held at 3. A single step from there does not stop:
    // it begins again at 0 and ends at 1.
    form.GaugeStepBy(5);
    EXPECT_EQ(form.GaugePosition(), 3);  // moves stop at the maximum
    form.GaugeStep();
    EXPECT_EQ(form.GaugePosition(), 1);  // a step past it starts over
    form.GaugeReset();
    EXPECT_EQ(form.GaugePosition(), 0);
}

TEST_F(MainWinTest, LoggingSwitchesWriteTheirLinesOnce) {
    TMainForm& form = Create();
    RunSettings.LogFileName = Dir() + QStringLiteral("run.log");
    form.SetLogEventsChecked(true);
    form.SetLogging(true);
    // The second call of each pair finds the state unchanged and writes nothing, so the start and
    // stop lines appear once.
    form.SetLogging(true);
    form.SetLogging(false);
    form.SetLogging(false);
    form.SetProcessing(true);
    form.SetLogging(true);
    form.Controls()->CancelButton->click();
    form.SetLogging(false);
    EXPECT_EQ(LogLines(RunSettings.LogFileName),
              (std::vector<std::string>{"Start logging", "Stop logging", "", "Start logging",
                                        "Cancel pressed, processing interrupted", "Stop logging", ""}));
    // without the option and ForceLog nothing is written, but the state changes
    form.SetLogEventsChecked(false);
    form.SetLogging(true);
    EXPECT_TRUE(form.Logging());
    EXPECT_EQ(LogLines(RunSettings.LogFileName).size(), 7u);
}

TEST_F(MainWinTest, EngineProgressShowsPercentOrTextAndAnswersCancel) {
    TMainForm& form = CreateShown();
    form.SetProcessing(true);
    // 99 is neither answer, so the 0 checked below must have come from the handler.
    std::uint32_t answer = 99;
    SendProgress(form, 42, "", answer);
    EXPECT_EQ(form.BDEText(), QStringLiteral("42%"));
    EXPECT_EQ(answer, 0u);
    // A negative percent means that the text counts; 0 is still a percentage and shows as "0%".
    SendProgress(form, -1, "Sorting keys", answer);
    EXPECT_EQ(form.BDEText(), QStringLiteral("Sorting keys"));
    // a click waiting in the queue is handled inside the report, which then answers 2
    QTimer::singleShot(0, form.Controls()->CancelButton, &QPushButton::click);
    SendProgress(form, 0, "", answer);
    EXPECT_EQ(form.BDEText(), QStringLiteral("0%"));
    EXPECT_EQ(answer, 2u);
}

// Both passes raise the same error from a run. Interactively it ends in a message box, with
// ForceLog in exit code 0 and no box; the log gets the same four lines either way.
TEST_F(MainWinTest, AnUnhandledErrorIsLoggedThenShownOrEndsTheProgram) {
    TMainForm& form = CreateShown();
    RunSettings.LogFileName = Dir() + QStringLiteral("run.log");
    form.SetLogEventsChecked(true);
    for (bool forceLog : {false, true}) {
        SCOPED_TRACE(forceLog ? "ForceLog" : "interactive");
        MessageBoxSeam::Reset();
        MessageBoxSeam::QueueAnswer(IDOK);
        halts_.clear();
        RunSettings.ForceLog = forceLog;
        form.SetProcessing(true);
        form.SetLogging(true);
        form.Controls()->CancelButton->click();
        // raised inside an event handler: the application object hands it to the window's hook
        onRun_ = [] { RaiseMsg(msgNoFilesInDir, QStringLiteral("/data/")); };
        // Processing has hidden the start button, and a simulated mouse click needs a visible,
        // enabled target.
        form.Controls()->StartButton->setVisible(true);
        form.Controls()->StartButton->setEnabled(true);
        QTest::mouseClick(form.Controls()->StartButton, Qt::LeftButton);
        // The hook also stops logging. The Cancel line comes after the error although the click
        // came first, because it is written on stopping.
        EXPECT_FALSE(form.Logging());
        const std::vector<std::string> lines = LogLines(RunSettings.LogFileName);
        ASSERT_GE(lines.size(), 4u);
        // The file grows from pass to pass, so the lines of this error are the last four.
        EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
                  (std::vector<std::string>{"Fatal error: No files for processing in the directory /data/",
                                            "Cancel pressed, processing interrupted", "Stop logging", ""}));
        if (forceLog) {
            EXPECT_EQ(halts_, std::vector<int>{0});
            EXPECT_TRUE(MessageBoxSeam::Calls().empty());
        } else {
            EXPECT_TRUE(halts_.empty());
            ASSERT_EQ(MessageBoxSeam::Calls().size(), 1u);
            const TMessageBoxCall& box = MessageBoxSeam::Calls().front();
            EXPECT_EQ(box.Text, QStringLiteral("No files for processing in the directory /data/."));
            EXPECT_EQ(box.Caption, QStringLiteral("Ordalo32 [Processing]"));
            EXPECT_EQ(box.Flags, MB_OK | MB_ICONERROR);
        }
        // Back to idle, so that the next SetProcessing(true) is a change and clears the pressed
        // Cancel.
        form.SetProcessing(false);
    }
    // the silent abort shows and logs nothing
    RunSettings.ForceLog = false;
    MessageBoxSeam::Reset();
    onRun_ = [] { Abort(); };
    form.Controls()->StartButton->click();
    EXPECT_TRUE(MessageBoxSeam::Calls().empty());
    EXPECT_EQ(runs_, 3);
}

// The date appears for a one-time start and the day for a weekly one; daily ignores both. Hours
// and minutes get two digits and a fixed colon, so hour 23, minute 5 and day 6 become "23:05 every
// Saturday".
TEST_F(MainWinTest, TheScheduleTextNamesModeScheduleAndEnglishDay) {
    TMainForm& form = Create();
    struct Case {
        int mode, startMode, hour, minute, day;
        QString expected;
    };
    const TDateTime date = EncodeDate(2027, 3, 1);
    const Case cases[] = {
        {1, 1, 2, 30, 0, QStringLiteral("Check daily at 02:30")},
        {2, 2, 3, 0, 0, QStringLiteral("Check and fix weekly at 03:00 every Sunday")},
        {3, 2, 23, 5, 6, QStringLiteral("Fix weekly at 23:05 every Saturday")},
        {4, 2, 0, 0, -1, QStringLiteral("Pack weekly at 00:00 every Sat")},
        {1, 0, 14, 45, 0, QStringLiteral("Check once at 14:45, ") + DateToStr(date)},
    };
    for (const Case& c : cases) {
        form.SetRadioGroupItemIndex(c.mode);
        RunSettings.StartMode = c.startMode;
        RunSettings.StartTime = EncodeTime(c.hour, c.minute, 0, 0);
        RunSettings.StartDate = date;
        RunSettings.StartDayOfWeek = c.day;
        EXPECT_EQ(form.ScheduleText(), c.expected);
    }
}

TEST_F(MainWinTest, StartLaterWaitsCompactWithTheTimerAndCancelEndsTheWait) {
    TMainForm& form = CreateShown();
    RunSettings.StartMode = 1;
    RunSettings.StartTime = EncodeTime(2, 30, 0, 0);
    // The schedule window is replaced by a function that returns its result; mrCancel there must
    // leave the window idle.
    ToolWindows.SetTime = [] { return mrCancel; };
    form.Controls()->StartLaterButton->click();
    EXPECT_FALSE(form.FWaiting());

    ToolWindows.SetTime = [] { return mrOk; };
    form.Controls()->StartLaterButton->click();
    EXPECT_TRUE(form.FWaiting());
    EXPECT_TRUE(form.FCompact());
    EXPECT_EQ(form.height(), 49);
    EXPECT_TRUE(form.Timer()->isActive());
    // Two ticks a second, because a start is due for one second and a slower timer could step over
    // it.
    EXPECT_EQ(form.Timer()->interval(), 500);
    ExpectLook(form, {QStringLiteral("Ordalo32 [Waiting]"), false, false, true, true});
    EXPECT_EQ(form.BDEText(), QStringLiteral("Check daily at 02:30"));
    EXPECT_EQ(form.GaugePosition(), 0);

    SetClock(2027, 3, 1, 9, 15, 7, 0);  // a Monday
    form.Controls()->CancelButton->click();
    form.TimerTimer();
    EXPECT_EQ(form.InfoText(), QString());  // the idle look cleared the clock line again
    EXPECT_FALSE(form.FWaiting());
    EXPECT_FALSE(form.FCompact());
    EXPECT_EQ(form.height(), 390);
    EXPECT_FALSE(form.Timer()->isActive());
    ExpectLook(form, {QStringLiteral("Ordalo32"), true, true, false, false});
    EXPECT_EQ(runs_, 0);
}

TEST_F(MainWinTest, TheClockLineUsesTheLocaleDayName) {
    TMainForm& form = CreateShown();
    RunSettings.StartMode = 1;
    RunSettings.StartTime = EncodeTime(2, 30, 0, 0);
    form.SetWaiting(true);
    SetClock(2027, 3, 1, 9, 15, 7, 0);
    form.TimerTimer();
    // The date and day name follow the locale here, unlike the English day in ScheduleText; hour,
    // minute and second keep two digits, as 09 and 07 show.
    const TDateTime now = Now();
    EXPECT_EQ(form.InfoText(), QStringLiteral("Today is ") + LongDayName(DayOfWeek(now)) + QStringLiteral(", ") +
                                   DateToStr(now) + QStringLiteral(", 09") + TimeSeparator() + QStringLiteral("15") +
                                   TimeSeparator() + QStringLiteral("07"));
}

TEST_F(MainWinTest, AScheduledStartFiresInsideItsSecondOnItsDay) {
    TMainForm& form = CreateShown();
    const TDateTime monday = EncodeDate(2027, 3, 1);
    struct Case {
        const char* label;
        int startMode, day;  // day: StartDayOfWeek
        TDateTime date;      // StartDate
        int h, m, s, ms;     // the clock on 2027-03-01
        bool fires;
    };
    // The start second is closed at both ends: 02:30:00.000 and 02:30:01.000 fire, 02:30:01.001
    // does not. 2027-03-01 is a Monday, day 1, so a weekly start on day 0 is passed over, and -1
    // matches no day. A one-time start needs its date to be today.
    const Case cases[] = {
        {"just before", 1, 0, 0, 2, 29, 59, 999, false},
        {"first instant", 1, 0, 0, 2, 30, 0, 0, true},
        {"last instant", 1, 0, 0, 2, 30, 1, 0, true},
        {"just after", 1, 0, 0, 2, 30, 1, 1, false},
        {"once today", 0, 0, monday, 2, 30, 0, 500, true},
        {"once, date passed", 0, 0, monday - 1, 2, 30, 0, 500, false},
        {"weekly on Monday", 2, 1, 0, 2, 30, 0, 500, true},
        {"weekly on Sunday", 2, 0, 0, 2, 30, 0, 500, false},
        {"weekly without a day", 2, -1, 0, 2, 30, 0, 500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        runs_ = 0;
        halts_.clear();
        RunSettings.StartMode = c.startMode;
        RunSettings.StartDayOfWeek = c.day;
        RunSettings.StartDate = c.date;
        RunSettings.StartTime = EncodeTime(2, 30, 0, 0);
        form.SetWaiting(true);
        SetClock(2027, 3, 1, c.h, c.m, c.s, c.ms);
        QString captionDuringRun;
        bool timerDuringRun = true;
        onRun_ = [&] {
            captionDuringRun = form.windowTitle();
            timerDuringRun = form.Timer()->isActive();
            form.SetProcessing(false);  // as the run's clean-up does
        };
        form.TimerTimer();
        EXPECT_EQ(runs_, c.fires ? 1 : 0);
        if (c.fires) {
            EXPECT_EQ(captionDuringRun, QStringLiteral("Ordalo32 [Processing]"));
            EXPECT_FALSE(timerDuringRun);
        }
        // daily and weekly arm again; a finished one-time run ends the program
        EXPECT_EQ(halts_, c.fires && c.startMode == 0 ? std::vector<int>{0} : std::vector<int>{});
        // A fired one-time start has ended the program by now, so the waiting state is checked for
        // the other cases.
        if (c.startMode != 0 || !c.fires) {
            EXPECT_TRUE(form.FWaiting());
            EXPECT_TRUE(form.Timer()->isActive());
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Ordalo32 [Waiting]"));
        }
        // Ends the wait, so that the next SetWaiting(true) begins a new one; within one wait the
        // same start second would not fire twice, and several cases share it.
        form.SetWaiting(false);
    }
}

TEST_F(MainWinTest, AQuickRunStartsOncePerStartSecond) {
    TMainForm& form = CreateShown();
    RunSettings.StartMode = 1;
    RunSettings.StartTime = EncodeTime(2, 30, 0, 0);
    onRun_ = [&] { form.SetProcessing(false); };  // over at once
    form.SetWaiting(true);
    struct Tick {
        int day, ms;
        int runs;  // after the tick
    };
    // Times are milliseconds after 02:30:00. On day 1 the tick at 100 starts the run; those at 600
    // and 1000 are still in the start second but find it used. Day 2 has a start second of its
    // own, so the count goes to 2.
    const Tick ticks[] = {{1, 100, 1}, {1, 600, 1}, {1, 1000, 1}, {2, 100, 2}, {2, 600, 2}};
    for (const Tick& t : ticks) {
        SCOPED_TRACE(t.day * 10000 + t.ms);
        SetClock(2027, 3, t.day, 2, 30, t.ms / 1000, t.ms % 1000);
        form.TimerTimer();
        EXPECT_EQ(runs_, t.runs);
        EXPECT_TRUE(form.FWaiting());
    }
    // a new wait may start again in the same second
    form.SetWaiting(false);
    form.SetWaiting(true);
    form.TimerTimer();
    EXPECT_EQ(runs_, 3);
}

// Cancel is pressed from inside the run, which then cleans up. A daily schedule waits again; a
// one-time start returns to idle and, unlike an undisturbed one, does not end the program.
TEST_F(MainWinTest, CancelDuringAScheduledRunStopsOnlyThatRun) {
    TMainForm& form = CreateShown();
    RunSettings.StartTime = EncodeTime(2, 30, 0, 0);
    RunSettings.StartDate = EncodeDate(2027, 3, 1);
    SetClock(2027, 3, 1, 2, 30, 0, 200);
    onRun_ = [&] {
        form.Controls()->CancelButton->click();
        form.SetProcessing(false);
    };
    for (int startMode : {1, 0}) {
        SCOPED_TRACE(startMode);
        RunSettings.StartMode = startMode;
        form.SetWaiting(true);
        form.TimerTimer();
        EXPECT_TRUE(halts_.empty());
        EXPECT_EQ(form.FWaiting(), startMode == 1);  // daily: armed again; once: back to idle
        EXPECT_EQ(form.FCompact(), startMode == 1);
        EXPECT_EQ(form.FCancelled(), startMode == 0);  // arming again starts without Cancel
        form.SetWaiting(false);
    }
}

TEST_F(MainWinTest, TheRunningTimerStartsTheRunWithinItsSecond) {
    TMainForm& form = CreateShown();
    RunSettings.StartMode = 1;
    RunSettings.StartTime = EncodeTime(2, 30, 0, 0);
    // a clock that runs from 02:29:59.400
    const TDateTime base = EncodeDate(2027, 3, 1) + EncodeTime(2, 29, 59, 400);
    QElapsedTimer elapsed;
    elapsed.start();
    // Elapsed milliseconds over the 86,400,000 of a day are added to the base as a fraction of a
    // day, which makes the clock move in real time.
    SetNowHook([&] { return base + double(elapsed.elapsed()) / 86400000.0; });
    form.SetWaiting(true);
    // Runs the event loop so that the real timer ticks; the start is due 600 ms after the base.
    QTRY_COMPARE_WITH_TIMEOUT(runs_, 1, 3000);
    // 600 ms to the start plus its 1000 ms, with one timer interval of 500 on top as slack.
    EXPECT_LE(elapsed.elapsed(), 1600 + 500);
}

namespace {

// An object whose events fail, as any handler of the program may.
class FailingObject : public QObject {
public:
    // User raises an ordinary error and User + 1 the silent abort; other events go to QObject.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User)
            RaiseMsg(msgCfgNotExist, QStringLiteral("x.cfg"));
        if (event->type() == QEvent::User + 1)
            Abort();
        return QObject::event(event);
    }
};

}  // namespace

TEST_F(MainWinTest, EveryErrorThatEscapesAHandlerReachesTheOneHook) {
    CreateShown();
    FailingObject object;
    QEvent failing(QEvent::User), aborting(static_cast<QEvent::Type>(QEvent::User + 1));
    // sendEvent passes through the application object, which catches what the handler throws, so
    // control returns here. The abort goes first, while a box would still stand out in an empty
    // list.
    QCoreApplication::sendEvent(&object, &aborting);
    EXPECT_TRUE(BoxTexts().empty());
    QCoreApplication::sendEvent(&object, &failing);
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("Configuration file x.cfg does not exist.")});
    RunSettings.ForceLog = true;  // after an unattended run the same error ends the program
    QCoreApplication::sendEvent(&object, &failing);
    // The count stays at 1 from before: the second error added an exit code instead of a box.
    EXPECT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(halts_, std::vector<int>{0});
}

TEST_F(MainWinTest, TheLongestScheduleTextEndsBeforeCancel) {
    TMainForm& form = CreateShown();
    // Mode 2 has the longest wording of the modes checked above and Wednesday is the longest
    // English day name: "Check and fix weekly at 23:59 every Wednesday".
    form.SetRadioGroupItemIndex(2);
    RunSettings.StartMode = 2;
    RunSettings.StartTime = EncodeTime(23, 59, 0, 0);
    RunSettings.StartDayOfWeek = 3;
    form.SetWaiting(true);
    // Two seconds before the start, so the tick writes the clock line without starting a run.
    SetClock(2027, 12, 29, 23, 58, 58, 0);  // a Wednesday
    form.TimerTimer();
    const int cancelLeft = form.Controls()->CancelButton->x();
    for (QLabel* line : {form.Controls()->InfoText, form.Controls()->BDEText}) {
        EXPECT_GE(line->width(), line->sizeHint().width());
        EXPECT_LE(line->geometry().right(), cancelLeft) << line->text().toStdString();
    }
}
