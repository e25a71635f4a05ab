/*
 * Converts between the raw text of date and numeric fields, doubles, and the text an expression
 * yields. Dates travel through a Julian day number: DateFromField checks the digits and calls
 * JulianDay, while Dtos and Dtoc go back through CalendarDate, with 0 standing for a blank date in
 * both directions. Numbers come in through NumberFromField or LeadingNumber and go out through
 * FormatStr, which lets FixedText round in decimal. No function keeps state between calls.
 */
#include "dbase/ExprValues.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace dbe::dbase::exprvalues {

namespace {

constexpr double kFirstDay = 1721426;  // 0001-01-01
constexpr double kLastDay = 5373484;   // 9999-12-31

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Overwrites `width` characters in place, last digit first, so the string must already reach that
// far; higher digits are dropped and `value` must not be negative.
void PutDigits(std::string* s, size_t at, int width, int value) {
    for (int i = width - 1; i >= 0; --i, value /= 10) (*s)[at + size_t(i)] = char('0' + value % 10);
}

// Strips NUL bytes as well as blanks; the result still points into the caller's buffer.
std::string_view TrimPadding(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

// The value rounded half away from zero to `decimals` places, as "-123.45"; rounding works on
// 15 significant decimal digits so that 1.005 rounds the way it reads, not the way it is stored.
std::string FixedText(double value, int decimals) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (IsDigit(*p)) digits += *p;
    int exp = *p == 'e' ? std::atoi(p + 1) : 0;
    if (digits.find_first_not_of('0') == std::string::npos) exp = 0;

    // digits[i] has weight 10^(exp - i); keep those with weight >= 10^-decimals.
    const int keep = exp + 1 + decimals;
    // Even the first digit lies more than one place below the last one shown, so the result is
    // zero: 0.001 at 0 decimals gives keep = -2.
    if (keep < 0) {
        digits.assign(1, '0');
        exp = 0;
    } else if (keep < int(digits.size())) {
        // With keep = 0 the first digit only decides the rounding: 0.5 at 0 decimals leaves no
        // digits, and the carry below turns that into "1".
        const bool up = digits[size_t(keep)] >= '5';
        digits.resize(size_t(keep));
        int i = keep - 1;
        for (; up && i >= 0; --i) {
            if (digits[size_t(i)] == '9') {
                digits[size_t(i)] = '0';
            } else {
                ++digits[size_t(i)];
                break;
            }
        }
        // The carry ran off the front, so the number gains a digit: 9.995 at 2 decimals goes from
        // "999" to "000" to "1000" with exp 1, giving "10.00".
        if (up && i < 0) {
            digits.insert(digits.begin(), '1');
            ++exp;
        }
        if (digits.empty()) digits.assign(1, '0');
    }

    std::string intPart, frac;
    for (int w = std::max(exp, 0); w >= -decimals; --w) {
        const int i = exp - w;
        const char d = (i >= 0 && i < int(digits.size())) ? digits[size_t(i)] : '0';
        (w >= 0 ? intPart : frac) += d;
    }
    // Keeps the sign off a value that rounds to nothing: -0.004 at 2 decimals is "0.00".
    const bool zero = intPart.find_first_not_of('0') == std::string::npos &&
                      frac.find_first_not_of('0') == std::string::npos;
    std::string out = (value < 0 && !zero) ? "-" : "";
    out += intPart;
    if (decimals > 0) out += "." + frac;
    return out;
}

}  // namespace

double JulianDay(int year, int month, int day) {
    // Counting years from March puts the leap day at the end of the year.
    const long a = (14 - month) / 12;
    const long y = long(year) + 4800 - a;
    const long m = month + 12 * a - 3;
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 0, 31, 61 and so
    // on. 2000-01-01 gives 2451545.
    return double(day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045);
}

bool CalendarDate(double jdn, int* year, int* month, int* day) {
    // Written as a negated range test so that NaN fails too, before the conversion to long.
    if (!(jdn >= kFirstDay && jdn <= kLastDay)) return false;
    // Undoes JulianDay: day 0 is now 1 March of year -4800, and the steps below peel off 400-year
    // blocks of 146097 days, then 4-year blocks of 1461.
    const long a = long(std::floor(jdn)) + 32044;
    const long b = (4 * a + 3) / 146097;
    const long c = a - 146097 * b / 4;
    const long d = (4 * c + 3) / 1461;
    const long e = c - 1461 * d / 4;
    const long m = (5 * e + 2) / 153;
    *day = int(e - (153 * m + 2) / 5 + 1);
    *month = int(m + 3 - 12 * (m / 10));
    *year = int(100 * b + d - 4800 + m / 10);
    return true;
}

double DateFromField(std::string_view raw) {
    if (raw.size() < 8) return 0;
    int v[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    size_t pos = 0;
    for (int part = 0; part < 3; ++part) {
        for (int i = 0; i < widths[part]; ++i, ++pos) {
            if (!IsDigit(raw[pos])) return 0;
            v[part] = v[part] * 10 + (raw[pos] - '0');
        }
    }
    if (v[0] < 1 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31) return 0;
    return JulianDay(v[0], v[1], v[2]);
}

// Keys are built for every record, so these avoid printf.
std::string Dtos(double jdn) {
    int y, m, d;
    if (!CalendarDate(jdn, &y, &m, &d)) return std::string(8, ' ');
    std::string s(8, '0');
    PutDigits(&s, 0, 4, y);
    PutDigits(&s, 4, 2, m);
    PutDigits(&s, 6, 2, d);
    return s;
}

std::string Dtoc(double jdn) {
    int y, m, d;
    if (!CalendarDate(jdn, &y, &m, &d)) return "  /  /  ";
    std::string s = "00/00/00";
    PutDigits(&s, 0, 2, m);
    PutDigits(&s, 3, 2, d);
    PutDigits(&s, 6, 2, y % 100);
    return s;
}

double NumberFromField(std::string_view raw, std::string* text) {
    text->clear();
    std::string_view s = TrimPadding(raw);
    std::string_view body = s;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.remove_prefix(1);
    bool digit = false, point = false;
    for (const char c : body) {
        if (IsDigit(c)) {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return 0;
        }
    }
    if (!digit) return 0;
    // The stored text loses a leading '+' but keeps '-' and trailing zeros: " +12.50" gives
    // "12.50" and 12.5.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    text->assign(s);
    return std::strtod(text->c_str(), nullptr);
}

double LeadingNumber(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    std::string num;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) num += s[i++];
    bool digit = false, point = false;
    // Copying only digits and one point keeps strtod from reading an exponent: "1e5" is 1.
    for (; i < s.size(); ++i) {
        if (IsDigit(s[i])) {
            digit = true;
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
        num += s[i];
    }
    return digit ? std::strtod(num.c_str(), nullptr) : 0;
}

std::string FormatStr(double value, int length, int decimals) {
    if (length <= 0) return {};
    if (std::isfinite(value)) {
        // Each try rounds the original value again, so errors don't build up: 123.456 in length 5
        // with 2 decimals fails as "123.46" and fits as "123.5".
        for (int d = decimals; d >= 0; --d) {
            const std::string t = FixedText(value, d);
            if (int(t.size()) <= length) return std::string(size_t(length) - t.size(), ' ') + t;
        }
    }
    return std::string(size_t(length), '*');
}

}  // namespace dbe::dbase::exprvalues
