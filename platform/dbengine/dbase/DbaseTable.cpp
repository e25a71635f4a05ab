#include "core/Format.h"

namespace dbe {

// Placeholder until the dBase format lands.
std::unique_ptr<TableFormat> MakeDbaseTable(const FormatContext&) { return nullptr; }

}  // namespace dbe
