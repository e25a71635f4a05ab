#pragma once
// The index repair run: the table list, the processing of one table in the five operation modes,
// and the engine's progress callback. The main window is reached only through MainForm (TRunView).

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "DBTables.h"
#include "IndexDefs.h"

// The table object of one ProcessTable call.
class TTableEx : public TTable {};

// One entry of the run's table list: the table file name (with extension, without directory) and,
// in modes 2 and 3, the index definitions its configuration section holds.
struct TTableListEntry {
    QString Text;
    std::unique_ptr<TIndexDefs> Object;
};
using TTableList = std::vector<TTableListEntry>;

// Table kinds by extension, in search order.
inline constexpr const char* TableExts[2] = {".DB", ".DBF"};

// The run's words by operation mode.
inline constexpr const char* ModeNames[5] = {"Scan", "Check", "Check", "Fix", "Pack"};

// The index-file masks deleted before a rebuild, in order. ".X*" and ".Y*" stand for a Paradox
// table's secondary index files only, and the first three masks serve Paradox tables, the last two
// dBase tables (see IndexFileMaskOf).
inline constexpr const char* IndexFileMasks[5] = {".PX", ".X*", ".Y*", ".?DX", ".NTX"};

// What ClearMDXFlag writes over the dBase header's production-index flag (byte 28).
inline constexpr char MDXClearByte = 0;

// One run of the current operation mode over every table of the run.
void RunProcessing();

// Fills the empty list for RunSettings.OperationMode and sets RunSettings.ItemCount.
void BuildTableList(TTableList& tableList);

// Frees the definition list of every entry; never raises.
void FreeIndexDefsList(TTableList& tableList) noexcept;

// Takes one entry of the list through the given mode.
void ProcessTable(TTableList& tableList, std::uint16_t position, int mode);

// Packs the table of the table object; false when Cancel stopped the pack and the table is unchanged.
bool PackTable(TTableEx& table);

// Closes the table object and opens it again with the two flags.
void ReopenTable(TTableEx& table, bool readOnly, bool exclusive);

// Clears the production-index flag of the dBase table file at `path`.
void ClearMDXFlag(const QString& path);

// The position in IndexFileMasks of the mask under which `fileName` is an index file of the table
// `tableName` (same base name, ASCII case ignored, an index extension of the table's own kind:
// ".PX", ".Xnn"/".Ynn" with two hex digits, ".XGn"/".YGn" for Paradox; ".?DX", ".NTX" for dBase);
// -1 when it is none.
int IndexFileMaskOf(const QString& tableName, const QString& fileName);

// Deletes the index files of the table `name` in RunSettings.DatabaseDir.
void DeleteIndexFiles(const QString& name);

// The engine's progress callback: sends the progress event to the QObject `clientData` points to
// and returns the answer its handler stored (2 once Cancel was pressed, else 0).
std::uint32_t EngineProgressCallback(std::uint32_t callbackType, std::uintptr_t clientData, void* buffer);
