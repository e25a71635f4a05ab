/*
 * Carries out storage calls directly through POSIX and std::filesystem, with failed system calls
 * turned into dbe::Status codes. PlainEnv opens or creates a path and hands the caller an FdFile,
 * which then does the reading and writing on that descriptor. The two share no other state, so a
 * file stays usable after its PlainEnv is gone. Both sync calls report success without flushing
 * anything.
 */
#pragma once
// A plain file-system Env for the low-level file tests (no locks).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "dbengine/Env.h"

namespace pxtest {

// Owns the descriptor and closes it on destruction, so no other code may close it. Transfers give
// explicit offsets and never depend on a file position.
class FdFile : public dbe::RandomAccessFile {
public:
    explicit FdFile(int fd) : fd_(fd) {}
    ~FdFile() override { ::close(fd_); }
    dbe::Status Read(std::uint64_t off, std::size_t n, void* buf, std::size_t* got) override {
        std::size_t done = 0;
        // pread may return fewer bytes than asked, so the loop continues until n or end of file.
        // Asking for 10 bytes at offset 4 of a 10-byte file gives 6, then 0: *got is 6 and the
        // status is Ok.
        while (done < n) {
            ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done, off_t(off + done));
            if (r < 0) return dbe::Status(dbe::kErrIo, "read");
            if (r == 0) break;
            done += std::size_t(r);
        }
        *got = done;
        return dbe::Status::Ok();
    }
    dbe::Status Write(std::uint64_t off, const void* data, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            ssize_t r = ::pwrite(fd_, static_cast<const char*>(data) + done, n - done, off_t(off + done));
            // Zero counts as failure too, since the loop would otherwise repeat without advancing.
            if (r <= 0) return dbe::Status(dbe::kErrIo, "write");
            done += std::size_t(r);
        }
        return dbe::Status::Ok();
    }
    dbe::Status Size(std::uint64_t* size) override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return dbe::Status(dbe::kErrIo, "stat");
        *size = std::uint64_t(st.st_size);
        return dbe::Status::Ok();
    }
    dbe::Status Truncate(std::uint64_t size) override {
        return ::ftruncate(fd_, off_t(size)) == 0 ? dbe::Status::Ok() : dbe::Status(dbe::kErrIo, "truncate");
    }
    dbe::Status Sync() override { return dbe::Status::Ok(); }

private:
    int fd_;
};

class PlainEnv : public dbe::Env {
public:
    // The lock kind is ignored and a missing file is not created.
    dbe::Status Open(const std::string& path, bool writable, dbe::LockKind,
                     std::unique_ptr<dbe::RandomAccessFile>* file) override {
        int fd = ::open(path.c_str(), writable ? O_RDWR : O_RDONLY);
        if (fd < 0) return dbe::Status(dbe::kErrNoSuchTable, path);
        *file = std::make_unique<FdFile>(fd);
        return dbe::Status::Ok();
    }
    dbe::Status Create(const std::string& path, std::unique_ptr<dbe::RandomAccessFile>* file) override {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return dbe::Status(dbe::kErrIo, path);
        *file = std::make_unique<FdFile>(fd);
        return dbe::Status::Ok();
    }
    dbe::Status Rename(const std::string& a, const std::string& b) override {
        return std::rename(a.c_str(), b.c_str()) == 0 ? dbe::Status::Ok() : dbe::Status(dbe::kErrIo, a);
    }
    dbe::Status Remove(const std::string& p) override {
        return std::remove(p.c_str()) == 0 ? dbe::Status::Ok() : dbe::Status(dbe::kErrIo, p);
    }
    bool FileExists(const std::string& p) override { return std::filesystem::is_regular_file(p); }
    bool DirectoryExists(const std::string& p) override { return std::filesystem::is_directory(p); }
    // Appends bare entry names, subdirectories included, without clearing the vector first.
    dbe::Status ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
        for (const auto& e : std::filesystem::directory_iterator(dir)) names->push_back(e.path().filename().string());
        return dbe::Status::Ok();
    }
    dbe::Status SyncDirectory(const std::string&) override { return dbe::Status::Ok(); }
};

}  // namespace pxtest
