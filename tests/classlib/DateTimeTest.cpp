/*
 * Checks the date and time helpers, in which a moment is one floating-point number: whole days
 * counted from 30 December 1899 plus the time as a fraction of a day. Encoding, decoding,
 * formatting and parsing are checked against fixed values and each other, and the last test swaps
 * the clock behind Now, Date and Time.
 */
#include <gtest/gtest.h>

#include "DateTime.h"
#include "SysUtils.h"

// The tests run with LC_ALL=C.UTF-8, whose short date is month/day/two-digit year.

TEST(DateTime, DaysSinceTheEpochWithTheTimeAsFraction) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(2024, 3, 5), 45356.0);
    EXPECT_DOUBLE_EQ(EncodeTime(18, 0, 0, 0), 0.75);
    const TDateTime dt = EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 0);
    int h, m, s, ms, y, mo, d;
    DecodeTime(dt, h, m, s, ms);
    DecodeDate(dt, y, mo, d);
    EXPECT_EQ((std::array{y, mo, d, h, m, s, ms}), (std::array{2024, 3, 5, 7, 8, 9, 0}));
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);   // a Sunday
    EXPECT_EQ(FromQDateTime(ToQDateTime(dt)), dt);
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
}

TEST(DateTime, FormatsInTheLocale) {
    const TDateTime dt = EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 0);
    EXPECT_EQ(FormatDateTime(QStringLiteral("ddddd hh:mm:ss "), dt), QStringLiteral("03/05/24 07:08:09 "));
    EXPECT_EQ(FormatDateTime(QStringLiteral("dddd"), dt), QStringLiteral("Tuesday"));
    // The meaning of mm depends on what precedes it: after yyyy it is the month, after hh, as in
    // the first check, the minutes. Here nn gives the minutes, and quoted text is copied as it
    // stands.
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd h:nn 'mm'"), dt), QStringLiteral("2024-03-05 7:08 mm"));
    EXPECT_EQ(TimeSeparator(), QLatin1Char(':'));
    EXPECT_EQ(DateToStr(dt), QStringLiteral("03/05/24"));
    EXPECT_EQ(TimeToStr(dt), QStringLiteral("07:08:09"));
}

TEST(DateTime, ParsesTextsAndRefusesOthers) {
    EXPECT_DOUBLE_EQ(StrToTime(QStringLiteral("18:30")), EncodeTime(18, 30, 0, 0));
    EXPECT_DOUBLE_EQ(StrToTime(QStringLiteral(" 6:05:07 pm")), EncodeTime(18, 5, 7, 0));
    EXPECT_DOUBLE_EQ(StrToTime(QStringLiteral("12:00 AM")), 0.0);
    EXPECT_EQ(StrToDate(QStringLiteral("03/05/24")), EncodeDate(2024, 3, 5));
    EXPECT_EQ(StrToDate(QStringLiteral("12/31/1999")), EncodeDate(1999, 12, 31));
    // A lone hour and a fourth part are refused just like an hour of 24 or a minute of 60.
    for (const char* bad : {"24:00", "12:60", "x", "", "7", "1:2:3:4"})
        EXPECT_THROW(StrToTime(QString::fromLatin1(bad)), EConvertError) << bad;
    for (const char* bad : {"02/30/24", "13/01/24", "1/2/3/4", "a/b/c"})
        EXPECT_THROW(StrToDate(QString::fromLatin1(bad)), EConvertError) << bad;
    try {
        StrToTime(QStringLiteral("25:00"));
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'25:00' is not a valid time"));
    }
}

TEST(DateTime, ClockHookReplacesNow) {
    const TDateTime fixed = EncodeDate(2030, 1, 2) + 0.5;
    SetNowHook([fixed] { return fixed; });
    EXPECT_EQ(Now(), fixed);
    EXPECT_EQ(Date(), EncodeDate(2030, 1, 2));
    EXPECT_DOUBLE_EQ(Time(), 0.5);
    // An empty hook brings the real clock back; left in place, the fixed time would leak into
    // later tests of the same process.
    SetNowHook({});
    EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}
