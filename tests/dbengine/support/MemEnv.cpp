/*
 * Keeps files as strings in memory and hands out handles that read and write them. Names map to
 * shared nodes, so several names can lead to one file, and a handle goes on working after its name
 * is removed or replaced. Open takes the lock in the node and the handle's destructor gives it
 * back. Handles also share the byte count and the capacity, so growth through one leaves less room
 * for the others. Paths are normalised before each lookup.
 */
#include "MemEnv.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

using dbe::Status;

struct MemEnv::Node {
    std::string bytes;
    int shared = 0;
    bool exclusive = false;
};

struct MemEnv::Shared {
    std::uint64_t capacity = 0;
    std::uint64_t used = 0;
    std::map<std::string, std::shared_ptr<Node>> files;
    std::set<std::string> dirs;
};

namespace {

// Drops trailing slashes and folds runs of them, so "/t//a/" becomes "/t/a" while "/" stays; "."
// and ".." are not resolved.
std::string Normal(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::string out;
    for (char c : p) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return out;
}

std::string Parent(const std::string& p) {
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

class MemFile final : public dbe::RandomAccessFile {
public:
    MemFile(std::shared_ptr<MemEnv::Shared> env, std::shared_ptr<MemEnv::Node> node, bool writable,
            dbe::LockKind lock)
        : env_(std::move(env)), node_(std::move(node)), writable_(writable), lock_(lock) {}
    ~MemFile() override {
        if (lock_ == dbe::LockKind::kShared) --node_->shared;
        if (lock_ == dbe::LockKind::kExclusive) node_->exclusive = false;
    }

    // Reading at or past the end succeeds with *got at 0, and a read across the end is short: 10
    // bytes asked at offset 6 of an 8-byte file give 2.
    Status Read(std::uint64_t offset, std::size_t n, void* buf, std::size_t* got) override {
        const std::string& b = node_->bytes;
        *got = offset >= b.size() ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, b.size() - offset));
        if (*got) std::memcpy(buf, b.data() + offset, *got);
        return Status::Ok();
    }
    Status Write(std::uint64_t offset, const void* data, std::size_t n) override {
        if (!writable_) return Status(dbe::kErrIo, "file not open for writing");
        // Growth comes first, so a write that would exceed the capacity fails with nothing stored.
        // A gap is filled with zeros: 4 bytes at offset 12 of a 10-byte file make it 16 long, with
        // bytes 10 and 11 zero.
        if (offset + n > node_->bytes.size()) DBE_RETURN_IF_ERROR(Resize(offset + n));
        if (n) std::memcpy(node_->bytes.data() + offset, data, n);
        return Status::Ok();
    }
    Status Size(std::uint64_t* size) override {
        *size = node_->bytes.size();
        return Status::Ok();
    }
    Status Truncate(std::uint64_t size) override {
        if (!writable_) return Status(dbe::kErrIo, "file not open for writing");
        return Resize(size);
    }
    Status Sync() override { return Status::Ok(); }

private:
    Status Resize(std::uint64_t size) {
        const std::uint64_t old = node_->bytes.size();
        if (size > old && env_->used + (size - old) > env_->capacity)
            return Status(dbe::kErrDiskFull, "the memory disk is full");
        // The same line serves shrinking: used 100, old 40 and size 10 give 70.
        env_->used = env_->used + size - old;
        node_->bytes.resize(static_cast<std::size_t>(size));
        return Status::Ok();
    }

    std::shared_ptr<MemEnv::Shared> env_;
    std::shared_ptr<MemEnv::Node> node_;
    bool writable_;
    dbe::LockKind lock_;
};

}  // namespace

MemEnv::MemEnv(std::uint64_t capacity) : shared_(std::make_shared<Shared>()) {
    shared_->capacity = capacity;
    shared_->dirs.insert("/");
}
MemEnv::~MemEnv() = default;

void MemEnv::AddDirectory(const std::string& dir) {
    // Climbs until a directory is already known, so the ancestors are entered too: "/a/b" adds
    // "/a/b" and "/a", then stops at "/".
    std::string d = Normal(dir);
    while (shared_->dirs.insert(d).second && d != "/" && d != ".") d = Parent(d);
}

void MemEnv::PutFile(const std::string& path, std::string bytes) {
    std::string p = Normal(path);
    AddDirectory(Parent(p));
    auto node = std::make_shared<Node>();
    // The size is taken before the move empties bytes. A new node replaces the old one, so handles
    // already open keep the earlier contents. The capacity is not tested here.
    shared_->used += bytes.size();
    node->bytes = std::move(bytes);
    auto& slot = shared_->files[p];
    if (slot) shared_->used -= slot->bytes.size();
    slot = node;
}

