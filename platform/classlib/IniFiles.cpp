/*
 * Parses an INI file into classified lines with byte offsets, answers reads from those lines and
 * writes by splicing new bytes into the old ones. A read gets the parsed file from Profile(),
 * which parses again when the size or modification time on disk differs from the cached one, and
 * then goes through FindSection and FindKey. The typed writers end in WriteStrings, which drops
 * the cache, parses the file afresh, edits a copy of its bytes and stores the result through
 * QSaveFile. The offsets hold only for the bytes they were parsed from, so parsing and editing
 * have to use the same TIniProfile.
 */
#include "IniFiles.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "SysUtils.h"
#include "Variant.h"

namespace {

// Applied when ReadString returns; the parsed line keeps the whole value, and WriteStrings stores
// values uncut.
constexpr qsizetype kMaxValue = classlib::kIs16Bit ? 255 : 1023;
// Cuts the names callers pass in, both for searching and for writing; names parsed from the file
// keep their length.
constexpr qsizetype kMaxName = classlib::kIs16Bit ? 127 : 1023;

// The carriage return counts as a blank because the parser takes only one off a line's end: in
// "a=1\r\r\n" the other would otherwise stay in the value.
bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r'); }

QString TrimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

// Both ends must carry the same quote character, and the size check keeps a lone quote from
// pairing with itself. Callers trim first, so blanks inside the quotes survive: " x " in quotes
// keeps its two blanks.
QString StripQuotes(const QString& s) {
    if (s.size() >= 2 && (s.front() == QLatin1Char('"') || s.front() == QLatin1Char('\'')) && s.back() == s.front())
        return s.mid(1, s.size() - 2);
    return s;
}

enum class LineKind { Other, Section, Key };

// The offsets are byte positions in TIniProfile::data, not character positions in the decoded
// text. As end stops before the line end, replacing the bytes from valueAt to end leaves the
// line's own "\r\n" or "\n" in place.
struct Line {
    qsizetype start = 0;     // first byte of the line
    qsizetype end = 0;       // end of its text, before the line end
    qsizetype valueAt = 0;   // Key: first byte after "="
    LineKind kind = LineKind::Other;
    QString name;            // Section or key name
    QString value;           // Key: the value as read
};

// Call it only with a stat that Acceptable has turned down: what is not a regular file gets the
// first message, and anything else is reported as too large.
[[noreturn]] void Refuse(const QString& fileName, const struct stat& st) {
    if (!S_ISREG(st.st_mode))
        throw EProfileRefused(Format(QStringLiteral("%s is not a regular file"), fileName));
    throw EProfileRefused(Format(QStringLiteral("%s is larger than %d MB"), fileName,
                                 int(kMaxProfileSize / (1024 * 1024))));
}

// A directory is no threat: it is read as no file, and writing to it fails.
bool Acceptable(const struct stat& st) {
    // The limit itself still passes; one byte more is refused.
    return S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_size <= kMaxProfileSize);
}

}  // namespace

void CheckProfileFile(const QString& fileName) {
    struct stat st;
    // A failing stat, as for a missing file, counts as a pass.
    if (!fileName.isEmpty() && ::stat(QFile::encodeName(fileName).constData(), &st) == 0 && !Acceptable(st))
        Refuse(fileName, st);
}

