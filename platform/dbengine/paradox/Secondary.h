#pragma once
// Secondary indexes of a Paradox table: .Xnn/.Ynn (one field, case-sensitive, named after the field;
// nn = the field's number in hex) and .XGn/.YGn (composite, named, case-insensitive or descending).
// An X file is a Paradox data table of its own, one record per table record, sorted by the index key;
// its Y file is that table's primary index.

#include <cstdint>
#include <string>
#include <vector>

#include "core/AtomicWriter.h"
#include "core/Collation.h"
#include "core/Format.h"
#include "dbengine/Engine.h"
#include "dbengine/Status.h"
#include "paradox/PxFile.h"

namespace dbe::paradox {

// A secondary index found beside the table.
struct SecondaryIndex {
    IndexDesc desc;                   // name, fields ("A;B"), options, maintained
    std::string xFile, yFile;         // names as the directory has them; yFile "" when missing
    bool composite = false;           // .XGn (else .Xnn)
    int number = 0;                   // XGn: n; Xnn: the field number nn
    std::vector<int> fieldIndexes;    // 0-based table fields of the index, in index order
    std::vector<bool> descendingFields;
    std::uint8_t xCounter = 0;        // X 0x2D (a rebuild writes it + 1)
    Status defect;                    // a fault found while reading the definition; ok otherwise
    bool definitionRead = false;      // name, fields and options are known, so a defective index
                                      // (its tree file missing, a field's type changed) can be rebuilt
};

// Finds the secondary indexes beside the table (names matched without ASCII case) and reads their
// definitions. Indexes whose files are unusable are still listed, with `defect` set (and
// `definitionRead` where the definition could be read all the same); only a failure to list the
// directory fails the call.
Status FindSecondaryIndexes(const FormatContext& ctx, const px::Header& table, std::vector<SecondaryIndex>* out);

// The open-time check of one secondary index against the table. A maintained index must hold one
// entry per record with the keys computed from the records, in order where the collation is
// reproduced; a non-maintained one is checked for structure only (it may be out of date).
// `records` are the table's records in chain order with their blocks. Under a dictionary sort order
// `fits`, when given, receives the readings (coll::Candidate bits) a sound index's entries stand in.
Status CheckSecondary(const FormatContext& ctx, const px::Header& table, const px::RecordSet& records,
                      const SecondaryIndex& index, unsigned* fits = nullptr);

// Whether the index could be built on the table, without changing any file: fields exist and can be
// keys, the collation is reproduced when an Alpha field is part of the key.
Status CanBuildSecondary(const px::Header& table, const IndexDesc& desc);

// Whether the index can be built over these records: under a dictionary sort order, whether the
// `readings` (coll::Candidate bits) allowed leave one order of its keys. No file changes.
Status CanBuildSecondaryOn(const FormatContext& ctx, const px::Header& table, const px::RecordSet& records,
                           const IndexDesc& desc, unsigned readings);

// Everything BuildSecondary would refuse (the same checks over the same records), found without
// writing. On success *added, when given, is the index as it would then stand among `existing`.
Status CheckBuildSecondary(const FormatContext& ctx, const px::Header& table, const px::RecordSet& records,
                           const IndexDesc& desc, const std::vector<SecondaryIndex>& existing, unsigned readings,
                           SecondaryIndex* added);

// Writes the X and Y files of an index into `writer` (the caller commits). `existing` are the table's
// current secondary indexes: an index of the same name is replaced (its file names are kept), a new
// one takes the next free name. `pxCounter` is the .PX's byte 0x2C as it stands after the operation
// (keyed tables; the table's own change counter for unkeyed ones). A request that cannot be built
// fails before anything is written. `readings` as for CanBuildSecondaryOn.
Status BuildSecondary(const FormatContext& ctx, const px::Header& table, const px::RecordSet& records,
                      std::uint8_t pxCounter, const IndexDesc& desc, const std::vector<SecondaryIndex>& existing,
                      AtomicWriter* writer, int priorBuilds = 0, unsigned readings = coll::kBothCandidates);

// What BuildSecondary would refuse before reading a record, and the names it would give the files
// (in `planned`). `priorBuilds` above says how many builds of the same files this one stands for,
// as the files' change counters count them.
Status PlanSecondary(const FormatContext& ctx, const px::Header& table, const IndexDesc& desc,
                     const std::vector<SecondaryIndex>& existing, SecondaryIndex* planned);

}  // namespace dbe::paradox
