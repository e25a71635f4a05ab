// dbbench paradox: a keyed Paradox 7 table of N records (Long key, two Alpha fields, a Number),
// its .PX, and two maintained secondary indexes, one on an Alpha field and one on the Number (a
// thousand amounts, so nearly every key ties), written through the engine's own writers and
// AddIndex.

#include <cstdio>
#include <cstring>
#include <functional>

#include "BenchTable.h"
#include "core/Format.h"
#include "paradox/PxFile.h"

namespace {

using namespace dbe::px;

// Gives the same result for the same input, which lets table->row repeat the rows that went into
// the data file.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The remainder by 16 in MakeRow must match the number of names here, and each name must fit the
// 12 bytes of the City field.
const char* const kCities[] = {"Amsterdam", "Berlin", "Cairo", "Dublin", "Essen", "Florence", "Geneva", "Hamburg",
                               "Istanbul", "Jakarta", "Kyoto", "Lisbon", "Madrid", "Nairobi", "Oslo", "Prague"};

// The generated row i: key i+1, a name of 6 to 18 letters, a city, an amount with two decimals.
void MakeRow(std::uint64_t i, std::string* name, std::string* city, double* amount) {
    // One hash supplies the length, the city and the amount from different bits. The letters come
    // from a second chain that is mixed again after each letter, so a name of 18 letters does not
    // run out of bits.
    const std::uint64_t h = Mix(i);
    const int len = 6 + int(h % 13);
    name->clear();
    std::uint64_t g = Mix(h);
    for (int k = 0; k < len; ++k, g = Mix(g)) *name += char((k == 0 ? 'A' : 'a') + g % 26);
    *city = kCities[(h >> 20) % 16];
    *amount = double((h >> 32) % 1000) / 100.0;
}

// The stored size is worked out from the type and the size byte. The offset is left for Generate,
// which knows the order of the fields.
Field MakeField(const char* name, std::uint8_t type, std::uint8_t size, std::uint16_t number) {
    Field f;
    f.name = name;
    f.type = type;
    f.sizeByte = size;
    f.size = StoredSize(type, size);
    f.number = number;
    return f;
}

class ParadoxBench : public bench::BenchFormat {
public:
    const char* name() const override { return "paradox"; }