QByteArray ReadProfileFile(const QString& fileName, bool& ok) {
    ok = false;
    if (fileName.isEmpty()) return {};
    // Non-blocking, so that opening a FIFO returns at once and fstat can tell what it is.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    // errno stays the failure's for callers that report it
    auto fail = [fd] {
        const int err = errno;
        ::close(fd);
        errno = err;
        return QByteArray();
    };
    struct stat st;
    // The open descriptor is examined, not the name, so the check holds for the very file that is
    // read even if the name has come to mean another one.
    if (::fstat(fd, &st) != 0) return fail();
    if (!Acceptable(st)) {
        ::close(fd);
        Refuse(fileName, st);
    }
    if (S_ISDIR(st.st_mode)) {
        // Opening a directory read-only succeeds, so no call has set errno yet and the reason is
        // supplied by hand.
        errno = EISDIR;
        return fail();
    }
    QByteArray data;
    data.reserve(qsizetype(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal has delivered nothing and is simply repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail();
        if (got == 0) break;
        data.append(buf, got);
        if (data.size() > kMaxProfileSize) {  // grew while being read
            ::close(fd);
            st.st_size = data.size();
            Refuse(fileName, st);
        }
    }
    ::close(fd);
    ok = true;
    return data;
}

// The file's bytes and their lines.
struct TIniProfile {
    QByteArray data;
    // One choice for the whole file: a single invalid UTF-8 sequence makes every line Latin-1.
    // Encode follows the same flag, so that written text matches the bytes around it.
    bool utf8 = true;
    std::vector<Line> lines;

    QString Decode(QByteArrayView bytes) const {
        return utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    }
    QByteArray Encode(const QString& s) const { return utf8 ? s.toUtf8() : s.toLatin1(); }

    // The int is an index into lines. Later headers of the same name are not entered, which is
    // what makes the first one count.
    QHash<QString, int> sections;   // ASCII upper-cased name -> first header line

    // A missing file becomes a profile without lines, so that reads fall back to their defaults
    // and a write starts from nothing. EProfileRefused from ReadProfileFile passes through to the
    // caller.
    explicit TIniProfile(const QString& fileName) {
        bool ok = false;
        data = ReadProfileFile(fileName, ok);
        QStringDecoder probe(QStringDecoder::Utf8);
        // The text itself is not needed; decoding it is what makes hasError() meaningful.
        const QString decoded = probe.decode(data);
        utf8 = !probe.hasError();
        qsizetype pos = 0;
        while (pos < data.size()) {
            qsizetype nl = data.indexOf('\n', pos);
            const qsizetype next = nl < 0 ? data.size() : nl + 1;
            qsizetype end = nl < 0 ? data.size() : nl;
            if (end > pos && data[end - 1] == '\r') --end;
            Line line;
            line.start = pos;
            line.end = end;
            const QString text = Decode(QByteArrayView(data).sliced(pos, end - pos));
            const QString trimmed = TrimBlanks(text);
            if (trimmed.startsWith(QLatin1Char('['))) {
                // What follows the bracket is ignored and a missing bracket is tolerated: "[ Main
                // ] x" and "[Main" both give "Main".
                const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
                line.kind = LineKind::Section;
                line.name = TrimBlanks(close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1));
            } else if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char(';'))) {
                // The search runs on the bytes because valueAt must be a byte offset; "=" is the
                // same single byte in both encodings and never part of a longer UTF-8 sequence. It
                // may run into later lines, hence the comparison with end. The first "=" divides,
                // so "a=b=c" is key "a" with value "b=c", and a line without one stays Other.
                const qsizetype eqBytes = data.indexOf('=', pos);
                if (eqBytes >= 0 && eqBytes < end) {
                    line.kind = LineKind::Key;
                    line.valueAt = eqBytes + 1;
                    line.name = TrimBlanks(Decode(QByteArrayView(data).sliced(pos, eqBytes - pos)));
                    line.value = StripQuotes(TrimBlanks(Decode(QByteArrayView(data).sliced(eqBytes + 1, end - eqBytes - 1))));
                }
            }
            if (line.kind == LineKind::Section) {
                const QString key = UpperCaseAscii(line.name);
                if (!sections.contains(key)) sections.insert(key, int(lines.size()));
            }
            lines.push_back(std::move(line));
            pos = next;
        }
    }

    // Index of the first header of section, -1 when none.
    int FindSection(const QString& section) const {
        return sections.value(UpperCaseAscii(section.left(kMaxName)), -1);
    }

    // One past the last line of the section that starts at header.
    int SectionEnd(int header) const {
        std::size_t i = std::size_t(header) + 1;
        while (i < lines.size() && lines[i].kind != LineKind::Section) ++i;
        return int(i);
    }

    // Takes the -1 of FindSection as it is, so the two calls can be chained without a check
    // between them. The first matching key of the section wins.
    int FindKey(int header, const QString& ident) const {
        if (header < 0) return -1;
        const QString want = ident.left(kMaxName);
        const int end = SectionEnd(header);
        for (int i = header + 1; i < end; ++i)
            if (lines[std::size_t(i)].kind == LineKind::Key && SameTextAscii(lines[std::size_t(i)].name, want)) return i;
        return -1;
    }

    // The first line feed decides for the whole file. An empty file, one without a line feed and
    // one that begins with a line feed get "\r\n".
    QByteArray LineEnd() const {
        const qsizetype nl = data.indexOf('\n');
        return (nl > 0 && data[nl - 1] != '\r') ? QByteArray("\n") : QByteArray("\r\n");
    }
};

