/*
 * Carries out the Env file operations with POSIX calls. Open returns a PosixFile that owns its
 * descriptor, and the locks taken on the way belong to that open file, so they last until the
 * object is destroyed. Failures become a Status with the path and the system's message. The engine
 * reaches this code through CurrentEnv, which tests can point at another Env.
 */
#include <cerrno>
#include <cstring>
#include <atomic>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dbengine/Engine.h"
#include "dbengine/Env.h"

namespace dbe {
namespace {

// Takes the error number as a value, because errno may change before the message is built. An
// exhausted quota counts as a full disk.
Status ErrnoStatus(int err, const std::string& what, const std::string& path) {
    Code code = kErrIo;
    if (err == ENOSPC || err == EDQUOT) code = kErrDiskFull;
    else if (err == ENOMEM) code = kErrOutOfMemory;
    return Status(code, what + " " + path + ": " + std::strerror(err));
}

// Owns the descriptor. Reads and writes name their offset, so there is no shared file position to
// keep track of.
class PosixFile final : public RandomAccessFile {
public:
    PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    // Closing also releases the locks Open placed on this descriptor.
    ~PosixFile() override { ::close(fd_); }

    // Reads until n bytes are there or the file ends. A short read at the end is a success: with
    // 10 bytes in the file, offset 8 and n 4 give *got = 2, so callers must check it.
    Status Read(std::uint64_t offset, std::size_t n, void* buf, std::size_t* got) override {
        auto* p = static_cast<char*>(buf);
        std::size_t done = 0;
        while (done < n) {
            ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
            if (r < 0) {
                // Interrupted by a signal before any data came; `done` is unchanged, so the same
                // piece is asked for again.
                if (errno == EINTR) continue;
                *got = done;
                return ErrnoStatus(errno, "cannot read", path_);
            }
            if (r == 0) break;
            done += static_cast<std::size_t>(r);
        }
        *got = done;
        return Status::Ok();
    }

    // A failure can leave the first part of the data written, since nothing is undone.
    Status Write(std::uint64_t offset, const void* data, std::size_t n) override {
        const auto* p = static_cast<const char*>(data);
        std::size_t done = 0;
        while (done < n) {
            ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
            if (r < 0) {
                if (errno == EINTR) continue;
                return ErrnoStatus(errno, "cannot write", path_);
            }
            // The system may take less than asked: if 60 of 100 bytes went out, the next round
            // writes 40 at offset + 60.
            done += static_cast<std::size_t>(r);
        }
        return Status::Ok();
    }

    Status Size(std::uint64_t* size) override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return ErrnoStatus(errno, "cannot query the size of", path_);
        *size = static_cast<std::uint64_t>(st.st_size);
        return Status::Ok();
    }

    // A size beyond the present end makes the file longer, filled with zero bytes.
    Status Truncate(std::uint64_t size) override {
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return ErrnoStatus(errno, "cannot truncate", path_);
        return Status::Ok();
    }

