// dbbench dbase: a dBase IV table with character, numeric and date tags.

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "BenchTable.h"
#include "core/Format.h"

namespace {

// The result depends on the row number alone, with no stored state, so row i can be made again
// later and in any order. The file writer and table->row both rely on that to give the same rows.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Field widths in bytes. The record layout, the key offsets and the text widths given to SQLite
// are all derived from them, and each must hold its longest value: the longest amount,
// "-10000.00", takes 9 of its 12 bytes.
constexpr int kName = 20, kAmount = 12, kDate = 8, kNote = 30;

void RowValues(std::uint64_t i, std::string* name, std::string* amount, std::string* date) {
    const std::uint64_t h = Mix(i);
    name->clear();
    // All twelve letters come from one hash, each from a window starting 5 bits higher, the last
    // at bit 55.
    for (int k = 0; k < 12; ++k) *name += char('A' + (h >> (5 * k)) % 26);
    char buf[32];
    // The remainder runs from 0 to 2000000, so the amounts lie between -10000.00 and 10000.00.
    std::snprintf(buf, sizeof buf, "%.2f", double(std::int64_t(h % 2000001) - 1000000) / 100.0);
    *amount = buf;
    // Two years of dates: a tag of many equal keys.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", int(1990 + (h >> 20) % 2), int(1 + (h >> 28) % 12),
                  int(1 + (h >> 33) % 28));
    *date = buf;
}

// Rows 9, 19, 29 and so on are marked deleted but stay in the file, so 1000000 records hold 100000
// deleted ones.
bool Deleted(std::uint64_t i) { return i % 10 == 9; }

class DbaseBench final : public bench::BenchFormat {
public:
    const char* name() const override { return "dbase"; }

