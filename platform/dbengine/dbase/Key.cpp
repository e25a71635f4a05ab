/*
 * Builds index keys from table records and converts them between an order form, whose bytes sort
 * as the values do, and the stored form. KeyMaker::Create settles a tag's key type and length;
 * Qualifies and Key then work on single records, reading plain fields directly and other keys
 * through the compiled expression. Numbers from field text, doubles and stored keys all pass
 * through DigitsToOrder and so end in one format. DigitCountReader learns how a tag writes its
 * digit counts, and OrderToStored takes that result to write new keys alike.
 */
#include "dbase/Key.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "dbase/ExprValues.h"

namespace dbe::dbase {
namespace {

// The first byte of a numeric order key puts negatives below zero and zero below positives before
// any other byte counts.
constexpr std::uint8_t kNegative = 0x00, kZero = 0x80, kPositive = 0xFF;

// Sign, exponent byte and decimal digits (leading zeros lower the exponent) -> numeric order form.
void DigitsToOrder(bool negative, int exponent, std::string_view digits, std::uint8_t order[12]) {
    std::memset(order, 0, 12);
    std::size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) {
        order[0] = kZero;
        return;
    }
    // Each skipped zero moves the point: digits 0050 with exponent 54 become 50 with 52, so both
    // spellings of a number give the same bytes.
    exponent -= int(first);
    // Pinned to one byte, because wrapping would put a huge number among the small ones.
    exponent = exponent < 0 ? 0 : exponent > 255 ? 255 : exponent;
    std::uint8_t nib[20] = {};
    // Digits after the twentieth are cut, not rounded, so numbers that differ only there share a
    // key.
    for (std::size_t i = first, k = 0; i < digits.size() && k < 20; ++i, ++k) nib[k] = std::uint8_t(digits[i] - '0');
    order[0] = negative ? kNegative : kPositive;
    order[1] = std::uint8_t(exponent);
    for (int b = 0; b < 10; ++b) order[2 + b] = std::uint8_t((nib[2 * b] << 4) | nib[2 * b + 1]);
    // The complement makes larger magnitudes sort first among negatives. For -12.5, exponent 54
    // and digits 125 give 36 12 50, which become C9 ED AF; the marker byte stays 00.
    if (negative)
        for (int b = 1; b < 12; ++b) order[b] = std::uint8_t(255 - order[b]);
}

std::uint64_t LoadLE64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void DoubleBitsToOrder(double d, std::uint8_t order[8]) {
    if (d == 0 || std::isnan(d)) d = 0;   // one zero, so -0.0 and 0.0 are the same key
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    bits = (bits >> 63) ? ~bits : (bits | (1ull << 63));
    for (int i = 0; i < 8; ++i) order[i] = std::uint8_t(bits >> (56 - 8 * i));
}

double OrderToDouble(const std::uint8_t order[8]) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | order[i];
    bits = (bits >> 63) ? (bits & ~(1ull << 63)) : ~bits;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Lets the evaluator read a record in place. Field returns views into the record buffer, and its
// index follows header order, which ExprFields keeps.
class RawRecord final : public RecordAccess {
public:
    RawRecord(const DbfHeader& h, const std::uint8_t* rec) : h_(h), rec_(rec) {}
    std::string_view Field(int index) const override {
        const DbfField& f = h_.fields[std::size_t(index)];
        return std::string_view(reinterpret_cast<const char*>(rec_ + f.offset), std::size_t(f.length));
    }
    bool Deleted() const override { return rec_[0] == '*'; }

private:
    const DbfHeader& h_;
    const std::uint8_t* rec_;
};

bool KeyTypesAgree(char fileType, char exprType) {
    if (fileType == exprType) return true;
    const bool fileLong = fileType == 'I' || fileType == '+', exprLong = exprType == 'I' || exprType == '+';
    return fileLong && exprLong;
}

}  // namespace

bool IsBinaryKeyType(char type) { return type == 'I' || type == '+' || type == 'O' || type == '@'; }

