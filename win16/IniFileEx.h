#pragma once
// TIniFileEx: the configuration file's section names read from the file as plain text, line by
// line, in file order and as often as they stand there.

#include <QStringList>

#include "IniFiles.h"

class TIniFileEx : public TIniFile {
public:
    using TIniFile::TIniFile;

    // Replaces strings with the names of the section headers: lines that, without the blanks
    // around them (code 32 only), are at least two characters long and start with "[" and end
    // with "]". A line counts with its first 255 characters. Raises EInOutError when the file
    // cannot be opened or read.
    void ReadSections(QStringList& strings) const;
};
