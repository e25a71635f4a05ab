/*
 * Converts between dates held as a number of days and calendar fields or text in the locale's
 * form. The whole part of a TDateTime counts days and the fraction is the time of day; decoding
 * goes through ToQDateTime, so date and time are rounded the same way. Formatting and parsing
 * share the formats, names and separators that Locale() reads once. Now, Date and Time take their
 * value from a hook when one is set.
 */
#include "DateTime.h"

#include <cmath>
#include <langinfo.h>
#include <locale.h>

#include "SysUtils.h"

namespace {

// Day 0 of the count, so 1900-01-01 is day 2.
const QDate kEpoch(1899, 12, 30);
constexpr double kMsecsPerDay = 86400000.0;

// A static inside the function is built at first use, so the hook can be reached even while other
// files' globals are being initialised.
std::function<TDateTime()>& NowHook() {
    static std::function<TDateTime()> hook;
    return hook;
}

// The locale's time formats come from the C library's locale data (LC_TIME of the environment),
// which is what the desktop's short date format is here.
struct LocaleTime {
    QString dateFmt;   // strftime form, e.g. "%m/%d/%y"
    QString timeFmt;
    QString dayNames[7];
    QString abDayNames[7];
    QString monthNames[12];
    QString abMonthNames[12];
};

// The data is read at the first call and kept, so a later change of the environment has no effect.
const LocaleTime& Locale() {
    static const LocaleTime lt = [] {
        LocaleTime r;
        locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
        // A locale named in the environment may not be installed; the "C" locale then takes its
        // place.
        if (!loc) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
        // Each text is copied into a QString, because the C library's strings may not be used
        // after freelocale.
        auto get = [&](nl_item item) { return QString::fromLocal8Bit(nl_langinfo_l(item, loc)); };
        r.dateFmt = get(D_FMT);
        r.timeFmt = get(T_FMT);
        for (int i = 0; i < 7; ++i) {
            // DAY_1 is Sunday, so index 0 is Sunday in both day arrays, matching DayOfWeek(dt) -
            // 1.
            r.dayNames[i] = get(nl_item(DAY_1 + i));
            r.abDayNames[i] = get(nl_item(ABDAY_1 + i));
        }
        for (int i = 0; i < 12; ++i) {
            r.monthNames[i] = get(nl_item(MON_1 + i));
            r.abMonthNames[i] = get(nl_item(ABMON_1 + i));
        }
        freelocale(loc);
        if (r.dateFmt.isEmpty()) r.dateFmt = QStringLiteral("%m/%d/%y");
        // The shorthands are spelled out because DateOrder and FirstSeparator look for single
        // fields and the characters between them.
        r.dateFmt.replace(QLatin1String("%D"), QLatin1String("%m/%d/%y"));
        r.dateFmt.replace(QLatin1String("%F"), QLatin1String("%Y-%m-%d"));
        return r;
    }();
    return lt;
}

// The first literal character of a strftime form, or def.
QChar FirstSeparator(const QString& fmt, QChar def) {
    // For "%d.%m.%Y" this steps over "%d" and returns the dot.
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == QLatin1Char('%')) {
            ++i;
            while (i < fmt.size() && (fmt[i] == QLatin1Char('E') || fmt[i] == QLatin1Char('O') || fmt[i] == QLatin1Char('-')))
                ++i;
            continue;
        }
        return fmt[i];
    }
    return def;
}

