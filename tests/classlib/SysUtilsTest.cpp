/*
 * Tests the general helpers the program builds on: text formatting, the string table, trimming and
 * case folding, file names and searches, and index definitions. Most checks compare a call with a
 * literal result, while the file search runs on real files in a temporary directory. Some
 * expectations depend on classlib::kIs16Bit, so the same tests serve both builds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Fixtures.h"
#include "IndexDefs.h"
#include "SysUtils.h"
#include "Variant.h"

using testsupport::TempDir;

TEST(Format, FollowsTheRunTimeLibraryRules) {
    EXPECT_EQ(Format(QStringLiteral("Section %s and No.%d)"), QStringLiteral("ORDERS.DB"), 2),
              QStringLiteral("Section ORDERS.DB and No.2)"));
    EXPECT_EQ(Format(QStringLiteral("entry %s in"), QStringLiteral(" Uniq")), QStringLiteral("entry  Uniq in"));
    EXPECT_EQ(Format(QStringLiteral("file %s does"), QString()), QStringLiteral("file  does"));
    EXPECT_EQ(Format(QStringLiteral("100%% %d"), -7), QStringLiteral("100% -7"));
    // Width pads with blanks, on the left by default and on the right after a minus sign; a
    // precision pads a number with zeros, so 5 becomes 005. Hexadecimal digits come out in upper
    // case.
    EXPECT_EQ(Format(QStringLiteral("[%5d|%-4s|%.3d|%x]"), 42, QStringLiteral("ab"), 5, 255), QStringLiteral("[   42|ab  |005|FF]"));
    // An explicit index also moves the position for what follows: %1:s takes "b", %0:s takes "a",
    // and the plain %s goes on with argument 1, giving "b" again.
    EXPECT_EQ(Format(QStringLiteral("%1:s %0:s %s"), QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("b a b"));
    // Too few arguments, a text for %d, an unknown letter, a trailing "%".
    EXPECT_THROW(Format(QStringLiteral("%s %s"), QStringLiteral("a")), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%d"), QStringLiteral("a")), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%q"), 1), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("50%")), EConvertError);
}

TEST(StringTable, LoadsByIdAndGivesEmptyForUnknownIds) {
    EXPECT_EQ(LoadStr(16398), QStringLiteral("Configuration file %s does not exist"));
    EXPECT_EQ(LoadStr(65488), QStringLiteral("January"));
    EXPECT_EQ(LoadStr(65517), QStringLiteral("Saturday"));
    // The table lookup gives a null pointer for this id, which LoadStr turns into an empty string.
    EXPECT_EQ(LoadStr(12345), QString());
    EXPECT_TRUE(LoadStr(16400).contains(QString::fromLatin1(classlib::kIs16Bit ? "32Kb" : "56Kb")));
}

TEST(TextHelpers, TrimAndAsciiCase) {
    // Control characters such as \x01 are trimmed like blanks, not just the usual white space.
    EXPECT_EQ(Trim(QStringLiteral("\t \x01 Unique \r\n")), QStringLiteral("Unique"));
    EXPECT_EQ(Trim(QStringLiteral(" \t ")), QString());
    // Only a to z fold: "ß" must not become "SS", "é" stays.
    EXPECT_EQ(UpperCaseAscii(QStringLiteral("orders.db \u00DF\u00E9")), QStringLiteral("ORDERS.DB \u00DF\u00E9"));
    EXPECT_TRUE(SameTextAscii(QStringLiteral("Settings"), QStringLiteral("sETTINGS")));
    EXPECT_FALSE(SameTextAscii(QStringLiteral("\u00E9"), QStringLiteral("\u00C9")));
}

TEST(FileNames, PartsOfAPath) {
    // The dot belongs to a directory name, so the file has no extension; only a dot after the last
    // slash counts.
    EXPECT_EQ(ExtractFileExt(QStringLiteral("/a.b/ORDERS")), QString());
    EXPECT_EQ(ExtractFileExt(QStringLiteral("/a/x.tar.DBF")), QStringLiteral(".DBF"));
    EXPECT_EQ(ExtractFilePath(QStringLiteral("/a/b/ORDERS.DB")), QStringLiteral("/a/b/"));
    EXPECT_EQ(ExtractFileName(QStringLiteral("/a/b/ORDERS.DB")), QStringLiteral("ORDERS.DB"));
    // The new extension is taken as plain text, so a wildcard can be put in to make a search mask.
    EXPECT_EQ(ChangeFileExt(QStringLiteral("/d/ORDERS.DB"), QStringLiteral(".X*")), QStringLiteral("/d/ORDERS.X*"));
    EXPECT_EQ(ChangeFileExt(QStringLiteral("/d.x/ORDERS"), QStringLiteral(".PX")), QStringLiteral("/d.x/ORDERS.PX"));
}

TEST(FileSearch, MasksMatchWithoutAsciiCase) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    // A question mark stands for exactly one character, so ORDERS.DX fails against ORDERS.?DX. For
    // "abcabd" and "*abd" the first "ab" leads to a dead end at "c", and the match succeeds only
    // if the star then takes more characters. The mask must cover the whole name, as XORDERS.DB
    // shows.
    const Case cases[] = {
        {"orders.db", "*.DB", true},   {"ORDERS.DBF", "*.DB", false}, {"ORDERS.X01", "ORDERS.X*", true},
        {"orders.mdx", "ORDERS.?DX", true}, {"ORDERS.DX", "ORDERS.?DX", false}, {"a", "*", true},
        {"", "*", true},               {"ORDERS.DB", "ORDERS.DB", true}, {"XORDERS.DB", "ORDERS.DB", false},
        {"abcabd", "*abd", true},      {"ab", "a?c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesMask(QString::fromLatin1(c.name), QString::fromLatin1(c.mask)), c.match) << c.name << " " << c.mask;
}

TEST(FileSearch, FindsFilesAndDirectoriesOnlyWhenAsked) {
    TempDir dir;
    std::ofstream(dir.path() / "Orders.DB") << "x";
    std::ofstream(dir.path() / "cust.db") << "xyz";
    // A directory whose name fits the mask, so that only the attribute argument decides whether it
    // is reported.
    std::filesystem::create_directory(dir.path() / "sub.db");
    const QString mask = QString::fromStdString(dir.str()) + QStringLiteral("/*.DB");
    auto names = [](const std::vector<TSearchRec>& v) {
        QStringList r;
        for (const auto& e : v) r << e.Name;
        r.sort();
        return r;
    };
    // The 16-bit build reports the short (upper-case) names.
    const bool k16 = classlib::kIs16Bit;
    const QString orders = k16 ? QStringLiteral("ORDERS.DB") : QStringLiteral("Orders.DB");
    const QString cust = k16 ? QStringLiteral("CUST.DB") : QStringLiteral("cust.db");
    const QString sub = k16 ? QStringLiteral("SUB.DB") : QStringLiteral("sub.db");
    // Both sides are sorted the same way, since the search order is not part of the check and the
    // upper-case names of the 16-bit build may sort differently.
    auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    EXPECT_EQ(names(FindFiles(mask, faArchive)), sorted({orders, cust}));
    const auto all = FindFiles(mask, faAnyFile);
    EXPECT_EQ(names(all), sorted({orders, cust, sub}));
    for (const auto& e : all) {
        if (e.Name == sub) {
            EXPECT_TRUE(e.Attr & faDirectory);
        }
        if (e.Name == cust) {
            EXPECT_EQ(e.Size, 3);
        }
    }
    // Searching a directory that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(FindFiles(QString::fromStdString(dir.str()) + QStringLiteral("/nodir/*"), faAnyFile).empty());
}

TEST(IndexDefs, RefusesDuplicateNamesIgnoringCase) {
    TIndexDefs defs;
    defs.Add(QString(), QStringLiteral("ID"), {TIndexOption::ixPrimary});
    defs.Add(QStringLiteral("ByName"), QStringLiteral("Last;First"), {TIndexOption::ixCaseInsensitive});
    try {
        defs.Add(QStringLiteral("BYNAME"), QStringLiteral("X"), {});
        FAIL() << "no exception";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Duplicate index name 'BYNAME'"));
    }
    EXPECT_THROW(defs.Add(QString(), QStringLiteral("Y"), {}), EDatabaseError);   // two empty names are equal
    // The two refused calls must leave the list as it was, with only the first two definitions in
    // it.
    EXPECT_EQ(defs.Count(), 2);
    EXPECT_EQ(defs.IndexOf(QStringLiteral("byname")), 1);
    EXPECT_EQ(defs.Find(QStringLiteral("none")), nullptr);
}

TEST(IndexOptions, OneBytePerFlagInBitOrder) {
    const TIndexOptions o{TIndexOption::ixPrimary, TIndexOption::ixUnique, TIndexOption::ixExpression};
    // The value 0x13 is 0x01 + 0x02 + 0x10, one bit for each of the three options.
    EXPECT_EQ(o.Bits(), 0x13);
    // Only the five low bits stand for options, so FromBits drops the upper three and 0xFF becomes
    // 0x1F.
    EXPECT_EQ(TIndexOptions::FromBits(0xFF).Bits(), 0x1F);
    EXPECT_TRUE(TIndexOptions{}.Empty());
}