    // Covers the file itself; a new or changed name in the directory needs SyncDirectory.
    Status Sync() override {
        if (::fsync(fd_) != 0) return ErrnoStatus(errno, "cannot flush", path_);
        return Status::Ok();
    }

private:
    int fd_;
    std::string path_;
};

// O_CLOEXEC keeps the descriptor from programs this process starts, which would otherwise hold its
// locks on after it is closed here. The mode counts only when a file is created.
int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A whole-file fcntl lock on the open file description, beside the flock: file servers, emulators
// and NFS lock with fcntl, which flock does not see. Returns 0, EWOULDBLOCK on a conflict, or errno.
int RecordLock(int fd, bool exclusive) {
    // Start and length stay zero, which means from the first byte to the end however far the file
    // grows. These locks also need a zero process ID.
    struct flock fl {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    int r;
    // Does not wait for a conflicting lock. Being tied to the open file, the lock is not lost when
    // the process closes another descriptor of the same file, as an ordinary fcntl lock would be.
    do r = ::fcntl(fd, F_OFD_SETLK, &fl);
    while (r != 0 && errno == EINTR);
    if (r == 0) return 0;
    const int err = errno;
    // Systems report a conflict by either number; Open tests for just one.
    if (err == EAGAIN || err == EACCES) return EWOULDBLOCK;
    if (err == EBADF) {
        // A file we may not write cannot carry a write lock; it can still be tested for others' locks.
        struct flock probe {};
        // Asks about a write lock, since that conflicts with readers and writers alike. This only
        // tests and leaves no lock behind.
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return errno;
        return probe.l_type == F_UNLCK ? 0 : EWOULDBLOCK;
    }
    // File systems without these locks: the flock is all there is.
    if (err == ENOLCK || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return 0;
    return err;
}

class PosixEnv final : public Env {
public:
    Status Open(const std::string& path, bool writable, LockKind lock,
                std::unique_ptr<RandomAccessFile>* file) override {
        // An fcntl write lock needs a descriptor open for writing; a file we may not write is
        // opened read-only all the same.
        int fd = OpenRetrying(path.c_str(), writable || lock == LockKind::kExclusive ? O_RDWR : O_RDONLY);
        // A missing file is not tried a second time, so its own error is the one reported.
        if (fd < 0 && !writable && lock == LockKind::kExclusive && errno != ENOENT)
            fd = OpenRetrying(path.c_str(), O_RDONLY);
        if (fd < 0) {
            int err = errno;
            if (err == ENOENT) return Status(kErrNoSuchTable, "file not found: " + path);
            return ErrnoStatus(err, "cannot open", path);
        }
        struct stat st {};
        // Opening a directory for reading succeeds, so the type has to be checked on the open
        // descriptor.
        if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
            ::close(fd);
            return Status(kErrIo, "not a regular file: " + path);
        }
        if (lock != LockKind::kNone) {
            // flock locks belong to the open file description, so two opens in this process
            // conflict just as two processes do; the core relies on that.
            int op = (lock == LockKind::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
            int r;
            do r = ::flock(fd, op);
            while (r != 0 && errno == EINTR);
            // The second lock is tried only once the first is held. If either fails, closing the
            // descriptor gives up both.
            int err = r != 0 ? errno : RecordLock(fd, lock == LockKind::kExclusive);
            if (err != 0) {
                ::close(fd);
                if (err == EWOULDBLOCK) return Status(kErrTableBusy, "another user holds " + path);
                return ErrnoStatus(err, "cannot lock", path);
            }
        }
        *file = std::make_unique<PosixFile>(fd, path);
        return Status::Ok();
    }

    // Empties a file that already exists and takes no lock. The process's umask reduces the
    // permissions given here.
    Status Create(const std::string& path, std::unique_ptr<RandomAccessFile>* file) override {
        int fd = OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
        if (fd < 0) return ErrnoStatus(errno, "cannot create", path);
        *file = std::make_unique<PosixFile>(fd, path);
        return Status::Ok();
    }

    // Replaces an existing target in one step, so others see either the old file or the new one.
    Status Rename(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) return ErrnoStatus(errno, "cannot rename " + from + " to", to);
        return Status::Ok();
    }

    Status Remove(const std::string& path) override {
        if (::unlink(path.c_str()) != 0) return ErrnoStatus(errno, "cannot delete", path);
        return Status::Ok();
    }

    // Unlike Rename, this fails when the new name already exists.
    Status Link(const std::string& from, const std::string& to) override {
        if (::link(from.c_str(), to.c_str()) != 0) return ErrnoStatus(errno, "cannot link " + from + " to", to);
        return Status::Ok();
    }

    // Does what it can and reports nothing. The group is set before the mode because changing the
    // group may clear the set-user-ID and set-group-ID bits; an owner of -1 means leave the owner
    // alone.
    void CopyPermissions(const std::string& from, const std::string& to) override {
        struct stat st {};
        if (::stat(from.c_str(), &st) != 0) return;
        // The group matters in shared folders; changing it is allowed only where we belong to it.
        (void)!::chown(to.c_str(), static_cast<uid_t>(-1), st.st_gid);
        ::chmod(to.c_str(), st.st_mode & 07777);
    }

    // Follows symbolic links. Directories give false, and so does any failure to query the path.
    bool FileExists(const std::string& path) override {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    bool DirectoryExists(const std::string& path) override {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    // Names come in no particular order and include subdirectories. The list is emptied first, so
    // old names do not survive a failure.
    Status ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
        names->clear();
        DIR* d = ::opendir(dir.c_str());
        if (!d) {
            int err = errno;
            if (err == ENOENT || err == ENOTDIR) return Status(kErrNoSuchDirectory, "directory not found: " + dir);
            return ErrnoStatus(err, "cannot list", dir);
        }
        while (dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            names->emplace_back(e->d_name);
        }
        ::closedir(d);
        return Status::Ok();
    }

    Status SyncDirectory(const std::string& dir) override {
        int fd = OpenRetrying(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return ErrnoStatus(errno, "cannot open directory", dir);
        int r = ::fsync(fd);
        // Saved before close, which may overwrite it.
        int err = errno;
        ::close(fd);
        // Some file systems cannot sync a directory; that is no reason to fail the operation.
        if (r != 0 && err != EINVAL && err != ENOTSUP) return ErrnoStatus(err, "cannot flush directory", dir);
        return Status::Ok();
    }
};

// Not owned; null selects the POSIX layer.
std::atomic<Env*> g_testEnv{nullptr};

}  // namespace

Env* Env::Posix() {
    static PosixEnv env;
    return &env;
}

// Default for an Env without hard links: callers get an error they can tell apart from a failed
// link.
Status Env::Link(const std::string&, const std::string& to) {
    return Status(kErrNotSupported, "hard links are not available for " + to);
}

void Env::CopyPermissions(const std::string&, const std::string&) {}

// Looked up on each call. An open table keeps the Env it was opened with, so a change affects
// later calls and not that table's files.
Env* CurrentEnv() {
    Env* e = g_testEnv.load();
    return e ? e : Env::Posix();
}

void Engine::SetEnvForTesting(Env* env) { g_testEnv.store(env); }

}  // namespace dbe
