/*
 * Prepares a temporary database directory and a recording view for each test, performs a run
 * through the global MainForm and RunSettings, and turns the results into values that tests can
 * compare. SetUp must come before a run, because it resets the settings and points the view at the
 * directory, configuration and log. Run and RunCatching then drive RunProcessing, after which the
 * log, configuration, shown tables, records and file bytes can be read back. The free functions
 * shape expected or actual values for those comparisons.
 */
#include "RunFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "DBTables.h"
#include "IniFiles.h"
#include "RunSettings.h"
#include "ShortNames.h"
#include "SysUtils.h"

namespace fs = std::filesystem;

void RunFixture::SetUp() {
    ORDALO_REQUIRE_FIXTURES();
    fs::create_directories(DirPath());
    RunSettings = TRunSettings{};
    MainForm = &view;
    // The 16-bit program starts the engine itself when it starts; its runs do not.
    if (classlib::kIs16Bit)
        Session.Open();
    view.dir = Dir();
    view.cfg = CfgPath();
    view.log = LogPath();
}

// The view is a member of the fixture, so the global pointer must not outlive it.
void RunFixture::TearDown() { MainForm = nullptr; }

QString RunFixture::Dir() const { return QString::fromStdString(DirPath().string()) + QDir::separator(); }
// The configuration and log lie beside the database directory, not in it, so writing them never
// shows up in a Snapshot.
QString RunFixture::CfgPath() const { return QString::fromStdString((tmp_.path() / "run.cfg").string()); }
QString RunFixture::LogPath() const { return QString::fromStdString((tmp_.path() / "run.log").string()); }

void RunFixture::CopyTable(const std::string& sub, const std::string& table) {
    testsupport::CopyFixtureTable(sub, table, DirPath());
    // The fixtures are read-only; a user's tables are not.
    for (const auto& e : fs::directory_iterator(DirPath()))
        fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
}

void RunFixture::Run(int mode) {
    // The assertion ends only this function; a test that must stop after a failed run has to check
    // for the fatal failure itself.
    const QString msg = RunCatching(mode);
    ASSERT_TRUE(msg.isEmpty()) << msg.toStdString();
}

QString RunFixture::RunCatching(int mode) {
    view.mode = mode;
    // Cleared so that TablesShown covers the latest run alone; progressEvents is not reset here
    // and can add up over several runs.
    view.infoTexts.clear();
    view.gaugeMaxima.clear();
    try {
        RunProcessing();
    } catch (const EAbort&) {
        return QStringLiteral("<abort>");
    } catch (const Exception& e) {
        // An empty result means a normal return, so an exception without a message needs a visible
        // marker.
        return e.Message().isEmpty() ? QStringLiteral("<empty>") : e.Message();
    }
    return {};
}

QStringList RunFixture::LogLines() const {
    QFile f(LogPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    // Drops just the final line break: "A\r\n\r\n" gives "A" and one empty line, which is the
    // ending Wrapped expects.
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    static const QRegularExpression stamp(QStringLiteral("^\\S+ \\d\\d\\D\\d\\d\\D\\d\\d "));
    for (QString& line : lines)
        line.remove(stamp);
    return lines;
}

std::map<std::string, std::string> RunFixture::Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(DirPath()))
        files[e.path().filename().string()] = testsupport::ReadFileBytes(e.path());
    return files;
}

std::vector<dbe::Record> RunFixture::Records(const std::string& table) const {
    Session.Open();
    dbe::hDBIDb db = Session.DatabaseHandle(Dir());
    dbe::hDBICur cur = nullptr;
    std::vector<dbe::Record> records;
    const dbe::Status st = dbe::DefaultEngine().OpenTable(db, table, dbe::OpenMode::kReadOnlyShared, &cur);
    EXPECT_TRUE(st.ok()) << st.message();
    // EXPECT_TRUE does not leave the function, so this return keeps a failed open from reaching
    // ReadRecords and CloseTable.
    if (!st.ok())
        return records;
    const dbe::Status rd = dbe::DefaultEngine().ReadRecords(cur, &records);
    EXPECT_TRUE(rd.ok()) << rd.message();
    dbe::DefaultEngine().CloseTable(cur);
    return records;
}

QStringList RunFixture::CfgSections() const {
    QStringList names = TIniFile(CfgPath()).ReadSections();
    names.removeAll(QStringLiteral("Settings"));
    return names;
}

QStringList Wrapped(const QStringList& body) {
    return QStringList{QStringLiteral("Start logging")} + body + QStringList{QStringLiteral("Stop logging"), QString()};
}

QStringList RunFixture::TablesShown() const {
    QStringList tables;
    for (const QString& t : view.infoTexts) {
        const qsizetype at = t.indexOf(QStringLiteral(" table: "));
        // The separator has 8 characters: in "X table: A.DB" it is found at 1, and the name starts
        // at 9.
        if (at > 0)
            tables << t.mid(at + 8);
    }
    return tables;
}

QStringList MaskEngineErrors(QStringList lines) {
    for (QString& line : lines)
        if (line.startsWith(QStringLiteral("Error: ")) && !line.startsWith(QStringLiteral("Error: Number of existing")) &&
            !line.startsWith(QStringLiteral("Error: Existing index")))
            line = QStringLiteral("Error: *");
    return lines;
}

QString RunFixture::Shown(const QString& table) const {
    return QFileInfo(ShortFileName(Dir() + table)).fileName();
}

std::vector<std::string> ChangedFiles(const std::map<std::string, std::string>& a,
                                      const std::map<std::string, std::string>& b) {
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : a) {
        const auto it = b.find(name);
        if (it == b.end() || it->second != bytes)
            changed.push_back(name);
    }
    for (const auto& [name, bytes] : b)
        if (!a.count(name))
            changed.push_back(name);
    // Names from a come first, then those only in b, so the list as a whole need not be sorted: B
    // and C against A and a changed C give B, C, A.
    return changed;
}
