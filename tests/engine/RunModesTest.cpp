// Whole runs over copies of fixture tables, in every operation mode, through a recording window.

// The tests compare with many literal texts.
#undef QT_NO_CAST_FROM_ASCII

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include "Dialogs.h"
#include "IniFiles.h"
#include "RunFixture.h"
#include "Variant.h"
#include "RunSettings.h"
#include "SysUtils.h"
#include "dbengine/Status.h"
#include "paradox/PxFile.h"

namespace {

// Sound tables of both kinds: Paradox with and without secondary indexes, free blocks, dBase with
// a production index, one with an expression index, and a dBase table without any index.
namespace fs = std::filesystem;

const std::vector<std::string> kSound = {"employee.db", "biolife.db", "vendors.db", "animals.dbf",
                                         "industry.dbf", "clients.dbf", "CUST.DBF"};

std::string SubOf(const std::string& table) { return table == "CUST.DBF" ? "dbase5" : "dbdemos"; }

class RunModes : public RunFixture {
protected:
    void CopySound() {
        for (const std::string& t : kSound)
            CopyTable(SubOf(t), t);
    }
    // A scan of the sound tables, so that later runs have their configuration.
    void Scan() {
        CopySound();
        Run(0);
        QFile::remove(LogPath());
    }
    // A fix in mode 3 without an error, after which the check and the comparison with the
    // configuration both find the one table sound.
    void FixThenExpectOk(const QString& table) {
        Run(3);
        const QString fixLog = LogLines().join(QLatin1Char('\n'));
        EXPECT_FALSE(fixLog.contains(QStringLiteral("Error"))) << fixLog.toStdString();
        for (int mode : {1, 2}) {
            QFile::remove(LogPath());
            Run(mode);
            EXPECT_EQ(LogLines(), Wrapped({QStringLiteral("Checking table ") + table, QStringLiteral("Ok")})) << mode;
        }
    }
    // The configured definitions of a section as "name <fields>" log lines.
    QStringList FixingLines(const QString& section) {
        QStringList lines;
        TIniFile ini(CfgPath());
        const int n = ini.ReadInteger(section, QStringLiteral("IndicesTotal"), 0);
        for (int k = 1; k <= n; ++k) {
            const QString name = ini.ReadString(section, QStringLiteral("Name%1").arg(k), QString());
            const QString fields = ini.ReadString(section, QStringLiteral("Fields%1").arg(k), QString());
            lines << QStringLiteral("Fixing index %1 <%2>").arg(name.isEmpty() ? QStringLiteral("*PRIMARY") : name, fields);
        }
        return lines;
    }
    int ConfiguredTotal() {
        int total = 0;
        TIniFile ini(CfgPath());
        for (const QString& s : CfgSections())
            total += ini.ReadInteger(s, QStringLiteral("IndicesTotal"), 0);
        return total;
    }
};

TEST_F(RunModes, ScanWritesSettingsAndSectionsOfIndexedTables) {
    CopySound();
    view.addComments = true;
    Run(0);

    QFile f(CfgPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("; * OperationMode\r\n")));
    // The comment block ends where [Settings] begins (blank lines between are layout).
    const QString lastComment = ";     - any combination of Descending, Unique, and Expression options.\r\n";
    const qsizetype settings = text.indexOf("[Settings]");
    ASSERT_GT(settings, 0);
    EXPECT_EQ(text.left(settings).split("\r\n").filter(QRegularExpression("^;")).size(), 25);
    EXPECT_EQ(text.mid(text.indexOf(lastComment) + lastComment.size(), settings - text.indexOf(lastComment) - lastComment.size()).trimmed(), QString());

