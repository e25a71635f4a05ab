/*
 * Serves table calls made with handles: it checks a handle against the objects the engine owns,
 * then passes the work to the TableFormat behind the open table. Opening resolves the file name as
 * the directory spells it, locks the data file, and gives the format a file layer that keeps the
 * lock attached when that file is replaced. Locks taken apart from an open table sit in a registry
 * shared between engine and lock objects, so either side may be destroyed first. Start has to come
 * before the calls that take handles, and indexes left staged on a table are built at the latest
 * when it closes.
 */
#include "dbengine/Engine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "core/Format.h"
#include "core/Throttle.h"

namespace dbe {

// The object's address is the handle given to callers. FindDb compares that address with the ones
// it owns before anything is read through it.
class Database {
public:
    // File names are appended without a separator, so the trailing slash is needed; OpenDatabase
    // also compares these strings to reuse an entry.
    std::string directory;   // normalised, ends with "/"
};

namespace {

// Works once: Start swaps it back to kOk as it reads it, so the start after the failed one
// succeeds.
std::atomic<Code> g_failNextStart{kOk};
FormatFactory g_factoryForTesting;

// Changes a to z and leaves other bytes alone, whatever the locale; 'b' - 'a' + 'A' gives 'B'.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The last dot decides: "a.b.dbf" gives ".DBF" and so dBASE, while a name without a dot is
// refused. On false, *kind is left unset, so callers must test the result first.
bool KindOf(const std::string& tableName, TableFormatKind* kind) {
    auto dot = tableName.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = tableName.substr(dot);
    for (char& c : ext) c = AsciiUpper(c);
    if (ext == ".DB") *kind = TableFormatKind::kParadox;
    else if (ext == ".DBF") *kind = TableFormatKind::kDbase;
    else return false;
    return true;
}

// Adds the table name to a failure that does not name one yet. A name the format has already set
// is kept, and a success passes through unchanged.
Status WithTable(Status st, const std::string& table) {
    if (!st.ok() && st.table().empty()) st.withTable(table);
    return st;
}

// Any mode other than read-only shared gets an exclusive lock.
LockKind LockFor(OpenMode mode) {
    return mode == OpenMode::kReadOnlyShared ? LockKind::kShared : LockKind::kExclusive;
}

// Where the lock on a table's data file is kept, and of which kind; slot null when none is held.
struct HeldLock {
    // Points at the owner's own pointer, not at the file, so that RenameLocked can put a new lock
    // in its place and the owner then holds it.
    std::unique_ptr<RandomAccessFile>* slot = nullptr;
    LockKind kind = LockKind::kNone;
};

// The file layer a table's format works through: the engine's own, except that a file renamed over
// the table's data file is locked before the rename and the table's lock then moves to it. Otherwise
// the lock would stay on the replaced file, and the new one would be open to anyone from the rename
// on.
class DataLockEnv final : public Env {
public:
    // The holder is asked for at rename time through `held`, because a lock can pass from a
    // TableLock to the cursor while the table stays open.
    DataLockEnv(Env* base, std::string dataPath, std::function<HeldLock()> held)
        : base_(base), dataPath_(std::move(dataPath)), held_(std::move(held)) {}

