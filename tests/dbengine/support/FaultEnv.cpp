/*
 * Wraps another Env and makes chosen calls fail, so that error paths can be exercised. The
 * FaultEnv and every FaultFile it opens share one State, so a fault armed later also reaches files
 * already open. Writes, syncs, renames and creates are counted as they are attempted, and the
 * counters decide which call fails. Whatever is not made to fail goes on to the wrapped Env.
 * ScopedEnv installs an Env in the engine for the length of a scope.
 */
#include "FaultEnv.h"

#include "dbengine/Engine.h"

namespace testsupport {

using dbe::Status;

struct FaultEnv::State {
    int failWrite = 0, failSync = 0, failRename = 0, failCreate = 0;
    dbe::Code writeCode = dbe::kErrIo;
    bool diskLimited = false;
    std::uint64_t diskLeft = 0;
    bool locksBusy = false;
    bool noLinks = false;
    bool triggered = false;
    int writes = 0, syncs = 0, renames = 0, creates = 0;
    std::uint64_t bytes = 0;

    // Restarts the counting but leaves armed faults in place, so several kinds can be armed one
    // after another. Arming any of them restarts the count for all.
    void ClearCounters() { writes = syncs = renames = creates = 0; bytes = 0; triggered = false; }

    // Counts one call; true when it is the one to fail.
    bool Hit(int& counter, int failAt) {
        // Failed calls count too. With failAt 2 the first call passes, the second fails and the
        // third passes again, because only equality triggers. A failAt of 0 never fires.
        ++counter;
        if (failAt > 0 && counter == failAt) {
            triggered = true;
            return true;
        }
        return false;
    }

    // Files and directories share this one sync count, so the nth sync may be of either kind.
    Status Sync(const std::string& what) {
        if (Hit(syncs, failSync)) return Status(dbe::kErrIo, "injected sync failure: " + what);
        return Status::Ok();
    }
};

namespace {

// Passes calls to the wrapped file after consulting the shared State. Holding it by shared_ptr
// keeps the State alive even if the FaultEnv is destroyed first.
class FaultFile final : public dbe::RandomAccessFile {
public:
    FaultFile(std::unique_ptr<dbe::RandomAccessFile> base, std::shared_ptr<FaultEnv::State> st, std::string path)
        : base_(std::move(base)), st_(std::move(st)), path_(std::move(path)) {}

