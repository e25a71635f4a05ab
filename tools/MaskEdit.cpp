#include "MaskEdit.h"

#include <QLineEdit>

#include "DateTime.h"

namespace {

// In an input mask "9" is a required digit, "0" an optional one; other characters are escaped so
// that a separator never reads as a mask character.
QString Literal(QChar c) { return QStringLiteral("\\") + c; }

}  // namespace

QString MaskedText(const QLineEdit* edit) {
    QString text = edit->displayText();
    text.replace(QChar(kMaskBlank), QLatin1Char(' '));
    return text;
}

void ReplaceMaskedRange(QLineEdit* edit, int start, int count, const QString& digits) {
    edit->setSelection(start, count);
    edit->insert(digits);
    edit->setSelection(start, count);
}

QString TimeInputMask() {
    return QStringLiteral("09") + Literal(TimeSeparator()) + QStringLiteral("99;") + QChar(kMaskBlank);
}

QString DateInputMask() {
    // The shape of the locale's short date: a sample with two-digit day and month shows where the
    // digits and the separators stand.
    const QString sample = DateToStr(EncodeDate(2000, 12, 28));
    qsizetype lastGroup = sample.size();
    while (lastGroup > 0 && sample[lastGroup - 1].isDigit())
        --lastGroup;
    QString mask;
    for (qsizetype i = 0; i < sample.size(); ++i) {
        if (sample[i].isDigit())
            mask += i >= lastGroup ? QLatin1Char('9') : QLatin1Char('0');
        else
            mask += Literal(sample[i]);
    }
    return mask + QLatin1Char(';') + QChar(kMaskBlank);
}

QString YearInputMask() { return QStringLiteral("0000;") + QChar(kMaskBlank); }
