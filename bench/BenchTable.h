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
    int width = 0;     // text: the key width the table stores, so SQLite gets keys as wide
};

// Where one index's key stands in a record, for the limit (a tight sort of the same keys).
struct BenchKey {
    std::size_t offset = 0;
    std::size_t width = 0;
};

struct BenchTable {
    std::string fileName;                         // the data file written into the folder
    std::vector<BenchColumn> columns;             // the columns SQLite gets
    std::vector<std::vector<std::string>> sqlIndexes;   // per index, its SQLite columns
    // Row i (0-based) as the generator wrote it, one text per column; SQLite gets every row, as
    // the table's indexes hold deleted rows too.
    std::function<void(std::uint64_t i, std::vector<std::string>* values)> row;
    std::uint64_t keyBytes = 0;                   // total bytes of all index keys, for the memory target
    // The configuration file's section of the table (IndicesTotal, NameN, FieldsN, OptionsN).
    std::string cfgSection;
    // The data file's records, in file order, as pointers into its bytes; and the keys in them.
    std::function<void(const std::string& bytes, const std::function<void(const std::uint8_t*)>& each)> records;
    std::vector<BenchKey> keys;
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
