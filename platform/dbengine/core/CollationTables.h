#pragma once
// Per-byte weights of the dictionary sort orders (generated data, see CollationTables.cpp).

#include <cstdint>

namespace dbe::coll::tables {

struct Entry {
    std::uint8_t primary, secondary, tertiary;
    char expand1, expand2;     // the two letters the byte sorts as, or 0
    std::uint8_t single;       // the byte's one weight when a string is weighed byte by byte
    std::uint8_t known;        // 0: neither weight is known for this byte
};

struct Driver {
    const char* name;          // the sort-order ID string
    const Entry* entries;      // 256
    bool compresses;           // "ch" and "ll" sort as letters of their own
};

extern const Driver kDrivers[];
extern const int kDriverCount;

}  // namespace dbe::coll::tables
