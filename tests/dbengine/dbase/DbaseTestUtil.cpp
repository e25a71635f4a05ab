/*
 * Opens dBase tables through the format under test, lists an MDX file's tags with their keys, and
 * builds small DBF files byte by byte. OpenDbf hands its status back for the test to judge, while
 * the reading helpers report a failure through gtest and still return what they have. The writer
 * sets the header bytes itself, so its tables do not depend on the table code being tested.
 */
#include "DbaseTestUtil.h"

#include <gtest/gtest.h>

#include "Fixtures.h"

namespace dbasetest {

Opened OpenDbf(const std::filesystem::path& dir, const std::string& file, dbe::OpenMode mode, dbe::Progress* progress,
               dbe::Env* env) {
    dbe::FormatContext ctx;
    ctx.env = env ? env : dbe::Env::Posix();
    ctx.directory = dir.string() + "/";
    ctx.fileName = file;
    ctx.progress = progress;
    Opened o;
    // The table is stored before Open runs, so the caller gets it even when the status is an
    // error.
    o.table = dbe::MakeDbaseTable(ctx);
    o.status = o.table->Open(mode);
    return o;
}

std::vector<FileTag> ReadTags(const std::filesystem::path& mdxPath, std::uint32_t recordCount) {
    std::unique_ptr<dbe::RandomAccessFile> f;
    dbe::Status st = dbe::Env::Posix()->Open(mdxPath.string(), false, dbe::LockKind::kNone, &f);
    EXPECT_TRUE(st.ok()) << st.message();
    if (!st.ok()) return {};
    dbe::dbase::Mdx mdx;
    st = dbe::dbase::ReadMdx(*f, mdxPath.filename().string(), false, &mdx);
    EXPECT_TRUE(st.ok()) << st.message();
    std::vector<FileTag> out;
    // One vector serves the whole file: what a walk records in it is still there for the next
    // tag's walk.
    std::vector<bool> used;
    for (const dbe::dbase::MdxTag& t : mdx.tags) {
        FileTag ft;
        ft.def = t.def;
        st = dbe::dbase::WalkTag(*f, mdx, t, recordCount, false, &used, &ft.keys);
        EXPECT_TRUE(st.ok()) << st.message();
        out.push_back(std::move(ft));
    }
    return out;
}

void WriteDbf(const std::filesystem::path& path, const std::vector<FieldSpec>& fields, const std::vector<Row>& rows,
              std::uint8_t language, bool memo) {
    // The 1 is the deletion flag. Fields of 10 and 3 bytes give recLen 14 and headerLen 32 + 64 +
    // 1 = 97.
    int recLen = 1;
    for (const FieldSpec& f : fields) recLen += f.length;
    const int headerLen = 32 + 32 * int(fields.size()) + 1;
    std::string out(std::size_t(headerLen), '\0');
    out[0] = char(memo ? 0x8B : 0x03);
    out[1] = char(124);
    out[2] = 1;
    out[3] = 1;
    // Little-endian count: 300 rows become 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out[4 + std::size_t(i)] = char(rows.size() >> (8 * i));
    out[8] = char(headerLen & 0xFF);
    out[9] = char(headerLen >> 8);
    out[10] = char(recLen & 0xFF);
    out[11] = char(recLen >> 8);
    out[29] = char(language);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        char* d = &out[32 + 32 * i];
        std::copy(fields[i].name.begin(), fields[i].name.end(), d);
        d[11] = fields[i].type;
        d[16] = char(fields[i].length);
        d[17] = char(fields[i].decimals);
    }
    out[std::size_t(headerLen) - 1] = 0x0D;
    for (const Row& r : rows) {
        out += r.deleted ? '*' : ' ';
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::string v = i < r.values.size() ? r.values[i] : std::string();
            // Cutting first keeps the subtraction below from wrapping around. A missing value
            // becomes all blanks.
            v.resize(std::min(v.size(), std::size_t(fields[i].length)));
            const std::string pad(std::size_t(fields[i].length) - v.size(), ' ');
            out += fields[i].type == 'C' ? v + pad : pad + v;
        }
    }
    out += '\x1A';
    testsupport::WriteFileBytes(path, out);
}

std::vector<dbe::Record> Records(dbe::TableFormat& table) {
    std::vector<dbe::Record> out;
    dbe::Status st = table.ReadRecords(&out);
    EXPECT_TRUE(st.ok()) << st.message();
    return out;
}

}  // namespace dbasetest
