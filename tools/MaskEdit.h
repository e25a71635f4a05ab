#pragma once
// The masked fields of the schedule and date dialogs on QLineEdit input masks.

#include <QString>

class QLineEdit;

// The blank that shows an unfilled position.
inline constexpr char16_t kMaskBlank = u'_';

// The field's text with its separators, every unfilled position read as a blank (code 32), so
// that each character keeps its place.
QString MaskedText(const QLineEdit* edit);

// Writes count characters at position start of the field and leaves them selected.
void ReplaceMaskedRange(QLineEdit* edit, int start, int count, const QString& digits);

// Input masks: the time as hours (first digit optional), separator, two minute digits; the date
// as the locale's short date form, its last digit group required; the year as four optional
// digits.
QString TimeInputMask();
QString DateInputMask();
QString YearInputMask();
