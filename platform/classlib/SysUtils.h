#pragma once
// Run-time library stand-ins: the exception classes, message formatting, the string table, text
// helpers and the file-system queries the program makes.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <variant>
#include <vector>

// The base of every exception the program raises or catches.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString& Message() const { return message_; }
    void SetMessage(const QString& message);
    const char* what() const noexcept override;

private:
    QString message_;
    std::string utf8_;
};

// The silent abort: ends the current action and shows nothing.
class EAbort : public Exception {
public:
    EAbort();
    explicit EAbort(QString message);
};

// An input/output failure; ErrorCode is the system's error number (errno).
class EInOutError : public Exception {
public:
    EInOutError(QString message, int errorCode);
    // The system's text for errorCode.
    explicit EInOutError(int errorCode);
    int ErrorCode() const { return errorCode_; }

private:
    int errorCode_;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Errors of the data-access classes (EDBEngineError derives from it).
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

[[noreturn]] void Abort();

// One argument of Format: a text or an integer.
using TFormatArg = std::variant<QString, std::int64_t>;

// The run-time library's Format: "%s" takes a text, "%d" an integer, "%u" an unsigned and "%x" a
// hexadecimal integer; "%%" is a percent sign. An index ("%1:s"), "-" (left-justify), a width and
// a precision may stand between "%" and the letter. A missing or mismatched argument raises
// EConvertError "Format '%s' invalid or incompatible with argument".
QString FormatV(const QString& fmt, const std::vector<TFormatArg>& args);

namespace classlib::detail {
inline TFormatArg ToFormatArg(const QString& s) { return s; }
inline TFormatArg ToFormatArg(const char* s) { return QString::fromUtf8(s); }
template <class T>
    requires std::is_integral_v<T>
TFormatArg ToFormatArg(T v) { return static_cast<std::int64_t>(v); }
}  // namespace classlib::detail

template <class... Args>
QString Format(const QString& fmt, const Args&... args) {
    return FormatV(fmt, {classlib::detail::ToFormatArg(args)...});
}

// The text of a string-table id, read through a buffer of 1024 bytes (so cut at 1023 characters);
// empty when the id is not in the table.
QString LoadStr(int id);

// Removes leading and trailing characters with a code of 32 and below.
QString Trim(const QString& s);
// Letters a to z upper-cased, nothing else changed.
QString UpperCaseAscii(const QString& s);
// Equal when equal after ASCII upper-casing.
bool SameTextAscii(const QString& a, const QString& b);

QString IntToStr(std::int64_t v);

// The platform's directory separator, which the program calls the backslash.
inline constexpr QChar kPathDelim = QLatin1Char('/');

// Everything up to and including the last separator; empty when there is none.
QString ExtractFilePath(const QString& fileName);
// The part after the last separator.
QString ExtractFileName(const QString& fileName);
// From the last "." after the last separator to the end; empty when there is none.
QString ExtractFileExt(const QString& fileName);
// fileName with its extension (from the last ".") replaced by ext.
QString ChangeFileExt(const QString& fileName, const QString& ext);
// An absolute path: a relative name taken against the current directory.
QString ExpandFileName(const QString& fileName);

// These two take a short alias for its entry in the 16-bit build (ShortNames.h).
bool FileExists(const QString& fileName);       // an existing file that is not a directory
bool DirectoryExists(const QString& dirName);   // an existing directory
bool DeleteFile(const QString& fileName);       // false when it could not be deleted

// Write bytes at the end of a file (created when missing, never truncated), or into a file created
// anew; EInOutError with the system's error when it cannot be created, opened, written or closed.
void AppendBytesToFile(const QString& fileName, const QByteArray& bytes);
void CreateFileWithBytes(const QString& fileName, const QByteArray& bytes);

// File attributes as the file search reports them.
inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faSysFile = 0x04;
inline constexpr int faVolumeID = 0x08;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;
inline constexpr int faAnyFile = 0x3F;

struct TSearchRec {
    QString Name;        // the name as the file system has it, without directory
    int Attr = 0;
    std::int64_t Size = 0;
};

// True when name matches mask, where "*" stands for any run of characters and "?" for one;
// letters compare without regard to ASCII case (tables come from a case-blind file system).
bool MatchesMask(const QString& name, const QString& mask);

// The entries of the mask's directory whose names match the mask's name part, in the order the
// file system returns them. Directories are reported only when attr includes faDirectory;
// "." and ".." are never reported. The 16-bit build reports each entry by its short alias
// (ShortNames.h), and the mask may match either name. An empty result when nothing matches or the directory is
// missing.
std::vector<TSearchRec> FindFiles(const QString& mask, int attr);

// As FindFiles, with the entries chosen by `wanted` (the entry's name and the name it is reported
// by) instead of a mask: one listing of the directory, and only the entries chosen are looked at.
std::vector<TSearchRec> FindFilesWhere(const QString& dir, int attr,
                                       const std::function<bool(const QString& name, const QString& shown)>& wanted);

// The critical-error mode: the calls stay so the structure stays, but there is nothing to switch
// on this platform.
class TErrorModeGuard {
public:
    TErrorModeGuard() {}
    ~TErrorModeGuard() {}
    TErrorModeGuard(const TErrorModeGuard&) = delete;
    TErrorModeGuard& operator=(const TErrorModeGuard&) = delete;
};
