#pragma once
// Date-time values: days since 30 December 1899 with the time of day as the fraction, and their
// texts in the locale's formats.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <functional>

using TDateTime = double;

// The current local date and time. Tests replace the clock with SetNowHook (an empty function
// restores the system clock).
TDateTime Now();
TDateTime Date();   // whole days of Now()
TDateTime Time();   // the fraction of Now()
void SetNowHook(std::function<TDateTime()> hook);

TDateTime EncodeDate(int year, int month, int day);      // raises EConvertError when invalid
TDateTime EncodeTime(int hour, int min, int sec, int msec);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
// 1 for Sunday to 7 for Saturday.
int DayOfWeek(TDateTime dt);

TDateTime FromQDateTime(const QDateTime& dt);
QDateTime ToQDateTime(TDateTime dt);
TDateTime FromQDate(const QDate& d);
QDate ToQDate(TDateTime dt);

// The locale's separators and formats.
QChar TimeSeparator();
QChar DateSeparator();
QString LongDayName(int dayOfWeek);   // 1 Sunday .. 7 Saturday, in the locale's language

// Format specifiers: "ddddd" the locale's short date, "dddd" the long day name, "ddd" the short
// day name, "dd"/"d" the day, "mm"/"m" month (minutes right after an hour), "mmmm"/"mmm" month
// names, "yyyy"/"yy", "hh"/"h" hour (24-hour), "nn"/"n" minutes, "ss"/"s" seconds, ":" the locale's
// time separator, "/" its date separator, text in quotes literally; any other character stands.
QString FormatDateTime(const QString& format, TDateTime dt);
QString DateToStr(TDateTime dt);   // "ddddd"
QString TimeToStr(TDateTime dt);   // "hh:nn:ss"

// Texts to values in the locale's formats; EConvertError "'<text>' is not a valid time" or
// "'<text>' is not a valid date" when the text is not one.
TDateTime StrToTime(const QString& text);
TDateTime StrToDate(const QString& text);