    TIniFile ini(CfgPath());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Database"), QString()), Dir());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("LogFile"), QString()), LogPath());
    // The table without indexes gets no section; every other one does, with its definitions.
    QStringList sections = CfgSections();
    sections.sort();
    QStringList expected = {"CUST.DBF", "animals.dbf", "biolife.db", "employee.db", "industry.dbf", "vendors.db"};
    if (classlib::kIs16Bit) {   // the 16-bit file search reports short (upper-case) names
        for (QString& e : expected)
            e = UpperCaseAscii(e);
        expected.sort();
    }
    EXPECT_EQ(sections, expected);
    // An expression index is written with its expression.
    EXPECT_EQ(ini.ReadString("CUST.DBF", "Fields1", QString()), "CUST_ID+CATEGORY");
    EXPECT_EQ(ini.ReadString("CUST.DBF", "Options1", QString()), "Expression");
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("employee.db"), QStringLiteral("IndicesTotal"), 0), 2);
    EXPECT_EQ(ini.ReadString(QStringLiteral("employee.db"), QStringLiteral("Name1"), QStringLiteral("?")), QString());
    EXPECT_EQ(ini.ReadString(QStringLiteral("employee.db"), QStringLiteral("Name2"), QString()), QStringLiteral("ByName"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("employee.db"), QStringLiteral("Fields2"), QString()),
              QStringLiteral("LastName;FirstName"));

    // One "Analyzing"/"Complete" pair per table in the order of the table list.
    QStringList body;
    for (const QString& t : TablesShown())
        body << "Analyzing table " + t << "Complete";
    EXPECT_EQ(LogLines(), Wrapped(body));
    EXPECT_EQ(view.gaugeMaxima, QList<int>{int(kSound.size())});
    EXPECT_EQ(view.gaugeAtStop, int(kSound.size()));
    EXPECT_EQ(view.processingOn, 1);
    EXPECT_EQ(view.processingOff, 1);
    EXPECT_FALSE(view.logging);
}

TEST_F(RunModes, ScanWithoutCommentsBeginsWithSettings) {
    CopyTable("dbdemos", "country.db");
    Run(0);
    QFile f(CfgPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("[Settings]"));
}

TEST_F(RunModes, RefusedOverwriteLeavesTheFileAndEndsSilently) {
    CopyTable("dbdemos", "country.db");
    testsupport::WriteFileBytes(CfgPath().toStdString(), "keep me\r\n");
    MessageBoxSeam::QueueAnswer(IDCANCEL);
    EXPECT_EQ(RunCatching(0), QStringLiteral("<abort>"));
    EXPECT_EQ(testsupport::ReadFileBytes(CfgPath().toStdString()), "keep me\r\n");
    EXPECT_EQ(LogLines(), Wrapped({}));
    EXPECT_FALSE(view.processing);
    EXPECT_FALSE(view.logging);

    // Accepted, the scan replaces the file.
    MessageBoxSeam::QueueAnswer(IDOK);
    Run(0);
    EXPECT_NE(testsupport::ReadFileBytes(CfgPath().toStdString()), "keep me\r\n");
}

TEST_F(RunModes, CheckLogsFailuresAndGoesOnOnlyWhenUnattended) {
    CopyTable("dbdemos", "country.db");
    CopyTable("dbdemos", "events.db");      // its secondary index misses records
    CopyTable("dbdemos", "vendors.db");

    view.compact = true;   // a scheduled run: every table is checked, failures are logged
    Run(1);
    const QStringList tables = TablesShown();
    ASSERT_EQ(tables.size(), 3);
    QStringList body;
    for (const QString& t : tables)
        body << "Checking table " + t << (SameTextAscii(t, "events.db") ? "Error: *" : "Ok");
    EXPECT_EQ(MaskEngineErrors(LogLines()), Wrapped(body));
    EXPECT_EQ(view.gaugeAtStop, 2);   // no step for the failed table
    EXPECT_TRUE(RunSettings.ForceLog);

    // From Start now the first failure ends the run; the log ends at its table.
    QFile::remove(LogPath());
    view.compact = false;
    const QString msg = RunCatching(1);
    EXPECT_FALSE(msg.isEmpty());
    QStringList upTo = {"Start logging"};
    for (const QString& t : tables) {
        upTo << "Checking table " + t;
        if (SameTextAscii(t, "events.db"))
            break;
        upTo << "Ok";
    }
    EXPECT_EQ(LogLines(), upTo);
    EXPECT_TRUE(view.logging);   // the application-wide handler switches it off
    EXPECT_FALSE(view.processing);
    EXPECT_FALSE(RunSettings.ForceLog);
}

