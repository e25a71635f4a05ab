#pragma once
// MDX keys. Every key is handled in its "order form": bytes of the key's length that compare with
// memcmp in the key's ascending order (character keys are their own order form; numeric BCD and date
// doubles are mapped so that bytes sort like values). Stored keys are converted to order form before
// any comparison, so numeric keys compare as values, not as the digit-count bits a writer chose.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbase/Dbf.h"
#include "dbase/Expr.h"

namespace dbe::dbase {

// Key type letters as the tag header has them: 'C', 'N', 'D', or a dBase 7 binary field type
// ('I', '+', 'O', '@') whose stored bytes already sort.
bool IsBinaryKeyType(char type);

// The digit count bits 2-6 of a numeric key's byte 1 hold. Readers ignore it, but writers differ:
// dBase writes 10 for every non-zero key, others another fixed count, the engine the significant
// digits rounded up to even (and all five bits for a negative value). Zero is 0 under every one.
struct DigitCount {
    int fixed = 0;   // 0: rounded up to even; else this count for every non-zero key
    bool operator==(const DigitCount&) const = default;
};

// Works out which digit count a tag's stored numeric keys follow; the rounded one when they are
// all zero, follow none, or there are none.
class DigitCountReader {
public:
    void Add(const std::uint8_t stored[12]);
    DigitCount Result() const;

private:
    int shared_ = -1;          // the count every non-zero key has so far; -2 once two differ
    bool even_ = true;         // every non-zero key so far follows the rounded count
};

// Stored key bytes (as in the file) -> order form, and back.
void StoredToOrder(char type, const std::uint8_t* stored, int length, std::uint8_t* order);
void OrderToStored(char type, const std::uint8_t* order, int length, std::uint8_t* stored, DigitCount digits = {});

// Order forms of numeric and date values.
void NumberTextToOrder(std::string_view text, std::uint8_t order[12]);
void DoubleToNumberOrder(double v, std::uint8_t order[12]);
void JulianToDateOrder(double jdn, std::uint8_t order[8]);

// A key readable in a message: character keys as text, others in hex.
std::string KeyForMessage(char type, const std::uint8_t* order, int length);

// What a tag is: the definition the MDX keeps and the engine reports.
struct TagDef {
    std::string name;
    std::string expression;
    std::string forExpression;   // empty: none
    bool unique = false;
    bool descending = false;
    bool distinct = false;       // dBase 7 primary key (flag 0x20)
    char keyType = 'C';
    int keyLength = 0;
};

// A tag's key and FOR condition compiled against a table, evaluated record by record.
class KeyMaker {
public:
    // Compiles the tag's expressions. With `fromFile`, keyType/keyLength are those of an existing
    // tag header and must agree with the expression; without, they are filled in from it.
    static Status Create(const DbfHeader& header, TagDef* def, bool fromFile, std::unique_ptr<KeyMaker>* out);

    bool Qualifies(const std::uint8_t* rec) const;
    // Writes the record's key in order form (keyLength bytes).
    void Key(const std::uint8_t* rec, std::uint8_t* order) const;

    char keyType() const { return type_; }
    int keyLength() const { return length_; }

private:
    KeyMaker() = default;

    const DbfHeader* header_ = nullptr;
    char type_ = 'C';
    int length_ = 0;
    int plainField_ = -1;            // a plain field reference is read directly
    std::unique_ptr<Expr> expr_;
    std::unique_ptr<Expr> for_;
};

// The fields of a table as the expression evaluator wants them.
std::vector<ExprField> ExprFields(const DbfHeader& header);

// Index of the field that is the whole of `expression` (one identifier, optionally after ALIAS->),
// or -1.
int PlainFieldOf(const DbfHeader& header, const std::string& expression);

}  // namespace dbe::dbase