    Status Open(const std::string& path, bool writable, LockKind lock,
                std::unique_ptr<RandomAccessFile>* file) override {
        return base_->Open(path, writable, lock, file);
    }
    // The cached listing changes only after the file operation has succeeded, here and in the
    // methods below, so a failure leaves it matching the disk.
    Status Create(const std::string& path, std::unique_ptr<RandomAccessFile>* file) override {
        DBE_RETURN_IF_ERROR(base_->Create(path, file));
        Listed(path, true);
        return Status::Ok();
    }
    // A rename touches two names, and they may lie in different directories, so both listings are
    // corrected.
    Status Rename(const std::string& from, const std::string& to) override {
        DBE_RETURN_IF_ERROR(RenameLocked(from, to));
        Listed(from, false);
        Listed(to, true);
        return Status::Ok();
    }
    Status Remove(const std::string& path) override {
        Status st = base_->Remove(path);
        if (st.ok()) Listed(path, false);
        return st;
    }
    // The old name stays listed, since a link adds a second name for the same file.
    Status Link(const std::string& from, const std::string& to) override {
        DBE_RETURN_IF_ERROR(base_->Link(from, to));
        Listed(to, true);
        return Status::Ok();
    }
    void CopyPermissions(const std::string& from, const std::string& to) override { base_->CopyPermissions(from, to); }
    bool FileExists(const std::string& path) override { return base_->FileExists(path); }
    bool DirectoryExists(const std::string& path) override { return base_->DirectoryExists(path); }
    // One listing per operation: companion lookups and the index search share it, and the
    // operation's own file changes keep it current.
    Status ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
        // Trailing slashes are dropped, so "/data/" and "/data" share one listing.
        const std::string key = DirKey(dir);
        auto it = listed_.find(key);
        if (it == listed_.end()) {
            // Filled apart from the cache: if reading the directory fails, nothing is stored and
            // the next call tries again.
            std::vector<std::string> fresh;
            DBE_RETURN_IF_ERROR(base_->ListDirectory(dir, &fresh));
            // Listed looks names up by binary search and expects each at most once, so the list
            // must be sorted and free of duplicates.
            std::sort(fresh.begin(), fresh.end());
            fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
            it = listed_.emplace(key, std::move(fresh)).first;
        }
        *names = it->second;
        return Status::Ok();
    }
    Status SyncDirectory(const std::string& dir) override { return base_->SyncDirectory(dir); }

    // A new engine call on the table: what others did meanwhile is seen again.
    void NewOperation() { listed_.clear(); }
    // The listing of the lookup that found the table serves its open too.
    void TakeListings(DataLockEnv& from) { listed_ = std::move(from.listed_); }

private:
    Status RenameLocked(const std::string& from, const std::string& to) {
        // Only a rename onto the data file concerns the table's lock; for companion files the
        // holder is not even asked.
        const HeldLock held = to == dataPath_ ? held_() : HeldLock();
        // With no lock held there is nothing to move, so this is a plain rename.
        if (!held.slot || !*held.slot) return base_->Rename(from, to);
        std::unique_ptr<RandomAccessFile> lock;
        // The new file is locked under its temporary name. The lock belongs to the opened file and
        // not to the name, so it still holds once the file carries the data file's name.
        const bool locked = base_->Open(from, false, held.kind, &lock).ok();
        DBE_RETURN_IF_ERROR(base_->Rename(from, to));   // on failure the old file and its lock stay
        // Could the file not be locked beforehand, lock it now: late, but better than never.
        if (locked || base_->Open(to, false, held.kind, &lock).ok()) *held.slot = std::move(lock);
        return Status::Ok();
    }

    // The root stays "/" because the last character is never removed: "a//" becomes "a", "/" stays
    // as it is, and an empty path becomes ".".
    static std::string DirKey(std::string dir) {
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir.empty() ? "." : dir;
    }

    // Corrects a listing already in the cache. A directory not listed yet is skipped, since its
    // first listing will show the change anyway.
    void Listed(const std::string& path, bool present) {
        const auto slash = path.rfind('/');
        // The slash is kept in the piece handed to DirKey: for "/x" that gives "/", where an empty
        // string would wrongly turn into ".".
        const std::string dir = slash == std::string::npos ? "." : DirKey(path.substr(0, slash + 1));
        auto it = listed_.find(dir);
        if (it == listed_.end()) return;
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::vector<std::string>& names = it->second;   // sorted
        auto at = std::lower_bound(names.begin(), names.end(), name);
        // Testing for the name first makes repeats harmless: a rename over an existing file leaves
        // one entry, and removing an unlisted name does nothing.
        const bool there = at != names.end() && *at == name;
        if (present && !there) names.insert(at, name);
        if (!present && there) names.erase(at);
    }