TEST_F(RunModes, CheckAndFixRebuildsOnlyWhatDiffers) {
    Scan();
    CopyTable("dbdemos", "events.db");
    {
        TIniFile ini(CfgPath());
        // events.db as it should be; its secondary index is out of date.
        ini.WriteString(QStringLiteral("events.db"), QStringLiteral("IndicesTotal"), QStringLiteral("2"));
        ini.WriteString(QStringLiteral("events.db"), QStringLiteral("Name1"), QString());
        ini.WriteString(QStringLiteral("events.db"), QStringLiteral("Fields1"), QStringLiteral("EventNo"));
        ini.WriteString(QStringLiteral("events.db"), QStringLiteral("Options1"), QStringLiteral("Primary,Unique"));
        ini.WriteString(QStringLiteral("events.db"), QStringLiteral("Name2"), QStringLiteral("Date_Time"));
        ini.WriteString(QStringLiteral("events.db"), QStringLiteral("Fields2"), QStringLiteral("Event_Date;Event_Time"));
        ini.WriteString(QStringLiteral("events.db"), QStringLiteral("Options2"), QString());
        // employee.db without its secondary index, industry.dbf's without Unique, animals.dbf and
        // biolife.db differing from the tables only in letter case.
        ini.WriteString(QStringLiteral("employee.db"), QStringLiteral("IndicesTotal"), QStringLiteral("1"));
        ini.WriteString(QStringLiteral("industry.dbf"), QStringLiteral("Options1"), QString());
        ini.WriteString(QStringLiteral("animals.dbf"), QStringLiteral("Name1"), QStringLiteral("name"));
        ini.WriteString(QStringLiteral("biolife.db"), QStringLiteral("Fields1"), QStringLiteral("species no"));
    }
    const std::vector<dbe::Record> employees = Records("employee.db");

    Run(2);

    QStringList body;
    for (const QString& t : CfgSections()) {
        body << QStringLiteral("Checking table ") + t;
        if (SameTextAscii(t, QLatin1String("employee.db")))
            body << QStringLiteral("Error: Number of existing indices does not match the configuration file definition");
        else if (SameTextAscii(t, QLatin1String("industry.dbf")))
            body << QStringLiteral("Error: Existing index <IND_CODE> does not match the one defined in configuration file");
        else if (SameTextAscii(t, QLatin1String("events.db")))
            body << QStringLiteral("Error: *");
        else {
            body << QStringLiteral("Ok");
            continue;
        }
        body << QStringLiteral("Fixing table ") + t << FixingLines(t) << QStringLiteral("Fixed");
    }
    EXPECT_EQ(MaskEngineErrors(LogLines()), Wrapped(body));
    EXPECT_EQ(view.gaugeMaxima, QList<int>{ConfiguredTotal()});
    EXPECT_EQ(view.gaugeAtStop, ConfiguredTotal());

    // Everything now agrees with the file, and the records are as they were.
    QFile::remove(LogPath());
    Run(2);
    for (const QString& line : LogLines())
        EXPECT_FALSE(line.startsWith(QStringLiteral("Error"))) << line.toStdString();
    Run(1);
    EXPECT_FALSE(LogLines().join(QLatin1Char('\n')).contains(QStringLiteral("Error")));
    const std::vector<dbe::Record> after = Records("employee.db");
    ASSERT_EQ(after.size(), employees.size());
    for (std::size_t k = 0; k < after.size(); ++k)
        EXPECT_EQ(after[k].values, employees[k].values);
}

