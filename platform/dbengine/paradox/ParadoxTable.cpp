#include "core/Format.h"

namespace dbe {

// Placeholder until the Paradox format lands.
std::unique_ptr<TableFormat> MakeParadoxTable(const FormatContext&) { return nullptr; }

}  // namespace dbe
