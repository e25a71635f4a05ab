#include "CfgFile.h"

#include <QDir>
#include <QFileInfo>

#include "AppMsgs.h"
#include "AppUtils.h"
#include "IniFiles.h"
#include "ParaUnit.h"
#include "RunSettings.h"
#include "RunView.h"

namespace {
const QString kSettings = QStringLiteral("Settings");

// The file a path names: its own target when it exists (links followed), else the name in its
// directory's real place; empty when the directory is not there either.
QString RealPath(const QString& path) {
    const QFileInfo fi(path);
    if (fi.exists())
        return fi.canonicalFilePath();
    const QString dir = fi.absoluteDir().canonicalPath();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + fi.fileName();
}

// A table, index or memo file by its name alone.
bool IsTableFileName(const QString& name) {
    const QString ext = UpperCaseAscii(ExtractFileExt(name));
    if (ext == QLatin1String(".DB") || ext == QLatin1String(".DBF") || ext == QLatin1String(".MB") ||
        ext == QLatin1String(".DBT") || ext == QLatin1String(".FPT"))
        return true;
    const QString base = name.left(name.size() - ext.size());
    return IndexFileMaskOf(base + QLatin1String(".DB"), name) >= 0 || IndexFileMaskOf(base + QLatin1String(".DBF"), name) >= 0;
}

}  // namespace

bool LogFileHarmsTables(const QString& logFile, const QString& databaseDir, const QString& cfgFile) {
    if (logFile.isEmpty())
        return false;
    const QString log = RealPath(logFile);
    if (log.isEmpty())
        return false;
    if (!cfgFile.isEmpty() && log == RealPath(cfgFile))
        return true;
    const QFileInfo fi(log);
    const QString db = databaseDir.isEmpty() ? QString() : QDir(databaseDir).canonicalPath();
    return !db.isEmpty() && fi.absolutePath() == db && IsTableFileName(fi.fileName());
}

void ReadConfigSettings() {
    const QString cfg = RunSettings.CfgFileName;
    TIniFile ini(cfg);
    // Before any read: a FIFO would block it, a device would fill memory.
    CheckProfileFile(cfg);
    if (cfg.isEmpty() || !FileExists(cfg)) RaiseMsg(msgCfgNotExist, cfg);

    const QString previousLog = RunSettings.LogFileName;
    try {
        RunSettings.LogFileName =
            LimitPath(ini.ReadString(kSettings, QStringLiteral("LogFile"), QString::fromLatin1(classlib::kAppTitle) + QStringLiteral(".LOG")));
    } catch (...) {
        RaiseMsg(msgCfgParamInvalid, QStringLiteral("LogFile"), cfg);
    }

    bool refused = false;
    try {
        const std::int32_t mode = ini.ReadInteger(kSettings, QStringLiteral("OperationMode"), 0);
        if (static_cast<std::uint32_t>(mode) > 4)
            refused = true;
        else
            RunSettings.OperationMode = mode;
    } catch (...) {
        refused = true;
    }
    if (refused) RaiseMsg(msgCfgParamInvalid, QStringLiteral("OperationMode"), cfg);

    try {
        RunSettings.DatabaseDir = LimitPath(AddBackslash(ini.ReadString(kSettings, QStringLiteral("Database"), QString())));
        refused = RunSettings.DatabaseDir == QString(kPathDelim);
    } catch (...) {
        refused = true;
    }
    if (refused) RaiseMsg(msgCfgParamInvalid, QStringLiteral("Database"), cfg);

    if (LogFileHarmsTables(RunSettings.LogFileName, RunSettings.DatabaseDir, cfg)) {
        RunSettings.LogFileName = previousLog;
        RaiseMsg(msgCfgParamInvalid, QStringLiteral("LogFile"), cfg);
    }
}

std::unique_ptr<TIndexDefs> ReadTableSection(const QString& section) {
    return ReadTableSection(TIniFile(RunSettings.CfgFileName), section);
}

std::unique_ptr<TIndexDefs> ReadTableSection(const TIniFile& ini, const QString& section) {
    // A wildcard names no table, and would make the rebuild's index-file deletion match the index
    // files of every table.
    if (section.contains(QLatin1Char('*')) || section.contains(QLatin1Char('?'))) RaiseMsg(msgNoTableExt, section);

    const QString cfg = ini.FileName();
    if (!FileExists(cfg)) RaiseMsg(msgCfgNotExist, cfg);

    const QString ext = UpperCaseAscii(ExtractFileExt(section));
    TTableKind kind;
    if (ext == QLatin1String(".DB"))
        kind = TTableKind::Paradox;
    else if (ext == QLatin1String(".DBF"))
        kind = TTableKind::DBase;
    else
        RaiseMsg(msgNoTableExt, section);

    std::int32_t count = ini.ReadInteger(section, QStringLiteral("IndicesTotal"), 0);
    if constexpr (classlib::kIs16Bit) count = static_cast<std::int16_t>(count);
    if (count < 1) RaiseMsg(msgBadIndicesTotal, section);

    auto defs = std::make_unique<TIndexDefs>();
    for (int n = 1; n <= count; ++n) {
        RunSettings.ItemCount = TItemCount(RunSettings.ItemCount + 1);
        const QString num = QString::number(n);
        const QString name = ini.ReadString(section, QStringLiteral("Name") + num, QString());
        const QString fields = ini.ReadString(section, QStringLiteral("Fields") + num, QString());
        const QString optionText = ini.ReadString(section, QStringLiteral("Options") + num, QString());
        TIndexOptions options = ParseOptions(section, optionText);
        if (kind == TTableKind::Paradox && n == 1 && options.Empty()) options = {TIndexOption::ixPrimary};
        CheckOptions(section, kind, n, name, options);
        defs->Add(name, fields, options);
    }
    return defs;
}