// orders.db fixed to a key of OrderNo;CustNo with a case-insensitive index on OrderNo: its index
// files repeat the key fields that are indexed too, and the check and the comparison with the
// configuration read them back as configured.
TEST_F(RunModes, SecondaryIndexesRepeatingKeyFieldsPassCheckAndComparison) {
    CopyTable("dbdemos", "orders.db");
    Run(0);
    QFile::remove(LogPath());
    {
        TIniFile ini(CfgPath());
        ini.WriteString(QStringLiteral("orders.db"), QStringLiteral("IndicesTotal"), QStringLiteral("3"));
        ini.WriteString(QStringLiteral("orders.db"), QStringLiteral("Fields1"), QStringLiteral("OrderNo;CustNo"));
        ini.WriteString(QStringLiteral("orders.db"), QStringLiteral("Name3"), QStringLiteral("ByOrder"));
        ini.WriteString(QStringLiteral("orders.db"), QStringLiteral("Fields3"), QStringLiteral("OrderNo"));
        ini.WriteString(QStringLiteral("orders.db"), QStringLiteral("Options3"), QStringLiteral("CaseInsensitive"));
    }
    FixThenExpectOk(CfgSections().value(0));
    EXPECT_EQ(testsupport::ReadFileBytes(DirPath() / "orders.xg0").substr(0x21, 4), std::string("\x04\x00\x03\x00", 4));
}

// A version 3 table given composite indexes: after the fix their files name them as configured,
// so neither the check nor the comparison with the configuration finds a difference.
TEST_F(RunModes, CompositeIndexesOfAnOldTableKeepTheirNamesThroughAFix) {
    CopyTable("paradoxdriver/mtdemo", "CUSTOMER.DB");
    Run(0);
    const QString table = CfgSections().value(0);
    {
        TIniFile ini(CfgPath());
        ini.WriteString(table, QStringLiteral("IndicesTotal"), QStringLiteral("3"));
        ini.WriteString(table, QStringLiteral("Name2"), QStringLiteral("Pair"));
        ini.WriteString(table, QStringLiteral("Fields2"), QStringLiteral("Notes;X"));
        ini.WriteString(table, QStringLiteral("Options2"), QString());
        ini.WriteString(table, QStringLiteral("Name3"), QStringLiteral("Again"));
        ini.WriteString(table, QStringLiteral("Fields3"), QStringLiteral("X;Notes"));
        ini.WriteString(table, QStringLiteral("Options3"), QStringLiteral("Descending"));
    }
    QFile::remove(LogPath());
    FixThenExpectOk(table);
}

TEST_F(RunModes, IndexNamesOutsideAsciiSurviveTheConfigurationFile) {
    // An index and field named "Z\u00e4hler" in the table's code page.
    CopyTable("pxlib", "TypSammlung.DB");
    Run(0);
    const QString table = Shown(QStringLiteral("TypSammlung.DB"));
    EXPECT_EQ(TIniFile(CfgPath()).ReadString(table, "Name3", QString()), QStringLiteral("Z\u00e4hler"));
    QFile::remove(LogPath());
    Run(2);
    EXPECT_EQ(LogLines(), Wrapped({"Checking table " + table, "Ok"}));
}

TEST_F(RunModes, FixRebuildsEveryConfiguredIndexAndKeepsRecords) {
    Scan();
    std::map<std::string, std::vector<dbe::Record>> before;
    for (const std::string& t : kSound)
        before[t] = Records(t);

    Run(3);
    QStringList body;
    for (const QString& t : CfgSections())
        body << QStringLiteral("Fixing table ") + t << FixingLines(t) << QStringLiteral("Fixed");
    EXPECT_EQ(LogLines(), Wrapped(body));
    EXPECT_EQ(view.gaugeAtStop, ConfiguredTotal());

    QFile::remove(LogPath());
    Run(1);
    for (const QString& line : LogLines())
        EXPECT_FALSE(line.startsWith(QStringLiteral("Error"))) << line.toStdString();
    for (const std::string& t : kSound) {
        const std::vector<dbe::Record> after = Records(t);
        ASSERT_EQ(after.size(), before[t].size()) << t;
        for (std::size_t k = 0; k < after.size(); ++k)
            EXPECT_EQ(after[k].values, before[t][k].values) << t << " record " << k;
    }
}

