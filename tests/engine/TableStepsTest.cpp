// The steps of one table: index-file deletion, the dBase header flag, the progress callback, and the
// rebuild's guards against a table in use and against indexes that cannot be built.

// The tests compare with many literal texts.
#undef QT_NO_CAST_FROM_ASCII

#include <QFile>
#include <QObject>
#include <set>
#include <stdexcept>
#include <unistd.h>

#include "AppMsgs.h"
#include "ChildLock.h"
#include "DBTables.h"
#include "EngineCalls.h"
#include "FaultEnv.h"
#include "IniFiles.h"
#include "RebuildAside.h"
#include "RunFixture.h"
#include "RunSettings.h"
#include "SysUtils.h"

namespace fs = std::filesystem;

namespace {

using TableSteps = RunFixture;

void ScanOne(TableSteps& f, const std::string& sub, const std::string& table);

TEST_F(TableSteps, DeleteIndexFilesTakesOnlyTheIndexFilesOfTheTablesKind) {
    struct Case {
        const char* table;
        std::vector<std::string> gone;   // every other file stays
    };
    // "A?" is a table of its own: its name must not act as a mask over "AB". Names that merely
    // begin like an index extension (spreadsheets, YAML, XML, a non-hex number) are no index files,
    // and neither are the other kind's index files.
    const std::vector<std::string> others = {"A?.DB", "A?.DBF", "A?.VAL", "A?.DBT", "A?.MB", "A?.xlsx", "A?.yaml",
                                             "A?.XML", "A?.X2", "A?.X0G", "A?.XG10", "A?.YGA", "A?.X", "A?.DX",
                                             "A?.MDXX", "AB.PX", "AB.X02", "AB.MDX", "A?B.PX", "A.PX"};
    const Case cases[] = {
        {"A?.DB", {"a?.px", "A?.X02", "A?.xFf", "A?.y0a", "A?.XG0", "A?.yg9"}},
        {"A?.DBF", {"A?.MDX", "a?.ndx", "A?.CDX", "A?.ntx"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        for (const auto& e : fs::directory_iterator(DirPath()))
            fs::remove(e.path());
        std::vector<std::string> all = others;
        for (const Case& k : cases)
            all.insert(all.end(), k.gone.begin(), k.gone.end());
        // The 16-bit short alias cuts an extension to three characters.
        if (classlib::kIs16Bit)
            std::erase(all, "A?.XG10");
        for (const std::string& f : all)
            testsupport::WriteFileBytes(DirPath() / f, "x");
        RunSettings.DatabaseDir = Dir();
        DeleteIndexFiles(QLatin1String(c.table));
        std::set<std::string> expected(all.begin(), all.end());
        for (const std::string& f : c.gone)
            expected.erase(f);
        std::set<std::string> left;
        for (const auto& [name, bytes] : Snapshot())
            left.insert(name);
        EXPECT_EQ(left, expected);
    }
}

TEST_F(TableSteps, RebuildOfADbaseTableLeavesAParadoxTableOfTheSameNameAlone) {
    // Scanned before the Paradox table joins it: only the dBase table has a section to rebuild.
    ScanOne(*this, "dbdemos", "animals.dbf");
    CopyTable("dbdemos", "orders.db");
    for (const char* ext : {".db", ".px", ".x02", ".y02", ".VAL"})
        fs::rename(DirPath() / (std::string("orders") + ext), DirPath() / (std::string("animals") + ext));
    auto before = Snapshot();
    Run(3);
    auto after = Snapshot();
    for (const char* f : {"animals.db", "animals.px", "animals.x02", "animals.y02", "animals.VAL"})
        EXPECT_EQ(after[f], before[f]) << f;
    EXPECT_TRUE(after.count("animals.mdx"));
    QFile::remove(LogPath());
    view.logging = false;
    Run(1);
    EXPECT_EQ(LogLines(), Wrapped({"Checking table " + Shown("animals.db"), "Ok", "Checking table " + Shown("animals.dbf"), "Ok"}));
}

TEST_F(TableSteps, ClearMDXFlagWritesOnlyByte28) {
    const fs::path dbf = DirPath() / "T.DBF";
    std::string bytes(64, '\x01');
    testsupport::WriteFileBytes(dbf, bytes);
    ClearMDXFlag(QString::fromStdString(dbf.string()));
    bytes[28] = 0;
    EXPECT_EQ(testsupport::ReadFileBytes(dbf), bytes);

    // No such file: nothing happens, nothing is created.
    EXPECT_NO_THROW(ClearMDXFlag(Dir() + QStringLiteral("NONE.DBF")));
    EXPECT_FALSE(fs::exists(DirPath() / "NONE.DBF"));

    // A file too short to hold the byte is refused, not lengthened.
    const fs::path shortFile = DirPath() / "S.DBF";
    testsupport::WriteFileBytes(shortFile, std::string(20, 'x'));
    EXPECT_THROW(ClearMDXFlag(QString::fromStdString(shortFile.string())), Exception);
    EXPECT_EQ(testsupport::ReadFileBytes(shortFile), std::string(20, 'x'));

    if (geteuid() != 0) {
        fs::permissions(dbf, fs::perms::owner_read);
        const QString path = QString::fromStdString(dbf.string());
        try {
            ClearMDXFlag(path);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Error while deleting MDX byte in table ") + path);
        }
    }
}

TEST_F(TableSteps, ProgressCallbackReturnsTheWindowsAnswer) {
    ProgressInfo.percent = 40;
    EXPECT_EQ(EngineProgressCallback(dbe::kCallbackGenProgress, view.Handle(), &ProgressInfo), 0u);
    EXPECT_EQ(view.bde, QStringLiteral("40%"));
    view.cancelled = true;
    ProgressInfo.percent = -1;
    std::strcpy(ProgressInfo.text, "Sorting");
    EXPECT_EQ(EngineProgressCallback(dbe::kCallbackGenProgress, view.Handle(), &ProgressInfo), 2u);
    EXPECT_EQ(view.bde, QStringLiteral("Sorting"));
    EXPECT_EQ(view.progressEvents, 2);
}

// Scans the table into the configuration file, so a mode 2 or 3 run has its definitions.
void ScanOne(TableSteps& f, const std::string& sub, const std::string& table) {
    QFile::remove(f.CfgPath());   // else the scan asks before replacing it
    f.CopyTable(sub, table);
    f.Run(0);
    QFile::remove(f.LogPath());
}

TEST_F(TableSteps, TableHeldByAnotherProcessIsLeftAlone) {
    for (const char* table : {"employee.db", "animals.dbf"}) {
        SCOPED_TRACE(table);
        for (const auto& e : fs::directory_iterator(DirPath()))
            fs::remove(e.path());
        ScanOne(*this, "dbdemos", table);
        const auto before = Snapshot();

        testsupport::ChildLock other((DirPath() / table).string(), true);
        ASSERT_TRUE(other.held());
        const QString msg = RunCatching(2);

        const QStringList lines = LogLines();
        ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("Checking table ") + Shown(QLatin1String(table)));
        const QString busy = QString::fromLatin1(dbe::CodeText(dbe::kErrTableBusy));
        EXPECT_TRUE(lines[2].startsWith("Error: " + busy)) << lines[2].toStdString();
        EXPECT_EQ(lines[3], QStringLiteral("Fixing table ") + Shown(QLatin1String(table)));
        EXPECT_TRUE(msg.startsWith(busy)) << msg.toStdString();
        EXPECT_EQ(Snapshot(), before);
        QFile::remove(LogPath());
        view.logging = false;
    }
}

TEST_F(TableSteps, RebuildThatCannotBuildAnIndexDeletesNothing) {
    struct Case {
        const char* table;
        const char* brokenFields;   // nullptr: the configuration as scanned
    };
    // A sort order the engine does not reproduce; a configured field the table does not have.
    for (const Case& c : {Case{"country.db", nullptr}, Case{"employee.db", "NoSuchField"}}) {
        SCOPED_TRACE(c.table);
        for (const auto& e : fs::directory_iterator(DirPath()))
            fs::remove(e.path());
        ScanOne(*this, "dbdemos", c.table);
        if (c.brokenFields) {
            TIniFile(CfgPath()).WriteString(Shown(QLatin1String(c.table)), "Fields2", QLatin1String(c.brokenFields));
        } else {
            // intl850 is reproduced; nordan (one source only) is not.
            std::string db = testsupport::ReadFileBytes(DirPath() / c.table);
            const auto at = db.find(std::string("intl850\0", 8));
            ASSERT_NE(at, std::string::npos);
            db.replace(at, 8, std::string("nordan\0\0", 8));
            db[0x29] = char(0x82);
            testsupport::WriteFileBytes(DirPath() / c.table, db);
        }
        const auto before = Snapshot();
        const QString msg = RunCatching(3);
        EXPECT_FALSE(msg.isEmpty());
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(LogLines(), (QStringList{"Start logging", "Fixing table " + Shown(QLatin1String(c.table))}));
        QFile::remove(LogPath());
        view.logging = false;
    }
}

// A file layer whose file creation throws, as a fault inside the engine would.
class ThrowingEnv : public testsupport::FaultEnv {
public:
    dbe::Status Create(const std::string&, std::unique_ptr<dbe::RandomAccessFile>*) override {
        throw std::runtime_error("fault");
    }
};

TEST_F(TableSteps, FaultInsideThePackBecomesThePackMessage) {
    if (classlib::kIs16Bit)
        GTEST_SKIP() << "the 16-bit pack passes every error on unchanged";
    CopyTable("dbdemos", "biolife.db");
    RunSettings.DatabaseDir = Dir();
    ThrowingEnv env;
    testsupport::ScopedEnv scoped(&env);
    TTableEx table;
    table.DatabaseName = Dir();
    table.TableName = QStringLiteral("biolife.db");
    try {
        PackTable(table);
        ADD_FAILURE() << "no error";
    } catch (const EDBEngineError& e) {
        ADD_FAILURE() << "engine error passed: " << e.Message().toStdString();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Error while packing table biolife.db. Probably")))
            << e.Message().toStdString();
    }

    // An engine error of the pack passes unchanged.
    testsupport::FaultEnv failing;
    failing.FailNthCreate(1);
    testsupport::ScopedEnv scoped2(&failing);
    EXPECT_THROW(PackTable(table), EDBEngineError);
}

}  // namespace

namespace {

using TableStepsCase = RunFixture;

TEST_F(TableStepsCase, TablesWhoseNamesDifferOnlyInCaseAreRefusedInEveryMode) {
    CopyTable("dbdemos", "orders.db");
    CopyTable("dbdemos", "vendors.db");
    for (const char* ext : {"db", "px", "VAL"})
        fs::rename(DirPath() / (std::string("vendors.") + ext), DirPath() / ("ORDERS." + QString(ext).toUpper().toStdString()));
    const auto writeCfg = [this] {
        TIniFile ini(CfgPath());
        ini.WriteString("Settings", "Database", Dir());
        ini.WriteString("Settings", "LogFile", LogPath());
        for (const char* section : {"orders.db", "ORDERS.DB"}) {
            ini.WriteString(section, "IndicesTotal", "1");
            ini.WriteString(section, "Fields1", "OrderNo");
        }
    };
    const auto before = Snapshot();
    const QString conflict = "the files ORDERS.DB and orders.db in ";
    struct Case {
        int mode;
        bool compact;
        QStringList lines;   // the log without the run's first and last lines
    };
    const QString err = "Error: *";
    const Case cases[] = {
        {0, false, {"Analyzing table T"}},
        {1, false, {"Checking table T"}},
        // A scheduled check logs the error of each and goes on.
        {1, true, {"Checking table T", err, "Checking table T", err}},
        {2, false, {"Checking table T", err, "Fixing table T"}},
        {3, false, {"Fixing table T"}},
        {4, false, {"Packing table T"}},
    };
    if (classlib::kIs16Bit)
        GTEST_SKIP() << "the 16-bit file search gives the two names distinct short aliases";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        QFile::remove(LogPath());
        view.logging = false;
        view.compact = c.compact;
        QFile::remove(CfgPath());   // a scan would ask before replacing it
        if (c.mode != 0)
            writeCfg();
        const QString msg = RunCatching(c.mode);
        EXPECT_EQ(ChangedFiles(before, Snapshot()), std::vector<std::string>{});
        QStringList lines = LogLines();
        for (QString& line : lines)
            if (!line.startsWith("Error: "))
                line.replace("orders.db", "T").replace("ORDERS.DB", "T");
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(MaskEngineErrors(lines.mid(1, c.lines.size())), c.lines);
        if (c.compact) {
            EXPECT_TRUE(msg.isEmpty()) << msg.toStdString();
            EXPECT_TRUE(lines[2].contains(conflict)) << lines[2].toStdString();
        } else {
            EXPECT_TRUE(msg.contains(conflict)) << msg.toStdString();
            EXPECT_TRUE(msg.contains("rename one of them")) << msg.toStdString();
        }
    }
}

}  // namespace