namespace {

[[noreturn]] void WriteRefused(const QString& fileName) {
    throw Exception(Format(QStringLiteral("Unable to write to %s"), fileName));
}

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

}  // namespace

// value is assigned only on success. Leading spaces are skipped, but anything behind the number,
// even a blank, makes the text no number.
bool ProfileTextToInt(const QString& text, std::int32_t& value) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' ')) ++i;
    bool hex = false;
    if (i < n && text[i] == QLatin1Char('$')) {
        hex = true;
        ++i;
    } else if (n - i > 2 && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    if (hex) {
        if (i >= n) return false;
        std::uint64_t v = 0;
        for (; i < n; ++i) {
            const int d = HexValue(text[i]);
            if (d < 0) return false;
            v = v * 16 + unsigned(d);
            // Checked after each digit, so v stays below 2^36 and cannot overflow however long the
            // text is.
            if (v > 0xFFFFFFFFull) return false;
        }
        // The upper half of the range comes out negative: "$FFFFFFFF" gives -1 and "$80000000"
        // gives -2147483648.
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return true;
    }
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= n) return false;
    std::int64_t v = 0;
    for (; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < '0' || u > '9') return false;
        v = v * 10 + (u - '0');
        // Lets through one more than the largest positive value, since the sign is applied later:
        // "-2147483648" is accepted, while "2147483648" fails at the second check below.
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > 2147483647LL) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

TIniFile::TIniFile(QString fileName) : fileName_(std::move(fileName)) {}

