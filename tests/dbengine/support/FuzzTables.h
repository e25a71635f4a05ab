#pragma once
// Inputs of the table fuzz targets: the files of a directory in one byte string, each as
// { u8 name length; name; u32 little-endian size; bytes }. A size running past the end takes what
// is left, so that mutated inputs still reach the engine.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using FuzzFiles = std::vector<std::pair<std::string, std::string>>;

std::string PackFuzzFiles(const FuzzFiles& files);
FuzzFiles UnpackFuzzFiles(const std::uint8_t* data, std::size_t size);

// The open-and-check path over every table (.DB, .DBF) of the input, in a directory held in
// memory: a read-only open with its index definitions and records, then an exclusive open. The
// result does not matter; a crash, a hang or runaway memory is the finding.
void FuzzOpenTables(const std::uint8_t* data, std::size_t size);

}  // namespace testsupport
