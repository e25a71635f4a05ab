#include "ParaUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "AppMsgs.h"
#include "AppUtils.h"
#include "CfgFile.h"
#include "EngineCalls.h"
#include "EventLog.h"
#include "IniFileEx.h"
#include "IniFiles.h"
#include "RebuildAside.h"
#include "RunSettings.h"
#include "RunView.h"
#include "ShortNames.h"
#include "Variant.h"

using classlib::kIs16Bit;

namespace {

// The main window's processing of pending messages.
void ProcessMessages() { QCoreApplication::processEvents(); }

bool IsDbaseTable(const QString& tableName) {
    return UpperCaseAscii(ExtractFileExt(tableName)) == QLatin1String(TableExts[1]);
}
bool IsParadoxTable(const QString& tableName) {
    return UpperCaseAscii(ExtractFileExt(tableName)) == QLatin1String(TableExts[0]);
}

// Names and field lists compare without regard to ASCII letter case, but the option sets must be
// equal: "byname" on "NAME" matches "ByName" on "Name" only with the same flags.
bool SameDefinition(const TIndexDef& a, const TIndexDef& b) {
    return UpperCaseAscii(a.Name) == UpperCaseAscii(b.Name) && UpperCaseAscii(a.Fields) == UpperCaseAscii(b.Fields) &&
           a.Options == b.Options;
}

// The mode 2 comparison of the configured definitions with the table's own.
void CompareIndexDefs(const TIndexDefs& configured, const TIndexDefs& actual, bool paradox) {
    // Equal counts are required first, so an index that only the table has cannot slip past the
    // search below, which starts from the configured side.
    if (configured.Count() != actual.Count())
        RaiseMsgPlain(msgIndexCountMismatch);
    int start = 0;
    // On a Paradox table the first definition on each side is taken as the primary index and
    // compared by its fields alone; its name and options play no part. The search below then
    // starts at 1.
    if (paradox && actual.Count() > 0) {
        start = 1;
        if (UpperCaseAscii(configured.Items(0).Fields) != UpperCaseAscii(actual.Items(0).Fields))
            RaiseMsg(msgIndexMismatch, QStringLiteral("PRIMARY"));
    }
    // Position does not matter here: configured A, B matches a table that lists B, A. The first
    // configured definition without a partner ends the comparison with its name in the message.
    for (int k = start; k < configured.Count(); ++k) {
        bool found = false;
        for (int j = start; j < actual.Count() && !found; ++j)
            found = SameDefinition(configured.Items(k), actual.Items(j));
        if (!found)
            RaiseMsg(msgIndexMismatch, configured.Items(k).Name);
    }
}

QString MessageOf(const std::exception& e) {
    // Exception carries its text as a QString, which is taken as it is; other standard exceptions
    // offer only bytes, read in the local 8-bit encoding.
    if (auto* x = dynamic_cast<const Exception*>(&e))
        return x->Message();
    return QString::fromLocal8Bit(e.what());
}

// The file of `path`, found in its directory without regard to letter case; empty when none.
QString FindFileNoCase(const QString& name) {
    const QString path = LongFileName(name);   // a short alias names its entry
    QFileInfo fi(path);
    if (fi.isFile())
        return path;
    // Reached only when the exact spelling names no file. The first directory entry that differs
    // in letter case alone is taken, hidden and system files included.
    const QDir dir = fi.dir();
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name.compare(fi.fileName(), Qt::CaseInsensitive) == 0)
            return dir.filePath(name);
    return {};
}

}  // namespace

std::uint32_t EngineProgressCallback(std::uint32_t, std::uintptr_t clientData, void*) {
    auto* target = reinterpret_cast<QObject*>(clientData);
    if (!target)
        return 0;
    // sendEvent returns only after the handler has run, so the event can live on the stack and its
    // result is ready to be read. With no handler the result stays 0.
    TEngineProgressEvent ev;
    QCoreApplication::sendEvent(target, &ev);
    return ev.result;
}

void ReopenTable(TTableEx& table, bool readOnly, bool exclusive) {
    TErrorModeGuard guard;
    // The flags are set between Close and Open because they describe the open that follows.
    // Messages are processed while the table is closed.
    table.Close();
    table.ReadOnly = readOnly;
    table.Exclusive = exclusive;
    ProcessMessages();
    table.Open();
}