namespace {

using TableStepsLog = RunFixture;

TEST_F(TableStepsLog, LogIntoATableIsRefusedBeforeAnythingIsWritten) {
    CopyTable("dbdemos", "vendors.db");
    {
        TIniFile ini(CfgPath());
        ini.WriteString("Settings", "Database", Dir());
        ini.WriteString("Settings", "LogFile", Dir() + "vendors.px");
        ini.WriteString("vendors.db", "IndicesTotal", "1");
        ini.WriteString("vendors.db", "Fields1", "VendorNo");
    }
    const auto before = Snapshot();
    const std::string cfgBefore = testsupport::ReadFileBytes(CfgPath().toStdString());
    const QString bad = "Parameter LogFile in configuration file " + CfgPath() + " is invalid";
    // From the configuration file (mode 3) and from the window's own log name (mode 1, and a
    // scan whose log is the configuration file it writes).
    EXPECT_EQ(RunCatching(3), bad);
    view.log = Dir() + "vendors.db";
    EXPECT_EQ(RunCatching(1), bad);
    view.log = CfgPath();
    EXPECT_EQ(RunCatching(0), bad);
    EXPECT_EQ(ChangedFiles(before, Snapshot()), std::vector<std::string>{});
    EXPECT_EQ(testsupport::ReadFileBytes(CfgPath().toStdString()), cfgBefore);
    EXPECT_FALSE(view.logging);
}

}  // namespace

