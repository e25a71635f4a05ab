// Every table format's open-and-check path over arbitrary directory contents.
#include "FuzzTables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testsupport::FuzzOpenTables(data, size);
    return 0;
}
