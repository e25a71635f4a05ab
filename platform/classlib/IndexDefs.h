#pragma once
// Index definitions as the data-access classes hold them.

#include <QString>

#include <cstdint>
#include <vector>

enum class TIndexOption : std::uint8_t {
    ixPrimary = 0,
    ixUnique = 1,
    ixDescending = 2,
    ixCaseInsensitive = 3,
    ixExpression = 4,
};

// Five flags in one byte, bit n for TIndexOption n.
class TIndexOptions {
public:
    constexpr TIndexOptions() = default;
    constexpr TIndexOptions(std::initializer_list<TIndexOption> opts) {
        for (auto o : opts) Include(o);
    }
    static constexpr TIndexOptions FromBits(std::uint8_t bits) {
        TIndexOptions r;
        r.bits_ = bits & 0x1F;
        return r;
    }
    constexpr std::uint8_t Bits() const { return bits_; }
    constexpr bool Contains(TIndexOption o) const { return bits_ & Bit(o); }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr void Include(TIndexOption o) { bits_ |= Bit(o); }
    constexpr void Exclude(TIndexOption o) { bits_ &= std::uint8_t(~Bit(o)); }
    constexpr bool operator==(const TIndexOptions&) const = default;

private:
    static constexpr std::uint8_t Bit(TIndexOption o) { return std::uint8_t(1u << unsigned(o)); }
    std::uint8_t bits_ = 0;
};

struct TIndexDef {
    QString Name;          // empty for the Paradox primary index
    QString Fields;        // key fields separated by ";"; the expression of an ixExpression index
    TIndexOptions Options;
};

// An owning list of index definitions, in the order added.
class TIndexDefs {
public:
    // Refuses a name equal, ignoring letter case, to one already in the list (two empty names are
    // equal) with EDatabaseError "Duplicate index name '<name>'".
    TIndexDef& Add(const QString& name, const QString& fields, TIndexOptions options);
    void Clear() { items_.clear(); }
    int Count() const { return int(items_.size()); }
    const TIndexDef& Items(int i) const { return items_.at(std::size_t(i)); }
    TIndexDef& Items(int i) { return items_.at(std::size_t(i)); }
    const TIndexDef& operator[](int i) const { return Items(i); }
    // Position of the definition of that name (ignoring letter case), -1 when none.
    int IndexOf(const QString& name) const;
    // The definition of that name, nullptr when none.
    const TIndexDef* Find(const QString& name) const;

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<TIndexDef> items_;
};