    Env* base_;
    // Compared as plain text with the rename target, so a format must build the path as directory
    // + fileName from its FormatContext for the lock to follow.
    std::string dataPath_;
    std::function<HeldLock()> held_;
    std::map<std::string, std::vector<std::string>> listed_;   // directory -> sorted names, this operation
};

}  // namespace

// One open table, its address being the caller's handle. Members are destroyed from the last to
// the first: the format goes before the file layer and progress it was given pointers to, and the
// lock on the data file is dropped after them.
class Cursor {
public:
    // Not owned; it points into Impl::databases, so cursors must be gone before that list is
    // cleared.
    Database* db = nullptr;
    std::string tableName;   // as the caller named it
    std::string path;        // directory + the name the directory has
    // Also decides the kind of lock taken again in LockReleased and whether indexes may be
    // changed.
    OpenMode mode = OpenMode::kReadOnlyShared;
    std::unique_ptr<RandomAccessFile> lockFile;   // null while a TableLock of this engine covers it
    std::unique_ptr<ThrottledProgress> progress;
    std::unique_ptr<DataLockEnv> env;             // the format's file layer (outlives the format)
    std::unique_ptr<TableFormat> format;
};

void SetFormatFactoryForTesting(FormatFactory factory) { g_factoryForTesting = std::move(factory); }

// What outlives the engine for the locks a caller still holds.
struct LockRegistry {
    std::function<void(const std::string&)> released;   // empty once the engine is gone
    // Keys are full paths in the directory's own spelling, as in Cursor::path. The pointers are
    // not owned: a lock enters itself when constructed and takes itself out when destroyed.
    std::map<std::string, class TableLockImpl*> held;   // path -> lock
};

// An exclusive lock the caller owns. It shares ownership of the registry, so its destructor can
// still use the registry after the engine has been destroyed.
class TableLockImpl final : public TableLock {
public:
    TableLockImpl(std::shared_ptr<LockRegistry> reg, std::string path, std::unique_ptr<RandomAccessFile> file)
        : reg_(std::move(reg)), path_(std::move(path)), file_(std::move(file)) {
        reg_->held[path_] = this;
    }
    ~TableLockImpl() override;

    // The lock itself: a replacement of the data file moves it to the new file.
    std::unique_ptr<RandomAccessFile>* file() { return &file_; }

private:
    std::shared_ptr<LockRegistry> reg_;
    std::string path_;
    std::unique_ptr<RandomAccessFile> file_;
};

struct Engine::Impl {
    bool started = false;
    EngineVariant variant = EngineVariant::k32;
    std::vector<std::unique_ptr<Database>> databases;
    std::vector<std::unique_ptr<Cursor>> cursors;
    // Shared with each TableLockImpl, so it lives until the last of them is gone.
    std::shared_ptr<LockRegistry> locks = std::make_shared<LockRegistry>();
    // One registration for the whole engine; tables get its address when they open.
    CallbackRegistration callback;
    // Stop does not clear this, so what was learned about a table is still there after it is
    // closed and opened again.
    SortEvidence sortEvidence;

    // Once `released` is empty, a lock that outlives the engine no longer calls back into this
    // destroyed object.
    ~Impl() {
        CloseAll();
        locks->released = nullptr;
    }

    // Staged indexes are built on all tables first, while every cursor and its lock still exist;
    // only then are the cursors destroyed.
    void CloseAll() {
        for (auto& c : cursors) c->format->BuildStaged();   // nobody is left to hear of a failure
        cursors.clear();
    }

    // A null or unknown handle matches no entry and gives null, without being dereferenced.
    Database* FindDb(hDBIDb db) {
        for (auto& d : databases) {
            if (d.get() == db) return d.get();
        }
        return nullptr;
    }
    Cursor* FindCursor(hDBICur cur) {
        for (auto& c : cursors) {
            if (c.get() == cur) return c.get();
        }
        return nullptr;
    }
    // Paths carry the name found on disk, so "orders.db" and "ORDERS.DB" count as one table when
    // they reach the same file.
    bool TableOpen(const std::string& path) {
        return std::any_of(cursors.begin(), cursors.end(), [&](auto& c) { return c->path == path; });
    }

