/*
 * Turns the character fields of table records into byte strings that can be compared with memcmp,
 * and uses those strings to check or build the order of an index. ForParadox and ForDbase pick a
 * shared Collation from header data, returning null for a sort order they do not reproduce.
 * RecordKey joins the fields of one record into a key, calling AppendKey for the Alpha ones.
 * AscendingUnder reports which candidate comparisons fit records already in order, and BuildOrder
 * takes such a set as `allowed` and sorts under it. Weighability has to be checked before a key is
 * trusted, and both functions do that first.
 */
#include "core/Collation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/CollationTables.h"

namespace dbe::coll {
namespace {

using tables::Entry;

// Folds only a to z, so bytes from 0x80 up must match exactly.
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x >= 'a' && x <= 'z' ? x - 32 : x) != (y >= 'a' && y <= 'z' ? y - 32 : y)) return false;
    }
    return true;
}

// A value that fills its field has no zero byte; the search stops at size and the whole field
// counts.
std::size_t ValueLength(const std::uint8_t* field, std::size_t size) {
    const void* z = std::memchr(field, 0, size);
    return z ? std::size_t(static_cast<const std::uint8_t*>(z) - field) : size;
}

// Setting bit 0x20 folds case, so "CH", "Ch" and "ch" all match. Both letters must lie inside the
// value: a final "c" is never a pair.
bool Compressed(const tables::Driver& d, const std::uint8_t* v, std::size_t n, std::size_t i) {
    if (!d.compresses || i + 1 >= n) return false;
    const int a = v[i] | 0x20, b = v[i + 1] | 0x20;
    return (a == 'c' && b == 'h') || (a == 'l' && b == 'l');
}

// Keys compare as strings; none is a proper prefix of another, so the first difference decides.
int CompareKeys(const std::string& a, const std::string& b) {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The tie-break for keys with equal weights. It reads whole fields, including bytes after the
// first zero, and flips the sign for a descending field so that it agrees with the inverted keys.
int CompareRaw(const std::vector<KeyPart>& parts, const std::uint8_t* a, const std::uint8_t* b) {
    for (const KeyPart& p : parts) {
        const int c = std::memcmp(a + p.offset, b + p.offset, std::size_t(p.size));
        if (c != 0) return p.descending ? -c : c;
    }
    return 0;
}

std::string Hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFF);
    return buf;
}

}  // namespace

const char* Collation::name() const { return driver_ ? driver_->name : "byte order"; }

void Collation::AppendKey(Candidate c, const std::uint8_t* field, std::size_t size, bool descending,
                          std::string* out) const {
    const std::size_t start = out->size();
    if (!driver_) {
        // Byte order takes the full field, not just the value up to the first zero.
        out->append(reinterpret_cast<const char*>(field), size);
    } else if (c == kSingleWeight) {
        const std::size_t n = ValueLength(field, size);
        // Padding with zeros to the field size keeps the key at a fixed width, so the next field
        // starts at the same place in each record's key.
        for (std::size_t i = 0; i < size; ++i) out->push_back(char(i < n ? driver_->entries[field[i]].single : 0));
    } else {
        const Entry* t = driver_->entries;
        const std::size_t n = ValueLength(field, size);
        // Letters as they are weighed: an expanding letter is the two it stands for.
        thread_local std::vector<std::uint8_t> elem, expanded;
        // One byte yields at most two elements, so 2 * n is enough. The buffers are kept per
        // thread and only their first m places are valid after the loop.
        elem.resize(2 * n);
        expanded.resize(2 * n);
        std::size_t m = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Entry& e = t[field[i]];
            if (e.expand1) {
                elem[m] = std::uint8_t(e.expand1), expanded[m++] = 1;
                elem[m] = std::uint8_t(e.expand2), expanded[m++] = 1;
            } else {
                elem[m] = field[i], expanded[m++] = 0;
            }
        }
        // The key is the m primary weights, a zero, then m secondary weights, m tertiary weights
        // and m expansion flags. Three bytes of which one expands give m = 4 and a key of 17
        // bytes. A difference in a later group counts only when all earlier groups are equal.
        for (std::size_t i = 0; i < m; ++i) out->push_back(char(t[elem[i]].primary));
        out->push_back('\0');
        for (std::size_t i = 0; i < m; ++i) out->push_back(char(t[elem[i]].secondary));
        for (std::size_t i = 0; i < m; ++i) out->push_back(char(t[elem[i]].tertiary));
        for (std::size_t i = 0; i < m; ++i) out->push_back(char(expanded[i]));
    }
    // Inverts from start only, so fields already in out keep their bytes. A weight of 0x41 becomes
    // 0xBE and 0x00 becomes 0xFF, which reverses the memcmp order.
    if (descending)
        for (std::size_t i = start; i < out->size(); ++i) (*out)[i] = char(~(*out)[i]);
}