    // The order matters: writing the data file yields the leaf entries, the .PX is built from
    // those, and only then can the engine open the table and add the secondary indexes.
    dbe::Status Generate(const std::string& directory, std::uint64_t records, bench::BenchTable* table) override {
        std::string dir = directory;
        // File names are simply appended to the folder below, so it must end in a slash.
        if (dir.empty() || dir.back() != '/') dir += '/';
        dbe::Env* env = dbe::Env::Posix();

        Header h;
        h.raw.assign(0x78, '\0');
        h.raw[0x3E] = 0x1F;   // what the original programs write in unencrypted tables
        h.raw[0x3F] = 0x0F;
        h.raw[0x56] = 0x20;
        h.fileType = kKeyedTable;
        // The same 4 goes to WriteDataFile and to IndexBlockCodeFor further down; change them
        // together.
        h.blockCode = 4;
        h.version = 12;
        h.encryption1 = 0xFF00FF00u;
        h.sortOrder = 0;
        h.sortOrderId = "ascii";
        h.codePage = 437;
        h.tableName = "BENCH.DB";
        h.fields = {MakeField("ID", kLong, 4, 1), MakeField("Name", kAlpha, 20, 2), MakeField("City", kAlpha, 12, 3),
                    MakeField("Amount", kNumber, 8, 4)};
        // Adds up the stored sizes: the fields start at 0, 4, 24 and 36, and the record is 44
        // bytes long.
        int off = 0;
        for (auto& f : h.fields) f.offset = off, off += f.size;
        h.recordSize = std::uint16_t(off);
        h.fieldCount = std::uint16_t(h.fields.size());
        h.keyFieldCount = 1;
        h.autoIncrement = 0;

        std::uint64_t i = 0;
        std::string name, city;
        double amount = 0;
        std::vector<IndexEntry> leaves;
        // The writer calls back for each record, and false ends the table. Rows come in ascending
        // ID, which is the key order. `leaves` is filled by this call and is needed for the .PX.
        DBE_RETURN_IF_ERROR(WriteDataFile(env, dir + "BENCH.DB", &h, [&](std::uint8_t* r) {
            if (i == records) return false;
            // Clears the record first, so that a name or city shorter than its field is followed
            // by zero bytes.
            std::memset(r, 0, h.recordSize);
            MakeRow(i, &name, &city, &amount);
            PutLong(r, std::int32_t(i + 1));
            std::memcpy(r + h.fields[1].offset, name.data(), std::min<std::size_t>(name.size(), 20));
            std::memcpy(r + h.fields[2].offset, city.data(), std::min<std::size_t>(city.size(), 12));
            PutNumber(r + h.fields[3].offset, amount);
            ++i;
            return true;
        }, 4, &leaves));
        Header ph = MakeIndexHeader(h, 1, kPrimaryIndex, IndexBlockCodeFor(4), "BENCH.PX");
        DBE_RETURN_IF_ERROR(WriteIndexFile(env, dir + "BENCH.PX", &ph, leaves));

        dbe::FormatContext ctx;
        ctx.env = env;
        ctx.directory = dir;
        ctx.fileName = "BENCH.DB";
        ctx.progress = dbe::NoProgress();
        auto t = dbe::MakeParadoxTable(ctx);
        DBE_RETURN_IF_ERROR(t->Open(dbe::OpenMode::kReadWriteExclusive));
        // City gets no index. The one on ID is the .PX already written.
        for (const char* f : {"Name", "Amount"}) {
            dbe::IndexDesc d;
            d.name = f;
            d.fields = f;
            DBE_RETURN_IF_ERROR(t->AddIndex(d));
        }

        table->fileName = "BENCH.DB";
        table->columns = {{"ID", 'I', 0}, {"Name", 'T', 20}, {"City", 'T', 12}, {"Amount", 'R', 0}};
        table->sqlIndexes = {{"ID"}, {"Name"}, {"Amount"}};
        // Calls MakeRow again instead of keeping the rows, and adds 1 to the row number for the ID
        // just as the writer did.
        table->row = [](std::uint64_t r, std::vector<std::string>* values) {
            std::string n, c;
            double a;
            MakeRow(r, &n, &c, &a);
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.2f", a);
            *values = {std::to_string(r + 1), n, c, buf};
        };
        // That is 4 + 26 + 14 = 44 bytes a record, so 44000000 for a million records.
        table->keyBytes = records * (4 + (20 + 4 + 2) + (8 + 4 + 2));
        // The primary index comes first and has an empty name. The loop below raises n before
        // using it, so the secondary indexes are numbered 2 and 3.
        table->cfgSection = "IndicesTotal=3\r\nName1=\r\nFields1=ID\r\nOptions1=Primary,Unique\r\n";
        int n = 1;
        for (const char* f : {"Name", "Amount"}) {
            const std::string k = std::to_string(++n);
            table->cfgSection += "Name" + k + "=" + f + "\r\nFields" + k + "=" + f + "\r\nOptions" + k + "=\r\n";
        }
        // Goes through the blocks in file order, with the record size, header size, block size and
        // block count read from the header. It stops at a block that is not wholly within the
        // bytes.
        table->records = [](const std::string& bytes, const std::function<void(const std::uint8_t*)>& each) {
            const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
            if (bytes.size() < 0x58) return;
            const std::size_t recSize = b[0] | b[1] << 8, head = b[2] | b[3] << 8, block = std::size_t(b[5]) * 1024;
            const std::size_t blocks = b[0x0C] | b[0x0D] << 8;
            for (std::size_t k = 0; k < blocks && head + (k + 1) * block <= bytes.size(); ++k) {
                const std::uint8_t* p = b + head + k * block;
                // This signed value is the offset of the last record in the block, not a count.
                // With 44-byte records, 0 means one record and 88 means three; a negative value
                // means an empty block. Records start after the 6-byte block head.
                const int used = std::int16_t(p[4] | p[5] << 8);
                if (used < 0) continue;
                for (std::size_t r = 0; r <= std::size_t(used) / recSize; ++r) each(p + 6 + r * recSize);
            }
        };
        // The ID at 0, Name at 4 and Amount at 36, matching the offsets set in Generate. City lies
        // between the last two and is not a key.
        table->keys = {{0, 4}, {4, 20}, {36, 8}};
        return dbe::Status::Ok();
    }
};

// Adds the format to the list before main starts, so linking this source file in is enough to make
// "paradox" known.
DBBENCH_REGISTER_FORMAT(ParadoxBench);

}  // namespace
