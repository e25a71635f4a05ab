#pragma once
// The data-access classes the run uses, over the table engine: the default session, a table
// object, and the engine's exception.

#include <QString>
#include <map>
#include <memory>
#include <string>

#include "IndexDefs.h"
#include "SysUtils.h"
#include "dbengine/Engine.h"

// A failure reported by the table engine: its 16-bit code and its text.
class EDBEngineError : public EDatabaseError {
public:
    EDBEngineError(dbe::Code code, const QString& message) : EDatabaseError(message), code_(code) {}
    dbe::Code ErrorCode() const { return code_; }

private:
    dbe::Code code_;
};

// Raises EDBEngineError for a failed status; does nothing for success.
void Check(const dbe::Status& status);
[[noreturn]] void DbiError(const dbe::Status& status);

// The default database session. The first Open starts the engine; it then stays started, with every
// database it connected, until the program ends.
class TSession {
public:
    void Open();
    bool Active() const;
    // The database of a directory, connected at its first use and kept connected, so that its
    // handle stays valid after its tables are closed.
    dbe::hDBIDb DatabaseHandle(const QString& directory);

private:
    std::map<std::string, dbe::hDBIDb> databases_;
};

extern TSession Session;

// A table of a database directory, opened read-only and shared or read-write and exclusive.
class TTable {
public:
    TTable() = default;
    virtual ~TTable();
    TTable(const TTable&) = delete;
    TTable& operator=(const TTable&) = delete;

    QString DatabaseName;   // the directory
    QString TableName;      // file name with extension
    bool ReadOnly = false;
    bool Exclusive = false;

    void Open();
    void Close();            // never raises
    // The file name the engine opens: TableName, or in the 16-bit build the entry that TableName
    // is the short alias of.
    QString EngineTableName() const;
    bool Active() const { return cursor_ != nullptr; }

    // The index definitions as last refreshed from the engine (UpdateIndexDefs).
    TIndexDefs& IndexDefs() { return indexDefs_; }
    const TIndexDefs& IndexDefs() const { return indexDefs_; }
    // Refreshes IndexDefs from the engine; a closed table is opened for it (read-only, shared) and
    // closed again.
    void UpdateIndexDefs();

    // Adds an index to the table, which must be open exclusively.
    void AddIndex(const QString& name, const QString& fields, TIndexOptions options);

    // The handle of the table's database (valid while the program runs) and of its open cursor.
    dbe::hDBIDb DBHandle();
    dbe::hDBICur Handle() const { return cursor_; }

private:
    dbe::hDBICur cursor_ = nullptr;
    TIndexDefs indexDefs_;
};

// Text between the program's QString and the engine's byte strings: file names in the file
// system's encoding; index names, fields and the engine's texts byte for byte.
std::string EngineFileName(const QString& name);
std::string EngineText(const QString& text);
QString FromEngineText(const std::string& text);
