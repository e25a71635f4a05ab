#pragma once
// A file layer for engine tests that fails on request: the Nth write, sync, rename or create, a
// disk that is full after a number of bytes, or every lock busy. Everything else goes to the real
// file system. Counting starts when a failure is armed (Arm* calls reset the counters).

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/Env.h"

namespace testsupport {

class FaultEnv : public dbe::Env {
public:
    explicit FaultEnv(dbe::Env* base = dbe::Env::Posix());
    ~FaultEnv() override;

    // n is 1-based: FailNthWrite(1) fails the next write. 0 disarms.
    void FailNthWrite(int n, dbe::Code code = dbe::kErrIo);
    void FailNthSync(int n);       // file syncs and directory syncs alike
    void FailNthRename(int n);
    void FailNthCreate(int n);
    // Writes succeed until `bytes` more bytes have been written; the write that crosses the limit
    // stores what fits and fails with kErrDiskFull, as a real disk does.
    void DiskFullAfter(std::uint64_t bytes);
    void AllLocksBusy(bool busy);
    // A file system without hard links (many network shares): Link says kErrNotSupported.
    void NoHardLinks(bool none);
    void Reset();                  // disarms everything and clears the counters

    bool triggered() const;        // an armed failure has happened
    int writes() const;
    int syncs() const;
    int renames() const;
    int creates() const;
    std::uint64_t bytesWritten() const;

    dbe::Status Open(const std::string& path, bool writable, dbe::LockKind lock,
                     std::unique_ptr<dbe::RandomAccessFile>* file) override;
    dbe::Status Create(const std::string& path, std::unique_ptr<dbe::RandomAccessFile>* file) override;
    dbe::Status Rename(const std::string& from, const std::string& to) override;
    dbe::Status Remove(const std::string& path) override;
    dbe::Status Link(const std::string& from, const std::string& to) override;
    void CopyPermissions(const std::string& from, const std::string& to) override;
    bool FileExists(const std::string& path) override;
    bool DirectoryExists(const std::string& path) override;
    dbe::Status ListDirectory(const std::string& dir, std::vector<std::string>* names) override;
    dbe::Status SyncDirectory(const std::string& dir) override;

    struct State;

private:
    dbe::Env* base_;
    std::shared_ptr<State> state_;
};

// Installs an Env as the engine's file layer for the life of the object.
class ScopedEnv {
public:
    explicit ScopedEnv(dbe::Env* env);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
};

}  // namespace testsupport
