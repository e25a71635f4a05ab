#pragma once
// The table engine's public interface: a session over directories of Paradox (.DB) and dBase (.DBF)
// tables, with the operations the program needs (open and check, index definitions, add index,
// rebuild all indexes, pack, progress callback). Plain C++; the program's class-library layer turns
// a failed Status into its engine exception.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/Status.h"

namespace dbe {

class Env;
class Database;
class Cursor;

using hDBIDb = Database*;   // valid from OpenDatabase until the engine stops
using hDBICur = Cursor*;    // valid from OpenTable until CloseTable

// Index options, one byte, in this bit order.
enum IndexOption : std::uint8_t {
    kIxPrimary = 1u << 0,
    kIxUnique = 1u << 1,
    kIxDescending = 1u << 2,
    kIxCaseInsensitive = 1u << 3,
    kIxExpression = 1u << 4,
};

struct IndexDesc {
    std::string name;         // empty for the Paradox primary index
    std::string fields;       // key fields separated by ";"; for an Expression index its expression
    std::uint8_t options = 0; // IndexOption flags
    std::string forCondition; // dBase FOR condition of a tag; empty when none
    bool maintained = true;   // Paradox secondary index kept up to date on every change
};

enum class TableFormatKind { kParadox, kDbase };

struct FieldInfo {
    std::string name;
    char type = 0;            // the format's own type letter/code, as a character
    int size = 0;
};

struct TableInfo {
    TableFormatKind kind = TableFormatKind::kDbase;
    std::uint32_t recordCount = 0;   // live records (Paradox) / all records incl. deleted (dBase)
    std::vector<FieldInfo> fields;
    int version = 0;                 // format version byte as the file has it
};

// One record read for comparison: each field's value as canonical text ("" for NULL/blank),
// and whether the record is marked deleted (dBase).
struct Record {
    bool deleted = false;
    std::vector<std::string> values;
};

// Progress: the 130-byte buffer the engine fills before each callback.
#pragma pack(push, 1)
struct ProgressInfo {
    std::int16_t percent;      // negative: only the text applies
    char text[128];            // zero-terminated
};
#pragma pack(pop)
static_assert(sizeof(ProgressInfo) == 130);

constexpr std::uint32_t kCallbackGenProgress = 23;   // the only callback type the engine calls
constexpr std::uint32_t kCallbackAbort = 2;          // the callback's answer that cancels a pack

using ProgressCallback = std::uint32_t (*)(std::uint32_t type, std::uintptr_t clientData, void* buffer);

// The pack request's descriptor layouts (table name at offset 0, 16-bit pack flag).
constexpr std::size_t kRestructureDescSize32 = 682;
constexpr std::size_t kRestructurePackFlagOffset32 = 620;
constexpr std::size_t kRestructureDescSize16 = 370;
constexpr std::size_t kRestructurePackFlagOffset16 = 308;

enum class EngineVariant { k32, k16 };   // which descriptor layout DoRestructure reads

enum class OpenMode {
    kReadOnlyShared,         // checks every index; a missing or damaged index fails the open
    kReadWriteExclusive,     // tolerates missing or damaged index files (they are about to be rebuilt)
};

// Held lock on a table's data file (see LockTable).
class TableLock;

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Starts the engine; a second call while started does nothing. After FailNextStartForTesting(c)
    // the next start fails once with code c (the status's code; e.g. kErrInitFailed).
    Status Start(EngineVariant variant = EngineVariant::k32);
    bool started() const;
    void Stop();                                   // closes every table and database
    static void FailNextStartForTesting(Code code);

    // The file layer the engine uses; tests install one that fails (nullptr: the real one).
    static void SetEnvForTesting(Env* env);

    Status OpenDatabase(const std::string& directory, hDBIDb* db);

    // Opens a table by file name (with extension) in the database's directory. The extension picks
    // the format: ".DB" Paradox, ".DBF" dBase (ASCII case ignored). Opening checks the table.
    Status OpenTable(hDBIDb db, const std::string& tableName, OpenMode mode, hDBICur* cursor);
    Status CloseTable(hDBICur cursor);

    Status GetTableInfo(hDBICur cursor, TableInfo* info);
    Status GetIndexDescs(hDBICur cursor, std::vector<IndexDesc>* out);
    Status ReadRecords(hDBICur cursor, std::vector<Record>* out);

    // Adds an index to a table open exclusively; with kIxExpression, `fields` is the expression.
    Status AddIndex(hDBICur cursor, const IndexDesc& desc);
    // Rebuilds every index of a table open exclusively.
    Status RegenIndexes(hDBICur cursor);

    // Whether the indexes could be built on the named table as a rebuild builds them (its index
    // files gone, each index added in the order given, then all rebuilt), found without changing
    // any file: everything the build refuses (fields, names, counts, key lengths, collation,
    // duplicate keys of unique indexes in the records). The table is read without taking a lock
    // (the caller may hold it) and opened as an exclusive open would, so damaged or missing indexes
    // do not stand in the way. The first refusal is returned.
    Status CheckIndexesBuildable(hDBIDb db, const std::string& tableName, const std::vector<IndexDesc>& descs);

    // Takes the exclusive lock on a table's data file without opening it, held until the returned
    // lock is released or destroyed. Opens of the same table through this engine while the lock is
    // held succeed as if it were not there; other processes get kErrTableBusy. Refused (busy) while
    // the table is open or locked in this session. A pack under the lock keeps the new file locked;
    // tables still open when the lock goes take their own locks again.
    Status LockTable(hDBIDb db, const std::string& tableName, std::unique_ptr<TableLock>* lock);

    // The pack request: one descriptor of the started variant's layout (count must be 1; saved,
    // problem and key-violation tables and analyzeOnly are refused). The pack flag must be 1. The
    // table must not be open in this session; it is opened exclusively, packed and closed. The
    // callback's kCallbackAbort answer cancels it, leaving the table as it was (kErrCancelled).
    Status DoRestructure(hDBIDb db, std::uint16_t count, const void* desc, const char* savedName,
                         const void* keyViolName, const void* problemName, bool analyzeOnly);

    // Registers (fn non-null) or removes (fn null) the progress callback. Type must be 23; the
    // buffer must hold a ProgressInfo. One registration serves the whole session whatever the
    // cursor (null or an open table). The engine fills the buffer before each call: percent 0..100
    // with an empty text, or -1 with a text of at most 127 bytes.
    Status RegisterCallback(hDBICur cursor, std::uint32_t type, std::uintptr_t clientData,
                            std::uint16_t bufferSize, void* buffer, ProgressCallback fn);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class TableLock {
public:
    virtual ~TableLock() = default;
};

// The one engine of the process (what the class-library session uses).
Engine& DefaultEngine();

}  // namespace dbe
