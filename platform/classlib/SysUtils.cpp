/*
 * Supplies the exception classes, text formatting, ASCII text helpers, file name functions, file
 * operations and directory search that other code such as the INI reader builds on. Failures are
 * reported in two ways: formatting and byte writing throw, while the file tests, DeleteFile and
 * the searches answer false or leave entries out. FileExists and DeleteFile send their name
 * through LongFileName first, so that a short alias reported by FindFiles in the 16-bit build
 * leads back to its entry. FindFiles is a mask test laid over FindFilesWhere, which does the
 * listing.
 */
#include "SysUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ShortNames.h"
#include "StringTable.h"
#include "Variant.h"

// utf8_ is made from message_, as the parameter has already been moved from.
Exception::Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
Exception::~Exception() = default;

// Both forms change together; otherwise what() would go on returning the old text.
void Exception::SetMessage(const QString& message) {
    message_ = message;
    utf8_ = message_.toStdString();
}

// The pointer refers to the stored copy, so it holds until SetMessage or the end of the exception
// object.
const char* Exception::what() const noexcept { return utf8_.c_str(); }

EAbort::EAbort() : Exception(QStringLiteral("Operation aborted")) {}
EAbort::EAbort(QString message) : Exception(std::move(message)) {}

EInOutError::EInOutError(QString message, int errorCode) : Exception(std::move(message)), errorCode_(errorCode) {}
// strerror returns text in the locale's encoding, hence the local 8-bit conversion.
EInOutError::EInOutError(int errorCode)
    : Exception(QString::fromLocal8Bit(std::strerror(errorCode))), errorCode_(errorCode) {}

void Abort() { throw EAbort(); }

// ---- Format

namespace {

[[noreturn]] void FormatError(const QString& fmt) {
    // Uses QString::arg, so that reporting a bad format does not go through the formatter again.
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt));
}

}  // namespace

