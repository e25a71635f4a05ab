// dbbench [--records N] [--runs N] [--small A,B] [--program PATH] [--keep DIR] FORMAT
// Generates a table of N records with several indexes, then, in each of the runs, times the
// engine's open-and-check, its rebuild of all indexes (the exclusive open that reads every record
// counted in), the limit (a cached read of the data file and a tight sort of the same keys), the
// whole program's batch rebuild (mode 3) of the same indexes and of A and B small tables, and
// SQLite's CREATE INDEX and integrity check over the same rows; a pack closes. Prints per figure
// "NAME MEDIAN_SECONDS RECORDS_PER_SECOND spread MIN-MAX peak_mb MB", then "ratio NAME VALUE"
// lines and the memory target. The rebuilt table must pass the engine's check afterwards.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchTable.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Never returns, so callers need no fallback after it. It ends with status 1, while a wrong
// command line returns 2 from main.
[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "dbbench: %s\n", what.c_str());
    std::exit(1);
}

// Turns a failed engine status into the end of the run, so the code after a Check can rely on the
// call having succeeded.
void Check(const dbe::Status& st, const char* what) {
    if (!st.ok()) Fail(std::string(what) + ": " + st.message());
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Peak memory of this process since the last reset (Linux keeps the high-water mark per process).
void ResetPeak() {
    // Writing 5 sets the high-water mark back to the memory resident now, not to zero. A figure
    // therefore includes what the process already holds, such as SQLite's cache.
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}
// The line looks like "VmHWM:   204800 kB". strtod starts after the colon, skips the blanks and
// stops at the unit, giving 204800 / 1024 = 200 MB. Without such a line the result is 0.
double PeakMb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// Holds one entry in each vector per measurement, in the order they were taken. `records` is the
// count behind the rate and is the same for each measurement of a name.
struct Figure {
    std::vector<double> seconds, peakMb;
    std::uint64_t records = 0;
    // Sorts a copy, so the measurements keep their order. An even count takes the mean of the
    // middle two: 4, 1, 3, 2 gives 2.5. With no measurements it is 0, which Ratio takes as
    // missing.
    double Median() const {
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    }
    // The largest peak of the runs, not the median, since it is compared with an upper limit.
    double Peak() const { return peakMb.empty() ? 0 : *std::max_element(peakMb.begin(), peakMb.end()); }
};

// The map sorts by name, so g_order separately keeps the order in which the names first appeared,
// for printing.
std::map<std::string, Figure> g_figures;
std::vector<std::string> g_order;

void Add(const std::string& name, double seconds, double peakMb, std::uint64_t records) {
    // Must come before the operator[] below, which creates the entry and would make each name look
    // known.
    if (!g_figures.count(name)) g_order.push_back(name);
    Figure& f = g_figures[name];
    f.seconds.push_back(seconds);
    f.peakMb.push_back(peakMb);
    f.records = records;
}

// Times fn in this process, with its own peak memory.
template <class F>
void Timed(const std::string& name, std::uint64_t records, F&& fn) {
    // The reset comes before the clock starts, so its own cost is not timed. fn runs in this
    // process; the separate program is measured by RunProgram instead.
    ResetPeak();
    const auto start = Clock::now();
    fn();
    Add(name, Seconds(start), PeakMb(), records);
}

void Sql(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The message belongs to SQLite and must be given back with sqlite3_free. It is copied
        // first, as Fail does not return.
        std::string msg = err ? err : "?";
        sqlite3_free(err);
        Fail("sqlite: " + msg + " in " + sql);
    }
}