// Takes one comma-separated word per pass. An empty word ends the parsing, so "A," gives A, "A,,B"
// also gives only A, and an empty text gives an empty set.
TIndexOptions ParseOptions(const QString& section, const QString& text) {
    TIndexOptions result;
    QString rest = text;
    qsizetype p = 0;
    do {
        // p is the 1-based position of the comma, with 0 for none. In "A,B" it is 2: the token is
        // the first character and the rest starts at index 2. The last word leaves p at 0, which
        // ends the loop.
        p = rest.indexOf(QLatin1Char(',')) + 1;
        QString token;
        if (p > 0) {
            token = LeftStr(rest, std::uint16_t(p - 1));
            rest = rest.mid(p);
        } else {
            token = rest;
        }
        const QString trimmed = TrimOptionWord(token);
        if (trimmed.isEmpty()) break;
        const QString upper = UpperCaseAscii(trimmed);
        bool known = false;
        for (std::size_t bit = 0; bit < OptionNames.size() && !known; ++bit) {
            if (upper == UpperCaseAscii(OptionNames[bit])) {
                // The position in OptionNames is used as the enum value, so the order of that
                // table must match TIndexOption.
                result.Include(TIndexOption(bit));
                known = true;
            }
        }
        if (!known) RaiseMsg(msgBadOption, section, token);
    } while (p > 0);
    return result;
}

// A Paradox primary index must be the first, unnamed, and neither descending nor case-insensitive,
// and expressions are refused for Paradox. For dBase, primary and case-insensitive are refused.
// Returning normally means the options fit.
void CheckOptions(const QString& section, TTableKind kind, int n, const QString& name, TIndexOptions options) {
    using enum TIndexOption;
    if (kind == TTableKind::Paradox) {
        if (options.Contains(ixExpression)) RaiseMsg(msgExpressionParadox, section, n);
        if (options.Contains(ixPrimary) &&
            (!name.isEmpty() || n > 1 || options.Contains(ixDescending) || options.Contains(ixCaseInsensitive)))
            RaiseMsg(msgBadPrimary, section);
    } else {
        if (options.Contains(ixPrimary) || options.Contains(ixCaseInsensitive)) RaiseMsg(msgPrimaryDBase, section, n);
    }
}

// Names follow the order of OptionNames, whatever order they were read in, and an empty set gives
// an empty text.
QString OptionsToText(TIndexOptions options) {
    QString result;
    for (std::size_t bit = 0; bit < OptionNames.size(); ++bit) {
        if (!options.Contains(TIndexOption(bit))) continue;
        if (!result.isEmpty()) result += QLatin1Char(',');
        result += OptionNames[bit];
    }
    return result;
}

void WriteTableSection(const QString& tableName, const TIndexDefs& defs, int position) {
    const QString cfg = RunSettings.CfgFileName;
    TIniFile ini(cfg);
    // Position 0 starts the file with the optional comment block and the Settings section. It has
    // to be written first, because other positions add only their own table section.
    if (position == 0) {
        QByteArray block;
        if (MainForm && MainForm->AddCommentsChecked())
            for (int id = msgCommentFirst; id <= msgCommentLast; ++id) block += LoadStr(id).toUtf8();
        CreateFileWithBytes(cfg, block);
        ini.WriteString(kSettings, QStringLiteral("OperationMode"), QStringLiteral("0"));
        ini.WriteString(kSettings, QStringLiteral("Database"), RunSettings.DatabaseDir);
        ini.WriteString(kSettings, QStringLiteral("LogFile"), RunSettings.LogFileName);
    }
    // Checked after the block above, so a first table without indexes still leaves a file with its
    // settings.
    if (defs.Count() == 0) return;
    // One section is written in one go; the result is that of writing its keys one by one.
    std::vector<std::pair<QString, QString>> keys;
    keys.emplace_back(QStringLiteral("IndicesTotal"), IntToStr(defs.Count()));
    for (int i = 0; i < defs.Count(); ++i) {
        const TIndexDef& def = defs.Items(i);
        // Keys are numbered from 1, as ReadTableSection expects: two definitions give Name1 and
        // Name2 with IndicesTotal 2.
        const QString num = QString::number(i + 1);
        keys.emplace_back(QStringLiteral("Name") + num, def.Name);
        keys.emplace_back(QStringLiteral("Fields") + num, def.Fields);
        keys.emplace_back(QStringLiteral("Options") + num, OptionsToText(def.Options));
    }
    ini.WriteStrings(tableName, keys);
}
