// The steps of one table: index-file deletion, the dBase header flag, the progress callback, and the
// rebuild's guards against a table in use and against indexes that cannot be built.

// The tests compare with many literal texts.
#undef QT_NO_CAST_FROM_ASCII

#include <QFile>
#include <QObject>
#include <stdexcept>
#include <unistd.h>

#include "AppMsgs.h"
#include "ChildLock.h"
#include "DBTables.h"
#include "EngineCalls.h"
#include "FaultEnv.h"
#include "IniFiles.h"
#include "RunFixture.h"
#include "RunSettings.h"
#include "SysUtils.h"

namespace fs = std::filesystem;

namespace {

using TableSteps = RunFixture;

TEST_F(TableSteps, DeleteIndexFilesTakesOnlyTheTablesOwnCompanions) {
    // "A?" is a table of its own: its name must not act as a mask over "AB".
    const std::vector<std::string> files = {"A?.DB", "a?.px", "A?.X02", "A?.yg0", "A?.MDX", "A?.NTX", "A?.VAL",
                                            "AB.DB", "AB.PX", "AB.X02", "AB.MDX", "A?.DX", "A?B.PX", "A.PX"};
    for (const std::string& f : files)
        testsupport::WriteFileBytes(DirPath() / f, "x");
    RunSettings.DatabaseDir = Dir();
    DeleteIndexFiles(QStringLiteral("A?.DB"));
    std::vector<std::string> left;
    for (const auto& [name, bytes] : Snapshot())
        left.push_back(name);
    EXPECT_EQ(left, (std::vector<std::string>{"A.PX", "A?.DB", "A?.DX", "A?.VAL", "A?B.PX", "AB.DB", "AB.MDX",
                                              "AB.PX", "AB.X02"}));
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
        if (c.brokenFields)
            TIniFile(CfgPath()).WriteString(Shown(QLatin1String(c.table)), "Fields2", QLatin1String(c.brokenFields));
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
