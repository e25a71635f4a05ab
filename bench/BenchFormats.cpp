// The formats' registry, shared by dbbench and the tests that use its generators.
#include "BenchTable.h"

namespace bench {

std::vector<BenchFormat*>& Formats() {
    static std::vector<BenchFormat*> formats;
    return formats;
}
void RegisterFormat(BenchFormat* format) { Formats().push_back(format); }

}  // namespace bench
