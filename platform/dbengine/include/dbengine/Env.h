#pragma once
// The engine's file layer. All file access of the engine goes through an Env, so that tests can
// replace it with one that fails a write, runs out of disk or reports a busy lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/Status.h"

namespace dbe {

enum class LockKind { kNone, kShared, kExclusive };

class RandomAccessFile {
public:
    virtual ~RandomAccessFile() = default;
    // Reads up to n bytes at offset; *got tells how many were read (less at the end of the file).
    virtual Status Read(std::uint64_t offset, std::size_t n, void* buf, std::size_t* got) = 0;
    virtual Status Write(std::uint64_t offset, const void* data, std::size_t n) = 0;
    virtual Status Size(std::uint64_t* size) = 0;
    virtual Status Truncate(std::uint64_t size) = 0;
    virtual Status Sync() = 0;
};

class Env {
public:
    virtual ~Env() = default;

    // Opens an existing file. With a lock kind other than kNone it takes an operating-system lock
    // on it without waiting; a conflict gives kErrTableBusy. The lock lasts as long as the file.
    // Locks belong to the open file, so two opens of one file in the same process conflict too.
    // A file that is not there gives kErrNoSuchTable (formats turn that into their own code
    // for companion files); a full disk gives kErrDiskFull.
    virtual Status Open(const std::string& path, bool writable, LockKind lock,
                        std::unique_ptr<RandomAccessFile>* file) = 0;
    // Creates (or empties) a file for writing.
    virtual Status Create(const std::string& path, std::unique_ptr<RandomAccessFile>* file) = 0;
    virtual Status Rename(const std::string& from, const std::string& to) = 0;
    virtual Status Remove(const std::string& path) = 0;
    // Makes `to` a second name of `from` (a hard link). Not every Env can; the default says
    // kErrNotSupported and callers fall back to renames.
    virtual Status Link(const std::string& from, const std::string& to);
    // Gives `to` the access rights of `from` where it can (a replacement keeps the original's
    // permissions); the default does nothing.
    virtual void CopyPermissions(const std::string& from, const std::string& to);
    virtual bool FileExists(const std::string& path) = 0;
    virtual bool DirectoryExists(const std::string& path) = 0;
    virtual Status ListDirectory(const std::string& dir, std::vector<std::string>* names) = 0;
    virtual Status SyncDirectory(const std::string& dir) = 0;

    static Env* Posix();   // the real file system
};

// The Env in use (the real one unless a test installed another).
Env* CurrentEnv();

}  // namespace dbe