bool MemEnv::GetFile(const std::string& path, std::string* bytes) const {
    auto it = shared_->files.find(Normal(path));
    if (it == shared_->files.end()) return false;
    *bytes = it->second->bytes;
    return true;
}

// kNone neither tests nor takes a lock, so it succeeds even on a file held exclusively. On failure
// *file is left as it was.
Status MemEnv::Open(const std::string& path, bool writable, dbe::LockKind lock,
                    std::unique_ptr<dbe::RandomAccessFile>* file) {
    auto it = shared_->files.find(Normal(path));
    if (it == shared_->files.end()) return Status(dbe::kErrNoSuchTable, "file not found: " + path);
    Node& n = *it->second;
    if (lock == dbe::LockKind::kShared) {
        if (n.exclusive) return Status(dbe::kErrTableBusy, "another user holds " + path);
        ++n.shared;
    } else if (lock == dbe::LockKind::kExclusive) {
        if (n.exclusive || n.shared) return Status(dbe::kErrTableBusy, "another user holds " + path);
        n.exclusive = true;
    }
    *file = std::make_unique<MemFile>(shared_, it->second, writable, lock);
    return Status::Ok();
}

Status MemEnv::Create(const std::string& path, std::unique_ptr<dbe::RandomAccessFile>* file) {
    std::string p = Normal(path);
    if (!DirectoryExists(Parent(p))) return Status(dbe::kErrIo, "no directory for " + path);
    auto& slot = shared_->files[p];
    if (slot) {
        // An existing file is emptied in place: its node stays, so its other names and open
        // handles see the empty file as well.
        shared_->used -= slot->bytes.size();
        slot->bytes.clear();
    } else {
        slot = std::make_shared<Node>();
    }
    *file = std::make_unique<MemFile>(shared_, slot, true, dbe::LockKind::kNone);
    return Status::Ok();
}

Status MemEnv::Rename(const std::string& from, const std::string& to) {
    auto it = shared_->files.find(Normal(from));
    if (it == shared_->files.end()) return Status(dbe::kErrIo, "cannot rename a missing file: " + from);
    auto node = it->second;
    // The old name goes first, so renaming a file to itself finds an empty slot and puts the node
    // back without changing used.
    shared_->files.erase(it);
    auto& slot = shared_->files[Normal(to)];
    if (slot && slot != node) shared_->used -= slot->bytes.size();
    slot = node;
    return Status::Ok();
}

Status MemEnv::Remove(const std::string& path) {
    auto it = shared_->files.find(Normal(path));
    if (it == shared_->files.end()) return Status(dbe::kErrIo, "cannot delete a missing file: " + path);
    // Linked names share one node whose bytes are counted once, so they are given back only with
    // the last name.
    bool lastName = std::count_if(shared_->files.begin(), shared_->files.end(),
                                  [&](auto& f) { return f.second == it->second; }) == 1;
    if (lastName) shared_->used -= it->second->bytes.size();
    shared_->files.erase(it);
    return Status::Ok();
}

Status MemEnv::Link(const std::string& from, const std::string& to) {
    auto it = shared_->files.find(Normal(from));
    if (it == shared_->files.end()) return Status(dbe::kErrIo, "cannot link a missing file: " + from);
    if (shared_->files.count(Normal(to))) return Status(dbe::kErrIo, "link target exists: " + to);
    shared_->files[Normal(to)] = it->second;
    return Status::Ok();
}

bool MemEnv::FileExists(const std::string& path) { return shared_->files.count(Normal(path)) > 0; }
bool MemEnv::DirectoryExists(const std::string& path) { return shared_->dirs.count(Normal(path)) > 0; }

Status MemEnv::ListDirectory(const std::string& dir, std::vector<std::string>* names) {
    names->clear();
    const std::string d = Normal(dir);
    if (!shared_->dirs.count(d)) return Status(dbe::kErrNoSuchDirectory, "directory not found: " + dir);
    for (const auto& f : shared_->files) {
        if (Parent(f.first) == d) names->push_back(f.first.substr(f.first.rfind('/') + 1));
    }
    for (const auto& sub : shared_->dirs) {
        // Parent("/") is "/" itself, so without the first test the root would be listed inside
        // itself under an empty name.
        if (sub != d && Parent(sub) == d) names->push_back(sub.substr(sub.rfind('/') + 1));
    }
    return Status::Ok();
}

Status MemEnv::SyncDirectory(const std::string&) { return Status::Ok(); }

}  // namespace testsupport