// Every row, deleted or not (the table's indexes hold them all), text keys as wide as the table
// stores them.
sqlite3* SqliteLoad(const std::string& dir, std::uint64_t records, const bench::BenchTable& t) {
    sqlite3* db = nullptr;
    if (sqlite3_open((dir + "/bench.sqlite").c_str(), &db) != SQLITE_OK) Fail("cannot open the SQLite file");
    // Both statements grow in one pass over the columns. The dBase table gives "CREATE TABLE
    // t(name TEXT, amount REAL, whendate TEXT)" and "INSERT INTO t VALUES(?, ?, ?)".
    std::string create = "CREATE TABLE t(", insert = "INSERT INTO t VALUES(";
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const char* type = t.columns[i].type == 'I' ? "INTEGER" : t.columns[i].type == 'R' ? "REAL" : "TEXT";
        create += (i ? ", " : "") + t.columns[i].name + " " + type;
        insert += i ? ", ?" : "?";
    }
    Sql(db, create + ")");
    // One transaction around all the inserts; otherwise each row would be a commit of its own, and
    // loading a million rows would take far longer.
    Sql(db, "BEGIN");
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr) != SQLITE_OK) Fail("sqlite prepare");
    std::vector<std::string> values;
    for (std::uint64_t r = 0; r < records; ++r) {
        t.row(r, &values);
        for (std::size_t i = 0; i < t.columns.size() && i < values.size(); ++i) {
            // SQLite numbers its parameters from 1.
            const int at = static_cast<int>(i + 1);
            const bench::BenchColumn& c = t.columns[i];
            if (c.type == 'I') {
                sqlite3_bind_int64(stmt, at, std::strtoll(values[i].c_str(), nullptr, 10));
            } else if (c.type == 'R') {
                sqlite3_bind_double(stmt, at, std::strtod(values[i].c_str(), nullptr));
            } else {
                std::string v = values[i];
                // Fills up with spaces or cuts to the width: a 12-letter name in a 20-byte column
                // gets 8 spaces. Without this SQLite would sort shorter keys than the table does.
                if (c.width > 0) v.resize(std::size_t(c.width), ' ');
                // `v` ends with this block, before the statement is stepped, so SQLite has to take
                // its own copy.
                sqlite3_bind_text(stmt, at, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            }
        }
        if (sqlite3_step(stmt) != SQLITE_DONE) Fail("sqlite insert");
        // A statement must be reset before new values can be bound for the next row.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    Sql(db, "COMMIT");
    return db;
}

void SqliteRun(sqlite3* db, std::uint64_t records, const bench::BenchTable& t) {
    // Removes the indexes of the run before, outside the timed part. In the first run there are
    // none yet, hence IF EXISTS.
    for (std::size_t k = 0; k < t.sqlIndexes.size(); ++k) Sql(db, "DROP INDEX IF EXISTS ix" + std::to_string(k));
    Timed("sqlite_create_index", records, [&] {
        for (std::size_t k = 0; k < t.sqlIndexes.size(); ++k) {
            std::string cols;
            for (const std::string& c : t.sqlIndexes[k]) cols += (cols.empty() ? "" : ", ") + c;
            Sql(db, "CREATE INDEX ix" + std::to_string(k) + " ON t(" + cols + ")");
        }
    });
    // Comes after the indexes are made, so that the check has them to go through as well.
    Timed("sqlite_integrity", records, [&] { Sql(db, "PRAGMA integrity_check"); });
}

// A cached read of the data file and, per index, a sort of its fixed-width keys by a prefix and
// the bytes after it: what no rebuild can go below.
void Limit(const std::string& path, std::uint64_t records, const bench::BenchTable& t) {
    // The reading and the sorts for all keys form one figure, as the rebuild does for its indexes.
    Timed("limit", records, [&] {
        std::string bytes;
        {
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (fd < 0) Fail("cannot read " + path);
            char buf[1 << 16];
            for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, std::size_t(n));
            ::close(fd);
        }
        for (const bench::BenchKey& k : t.keys) {
            struct Item {
                std::uint64_t prefix;
                std::uint32_t index;
            };
            // The keys are copied side by side into one block, so the sort touches only key bytes
            // and not whole records. Key i starts at i * width.
            std::vector<std::uint8_t> keys;
            keys.reserve(records * k.width);
            t.records(bytes, [&](const std::uint8_t* rec) { keys.insert(keys.end(), rec + k.offset, rec + k.offset + k.width); });
            // Counts the keys actually collected, which may be fewer than `records` if the
            // format's walk stops early.
            const std::size_t n = keys.size() / k.width;
            std::vector<Item> items(n);
            for (std::size_t i = 0; i < n; ++i) {
                std::uint64_t p = 0;
                // Packs the first 8 bytes with the first one highest, so comparing two integers
                // orders them as memcmp would. "AB" becomes 0x4142 followed by six zero bytes;
                // keys narrower than 8 are filled up in the same way.
                for (std::size_t b = 0; b < 8; ++b) p = (p << 8) | (b < k.width ? keys[i * k.width + b] : 0);
                items[i] = Item{p, std::uint32_t(i)};
            }
            const std::uint8_t* base = keys.data();
            // Most comparisons can end at the prefix, without touching the key block. Equal
            // prefixes go on to the bytes from 8 onwards, and wholly equal keys keep the record
            // order through the index, so the result is fully determined.
            std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
                if (a.prefix != b.prefix) return a.prefix < b.prefix;
                if (k.width > 8) {
                    const int c = std::memcmp(base + a.index * k.width + 8, base + b.index * k.width + 8, k.width - 8);
                    if (c) return c < 0;
                }
                return a.index < b.index;
            });
        }
    });
}