    // The started test comes first, so after Stop a handle reports kErrNotStarted and not an
    // invalid handle.
    Status Check(hDBIDb db, Database** out) {
        if (!started) return Status(kErrNotStarted, "the engine was not started");
        *out = FindDb(db);
        if (!*out) return Status(kErrInvalidHandle, "unknown database handle");
        return Status::Ok();
    }
    Status Check(hDBICur cur, Cursor** out) {
        if (!started) return Status(kErrNotStarted, "the engine was not started");
        *out = FindCursor(cur);
        if (!*out) return Status(kErrInvalidHandle, "unknown or closed table handle");
        return Status::Ok();
    }

    // Finds the table's data file; fills its path and kind.
    Status Locate(Database* db, const std::string& tableName, std::string* found, TableFormatKind* kind,
                  Env* env = CurrentEnv()) {
        // A slash would lead out of the database directory, and an embedded zero byte would cut
        // the path short in system calls that take C strings.
        if (tableName.empty() || tableName.find('/') != std::string::npos || tableName.find('\0') != std::string::npos)
            return Status(kErrInvalidParam, "not a table file name: \"" + tableName + "\"", tableName);
        // Settled from the name alone, before the directory is read.
        if (!KindOf(tableName, kind))
            return Status(kErrNotSupported, "unknown table type (the extension must be .DB or .DBF)", tableName);
        // Gives the name as the directory spells it, which may differ in letter case from what the
        // caller passed; paths and locks are built from this one.
        std::string name = FindFileNoCase(env, db->directory, tableName);
        if (name.empty())
            return Status(kErrNoSuchTable, "no file " + tableName + " in " + db->directory, tableName);
        // Two such tables would share one set of companion files and one configuration section.
        const std::string other = OtherFileNoCase(env, db->directory, name);
        if (!other.empty()) {
            // Sorted, so the message reads the same whichever of the two files the lookup met
            // first.
            const auto [first, second] = std::minmax(name, other);
            return Status(kErrNotSupported,
                          "the files " + first + " and " + second + " in " + db->directory +
                              " differ only in letter case; rename one of them",
                          tableName);
        }
        *found = name;
        return Status::Ok();
    }

    std::unique_ptr<TableFormat> MakeFormat(TableFormatKind kind, const FormatContext& ctx) {
        if (g_factoryForTesting) return g_factoryForTesting(kind, ctx);
        return kind == TableFormatKind::kParadox ? MakeParadoxTable(ctx) : MakeDbaseTable(ctx);
    }

