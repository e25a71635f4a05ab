/*
 * Checks which lines of a configuration file count as section headers, and what the reader does
 * with an empty, absent or unreadable file. The helper writes the given bytes to a file in a
 * temporary directory and reads the names into a list that already holds an entry, so an old entry
 * that survived would show up in the comparisons.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Fixtures.h"
#include "IniFileEx.h"
#include "SysUtils.h"

using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

QStringList Sections(const TempDir& dir, const std::string& text) {
    const std::filesystem::path file = dir.path() / "ORDALO16.CFG";
    WriteFileBytes(file, text);
    QStringList names{QStringLiteral("left over")};
    TIniFileEx(QString::fromStdString(file.string())).ReadSections(names);
    return names;
}

}  // namespace

TEST(IniFileEx, HeadersAreLinesInBracketsWithoutTheBlanksAroundThem) {
    TempDir dir;
    const std::string longHeader = "[" + std::string(254, 'L') + "]";   // 256 characters: "]" is cut
    const std::string text =
        "; comment [NOT.DB]\r\n"
        "[Settings]\r\n"
        "Database=/data/\r\n"
        "   [ORDERS.DB]   \r\n"
        "IndicesTotal=1\r\n"
        "\t[TAB.DB]\r\n"
        "[NOTE.DB] ; behind\r\n"
        "[ENDS.DB ]\r\n"
        "[]\r\n"
        "[\r\n"
        "[ORDERS.DB]\n"
        "[x] \t\r\n" +
        longHeader + "\r\n" +
        "[" + std::string(253, 'K') + "]\r\n"
        "[LAST.DBF]";
    // Spaces around a header are trimmed but tabs are not, so the TAB.DB and x lines give no name.
    // The blank inside the brackets stays, "[]" gives an empty name, and a repeated header is
    // listed again. The K line has 255 characters and still keeps its "]".
    EXPECT_EQ(Sections(dir, text),
              (QStringList{QStringLiteral("Settings"), QStringLiteral("ORDERS.DB"), QStringLiteral("ENDS.DB "),
                           QString(), QStringLiteral("ORDERS.DB"), QString(253, QLatin1Char('K')),
                           QStringLiteral("LAST.DBF")}));
}

TEST(IniFileEx, EmptyFileGivesNoNamesAndFailuresRaise) {
    TempDir dir;
    EXPECT_TRUE(Sections(dir, "").isEmpty());
    EXPECT_TRUE(Sections(dir, "Database=x\r\n").isEmpty());

    QStringList names{QStringLiteral("old")};
    EXPECT_THROW(TIniFileEx(QString::fromStdString((dir.path() / "missing.cfg").string())).ReadSections(names),
                 EInOutError);
    // The list is emptied even when the file cannot be opened.
    EXPECT_TRUE(names.isEmpty());
    EXPECT_THROW(TIniFileEx(QString::fromStdString(dir.str())).ReadSections(names), EInOutError);
}
