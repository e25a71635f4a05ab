// The dBase format over arbitrary file sets: the checked read-only open, then an exclusive open
// that rebuilds every tag and packs, so that the index and table writers see damaged input too.
#include <memory>

#include "FuzzTables.h"
#include "MemEnv.h"
#include "core/Format.h"

namespace {

bool IsDbf(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return ext == ".DBF";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testsupport::MemEnv env(64u << 20);
    env.AddDirectory("/t");
    const testsupport::FuzzFiles files = testsupport::UnpackFuzzFiles(data, size);
    for (const auto& [name, bytes] : files) env.PutFile("/t/" + name, bytes);
    for (const auto& [name, bytes] : files) {
        if (!IsDbf(name)) continue;
        dbe::FormatContext ctx;
        ctx.env = &env;
        ctx.directory = "/t/";
        ctx.fileName = name;
        {
            std::unique_ptr<dbe::TableFormat> t = dbe::MakeDbaseTable(ctx);
            std::vector<dbe::Record> records;
            if (t->Open(dbe::OpenMode::kReadOnlyShared).ok()) t->ReadRecords(&records);
        }
        std::unique_ptr<dbe::TableFormat> t = dbe::MakeDbaseTable(ctx);
        if (!t->Open(dbe::OpenMode::kReadWriteExclusive).ok()) continue;
        t->RebuildAll();
        t->Pack();
    }
    return 0;
}
