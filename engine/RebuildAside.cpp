#include "RebuildAside.h"

#include <QFile>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ParaUnit.h"
#include "SysUtils.h"
#include "dbengine/Env.h"

namespace {

// Present while the kept files are the table's true state: written once every file is kept, removed
// once the new set is in place (or the old one is back).
const std::string kJournal = "restore-needed";

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString FromNative(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }

struct Place {
    std::string dir;     // the table's directory, with its separator
    std::string aside;   // the folder, with its separator
};

Place PlaceOf(const QString& dir, const QString& table) {
    const std::string d = Native(dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/'));
    return {d, d + Native(TRebuildAside::FolderName(table)) + "/"};
}

// The table's files that a rebuild deletes or may write anew: its index files, data and memo file.
bool IsTablesFile(const QString& table, const QString& name) {
    if (IndexFileMaskOf(table, name) >= 0 || name == table)
        return true;
    const qsizetype dot = table.lastIndexOf(QLatin1Char('.'));
    const bool paradox = UpperCaseAscii(ExtractFileExt(table)) == QLatin1String(".DB");
    return SameTextAscii(name, table.left(dot) + (paradox ? QLatin1String(".MB") : QLatin1String(".DBT")));
}

// What a killed commit of the engine leaves beside a file it was replacing.
bool IsEngineTemporary(const QString& table, const QString& name) {
    if (!name.startsWith(QLatin1Char('~')))
        return false;
    for (const QLatin1String suffix : {QLatin1String(".tmp"), QLatin1String(".bak")})
        if (name.endsWith(suffix))
            return IsTablesFile(table, name.mid(1, name.size() - 1 - suffix.size()));
    return false;
}

std::vector<std::string> List(dbe::Env* env, const std::string& dir) {
    std::vector<std::string> names;
    env->ListDirectory(dir, &names);
    return names;
}

// A second name `to` of the file `from`; a copy where the file system has no hard links.
dbe::Status SecondName(dbe::Env* env, const std::string& from, const std::string& to) {
    env->Remove(to);
    dbe::Status st = env->Link(from, to);
    if (st.code() != dbe::kErrNotSupported)
        return st;
    std::unique_ptr<dbe::RandomAccessFile> in, out;
    DBE_RETURN_IF_ERROR(env->Open(from, false, dbe::LockKind::kNone, &in));
    DBE_RETURN_IF_ERROR(env->Create(to, &out));
    std::vector<char> buf(1 << 20);
    for (std::uint64_t at = 0;;) {
        std::size_t got = 0;
        DBE_RETURN_IF_ERROR(in->Read(at, buf.size(), buf.data(), &got));
        if (got == 0)
            break;
        DBE_RETURN_IF_ERROR(out->Write(at, buf.data(), got));
        at += got;
    }
    return out->Sync();
}

dbe::Status WriteJournal(dbe::Env* env, const Place& p, const std::string& text) {
    const std::string tmp = p.aside + kJournal + ".tmp";
    std::unique_ptr<dbe::RandomAccessFile> f;
    DBE_RETURN_IF_ERROR(env->Create(tmp, &f));
    DBE_RETURN_IF_ERROR(f->Write(0, text.data(), text.size()));
    DBE_RETURN_IF_ERROR(f->Sync());
    f.reset();
    DBE_RETURN_IF_ERROR(env->Rename(tmp, p.aside + kJournal));
    return env->SyncDirectory(p.aside);
}

// The dBase header's production-index flag as it was when the files were kept ("" for Paradox).
std::string ReadJournal(dbe::Env* env, const Place& p) {
    std::unique_ptr<dbe::RandomAccessFile> f;
    std::string text(64, '\0');
    std::size_t got = 0;
    if (!env->Open(p.aside + kJournal, false, dbe::LockKind::kNone, &f).ok() ||
        !f->Read(0, text.size(), text.data(), &got).ok())
        return {};
    text.resize(got);
    return text;
}

// Removes the folder and what is in it; what cannot go stays for the next run.
void RemoveFolder(dbe::Env* env, const Place& p) {
    env->Remove(p.aside + kJournal);
    for (const std::string& n : List(env, p.aside))
        env->Remove(p.aside + n);
    std::error_code ec;
    std::filesystem::remove(p.aside, ec);
}

// Puts the kept files back in place of whatever the rebuild made; the folder stays until all is
// back, so that this can be done again after an interruption.
bool PutBack(dbe::Env* env, const Place& p, const QString& table) {
    const std::string journal = ReadJournal(env, p);
    std::set<std::string> kept;
    for (const std::string& n : List(env, p.aside))
        if (n != kJournal && n != kJournal + ".tmp")
            kept.insert(n);
    bool ok = true;
    for (const std::string& n : List(env, p.dir)) {
        const QString name = FromNative(n);
        if ((IndexFileMaskOf(table, name) >= 0 && !kept.count(n)) || IsEngineTemporary(table, name))
            ok = env->Remove(p.dir + n).ok() && ok;
    }
    for (const std::string& n : kept) {
        const std::string tmp = p.dir + "~" + n + ".restore";
        std::error_code ec;
        if (!std::filesystem::equivalent(p.aside + n, p.dir + n, ec))
            ok = SecondName(env, p.aside + n, tmp).ok() && env->Rename(tmp, p.dir + n).ok() && ok;
        if (env->FileExists(tmp))
            env->Remove(tmp);
    }
    if (journal.rfind("byte28=", 0) == 0) {
        const char flag = static_cast<char>(std::stoi(journal.substr(7)));
        std::unique_ptr<dbe::RandomAccessFile> f;
        ok = env->Open(p.dir + Native(table), true, dbe::LockKind::kNone, &f).ok() && f->Write(28, &flag, 1).ok() &&
             f->Sync().ok() && ok;
    }
    return env->SyncDirectory(p.dir).ok() && ok;
}

}  // namespace

QString TRebuildAside::FolderName(const QString& table) { return QLatin1Char('~') + table + QLatin1String(".rebuild"); }

bool HasRebuildLeftover(const QString& dir, const QString& table) {
    return dbe::CurrentEnv()->DirectoryExists(PlaceOf(dir, table).aside);
}

QStringList RebuildLeftovers(const QString& dir) {
    dbe::Env* env = dbe::CurrentEnv();
    const Place p = PlaceOf(dir, QString());
    QStringList tables;
    for (const std::string& n : List(env, p.dir)) {
        const QString name = FromNative(n);
        const QString table = name.mid(1, name.size() - 1 - qsizetype(std::strlen(".rebuild")));
        if (name.startsWith(QLatin1Char('~')) && name.endsWith(QLatin1String(".rebuild")) && !table.isEmpty() &&
            name == TRebuildAside::FolderName(table) && env->DirectoryExists(p.dir + n) &&
            env->FileExists(p.dir + Native(table)))
            tables << table;
    }
    return tables;
}

bool RecoverRebuildLeftover(const QString& dir, const QString& table) noexcept {
    try {
        dbe::Env* env = dbe::CurrentEnv();
        const Place p = PlaceOf(dir, table);
        if (!env->DirectoryExists(p.aside))
            return false;
        if (env->FileExists(p.aside + kJournal) && !PutBack(env, p, table))
            return true;
        RemoveFolder(env, p);
        return true;
    } catch (...) {
        return true;
    }
}

std::unique_ptr<TRebuildAside> TRebuildAside::Begin(const QString& dir, const QString& table) {
    RecoverRebuildLeftover(dir, table);
    dbe::Env* env = dbe::CurrentEnv();
    const Place p = PlaceOf(dir, table);
    bool created = false;
    const auto fail = [&](const QString& what) {
        if (created)   // never a folder of someone else's, nor what an earlier rebuild could not put back
            RemoveFolder(env, p);
        throw EInOutError(QStringLiteral("Cannot keep the index files of ") + table + QStringLiteral(" aside in ") +
                              FolderName(table) + QStringLiteral(": ") + what,
                          0);
    };
    std::error_code ec;
    created = std::filesystem::create_directory(p.aside, ec);
    if (!created)
        fail(ec ? QString::fromStdString(ec.message()) : QStringLiteral("a file or folder of that name is in the way"));
    for (const std::string& n : List(env, p.dir)) {
        if (!IsTablesFile(table, FromNative(n)) || !env->FileExists(p.dir + n))
            continue;
        const dbe::Status st = SecondName(env, p.dir + n, p.aside + n);
        if (!st.ok())
            fail(QString::fromStdString(st.message()));
    }
    std::string journal;
    if (UpperCaseAscii(ExtractFileExt(table)) == QLatin1String(".DBF")) {
        std::unique_ptr<dbe::RandomAccessFile> f;
        unsigned char flag = 0;
        std::size_t got = 0;
        if (env->Open(p.dir + Native(table), false, dbe::LockKind::kNone, &f).ok() && f->Read(28, 1, &flag, &got).ok() &&
            got == 1)
            journal = "byte28=" + std::to_string(flag);
    }
    dbe::Status st = env->SyncDirectory(p.aside);
    if (st.ok())
        st = WriteJournal(env, p, journal);
    if (!st.ok())
        fail(QString::fromStdString(st.message()));
    return std::unique_ptr<TRebuildAside>(new TRebuildAside(dir, table));
}

void TRebuildAside::Commit() {
    dbe::Env* env = dbe::CurrentEnv();
    const Place p = PlaceOf(dir_, table_);
    // Once the journal is gone the new set stands, whatever happens to the rest of the folder.
    env->Remove(p.aside + kJournal);
    env->SyncDirectory(p.aside);
    RemoveFolder(env, p);
}

void TRebuildAside::Restore() noexcept {
    try {
        dbe::Env* env = dbe::CurrentEnv();
        const Place p = PlaceOf(dir_, table_);
        if (PutBack(env, p, table_))
            RemoveFolder(env, p);
    } catch (...) {
    }
}
