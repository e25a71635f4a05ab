// Runs of the 16-bit build over tables with long names, which its file search reports by short
// names, and over a configuration file whose sections its own lister reads.

#include <QFile>

#include <algorithm>
#include <filesystem>

#include "IniFiles.h"
#include "RunFixture.h"

namespace fs = std::filesystem;

namespace {

// Adds two helpers to the run fixture: one gives a fixture table and its companion files a long
// name, the other makes lists comparable whatever order the directory was read in.
class Run16 : public RunFixture {
protected:
    // A fixture table's files under another base name.
    void CopyAs(const std::string& table, const std::string& newBase) {
        const fs::path src = testsupport::FixturesDir() / "dbdemos";
        const std::string base = table.substr(0, table.find('.'));
        for (const auto& e : fs::directory_iterator(src)) {
            const std::string name = e.path().filename().string();
            // The dot is part of the comparison, so "industry." matches the table and its
            // companions but not a table whose name merely starts with industry. The rest of the
            // name is kept from the dot on: "industry.dbf" becomes "Industry Sectors.dbf".
            if (name.size() > base.size() && name.compare(0, base.size() + 1, base + ".") == 0)
                testsupport::WriteFileBytes(DirPath() / (newBase + name.substr(base.size())),
                                            testsupport::ReadFileBytes(e.path()));
        }
    }
    QStringList Sorted(QStringList l) {
        l.sort();
        return l;
    }
};

TEST_F(Run16, LongNamedTablesGoByTheirShortNamesThroughEveryMode) {
    CopyAs("industry.dbf", "Industry Sectors");
    CopyAs("employee.db", "Staff List");
    const auto before = Snapshot();
    Run(0);
    EXPECT_EQ(Sorted(CfgSections()), (QStringList{QStringLiteral("INDUST~1.DBF"), QStringLiteral("STAFFL~1.DB")}));
    EXPECT_TRUE(LogLines().contains(QStringLiteral("Analyzing table INDUST~1.DBF")));

    // The log is removed before the next run, so that the counts below cover that run alone.
    QFile::remove(LogPath());
    Run(2);
    EXPECT_EQ(LogLines().count(QStringLiteral("Ok")), 2) << LogLines().join(QLatin1Char('\n')).toStdString();

    // Rebuilding deletes and writes the long-named index files, never files named by the alias.
    QFile::remove(LogPath());
    Run(3);
    EXPECT_EQ(LogLines().count(QStringLiteral("Fixed")), 2) << LogLines().join(QLatin1Char('\n')).toStdString();
    QFile::remove(LogPath());
    Run(4);
    EXPECT_EQ(LogLines().count(QStringLiteral("Packed")), 2) << LogLines().join(QLatin1Char('\n')).toStdString();
    QFile::remove(LogPath());
    // A second check after packing shows that the rewritten tables and indices still agree.
    Run(2);
    EXPECT_EQ(LogLines().count(QStringLiteral("Ok")), 2) << LogLines().join(QLatin1Char('\n')).toStdString();
    std::vector<std::string> namesBefore, namesAfter;
    for (const auto& [name, bytes] : before) namesBefore.push_back(name);
    for (const auto& [name, bytes] : Snapshot()) namesAfter.push_back(name);
    // Only names are compared, since the runs may change the contents. A file written under a
    // short name would appear here as an extra entry, and a lost long-named file as a gap.
    EXPECT_EQ(namesAfter, namesBefore);
}

TEST_F(Run16, SectionThatStandsTwiceIsProcessedTwice) {
    CopyTable("dbdemos", "biolife.db");
    Run(0);
    // The first run wrote the configuration, so the number of indices is known from here on and
    // the gauge can be checked against it.
    const int defs = TIniFile(CfgPath()).ReadInteger(QStringLiteral("BIOLIFE.DB"), QStringLiteral("IndicesTotal"), 0);
    ASSERT_GT(defs, 0);
    QFile cfg(CfgPath());
    ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
    const QByteArray text = cfg.readAll();
    cfg.close();
    const qsizetype at = text.indexOf("[BIOLIFE.DB]");
    ASSERT_GE(at, 0);
    ASSERT_TRUE(cfg.open(QIODevice::Append));
    // Everything from the table's header to the end of the file is appended again, which makes the
    // section stand twice. The header behind a tab is not taken as a section, so it must add no
    // table to the run.
    cfg.write("\r\n\t[NOT.DB]\r\n" + text.mid(at));
    cfg.close();

    QFile::remove(LogPath());
    Run(2);
    EXPECT_EQ(LogLines().count(QStringLiteral("Checking table BIOLIFE.DB")), 2);
    // The maximum is set once for the whole run and counts both passes: a table with 3 indices
    // would give 6.
    EXPECT_EQ(view.gaugeMaxima, QList<int>{2 * defs});
}

}  // namespace