// Runs the program on a configuration file and waits (at most ten minutes); its own peak memory.
bool RunProgram(const std::string& program, const std::string& cfg, double* seconds, double* peakMb) {
    // The clock starts before the fork, so starting the program counts in its time.
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Set in the child only; it lets a Qt program run without a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Sends the program's output away, so that it does not mix with the figures printed here.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execl(program.c_str(), program.c_str(), cfg.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit skips the exit handlers and the buffered output
        // copied from the parent; the parent sees 127 and reports failure.
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    for (;;) {
        // Polls instead of blocking, so that the time limit can be enforced. A result of 0 means
        // the child still runs. wait4 also fills in the resource use of this one child, from which
        // the peak is taken.
        const pid_t got = wait4(pid, &status, WNOHANG, &ru);
        if (got == pid) break;
        if (got < 0) return false;
        if (Seconds(start) > 600) {
            kill(pid, SIGKILL);
            // Collects the killed child, which would otherwise stay behind as a zombie. `seconds`
            // and `peakMb` are not set on this path.
            wait4(pid, &status, 0, &ru);
            return false;
        }
        // The pause keeps the waiting cheap, at the price of about a millisecond of precision in
        // the measured time.
        usleep(1000);
    }
    *seconds = Seconds(start);
    *peakMb = static_cast<double>(ru.ru_maxrss) / 1024.0;
    // A program ended by a signal counts as failed, like one with a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `sections` must bring its own line ends. The log is named after the configuration file, so
// program.cfg logs to program.cfg.log beside it and not in the table folder.
void WriteCfg(const std::string& cfg, const std::string& dir, const std::string& sections) {
    std::ofstream f(cfg, std::ios::binary);
    f << "[Settings]\r\nLogFile=" << cfg << ".log\r\nOperationMode=3\r\nDatabase=" << dir << "\r\n" << sections;
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The program's mode 3 over `count` small tables made from one generated table, in a folder of
// their own; seconds per table beyond a run over one.
struct SmallTables {
    std::string dir, source, ext, section;
};

// Call it only for a name that has been measured: the smallest and largest times are read through
// iterators that need at least one entry. A median of 2 s for 1000000 records prints a rate of
// 500000.
void Print(const std::string& name) {
    const Figure& f = g_figures[name];
    const double m = f.Median();
    const auto [lo, hi] = std::minmax_element(f.seconds.begin(), f.seconds.end());
    std::printf("%s %.4f %.0f spread %.4f-%.4f peak_mb %.1f\n", name.c_str(), m,
                m > 0 ? static_cast<double>(f.records) / m : 0.0, *lo, *hi, f.Peak());
}

// Asks with count first, because operator[] would add an empty figure for an unknown name.
double Median(const std::string& name) { return g_figures.count(name) ? g_figures[name].Median() : 0.0; }

// Divides the median of `a` by that of `b`, so 3 s against 2 s prints 1.500. If either was not
// measured, as when no program is given, the line is left out.
void Ratio(const char* name, const std::string& a, const std::string& b) {
    const double x = Median(a), y = Median(b);
    if (x > 0 && y > 0) std::printf("ratio %s %.3f\n", name, x / y);
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t records = 1000000;
    int runs = 3;
    std::vector<int> small = {100, 3000};
    std::string formatName, keep, program;
#ifdef DBBENCH_PROGRAM
    // The path set at build time is only a default; --program replaces it.
    program = DBBENCH_PROGRAM;
#endif
    bool usage = false;
    for (int i = 1; i < argc && !usage; ++i) {
        const std::string a = argv[i];
        // An option that stands last without its value matches none of the branches below and ends
        // in the usage text.
        const bool more = i + 1 < argc;
        if (a == "--records" && more) {
            char* end = nullptr;
            records = std::strtoull(argv[++i], &end, 10);
            // *end is nonzero if characters follow the number, so "10k" is refused rather than
            // read as 10.
            if (!end || *end || records == 0) Fail("--records needs a positive number");
        } else if (a == "--runs" && more) {
            runs = std::atoi(argv[++i]);
            if (runs < 1) Fail("--runs needs a positive number");
        } else if (a == "--small" && more) {
            // The list replaces the default. Counts below 2 are dropped, since the cost per table
            // is divided by count - 1. An empty list turns the small-table runs off, and of a
            // longer one only the first and last are used.
            small.clear();
            std::stringstream s(argv[++i]);
            for (std::string n; std::getline(s, n, ',');)
                if (std::atoi(n.c_str()) > 1) small.push_back(std::atoi(n.c_str()));
        } else if (a == "--program" && more) {
            program = argv[++i];
        } else if (a == "--keep" && more) {
            keep = argv[++i];
        } else if (formatName.empty() && a[0] != '-') {
            formatName = a;
        } else {
            usage = true;
        }
    }
    bench::BenchFormat* format = nullptr;
    std::string known;
    // Goes on after a match, so that `known` lists each format for the usage text.
    for (bench::BenchFormat* f : bench::Formats()) {
        known += std::string(known.empty() ? "" : "|") + f->name();
        if (formatName == f->name()) format = f;
    }
    if (!format || usage) {
        std::fprintf(stderr, "usage: dbbench [--records N] [--runs N] [--small A,B] [--program PATH] [--keep DIR] %s\n",
                     known.empty() ? "FORMAT" : known.c_str());
        return 2;
    }
    // A path that does not exist counts as no program: its steps are skipped and the other figures
    // are still measured.
    if (!program.empty() && !fs::exists(program)) program.clear();

    std::string dir;
    if (keep.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "dbbench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the writable buffer, and tmpl
        // then holds the real name.
        if (!mkdtemp(tmpl.data())) Fail("cannot create a temporary folder");
        dir = tmpl;
    } else {
        std::error_code ec;
        fs::create_directories(keep, ec);
        // Only an empty folder is accepted, so the generated files never mix with files already
        // there.
        if (!fs::is_directory(keep) || !fs::is_empty(keep)) Fail("--keep needs an empty or new folder: " + keep);
        dir = fs::absolute(keep).lexically_normal().string();
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // Removes the temporary folder when main returns. With --keep it gets an empty name and
    // removes nothing. It is declared before the engine, so it is destroyed after it, when the
    // engine no longer needs the files.
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code ec;
            if (!dir.empty()) fs::remove_all(dir, ec);
        }
    } cleanup{keep.empty() ? dir : std::string()};

    const std::string tables = dir + "/table";
    fs::create_directories(tables);
    bench::BenchTable table;
    Check(format->Generate(tables, records, &table), "generating the table");
    const std::string dataPath = tables + "/" + table.fileName;

    // The small tables: copies of one generated table of 20 records, without index files (the
    // run writes them).
    std::vector<std::string> smallDirs;
    std::string smallSection;
    if (!program.empty() && !small.empty()) {
        // The source table gets a folder of its own, so its index files do not end up among the
        // copies.
        const std::string one = dir + "/small-source";
        fs::create_directories(one);
        bench::BenchTable t;
        Check(format->Generate(one, 20, &t), "generating a small table");
        const std::string ext = fs::path(t.fileName).extension().string();
        const std::string bytes = ReadAll(one + "/" + t.fileName);
        // With the defaults this makes folders of 1, 100 and 3000 tables. The run over one table
        // is the base for the cost per table. The order matters, as the run loop finds the count
        // from the position in smallDirs.
        for (int count : std::vector<int>{1, small.front(), small.back()}) {
            const std::string d = dir + "/small" + std::to_string(count);
            fs::create_directories(d);
            std::string sections;
            for (int k = 0; k < count; ++k) {
                char name[32];
                // The names run from T00000 to T02999 for 3000 tables, with the format's own
                // extension.
                std::snprintf(name, sizeof name, "T%05d%s", k, ext.c_str());
                std::ofstream(d + "/" + name, std::ios::binary) << bytes;
                sections += "[" + std::string(name) + "]\r\n" + t.cfgSection;
            }
            WriteCfg(dir + "/small" + std::to_string(count) + ".cfg", d, sections);
            smallDirs.push_back(d);
        }
    }
    WriteCfg(dir + "/program.cfg", tables, "[" + table.fileName + "]\r\n" + table.cfgSection);

    // The rows are loaded once, outside all timings; each run only makes the indexes anew.
    sqlite3* sql = SqliteLoad(dir, records, table);

    dbe::Engine engine;
    Check(engine.Start(), "starting the engine");
    dbe::hDBIDb db = nullptr;
    Check(engine.OpenDatabase(tables, &db), "opening the folder");
    // Each run takes every measurement once, so a slow spell of the machine spreads over the
    // figures instead of hitting one. The engine closes its cursor before the program starts, as
    // the program opens the same table from another process.
    for (int run = 0; run < runs; ++run) {
        dbe::hDBICur cur = nullptr;
        Timed("open_check", records, [&] {
            Check(engine.OpenTable(db, table.fileName, dbe::OpenMode::kReadOnlyShared, &cur), "open and check");
            engine.CloseTable(cur);
        });
        Timed("rebuild", records, [&] {
            // Both the exclusive open and the close are part of the timed rebuild.
            Check(engine.OpenTable(db, table.fileName, dbe::OpenMode::kReadWriteExclusive, &cur), "exclusive open");
            Check(engine.RegenIndexes(cur), "rebuild");
            Check(engine.CloseTable(cur), "closing after the rebuild");
        });
        Limit(dataPath, records, table);
        if (!program.empty()) {
            double s = 0, peak = 0;
            if (!RunProgram(program, dir + "/program.cfg", &s, &peak)) Fail("the program's rebuild failed");
            Add("program_rebuild", s, peak, records);
            for (std::size_t k = 0; k < smallDirs.size(); ++k) {
                // Turns the position back into the count, in the order the folders were made
                // above.
                const int count = k == 0 ? 1 : k == 1 ? small.front() : small.back();
                if (!RunProgram(program, dir + "/small" + std::to_string(count) + ".cfg", &s, &peak))
                    Fail("the program's rebuild of small tables failed");
                Add("program_tables" + std::to_string(count), s, peak, std::uint64_t(count));
            }
        }
        SqliteRun(sql, records, table);
    }
    sqlite3_close(sql);

    // What was rebuilt must pass the check.
    {
        dbe::hDBICur cur = nullptr;
        Check(engine.OpenTable(db, table.fileName, dbe::OpenMode::kReadOnlyShared, &cur), "check after the rebuilds");
        engine.CloseTable(cur);
        dbe::hDBIDb smallDb = nullptr;
        // With the default counts this opens 1 + 100 + 3000 = 3101 tables, each closed before the
        // next.
        for (const std::string& d : smallDirs) {
            Check(engine.OpenDatabase(d, &smallDb), "opening a small-table folder");
            for (const auto& e : fs::directory_iterator(d)) {
                const std::string name = e.path().filename().string();
                // The folders also hold the index files written by the program; only the data
                // files are opened as tables.
                if (e.path().extension() != fs::path(table.fileName).extension()) continue;
                Check(engine.OpenTable(smallDb, name, dbe::OpenMode::kReadOnlyShared, &cur), "check of a small table");
                engine.CloseTable(cur);
            }
        }
    }

    // Starts out all zero, so whatever is not set here stays zero. The table name goes at the
    // start, at most 255 bytes of it, and the flag asks for the pack.
    std::vector<char> desc(dbe::kRestructureDescSize32, 0);
    std::memcpy(desc.data(), table.fileName.c_str(), std::min(table.fileName.size(), std::size_t{255}));
    desc[dbe::kRestructurePackFlagOffset32] = 1;
    // Runs once and last, because it rewrites the table that the other figures and the check need
    // as generated. Its smallest and largest times are therefore equal.
    Timed("pack", records, [&] {
        Check(engine.DoRestructure(db, 1, desc.data(), nullptr, nullptr, nullptr, false), "pack");
    });
    engine.Stop();

    for (const std::string& name : g_order) {
        // These have a line format of their own, printed below with the cost per table.
        if (name.rfind("program_tables", 0) == 0) continue;
        Print(name);
    }
    if (!smallDirs.empty()) {
        // Per table, beyond what a run over one table costs.
        auto perTable = [&](int count) {
            // Taking off the run over one table removes the program's start and that one table, so
            // count - 1 tables remain. If 100 tables take 1.20 s and one takes 0.21 s, that is
            // 0.99 / 99 = 0.01 s, printed as 10 ms.
            const double one = Median("program_tables1");
            return (Median("program_tables" + std::to_string(count)) - one) / (count - 1);
        };
        for (int count : {small.front(), small.back()}) {
            const std::string name = "program_tables" + std::to_string(count);
            std::printf("%s %.4f per_table_ms %.3f peak_mb %.1f\n", name.c_str(), Median(name), 1000 * perTable(count),
                        g_figures[name].Peak());
        }
        // Skipped when the smaller count shows no measurable cost, which also keeps the division
        // valid. A ratio near 1 means that the cost per table does not grow with their number.
        if (perTable(small.front()) > 0)
            std::printf("ratio tables%d/tables%d %.3f\n", small.back(), small.front(),
                        perTable(small.back()) / perTable(small.front()));
    }
    Ratio("program-rebuild/engine-rebuild", "program_rebuild", "rebuild");
    Ratio("check/rebuild", "open_check", "rebuild");
    Ratio("rebuild/limit", "rebuild", "limit");
    Ratio("rebuild/sqlite", "rebuild", "sqlite_create_index");
    Ratio("check/sqlite-integrity", "open_check", "sqlite_integrity");
    Ratio("check/sqlite", "open_check", "sqlite_create_index");
    // A fixed 64 MB plus one and a half times the size of all keys. A million dBase records have
    // 40000000 key bytes, about 38.1 MB, so the target is 121.2 MB.
    const double target = 64.0 + 1.5 * static_cast<double>(table.keyBytes) / (1024.0 * 1024.0);
    std::printf("memory_target_mb %.1f\n", target);
    // Compares the highest peak of each operation with the target. "over" is only printed and does
    // not change the exit status; operations that were not measured are passed over.
    for (const char* op : {"open_check", "rebuild", "pack", "program_rebuild"})
        if (g_figures.count(op))
            std::printf("memory %s %.1f %s\n", op, g_figures[op].Peak(), g_figures[op].Peak() <= target ? "ok" : "over");
    if (!keep.empty()) std::printf("kept %s\n", dir.c_str());
    return 0;
}
