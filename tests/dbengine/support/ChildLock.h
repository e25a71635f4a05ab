#pragma once
// Another process holding a lock on a file, as another program holding a table would: a forked
// child takes the lock (shared or exclusive, as the engine's opens do) and keeps it until the
// object goes, or at the latest for a minute. The lock is a flock, a classic fcntl record lock (as
// file servers and emulators take) or an fcntl lock of the open file description.

#include <string>
#include <sys/types.h>

namespace testsupport {

enum class LockApi { kFlock, kFcntl, kOfd };

class ChildLock {
public:
    ChildLock(const std::string& path, bool exclusive, LockApi api = LockApi::kFlock);
    ~ChildLock();
    ChildLock(const ChildLock&) = delete;
    ChildLock& operator=(const ChildLock&) = delete;

    // The child holds the lock (false: it could not open or lock the file).
    bool held() const { return held_; }
    void Release();

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    bool held_ = false;
};

}  // namespace testsupport
