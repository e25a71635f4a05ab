// Tables and primary indexes the engine wrote, read by an independent Paradox reader (pxlib).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "Fixtures.h"
#include "core/Format.h"
#include "paradox/PxFile.h"

namespace fs = std::filesystem;
using namespace dbe;

namespace {

// Returns the command's standard output. *status is written only after a pipe has been opened and
// closed, so when popen fails the caller keeps its own starting value and gets an empty string.
std::string RunCommand(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = pclose(p);
    return out;
}

// Two upper-case digits a byte, high half first: 0x3F gives "3F". The text is compared as it
// stands with the reader's output, so the case matters.
std::string Hex(const std::uint8_t* p, int n) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < n; ++i) s += d[p[i] >> 4], s += d[p[i] & 15];
    return s;
}

}  // namespace

TEST(PxlibInterop, ReadsTablesAndPrimaryIndexesWeWrote) {
    ORDALO_REQUIRE_FIXTURES();
    // None of these has a memo file: pxlib's memo reader is not to be trusted.
    const std::pair<const char*, const char*> tables[] = {
        {"paradoxdriver/db", "ORDERS.DB"}, {"paradoxdriver/mtdemo", "AMOUNT.DB"}, {"paradoxdriver/mtdemo", "FILMS.DB"},
        {"paradoxdriver/geog", "tblAC.DB"},
        // Alpha keys under dictionary sort orders (intl850, ANSII850).
        {"dbdemos", "country.db"}, {"paradoxdriver/db", "SERVER.DB"}};
    for (const auto& [sub, file] : tables) {
        SCOPED_TRACE(file);
        testsupport::TempDir tmp;
        testsupport::CopyFixtureTable(sub, file, tmp.path());
        FormatContext ctx;
        ctx.env = Env::Posix();
        ctx.directory = tmp.str() + "/";
        ctx.fileName = file;
        ctx.progress = NoProgress();
        auto t = MakeParadoxTable(ctx);
        ASSERT_TRUE(t->Open(OpenMode::kReadWriteExclusive).ok());
        // Pack comes before the comparison so that the files pxlib reads are the engine's and not
        // the fixture's own.
        Status st = t->Pack();
        ASSERT_TRUE(st.ok()) << st.message();
        t.reset();

        std::unique_ptr<px::PxFile> f;
        ASSERT_TRUE(px::PxFile::Open(Env::Posix(), (tmp.path() / file).string(), false, LockKind::kNone, &f).ok());
        px::RecordSet recs;
        ASSERT_TRUE(f->ReadChain(nullptr, &recs).ok());
        // The expected text is the record count on a line of its own, then one line of hex for
        // each record in chain order.
        std::string want = std::to_string(recs.count()) + "\n";
        for (std::size_t i = 0; i < recs.count(); ++i) want += Hex(recs.at(i), recs.recordSize) + "\n";

        fs::path pxPath;
        for (const auto& e : fs::directory_iterator(tmp.path()))
            if (e.path().extension() == ".PX" || e.path().extension() == ".px") pxPath = e.path();
        ASSERT_FALSE(pxPath.empty());
        // Starts at -1 so that a reader that could not be started fails the check for 0 below.
        int status = -1;
        const std::string table = (tmp.path() / file).string();
        EXPECT_EQ(RunCommand(std::string(PXLIB_READER) + " '" + table + "'", &status), want);
        EXPECT_EQ(status, 0);
        // Going through the primary index must give the same records in the same order as reading
        // the table alone.
        EXPECT_EQ(RunCommand(std::string(PXLIB_READER) + " '" + table + "' '" + pxPath.string() + "'", &status), want);
        EXPECT_EQ(status, 0);
    }
}
