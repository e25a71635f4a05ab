// Paradox secondary indexes (.Xnn/.Ynn, .XGn/.YGn).
#include "paradox/Secondary.h"

namespace dbe::paradox {

Status FindSecondaryIndexes(const FormatContext&, const TableShape&, std::vector<SecondaryIndex>* out) {
    out->clear();
    return Status::Ok();
}

Status CheckSecondary(const FormatContext&, const TableAccess&, const SecondaryIndex&) { return Status::Ok(); }

Status CanBuildSecondary(const TableShape&, const IndexDesc&) {
    return Status(kErrNotSupported, "secondary indexes are not built yet");
}

Status BuildSecondary(const FormatContext&, const TableAccess&, const IndexDesc&,
                      const std::vector<SecondaryIndex>&, std::vector<PendingFile>*) {
    return Status(kErrNotSupported, "secondary indexes are not built yet");
}

}  // namespace dbe::paradox
