// After our rebuild and pack, readers nobody here wrote (Debian's python3-dbfread and
// libdbd-xbase-perl) read the same records from every dBase fixture as they did before.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "DbaseTestUtil.h"
#include "Fixtures.h"

namespace fs = std::filesystem;
using namespace dbasetest;
using dbe::OpenMode;

namespace {

// Marks every second record of each fixture table as deleted, then lets a Python and a Perl reader
// dump the table three times: before any change, after a rebuild and after a pack. The rebuild
// must leave each dump as it was, and the pack must leave just the active records in their old
// order. Both scripts put A or D in front of a record, which is what the filter for active lines
// relies on. A reader that fails on the untouched table is left out for that table, and a final
// count makes sure that enough comparisons took place.
const char* const kDbfreadDump = R"(import sys
from dbfread import DBF
t = DBF(sys.argv[1], encoding='latin-1', char_decode_errors='replace', ignore_missing_memofile=True)
for kind, recs in (('A', t.records), ('D', t.deleted)):
    for r in recs:
        print(kind, repr(list(r.values())))
)";

// Line breaks inside values are escaped so that a record stays on one output line. Backslashes are
// doubled first, otherwise a real backslash followed by n would look like an escaped line break.
const char* const kXbaseDump = R"(use XBase;
my ($file, $memo) = @ARGV;
my $t = new XBase 'name' => $file, 'ignorememo' => ($memo ? 0 : 1) or die XBase->errstr;
for my $i (0 .. $t->last_record) {
    my ($del, @v) = $t->get_record($i);
    die $t->errstr unless defined $del;
    for (@v) { $_ = '<undef>' unless defined; s/\\/\\\\/g; s/\n/\\n/g; s/\r/\\r/g; }
    print(($del ? 'D ' : 'A '), join('|', @v), "\n");
}
)";

// The flag is set when the command ran and ended with status zero; the lines may hold partial
// output when it is false.
struct Dump {
    bool ok = false;
    std::vector<std::string> lines;
};

// Collects the whole output before splitting it, so a line longer than the read buffer stays in
// one piece. Error output is thrown away, and a command that cannot be started gives an empty
// result with ok false.
Dump Run(const std::string& cmd) {
    Dump d;
    FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return d;
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    d.ok = pclose(p) == 0;
    std::istringstream s(out);
    for (std::string line; std::getline(s, line);) d.lines.push_back(line);
    return d;
}

// Searching backwards from position 0 can match at the start alone, so this is a prefix test. The
// order of the lines is kept.
std::vector<std::string> Active(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind("A ", 0) == 0) out.push_back(l);
    return out;
}

// Reads a little-endian number; the bytes 90 01 give 0x0190, or 400. The casts keep bytes above
// 0x7F from being sign-extended. The caller makes sure that two bytes are there.
std::uint16_t U16(const std::string& b, std::size_t at) {
    return std::uint16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8));
}

// Both readers take memo blocks as 512 bytes; elsewhere the memo text is left out of the
// comparison (a pack keeps the references, which the byte comparison of the records covers).
bool MemoBlocksAre512(const fs::path& dir, const std::string& table, char version) {
    const std::string base = table.substr(0, table.rfind('.'));
    for (const auto& e : fs::directory_iterator(dir)) {
        // Both names are put in upper case, because fixtures spell their extensions either way.
        std::string n = e.path().filename().string();
        for (char& c : n) c = char(std::toupper(static_cast<unsigned char>(c)));
        std::string want = base + ".DBT";
        for (char& c : want) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (n != want) continue;
        // Version 0x83 is a dBase III table with memos, whose blocks have a fixed size of 512
        // bytes. For others the size is read from bytes 20 and 21 of the memo header.
        if (std::uint8_t(version) == 0x83) return true;
        const std::string dbt = testsupport::ReadFileBytes(e.path());
        return dbt.size() >= 22 && U16(dbt, 20) == 512;
    }
    // A table without a DBT, such as one with another kind of memo file, is compared without memo
    // text.
    return false;
}

struct Readers {
    fs::path scratch;   // a folder of its own for reading a table without its memo file
    std::string py, pl;

