// The program INI's [Settings] and [Start]: reading with defaults and ranges, writing every key.
#include <QCheckBox>
#include <QDir>

#include <filesystem>
#include <optional>

#include "DateTime.h"
#include "IniSettings.h"
#include "MainWinFixture.h"
#include "RunSettings.h"
#include "SysUtils.h"
#include "ui_MainForm.h"

namespace {

// The key=value lines of a file, in order, whatever its line ends.
std::vector<std::string> KeyLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    // The added line feed flushes a last line that has no end of its own. CR and LF both end a
    // line and empty pieces are dropped, so "A=1\r\nB=2" gives A=1 and B=2, and blank lines
    // between sections disappear too.
    for (char c : text + "\n") {
        if (c == '\r' || c == '\n') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

std::string Text(const QString& s) { return s.toStdString(); }

}  // namespace

// Each case gets its own INI file, fresh RunSettings and a new window, so what is not in its text
// must come out as the default: mode 1, both options off, start mode 0.
TEST_F(MainWinTest, ReadingSettingsAppliesDefaultsAndRanges) {
    const std::string time = Text(TimeToStr(EncodeTime(2, 30, 0, 0)));
    const std::string date = Text(DateToStr(EncodeDate(2026, 12, 24)));
    // A valid Time and Date are needed to get as far as DayOfWeek, because reading stops at the
    // first bad one of them.
    const std::string start = "[Start]\nTime=" + time + "\nDate=" + date + "\n";
    struct Case {
        const char* label;
        std::string ini;  // empty: no file
        int mode;
        bool comments, events;
        int startMode;
        // 0 is Sunday and 6 Saturday, with -1 for no day. In the ten cases without Time the 0 is
        // the reset value, since reading ended before the day.
        int dayOfWeek;
    };
    // Modes 7 and -1, outside 0 to 4, and text that is no number fall back to 1, while 0x3 counts
    // as 3. The options are on for exactly 1, not for 2 or 3. Day names must be written in full,
    // so "Sat" gives no day.
    const Case cases[] = {
        {"no file", "", 1, false, false, 0, 0},
        {"mode 7", "[Settings]\nOperationMode=7\n", 1, false, false, 0, 0},
        {"mode -1", "[Settings]\nOperationMode=-1\n", 1, false, false, 0, 0},
        {"hex mode", "[Settings]\nOperationMode=0x3\n", 3, false, false, 0, 0},
        {"mode 0", "[Settings]\nOperationMode=0\n", 0, false, false, 0, 0},
        {"mode not a number", "[Settings]\nOperationMode=two\n", 1, false, false, 0, 0},
        {"comments 2", "[Settings]\nAddComments=2\nLogEvents=1\n", 1, false, true, 0, 0},
        {"comments 1", "[Settings]\nAddComments=1\nLogEvents=3\n", 1, true, false, 0, 0},
        {"start mode 3", "[Start]\nStartMode=3\n", 1, false, false, 0, 0},
        {"start mode 2", "[Start]\nStartMode=2\n", 1, false, false, 2, 0},
        {"monday", start + "DayOfWeek=monday\n", 1, false, false, 0, 1},
        {"Saturday", start + "DayOfWeek=Saturday\n", 1, false, false, 0, 6},
        {"short Sat", start + "DayOfWeek=Sat\n", 1, false, false, 0, -1},
        {"no day", start, 1, false, false, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(IniPath().toStdString());
        if (!c.ini.empty())
            WriteIni(c.ini);
        RunSettings = TRunSettings{};
        delete form_.data();
        TMainForm& form = Create();
        try {
            ReadIniSettings();  // without [Start] it ends at Time, as start-up allows
        } catch (const Exception&) {
        }
        EXPECT_EQ(form.RadioGroupItemIndex(), c.mode);
        // The check mark is read whatever the mode: "comments 1" expects it set although mode 1
        // disables the box.
        EXPECT_EQ(form.AddCommentsChecked(), c.comments);
        EXPECT_EQ(form.LogEventsChecked(), c.events);
        EXPECT_EQ(form.Controls()->AddCommentsCheckBox->isEnabled(), c.mode == 0);  // the mode rules ran
        EXPECT_EQ(RunSettings.StartMode, c.startMode);
        EXPECT_EQ(RunSettings.StartDayOfWeek, c.dayOfWeek);
    }
}

TEST_F(MainWinTest, ABadTimeOrDateStopsReadingAtItsKey) {
    Create();
    const std::string time = Text(TimeToStr(EncodeTime(2, 30, 0, 0)));
    struct Case {
        const char* label;
        std::string start;
        const char* key;
        bool timeRead;
    };
    // The bad time case also has a bad date, so the Time in its message shows that the first
    // failing key ends the reading. An empty start text leaves [Start] with StartMode alone, and
    // the missing Time is refused like a wrong one.
    const Case cases[] = {
        {"no [Start]", "", "Time", false},
        {"bad time", "Time=25:99\nDate=x\nDayOfWeek=Monday\n", "Time", false},
        {"bad date", "Time=" + time + "\nDate=not a date\nDayOfWeek=Monday\n", "Date", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteIni("[Settings]\nOperationMode=4\n[Start]\nStartMode=1\n" + c.start);
        RunSettings.IniFileName = IniPath();
        // The preset values differ from those in the file, so a kept value can be told from a read
        // one: 0.25 is 06:00 as a fraction of a day, where the file says 02:30.
        RunSettings.StartMode = 0;
        RunSettings.StartTime = 0.25;
        RunSettings.StartDate = 40000;
        RunSettings.StartDayOfWeek = 3;
        try {
            ReadIniSettings();
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Parameter %1 in initialization file %2 is invalid")
                                       .arg(QLatin1String(c.key), IniPath()));
        }
        // What came before the failing key is applied; it and what follows keep their values.
        EXPECT_EQ(form_->RadioGroupItemIndex(), 4);
        EXPECT_EQ(RunSettings.StartMode, 1);
        EXPECT_DOUBLE_EQ(RunSettings.StartTime, c.timeRead ? EncodeTime(2, 30, 0, 0) : 0.25);
        EXPECT_DOUBLE_EQ(RunSettings.StartDate, 40000);
        EXPECT_EQ(RunSettings.StartDayOfWeek, 3);
    }
}

TEST_F(MainWinTest, WritingSettingsWritesTheSevenKeysInOrder) {
    TMainForm& form = Create();
    form.SetRadioGroupItemIndex(0);
    form.SetAddCommentsChecked(true);
    form.SetLogEventsChecked(true);
    RunSettings.StartMode = 2;
    RunSettings.StartTime = EncodeTime(3, 0, 0, 0);
    RunSettings.StartDate = EncodeDate(2027, 1, 6);
    RunSettings.StartDayOfWeek = 3;
    WriteIniSettings();
    const std::vector<std::string> expected = {
        "[Settings]", "OperationMode=0", "AddComments=1", "LogEvents=1", "[Start]", "StartMode=2",
        "Time=" + Text(TimeToStr(EncodeTime(3, 0, 0, 0))), "Date=" + Text(DateToStr(EncodeDate(2027, 1, 6))),
        "DayOfWeek=Wednesday"};
    EXPECT_EQ(KeyLines(ReadIni()), expected);

    // No day is written as the short "Sat", which reads back as no day.
    RunSettings.StartDayOfWeek = -1;
    WriteIniSettings();
    EXPECT_EQ(KeyLines(ReadIni()).back(), "DayOfWeek=Sat");
    // A value other than -1 beforehand, so that the -1 below must come from reading "Sat".
    RunSettings.StartDayOfWeek = 5;
    ReadIniSettings();
    EXPECT_EQ(RunSettings.StartDayOfWeek, -1);
    EXPECT_DOUBLE_EQ(RunSettings.StartTime, EncodeTime(3, 0, 0, 0));
    EXPECT_DOUBLE_EQ(RunSettings.StartDate, EncodeDate(2027, 1, 6));
}

TEST_F(MainWinTest, AProgramWithoutScheduleWritesTheZeroTimeDateAndSunday) {
    Create();
    WriteIniSettings();
    const std::vector<std::string> lines = KeyLines(ReadIni());
    // Stops the test here on a short file, since the indices 6 to 8 below would lie outside the
    // vector.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[6], "Time=" + Text(TimeToStr(0)));
    EXPECT_EQ(lines[7], "Date=" + Text(DateToStr(0)));
    EXPECT_EQ(lines[8], "DayOfWeek=Sunday");
}

// OperationMode is the first key written, as the order test above shows, so it is the one whose
// write fails.
TEST_F(MainWinTest, ARefusedWriteNamesTheFirstKey) {
    Create();
    // a directory where the file should be: every write is refused, also for root
    ASSERT_TRUE(QDir().mkpath(IniPath()));
    try {
        WriteIniSettings();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Error while writing OperationMode entry into configuration file ") +
                                   IniPath());
    }
}