QString Pad2(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

// With "%d.%m.%y", 5 March 2024 becomes "05.03.24". A conversion not handled below appears in the
// result as a percent sign and its letter.
QString ShortDate(TDateTime dt) {
    int y, m, d;
    DecodeDate(dt, y, m, d);
    const LocaleTime& lt = Locale();
    const QString& f = lt.dateFmt;
    QString out;
    for (qsizetype i = 0; i < f.size(); ++i) {
        // A percent sign at the very end has no letter after it and is copied as it is.
        if (f[i] != QLatin1Char('%') || i + 1 >= f.size()) {
            out += f[i];
            continue;
        }
        QChar c = f[++i];
        while ((c == QLatin1Char('E') || c == QLatin1Char('O') || c == QLatin1Char('-')) && i + 1 < f.size()) c = f[++i];
        switch (c.unicode()) {
        case 'd': out += Pad2(d); break;
        case 'e': out += QString::number(d).rightJustified(2, QLatin1Char(' ')); break;
        case 'm': out += Pad2(m); break;
        case 'y': out += Pad2(y % 100); break;
        case 'Y': out += QString::number(y); break;
        case 'b': case 'h': out += lt.abMonthNames[m - 1]; break;
        case 'B': out += lt.monthNames[m - 1]; break;
        case 'a': out += lt.abDayNames[DayOfWeek(dt) - 1]; break;
        case 'A': out += lt.dayNames[DayOfWeek(dt) - 1]; break;
        case '%': out += QLatin1Char('%'); break;
        default: out += QLatin1Char('%') + c; break;
        }
    }
    return out;
}

// Order of day, month and year in the short date form: a permutation of "dmy".
QString DateOrder() {
    QString order;
    const QString& f = Locale().dateFmt;
    // "%d.%m.%Y" gives "dmy". Weekday names and other fields are passed over, and a repeated field
    // counts once.
    for (qsizetype i = 0; i + 1 < f.size(); ++i) {
        if (f[i] != QLatin1Char('%')) continue;
        const char16_t c = f[++i].unicode();
        const QChar k = (c == 'd' || c == 'e') ? QLatin1Char('d') : (c == 'm' || c == 'b' || c == 'B' || c == 'h') ? QLatin1Char('m')
                        : (c == 'y' || c == 'Y') ? QLatin1Char('y') : QChar();
        if (!k.isNull() && !order.contains(k)) order += k;
    }
    // StrToDate indexes all three letters, so an incomplete order is replaced by month, day, year.
    return order.size() == 3 ? order : QStringLiteral("mdy");
}

// Splits text into runs of digits; false when anything else than the given separators or blanks
// stands between them.
bool SplitNumbers(const QString& text, QChar sep, QList<int>& parts) {
    parts.clear();
    qsizetype i = 0;
    const qsizetype n = text.size();
    // True at the start and after a separator. It makes numbers and separators alternate: "12::30"
    // and "12 30" fail for ':', while "12 : 30" passes.
    bool needNumber = true;
    while (i < n) {
        const QChar c = text[i];
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            if (!needNumber) return false;
            int v = 0, digits = 0;
            while (i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9') {
                v = v * 10 + (text[i].unicode() - '0');
                // Four digits are enough for a year, and the limit keeps v far from overflowing.
                if (++digits > 4) return false;
                ++i;
            }
            parts << v;
            needNumber = false;
        } else if (c == sep && !needNumber) {
            needNumber = true;
            ++i;
        } else if (c == QLatin1Char(' ')) {
            ++i;
        } else {
            return false;
        }
    }
    // False for empty text and for text that ends in a separator.
    return !needNumber;
}

}  // namespace

TDateTime Now() {
    if (NowHook()) return NowHook()();
    return FromQDateTime(QDateTime::currentDateTime());
}
TDateTime Date() { return std::floor(Now()); }
// The clock is read once, so the value and its whole part belong to the same moment even around
// midnight.
TDateTime Time() {
    const TDateTime n = Now();
    return n - std::floor(n);
}
// An empty function brings the system clock back.
void SetNowHook(std::function<TDateTime()> hook) { NowHook() = std::move(hook); }

// QDate checks the calendar, so 29 February passes only in leap years.
TDateTime EncodeDate(int year, int month, int day) {
    const QDate d(year, month, day);
    if (!d.isValid() || year < 1 || year > 9999) throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return double(kEpoch.daysTo(d));
}

// The result is a fraction of a day: 18:00 gives 64800000 / 86400000 = 0.75.
TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / kMsecsPerDay;
}