    // Builds the cursor completely before adding it to the list. Any early return destroys it and
    // with it the lock just taken, so a failed open leaves no handle behind. With takeLock false
    // the data file is read without a lock.
    Status Open(Database* db, const std::string& tableName, OpenMode mode, bool takeLock, Cursor** out) {
        std::string found;
        TableFormatKind kind;
        // Serves only to keep the directory listing made by Locate, which the table's own layer
        // takes over below. It renames nothing, hence the empty path and the holder that reports
        // no lock.
        DataLockEnv lookup(CurrentEnv(), std::string(), [] { return HeldLock(); });
        DBE_RETURN_IF_ERROR(Locate(db, tableName, &found, &kind, &lookup));
        // Those builds run through the other cursor's file layer, so this listing would not learn
        // of new files and has to be dropped.
        if (TableOpen(db->directory + found)) lookup.NewOperation();   // its staged builds may add files
        DBE_RETURN_IF_ERROR(BuildStagedOf(db->directory + found));
        auto cur = std::make_unique<Cursor>();
        cur->db = db;
        cur->tableName = tableName;
        cur->path = db->directory + found;
        cur->mode = mode;
        Env* env = CurrentEnv();
        // When a TableLock of this engine covers the file, a second lock would conflict with it
        // even within one process. The cursor then relies on that lock, and lockFile stays null.
        if (takeLock && !locks->held.count(cur->path)) {
            Status st = env->Open(cur->path, false, LockFor(mode), &cur->lockFile);
            // A shared request can fail only against an exclusive holder, an exclusive one against
            // any holder, so the two messages differ.
            if (st.code() == kErrTableBusy) {
                return Status(kErrTableBusy,
                              mode == OpenMode::kReadOnlyShared ? "another user has the table open exclusively"
                                                                : "another user has the table open",
                              tableName);
            }
            DBE_RETURN_IF_ERROR(WithTable(st, tableName));
        }
        cur->progress = std::make_unique<ThrottledProgress>(&callback);
        // Safe to capture: the cursor is allocated on its own, so its address stays the same when
        // the pointer moves into the list or the list grows.
        Cursor* c = cur.get();
        cur->env = std::make_unique<DataLockEnv>(env, cur->path, [this, c]() -> HeldLock {
            // The cursor's own lock comes first, then a TableLock on the path, which is always
            // exclusive. With neither, the empty result makes the rename a plain one.
            if (c->lockFile) return {&c->lockFile, LockFor(c->mode)};
            auto it = locks->held.find(c->path);
            if (it != locks->held.end()) return {it->second->file(), LockKind::kExclusive};
            return {};
        });
        cur->env->TakeListings(lookup);
        FormatContext ctx;
        ctx.env = cur->env.get();
        ctx.directory = db->directory;
        ctx.fileName = found;
        ctx.progress = cur->progress.get();
        ctx.variant = variant;
        ctx.sortEvidence = &sortEvidence;
        cur->format = MakeFormat(kind, ctx);
        if (!cur->format) return Status(kErrNotSupported, "this table format is not available", tableName);
        cur->progress->Begin();
        DBE_RETURN_IF_ERROR(WithTable(cur->format->Open(mode), tableName));
        *out = cur.get();
        // *out was set before this move, which leaves `cur` empty.
        cursors.push_back(std::move(cur));
        return Status::Ok();
    }

    // The cursor is removed even when building its staged indexes fails. The status tells of that
    // failure, but the handle is no longer valid either way.
    Status Close(Cursor* cur) {
        auto it = std::find_if(cursors.begin(), cursors.end(), [&](auto& c) { return c.get() == cur; });
        if (it == cursors.end()) return Status::Ok();
        (*it)->env->NewOperation();
        // Has to come before the erase, which destroys the format and releases the lock the build
        // works under.
        Status st = WithTable((*it)->format->BuildStaged(), (*it)->tableName);
        cursors.erase(it);
        return st;
    }

    // Indexes staged on an open table are built before anyone else reads its files.
    Status BuildStagedOf(const std::string& path) {
        // Several cursors can have the same path, so the search goes on after a match. The first
        // failure ends it, and the open that asked for it fails too.
        for (auto& c : cursors)
            if (c->path == path) DBE_RETURN_IF_ERROR(WithTable(c->format->BuildStaged(), c->tableName));
        return Status::Ok();
    }

    // A lock of ours went: the tables it covered take their own locks again.
    void LockReleased(const std::string& path) {
        Env* env = CurrentEnv();
        for (auto& c : cursors) {
            // A cursor that already has its own lock is skipped. Filling lockFile also makes later
            // renames move this lock, since the cursor's own slot is looked at first.
            if (c->path == path && !c->lockFile) env->Open(path, false, LockFor(c->mode), &c->lockFile);
        }
    }
};

// The order matters: the entry goes first, then the file is closed, and only then are the tables
// told. Were the file still open, their new locks would conflict with this one.
TableLockImpl::~TableLockImpl() {
    auto it = reg_->held.find(path_);
    // Compares the pointer as well, so an entry that another lock has made for the same path is
    // left alone.
    if (it != reg_->held.end() && it->second == this) reg_->held.erase(it);
    file_.reset();
    if (reg_->released) reg_->released(path_);
}

