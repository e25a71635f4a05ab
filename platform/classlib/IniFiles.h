#pragma once
// TIniFile: an INI file read and written key by key with private-profile semantics. Reads see
// the file as it is on disk; each write rewrites it at once.
//
// - Section and key names match without regard to ASCII letter case; the first of repeated
//   sections or keys counts. Lines beginning with ";" are comments.
// - Values lose surrounding blanks and one pair of enclosing quotes; a text value holds at most
//   1023 characters (255 in the 16-bit build, whose names hold at most 127).
// - A write replaces the value of an existing key in its line, adds a missing key behind its
//   section's last key and a missing section at the end; every other byte stays as it was.
// - A write that cannot be stored raises Exception "Unable to write to <file>".
// - A file that is neither a regular file nor a directory, or larger than kMaxProfileSize, is
//   refused before a byte of it is read: reads and writes raise EProfileRefused.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "SysUtils.h"

// Far beyond any real profile; a file that size is something else named by mistake.
inline constexpr std::int64_t kMaxProfileSize = 64ll * 1024 * 1024;

class EProfileRefused : public Exception {
public:
    using Exception::Exception;
};

// Raises EProfileRefused when fileName exists and is neither a regular file nor a directory (a FIFO
// would block the reader, a device never ends) or is larger than kMaxProfileSize; a missing file
// or a directory passes.
void CheckProfileFile(const QString& fileName);

// The whole file, refused as CheckProfileFile does and never blocking on what it opens. A missing
// file gives nothing and ok false; otherwise, ok false says the file could not be opened or read.
QByteArray ReadProfileFile(const QString& fileName, bool& ok);

class TIniFile {
public:
    explicit TIniFile(QString fileName);
    virtual ~TIniFile() = default;

    const QString& FileName() const { return fileName_; }

    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    // The value read as text and converted: "$" and hexadecimal digits, or in a text longer than
    // two characters "0x"/"0X" and hexadecimal digits, as a 32-bit pattern; or decimal with an
    // optional sign within the 32-bit range. Anything else, missing or empty gives def.
    std::int32_t ReadInteger(const QString& section, const QString& ident, std::int32_t def) const;
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    // Section names in file order, each once.
    QStringList ReadSections() const;
    // Key names of a section in file order.
    QStringList ReadSection(const QString& section) const;
    bool SectionExists(const QString& section) const;

    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, std::int32_t value);
    void WriteBool(const QString& section, const QString& ident, bool value);
    // Several keys of one section, with the result of writing them one by one, in one rewrite.
    void WriteStrings(const QString& section, const std::vector<std::pair<QString, QString>>& keys);

private:
    // The parsed file, kept while the file on disk keeps its size and modification time.
    std::shared_ptr<const struct TIniProfile> Profile() const;

    QString fileName_;
    mutable std::shared_ptr<const struct TIniProfile> cache_;
    mutable std::int64_t cacheSize_ = -1;
    mutable std::int64_t cacheTime_ = 0;
};

// The integer conversion of ReadInteger on its own: false when text is no number.
bool ProfileTextToInt(const QString& text, std::int32_t& value);