// The fraction counts forward from midnight even before day 0: -1.25 is 1899-12-29 at 06:00, a
// quarter of a day into day -1. This is why the whole part is cut with trunc and the fraction
// taken without its sign.
QDateTime ToQDateTime(TDateTime dt) {
    double days = std::trunc(dt);
    long long ms = std::llround(std::fabs(dt - days) * kMsecsPerDay);
    // Rounding to milliseconds can yield a full day, which QTime cannot hold. For example,
    // 2.9999999999 becomes midnight of day 3.
    if (ms >= 86400000LL) {
        ms -= 86400000LL;
        days += dt < 0 ? -1 : 1;
    }
    return QDateTime(kEpoch.addDays(static_cast<qint64>(days)), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TDateTime FromQDateTime(const QDateTime& dt) {
    const double days = double(kEpoch.daysTo(dt.date()));
    const double frac = dt.time().msecsSinceStartOfDay() / kMsecsPerDay;
    // Before day 0 the fraction is subtracted, the reverse of what ToQDateTime does: day -1 at
    // 06:00 gives -1.25.
    return days < 0 ? days - frac : days + frac;
}

TDateTime FromQDate(const QDate& d) { return double(kEpoch.daysTo(d)); }
QDate ToQDate(TDateTime dt) { return ToQDateTime(dt).date(); }

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
    const QDate d = ToQDate(dt);
    year = d.year();
    month = d.month();
    day = d.day();
}

// The time comes from the same rounded value as in DecodeDate, so a time rounded up to midnight
// goes with the next day's date.
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
    const QTime t = ToQDateTime(dt).time();
    hour = t.hour();
    min = t.minute();
    sec = t.second();
    msec = t.msec();
}

// Qt counts Monday as 1 to Sunday as 7; the result runs from Sunday as 1 to Saturday as 7.
int DayOfWeek(TDateTime dt) { return ToQDate(dt).dayOfWeek() % 7 + 1; }

// A format with no literal character, such as "%r", falls back to the colon.
QChar TimeSeparator() { return FirstSeparator(Locale().timeFmt == QLatin1String("%T") ? QStringLiteral("%H:%M:%S") : Locale().timeFmt, QLatin1Char(':')); }
QChar DateSeparator() { return FirstSeparator(Locale().dateFmt, QLatin1Char('/')); }

QString LongDayName(int dayOfWeek) {
    return dayOfWeek >= 1 && dayOfWeek <= 7 ? Locale().dayNames[dayOfWeek - 1] : QString();
}

