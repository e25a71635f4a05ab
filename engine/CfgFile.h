#pragma once
// The configuration file: reading [Settings] into the run settings, reading and checking a table
// section, and what the scan writes.

#include <QString>

#include <array>
#include <memory>

#include "IndexDefs.h"

class TIniFile;

// The option words in bit order.
inline const std::array<QString, 5> OptionNames = {
    QStringLiteral("Primary"), QStringLiteral("Unique"), QStringLiteral("Descending"),
    QStringLiteral("CaseInsensitive"), QStringLiteral("Expression")};

enum class TTableKind { Paradox, DBase };

// Reads [Settings] of RunSettings.CfgFileName into LogFileName, OperationMode and DatabaseDir.
// A LogFile that would write into a table's file or the configuration file is refused (and not
// taken) after Database was read.
void ReadConfigSettings();

// Whether a log written to logFile would land in the configuration file or in a file with a
// table, index or memo extension in the database directory.
bool LogFileHarmsTables(const QString& logFile, const QString& databaseDir, const QString& cfgFile);

// Reads and checks one table section of RunSettings.CfgFileName; counts ItemCount once per index
// definition. A section name holding a wildcard is refused as naming no table.
std::unique_ptr<TIndexDefs> ReadTableSection(const QString& section);
// The same through ini, whose file is parsed once for all the sections read through it.
std::unique_ptr<TIndexDefs> ReadTableSection(const TIniFile& ini, const QString& section);

// One OptionsN value to flags; section names the section in the message.
TIndexOptions ParseOptions(const QString& section, const QString& text);
// Checks index n's options against the table kind.
void CheckOptions(const QString& section, TTableKind kind, int n, const QString& name, TIndexOptions options);

// The option words of the flags set, in bit order, joined by ",".
QString OptionsToText(TIndexOptions options);

// Writes one table's section; at position 0 the file is first created anew with the comment block
// (when the main window asks for it) and [Settings].
void WriteTableSection(const QString& tableName, const TIndexDefs& defs, int position);