// The fixture tables under dictionary sort orders: no key of theirs tells the order's two readings
// apart, so a fix rebuilds each, every index holding the original's entries in the original's
// order, and a check passes after it.
TEST_F(RunModes, FixRebuildsTablesUnderDictionarySortOrders) {
    const std::pair<std::string, std::string> tables[] = {{"dbdemos", "country.db"},
                                                          {"paradoxdriver/db", "CUSTOMER.DB"},
                                                          {"paradoxdriver/db", "HERCULES.DB"},
                                                          {"paradoxdriver/db", "SERVER.DB"},
                                                          {"pxlib", "TypSammlung.DB"}};
    for (const auto& [sub, t] : tables) CopyTable(sub, t);
    Run(0);
    QFile::remove(LogPath());
    Run(3);
    QStringList body;
    for (const QString& t : CfgSections())
        body << QStringLiteral("Fixing table ") + t << FixingLines(t) << QStringLiteral("Fixed");
    EXPECT_EQ(LogLines(), Wrapped(body));

    auto tree = [](const fs::path& p) {
        std::unique_ptr<dbe::px::PxFile> f;
        dbe::px::IndexTree t;
        EXPECT_TRUE(dbe::px::PxFile::Open(dbe::Env::Posix(), p.string(), false, dbe::LockKind::kNone, &f).ok()) << p;
        if (f) {
            EXPECT_TRUE(f->ReadIndexTree(&t).ok()) << p;
        }
        return t;
    };
    // X records without their block number (a hint the original lets go stale).
    auto entries = [](const fs::path& p) {
        std::unique_ptr<dbe::px::PxFile> f;
        dbe::px::RecordSet recs;
        EXPECT_TRUE(dbe::px::PxFile::Open(dbe::Env::Posix(), p.string(), false, dbe::LockKind::kNone, &f).ok()) << p;
        if (f) {
            EXPECT_TRUE(f->ReadChain(nullptr, &recs).ok()) << p;
        }
        std::vector<std::string> out;
        for (std::size_t i = 0; i < recs.count(); ++i)
            out.emplace_back(reinterpret_cast<const char*>(recs.at(i)), std::size_t(recs.recordSize - 2));
        return out;
    };
    for (const auto& [sub, t] : tables) {
        SCOPED_TRACE(t);
        for (const auto& e : fs::directory_iterator(testsupport::FixturesDir() / sub)) {
            const std::string name = e.path().filename().string();
            if (fs::path(name).stem() != fs::path(t).stem()) continue;
            const std::string ext = e.path().extension().string();
            if (ext == ".PX" || ext == ".px") {
                const auto a = tree(e.path()), b = tree(DirPath() / name);
                ASSERT_EQ(a.leaves.size(), b.leaves.size()) << name;
                for (std::size_t i = 0; i < a.leaves.size(); ++i) {
                    EXPECT_EQ(a.leaves[i].key, b.leaves[i].key) << name;
                    EXPECT_EQ(a.leaves[i].count, b.leaves[i].count) << name;
                }
            } else if (name == "CUSTOMER.X06") {
                EXPECT_EQ(entries(e.path()), entries(DirPath() / name));
            }
        }
    }
    QFile::remove(LogPath());
    Run(1);
    QStringList ok;
    for (const QString& t : CfgSections()) ok << QStringLiteral("Checking table ") + t << QStringLiteral("Ok");
    EXPECT_EQ(LogLines(), Wrapped(ok));
}

