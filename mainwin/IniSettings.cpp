/*
 * Carries the main window's choices and the start schedule between the program INI and memory.
 * Both functions use the file named by RunSettings.IniFileName and dereference MainWindow, so the
 * main window must have run its FormCreate first. A whole number out of its range falls back to a
 * default without a message, while an error raised in reading the schedule's text keys becomes a
 * message with the key's name.
 */
#include "IniSettings.h"

#include "AppMsgs.h"
#include "DateTime.h"
#include "IniFiles.h"
#include "Main.h"
#include "RunSettings.h"
#include "SysUtils.h"

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kStart = QStringLiteral("Start");

// A value outside low to high is replaced by the default, not moved to the nearer end:
// OperationMode=7 with range 0 to 4 and default 1 gives 1, not 4.
int ReadInRange(const TIniFile& ini, const QString& section, const QString& key, int def, int low,
                int high) {
    const int value = ini.ReadInteger(section, key, def);
    return value < low || value > high ? def : value;
}

}  // namespace

void ReadIniSettings() {
    TIniFile ini(RunSettings.IniFileName);
    TMainForm& form = *MainWindow;

    form.SetRadioGroupItemIndex(ReadInRange(ini, kSettings, QStringLiteral("OperationMode"), 1, 0, 4));
    form.SetAddCommentsChecked(ReadInRange(ini, kSettings, QStringLiteral("AddComments"), 0, 0, 1) == 1);
    form.SetLogEventsChecked(ReadInRange(ini, kSettings, QStringLiteral("LogEvents"), 0, 0, 1) == 1);
    RunSettings.StartMode = ReadInRange(ini, kStart, QStringLiteral("StartMode"), 0, 0, 2);

    QString key;
    try {
        // Each step sets key before it reads, so the catch block can name the entry that failed.
        key = QStringLiteral("Time");
        RunSettings.StartTime = StrToTime(ini.ReadString(kStart, key, QString()));
        key = QStringLiteral("Date");
        RunSettings.StartDate = StrToDate(ini.ReadString(kStart, key, QString()));
        key = QStringLiteral("DayOfWeek");
        const QString day = UpperCaseAscii(ini.ReadString(kStart, key, QString()));
        // Both sides are compared in upper case, so "sunday" gives 0. A name that matches no day
        // raises nothing and leaves -1.
        RunSettings.StartDayOfWeek = -1;
        for (int i = 0; i <= 6; ++i) {
            if (UpperCaseAscii(LoadStr(strLongDaySunday + i)) == day) {
                RunSettings.StartDayOfWeek = i;
                break;
            }
        }
    } catch (...) {
        RaiseMsg(msgIniParamInvalid, key, RunSettings.IniFileName);
    }
}

void WriteIniSettings() {
    TIniFile ini(RunSettings.IniFileName);
    const TMainForm& form = *MainWindow;
    QString key;
    try {
        key = QStringLiteral("OperationMode");
        ini.WriteInteger(kSettings, key, form.RadioGroupItemIndex());
        key = QStringLiteral("AddComments");
        ini.WriteInteger(kSettings, key, form.AddCommentsChecked() ? 1 : 0);
        key = QStringLiteral("LogEvents");
        ini.WriteInteger(kSettings, key, form.LogEventsChecked() ? 1 : 0);
        key = QStringLiteral("StartMode");
        ini.WriteInteger(kStart, key, RunSettings.StartMode);
        key = QStringLiteral("Time");
        ini.WriteString(kStart, key, TimeToStr(RunSettings.StartTime));
        key = QStringLiteral("Date");
        ini.WriteString(kStart, key, DateToStr(RunSettings.StartDate));
        key = QStringLiteral("DayOfWeek");
        // -1 writes "Sat", the short name before "Sunday", which reads back as no day
        ini.WriteString(kStart, key, LoadStr(strLongDaySunday + RunSettings.StartDayOfWeek));
    } catch (...) {
        RaiseMsg(msgIniWriteError, key, RunSettings.IniFileName);
    }
}