// Reads the format from left to right, taking a run of equal letters as one field, in either case.
// Quoted text is copied without its quotes, ':' and '/' become the locale's separators, and other
// characters are copied. Hours run from 0 to 23.
QString FormatDateTime(const QString& format, TDateTime dt) {
    int y, mo, d, h, mi, s, ms;
    DecodeDate(dt, y, mo, d);
    DecodeTime(dt, h, mi, s, ms);
    const LocaleTime& lt = Locale();
    QString out;
    // The flag survives separators, so "hh:mm" shows minutes, while the "mm" in "dd/mm" shows the
    // month.
    bool afterHour = false;   // "m" right after an hour means minutes
    const qsizetype n = format.size();
    qsizetype i = 0;
    // Counts the letters from the current position without moving i; each branch decides how many
    // it uses.
    auto run = [&](QChar c) {
        qsizetype k = i;
        while (k < n && format[k].toLower() == c) ++k;
        return k - i;
    };
    while (i < n) {
        const QChar c = format[i];
        const QChar lc = c.toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype close = format.indexOf(c, i + 1);
            // A quote without a partner takes the rest of the format, and i then passes n and ends
            // the loop.
            const qsizetype end = close < 0 ? n : close;
            out += format.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (lc == QLatin1Char('d')) {
            const qsizetype k = run(lc);
            if (k >= 5) out += ShortDate(dt);
            else if (k == 4) out += lt.dayNames[DayOfWeek(dt) - 1];
            else if (k == 3) out += lt.abDayNames[DayOfWeek(dt) - 1];
            else out += k == 2 ? Pad2(d) : QString::number(d);
            // The short date uses exactly five letters; a sixth 'd' starts a new field.
            i += k >= 5 ? 5 : k;
            afterHour = false;
        } else if (lc == QLatin1Char('m')) {
            const qsizetype k = std::min<qsizetype>(run(lc), 4);
            // Only one or two letters can mean minutes; "mmm" and "mmmm" name the month even right
            // after an hour.
            if (afterHour && k <= 2) out += k == 2 ? Pad2(mi) : QString::number(mi);
            else if (k == 4) out += lt.monthNames[mo - 1];
            else if (k == 3) out += lt.abMonthNames[mo - 1];
            else out += k == 2 ? Pad2(mo) : QString::number(mo);
            i += k;
            afterHour = false;
        } else if (lc == QLatin1Char('y')) {
            const qsizetype k = run(lc);
            // One or two letters give two digits, three or more the full year: 2005 is "05" or
            // "2005".
            out += k <= 2 ? Pad2(y % 100) : QString::number(y);
            i += k;
        } else if (lc == QLatin1Char('h')) {
            // Longer runs are split, so "hhh" is formatted as "hh" followed by "h".
            const qsizetype k = std::min<qsizetype>(run(lc), 2);
            out += k == 2 ? Pad2(h) : QString::number(h);
            i += k;
            afterHour = true;
        } else if (lc == QLatin1Char('n')) {
            const qsizetype k = std::min<qsizetype>(run(lc), 2);
            out += k == 2 ? Pad2(mi) : QString::number(mi);
            i += k;
            afterHour = false;
        } else if (lc == QLatin1Char('s')) {
            const qsizetype k = std::min<qsizetype>(run(lc), 2);
            out += k == 2 ? Pad2(s) : QString::number(s);
            i += k;
        } else if (c == QLatin1Char(':')) {
            out += TimeSeparator();
            ++i;
        } else if (c == QLatin1Char('/')) {
            out += DateSeparator();
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Five letters select the locale's short date, so the result follows the locale and not a fixed
// pattern.
QString DateToStr(TDateTime dt) { return FormatDateTime(QStringLiteral("ddddd"), dt); }
QString TimeToStr(TDateTime dt) { return FormatDateTime(QStringLiteral("hh:nn:ss"), dt); }

// Accepts hours and minutes with optional seconds, in the locale's separator. "1:30 PM" with a
// colon gives 13:30, or 0.5625.
TDateTime StrToTime(const QString& text) {
    auto fail = [&]() -> TDateTime { throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(text)); };
    QString t = Trim(text);
    int pm = -1;   // -1 no suffix, 0 AM, 1 PM
    const QString upper = UpperCaseAscii(t);
    // The suffix is removed before the split because SplitNumbers refuses letters.
    if (upper.endsWith(QLatin1String("AM")) || upper.endsWith(QLatin1String("PM"))) {
        pm = upper.endsWith(QLatin1String("PM")) ? 1 : 0;
        t = Trim(t.left(t.size() - 2));
    }
    QList<int> p;
    if (!SplitNumbers(t, TimeSeparator(), p) || p.size() < 2 || p.size() > 3) return fail();
    int h = p[0];
    if (pm >= 0) {
        if (h < 1 || h > 12) return fail();
        // The remainder turns 12 into 0 first, so 12 AM is hour 0 and 12 PM is hour 12.
        h = h % 12 + (pm ? 12 : 0);
    }
    // Checking here makes the error quote the user's text instead of EncodeTime's general message.
    // SplitNumbers yields no negative numbers, so only upper limits are tested.
    if (h > 23 || p[1] > 59 || (p.size() == 3 && p[2] > 59)) return fail();
    return EncodeTime(h, p[1], p.size() == 3 ? p[2] : 0, 0);
}

// The numbers are assigned in the order of the locale's short date: "5.3.2024" under "%d.%m.%Y" is
// 5 March. With two numbers the current year is used.
TDateTime StrToDate(const QString& text) {
    auto fail = [&]() -> TDateTime { throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text)); };
    QList<int> p;
    if (!SplitNumbers(Trim(text), DateSeparator(), p) || p.size() < 2 || p.size() > 3) return fail();
    const QString order = DateOrder();
    int d = 0, m = 0, y = QDate::currentDate().year();
    if (p.size() == 3) {
        for (int k = 0; k < 3; ++k) {
            const QChar c = order[k];
            (c == QLatin1Char('d') ? d : c == QLatin1Char('m') ? m : y) = p[k];
        }
        // A year below 100 falls in the current century: during the 2000s, 85 becomes 2085.
        if (y < 100) y += (QDate::currentDate().year() / 100) * 100;
    } else {
        // Day and month in the order of the format, in the current year.
        const QString dm = QString(order).remove(QLatin1Char('y'));
        (dm[0] == QLatin1Char('d') ? d : m) = p[0];
        (dm[1] == QLatin1Char('d') ? d : m) = p[1];
    }
    // Catches dates such as 31 April while the original text is still at hand for the message.
    if (!QDate(y, m, d).isValid()) return fail();
    return EncodeDate(y, m, d);
}