    // Writes the data file byte by byte, closes it, lets the engine add the tags, and only then
    // describes the result in `table`. An error on the way returns early and leaves `table`
    // untouched.
    dbe::Status Generate(const std::string& directory, std::uint64_t records, bench::BenchTable* table) override {
        // The header keeps the record count in four bytes, so a larger count could not be stored.
        if (records > 0xFFFFFFFFull) return dbe::Status(dbe::kErrInvalidParam, "too many records for a dBase table");
        dbe::Env* env = dbe::Env::Posix();
        const std::string dir = directory + "/";
        std::unique_ptr<dbe::RandomAccessFile> f;
        DBE_RETURN_IF_ERROR(env->Create(dir + "BENCH.DBF", &f));

        const char* names[] = {"NAME", "AMOUNT", "WHEN", "NOTE"};
        const char types[] = {'C', 'N', 'D', 'C'};
        const int lengths[] = {kName, kAmount, kDate, kNote};
        // The header takes 32 bytes, 32 for each of the four fields and one terminator: 161. A
        // record takes the deletion mark and the fields: 1 + 20 + 12 + 8 + 30 = 71.
        const int headerLength = 32 + 32 * 4 + 1, recordLength = 1 + kName + kAmount + kDate + kNote;
        std::string head(std::size_t(headerLength), '\0');
        head[0] = 0x03;
        head[1] = char(124);
        head[2] = head[3] = 1;
        // Low byte first: 1000000 is 0x0F4240 and is stored as 40 42 0F 00. The two lengths below
        // follow the same order.
        for (int b = 0; b < 4; ++b) head[4 + std::size_t(b)] = char(records >> (8 * b));
        head[8] = char(headerLength);
        head[9] = char(headerLength >> 8);
        head[10] = char(recordLength);
        head[11] = char(recordLength >> 8);
        head[29] = 0x1B;
        // Each descriptor holds the name at 0, the type at 11, the length at 16 and the decimals
        // at 17. Only AMOUNT, at k = 1, has decimals.
        for (int k = 0; k < 4; ++k) {
            char* d = &head[32 + 32 * std::size_t(k)];
            std::memcpy(d, names[k], std::strlen(names[k]));
            d[11] = types[k];
            d[16] = char(lengths[k]);
            d[17] = k == 1 ? 2 : 0;
        }
        head[std::size_t(headerLength) - 1] = 0x0D;
        DBE_RETURN_IF_ERROR(f->Write(0, head.data(), head.size()));

        std::string buf, name, amount, date;
        std::uint64_t offset = std::uint64_t(headerLength);
        for (std::uint64_t i = 0; i < records; ++i) {
            RowValues(i, &name, &amount, &date);
            buf += Deleted(i) ? '*' : ' ';
            // Text is filled with spaces on the right and numbers on the left. The subtraction is
            // unsigned, so a value longer than its field would wrap round to a huge count.
            buf += name + std::string(std::size_t(kName) - name.size(), ' ');
            buf += std::string(std::size_t(kAmount) - amount.size(), ' ') + amount;
            buf += date;
            buf += std::string(std::size_t(kNote), 'x');
            // Rows are gathered and written about 1 MiB at a time. The last row forces out what is
            // left, with the end mark 0x1A in the same write.
            if (buf.size() >= (1u << 20) || i + 1 == records) {
                if (i + 1 == records) buf += '\x1A';
                DBE_RETURN_IF_ERROR(f->Write(offset, buf.data(), buf.size()));
                offset += buf.size();
                buf.clear();
            }
        }
        DBE_RETURN_IF_ERROR(f->Sync());
        // The file is let go here, before the engine opens it exclusively below.
        f.reset();

        // The tags, built by the engine itself.
        dbe::FormatContext ctx;
        ctx.env = env;
        ctx.directory = dir;
        ctx.fileName = "BENCH.DBF";
        std::unique_ptr<dbe::TableFormat> t = dbe::MakeDbaseTable(ctx);
        DBE_RETURN_IF_ERROR(t->Open(dbe::OpenMode::kReadWriteExclusive));
        for (const char* field : {"NAME", "AMOUNT", "WHEN"}) {
            dbe::IndexDesc d;
            d.name = field;
            d.fields = field;
            DBE_RETURN_IF_ERROR(t->AddIndex(d));
        }

        table->fileName = "BENCH.DBF";
        // WHEN is a keyword in SQL, so that column gets another name in SQLite. NOTE has no tag
        // and is left out.
        table->columns = {{"name", 'T', kName}, {"amount", 'R', 0}, {"whendate", 'T', kDate}};
        table->sqlIndexes = {{"name"}, {"amount"}, {"whendate"}};
        // Captures nothing, so it stays valid after Generate has returned.
        table->row = [](std::uint64_t i, std::vector<std::string>* values) {
            values->resize(3);
            RowValues(i, &(*values)[0], &(*values)[1], &(*values)[2]);
        };
        table->keyBytes = records * std::uint64_t(kName + 12 + 8);
        table->cfgSection = "IndicesTotal=3\r\n";
        int n = 0;
        for (const char* field : {"NAME", "AMOUNT", "WHEN"}) {
            const std::string k = std::to_string(++n);
            table->cfgSection += "Name" + k + "=" + field + "\r\nFields" + k + "=" + field + "\r\nOptions" + k + "=\r\n";
        }
        // Takes the count and lengths from the header and stops early at a record that would run
        // past the bytes given. The first record needs 161 + 71 = 232 bytes.
        table->records = [](const std::string& bytes, const std::function<void(const std::uint8_t*)>& each) {
            const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
            if (bytes.size() < 32) return;
            const std::uint32_t count = b[4] | b[5] << 8 | b[6] << 16 | std::uint32_t(b[7]) << 24;
            const std::size_t head = b[8] | b[9] << 8, len = b[10] | b[11] << 8;
            for (std::uint32_t r = 0; r < count && head + (r + 1) * len <= bytes.size(); ++r) each(b + head + r * len);
        };
        // Byte 0 of a record is the deletion mark, so the keys start at 1, 21 and 33.
        table->keys = {{1, kName}, {1 + kName, kAmount}, {1 + kName + kAmount, kDate}};
        return dbe::Status::Ok();
    }
};

// Registration happens while static objects are set up, before main looks the format up by name.
// The object is static too, so the registered pointer stays valid for the whole run.
DBBENCH_REGISTER_FORMAT(DbaseBench);

}  // namespace