    Status Read(std::uint64_t offset, std::size_t n, void* buf, std::size_t* got) override {
        return base_->Read(offset, n, buf, got);
    }
    Status Write(std::uint64_t offset, const void* data, std::size_t n) override {
        // Checked before the disk limit: a write failed here stores nothing and uses up none of
        // the remaining space.
        if (st_->Hit(st_->writes, st_->failWrite))
            return Status(st_->writeCode, "injected write failure: " + path_);
        // Models a disk filling up partway through a write. With 10 bytes left, a write of 6
        // passes and leaves 4; another write of 6 stores its first 4 bytes and returns
        // kErrDiskFull. A write that fits exactly succeeds.
        if (st_->diskLimited && n > st_->diskLeft) {
            std::size_t fits = static_cast<std::size_t>(st_->diskLeft);
            if (fits > 0) base_->Write(offset, data, fits);
            st_->bytes += fits;
            st_->diskLeft = 0;
            st_->triggered = true;
            return Status(dbe::kErrDiskFull, "injected full disk: " + path_);
        }
        // The byte count and remaining space change only after the wrapped write succeeds.
        // Overwriting existing bytes uses up space like appending does.
        DBE_RETURN_IF_ERROR(base_->Write(offset, data, n));
        st_->bytes += n;
        if (st_->diskLimited) st_->diskLeft -= n;
        return Status::Ok();
    }
    Status Size(std::uint64_t* size) override { return base_->Size(size); }
    Status Truncate(std::uint64_t size) override { return base_->Truncate(size); }
    Status Sync() override {
        DBE_RETURN_IF_ERROR(st_->Sync(path_));
        return base_->Sync();
    }

private:
    std::unique_ptr<dbe::RandomAccessFile> base_;
    std::shared_ptr<FaultEnv::State> st_;
    std::string path_;
};

}  // namespace

FaultEnv::FaultEnv(dbe::Env* base) : base_(base), state_(std::make_shared<State>()) {}
FaultEnv::~FaultEnv() = default;

void FaultEnv::FailNthWrite(int n, dbe::Code code) { state_->ClearCounters(); state_->failWrite = n; state_->writeCode = code; }
void FaultEnv::FailNthSync(int n) { state_->ClearCounters(); state_->failSync = n; }
void FaultEnv::FailNthRename(int n) { state_->ClearCounters(); state_->failRename = n; }
void FaultEnv::FailNthCreate(int n) { state_->ClearCounters(); state_->failCreate = n; }
// The limit stays in force until Reset; once space is used up, every non-empty write fails.
void FaultEnv::DiskFullAfter(std::uint64_t bytes) {
    state_->ClearCounters();
    state_->diskLimited = true;
    state_->diskLeft = bytes;
}
void FaultEnv::AllLocksBusy(bool busy) { state_->locksBusy = busy; }
void FaultEnv::NoHardLinks(bool none) { state_->noLinks = none; }
// Assigns into the existing State rather than replacing the pointer, so open files see the reset
// as well.
void FaultEnv::Reset() { *state_ = State(); }

bool FaultEnv::triggered() const { return state_->triggered; }
int FaultEnv::writes() const { return state_->writes; }
int FaultEnv::syncs() const { return state_->syncs; }
int FaultEnv::renames() const { return state_->renames; }
int FaultEnv::creates() const { return state_->creates; }
std::uint64_t FaultEnv::bytesWritten() const { return state_->bytes; }

Status FaultEnv::Open(const std::string& path, bool writable, dbe::LockKind lock,
                      std::unique_ptr<dbe::RandomAccessFile>* file) {
    // Opens that ask for no lock still go through while locks are busy.
    if (lock != dbe::LockKind::kNone && state_->locksBusy)
        return Status(dbe::kErrTableBusy, "injected busy lock: " + path);
    std::unique_ptr<dbe::RandomAccessFile> f;
    DBE_RETURN_IF_ERROR(base_->Open(path, writable, lock, &f));
    *file = std::make_unique<FaultFile>(std::move(f), state_, path);
    return Status::Ok();
}

Status FaultEnv::Create(const std::string& path, std::unique_ptr<dbe::RandomAccessFile>* file) {
    // Failing before the wrapped Create leaves any existing file at that path untouched.
    if (state_->Hit(state_->creates, state_->failCreate))
        return Status(dbe::kErrIo, "injected create failure: " + path);
    std::unique_ptr<dbe::RandomAccessFile> f;
    DBE_RETURN_IF_ERROR(base_->Create(path, &f));
    *file = std::make_unique<FaultFile>(std::move(f), state_, path);
    return Status::Ok();
}

Status FaultEnv::Rename(const std::string& from, const std::string& to) {
    if (state_->Hit(state_->renames, state_->failRename))
        return Status(dbe::kErrIo, "injected rename failure: " + from);
    return base_->Rename(from, to);
}

Status FaultEnv::Remove(const std::string& path) { return base_->Remove(path); }
Status FaultEnv::Link(const std::string& from, const std::string& to) {
    // The qualified name calls the base class's own Link, bypassing the wrapped Env.
    if (state_->noLinks) return dbe::Env::Link(from, to);
    return base_->Link(from, to);
}
void FaultEnv::CopyPermissions(const std::string& from, const std::string& to) { base_->CopyPermissions(from, to); }
bool FaultEnv::FileExists(const std::string& path) { return base_->FileExists(path); }
bool FaultEnv::DirectoryExists(const std::string& path) { return base_->DirectoryExists(path); }
Status FaultEnv::ListDirectory(const std::string& dir, std::vector<std::string>* names) {
    return base_->ListDirectory(dir, names);
}
Status FaultEnv::SyncDirectory(const std::string& dir) {
    DBE_RETURN_IF_ERROR(state_->Sync(dir));
    return base_->SyncDirectory(dir);
}

ScopedEnv::ScopedEnv(dbe::Env* env) { dbe::Engine::SetEnvForTesting(env); }
// Passes nullptr rather than the Env installed earlier, so an inner scope's end also removes an
// outer scope's Env.
ScopedEnv::~ScopedEnv() { dbe::Engine::SetEnvForTesting(nullptr); }

}  // namespace testsupport