// A stored number has its exponent in byte 0, the sign in bit 7 and the digit count in bits 2 to 6
// of byte 1, then 20 packed digits. Types other than the 12-byte N and 8-byte D are copied
// unchanged.
void StoredToOrder(char type, const std::uint8_t* stored, int length, std::uint8_t* order) {
    if (type == 'N' && length == 12) {
        const bool zero = ((stored[1] >> 2) & 0x1F) == 0;
        char digits[20];
        for (int b = 2; b < 12; ++b) {
            digits[2 * (b - 2)] = char('0' + std::min(9, stored[b] >> 4));
            digits[2 * (b - 2) + 1] = char('0' + std::min(9, stored[b] & 15));
        }
        // A count of 0 means zero whatever the digit bytes hold; the empty view sends
        // DigitsToOrder into its zero branch.
        DigitsToOrder((stored[1] & 0x80) != 0, stored[0], std::string_view(digits, zero ? 0 : 20), order);
    } else if (type == 'D' && length == 8) {
        const std::uint64_t bits = LoadLE64(stored);
        double d;
        std::memcpy(&d, &bits, 8);
        DoubleBitsToOrder(d, order);
    } else {
        std::memcpy(order, stored, std::size_t(length));
    }
}

// Tests two explanations of the stored count side by side. shared_ is the one count seen so far,
// -1 before the first and -2 once two keys differ. even_ stays true while each count is what
// OrderToStored would work out by itself.
void DigitCountReader::Add(const std::uint8_t stored[12]) {
    const int count = (stored[1] >> 2) & 0x1F;
    int significant = 0;
    for (int b = 2; b < 12; ++b) {
        if (stored[b] >> 4) significant = 2 * (b - 2) + 1;
        if (stored[b] & 15) significant = 2 * (b - 2) + 2;
    }
    if (count == 0 || significant == 0) return;   // zero
    shared_ = shared_ == -1 || shared_ == count ? count : -2;
    const int rounded = (stored[1] & 0x80) ? 0x1F : (significant + 1) / 2 * 2;
    even_ = even_ && count == rounded;
}

// If all keys have 3 digits and count 4, rounding explains them and the default is returned. The
// same keys with count 18 clear even_ and give a fixed 18.
DigitCount DigitCountReader::Result() const {
    // Where rounding explains the keys too, a count below ten (short values) or the negative one
    // says rounding.
    if (shared_ >= 0 && !(even_ && (shared_ < 10 || shared_ > 20))) return DigitCount{shared_};
    return DigitCount{};
}

// Reverses StoredToOrder except for the digit count, which the order form does not carry: it comes
// from digits.fixed, or from the key's own digits when that is 0.
void OrderToStored(char type, const std::uint8_t* order, int length, std::uint8_t* stored, DigitCount digits) {
    if (type == 'N' && length == 12) {
        std::memset(stored, 0, 12);
        if (order[0] == kZero) {
            // 0x34 is 52, the exponent of a number with no digits before the point; the count bits
            // in byte 1 stay 0, which is what marks zero.
            stored[0] = 0x34;
            stored[1] = 0x01;
            return;
        }
        const bool negative = order[0] == kNegative;
        int significant = 0;
        for (int b = 2; b < 12; ++b) {
            stored[b] = negative ? std::uint8_t(255 - order[b]) : order[b];
            if (stored[b] >> 4) significant = 2 * (b - 2) + 1;
            if (stored[b] & 15) significant = 2 * (b - 2) + 2;
        }
        stored[0] = negative ? std::uint8_t(255 - order[1]) : order[1];
        // 12.5 has 3 significant digits, rounded up to 4, so byte 1 becomes 4 << 2 | 1 = 0x11. For
        // -12.5 the count 0x1F and the sign bit give 0xFD.
        const int count = digits.fixed ? digits.fixed : negative ? 0x1F : (significant + 1) / 2 * 2;
        stored[1] = std::uint8_t((negative ? 0x80 : 0) | (count << 2) | 0x01);
    } else if (type == 'D' && length == 8) {
        const double d = OrderToDouble(order);
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        for (int i = 0; i < 8; ++i) stored[i] = std::uint8_t(bits >> (8 * i));
    } else {
        std::memcpy(stored, order, std::size_t(length));
    }
}

// Works on the digits themselves and not through a double, so up to 20 of them survive. Reading
// stops at the first character that does not fit, and text without digits gives the zero key.
// intDigits places the point relative to the first non-zero digit: 12.50 gives 2 and exponent 54,
// 0.05 gives -1 and exponent 51.
void NumberTextToOrder(std::string_view text, std::uint8_t order[12]) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\0')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    while (i < text.size() && text[i] == ' ') ++i;
    char digitBuf[64];
    std::size_t nDigits = 0;
    int intDigits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            // Leading zeros carry no digit; they only move the decimal point.
            if (nDigits == 0 && c == '0') {
                if (point) --intDigits;
            } else {
                // Digits that no longer fit the buffer still count in intDigits, so the magnitude
                // stays right.
                if (nDigits < sizeof digitBuf) digitBuf[nDigits++] = c;
                if (!point) ++intDigits;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        int sign = 1, e = 0;
        std::size_t k = i + 1;
        if (k < text.size() && (text[k] == '-' || text[k] == '+')) sign = text[k++] == '-' ? -1 : 1;
        // The bound keeps e far from int overflow; DigitsToOrder pins the resulting exponent.
        for (; k < text.size() && text[k] >= '0' && text[k] <= '9' && e < 1000; ++k) e = e * 10 + (text[k] - '0');
        intDigits += sign * e;
    }
    DigitsToOrder(negative, 52 + intDigits, std::string_view(digitBuf, nDigits), order);
}

