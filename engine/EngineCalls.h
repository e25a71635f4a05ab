#pragma once
// The three operations the program calls on the table engine directly, with the engine's own
// arguments and 16-bit results (0 for success). The class library's check turns a nonzero result
// into EDBEngineError with the engine's text: EngineCheck does that here.

#include <cstdint>

#include "dbengine/Engine.h"

// Packs the table named in the descriptor(s) of the database; the table must be closed.
std::uint16_t EnginePackTable(dbe::hDBIDb db, std::uint16_t count, const void* desc, const char* savedName,
                              const void* keyViolName, const void* problemName, bool analyzeOnly);

// Rebuilds every index of a table open exclusively.
std::uint16_t EngineRebuildIndexes(dbe::hDBICur cursor);

// Registers (fn set) or removes (fn null) the progress callback.
std::uint16_t EngineRegisterCallback(dbe::hDBICur cursor, std::uint32_t type, std::uintptr_t clientData,
                                     std::uint16_t bufferSize, void* buffer, dbe::ProgressCallback fn);

// Raises EDBEngineError for a nonzero result of the last call above, with what the engine said
// about it; does nothing for 0.
void EngineCheck(std::uint16_t result);
