#pragma once
// Conversions between dBase's stored field text and expression values.

#include <string>
#include <string_view>

namespace dbe::dbase::exprvalues {

// Julian day number of a proleptic Gregorian date (0001-01-01 is 1721426).
double JulianDay(int year, int month, int day);
// The calendar date of a Julian day number; false when it is blank (<= 0) or outside years 1..9999.
bool CalendarDate(double jdn, int* year, int* month, int* day);

// A D field's "YYYYMMDD"; blank or unreadable text is the blank date 0.
double DateFromField(std::string_view raw);
std::string Dtos(double jdn);  // "YYYYMMDD", 8 blanks for a blank date
std::string Dtoc(double jdn);  // "MM/DD/YY", "  /  /  " for a blank date

// An N/F field's text. A blank or unreadable field is 0 with `text` left empty; otherwise `text`
// is the field's own number text (blanks removed), which keeps every digit a double may lose.
double NumberFromField(std::string_view raw, std::string* text);
// The leading number of a text, as VAL() reads it (0 when there is none).
double LeadingNumber(std::string_view s);

// STR(): the value rounded half away from zero, right-aligned in `length`. When the decimals do not
// fit, fewer are shown; when the integer part does not fit, the result is all '*'.
std::string FormatStr(double value, int length, int decimals);

}  // namespace dbe::dbase::exprvalues