    // Each reader's view of the table: records with their deletion marks.
    std::vector<Dump> Read(const fs::path& dir, const std::string& table, bool memo) const {
        fs::path at = dir / table;
        if (!memo) {
            // The folder is emptied first, so no file of an earlier table can lie beside the copy
            // and be taken for its memo file.
            fs::remove_all(scratch);
            fs::create_directories(scratch);
            fs::copy_file(at, scratch / table);
            at = scratch / table;
        }
        // The Python result comes first and the Perl result second, matching the names array in
        // the test.
        return {Run("/usr/bin/python3 " + py + " '" + at.string() + "'"),
                Run("perl " + pl + " '" + at.string() + "' " + (memo ? "1" : "0"))};
    }
};

TEST(DbaseInterop, IndependentReadersSeeTheSameRecordsAfterRebuildAndPack) {
    ORDALO_REQUIRE_FIXTURES();
    if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0 ||
        std::system("perl -MXBase -e 1 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-dbfread or libdbd-xbase-perl is not installed";
    testsupport::TempDir tools;
    Readers readers{tools.path() / "scratch", (tools.path() / "dump.py").string(), (tools.path() / "dump.pl").string()};
    testsupport::WriteFileBytes(readers.py, kDbfreadDump);
    testsupport::WriteFileBytes(readers.pl, kXbaseDump);
    const char* const names[] = {"dbfread", "XBase"};

    int compared = 0;
    for (const auto& folder : fs::directory_iterator(testsupport::FixturesDir())) {
        if (!folder.is_directory()) continue;
        for (const auto& file : fs::directory_iterator(folder.path())) {
            std::string table = file.path().filename().string(), ext = file.path().extension().string();
            for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (ext != ".DBF") continue;
            SCOPED_TRACE(folder.path().filename().string() + "/" + table);
            testsupport::TempDir tmp;
            testsupport::CopyFixtureTable(folder.path().filename().string(), table, tmp.path());

            // Every second record deleted, so that the pack has something to drop.
            std::string dbf = testsupport::ReadFileBytes(tmp.path() / table);
            // The record count is a 32-bit number at byte 4, put together from its low and high
            // halves.
            const std::uint32_t count = std::uint32_t(U16(dbf, 4)) | (std::uint32_t(U16(dbf, 6)) << 16);
            const std::size_t headerLength = U16(dbf, 8), recordLength = U16(dbf, 10);
            // The deletion flag is the first byte of a record. With a header of 129 bytes and
            // records of 25, record 2 has its flag at byte 154.
            for (std::uint32_t r = 2; r <= count; r += 2) dbf[headerLength + (r - 1) * recordLength] = '*';
            testsupport::WriteFileBytes(tmp.path() / table, dbf);

            Opened o = OpenDbf(tmp.path(), table, OpenMode::kReadWriteExclusive);
            if (o.status.code() == dbe::kErrNotSupported) continue;   // e.g. a FoxPro compound index
            ASSERT_TRUE(o.status.ok()) << o.status.message();
            const bool memo = MemoBlocksAre512(tmp.path(), table, dbf[0]);
            // Taken after the deletion marks were written, so they are part of what must survive
            // the rebuild.
            const std::vector<Dump> before = readers.Read(tmp.path(), table, memo);

            dbe::Status st = o.table->RebuildAll();
            ASSERT_TRUE(st.ok()) << st.message();
            const std::vector<Dump> rebuilt = readers.Read(tmp.path(), table, memo);
            st = o.table->Pack();
            ASSERT_TRUE(st.ok()) << st.message();
            // The table is closed before the last dump, so the readers see the files in their
            // final state.
            o.table.reset();
            const std::vector<Dump> packed = readers.Read(tmp.path(), table, memo);

            for (std::size_t i = 0; i < before.size(); ++i) {
                if (!before[i].ok) continue;   // a reader that cannot read the original (e.g. dBase 7)
                SCOPED_TRACE(names[i]);
                ++compared;
                ASSERT_TRUE(rebuilt[i].ok && packed[i].ok);
                EXPECT_EQ(before[i].lines, rebuilt[i].lines);
                // The packed dump is compared whole, so a record still marked D would fail it just
                // as a lost one would.
                EXPECT_EQ(Active(before[i].lines), packed[i].lines);
            }
            Opened check = OpenDbf(tmp.path(), table, OpenMode::kReadOnlyShared);
            EXPECT_TRUE(check.status.ok()) << check.status.message();
        }
    }
    // Guards against a run in which tables or readers were skipped so often that hardly anything
    // was compared.
    EXPECT_GT(compared, 20);
}

}  // namespace
