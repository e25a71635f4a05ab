/*
 * Checks how long file names are turned into short upper-case aliases of at most eight characters
 * plus extension, and how file functions accept those aliases. The first tests work on plain name
 * lists without touching the disk. The last one creates real files, finds them by mask and then
 * resolves, tests and deletes them through their aliases.
 */
#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "Fixtures.h"
#include "ShortNames.h"
#include "SysUtils.h"

using testsupport::TempDir;

namespace {

// Pairs names with aliases by position, so ShortNames must return one alias per name in the order
// given. Keys keep their case, which lets "x.DBF" and "x.dbf" stand side by side.
QHash<QString, QString> AliasMap(const QStringList& names) {
    const QStringList aliases = ShortNames(names);
    QHash<QString, QString> map;
    for (qsizetype i = 0; i < names.size(); ++i) map.insert(names[i], aliases[i]);
    return map;
}

}  // namespace

TEST(ShortNames, AliasesAreShortUniqueAndKeepCompanionsTogether) {
    // Blanks are dropped, characters such as "+" and "ß" become "_", and a base that needs a tail
    // is cut to make room for it. "Long Orders" shortens to LONGOR, where ~1 is already a real
    // name, so the table and its companions share ~2 and "Long Ordinal" gets ~3.
    const std::pair<const char*, const char*> cases[] = {
        {"Orders.DB", "ORDERS.DB"},         // short once upper-cased
        {"CUST.DBF", "CUST.DBF"},
        {"Long Orders.DB", "LONGOR~2.DB"},  // ~1 is a real name
        {"Long Orders.PX", "LONGOR~2.PX"},
        {"Long Orders.X02", "LONGOR~2.X02"},
        {"long orders.x03", "LONGOR~2.X03"},  // companions are found without regard to case
        {"Long Ordinal.DB", "LONGOR~3.DB"},
        {"LONGOR~1.DB", "LONGOR~1.DB"},
        {"ORDERS.DB", "ORDERS.DB"},         // the exact short name wins over "Orders.DB"...
        {"a b.db", "AB~1.DB"},
        {"x.DBF", "X.DBF"},
        {"x.dbf", "X~1.DBF"},               // ...and an extension over the same one in other case
        {"x.dbf3", "X~2.DBF"},
        {".hidden", "HIDDEN~1"},
        {"plus+sign.db", "PLUS_S~1.DB"},
        {"Straße.db", "STRA_E~1.DB"},
        {"README", "README"},
    };
    QStringList names;
    for (const auto& c : cases) names << QString::fromUtf8(c.first);
    // "Orders.DB" lost to "ORDERS.DB"; with the real name present, it takes the next free tail.
    QHash<QString, QString> expected;
    for (const auto& c : cases) expected.insert(QString::fromUtf8(c.first), QString::fromUtf8(c.second));
    expected[QStringLiteral("Orders.DB")] = QStringLiteral("ORDERS~1.DB");

    const QHash<QString, QString> got = AliasMap(names);
    for (const QString& n : names) EXPECT_EQ(got.value(n), expected.value(n)) << n.toStdString();

    // The listing's order changes nothing.
    std::mt19937 rng(7);
    // The seed is fixed, so a failing order comes up again on the next run.
    for (int round = 0; round < 5; ++round) {
        QStringList shuffled = names;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        EXPECT_EQ(AliasMap(shuffled), got);
    }
}

TEST(ShortNames, ManyLongNamesStayUniqueAndShort) {
    QStringList names;
    for (int i = 0; i < 150; ++i) names << QStringLiteral("Customer table %1.DB").arg(i);
    const QStringList aliases = ShortNames(names);
    QSet<QString> seen;
    for (const QString& a : aliases) {
        // Twelve characters are eight for the base, one for the dot and three for the extension.
        EXPECT_LE(a.size(), 12) << a.toStdString();
        EXPECT_LE(a.indexOf(QLatin1Char('.')), 8);
        EXPECT_TRUE(a.endsWith(QLatin1String(".DB")));
        seen.insert(a);
    }
    EXPECT_EQ(seen.size(), names.size());
    // The tail grows at the cost of the letters: ~9 leaves six of them, ~10 five and ~100 four, so
    // the base stays at eight characters.
    EXPECT_TRUE(seen.contains(QStringLiteral("CUSTOM~9.DB")));
    EXPECT_TRUE(seen.contains(QStringLiteral("CUSTO~10.DB")));
    EXPECT_TRUE(seen.contains(QStringLiteral("CUST~100.DB")));
}

TEST(ShortNames, FileSearchReportsAliasesAndFileOperationsTakeThem) {
    TempDir dir;
    const QString d = QString::fromStdString(dir.str()) + QLatin1Char('/');
    std::ofstream(dir.path() / "Customer Orders.DBF") << "x";
    std::ofstream(dir.path() / "Customer Orders.MDX") << "xy";
    std::ofstream(dir.path() / "cust.dbf") << "xyz";

    QStringList found;
    // The mask ignores case, so "*.DBF" also finds "cust.dbf", which is reported in upper case.
    for (const TSearchRec& r : FindFiles(d + QStringLiteral("*.DBF"), faAnyFile)) found << r.Name;
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("CUST.DBF"), QStringLiteral("CUSTOM~1.DBF")}));
    // A mask may also name the long name.
    const auto byLong = FindFiles(d + QStringLiteral("Customer Orders.MDX"), faAnyFile);
    ASSERT_EQ(byLong.size(), 1u);
    EXPECT_EQ(byLong[0].Name, QStringLiteral("CUSTOM~1.MDX"));
    // The MDX file was given two bytes and the others one and three, so the size shows that the
    // right file was found.
    EXPECT_EQ(byLong[0].Size, 2);

    EXPECT_EQ(LongFileName(d + QStringLiteral("custom~1.dbf")), d + QStringLiteral("Customer Orders.DBF"));
    // Besides aliases in either case, a real name is accepted as it is or in other case and comes
    // back as it is on disk. A name that matches nothing comes back unchanged.
    EXPECT_EQ(LongFileName(d + QStringLiteral("cust.dbf")), d + QStringLiteral("cust.dbf"));
    EXPECT_EQ(LongFileName(d + QStringLiteral("CUST.DBF")), d + QStringLiteral("cust.dbf"));
    EXPECT_EQ(LongFileName(d + QStringLiteral("NOSUCH~1.DBF")), d + QStringLiteral("NOSUCH~1.DBF"));
    EXPECT_TRUE(FileExists(d + QStringLiteral("CUSTOM~1.DBF")));
    EXPECT_TRUE(DeleteFile(d + QStringLiteral("CUSTOM~1.MDX")));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Customer Orders.MDX"));
    // Deleting by alias must take just the one file, not the companion that shares its base.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Customer Orders.DBF"));
}