// A table whose data blocks link into a cycle fails the check, and a rebuild of all its indexes
// repairs it with every record kept.
TEST_F(RunModes, FixRepairsABrokenBlockChain) {
    CopyTable("dbdemos", "orders.db");
    Run(0);
    const std::vector<dbe::Record> before = Records("orders.db");
    // Block 10 of 34 (2 KB blocks behind a 2 KB header) links back to block 3.
    const std::string path = (DirPath() / "orders.db").string();
    std::string bytes = testsupport::ReadFileBytes(path);
    bytes[2048 + 2048 * 9] = 3;
    testsupport::WriteFileBytes(path, bytes);

    QFile::remove(LogPath());
    view.compact = true;
    Run(1);
    EXPECT_EQ(MaskEngineErrors(LogLines()), Wrapped({"Checking table " + Shown("orders.db"), "Error: *"}));

    QFile::remove(LogPath());
    Run(3);
    const QString table = Shown("orders.db");
    EXPECT_EQ(LogLines(), Wrapped(QStringList{"Fixing table " + table} << FixingLines(table) << "Fixed"));
    QFile::remove(LogPath());
    Run(1);
    EXPECT_EQ(LogLines(), Wrapped({"Checking table " + table, "Ok"}));
    const std::vector<dbe::Record> after = Records("orders.db");
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < after.size(); ++k)
        EXPECT_EQ(after[k].values, before[k].values) << "record " << k;
}

TEST_F(RunModes, PackKeepsEveryLiveRecord) {
    CopyTable("dbdemos", "biolife.db");    // a data block outside the chain
    CopyTable("dbdemos", "industry.dbf");
    // Mark the dBase table's second record deleted.
    const auto dbf = DirPath() / "industry.dbf";
    std::string bytes = testsupport::ReadFileBytes(dbf);
    const unsigned headerLen = std::uint8_t(bytes[8]) | (std::uint8_t(bytes[9]) << 8);
    const unsigned recLen = std::uint8_t(bytes[10]) | (std::uint8_t(bytes[11]) << 8);
    bytes[headerLen + recLen] = '*';
    testsupport::WriteFileBytes(dbf, bytes);

    std::vector<dbe::Record> live;
    for (const dbe::Record& r : Records("industry.dbf"))
        if (!r.deleted)
            live.push_back(r);
    const std::vector<dbe::Record> bio = Records("biolife.db");
    ASSERT_LT(live.size(), Records("industry.dbf").size());

    Run(4);
    // The 16-bit file search reports short (upper-case) names.
    if (classlib::kIs16Bit)
        EXPECT_EQ(LogLines(), Wrapped({"Packing table BIOLIFE.DB", "Packed", "Packing table INDUSTRY.DBF", "Packed"}));
    else
        EXPECT_EQ(LogLines(), Wrapped({"Packing table biolife.db", "Packed", "Packing table industry.dbf", "Packed"}));
    EXPECT_EQ(view.gaugeAtStop, 2);

    const std::vector<dbe::Record> packed = Records("industry.dbf");
    ASSERT_EQ(packed.size(), live.size());
    for (std::size_t k = 0; k < packed.size(); ++k) {
        EXPECT_FALSE(packed[k].deleted);
        EXPECT_EQ(packed[k].values, live[k].values);
    }
    const std::vector<dbe::Record> bioAfter = Records("biolife.db");
    ASSERT_EQ(bioAfter.size(), bio.size());
    for (std::size_t k = 0; k < bio.size(); ++k)
        EXPECT_EQ(bioAfter[k].values, bio[k].values);
    QFile::remove(LogPath());
    Run(1);
    if (classlib::kIs16Bit)
        EXPECT_EQ(LogLines(), Wrapped({"Checking table BIOLIFE.DB", "Ok", "Checking table INDUSTRY.DBF", "Ok"}));
    else
        EXPECT_EQ(LogLines(), Wrapped({"Checking table biolife.db", "Ok", "Checking table industry.dbf", "Ok"}));
}