std::shared_ptr<const TIniProfile> TIniFile::Profile() const {
    struct stat st;
    // A missing file has size -1, which no existing file has, so its appearing or vanishing also
    // counts as a change.
    std::int64_t size = -1, time = 0;
    if (!fileName_.isEmpty() && ::stat(QFile::encodeName(fileName_).constData(), &st) == 0) {
        size = st.st_size;
        time = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    // The stat was taken before parsing, so a change made between the two leaves an older stamp in
    // the cache and the next call parses again. Callers hold the returned pointer while they use
    // its lines, which keeps them alive if the cache is replaced.
    if (!cache_ || size != cacheSize_ || time != cacheTime_) {
        cache_ = std::make_shared<const TIniProfile>(fileName_);
        cacheSize_ = size;
        cacheTime_ = time;
    }
    return cache_;
}

QString TIniFile::ReadString(const QString& section, const QString& ident, const QString& def) const {
    const auto p = Profile();
    const int key = p->FindKey(p->FindSection(section), ident);
    // The default is cut to the limit as well, not only a value from the file.
    return (key < 0 ? def : p->lines[std::size_t(key)].value).left(kMaxValue);
}

std::int32_t TIniFile::ReadInteger(const QString& section, const QString& ident, std::int32_t def) const {
    std::int32_t v = 0;
    // A missing key reads as empty text, which is no number, so missing and malformed values both
    // end in def.
    return ProfileTextToInt(ReadString(section, ident, QString()), v) ? v : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& ident, bool def) const {
    // Every nonzero number is true; a word such as "yes" is no number and gives def.
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

QStringList TIniFile::ReadSections() const {
    const auto p = Profile();
    QStringList names;
    for (std::size_t i = 0; i < p->lines.size(); ++i) {
        const Line& l = p->lines[i];
        // A header whose name leads back to another line is a repetition and is left out.
        if (l.kind == LineKind::Section && p->FindSection(l.name) == int(i)) names << l.name;
    }
    return names;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    const auto p = Profile();
    QStringList keys;
    const int header = p->FindSection(section);
    if (header < 0) return keys;
    // Unlike ReadSections this does not filter repetitions: a key that occurs twice is listed
    // twice.
    for (int i = header + 1; i < p->SectionEnd(header); ++i)
        if (p->lines[std::size_t(i)].kind == LineKind::Key) keys << p->lines[std::size_t(i)].name;
    return keys;
}

bool TIniFile::SectionExists(const QString& section) const { return Profile()->FindSection(section) >= 0; }

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    WriteStrings(section, {{ident, value}});
}

void TIniFile::WriteStrings(const QString& section, const std::vector<std::pair<QString, QString>>& keys) {
    if (fileName_.isEmpty()) WriteRefused(fileName_);
    // Dropped before writing, so the next read parses the file again even if the new content has
    // the old size and time.
    cache_.reset();
    const TIniProfile p(fileName_);
    const QByteArray eol = p.LineEnd();
    const int header = p.FindSection(section);

    // Keys of the section get their new value in their line; the others, in order and each once,
    // go behind the section's last key.
    std::map<int, QString> replaced;                       // line -> new value
    std::vector<std::pair<QString, QString>> added;
    for (const auto& [ident, value] : keys) {
        const int line = p.FindKey(header, ident);
        if (line >= 0) {
            // A key given twice ends with its last value, as it would if written one by one.
            replaced[line] = value;
            continue;
        }
        auto same = std::find_if(added.begin(), added.end(), [&](const auto& a) { return SameTextAscii(a.first, ident.left(kMaxName)); });
        if (same != added.end())
            same->second = value;
        else
            added.emplace_back(ident.left(kMaxName), value);
    }
    QByteArray addedLines;
    for (const auto& [ident, value] : added) addedLines += p.Encode(ident) + '=' + p.Encode(value) + eol;

    QByteArray out = p.data;
    if (header >= 0) {
        // Insertion comes before the replacements: it lands behind the section's last key, hence
        // behind every line in replaced, and leaves their offsets valid.
        if (!addedLines.isEmpty()) {
            int after = header;
            for (int i = header + 1; i < p.SectionEnd(header); ++i)
                if (p.lines[std::size_t(i)].kind == LineKind::Key) after = i;
            // end stops before a carriage return, so the loop goes on to the line feed. If there
            // is none, the line is the file's last and needs a line end before the new keys.
            qsizetype at = p.lines[std::size_t(after)].end;
            while (at < out.size() && out[at] != '\n') ++at;
            if (at < out.size())
                out.insert(at + 1, addedLines);
            else
                out.append(eol + addedLines);
        }
        // From the back, so that the offsets before each edit stay valid.
        for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
            const Line& l = p.lines[std::size_t(it->first)];
            // Everything behind "=" goes, including blanks and quotes around the old value: "a= 1
            // " written with 2 becomes "a=2".
            out.replace(l.valueAt, l.end - l.valueAt, p.Encode(it->second));
        }
    } else {
        // The first step ends an unfinished last line, the second puts an empty line before the
        // new header unless the last line is already empty. Adding k=v in section B to "[A]\nx=1"
        // gives "[A]\nx=1\n\n[B]\nk=v\n".
        if (!out.isEmpty() && !out.endsWith('\n')) out.append(eol);
        if (!p.lines.empty() && p.lines.back().end > p.lines.back().start) out.append(eol);
        out.append('[' + p.Encode(section.left(kMaxName)) + ']' + eol + addedLines);
    }

    // The bytes go to a temporary file that takes the old one's place at commit, so a failed write
    // leaves the old content. With the fallback, the file is written directly where no temporary
    // file can be created, and that protection does not apply.
    QSaveFile f(fileName_);
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit()) WriteRefused(fileName_);
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, std::int32_t value) {
    WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteInteger(section, ident, value ? 1 : 0);
}
