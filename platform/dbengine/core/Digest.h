#pragma once
// An order-independent digest of a multiset of (bytes, number) items: two independent 64-bit hashes
// of each item, summed, and the count. An index and the records it was built from agree on their
// digests when they hold the same items, whatever order either visits them in; a difference is then
// looked for by the exact comparison, which names it.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dbe {

class MultisetDigest {
public:
    void Add(const std::uint8_t* bytes, std::size_t len, std::uint64_t number) {
        std::uint64_t h1 = number ^ 0x9E3779B97F4A7C15ull, h2 = ~number ^ (std::uint64_t(len) << 32);
        std::size_t i = 0;
        for (; i + 8 <= len; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, bytes + i, 8);
            h1 = Mix1(h1 ^ w);
            h2 = Rotl(h2 ^ (w * 0xC2B2AE3D27D4EB4Full), 31) * 0x9FB21C651E98DF25ull;
        }
        if (i < len) {
            std::uint64_t w = 0;
            std::memcpy(&w, bytes + i, len - i);
            w ^= std::uint64_t(len - i) << 59;
            h1 = Mix1(h1 ^ w);
            h2 = Rotl(h2 ^ (w * 0xC2B2AE3D27D4EB4Full), 31) * 0x9FB21C651E98DF25ull;
        }
        sum1_ += Mix1(h1 + len);
        sum2_ += Mix2(h2);
        ++count_;
    }
    std::uint64_t count() const { return count_; }
    bool operator==(const MultisetDigest& o) const {
        return sum1_ == o.sum1_ && sum2_ == o.sum2_ && count_ == o.count_;
    }

private:
    static std::uint64_t Rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
    static std::uint64_t Mix1(std::uint64_t x) {
        x ^= x >> 30;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 27;
        x *= 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }
    static std::uint64_t Mix2(std::uint64_t x) {
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        x *= 0xC4CEB9FE1A85EC53ull;
        return x ^ (x >> 33);
    }
    std::uint64_t sum1_ = 0, sum2_ = 0, count_ = 0;
};

}  // namespace dbe