TEST_F(RunModes, CancelStopsBeforeTheNextTable) {
    for (const char* t : {"country.db", "vendors.db", "biolife.db"})
        CopyTable("dbdemos", t);
    Run(1);
    const QStringList tables = TablesShown();
    ASSERT_EQ(tables.size(), 3);

    // Cancel while the second table is processed: it finishes, the third is not started.
    QFile::remove(LogPath());
    view.cancelAtTable = tables[1];
    Run(1);
    EXPECT_EQ(LogLines(), Wrapped({"Checking table " + tables[0], "Ok", "Checking table " + tables[1], "Ok",
                                   "Cancel pressed, processing interrupted"}));

    // Cancel while the engine starts: no table at all (the 16-bit run starts no engine).
    if (classlib::kIs16Bit)
        return;
    QFile::remove(LogPath());
    view.cancelAtTable = QStringLiteral("Initialize Borland Database Engine ...");
    Run(1);
    EXPECT_EQ(LogLines(), Wrapped({"Cancel pressed, processing interrupted"}));
}

TEST_F(RunModes, CancelDuringAPackEndsTheRunAsCancelDoes) {
    for (const char* sub : {"biolife.db", "industry.dbf"}) {
        SCOPED_TRACE(sub);
        for (const auto& e : std::filesystem::directory_iterator(DirPath()))
            std::filesystem::remove(e.path());
        CopyTable("dbdemos", sub);
        const auto before = Snapshot();
        QFile::remove(LogPath());
        // Cancel as the pack starts: the engine's progress callback answers it inside the pack.
        view.cancelAtTable = Shown(QString::fromLatin1(sub));
        EXPECT_EQ(RunCatching(4), QString());
        EXPECT_EQ(LogLines(), Wrapped({"Packing table " + Shown(QString::fromLatin1(sub)),
                                       "Cancel pressed, processing interrupted"}));
        EXPECT_EQ(view.gaugeAtStop, 0);
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(RunModes, RunFailuresBeforeAnyTable) {
    struct Case {
        const char* what;
        int mode;
        std::function<void(RunModes&)> prepare;
        QString message;
        QStringList log;
        int processing;   // times the processing look went on
    };
    const QString missing = Dir() + QStringLiteral("nowhere/");
    const std::vector<Case> cases = {
        {"no such directory", 1, [&](RunModes& f) { f.view.dir = missing; },
         QStringLiteral("Database directory %1 does not exist. When running under Windows95 or Windows NT make sure to "
                        "use the short file names").arg(missing),
         {"Start logging"}, 0},
        {"empty directory field", 1, [](RunModes& f) { f.view.dir.clear(); },
         QStringLiteral("Database directory %1 does not exist. When running under Windows95 or Windows NT make sure to "
                        "use the short file names").arg(classlib::kIs16Bit ? "/" : ""),
         {"Start logging"}, 0},
        {"no configuration file", 3, [](RunModes&) {},
         QStringLiteral("Configuration file %1 does not exist").arg(CfgPath()), {}, 0},
        {"no tables", 4, [](RunModes&) {},
         QStringLiteral("No files for processing in the directory %1").arg(Dir()), {"Start logging"}, 1},
        {"settings only", 2,
         [](RunModes& f) {
             testsupport::WriteFileBytes(f.CfgPath().toStdString(),
                                         "[Settings]\r\nDatabase=" + f.Dir().toStdString() + "\r\nLogFile=" +
                                             f.LogPath().toStdString() + "\r\n");
         },
         QStringLiteral("No table entries for processing in the configuration file %1").arg(CfgPath()),
         {"Start logging"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(LogPath());
        view.dir = Dir();
        view.processingOn = view.processingOff = 0;
        view.logging = false;
        c.prepare(*this);
        EXPECT_EQ(RunCatching(c.mode), c.message);
        EXPECT_EQ(LogLines(), c.log);
        EXPECT_EQ(view.processingOn, c.processing);
        EXPECT_FALSE(view.processing);
    }
}

}  // namespace