namespace {

using TableStepsVerify = RunFixture;

TEST_F(TableStepsVerify, RebuildOfATableThatStillFailsItsCheckIsNotFixed) {
    // The first record's memo reference points far past the end of the memo file.
    ScanOne(*this, "dbdemos", "animals.dbf");
    const fs::path dbf = DirPath() / "animals.dbf";
    std::string bytes = testsupport::ReadFileBytes(dbf);
    bytes.replace(193 + 35, 10, "     99999");
    testsupport::WriteFileBytes(dbf, bytes);
    const auto before = Snapshot();
    for (int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        QFile::remove(LogPath());
        view.logging = false;
        const QString msg = RunCatching(mode);
        EXPECT_FALSE(msg.isEmpty());
        QStringList expected = {"Start logging"};
        if (mode == 2)
            expected << "Checking table " + Shown("animals.dbf") << "Error: *";
        expected << "Fixing table " + Shown("animals.dbf") << "Fixing index NAME <NAME>";
        EXPECT_EQ(MaskEngineErrors(LogLines()), expected);
        // A failed rebuild leaves the table as it was.
        EXPECT_EQ(ChangedFiles(before, Snapshot()), std::vector<std::string>{});
    }
}

}  // namespace

namespace {

using TableStepsRestore = RunFixture;

// Whatever fails once the old index files are gone, the table is left as it was; with hard links
// and without (the kept files are then copies).
TEST_F(TableStepsRestore, RebuildThatFailsAnywherePutsTheOldIndexFilesBack) {
    for (const char* table : {"orders.db", "animals.dbf"}) {
        for (const auto& e : fs::directory_iterator(DirPath()))
            fs::remove_all(e.path());
        ScanOne(*this, "dbdemos", table);
        const std::string cfg = testsupport::ReadFileBytes(CfgPath().toStdString());
        for (const bool links : {true, false}) {
            for (const char* what : {"create", "rename", "sync"}) {
                SCOPED_TRACE(std::string(table) + " " + what + (links ? "" : " without hard links"));
                bool finished = false;
                for (int n = 1; n < 60 && !finished; ++n) {
                    for (const auto& e : fs::directory_iterator(DirPath()))
                        fs::remove_all(e.path());
                    CopyTable("dbdemos", table);
                    testsupport::WriteFileBytes(CfgPath().toStdString(), cfg);
                    const auto before = Snapshot();
                    testsupport::FaultEnv env;
                    env.NoHardLinks(!links);
                    if (what == std::string("create"))
                        env.FailNthCreate(n);
                    else if (what == std::string("rename"))
                        env.FailNthRename(n);
                    else
                        env.FailNthSync(n);
                    QString msg;
                    {
                        testsupport::ScopedEnv scoped(&env);
                        view.logging = false;
                        msg = RunCatching(3);
                    }
                    finished = !env.triggered();
                    const auto after = Snapshot();
                    if (finished) {
                        EXPECT_TRUE(msg.isEmpty()) << msg.toStdString();
                        EXPECT_TRUE(LogLines().contains("Fixed"));
                    } else if (!msg.isEmpty()) {
                        EXPECT_EQ(ChangedFiles(before, after), std::vector<std::string>{}) << n;
                    }
                    // Never a leftover once the run is over.
                    for (const auto& [name, bytes] : after)
                        EXPECT_FALSE(name.ends_with(".rebuild")) << n;
                    QFile::remove(LogPath());
                }
                EXPECT_TRUE(finished);
            }
        }
    }
}

TEST_F(TableStepsRestore, RebuildIsRefusedWhenTheFolderNameIsTaken) {
    ScanOne(*this, "dbdemos", "orders.db");
    testsupport::WriteFileBytes(DirPath() / "~orders.db.rebuild", "a user's file");
    const auto before = Snapshot();
    EXPECT_TRUE(RunCatching(3).contains("~orders.db.rebuild"));
    EXPECT_EQ(ChangedFiles(before, Snapshot()), std::vector<std::string>{});
}

// What a killed rebuild leaves is put right by the next run before it looks at the table; a
// folder without its journal (the rebuild had finished) just goes.
TEST_F(TableStepsRestore, NextRunPutsBackWhatAnInterruptedRebuildLeft) {
    for (const bool finished : {false, true}) {
        SCOPED_TRACE(finished);
        for (const auto& e : fs::directory_iterator(DirPath()))
            fs::remove_all(e.path());
        CopyTable("dbdemos", "orders.db");
        const auto before = Snapshot();
        auto aside = TRebuildAside::Begin(Dir(), "orders.db");
        if (finished) {
            fs::remove(DirPath() / "~orders.db.rebuild" / "restore-needed");
        } else {
            // The old files deleted, a part of the new set written, an engine temporary left.
            RunSettings.DatabaseDir = Dir();
            DeleteIndexFiles("orders.db");
            testsupport::WriteFileBytes(DirPath() / "orders.px", "partial");
            testsupport::WriteFileBytes(DirPath() / "orders.x05", "new");
            testsupport::WriteFileBytes(DirPath() / "~orders.y02.tmp", "new");
        }
        aside.reset();   // killed: neither committed nor restored
        view.logging = false;
        Run(1);
        EXPECT_EQ(LogLines(), Wrapped({"Checking table " + Shown("orders.db"), "Ok"}));
        EXPECT_EQ(ChangedFiles(before, Snapshot()), std::vector<std::string>{});
        QFile::remove(LogPath());
    }
}

TEST_F(TableStepsRestore, RunPutsBackWhatAKilledRebuildLeftOfATableItDoesNotProcess) {
    CopyTable("dbdemos", "orders.db");
    CopyTable("dbdemos", "vendors.db");
    {
        TIniFile ini(CfgPath());
        ini.WriteString("Settings", "Database", Dir());
        ini.WriteString("Settings", "LogFile", LogPath());
        ini.WriteString("vendors.db", "IndicesTotal", "1");
        ini.WriteString("vendors.db", "Fields1", "VendorNo");
    }
    const auto before = Snapshot();
    auto aside = TRebuildAside::Begin(Dir(), "orders.db");
    RunSettings.DatabaseDir = Dir();
    DeleteIndexFiles("orders.db");
    aside.reset();
    Run(3);
    const auto after = Snapshot();
    for (const char* f : {"orders.db", "orders.px", "orders.x02", "orders.y02", "orders.VAL"})
        EXPECT_EQ(after.at(f), before.at(f)) << f;
    EXPECT_FALSE(fs::exists(DirPath() / "~orders.db.rebuild"));
}

}  // namespace
