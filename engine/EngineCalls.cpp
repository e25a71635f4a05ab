#include "EngineCalls.h"

#include "DBTables.h"

namespace {

// What the engine said about the last direct call, so that its check can give the engine's text
// and not only the code. One thread only, as every engine call of the program.
dbe::Status g_lastStatus;

std::uint16_t Keep(dbe::Status st) {
    g_lastStatus = std::move(st);
    return g_lastStatus.code();
}

}  // namespace

std::uint16_t EnginePackTable(dbe::hDBIDb db, std::uint16_t count, const void* desc, const char* savedName,
                              const void* keyViolName, const void* problemName, bool analyzeOnly) {
    return Keep(dbe::DefaultEngine().DoRestructure(db, count, desc, savedName, keyViolName, problemName,
                                                   analyzeOnly));
}

std::uint16_t EngineRebuildIndexes(dbe::hDBICur cursor) {
    return Keep(dbe::DefaultEngine().RegenIndexes(cursor));
}

std::uint16_t EngineRegisterCallback(dbe::hDBICur cursor, std::uint32_t type, std::uintptr_t clientData,
                                     std::uint16_t bufferSize, void* buffer, dbe::ProgressCallback fn) {
    return Keep(dbe::DefaultEngine().RegisterCallback(cursor, type, clientData, bufferSize, buffer, fn));
}

void EngineCheck(std::uint16_t result) {
    if (result == dbe::kOk)
        return;
    // A status from another call would carry the wrong text; the code alone is then all there is.
    if (g_lastStatus.code() != result)
        DbiError(dbe::Status(result, {}));
    DbiError(g_lastStatus);
}
