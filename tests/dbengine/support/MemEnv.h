#pragma once
// A file layer held in memory, with the locking rules of the real one (a lock belongs to the open
// file: shared locks stack, an exclusive one excludes every other). Fuzz targets use it so that no
// input touches the disk; its total size is capped, beyond which writes fail as on a full disk.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "dbengine/Env.h"

namespace testsupport {

class MemEnv : public dbe::Env {
public:
    explicit MemEnv(std::uint64_t capacity = 256u << 20);
    ~MemEnv() override;

    void AddDirectory(const std::string& dir);
    void PutFile(const std::string& path, std::string bytes);   // makes its directory too
    bool GetFile(const std::string& path, std::string* bytes) const;

    dbe::Status Open(const std::string& path, bool writable, dbe::LockKind lock,
                     std::unique_ptr<dbe::RandomAccessFile>* file) override;
    dbe::Status Create(const std::string& path, std::unique_ptr<dbe::RandomAccessFile>* file) override;
    dbe::Status Rename(const std::string& from, const std::string& to) override;
    dbe::Status Remove(const std::string& path) override;
    dbe::Status Link(const std::string& from, const std::string& to) override;
    bool FileExists(const std::string& path) override;
    bool DirectoryExists(const std::string& path) override;
    dbe::Status ListDirectory(const std::string& dir, std::vector<std::string>* names) override;
    dbe::Status SyncDirectory(const std::string& dir) override;

    struct Node;
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace testsupport
