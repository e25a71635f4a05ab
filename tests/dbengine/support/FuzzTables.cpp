/*
 * Packs a set of files into one byte string, takes such a string apart again, and runs the engine
 * over the result. FuzzOpenTables unpacks its input into a MemEnv, installs that as the engine's
 * file layer and tries to open the tables in two modes. Once a table is open, the statuses of the
 * calls on it are ignored.
 */
#include "FuzzTables.h"

#include "MemEnv.h"
#include "dbengine/Engine.h"

namespace testsupport {

std::string PackFuzzFiles(const FuzzFiles& files) {
    std::string out;
    for (const auto& [name, bytes] : files) {
        // The length has to fit one byte, so a longer name is cut to 255.
        std::string n = name.substr(0, 255);
        out += static_cast<char>(n.size());
        out += n;
        // Low byte first: 300 bytes give 2C 01 00 00.
        for (int i = 0; i < 4; ++i) out += static_cast<char>((bytes.size() >> (8 * i)) & 0xff);
        out += bytes;
    }
    return out;
}

FuzzFiles UnpackFuzzFiles(const std::uint8_t* data, std::size_t size) {
    FuzzFiles files;
    std::size_t at = 0;
    while (at < size) {
        std::size_t len = data[at++];
        // A header cut short ends the loop; at never passes size, so the subtraction cannot wrap.
        if (size - at < len + 4) break;
        std::string name(reinterpret_cast<const char*>(data + at), len);
        at += len;
        std::uint64_t n = 0;
        for (int i = 0; i < 4; ++i) n |= static_cast<std::uint64_t>(data[at + i]) << (8 * i);
        at += 4;
        if (n > size - at) n = size - at;
        // An empty name, or one that could lead out of the directory, drops the file, but its
        // bytes are still stepped over so that the next header is found.
        bool usable = !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
                      name != "." && name != "..";
        if (usable) files.emplace_back(name, std::string(reinterpret_cast<const char*>(data + at), n));
        at += n;
    }
    return files;
}

namespace {

bool IsTable(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot);
    for (char& c : ext) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return ext == ".DB" || ext == ".DBF";
}

}  // namespace

void FuzzOpenTables(const std::uint8_t* data, std::size_t size) {
    MemEnv env(64u << 20);
    env.AddDirectory("/t");
    FuzzFiles files = UnpackFuzzFiles(data, size);
    for (const auto& [name, bytes] : files) env.PutFile("/t/" + name, bytes);

    dbe::Engine::SetEnvForTesting(&env);
    {
        // The inner block destroys the engine while env is still alive and installed.
        dbe::Engine engine;
        dbe::hDBIDb db = nullptr;
        if (engine.Start().ok() && engine.OpenDatabase("/t", &db).ok()) {
            for (const auto& [name, bytes] : files) {
                if (!IsTable(name)) continue;
                for (dbe::OpenMode mode : {dbe::OpenMode::kReadOnlyShared, dbe::OpenMode::kReadWriteExclusive}) {
                    dbe::hDBICur cur = nullptr;
                    if (!engine.OpenTable(db, name, mode, &cur).ok()) continue;
                    dbe::TableInfo info;
                    std::vector<dbe::IndexDesc> descs;
                    std::vector<dbe::Record> records;
                    engine.GetTableInfo(cur, &info);
                    engine.GetIndexDescs(cur, &descs);
                    engine.ReadRecords(cur, &records);
                    engine.CloseTable(cur);
                }
            }
        }
    }
    dbe::Engine::SetEnvForTesting(nullptr);
}

}  // namespace testsupport