void DoubleToNumberOrder(double v, std::uint8_t order[12]) {
    if (!std::isfinite(v) || v == 0) {
        DigitsToOrder(false, 52, "", order);
        return;
    }
    // 15 significant digits: what a double holds without noise such as 0.30000000000000004.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    const int exp10 = *p == 'e' ? std::atoi(p + 1) : 0;
    DigitsToOrder(v < 0, 52 + exp10 + 1, digits, order);
}

void JulianToDateOrder(double jdn, std::uint8_t order[8]) { DoubleBitsToOrder(jdn, order); }

std::string KeyForMessage(char type, const std::uint8_t* order, int length) {
    if (type == 'C') {
        std::string s = "\"";
        for (int i = 0; i < length; ++i) s += (order[i] >= 0x20 && order[i] < 0x7F) ? char(order[i]) : '?';
        while (s.size() > 1 && s.back() == ' ') s.pop_back();
        return s + "\"";
    }
    if (type == 'N' && length == 12) {
        if (order[0] == kZero) return "0";
        const bool negative = order[0] == kNegative;
        std::string digits;
        for (int b = 2; b < 12; ++b) {
            const int v = negative ? 255 - order[b] : order[b];
            digits += char('0' + std::min(9, v >> 4));
            digits += char('0' + std::min(9, v & 15));
        }
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        // Takes off the bias of 52. With digits 125, a result of 2 gives 12.5, 4 gives 1250 and -1
        // gives 0.0125.
        const int intDigits = (negative ? 255 - order[1] : order[1]) - 52;
        std::string s;
        if (intDigits <= 0) s = "0." + std::string(std::size_t(-intDigits), '0') + digits;
        else if (std::size_t(intDigits) >= digits.size()) s = digits + std::string(intDigits - digits.size(), '0');
        else s = digits.substr(0, std::size_t(intDigits)) + "." + digits.substr(std::size_t(intDigits));
        return (negative ? "-" : "") + s;
    }
    if (type == 'D' && length == 8) {
        const double jdn = OrderToDouble(order);
        if (jdn == 0) return "blank date";
        // Civil date from the day number (the inverse of the formula above).
        long a = long(jdn) + 32044, b = (4 * a + 3) / 146097, c = a - 146097 * b / 4;
        // Years are counted from March here, so the leap day falls last. Day 2451545 gives m = 10,
        // which comes out as 2000-01-01.
        long d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
        char buf[80];
        std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld", 100 * b + d - 4800 + m / 10, m + 3 - 12 * (m / 10),
                      e - (153 * m + 2) / 5 + 1);
        return buf;
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < length; ++i) {
        s += hex[order[i] >> 4];
        s += hex[order[i] & 15];
    }
    return s;
}

std::vector<ExprField> ExprFields(const DbfHeader& header) {
    std::vector<ExprField> out;
    out.reserve(header.fields.size());
    for (const DbfField& f : header.fields) out.push_back(ExprField{f.name, f.type, f.length, f.decimals});
    return out;
}

// CUST->NAME gives the index of NAME, with the alias dropped unchecked. UPPER(NAME) fails on its
// parenthesis, and the -1 makes Create compile it as an expression.
int PlainFieldOf(const DbfHeader& header, const std::string& expression) {
    std::string_view s = expression;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    const std::size_t arrow = s.find("->");
    if (arrow != std::string_view::npos) s.remove_prefix(arrow + 2);
    if (s.empty()) return -1;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return -1;
    return header.FieldIndex(s);
}

