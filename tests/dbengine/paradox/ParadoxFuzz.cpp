// Fuzz target: a directory of Paradox files in memory, each table opened read-only and then
// exclusively, its indexes rebuilt, the table packed and three indexes added. Any crash, hang or
// runaway memory is a find, and so is a table that a successful pack or new primary key leaves
// failing its own check on the data file or the primary index.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzTables.h"
#include "MemEnv.h"
#include "core/Format.h"

namespace {

bool HasExtension(const std::string& name, const char* ext) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string e = name.substr(dot);
    for (char& c : e) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    return e == ext;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testsupport::MemEnv env(64u << 20);
    env.AddDirectory("/t");
    const auto files = testsupport::UnpackFuzzFiles(data, size);
    for (const auto& [name, bytes] : files) env.PutFile("/t/" + name, bytes);
    for (const auto& [name, bytes] : files) {
        if (!HasExtension(name, ".DB")) continue;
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
        (void)t->RebuildAll();
        const std::uint32_t before = t->Info().recordCount;
        const bool packed = t->Pack().ok();
        if (packed && t->Info().recordCount != before) {
            std::fprintf(stderr, "pack of %s changed the record count from %u to %u\n", name.c_str(), before,
                         t->Info().recordCount);
            std::abort();
        }
        // A primary index of one more leading field, a new secondary index on the first field, and
        // one on the first two (a composite one).
        const auto info = t->Info();
        bool rekeyed = false;
        if (!info.fields.empty()) {
            std::size_t keyFields = 0;
            for (const auto& d : t->Indexes())
                if (d.name.empty()) keyFields = std::size_t(std::count(d.fields.begin(), d.fields.end(), ';')) + 1;
            dbe::IndexDesc primary;
            primary.options = dbe::kIxPrimary | dbe::kIxUnique;
            for (std::size_t i = 0; i <= keyFields && i < info.fields.size(); ++i)
                primary.fields += (i ? ";" : "") + info.fields[i].name;
            rekeyed = t->AddIndex(primary).ok();
            dbe::IndexDesc one;
            one.name = info.fields[0].name;
            one.fields = info.fields[0].name;
            (void)t->AddIndex(one);
            if (info.fields.size() > 1) {
                dbe::IndexDesc two;
                two.name = "Fz";
                two.fields = info.fields[0].name + ";" + info.fields[1].name;
                two.options = dbe::kIxCaseInsensitive;
                (void)t->AddIndex(two);
            }
        }
        t.reset();
        if (!packed && !rekeyed) continue;
        auto again = dbe::MakeParadoxTable(ctx);
        const dbe::Status st = again->Open(dbe::OpenMode::kReadOnlyShared);
        const bool ownFault = !st.ok() && st.code() != dbe::kErrCollation &&
                              (st.index().empty() || HasExtension(st.index(), ".PX"));
        if (ownFault) {
            std::fprintf(stderr, "%s fails its check after a pack or a new key: %s [%s]\n", name.c_str(), st.detail().c_str(),
                         st.index().c_str());
            std::abort();
        }
    }
    return 0;
}