Engine::Engine() : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    // The raw pointer is good for as long as the function is set, because ~Impl clears it.
    impl_->locks->released = [impl](const std::string& path) { impl->LockReleased(path); };
}
// Defaulted here, where Impl is a complete type, as unique_ptr needs in order to delete it.
Engine::~Engine() = default;

void Engine::FailNextStartForTesting(Code code) { g_failNextStart.store(code); }

// Starting a running engine succeeds and changes nothing: the variant of the first start stays
// until Stop.
Status Engine::Start(EngineVariant variant) {
    if (impl_->started) return Status::Ok();
    Code fail = g_failNextStart.exchange(kOk);
    if (fail != kOk) return Status(fail, "the engine could not start");
    impl_->started = true;
    impl_->variant = variant;
    return Status::Ok();
}

bool Engine::started() const { return impl_->started; }

// Tables are closed before the databases they point to, and before the callback is dropped. Locks
// given out by LockTable are not touched; they last until their owner lets them go.
void Engine::Stop() {
    impl_->CloseAll();
    impl_->databases.clear();
    impl_->callback = CallbackRegistration();
    impl_->started = false;
}

// Opening the same directory twice gives the same handle, since entries are shared by normalised
// path.
Status Engine::OpenDatabase(const std::string& directory, hDBIDb* db) {
    if (!db) return Status(kErrInvalidParam, "no place for the database handle");
    *db = nullptr;
    if (!impl_->started) return Status(kErrNotStarted, "the engine was not started");
    if (directory.empty()) return Status(kErrNoSuchDirectory, "no directory given");
    if (!CurrentEnv()->DirectoryExists(directory))
        return Status(kErrNoSuchDirectory, "directory not found: " + directory);
    std::error_code ec;
    // With /srv as the current directory, "a/./b/../" becomes "/srv/a/". This works on the text
    // alone: symbolic links are not resolved, so a directory reached through a link counts as
    // another database.
    std::string dir = std::filesystem::absolute(directory, ec).lexically_normal().string();
    if (ec) dir = directory;
    if (dir.back() != '/') dir += '/';
    for (auto& d : impl_->databases) {
        if (d->directory == dir) {
            *db = d.get();
            return Status::Ok();
        }
    }
    auto d = std::make_unique<Database>();
    d->directory = dir;
    *db = d.get();
    impl_->databases.push_back(std::move(d));
    return Status::Ok();
}

// *cursor is cleared before the checks, so it is null after any failure past this point.
Status Engine::OpenTable(hDBIDb db, const std::string& tableName, OpenMode mode, hDBICur* cursor) {
    if (!cursor) return Status(kErrInvalidParam, "no place for the table handle");
    *cursor = nullptr;
    Database* d;
    DBE_RETURN_IF_ERROR(impl_->Check(db, &d));
    Cursor* c;
    DBE_RETURN_IF_ERROR(impl_->Open(d, tableName, mode, true, &c));
    *cursor = c;
    return Status::Ok();
}

Status Engine::CloseTable(hDBICur cursor) {
    Cursor* c;
    DBE_RETURN_IF_ERROR(impl_->Check(cursor, &c));
    return impl_->Close(c);
}

Status Engine::GetTableInfo(hDBICur cursor, TableInfo* info) {
    Cursor* c;
    DBE_RETURN_IF_ERROR(impl_->Check(cursor, &c));
    // Tested after the handle, so that the message can name the table.
    if (!info) return Status(kErrInvalidParam, "no place for the table information", c->tableName);
    *info = c->format->Info();
    return Status::Ok();
}

