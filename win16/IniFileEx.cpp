#include "IniFileEx.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "AppUtils.h"
#include "SysUtils.h"

namespace {

constexpr qsizetype kMaxLine = 255;

QByteArray ReadWholeFile(const QString& fileName) {
    bool ok = false;
    const QByteArray data = ReadProfileFile(fileName, ok);
    if (!ok) throw EInOutError(fileName.isEmpty() ? ENOENT : errno);
    return data;
}

}  // namespace

void TIniFileEx::ReadSections(QStringList& strings) const {
    // Cleared before reading, so a failed read leaves the list empty.
    strings.clear();
    const QByteArray data = ReadWholeFile(FileName());
    // The same decoding as the profile reader's, so that the names find their sections there.
    QStringDecoder probe(QStringDecoder::Utf8);
    (void)probe.decode(data);
    // One invalid UTF-8 sequence switches the entire file to Latin-1.
    const bool utf8 = !probe.hasError();
    qsizetype pos = 0;
    while (pos < data.size()) {
        const qsizetype nl = data.indexOf('\n', pos);
        qsizetype end = nl < 0 ? data.size() : nl;
        if (end > pos && data[end - 1] == '\r') --end;
        const QByteArrayView bytes = QByteArrayView(data).sliced(pos, end - pos);
        // The cut precedes the trimming, so leading blanks count toward the limit.
        const QString line = (utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes)).left(kMaxLine);
        const QString text = TrimSpaces(line);
        // "[]" yields an empty name, and blanks inside the brackets stay.
        if (text.size() >= 2 && text.front() == QLatin1Char('[') && text.back() == QLatin1Char(']'))
            strings.append(text.mid(1, text.size() - 2));
        pos = nl < 0 ? data.size() : nl + 1;
    }
}