// Looks only at bytes before the first zero and stops at the first problem. Positions in the text
// count from 1.
bool Collation::Weighable(const std::uint8_t* field, std::size_t size, std::string* what) const {
    if (!driver_) return true;
    const std::size_t n = ValueLength(field, size);
    for (std::size_t i = 0; i < n; ++i) {
        if (!driver_->entries[field[i]].known) {
            if (what) *what = "byte " + Hex2(field[i]) + " (at position " + std::to_string(i + 1) + ")";
            return false;
        }
        if (Compressed(*driver_, field, n, i)) {
            if (what)
                *what = "the letter pair \"" + std::string(reinterpret_cast<const char*>(field + i), 2) +
                        "\" (at position " + std::to_string(i + 1) + "), which sorts as one letter";
            return false;
        }
    }
    return true;
}

const Collation* ByteOrder() {
    static const Collation bytes(nullptr);
    return &bytes;
}

namespace {

const Collation* Dictionary(std::string_view name) {
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // returned pointers and must not delete them.
    static const auto all = [] {
        std::vector<std::unique_ptr<Collation>> v;
        for (int i = 0; i < tables::kDriverCount; ++i) v.push_back(std::make_unique<Collation>(&tables::kDrivers[i]));
        return v;
    }();
    for (const auto& c : all)
        if (SameNoCase(c->name(), name)) return c.get();
    return nullptr;
}

}  // namespace

const Collation* ForParadox(std::string_view id, std::uint8_t sortByte) {
    // An ID decides alone: an unknown one gives null and does not fall back to the header byte.
    if (!id.empty()) {
        if (SameNoCase(id, "ascii") || SameNoCase(id, "DBWINUS0")) return ByteOrder();
        return Dictionary(id);
    }
    // Older headers carry only the byte; 0x00 and 0x4C stand for the byte-order drivers.
    switch (sortByte) {
    case 0x00: case 0x4C: return ByteOrder();
    case 0xB7: return Dictionary("intl");
    case 0x54: return Dictionary("intl850");
    case 0xF0: return Dictionary("swedfin");
    case 0xE6: return Dictionary("nordan40");
    case 0x62: return Dictionary("ANSIINTL");
    case 0x11: return Dictionary("ANSII850");
    case 0x4E: return Dictionary("ANSINOR4");
    case 0x69: return Dictionary("ANSISWFN");
    case 0x5D: return Dictionary("ANSISPAN");
    default: return nullptr;
    }
}

const Collation* ForDbase(std::uint8_t languageId, std::string_view languageName) {
    // As with Paradox, a name overrides the language byte, but here it must match in exact case.
    if (!languageName.empty())
        return languageName == "DBWINUS0" || languageName == "DB437US0" || languageName == "DB850US0" ? ByteOrder()
                                                                                                       : nullptr;
    return languageId == 0x00 || languageId == 0x1B || languageId == 0x37 || languageId == 0x57 ? ByteOrder()
                                                                                                : nullptr;
}

// ---- keys of records -----------------------------------------------------------------------------

void RecordKey(const Collation& coll, Candidate c, const std::vector<KeyPart>& parts, const std::uint8_t* record,
               std::string* out) {
    out->clear();
    for (const KeyPart& p : parts) {
        if (p.alpha) {
            coll.AppendKey(c, record + p.offset, std::size_t(p.size), p.descending, out);
        } else {
            const std::size_t at = out->size();
            out->append(reinterpret_cast<const char*>(record + p.offset), std::size_t(p.size));
            if (p.descending)
                for (std::size_t i = at; i < out->size(); ++i) (*out)[i] = char(~(*out)[i]);
        }
    }
}

// Fields that are not alpha are left out, so a key without any gives an empty text.
std::string KeyText(const std::vector<KeyPart>& parts, const std::uint8_t* record) {
    std::string s;
    for (const KeyPart& p : parts) {
        if (!p.alpha) continue;
        if (!s.empty()) s += ", ";
        const std::uint8_t* f = record + p.offset;
        s += "\"" + std::string(reinterpret_cast<const char*>(f), ValueLength(f, std::size_t(p.size))) + "\"";
    }
    return s;
}

namespace {

bool KeyWeighable(const Collation& coll, const std::vector<KeyPart>& parts, const std::uint8_t* r, std::string* what) {
    for (const KeyPart& p : parts)
        if (p.alpha && !coll.Weighable(r + p.offset, std::size_t(p.size), what)) return false;
    return true;
}

}  // namespace

