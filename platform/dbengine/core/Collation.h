#pragma once
// How the character keys of a table compare: byte order, or one of the dictionary sort orders whose
// per-character weights are known. For a dictionary order it is not known how the original engine
// weighs whole strings, so two candidates are kept: the multi-level comparison (all primary weights,
// shorter first, then the first secondary, then tertiary difference, an expanded letter after the
// letters it stands for) and one weight per byte decided at the first difference. A check accepts
// either; a build goes ahead only where they agree, or where an old index showed which one is used.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/Status.h"

namespace dbe::coll {

namespace tables {
struct Driver;
}

// Candidate whole-string comparisons, as bits of a set.
enum Candidate : unsigned { kMultiLevel = 1, kSingleWeight = 2, kBothCandidates = 3 };

class Collation {
public:
    bool bytewise() const { return driver_ == nullptr; }
    const char* name() const;

    // The sort key of one Alpha field (its stored bytes; the value ends at the first zero byte) under a
    // candidate; keys of several fields concatenated compare field by field with memcmp. Inverted
    // for a descending field.
    void AppendKey(Candidate c, const std::uint8_t* field, std::size_t size, bool descending, std::string* out) const;
    // Where a value holds what no candidate can weigh: false, with `what` saying what and where.
    bool Weighable(const std::uint8_t* field, std::size_t size, std::string* what) const;

    explicit Collation(const tables::Driver* d) : driver_(d) {}

private:
    const tables::Driver* driver_;   // null: byte order
};

const Collation* ByteOrder();
// The sort order of a Paradox table: by its ID string (4.x and later), else by the header byte.
// Null when the engine does not reproduce it.
const Collation* ForParadox(std::string_view sortOrderId, std::uint8_t sortByte);
// The collation of a dBase table's character keys: byte order for the drivers known to use it, null
// otherwise.
const Collation* ForDbase(std::uint8_t languageId, std::string_view languageName);

// ---- keys of records -----------------------------------------------------------------------------

// One field of a record key.
struct KeyPart {
    int offset = 0;
    int size = 0;
    bool alpha = false;       // compared under the collation; other fields bytewise
    bool descending = false;
};

// A record's sort key under a candidate (cleared first).
void RecordKey(const Collation& coll, Candidate c, const std::vector<KeyPart>& parts, const std::uint8_t* record,
               std::string* out);

// The Alpha values of a key for messages: "Ab" or "Ab", "x" for several Alpha fields.
std::string KeyText(const std::vector<KeyPart>& parts, const std::uint8_t* record);

// Records given by `at(i)` for i < count.
using RecordAt = std::function<const std::uint8_t*(std::size_t)>;

// The candidates under which the records stand in strictly ascending order (ties under the
// collation broken by the raw key bytes). Records whose keys cannot be weighed are passed over.
// `firstFault`, when given, receives the position i of the pair (i-1, i) beyond which no candidate
// holds (0 when one does).
unsigned AscendingUnder(const Collation& coll, const std::vector<KeyPart>& parts, const RecordAt& at,
                        std::size_t count, std::size_t* firstFault = nullptr);

// The build order of the records under the candidates in `allowed`: sorted by the first of them,
// ties broken by raw key bytes, then by position. Refused (kErrCollation naming `driver text`) when a
// key cannot be weighed or when two allowed candidates order two keys differently.
Status BuildOrder(const Collation& coll, unsigned allowed, const std::vector<KeyPart>& parts, const RecordAt& at,
                  std::size_t count, std::vector<std::uint32_t>* order);

}  // namespace dbe::coll
