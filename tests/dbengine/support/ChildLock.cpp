/*
 * Forks a child that opens and locks the file, reports the outcome as one byte on the pipe `up`,
 * then blocks reading the pipe `down`. The constructor waits for that byte, so held() is settled
 * when it returns. Release closes the parent's end of `down`, which ends the child, and reaps it.
 */
#include "ChildLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

bool Lock(int fd, bool exclusive, LockApi api) {
    if (api == LockApi::kFlock) return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
    // Zero start and length cover the whole file; F_OFD_SETLK also requires l_pid to be zero.
    struct flock fl {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, api == LockApi::kOfd ? F_OFD_SETLK : F_SETLK, &fl) == 0;
}

}  // namespace

ChildLock::ChildLock(const std::string& path, bool exclusive, LockApi api) {
    int up[2], down[2];
    if (::pipe2(up, O_CLOEXEC) != 0) return;
    if (::pipe2(down, O_CLOEXEC) != 0) {
        ::close(up[0]);
        ::close(up[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls here: the test process may have threads.
        ::close(up[0]);
        ::close(down[1]);
        char answer = 'n';
        ::alarm(60);   // never outlives a test that forgot it
        // An fcntl write lock needs a descriptor open for writing; flock does not.
        const bool rw = exclusive && api != LockApi::kFlock;
        int fd = ::open(path.c_str(), (rw ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd >= 0 && Lock(fd, exclusive, api)) answer = 'y';
        (void)!::write(up[1], &answer, 1);
        char c;
        while (::read(down[0], &c, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    if (pid_ < 0) {
        ::close(up[0]);
        ::close(down[1]);
        return;
    }
    toChild_ = down[1];
    char answer = 'n';
    // A child that dies before answering gives end of file, which counts as not held.
    if (::read(up[0], &answer, 1) != 1) answer = 'n';
    ::close(up[0]);
    held_ = answer == 'y';
}

void ChildLock::Release() {
    if (pid_ <= 0) return;
    ::close(toChild_);   // the child ends when its pipe closes
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    toChild_ = -1;
    held_ = false;
}

ChildLock::~ChildLock() { Release(); }

}  // namespace testsupport
