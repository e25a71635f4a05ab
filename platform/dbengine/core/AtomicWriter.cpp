/*
 * Stages new files under temporary names and swaps them in as one set. Create and RemoveOnCommit
 * append to entries_, and Commit walks that list in passes: flush and close, swap into place, then
 * drop the backups. The flags in an entry record how far its swap has got, and Rollback reads them
 * to decide how to undo it. done_ closes the object after Commit or Abandon, so one writer serves
 * one set.
 */
#include "core/AtomicWriter.h"

namespace dbe {

AtomicWriter::AtomicWriter(Env* env, std::string directory) : env_(env), dir_(std::move(directory)) {
    if (!dir_.empty() && dir_.back() != '/') dir_ += '/';
}

AtomicWriter::~AtomicWriter() { Abandon(); }

// For "ORDERS.MDX" this gives "~ORDERS.MDX.tmp", and BackupName gives "~ORDERS.MDX.bak".
std::string AtomicWriter::TempName(const std::string& finalName) { return "~" + finalName + ".tmp"; }
std::string AtomicWriter::BackupName(const std::string& finalName) { return "~" + finalName + ".bak"; }

Status AtomicWriter::Create(const std::string& finalName, RandomAccessFile** file) {
    if (done_) return Status(kErrInvalidParam, "the file set was already committed or abandoned");
    // Two entries with one name would share the same temporary and backup, so the second is
    // refused.
    for (const Entry& e : entries_) {
        if (e.finalName == finalName) return Status(kErrInvalidParam, "file written twice: " + finalName);
    }
    Entry e;
    e.finalName = finalName;
    Status st = env_->Create(Path(TempName(finalName)), &e.file);
    if (!st.ok()) {
        // A partly created temporary must not stay behind.
        env_->Remove(Path(TempName(finalName)));
        return st;
    }
    e.created = true;
    *file = e.file.get();
    entries_.push_back(std::move(e));
    return Status::Ok();
}

void AtomicWriter::RemoveOnCommit(const std::string& finalName) {
    if (done_) return;
    // A name already in the set is left alone, so a replacement wins over a later removal.
    for (const Entry& e : entries_) {
        if (e.finalName == finalName) return;
    }
    Entry e;
    e.finalName = finalName;
    e.remove = true;
    entries_.push_back(std::move(e));
}

void AtomicWriter::Abandon() {
    if (done_) return;
    done_ = true;
    for (Entry& e : entries_) {
        // The handle is closed before its temporary is deleted.
        e.file.reset();
        if (e.created) env_->Remove(Path(TempName(e.finalName)));
        e.created = false;
    }
    entries_.clear();
}

void AtomicWriter::Rollback() {
    // Newest first, so that the state before Commit comes back step by step.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        Entry& e = *it;
        const std::string finalPath = Path(e.finalName);
        const std::string backupPath = Path(BackupName(e.finalName));
        // Under POSIX, renaming one hard link onto another of the same file does nothing and would
        // leave the backup behind, so this case deletes it instead.
        if (e.backedUp && e.linked && !e.replaced) {
            // The final name still is the original; the backup is just a second name of it.
            if (env_->Remove(backupPath).ok()) e.backedUp = false;
        } else if (e.backedUp) {
            // Rename replaces whatever now stands under the final name in one step.
            if (env_->Rename(backupPath, finalPath).ok()) e.backedUp = false;
        } else if (e.replaced && !e.hadOriginal && !e.remove) {
            // No original stood here, so going back means deleting the new file.
            env_->Remove(finalPath);
        }
        e.replaced = false;
    }
}

Status AtomicWriter::Commit() {
    if (done_) return Status(kErrInvalidParam, "the file set was already committed or abandoned");

    // Contents reach the disk before any name changes, so a crash after a rename cannot expose a
    // half-written file. A failure here has touched no original, so Abandon is enough.
    for (Entry& e : entries_) {
        if (e.remove) continue;
        Status st = e.file->Sync();
        e.file.reset();
        if (!st.ok()) {
            Abandon();
            return st;
        }
    }

    Status failure;
    for (Entry& e : entries_) {
        const std::string finalPath = Path(e.finalName);
        const std::string backupPath = Path(BackupName(e.finalName));
        e.hadOriginal = env_->FileExists(finalPath);
        // Before the original may move to its backup name, where it could no longer be read.
        if (e.hadOriginal && !e.remove) env_->CopyPermissions(finalPath, Path(TempName(e.finalName)));
        if (e.hadOriginal) {
            if (env_->FileExists(backupPath)) env_->Remove(backupPath);   // left by an earlier crash
            // A link leaves the final name present until the new file replaces it. For a removal,
            // or when linking fails, the original is renamed away instead.
            bool linked = !e.remove && env_->Link(finalPath, backupPath).ok();
            if (linked) {
                e.backedUp = true;
                e.linked = true;
            } else {
                failure = env_->Rename(finalPath, backupPath);
                if (!failure.ok()) break;
                e.backedUp = true;
                if (e.remove) {
                    e.replaced = true;
                    continue;
                }
            }
        } else if (e.remove) {
            // A file that is already absent needs no removal and is not an error.
            continue;
        }
        failure = env_->Rename(Path(TempName(e.finalName)), finalPath);
        if (!failure.ok()) break;
        // The temporary name is gone now, so the cleanup after a later failure must not try to
        // delete it.
        e.created = false;
        e.replaced = true;
    }
    // The backups still exist at this point, so a failed directory flush can be rolled back too.
    if (failure.ok()) failure = env_->SyncDirectory(dir_);

    if (!failure.ok()) {
        Rollback();
        for (Entry& e : entries_) {
            if (e.created) env_->Remove(Path(TempName(e.finalName)));
            e.created = false;
        }
        env_->SyncDirectory(dir_);
        done_ = true;
        entries_.clear();
        return failure;
    }

    for (Entry& e : entries_) {
        if (e.backedUp) env_->Remove(Path(BackupName(e.finalName)));
    }
    done_ = true;
    entries_.clear();
    return Status::Ok();
}

}  // namespace dbe
