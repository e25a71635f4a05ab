// dbbench [--records N] FORMAT
// Generates a table of N records with three indexes in a temporary folder, then times the
// engine's open-and-check, its rebuild of all indexes and its pack, and SQLite's CREATE INDEX of
// the same indexes over the same rows. Prints "NAME SECONDS RECORDS_PER_SECOND" per operation,
// the two ratios and the peak memory.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sqlite3.h>
#include <sys/resource.h>

#include "BenchTable.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "dbbench: %s\n", what.c_str());
    std::exit(1);
}

void Check(const dbe::Status& st, const char* what) {
    if (!st.ok()) Fail(std::string(what) + ": " + st.message());
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void Line(const char* name, double seconds, std::uint64_t records) {
    std::printf("%s %.3f %.0f\n", name, seconds, seconds > 0 ? static_cast<double>(records) / seconds : 0.0);
    std::fflush(stdout);
}

void Sql(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "?";
        sqlite3_free(err);
        Fail("sqlite: " + msg + " in " + sql);
    }
}

// Loads the rows into SQLite (not timed), then times creating the same indexes.
double SqliteCreateIndexes(const std::string& dir, std::uint64_t records, const bench::BenchTable& t) {
    sqlite3* db = nullptr;
    if (sqlite3_open((dir + "/bench.sqlite").c_str(), &db) != SQLITE_OK) Fail("cannot open the SQLite file");
    std::string create = "CREATE TABLE t(", insert = "INSERT INTO t VALUES(";
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const char* type = t.columns[i].type == 'I' ? "INTEGER" : t.columns[i].type == 'R' ? "REAL" : "TEXT";
        create += (i ? ", " : "") + t.columns[i].name + " " + type;
        insert += i ? ", ?" : "?";
    }
    Sql(db, create + ")");
    Sql(db, "BEGIN");
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr) != SQLITE_OK) Fail("sqlite prepare");
    std::vector<std::string> values;
    for (std::uint64_t r = 0; r < records; ++r) {
        if (t.rowDeleted(r)) continue;
        t.row(r, &values);
        for (std::size_t i = 0; i < t.columns.size() && i < values.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            if (t.columns[i].type == 'I') sqlite3_bind_int64(stmt, at, std::strtoll(values[i].c_str(), nullptr, 10));
            else if (t.columns[i].type == 'R') sqlite3_bind_double(stmt, at, std::strtod(values[i].c_str(), nullptr));
            else sqlite3_bind_text(stmt, at, values[i].data(), static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
        }
        if (sqlite3_step(stmt) != SQLITE_DONE) Fail("sqlite insert");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    Sql(db, "COMMIT");

    auto start = Clock::now();
    for (std::size_t k = 0; k < t.sqlIndexes.size(); ++k) {
        std::string cols;
        for (const std::string& c : t.sqlIndexes[k]) cols += (cols.empty() ? "" : ", ") + c;
        Sql(db, "CREATE INDEX ix" + std::to_string(k) + " ON t(" + cols + ")");
    }
    double s = Seconds(start);
    sqlite3_close(db);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t records = 1000000;
    std::string formatName;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--records" && i + 1 < argc) {
            char* end = nullptr;
            records = std::strtoull(argv[++i], &end, 10);
            if (!end || *end || records == 0) Fail("--records needs a positive number");
        } else if (formatName.empty() && a[0] != '-') {
            formatName = a;
        } else {
            formatName.clear();
            break;
        }
    }
    bench::BenchFormat* format = nullptr;
    std::string known;
    for (bench::BenchFormat* f : bench::Formats()) {
        known += std::string(known.empty() ? "" : "|") + f->name();
        if (formatName == f->name()) format = f;
    }
    if (!format) {
        std::fprintf(stderr, "usage: dbbench [--records N] %s\n", known.empty() ? "FORMAT" : known.c_str());
        return 2;
    }

    std::string tmpl = (fs::temp_directory_path() / "dbbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) Fail("cannot create a temporary folder");
    const std::string dir = tmpl;
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{dir};

    bench::BenchTable table;
    Check(format->Generate(dir, records, &table), "generating the table");

    dbe::Engine engine;
    Check(engine.Start(), "starting the engine");
    dbe::hDBIDb db = nullptr;
    Check(engine.OpenDatabase(dir, &db), "opening the folder");

    auto start = Clock::now();
    dbe::hDBICur cur = nullptr;
    Check(engine.OpenTable(db, table.fileName, dbe::OpenMode::kReadOnlyShared, &cur), "open and check");
    engine.CloseTable(cur);
    const double check = Seconds(start);
    Line("open_check", check, records);

    Check(engine.OpenTable(db, table.fileName, dbe::OpenMode::kReadWriteExclusive, &cur), "exclusive open");
    start = Clock::now();
    Check(engine.RegenIndexes(cur), "rebuild");
    const double rebuild = Seconds(start);
    engine.CloseTable(cur);
    Line("rebuild", rebuild, records);

    std::vector<char> desc(dbe::kRestructureDescSize32, 0);
    std::memcpy(desc.data(), table.fileName.c_str(), std::min(table.fileName.size(), std::size_t{255}));
    desc[dbe::kRestructurePackFlagOffset32] = 1;
    start = Clock::now();
    Check(engine.DoRestructure(db, 1, desc.data(), nullptr, nullptr, nullptr, false), "pack");
    Line("pack", Seconds(start), records);
    engine.Stop();

    const double sqlite = SqliteCreateIndexes(dir, records, table);
    Line("sqlite_create_index", sqlite, records);

    std::printf("ratio rebuild/sqlite %.3f\n", sqlite > 0 ? rebuild / sqlite : 0.0);
    std::printf("ratio check/sqlite %.3f\n", sqlite > 0 ? check / sqlite : 0.0);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("peak_rss_mb %.1f\n", static_cast<double>(ru.ru_maxrss) / 1024.0);
    if (table.keyBytes)
        std::fprintf(stderr, "memory target: %.1f MB (twice the key bytes plus 64 MB)\n",
                     2.0 * static_cast<double>(table.keyBytes) / (1024.0 * 1024.0) + 64.0);
    return 0;
}