// next is the argument the next specifier takes. An explicit index moves it and later specifiers
// carry on from there: "%1:s %s" uses arguments 1 and 2, counted from 0. Too few arguments or one
// of the wrong type throw EConvertError; surplus ones are ignored.
QString FormatV(const QString& fmt, const std::vector<TFormatArg>& args) {
    QString out;
    std::size_t next = 0;
    const qsizetype n = fmt.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = fmt[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (++i >= n) FormatError(fmt);
        if (fmt[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        // [index ":"] ["-"] [width] ["." precision] type
        auto readNumber = [&](int& value) {
            // Tells "no digits" from the number 0, which the index test below relies on.
            bool any = false;
            value = 0;
            while (i < n && fmt[i].isDigit() && fmt[i].unicode() < 128) {
                value = value * 10 + (fmt[i].unicode() - '0');
                ++i;
                any = true;
            }
            return any;
        };
        int number = 0;
        const qsizetype start = i;
        if (readNumber(number) && i < n && fmt[i] == QLatin1Char(':')) {
            next = std::size_t(number);
            ++i;
        } else {
            // The digits were not followed by ":", so they are read again as the width: "%5d" has
            // width 5 and no index.
            i = start;
        }
        bool left = false;
        if (i < n && fmt[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        int width = 0;
        readNumber(width);
        int precision = -1;
        if (i < n && fmt[i] == QLatin1Char('.')) {
            ++i;
            // A dot without digits sets the precision to 0, so "%.s" gives an empty piece; -1
            // remains only when there is no dot.
            readNumber(precision);
        }
        if (i >= n) FormatError(fmt);
        const char type = char(fmt[i].toLower().unicode());
        if (next >= args.size()) FormatError(fmt);
        const TFormatArg& arg = args[next++];
        QString piece;
        if (type == 's') {
            const QString* s = std::get_if<QString>(&arg);
            if (!s) FormatError(fmt);
            piece = precision >= 0 ? s->left(precision) : *s;
        } else if (type == 'd' || type == 'u' || type == 'x') {
            const std::int64_t* v = std::get_if<std::int64_t>(&arg);
            if (!v) FormatError(fmt);
            QString digits;
            bool negative = false;
            if (type == 'd') {
                negative = *v < 0;
                // Negated as an unsigned number, because the magnitude of the smallest 64-bit
                // value, 9223372036854775808, does not fit the signed type.
                digits = QString::number(negative ? -static_cast<unsigned long long>(*v) : static_cast<unsigned long long>(*v));
            } else if (type == 'u') {
                // Only the low 32 bits count here and for "x": -1 gives 4294967295 and FFFFFFFF.
                digits = QString::number(static_cast<std::uint32_t>(*v));
            } else {
                digits = QString::number(static_cast<std::uint32_t>(*v), 16).toUpper();
            }
            // Precision is a minimum number of digits, the sign not included: "%.3d" with -5 gives
            // "-005".
            if (precision > 0 && digits.size() < precision) digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
            piece = negative ? QLatin1Char('-') + digits : digits;
        } else {
            FormatError(fmt);
        }
        // Width only ever adds blanks; a longer piece is not cut. With 42, "%5d" puts three blanks
        // in front and "%-5d" three behind.
        if (piece.size() < width) {
            const QString pad(width - piece.size(), QLatin1Char(' '));
            piece = left ? piece + pad : pad + piece;
        }
        out += piece;
    }
    return out;
}

// ---- String table

QString LoadStr(int id) {
    const char16_t* text = FindStringResource(id);
    // An unknown id gives an empty string, not an error.
    if (!text) return {};
    return QString::fromUtf16(text).left(1023);
}

// ---- Text helpers

QString Trim(const QString& s) {
    // Drops control characters as well as blanks, everything up to code 32.
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32) ++b;
    while (e > b && s[e - 1].unicode() <= 32) --e;
    return s.mid(b, e - b);
}

// Letters outside a to z stay as they are and the length never changes, which lets SameTextAscii
// compare the sizes first.
QString UpperCaseAscii(const QString& s) {
    QString r = s;
    for (QChar& c : r)
        if (c.unicode() >= 'a' && c.unicode() <= 'z') c = QChar(c.unicode() - 32);
    return r;
}

bool SameTextAscii(const QString& a, const QString& b) {
    return a.size() == b.size() && UpperCaseAscii(a) == UpperCaseAscii(b);
}

QString IntToStr(std::int64_t v) { return QString::number(v); }

// ---- File names

QString ExtractFilePath(const QString& fileName) {
    // The delimiter stays with the path, so path and ExtractFileName put together give the
    // original name again.
    const qsizetype p = fileName.lastIndexOf(kPathDelim);
    return p < 0 ? QString() : fileName.left(p + 1);
}

QString ExtractFileName(const QString& fileName) { return fileName.mid(fileName.lastIndexOf(kPathDelim) + 1); }

QString ExtractFileExt(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // The dot must stand behind the last delimiter, so that a dot in a directory's name is not
    // taken for an extension. The result includes the dot.
    return dot > fileName.lastIndexOf(kPathDelim) ? fileName.mid(dot) : QString();
}

QString ChangeFileExt(const QString& fileName, const QString& ext) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // ext is appended as given and must bring its own dot; an empty one removes the extension.
    const QString base = dot > fileName.lastIndexOf(kPathDelim) ? fileName.left(dot) : fileName;
    return base + ext;
}

QString ExpandFileName(const QString& fileName) {
    if (fileName.isEmpty()) return QDir::currentPath() + kPathDelim;
    // cleanPath drops a trailing delimiter, so it is put back when the caller gave one. The root
    // is left out, as it keeps its delimiter and would get two.
    return QDir::cleanPath(QDir::current().absoluteFilePath(fileName)) +
           (fileName.endsWith(kPathDelim) && fileName.size() > 1 ? QString(kPathDelim) : QString());
}

bool FileExists(const QString& name) {
    if (name.isEmpty()) return false;
    const QString fileName = LongFileName(name);
    struct stat st;
    // stat follows links, so a link to nothing does not exist here, while a device or FIFO counts
    // as a file.
    return ::stat(QFile::encodeName(fileName).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const QString& dirName) {
    if (dirName.isEmpty()) return false;
    struct stat st;
    return ::stat(QFile::encodeName(dirName).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const QString& name) {
    if (name.isEmpty()) return false;
    const QString fileName = LongFileName(name);
    // A read-only file stays, as on the platform the tables come from.
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st;
    // lstat looks at the entry itself: a link is judged and removed as a link, and its target
    // stays.
    if (::lstat(path.constData(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // unlink depends on the directory's permissions, not the file's, so it would remove a
    // read-only file without this test.
    if (!(st.st_mode & S_IWUSR)) return false;
    return ::unlink(path.constData()) == 0;
}

// mode decides what happens to existing content, O_APPEND keeping it and O_TRUNC emptying it; a
// missing file is created either way.
static void WriteBytes(const QString& fileName, const QByteArray& bytes, int mode) {
    // Non-blocking open: a FIFO nobody reads fails at once (ENXIO) instead of waiting for ever.
    const int fd =
        ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | mode, 0666);
    if (fd < 0) throw EInOutError(errno);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    qsizetype done = 0;
    // write may take fewer bytes than offered, so the loop goes on from done until all are out.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Kept before close can change errno; a write of 0 bytes sets none, so EIO stands in.
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            throw EInOutError(err);
        }
        done += n;
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) throw EInOutError(errno);
}

// O_APPEND: every write lands at the current end, so lines of other writers are never overwritten.
void AppendBytesToFile(const QString& fileName, const QByteArray& bytes) { WriteBytes(fileName, bytes, O_APPEND); }
void CreateFileWithBytes(const QString& fileName, const QByteArray& bytes) { WriteBytes(fileName, bytes, O_TRUNC); }

// ---- File search

static inline char16_t AsciiUpper(char16_t c) { return (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c; }

bool MatchesMask(const QString& name, const QString& mask) {
    // Iterative glob with back-tracking to the last "*".
    qsizetype n = 0, m = 0, starM = -1, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            // Remembers the star and the place in the name where the mask behind it is tried; at
            // first the star covers nothing.
            starM = m++;
            starN = n;
        } else if (m < mask.size() &&
                   (mask[m] == QLatin1Char('?') || AsciiUpper(mask[m].unicode()) == AsciiUpper(name[n].unicode()))) {
            ++m;
            ++n;
        } else if (starM >= 0) {
            // On a mismatch the star takes one more character and the rest of the mask starts
            // over. For "abab" and "*ab" the mask is used up after the first "ab", so the star
            // grows to "ab" and the second try reaches both ends.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == QLatin1Char('*')) ++m;
    return m == mask.size();
}

std::vector<TSearchRec> FindFiles(const QString& mask, int attr) {
    const QString pattern = ExtractFileName(mask);
    // Wildcards work in the last component only; a mask that ends in a delimiter has none and
    // finds nothing.
    if (pattern.isEmpty()) return {};
    return FindFilesWhere(ExtractFilePath(mask), attr, [&](const QString& name, const QString& shown) {
        return MatchesMask(name, pattern) || MatchesMask(shown, pattern);
    });
}

std::vector<TSearchRec> FindFilesWhere(const QString& dir, int attr,
                                       const std::function<bool(const QString& name, const QString& shown)>& wanted) {
    std::vector<TSearchRec> found;
    const QByteArray dirPath = QFile::encodeName(dir.isEmpty() ? QStringLiteral(".") : dir);
    // The 16-bit build reports each entry by its short alias; a mask matches either name.
    QHash<QString, QString> aliases;
    if constexpr (classlib::kIs16Bit) {
        const QStringList entries = DirectoryEntries(dir);
        const QStringList shortNames = ShortNames(entries);
        for (qsizetype i = 0; i < entries.size(); ++i) aliases.insert(entries[i], shortNames[i]);
    }
    DIR* d = ::opendir(dirPath.constData());
    if (!d) return found;
    while (dirent* e = ::readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
        // Without aliases, as in the 32-bit build, or for an entry that appeared after the aliases
        // were made, the real name is shown.
        const QString shown = aliases.value(name, name);
        // Asked before stat, so entries the caller does not want cost no further system call.
        if (!wanted(name, shown)) continue;
        struct stat st;
        const QByteArray full = dirPath + '/' + e->d_name;
        // An entry deleted since it was listed, or a link to nothing, is left out without an
        // error.
        if (::stat(full.constData(), &st) != 0) continue;
        TSearchRec rec;
        rec.Name = shown;
        rec.Size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
        if (S_ISDIR(st.st_mode)) {
            rec.Attr |= faDirectory;
        } else {
            rec.Attr |= faArchive;
            if (!S_ISREG(st.st_mode)) rec.Attr |= faSysFile;
        }
        if (!(st.st_mode & S_IWUSR)) rec.Attr |= faReadOnly;
        if (name.startsWith(QLatin1Char('.'))) rec.Attr |= faHidden;
        // attr decides about directories only; hidden, read-only and system entries are returned
        // whether asked for or not, with their bits set in Attr.
        if ((rec.Attr & faDirectory) && !(attr & faDirectory)) continue;
        found.push_back(rec);
    }
    ::closedir(d);
    // The entries come in the order the directory yields them, unsorted.
    return found;
}