// def is both input and output: a new tag receives its key type and length here, while one from a
// file must already agree with its expression. *out and def are changed only after the checks
// pass. The KeyMaker keeps a pointer to header, which must outlive it.
Status KeyMaker::Create(const DbfHeader& header, TagDef* def, bool fromFile, std::unique_ptr<KeyMaker>* out) {
    std::unique_ptr<KeyMaker> km(new KeyMaker());
    km->header_ = &header;
    const std::vector<ExprField> fields = ExprFields(header);
    const int plain = PlainFieldOf(header, def->expression);
    if (plain >= 0) {
        const DbfField& f = header.fields[std::size_t(plain)];
        km->plainField_ = plain;
        switch (f.type) {
        case 'C': km->type_ = 'C'; km->length_ = f.length; break;
        case 'N': case 'F': km->type_ = 'N'; km->length_ = 12; break;
        case 'D': km->type_ = 'D'; km->length_ = 8; break;
        case 'I': case '+': case 'O': case '@': km->type_ = f.type; km->length_ = f.length; break;
        default:
            return Status(kErrExpression, "field " + f.name + " of type " + std::string(1, f.type) +
                          " cannot be an index key");
        }
    } else {
        Status st = Expr::Compile(def->expression, fields, &km->expr_);
        if (!st.ok()) return st;
        switch (km->expr_->type()) {
        case Value::Kind::kChar: km->type_ = 'C'; km->length_ = km->expr_->charLength(); break;
        case Value::Kind::kNumeric: km->type_ = 'N'; km->length_ = 12; break;
        case Value::Kind::kDate: km->type_ = 'D'; km->length_ = 8; break;
        case Value::Kind::kLogical:
            return Status(kErrExpression, "the key expression " + def->expression + " is logical; keys are "
                          "character, numeric or date");
        }
    }
    if (km->type_ == 'C' && (km->length_ < 1 || km->length_ > 100))
        return Status(kErrExpression, "the key expression " + def->expression + " gives keys of " +
                      std::to_string(km->length_) + " bytes; keys hold 1 to 100");
    if (!def->forExpression.empty()) {
        Status st = Expr::Compile(def->forExpression, fields, &km->for_);
        if (!st.ok()) return st;
        if (km->for_->type() != Value::Kind::kLogical)
            return Status(kErrExpression, "the FOR condition " + def->forExpression + " is not logical");
    }
    if (fromFile) {
        // Keys of another type or length could not be compared with those already in the tag.
        if (!KeyTypesAgree(def->keyType, km->type_) || def->keyLength != km->length_)
            return Status(kErrIndexOutOfDate, "the tag holds keys of type " + std::string(1, def->keyType) + ", " +
                          std::to_string(def->keyLength) + " bytes, but its expression gives type " +
                          std::string(1, km->type_) + ", " + std::to_string(km->length_) + " bytes");
        km->type_ = def->keyType;
    } else {
        def->keyType = km->type_;
        def->keyLength = km->length_;
    }
    *out = std::move(km);
    return Status::Ok();
}

// Without a FOR condition each record qualifies, deleted ones included, since the deletion flag is
// not looked at here.
bool KeyMaker::Qualifies(const std::uint8_t* rec) const {
    if (!for_) return true;
    return for_->Eval(RawRecord(*header_, rec)).logical;
}

// order needs room for the tag's key length, and the bytes written carry no terminator.
void KeyMaker::Key(const std::uint8_t* rec, std::uint8_t* order) const {
    if (plainField_ >= 0) {
        const DbfField& f = header_->fields[std::size_t(plainField_)];
        const std::uint8_t* p = rec + f.offset;
        switch (type_) {
        case 'N':
            NumberTextToOrder(std::string_view(reinterpret_cast<const char*>(p), std::size_t(f.length)), order);
            return;
        case 'D':
            // The same reading as the expression evaluator's, so that WHEN and DTOS(WHEN) agree.
            JulianToDateOrder(exprvalues::DateFromField(std::string_view(reinterpret_cast<const char*>(p),
                                                                         std::size_t(f.length))),
                              order);
            return;
        default: {
            const int n = std::min(f.length, length_);
            std::memcpy(order, p, std::size_t(n));
            if (n < length_) std::memset(order + n, ' ', std::size_t(length_ - n));
            return;
        }
        }
    }
    const Value v = expr_->Eval(RawRecord(*header_, rec));
    switch (type_) {
    case 'N':
        // A field's value passed through (IIF) keeps all of its digits; a double holds only 15.
        if (!v.str.empty()) NumberTextToOrder(v.str, order);
        else DoubleToNumberOrder(v.num, order);
        return;
    case 'D': JulianToDateOrder(v.num, order); return;
    default: {
        // TRIM can give fewer than length_ bytes, so blanks fill the rest; the minimum keeps the
        // copy inside the key.
        const std::size_t n = std::min(v.str.size(), std::size_t(length_));
        std::memcpy(order, v.str.data(), n);
        if (n < std::size_t(length_)) std::memset(order + n, ' ', std::size_t(length_) - n);
        return;
    }
    }
}

}  // namespace dbe::dbase
