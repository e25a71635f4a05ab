#pragma once
// What a table format gives the benchmark: a generator that writes a table of N records with its
// indexes, and the same rows again for SQLite. Each format adds one source file to dbbench that
// defines a BenchFormat and registers it with DBBENCH_REGISTER_FORMAT.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/Engine.h"

namespace bench {

struct BenchColumn {
    std::string name;
    char type = 'T';   // 'T' text, 'I' integer, 'R' real; dates are text (YYYYMMDD)
};

struct BenchTable {
    std::string fileName;                         // the data file written into the folder
    std::vector<BenchColumn> columns;             // the columns SQLite gets
    std::vector<std::vector<std::string>> sqlIndexes;   // per index, its SQLite columns
    // Row i (0-based) as the generator wrote it, one text per column; deleted rows are not
    // given to SQLite (rowDeleted says which).
    std::function<void(std::uint64_t i, std::vector<std::string>* values)> row;
    std::function<bool(std::uint64_t i)> rowDeleted = [](std::uint64_t) { return false; };
    std::uint64_t keyBytes = 0;                   // total bytes of all index keys, for the memory target
};

class BenchFormat {
public:
    virtual ~BenchFormat() = default;
    virtual const char* name() const = 0;   // the word on the command line ("dbase", "paradox")
    // Writes the table and its indexes (as the engine's own AddIndex/rebuild would leave them, or
    // through the engine itself) into `directory`.
    virtual dbe::Status Generate(const std::string& directory, std::uint64_t records, BenchTable* table) = 0;
};

void RegisterFormat(BenchFormat* format);
std::vector<BenchFormat*>& Formats();

struct FormatRegistrar {
    explicit FormatRegistrar(BenchFormat* format) { RegisterFormat(format); }
};

}  // namespace bench

#define DBBENCH_REGISTER_FORMAT(Type) \
    static Type dbbench_format_##Type; \
    static ::bench::FormatRegistrar dbbench_registrar_##Type(&dbbench_format_##Type)
