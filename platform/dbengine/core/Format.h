#pragma once
// What each table format provides to the engine core. One object per open table.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/Engine.h"
#include "dbengine/Env.h"

namespace dbe {

// Progress of one long operation, throttled by the core to about a hundred callbacks, so formats
// may call Step as often as they like (once per record is fine). Report an operation as one sweep
// (done/total over all of its phases): a callback goes out when the percent changes, and after
// about a hundred callbacks in one operation no more do. A pack stops on false and leaves every
// file as it was (kErrCancelled); index building ignores it and runs to its end.
class Progress {
public:
    virtual ~Progress() = default;
    // Reports done/total; returns false when the callback asked to stop (kCallbackAbort). Once it
    // has returned false it keeps doing so for the rest of the operation.
    virtual bool Step(std::uint64_t done, std::uint64_t total) = 0;
    // Reports a text (percent -1).
    virtual bool Text(const std::string& text) = 0;
};

// A Progress that never reports and never stops.
Progress* NoProgress();

// The core takes the operating-system lock on the data file before Open (shared or exclusive, as
// the open mode says) and holds it until the table closes; formats open their files with
// LockKind::kNone. Companion files are found with FindFileNoCase; new files are written with
// AtomicWriter (core/AtomicWriter.h) on `env`: a file renamed over the data file through it is
// locked before the rename, and the table's lock moves to it.
// Per table (directory + file name): the readings of its dictionary sort order that its sound
// indexes were found in (coll::Candidate bits). Kept for the session, since a rebuild deletes the
// old index files before it builds.
using SortEvidence = std::map<std::string, unsigned>;

struct FormatContext {
    Env* env = nullptr;
    std::string directory;   // ends with "/"
    std::string fileName;    // the data file's name as found in the directory
    Progress* progress = nullptr;
    EngineVariant variant = EngineVariant::k32;
    SortEvidence* sortEvidence = nullptr;   // may be null (no memory beyond this table object)
};

class TableFormat {
public:
    virtual ~TableFormat() = default;

    // Reads and checks the table and its indexes. kReadWriteExclusive tolerates missing or damaged
    // index files; the table then reports only the indexes it could read.
    virtual Status Open(OpenMode mode) = 0;
    virtual TableInfo Info() const = 0;
    virtual std::vector<IndexDesc> Indexes() const = 0;
    virtual Status ReadRecords(std::vector<Record>* out) = 0;

    // Whether the index could be built, without changing any file.
    virtual Status CanBuild(const IndexDesc& desc) = 0;
    // Whether the indexes could be built as a rebuild builds them: on the table without its index
    // files, each added in turn, then all rebuilt. Refuses what that build would refuse, without
    // changing any file. The default asks CanBuild of each.
    virtual Status CanBuildSet(const std::vector<IndexDesc>& descs) {
        for (const IndexDesc& d : descs) {
            Status st = CanBuild(d);
            if (!st.ok()) return st.index().empty() ? st.withIndex(d.name) : st;
        }
        return Status::Ok();
    }
    // Adds an index (writes its file(s) beside, then renames into place).
    virtual Status AddIndex(const IndexDesc& desc) = 0;
    // Adds an index as AddIndex would, refusing what AddIndex refuses, but may leave the building
    // to the next RebuildAll or BuildStaged, so that indexes added in a row are built together.
    virtual Status StageIndex(const IndexDesc& desc) { return AddIndex(desc); }
    // Builds what StageIndex left, leaving the files as the AddIndex calls would have.
    virtual Status BuildStaged() { return Status::Ok(); }
    // Rebuilds every index of the table.
    virtual Status RebuildAll() = 0;
    // Packs the table (open exclusively). Writes the new files beside the old ones and renames
    // them into place only when complete; on failure or cancel every file stays as it was.
    virtual Status Pack() = 0;
};

std::unique_ptr<TableFormat> MakeDbaseTable(const FormatContext& ctx);
std::unique_ptr<TableFormat> MakeParadoxTable(const FormatContext& ctx);

// Tests plug in a fake format through this; an empty function restores the real formats.
using FormatFactory = std::function<std::unique_ptr<TableFormat>(TableFormatKind, const FormatContext&)>;
void SetFormatFactoryForTesting(FormatFactory factory);

// Finds a file in `dir` whose name equals `name` without regard to ASCII letter case; returns the
// name as the directory has it, or "" when there is none.
std::string FindFileNoCase(Env* env, const std::string& dir, const std::string& name);

// Another file in `dir` whose name equals `name` without regard to ASCII letter case, but not
// exactly; "" when there is none.
std::string OtherFileNoCase(Env* env, const std::string& dir, const std::string& name);

}  // namespace dbe
