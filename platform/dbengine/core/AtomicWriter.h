#pragma once
// Writes a set of files beside the ones they replace and puts them in place together, so that a
// failure at any point leaves every original file as it was.
//
//   AtomicWriter w(ctx.env, ctx.directory);
//   RandomAccessFile* f;
//   DBE_RETURN_IF_ERROR(w.Create("ORDERS.MDX", &f));
//   ... write f ...
//   DBE_RETURN_IF_ERROR(w.Commit());   // destroyed without Commit: the temporaries are removed
//
// Commit flushes every new file, then moves each into place in the order the files were created,
// keeping a second name of each replaced original until all are in place; if any step fails the
// originals come back and the error is returned. The directory is flushed before success.

#include <memory>
#include <string>
#include <vector>

#include "dbengine/Env.h"

namespace dbe {

class AtomicWriter {
public:
    AtomicWriter(Env* env, std::string directory);
    ~AtomicWriter();
    AtomicWriter(const AtomicWriter&) = delete;
    AtomicWriter& operator=(const AtomicWriter&) = delete;

    // Creates the temporary file that will become `finalName` (a name in the directory). The file
    // stays owned by the writer and valid until Commit or Abandon.
    Status Create(const std::string& finalName, RandomAccessFile** file);
    // Removes `finalName` at commit time, together with the replacements (e.g. a stale index file).
    void RemoveOnCommit(const std::string& finalName);

    Status Commit();
    // Removes the temporaries; the originals are untouched. Safe to call more than once.
    void Abandon();

    // Names used beside a final name; they never match the table or index masks.
    static std::string TempName(const std::string& finalName);
    static std::string BackupName(const std::string& finalName);

private:
    struct Entry {
        std::string finalName;
        std::unique_ptr<RandomAccessFile> file;   // null for a removal
        bool remove = false;
        bool created = false;    // the temporary exists
        bool backedUp = false;   // the original is kept under its backup name
        bool linked = false;     // ... as a second name (the final name still has it too)
        bool replaced = false;   // the final name now has the new content (or is gone, for a removal)
        bool hadOriginal = false;
    };

    void Rollback();
    std::string Path(const std::string& name) const { return dir_ + name; }

    Env* env_;
    std::string dir_;   // ends with "/" (or is empty for the current directory)
    std::vector<Entry> entries_;
    bool done_ = false;
};

}  // namespace dbe