Status Engine::GetIndexDescs(hDBICur cursor, std::vector<IndexDesc>* out) {
    Cursor* c;
    DBE_RETURN_IF_ERROR(impl_->Check(cursor, &c));
    if (!out) return Status(kErrInvalidParam, "no place for the index definitions", c->tableName);
    *out = c->format->Indexes();
    return Status::Ok();
}

Status Engine::ReadRecords(hDBICur cursor, std::vector<Record>* out) {
    Cursor* c;
    DBE_RETURN_IF_ERROR(impl_->Check(cursor, &c));
    if (!out) return Status(kErrInvalidParam, "no place for the records", c->tableName);
    return WithTable(c->format->ReadRecords(out), c->tableName);
}

Status Engine::AddIndex(hDBICur cursor, const IndexDesc& desc) {
    Cursor* c;
    DBE_RETURN_IF_ERROR(impl_->Check(cursor, &c));
    // Tested before the format is asked, so a table open in another mode is not touched.
    if (c->mode != OpenMode::kReadWriteExclusive)
        return Status(kErrNeedExclusive, "an index can only be added to a table open exclusively", c->tableName,
                      desc.name);
    c->progress->Begin();
    c->env->NewOperation();
    // The format may only note the index here and build it later, so an error in the building
    // itself can first appear when the table is closed or opened again.
    Status st = c->format->StageIndex(desc);
    if (!st.ok() && st.index().empty()) st.withIndex(desc.name);
    return WithTable(st, c->tableName);
}

Status Engine::RegenIndexes(hDBICur cursor) {
    Cursor* c;
    DBE_RETURN_IF_ERROR(impl_->Check(cursor, &c));
    if (c->mode != OpenMode::kReadWriteExclusive)
        return Status(kErrNeedExclusive, "indexes can only be rebuilt on a table open exclusively", c->tableName);
    c->progress->Begin();
    c->env->NewOperation();
    return WithTable(c->format->RebuildAll(), c->tableName);
}

// Works on a cursor of its own, opened and closed within the call. The exclusive mode is chosen
// although no lock is taken, because in that mode a format accepts missing or damaged index files.
Status Engine::CheckIndexesBuildable(hDBIDb db, const std::string& tableName, const std::vector<IndexDesc>& descs) {
    Database* d;
    DBE_RETURN_IF_ERROR(impl_->Check(db, &d));
    Cursor* c;
    // No lock: this only reads, and the caller may hold the table already.
    DBE_RETURN_IF_ERROR(impl_->Open(d, tableName, OpenMode::kReadWriteExclusive, false, &c));
    // Kept before Close, which destroys the format; the caller gets this answer and not the status
    // of closing.
    const Status result = WithTable(c->format->CanBuildSet(descs), tableName);
    impl_->Close(c);
    return result;
}

Status Engine::LockTable(hDBIDb db, const std::string& tableName, std::unique_ptr<TableLock>* lock) {
    if (!lock) return Status(kErrInvalidParam, "no place for the lock");
    // Releases a lock the caller passes in before the tests below, so locking the same table again
    // through the same variable does not collide with itself.
    lock->reset();
    Database* d;
    DBE_RETURN_IF_ERROR(impl_->Check(db, &d));
    std::string found;
    TableFormatKind kind;
    DBE_RETURN_IF_ERROR(impl_->Locate(d, tableName, &found, &kind));
    const std::string path = d->directory + found;
    // An open table of this engine would hold its own lock on the file, so the case is refused
    // here with a message that names this session.
    if (impl_->locks->held.count(path) || impl_->TableOpen(path))
        return Status(kErrTableBusy, "the table is already open or locked in this session", tableName);
    std::unique_ptr<RandomAccessFile> file;
    Status st = CurrentEnv()->Open(path, false, LockKind::kExclusive, &file);
    if (st.code() == kErrTableBusy) return Status(kErrTableBusy, "another user has the table open", tableName);
    DBE_RETURN_IF_ERROR(WithTable(st, tableName));
    *lock = std::make_unique<TableLockImpl>(impl_->locks, path, std::move(file));
    return Status::Ok();
}