void ClearMDXFlag(const QString& path) {
    const QString file = FindFileNoCase(path);
    // A file that is not found is passed over in silence; only one that is found but cannot be
    // changed raises the message.
    if (file.isEmpty())
        return;
    TErrorModeGuard guard;
    QFile f(file);
    bool ok = f.open(QIODevice::ReadWrite);
    // Byte 28 exists only from a size of 29 bytes on. The steps are chained, so nothing is written
    // unless the seek succeeded.
    if (ok) {
        // A file that ends before the byte is no table header: it is not lengthened.
        ok = f.size() > 28 && f.seek(28) && f.write(&MDXClearByte, 1) == 1;
        // The flush stands first in the expression so that it runs even after a failed write, and
        // its own failure counts as well.
        ok = f.flush() && ok;
        f.close();
    }
    if (!ok)
        RaiseMsg(msgMdxByteError, path);
}

namespace {

bool IsDecDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool IsHexDigit(QChar c) { return IsDecDigit(c) || (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F')); }

// A Paradox secondary index extension after its letter ("X" or "Y"): two hex digits, or "G" and a digit.
bool IsSecondaryNumber(const QString& rest) {
    if (rest.size() != 2)
        return false;
    if (rest[0].toUpper() == QLatin1Char('G'))
        return IsDecDigit(rest[1]);
    return IsHexDigit(rest[0]) && IsHexDigit(rest[1]);
}

}  // namespace

int IndexFileMaskOf(const QString& tableName, const QString& fileName) {
    const qsizetype tableDot = tableName.lastIndexOf(QLatin1Char('.'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (tableDot < 0 || dot < 0 || !SameTextAscii(fileName.left(dot), tableName.left(tableDot)))
        return -1;
    const QString ext = UpperCaseAscii(fileName.mid(dot + 1));
    if (IsParadoxTable(tableName)) {
        if (ext == QLatin1String("PX"))
            return 0;
        if (ext.size() == 3 && (ext[0] == QLatin1Char('X') || ext[0] == QLatin1Char('Y')) && IsSecondaryNumber(ext.mid(1)))
            return ext[0] == QLatin1Char('X') ? 1 : 2;
        return -1;
    }
    if (IsDbaseTable(tableName)) {
        if (ext.size() == 3 && ext.endsWith(QLatin1String("DX")))
            return 3;
        if (ext == QLatin1String("NTX"))
            return 4;
    }
    return -1;
}

void DeleteIndexFiles(const QString& tableName) {
    // The 16-bit file search reports short names, which a table shares with its companions.
    const QString name = ExtractFileName(ShortFileName(RunSettings.DatabaseDir + tableName));
    // One listing; only the table's own index files are looked at.
    std::vector<QString> files;
    const auto own = [&](const QString&, const QString& shown) { return IndexFileMaskOf(name, shown) >= 0; };
    for (const TSearchRec& rec : FindFilesWhere(RunSettings.DatabaseDir, faAnyFile, own))
        if (!(rec.Attr & (faDirectory | faVolumeID)))
            files.push_back(rec.Name);
    for (int mask = 0; mask < int(std::size(IndexFileMasks)); ++mask)
        for (const QString& file : files)
            if (IndexFileMaskOf(name, file) == mask)
                DeleteFile(RunSettings.DatabaseDir + file);   // a file that stays stops nothing
}

namespace {

// The pack request's descriptor in the layout of the running build.
std::vector<char> PackDescriptor(const QString& tableName) {
    const std::size_t size = kIs16Bit ? dbe::kRestructureDescSize16 : dbe::kRestructureDescSize32;
    const std::size_t flagAt = kIs16Bit ? dbe::kRestructurePackFlagOffset16 : dbe::kRestructurePackFlagOffset32;
    // The buffer starts as all zeros, so every field not written below reaches the engine as zero.
    std::vector<char> desc(size, 0);
    const std::string name = EngineFileName(tableName);
    // The name starts at offset 0 and is cut to flagAt - 1 bytes, so at least one zero byte ends
    // it before the pack flag.
    std::memcpy(desc.data(), name.data(), std::min(name.size(), flagAt - 1));
    const std::uint16_t pack = 1;
    std::memcpy(desc.data() + flagAt, &pack, sizeof pack);
    return desc;
}

// False when the progress callback's Cancel stopped the pack: the engine left the table as it was,
// and the run stops before the next table as after any other.
bool RequestPack(dbe::hDBIDb db, const std::vector<char>& desc) {
    const std::uint16_t result = EnginePackTable(db, 1, desc.data(), nullptr, nullptr, nullptr, false);
    if (result == dbe::kErrCancelled)
        return false;
    EngineCheck(result);
    return true;
}

// The table's exclusive lock for a rebuild, taken before any of its files is touched and held until
// the table object is gone; then asks the engine whether every configured index can be built there.
std::unique_ptr<dbe::TableLock> PrepareRebuild(TTableEx& table, const TIndexDefs& configured) {
    std::unique_ptr<dbe::TableLock> lock;
    dbe::hDBIDb db = table.DBHandle();
    const std::string name = EngineFileName(table.EngineTableName());
    // If a later step here raises, the local lock is destroyed on the way out, and neither the
    // table nor its index files have been changed.
    Check(dbe::DefaultEngine().LockTable(db, name, &lock));
    std::vector<dbe::IndexDesc> descs;
    for (int k = 0; k < configured.Count(); ++k) {
        const TIndexDef& def = configured.Items(k);
        dbe::IndexDesc d;
        d.name = EngineText(def.Name);
        d.fields = EngineText(def.Fields);
        d.options = def.Options.Bits();
        descs.push_back(std::move(d));
    }
    // All definitions go to the engine in one call, in configured order. This has to come before
    // the deletion of the old index files: a definition that cannot be built then stops the
    // rebuild while those files still exist.
    Check(dbe::DefaultEngine().CheckIndexesBuildable(db, name, descs));
    return lock;
}

void GaugeStep() { MainForm->GaugeStep(); }

// The table's data file as its directory names it.
QString DataFileName(TTableEx& table) {
    const QString found = FindFileNoCase(RunSettings.DatabaseDir + table.EngineTableName());
    return found.isEmpty() ? table.EngineTableName() : ExtractFileName(found);
}

// What a killed rebuild of the table `data` (its file's name) left is put right, under the table's
// lock; a table someone else holds keeps it, and its step then fails as busy.
void RecoverInterruptedRebuild(const QString& data) {
    if (!HasRebuildLeftover(RunSettings.DatabaseDir, data))
        return;
    try {
        std::unique_ptr<dbe::TableLock> lock;
        if (dbe::DefaultEngine().LockTable(Session.DatabaseHandle(RunSettings.DatabaseDir), EngineFileName(data), &lock).ok())
            RecoverRebuildLeftover(RunSettings.DatabaseDir, data);
    } catch (const Exception&) {
        // The step's own open meets the same trouble and reports it.
    }
}

// Whether the run's first pass left a leftover in place (its table was held); only then does a
// table's step look again, which saves a directory listing per table.
bool LeftoversRemain = false;

// Before the run touches any table, also those it does not process.
void RecoverInterruptedRebuilds() {
    LeftoversRemain = false;
    for (const QString& data : RebuildLeftovers(RunSettings.DatabaseDir)) {
        RecoverInterruptedRebuild(data);
        LeftoversRemain = LeftoversRemain || HasRebuildLeftover(RunSettings.DatabaseDir, data);
    }
}

}  // namespace

bool PackTable(TTableEx& table) {
    ReopenTable(table, false, true);
    dbe::hDBIDb db = table.DBHandle();
    const std::vector<char> desc = PackDescriptor(table.EngineTableName());
    table.Close();
    try {
        return RequestPack(db, desc);
    } catch (const Exception&) {
        throw;
    } catch (...) {
        // What escapes the engine's pack other than its own errors is a fault inside it.
        RaiseMsg(msgPackError, table.TableName);
    }
}

void ProcessTable(TTableList& tableList, std::uint16_t i, int mode) {
    TTableListEntry& entry = tableList[i];

    if (i == 0 && mode == 0 && FileExists(RunSettings.CfgFileName)) {
        if (AskQuestion(msgOverwriteFile, RunSettings.CfgFileName) != IDOK)
            Abort();
    }

    MainForm->SetInfoText(QLatin1String(ModeNames[mode]) + QStringLiteral(" table: ") + entry.Text);
    MainForm->SetBDEText(QString());
    if (i == 0) {
        const int max = kIs16Bit ? int(std::int16_t(RunSettings.ItemCount)) : int(std::uint16_t(RunSettings.ItemCount));
        MainForm->GaugeSetMax(max);
    }

    // Declared before the table, so that a rebuild's lock outlasts the table's close.
    std::unique_ptr<dbe::TableLock> lock;
    auto table = std::make_unique<TTableEx>();
    table->DatabaseName = RunSettings.DatabaseDir;
    table->TableName = LimitPath(entry.Text);
    if (LeftoversRemain)
        RecoverInterruptedRebuild(DataFileName(*table));

    try {
        if (mode == 2) {
            try {
                LogStage(table->TableName, 1);
                table->UpdateIndexDefs();
                ReopenTable(*table, true, false);
                CompareIndexDefs(*entry.Object, table->IndexDefs(), IsParadoxTable(table->TableName));
                LogStage(table->TableName, 5);
                MainForm->GaugeStepBy(entry.Object->Count());
            } catch (const std::exception& e) {
                LogEvent(QStringLiteral("Error: ") + MessageOf(e));
                mode = 3;
                MainForm->SetInfoText(QLatin1String(ModeNames[3]) + QStringLiteral(" table ") + entry.Text);
                table->Close();
            }
        }

        switch (mode) {
        case 0:
            LogStage(table->TableName, 0);
            ReopenTable(*table, true, false);
            table->UpdateIndexDefs();
            WriteTableSection(table->TableName, table->IndexDefs(), i);
            LogStage(table->TableName, 4);
            GaugeStep();
            break;
        case 1:
            try {
                LogStage(table->TableName, 1);
                ReopenTable(*table, true, false);
                LogStage(table->TableName, 5);
                GaugeStep();
            } catch (const std::exception& e) {
                if (!RunSettings.ForceLog)
                    throw;
                LogEvent(QStringLiteral("Error: ") + MessageOf(e));
            }
            break;
        case 3: {
            const TIndexDefs& configured = *entry.Object;
            LogStage(table->TableName, 2);
            lock = PrepareRebuild(*table, configured);
            const QString dataFile = DataFileName(*table);
            const std::unique_ptr<TRebuildAside> aside = TRebuildAside::Begin(RunSettings.DatabaseDir, dataFile);
            try {
                if (IsDbaseTable(table->TableName))
                    ClearMDXFlag(RunSettings.DatabaseDir + table->TableName);
                DeleteIndexFiles(table->TableName);
                table->IndexDefs().Clear();
                ReopenTable(*table, false, true);
                for (int k = 0; k < configured.Count(); ++k) {
                    const TIndexDef& def = configured.Items(k);
                    LogEvent(QStringLiteral("Fixing index ") + (def.Name.isEmpty() ? QStringLiteral("*PRIMARY") : def.Name) +
                             QStringLiteral(" <") + def.Fields + QStringLiteral(">"));
                    table->AddIndex(def.Name, def.Fields, def.Options);
                    GaugeStep();
                    ProcessMessages();
                }
                EngineCheck(EngineRebuildIndexes(table->Handle()));
                // New indexes do not make a table sound: only what a check accepts is "Fixed".
                ReopenTable(*table, true, false);
                table->Close();
            } catch (...) {
                table->Close();
                aside->Restore();
                LeftoversRemain = LeftoversRemain || HasRebuildLeftover(RunSettings.DatabaseDir, dataFile);
                throw;
            }
            aside->Commit();
            LogStage(table->TableName, 6);
            break;
        }
        case 4: {
            bool packed;
            if (kIs16Bit) {
                // The 16-bit pack is a step of its own here, without the fault handler.
                const std::vector<char> desc = PackDescriptor(table->EngineTableName());
                LogStage(table->TableName, 3);
                ReopenTable(*table, false, true);
                dbe::hDBIDb db = table->DBHandle();
                table->Close();
                packed = RequestPack(db, desc);
            } else {
                LogStage(table->TableName, 3);
                packed = PackTable(*table);
            }
            if (!packed)
                break;
            LogStage(table->TableName, 7);
            GaugeStep();
            break;
        }
        default:
            break;
        }
    } catch (...) {
        table.reset();
        throw;
    }
    table.reset();
    lock.reset();
    ProcessMessages();
}

void FreeIndexDefsList(TTableList& tableList) noexcept {
    // The entries and their names stay in the list; only the definitions are released. An entry
    // without any is left as it is.
    for (TTableListEntry& entry : tableList)
        entry.Object.reset();
}

void BuildTableList(TTableList& tableList) {
    RunSettings.ItemCount = 0;
    const int mode = RunSettings.OperationMode;
    if (mode == 0 || mode == 1 || mode == 4) {
        for (const char* ext : TableExts) {
            const QString mask = RunSettings.DatabaseDir + QStringLiteral("*") + QLatin1String(ext);
            for (const TSearchRec& rec : FindFiles(mask, faAnyFile)) {
                if (rec.Attr & (faDirectory | faVolumeID))
                    continue;
                tableList.push_back({rec.Name, nullptr});
                ++RunSettings.ItemCount;
            }
        }
        if (tableList.empty())
            RaiseMsg(msgNoFilesInDir, RunSettings.DatabaseDir);
        return;
    }
    QStringList sections;
    // One for every section, so that the file is parsed once.
    const TIniFile ini(RunSettings.CfgFileName);
    try {
        if constexpr (kIs16Bit) {
            // Read as plain text: every header line, in file order, as often as it stands.
            TIniFileEx(RunSettings.CfgFileName).ReadSections(sections);
        } else {
            sections = ini.ReadSections();
        }
    } catch (...) {
        RaiseMsg(msgSectionsReadError, RunSettings.CfgFileName);
    }
    for (const QString& section : sections) {
        if (section == QLatin1String("Settings"))
            continue;
        std::unique_ptr<TIndexDefs> defs = ReadTableSection(ini, section);
        tableList.push_back({section, std::move(defs)});
    }
    if (tableList.empty())
        RaiseMsg(msgNoTableEntries, RunSettings.CfgFileName);
}

void RunProcessing() {
    TRunView& view = *MainForm;
    RunSettings.ForceLog = view.FCompact() || RunSettings.BatchMode;

    if (RunSettings.BatchMode) {
        view.SetCompact(true);
    } else {
        RunSettings.CfgFileName = LimitPath(view.CfgEditText());
        RunSettings.OperationMode = view.RadioGroupItemIndex();
        const int mode = RunSettings.OperationMode;
        if (mode == 2 || mode == 3) {
            try {
                ReadConfigSettings();
            } catch (...) {
                RunSettings.OperationMode = view.RadioGroupItemIndex();
                throw;
            }
            RunSettings.OperationMode = view.RadioGroupItemIndex();
            view.SetDirEditText(RunSettings.DatabaseDir);
            view.SetLogEditText(RunSettings.LogFileName);
        } else {
            RunSettings.DatabaseDir = LimitPath(AddBackslash(view.DirEditText()));
            const QString log = LimitPath(view.LogEditText());
            if (LogFileHarmsTables(log, RunSettings.DatabaseDir, RunSettings.CfgFileName))
                RaiseMsg(msgCfgParamInvalid, QStringLiteral("LogFile"), RunSettings.CfgFileName);
            RunSettings.LogFileName = log;
        }
    }

    view.SetLogging(true);

    const bool rootOnly = kIs16Bit && RunSettings.DatabaseDir == QDir::separator();
    if (rootOnly || !DirectoryExists(RunSettings.DatabaseDir))
        RaiseMsg(msgDirNotExist, RunSettings.DatabaseDir);

    TTableList tableList;
    view.SetProcessing(true);
    const int mode = RunSettings.OperationMode;
    try {
        BuildTableList(tableList);
        if (!kIs16Bit) {
            view.SetInfoText(QStringLiteral("Initialize Borland Database Engine ..."));
            ProcessMessages();
            Session.Open();
        }
        try {
            EngineCheck(EngineRegisterCallback(nullptr, dbe::kCallbackGenProgress, view.Handle(),
                                               sizeof(ProgressInfo), &ProgressInfo, EngineProgressCallback));
            RecoverInterruptedRebuilds();
            try {
                for (std::uint16_t position = 0; position < tableList.size() && !view.FCancelled(); ++position)
                    ProcessTable(tableList, position, mode);
            } catch (const EAbort&) {
                view.SetLogging(false);
                throw;
            }
            view.SetLogging(false);
        } catch (...) {
            EngineRegisterCallback(nullptr, dbe::kCallbackGenProgress, 0, 0, nullptr, nullptr);
            throw;
        }
        EngineRegisterCallback(nullptr, dbe::kCallbackGenProgress, 0, 0, nullptr, nullptr);
    } catch (...) {
        view.SetProcessing(false);
        if (mode == 2 || mode == 3)
            FreeIndexDefsList(tableList);
        throw;
    }
    view.SetProcessing(false);
    if (mode == 2 || mode == 3)
        FreeIndexDefsList(tableList);
}