unsigned AscendingUnder(const Collation& coll, const std::vector<KeyPart>& parts, const RecordAt& at,
                        std::size_t count, std::size_t* firstFault) {
    unsigned fits = kBothCandidates;
    std::size_t fault[2] = {0, 0};
    std::string prevKey[2], key[2];
    // Stays null until a weighable record has been seen. The pointer is used after the next call
    // of at, so at must keep earlier records valid.
    const std::uint8_t* prev = nullptr;
    for (std::size_t i = 0; i < count && fits; ++i) {
        const std::uint8_t* r = at(i);
        // A skipped record leaves prev alone, so its weighable neighbours are compared with each
        // other.
        if (!KeyWeighable(coll, parts, r, nullptr)) continue;
        for (int k = 0; k < 2; ++k) {
            const Candidate c = Candidate(1u << k);
            if (!(fits & c)) continue;
            RecordKey(coll, c, parts, r, &key[k]);
            if (prev) {
                int cmp = CompareKeys(prevKey[k], key[k]);
                if (cmp == 0) cmp = CompareRaw(parts, prev, r);
                // Identical keys give 0 and also rule the candidate out, since the order must be
                // strict. A candidate once dropped is not tried again.
                if (cmp >= 0) fits &= ~unsigned(c), fault[k] = i;
            }
            prevKey[k].swap(key[k]);
        }
        prev = r;
    }
    // The larger position is where the last candidate fell: with faults at 3 and 7 the result is
    // 7.
    if (firstFault) *firstFault = fits ? 0 : std::max(fault[0], fault[1]);
    return fits;
}

Status BuildOrder(const Collation& coll, unsigned allowed, const std::vector<KeyPart>& parts, const RecordAt& at,
                  std::size_t count, std::vector<std::uint32_t>* order) {
    std::string what;
    // Runs before order is touched, so this refusal leaves the caller's vector unchanged.
    for (std::size_t i = 0; i < count; ++i)
        if (!KeyWeighable(coll, parts, at(i), &what))
            return Status(kErrCollation, "the sort order \"" + std::string(coll.name()) + "\" gives no known weight to " +
                                             what + " of key " + KeyText(parts, at(i)));
    const Candidate first = (allowed & kMultiLevel) ? kMultiLevel : kSingleWeight;
    // All keys in one buffer: one allocation, not one per record.
    std::string keys, key;
    // The key of record i lies between start[i] and start[i + 1]: lengths 5 and 3 give 0, 5, 8.
    std::vector<std::size_t> start(count + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        RecordKey(coll, first, parts, at(i), &key);
        keys += key;
        start[i + 1] = keys.size();
    }
    // The views point into keys, which must not change while the sort runs.
    auto keyOf = [&](std::uint32_t i) { return std::string_view(keys.data() + start[i], start[i + 1] - start[i]); };
    order->resize(count);
    for (std::size_t i = 0; i < count; ++i) (*order)[i] = std::uint32_t(i);
    std::sort(order->begin(), order->end(), [&](std::uint32_t a, std::uint32_t b) {
        int c = keyOf(a).compare(keyOf(b));
        if (c == 0) c = CompareRaw(parts, at(a), at(b));
        // Falling back to the position makes the order total, so full duplicates keep their input
        // order although std::sort is not stable.
        return c != 0 ? c < 0 : a < b;
    });
    // With both candidates allowed, first is 1 and others is 2. Byte order gives the same key
    // under either, so there is nothing to cross-check.
    const unsigned others = allowed & ~unsigned(first) & kBothCandidates;
    if (!others || coll.bytewise()) return Status::Ok();
    std::string prev;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* r = at((*order)[i]);
        RecordKey(coll, Candidate(others), parts, r, &key);
        if (i > 0) {
            int c = CompareKeys(prev, key);
            if (c == 0) c = CompareRaw(parts, at((*order)[i - 1]), r);
            // Checking neighbours is enough, because an order without a descending step between
            // neighbours has none between distant records. Equal keys pass here, unlike in
            // AscendingUnder. On this refusal order already holds the sorted positions, so callers
            // must go by the status.
            if (c > 0)
                return Status(kErrCollation, "under the sort order \"" + std::string(coll.name()) + "\" the keys " +
                                                 KeyText(parts, at((*order)[i - 1])) + " and " + KeyText(parts, r) +
                                                 " stand in one order by its multi-level weights and in the other by "
                                                 "its single weights; which one the original engine uses is not known "
                                                 "and no existing index shows it");
        }
        prev.swap(key);
    }
    return Status::Ok();
}

}  // namespace dbe::coll
