// Fuzz target: a directory of Paradox files in memory, each table opened read-only and then
// exclusively, its indexes rebuilt and the table packed. Any crash, hang or runaway memory is a find.

#include <cstddef>
#include <cstdint>

#include "FuzzTables.h"
#include "MemEnv.h"
#include "core/Format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testsupport::MemEnv env(64u << 20);
    env.AddDirectory("/t");
    const auto files = testsupport::UnpackFuzzFiles(data, size);
    for (const auto& [name, bytes] : files) env.PutFile("/t/" + name, bytes);
    for (const auto& [name, bytes] : files) {
        if (name.size() < 3 || (name.substr(name.size() - 3) != ".DB" && name.substr(name.size() - 3) != ".db"))
            continue;
        dbe::FormatContext ctx;
        ctx.env = &env;
        ctx.directory = "/t/";
        ctx.fileName = name;
        ctx.progress = dbe::NoProgress();
        {
            auto t = dbe::MakeParadoxTable(ctx);
            if (t->Open(dbe::OpenMode::kReadOnlyShared).ok()) {
                std::vector<dbe::Record> recs;
                t->ReadRecords(&recs);
                (void)t->Indexes();
            }
        }
        auto t = dbe::MakeParadoxTable(ctx);
        if (!t->Open(dbe::OpenMode::kReadWriteExclusive).ok()) continue;
        for (const auto& d : t->Indexes()) (void)t->CanBuild(d);
        if (t->RebuildAll().ok()) t->Pack();
    }
    return 0;
}
