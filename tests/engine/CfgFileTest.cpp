/*
 * Checks how run settings and index definitions are read from the configuration file, and how a
 * scan writes them. The fixture gives each test a temporary directory, default RunSettings and a
 * fake view behind MainForm. Tests put exact bytes in the file, call the reader or writer, then
 * compare error messages, definitions turned into text, or the file's bytes. RunSettings is shared
 * by all the calls in a test, so loops reset the fields whose survival they check.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "AppMsgs.h"
#include "CfgFile.h"
#include "FakeRunView.h"
#include "Fixtures.h"
#include "IniFiles.h"
#include "RunSettings.h"
#include "Variant.h"

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Picks the expected result where the 16-bit and 32-bit builds differ: an empty Database, a tab
// among the index options, and an IndicesTotal above 65535.
constexpr bool k16 = classlib::kIs16Bit;

QString Q(const std::string& s) { return QString::fromStdString(s); }

struct CfgFixture : ::testing::Test {
    TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    std::string path = (dir.path() / "Ordalo.CFG").string();
    FakeRunView view;

    void SetUp() override {
        RunSettings = TRunSettings{};
        RunSettings.CfgFileName = Q(path);
        // Set before any test body runs, because the scan's choice to write comments comes from
        // this view.
        MainForm = &view;
    }
    // The view is a member and goes with the fixture, so the global pointer is cleared first.
    void TearDown() override { MainForm = nullptr; }
    void Write(const std::string& bytes) { WriteFileBytes(path, bytes); }

    // The message of what f raises, or "" when it raises nothing.
    template <class F>
    QString ErrorOf(F f) {
        // Only Exception and types derived from it become text; anything else thrown escapes and
        // fails the test.
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }
};

// Definitions as text: name|fields|options per definition, joined by " / ".
QString Describe(const TIndexDefs& defs) {
    // An unnamed primary index on ID gives "|ID|Primary". The bars stay when a part is empty, so a
    // missing name cannot be mistaken for a missing field list.
    QStringList parts;
    for (const TIndexDef& d : defs) parts << d.Name + QLatin1Char('|') + d.Fields + QLatin1Char('|') + OptionsToText(d.Options);
    return parts.join(QStringLiteral(" / "));
}

}  // namespace

// The rows also fix the order of the keys: LogFile is stored first, then OperationMode is checked,
// then Database. With OperationMode=5 the log is already a.log, while the mode keeps its old value
// and Database is not reached.
TEST_F(CfgFixture, ReadConfigSettingsCases) {
    const QString cfg = Q(path);
    const QString bad = QStringLiteral("Parameter %1 in configuration file ") + cfg + QStringLiteral(" is invalid");
    const QString defaultLog = QString::fromLatin1(classlib::kAppTitle) + QStringLiteral(".LOG");
    struct Case {
        std::string settings;
        QString error;   // empty: read without error
        QString log;
        int mode;
        QString db;
    };
    // Modes 0 to 4 pass, with hexadecimal and surrounding spaces allowed: 0x3 gives 3. Text that
    // is no number gives 0 without an error, but 5 and -1 are refused. A missing LogFile takes the
    // default name, whereas an empty one stays empty. Database gains a closing slash when it has
    // none, so /data becomes /data/.
    const Case cases[] = {
        {"Database=/data\r\n", {}, defaultLog, 0, QStringLiteral("/data/")},
        {"OperationMode=abc\r\nDatabase=/d/\r\n", {}, defaultLog, 0, QStringLiteral("/d/")},
        {"OperationMode=0x3\r\nLogFile=\r\nDatabase=/d\r\n", {}, QString(), 3, QStringLiteral("/d/")},
        {"OperationMode= 4 \r\nLogFile=run.log\r\nDatabase=/d\r\n", {}, QStringLiteral("run.log"), 4, QStringLiteral("/d/")},
        {"OperationMode=5\r\nLogFile=a.log\r\n", bad.arg(QStringLiteral("OperationMode")), QStringLiteral("a.log"), 9, QString()},
        {"OperationMode=-1\r\n", bad.arg(QStringLiteral("OperationMode")), defaultLog, 9, QString()},
        {"OperationMode=1\r\nDatabase=/\r\n", bad.arg(QStringLiteral("Database")), defaultLog, 1, QStringLiteral("/")},
        // An empty Database passes here in the 32-bit build; the run's directory test refuses it.
        {"OperationMode=2\r\nDatabase=\r\n", k16 ? bad.arg(QStringLiteral("Database")) : QString(), defaultLog, 2,
         k16 ? QStringLiteral("/") : QString()},
    };
    for (const Case& c : cases) {
        // The lower-case section name shows that sections are found whatever their letter case.
        Write("; comment\r\n[settings]\r\n" + c.settings);
        // 9 lies outside the accepted modes, so finding it afterwards proves that a refused mode
        // was not stored.
        RunSettings.OperationMode = 9;
        RunSettings.DatabaseDir = QStringLiteral("unchanged");
        EXPECT_EQ(ErrorOf(ReadConfigSettings), c.error) << c.settings;
        EXPECT_EQ(RunSettings.LogFileName, c.log) << c.settings;
        EXPECT_EQ(RunSettings.OperationMode, c.mode) << c.settings;
        // Database is stored before it is judged, so its refusal still leaves the new value "/".
        // An OperationMode error stops the reading earlier and must leave the old directory.
        if (c.error.isEmpty() || c.error.contains(QStringLiteral("Database")))
            EXPECT_EQ(RunSettings.DatabaseDir, c.db) << c.settings;
        else
            EXPECT_EQ(RunSettings.DatabaseDir, QStringLiteral("unchanged")) << c.settings;
    }
}

// The refusal looks at where the log path really leads, and inside the database directory at its
// extension as well. Existence does not matter there: new.dbf is refused although no such file was
// made.
TEST_F(CfgFixture, LogFileIntoATableOrTheConfigurationIsRefused) {
    namespace fs = std::filesystem;
    const fs::path db = dir.path() / "db";
    fs::create_directories(db);
    WriteFileBytes(db / "vendors.db", "table");
    // These links reach the database directory, a table and the configuration file under other
    // names. A comparison of path text alone would let all three through.
    fs::create_directory_symlink(db, dir.path() / "dblink");
    fs::create_symlink(db / "vendors.db", dir.path() / "elsewhere.log");
    fs::create_symlink(path, dir.path() / "cfg.log");
    const QString bad = QStringLiteral("Parameter LogFile in configuration file ") + Q(path) + QStringLiteral(" is invalid");
    struct Case {
        std::string database;
        std::string log;
        bool refused;
    };
    const std::string d = db.string() + "/";
    const std::string link = (dir.path() / "dblink").string();
    // Table and companion extensions are refused in any letter case, but only inside the database
    // directory: other.db beside it is accepted. The numbered forms must match in full, so x0a and
    // YG3 are refused while XG10, one character longer, passes.
    const Case cases[] = {
        {d, d + "vendors.db", true},
        {link, d + "VENDORS.DB", true},   // not there: still a table's name
        {d, link + "/new.dbf", true},
        {d, d + "vendors.PX", true},
        {d, d + "vendors.x0a", true},
        {d, d + "vendors.YG3", true},
        {d, d + "animals.mdx", true},
        {d, d + "animals.NTX", true},
        {d, d + "animals.dbt", true},
        {d, d + "biolife.MB", true},
        {d, path, true},
        {d, (dir.path() / "cfg.log").string(), true},
        {d, (dir.path() / "elsewhere.log").string(), true},
        {d, d + "run.log", false},
        {d, d + "vendors.xlsx", false},
        {d, d + "vendors.XG10", false},
        {d, (dir.path() / "other.db").string(), false},
        {d, (dir.path() / "missing" / "x.db").string(), false},
    };
    for (const Case& c : cases) {
        Write("[Settings]\r\nDatabase=" + c.database + "\r\nLogFile=" + c.log + "\r\n");
        // A refused name must not replace the previous one, so each row starts from a value that
        // no row uses.
        RunSettings.LogFileName = QStringLiteral("previous.log");
        EXPECT_EQ(ErrorOf(ReadConfigSettings), c.refused ? bad : QString()) << c.log;
        EXPECT_EQ(RunSettings.LogFileName, c.refused ? QStringLiteral("previous.log") : Q(c.log)) << c.log;
    }
}

TEST_F(CfgFixture, MissingOrUnnamedFileIsRefusedBeforeAnyKey) {
    RunSettings.LogFileName = QStringLiteral("keep");
    EXPECT_EQ(ErrorOf(ReadConfigSettings), QStringLiteral("Configuration file ") + Q(path) + QStringLiteral(" does not exist"));
    EXPECT_EQ(RunSettings.LogFileName, QStringLiteral("keep"));
    // With no name, the message keeps the spaces on both sides of the gap, hence the two in a row
    // below.
    RunSettings.CfgFileName.clear();
    EXPECT_EQ(ErrorOf(ReadConfigSettings), QStringLiteral("Configuration file  does not exist"));
    EXPECT_EQ(ErrorOf([] { ReadTableSection(QStringLiteral("A.DB")); }), QStringLiteral("Configuration file  does not exist"));
}

// Each row is a whole file with one section. Keys may be absent or out of order, since definitions
// are looked up by number: one row puts Name2 before Name1.
TEST_F(CfgFixture, ReadTableSectionCases) {
    struct Case {
        const char* section;
        std::string body;
        QString result;   // Describe() of the list, or the error message
    };
    // Expected when a Paradox section breaks the primary index rules: index 1 has a name but no
    // options, Primary is joined with Descending, or a later named index claims Primary. With no
    // name and no options, index 1 becomes Primary by itself.
    auto primaryError = [](const char* s) { return Format(LoadStr(msgBadPrimary), QString::fromLatin1(s)); };
    // Option lists end at the first empty item: "Unique,,Descending" yields Unique alone, and
    // ",Unique" yields nothing. Spaces around a word are ignored when matching, but an unknown
    // word is reported with its leading space. For IndicesTotal=65537 the 16-bit build keeps the
    // low 16 bits, 65537 - 65536 = 1, and reads one definition. The 32-bit build goes on to
    // indexes 2 and 3, both unnamed, and stops at the duplicate.
    const Case cases[] = {
        {"orders.db", "IndicesTotal=2\r\nFields1=ID\r\nName2=ByName\r\nFields2=Last;First\r\nOptions2= caseinsensitive , unique\r\n",
         QStringLiteral("|ID|Primary / ByName|Last;First|Unique,CaseInsensitive")},
        {"O.DB", "IndicesTotal=1\r\nName1=Named\r\n", primaryError("O.DB")},
        {"O.DB", "IndicesTotal=1\r\nOptions1=Primary,Unique\r\n", QStringLiteral("||Primary,Unique")},
        {"O.DB", "IndicesTotal=1\r\nOptions1=Unique\r\n", QStringLiteral("||Unique")},
        {"O.DB", "IndicesTotal=1\r\nOptions1=Primary,Descending\r\n", primaryError("O.DB")},
        {"O.DB", "IndicesTotal=2\r\nName2=B\r\nOptions2=Primary\r\n", primaryError("O.DB")},
        {"O.DB", "IndicesTotal=2\r\nName2=B\r\nOptions2=Expression\r\n",
         QStringLiteral("Section O.DB contains 'Expression' index option incompatible with Paradox tables (index No.2)")},
        {"O.DB", "IndicesTotal=3\r\n", QStringLiteral("Duplicate index name ''")},
        {"O.DB", "IndicesTotal=2\r\nName1=\r\nName2=X\r\nOptions2=Unique,,Descending\r\n", QStringLiteral("||Primary / X||Unique")},
        {"O.DB", "IndicesTotal=2\r\nName2=X\r\nOptions2=,Unique\r\n", QStringLiteral("||Primary / X||")},
        {"O.DB", "IndicesTotal=2\r\nName2=X\r\nOptions2=Unique, Uniq\r\n",
         QStringLiteral("Section O.DB contains invalid entry  Uniq in the index options")},
        {"O.DB", "IndicesTotal=2\r\nName2=x\r\nName1=\r\nOptions1=Primary\r\nOptions2=Unique,\tDescending\t\r\n",
         k16 ? QStringLiteral("Section O.DB contains invalid entry \tDescending in the index options")
             : QStringLiteral("||Primary / x||Unique,Descending")},
        {"C.DBF", "IndicesTotal=1\r\nName1=E\r\nFields1=UPPER(NAME)+DTOS(BORN)\r\nOptions1=Expression,Unique\r\n",
         QStringLiteral("E|UPPER(NAME)+DTOS(BORN)|Unique,Expression")},
        {"C.DBF", "IndicesTotal=1\r\nName1=E\r\nOptions1=CaseInsensitive\r\n",
         QStringLiteral("Section C.DBF contains 'Primary' or 'CaseInsensitive' index option incompatible with dBase tables (index No.1)")},
        {"C.DBF", "IndicesTotal=1\r\nFields1=A\r\n", QStringLiteral("|A|")},
        {"C.DBF", "IndicesTotal=2\r\nName1=Tag\r\nName2=TAG\r\n", QStringLiteral("Duplicate index name 'TAG'")},
        {"C.DBF", "IndicesTotal=0\r\n", LoadStr(msgBadIndicesTotal).replace(QStringLiteral("%s"), QStringLiteral("C.DBF"))},
        {"C.DBF", "IndicesTotal=two\r\n", LoadStr(msgBadIndicesTotal).replace(QStringLiteral("%s"), QStringLiteral("C.DBF"))},
        {"C.DBF", "Name1=A\r\n", LoadStr(msgBadIndicesTotal).replace(QStringLiteral("%s"), QStringLiteral("C.DBF"))},
        {"C.DBF", "IndicesTotal=65537\r\nName1=A\r\n",
         k16 ? QStringLiteral("A||") : QStringLiteral("Duplicate index name ''")},
        {"ORDERS.TXT", "IndicesTotal=1\r\n", QStringLiteral("Section ORDERS.TXT contains no valid Paradox or dBase file extension")},
        {"ORDERS", "IndicesTotal=1\r\n", QStringLiteral("Section ORDERS contains no valid Paradox or dBase file extension")},
        {"settings", "IndicesTotal=1\r\n", QStringLiteral("Section settings contains no valid Paradox or dBase file extension")},
        // A wildcard names no table; without this the rebuild would delete every table's index files.
        {"*.DB", "IndicesTotal=1\r\n", QStringLiteral("Section *.DB contains no valid Paradox or dBase file extension")},
        {"ORD?RS.DBF", "IndicesTotal=1\r\n", QStringLiteral("Section ORD?RS.DBF contains no valid Paradox or dBase file extension")},
    };
    for (const Case& c : cases) {
        Write("[" + std::string(c.section) + "]\r\n" + c.body);
        QString result;
        try {
            result = Describe(*ReadTableSection(QString::fromLatin1(c.section)));
        } catch (const Exception& e) {
            result = e.Message();
        }
        // Many rows share a section name, so the body is printed too, to tell which one failed.
        EXPECT_EQ(result, c.result) << c.section << "\n" << c.body;
    }
}

// The wildcard is refused before the file is looked for. Otherwise the message would say that
// none.cfg does not exist, as it does for A.DB when the file name is empty.
TEST_F(CfgFixture, WildcardSectionIsRefusedEvenWithoutAFile) {
    RunSettings.CfgFileName = Q((dir.path() / "none.cfg").string());
    EXPECT_EQ(ErrorOf([] { ReadTableSection(QStringLiteral("*")); }), Format(LoadStr(msgNoTableExt), QStringLiteral("*")));
}

TEST_F(CfgFixture, ItemCountCountsEveryDefinitionRead) {
    Write("[A.DB]\r\nIndicesTotal=2\r\nName2=X\r\n[B.DBF]\r\nIndicesTotal=3\r\nName1=a\r\nName2=b\r\nName3=c\r\n"
          "[C.DBF]\r\nIndicesTotal=3\r\nName1=a\r\nName2=A\r\n");
    RunSettings.ItemCount = 0;
    ReadTableSection(QStringLiteral("A.DB"));
    ReadTableSection(QStringLiteral("B.DBF"));
    // Two definitions from A.DB and three from B.DBF; the count runs on from one section to the
    // next.
    EXPECT_EQ(RunSettings.ItemCount, 5);
    // Names are compared without regard to letter case, so A repeats a and index 3 is never
    // reached: 5 + 2 = 7.
    EXPECT_THROW(ReadTableSection(QStringLiteral("C.DBF")), EDatabaseError);
    EXPECT_EQ(RunSettings.ItemCount, 7);   // counted before index 2 was read
}

TEST(OptionsToText, WordsInBitOrder) {
    using enum TIndexOption;
    EXPECT_EQ(OptionsToText({}), QString());
    // The order in which options are put in the set has no effect on the text.
    EXPECT_EQ(OptionsToText({ixUnique, ixPrimary}), QStringLiteral("Primary,Unique"));
    // 0x1F sets the five lowest bits, one for each word.
    EXPECT_EQ(OptionsToText(TIndexOptions::FromBits(0x1F)), QStringLiteral("Primary,Unique,Descending,CaseInsensitive,Expression"));
}

namespace {

// Starts with the unnamed primary index, in the form ReadTableSection accepts for a Paradox
// section.
TIndexDefs ParadoxDefs() {
    using enum TIndexOption;
    TIndexDefs defs;
    defs.Add(QString(), QStringLiteral("ID"), {ixPrimary, ixUnique});
    defs.Add(QStringLiteral("ByName"), QStringLiteral("Last;First"), {ixCaseInsensitive});
    return defs;
}

TIndexDefs DBaseDefs() {
    using enum TIndexOption;
    TIndexDefs defs;
    defs.Add(QStringLiteral("NAME"), QStringLiteral("NAME"), {});
    // The comma inside STR(ID,5) must survive the round trip, as only option lists are split at
    // commas. The options are given here against bit order on purpose of the comparison: they are
    // written as Descending,Expression.
    defs.Add(QStringLiteral("KEYX"), QStringLiteral("UPPER(NAME)+STR(ID,5)"), {ixExpression, ixDescending});
    return defs;
}

}  // namespace

TEST_F(CfgFixture, ScanWritesCommentsSettingsAndSections) {
    view.addComments = true;
    RunSettings.DatabaseDir = QStringLiteral("/data/");
    RunSettings.LogFileName = QStringLiteral("Ordalo32.LOG");
    Write("old contents that the scan replaces\r\n");
    // Position 0 starts the file afresh and writes the settings, even though a table without
    // indexes gets no section of its own. The calls with 1 and 2 add to that file.
    WriteTableSection(QStringLiteral("EMPTY.DB"), TIndexDefs{}, 0);
    WriteTableSection(QStringLiteral("ORDERS.DB"), ParadoxDefs(), 1);
    WriteTableSection(QStringLiteral("cust.dbf"), DBaseDefs(), 2);

    std::string comments;
    // Collected from the message table, so the comparison of the whole file follows its wording.
    // The two checks below still pin the first line and the number of lines.
    for (int id = msgCommentFirst; id <= msgCommentLast; ++id) comments += LoadStr(id).toStdString();
    EXPECT_EQ(comments.substr(0, 19), "; * OperationMode\r\n");
    EXPECT_EQ(std::count(comments.begin(), comments.end(), '\n'), 25);
    const std::string written = ReadFileBytes(path);
    // A blank line precedes every section. Empty values are written as well, such as Name1= for
    // the primary index and Options1= for an index without options.
    EXPECT_EQ(written, comments +
                           "\r\n[Settings]\r\nOperationMode=0\r\nDatabase=/data/\r\nLogFile=Ordalo32.LOG\r\n"
                           "\r\n[ORDERS.DB]\r\nIndicesTotal=2\r\nName1=\r\nFields1=ID\r\nOptions1=Primary,Unique\r\n"
                           "Name2=ByName\r\nFields2=Last;First\r\nOptions2=CaseInsensitive\r\n"
                           "\r\n[cust.dbf]\r\nIndicesTotal=2\r\nName1=NAME\r\nFields1=NAME\r\nOptions1=\r\n"
                           "Name2=KEYX\r\nFields2=UPPER(NAME)+STR(ID,5)\r\nOptions2=Descending,Expression\r\n");

    // Read back: the same definitions; a second scan gives the same file.
    EXPECT_EQ(Describe(*ReadTableSection(QStringLiteral("ORDERS.DB"))), Describe(ParadoxDefs()));
    EXPECT_EQ(Describe(*ReadTableSection(QStringLiteral("cust.dbf"))), Describe(DBaseDefs()));
    RunSettings.CfgFileName = Q(path);
    ReadConfigSettings();
    EXPECT_EQ(RunSettings.OperationMode, 0);
    EXPECT_EQ(RunSettings.DatabaseDir, QStringLiteral("/data/"));
    // This scan runs on the settings just read back, so identical bytes show that neither reading
    // nor writing lost anything.
    WriteTableSection(QStringLiteral("EMPTY.DB"), TIndexDefs{}, 0);
    WriteTableSection(QStringLiteral("ORDERS.DB"), ParadoxDefs(), 1);
    WriteTableSection(QStringLiteral("cust.dbf"), DBaseDefs(), 2);
    EXPECT_EQ(ReadFileBytes(path), written);
}

TEST_F(CfgFixture, HandEditedFileReadsBackAndKeepsItsBytes) {
    view.addComments = false;
    RunSettings.DatabaseDir = QStringLiteral("/data/");
    WriteTableSection(QStringLiteral("ORDERS.DB"), ParadoxDefs(), 0);
    // Without comments the section header is the very start of the file, with no blank line before
    // it.
    EXPECT_EQ(ReadFileBytes(path).substr(0, 12), "[Settings]\r\n");

    // A user adds comments, blank lines, spacing and a key of his own.
    std::string text = ReadFileBytes(path);
    text.insert(0, "; my notes\r\n\r\n");
    // Replaces exactly the 12 characters of the entry, so the line end that followed it now closes
    // the Remark line. The entry returns with a lower-case key and spaces around both key and
    // value, all of which the reader must overlook.
    text.replace(text.find("Name2=ByName"), 12, "; secondary\r\n  name2 = ByName  \r\nRemark=mine");
    Write(text);
    EXPECT_EQ(Describe(*ReadTableSection(QStringLiteral("orders.db"))), Describe(ParadoxDefs()));

    // The temporary TIniFile is gone at the end of this statement, before the file is read again.
    TIniFile(Q(path)).WriteString(QStringLiteral("Settings"), QStringLiteral("OperationMode"), QStringLiteral("3"));
    std::string expected = text;
    // Only these 15 characters may differ. The notes, the odd spacing and the unknown Remark key
    // must come through the write untouched.
    expected.replace(expected.find("OperationMode=0"), 15, "OperationMode=3");
    EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST_F(CfgFixture, ScanThatCannotCreateTheFileRaisesInOutError) {
    // The parent directory does not exist, so creating the file fails. Position 0 matters here, as
    // that is the call that creates it.
    RunSettings.CfgFileName = Q((dir.path() / "missing" / "x.cfg").string());
    EXPECT_THROW(WriteTableSection(QStringLiteral("A.DB"), ParadoxDefs(), 0), EInOutError);
    // An empty name fails with the same exception type as a path that cannot be created.
    RunSettings.CfgFileName.clear();
    EXPECT_THROW(WriteTableSection(QStringLiteral("A.DB"), ParadoxDefs(), 0), EInOutError);
}