// Accepts one form of request, a plain pack of one table, and reads the name and the pack flag
// straight from the descriptor's bytes. The table is opened, packed and closed within the call.
Status Engine::DoRestructure(hDBIDb db, std::uint16_t count, const void* desc, const char* savedName,
                             const void* keyViolName, const void* problemName, bool analyzeOnly) {
    Database* d;
    DBE_RETURN_IF_ERROR(impl_->Check(db, &d));
    if (count != 1 || !desc) return Status(kErrInvalidParam, "a pack request takes exactly one table descriptor");
    if (savedName || keyViolName || problemName || analyzeOnly)
        return Status(kErrNotSupported, "only a plain pack is supported (no saved, problem or key-violation tables)");
    const bool narrow = impl_->variant == EngineVariant::k16;
    // The flag sits at a different place in the 16-bit and 32-bit descriptor layouts, so the
    // variant given to Start decides where to look.
    const std::size_t flagAt = narrow ? kRestructurePackFlagOffset16 : kRestructurePackFlagOffset32;
    const auto* bytes = static_cast<const unsigned char*>(desc);
    // The search for the terminating zero stops where the flag begins, so a name without an end
    // cannot run on into the rest of the descriptor.
    const void* end = std::memchr(bytes, 0, flagAt);
    if (!end) return Status(kErrInvalidParam, "the table name in the pack request is not terminated");
    const std::string tableName(reinterpret_cast<const char*>(bytes),
                                static_cast<const unsigned char*>(end) - bytes);
    // Put together from two bytes, low one first, so alignment does not matter: bytes 1, 0 give 1
    // and are accepted, bytes 0, 1 give 256 and are refused.
    const int flag = bytes[flagAt] | (bytes[flagAt + 1] << 8);
    if (flag != 1)
        return Status(kErrNotSupported, "the request does not ask for a pack (flag " + std::to_string(flag) + ")",
                      tableName);

    std::string found;
    TableFormatKind kind;
    DBE_RETURN_IF_ERROR(impl_->Locate(d, tableName, &found, &kind));
    const std::string path = d->directory + found;
    // Only open tables stand in the way. A TableLock of this engine does not: Open then takes no
    // second lock, and the pack moves the TableLock to the new data file.
    if (impl_->TableOpen(path)) return Status(kErrTableBusy, "the table is still open in this session", tableName);

    Cursor* c;
    DBE_RETURN_IF_ERROR(impl_->Open(d, tableName, OpenMode::kReadWriteExclusive, true, &c));
    c->progress->Begin();
    Status st = WithTable(c->format->Pack(), tableName);
    impl_->Close(c);
    return st;
}

// The cursor is checked when given but not stored: the registration holds for the whole engine and
// replaces the one before. A null function removes it, in which case the buffer is not looked at.
Status Engine::RegisterCallback(hDBICur cursor, std::uint32_t type, std::uintptr_t clientData,
                                std::uint16_t bufferSize, void* buffer, ProgressCallback fn) {
    if (!impl_->started) return Status(kErrNotStarted, "the engine was not started");
    if (cursor && !impl_->FindCursor(cursor)) return Status(kErrInvalidHandle, "unknown or closed table handle");
    if (type != kCallbackGenProgress)
        return Status(kErrNotSupported, "callback type " + std::to_string(type) + " is not supported");
    if (!fn) {
        impl_->callback = CallbackRegistration();
        return Status::Ok();
    }
    if (!buffer || bufferSize < sizeof(ProgressInfo))
        return Status(kErrInvalidParam, "the progress buffer must hold " + std::to_string(sizeof(ProgressInfo)) +
                                            " bytes");
    impl_->callback = CallbackRegistration{fn, clientData, buffer};
    return Status::Ok();
}

// Built on the first call and shared by the whole process; C++ makes that construction safe
// against simultaneous first calls.
Engine& DefaultEngine() {
    static Engine engine;
    return engine;
}

}  // namespace dbe
