/*
 * Compiles dBase key and condition expressions from text into a tree of nodes and evaluates that
 * tree against records. The text is first cut into a complete token list; a recursive descent
 * parser then builds the tree from it, with one method for each level of precedence. Operand
 * types, argument counts and result lengths are settled during parsing, so evaluation does no type
 * checks and reports no errors: it puts 0 or an empty string where a result cannot be formed. The
 * finished tree keeps copies of what it needs, while field contents come from the RecordAccess
 * passed to each evaluation.
 */
#include "dbase/Expr.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dbase/ExprValues.h"

namespace dbe::dbase {

namespace {

namespace ev = exprvalues;
using Kind = Value::Kind;

// Expressions come from index files, so any of them may be garbage: these bound the work.
constexpr size_t kMaxText = 4096;
// Counts open ParseOr calls, nested .NOT. and unary signs together. The outermost ParseOr is 1, so
// 63 nested parentheses pass and the 64th is refused.
constexpr int kMaxParseDepth = 64;
// Needed besides the parse depth because a chain such as A+B+C is read in a loop but grows a tree
// one level deeper per operator. Evaluating and destroying the tree recurse that deep. A chain of
// 128 plain terms has height 128 and is the longest that passes.
constexpr int kMaxTreeHeight = 128;
// Also keeps the length sums in ParseSum small enough for an int.
constexpr int kMaxCharLength = 65535;

// Changes ASCII letters alone, whatever the locale, so bytes of 0x80 and above go through UPPER
// unchanged.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = UpperAscii(c);
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

const char* KindName(Kind k) {
    switch (k) {
    case Kind::kChar: return "character";
    case Kind::kNumeric: return "numeric";
    case Kind::kDate: return "date";
    case Kind::kLogical: return "logical";
    }
    return "?";
}

// A double as a count or position, without undefined conversions of huge values or NaN.
long ToLong(double v) {
    // NaN is the one value that differs from itself. It has to be caught here, as clamp would let
    // it through to the conversion.
    if (!(v == v)) return 0;
    // One billion fits a long even where that has 32 bits. The fraction is dropped toward zero:
    // 3.9 gives 3 and -3.9 gives -3.
    return long(std::trunc(std::clamp(v, -1e9, 1e9)));
}

// dBase stops with an error on an overflow or a division by zero; a key still needs a value.
double Finite(double v) { return std::isfinite(v) ? v : 0; }

Value Char(std::string s) {
    Value v;
    v.kind = Kind::kChar;
    v.str = std::move(s);
    return v;
}
Value Number(double n) {
    Value v;
    v.kind = Kind::kNumeric;
    v.num = n;
    return v;
}
// Day number 0 acts as the blank date: adding days to it or subtracting days from it gives 0
// again.
Value Date(double jdn) {
    Value v;
    v.kind = Kind::kDate;
    v.num = jdn;
    return v;
}
Value Logical(bool b) {
    Value v;
    v.kind = Kind::kLogical;
    v.logical = b;
    return v;
}

// ---------------------------------------------------------------------------------------------
// The tree

class Node {
public:
    // A parent works out its own length, constancy and height from its children's, so these are
    // fixed at construction and stay const.
    Node(Kind kind, int length, bool constant, int height) : kind(kind), length(length), constant(constant), height(height) {}
    virtual ~Node() = default;
    virtual Value Eval(const RecordAccess& r) const = 0;

    const Kind kind;
    const int length;     // character results: the fixed key length
    const bool constant;  // reads no record
    const int height;
};
using NodePtr = std::unique_ptr<Node>;

// What constant subexpressions are evaluated against.
class NoRecord final : public RecordAccess {
public:
    // ConstantNumber evaluates a node against this after checking its constant flag, and such a
    // tree has nothing but literals at its leaves, so the empty result is not used as field data.
    std::string_view Field(int) const override { return {}; }
    bool Deleted() const override { return false; }
};

class LiteralNode final : public Node {
public:
    // The base class is initialized before value_, so v.str.size() is read while v still holds its
    // string. Moving v earlier would lose the length.
    explicit LiteralNode(Value v) : Node(v.kind, int(v.str.size()), true, 1), value_(std::move(v)) {}
    Value Eval(const RecordAccess&) const override { return value_; }

private:
    Value value_;
};

Kind FieldKind(char type) {
    switch (type) {
    case 'C': return Kind::kChar;
    case 'D': return Kind::kDate;
    case 'L': return Kind::kLogical;
    default: return Kind::kNumeric;  // N F I + O
    }
}

class FieldNode final : public Node {
public:
    // A length is reported for type C alone; the other kinds have no fixed character length and
    // report 0.
    FieldNode(int index, char type, int length)
        : Node(FieldKind(type), type == 'C' ? length : 0, false, 1), index_(index), type_(type), fieldLength_(length) {}

    Value Eval(const RecordAccess& r) const override {
        const std::string_view raw = r.Field(index_);
        switch (type_) {
        // A longer value is cut to the declared field length, so the text cannot outgrow the
        // node's length. A shorter one is not padded here.
        case 'C': return Char(std::string(raw.substr(0, size_t(fieldLength_))));
        case 'D': return Date(ev::DateFromField(raw));
        // Anything else, including an empty value, a blank or a question mark, counts as false.
        case 'L': return Logical(!raw.empty() && (raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y'));
        case 'N':
        case 'F': {
            Value v = Number(0);
            // The conversion also gets v.str to write to, so a numeric field can carry text beside
            // its number, as the integer case below does. Results of arithmetic have an empty str.
            v.num = ev::NumberFromField(raw, &v.str);
            return v;
        }
        case 'I':
        case '+': {
            // A record access that hands out too few bytes yields 0 instead of a read past the end
            // of the view.
            if (raw.size() < 4) return Number(0);
            std::uint32_t u = 0;
            for (int i = 0; i < 4; ++i) u = (u << 8) | std::uint8_t(raw[size_t(i)]);
            // The four bytes are big-endian with the sign bit flipped, so that they sort as plain
            // bytes. 80 00 00 05 becomes 5, and 7F FF FF FF becomes FFFFFFFF, which is -1.
            Value v = Number(double(std::int32_t(u ^ 0x80000000u)));
            v.str = std::to_string(std::int64_t(v.num));
            return v;
        }
        case 'O': {
            if (raw.size() < 8) return Number(0);
            std::uint64_t u = 0;
            // The bytes BF F0 followed by six zeros have the top bit set; clearing it gives
            // 3FF0000000000000, which is 1.0. The bytes 40 0F followed by six FF are inverted to
            // BFF0000000000000, which is -1.0.
            for (int i = 0; i < 8; ++i) u = (u << 8) | std::uint8_t(raw[size_t(i)]);
            // Stored so that the bytes sort: positive values have the sign bit set, negative ones are inverted.
            u = (u & 0x8000000000000000ull) ? (u & ~0x8000000000000000ull) : ~u;
            double d;
            static_assert(sizeof d == sizeof u);
            // Copying the bits is the defined way to reinterpret them; reading u through a double
            // pointer would break the aliasing rules.
            std::memcpy(&d, &u, sizeof d);
            // Stored bits can also spell an infinity or NaN, which would upset later comparisons,
            // so those become 0.
            return Number(Finite(d));
        }
        }
        return Number(0);
    }

private:
    int index_;
    char type_;
    int fieldLength_;
};

// Not marked constant although it has no operands: the answer depends on the record, and a
// constant node may be evaluated at compile time without one.
class DeletedNode final : public Node {
public:
    DeletedNode() : Node(Kind::kLogical, 0, false, 1) {}
    Value Eval(const RecordAccess& r) const override { return Logical(r.Deleted()); }
};

// The operators are already split by operand type. A plus sign turns into kConcat, kAdd, kDatePlus
// or kNumPlusDate in ParseSum, which is why evaluation need not look at the kinds again.
enum class Op {
    kNeg, kNot,
    kConcat, kConcatMove, kAdd, kSub, kMul, kDiv, kDatePlus, kNumPlusDate, kDateMinus, kDateDiff,
    kEq, kExactEq, kNe, kLt, kLe, kGt, kGe, kContains,
    kAnd, kOr,
    kUpper, kLower, kTrim, kLtrim, kSubstr, kLeft, kRight, kStr, kDtos, kDtoc, kVal, kIif,
};

int MaxHeight(const std::vector<NodePtr>& args) {
    int h = 0;
    for (const NodePtr& a : args) h = std::max(h, a->height);
    return h;
}

bool AllConstant(const std::vector<NodePtr>& args) {
    return std::all_of(args.begin(), args.end(), [](const NodePtr& a) { return a->constant; });
}

// Character comparison with SET EXACT OFF: the left side is compared over the length of the right
// side (blank-padded if shorter), so "ABC" = "AB" holds and an empty right side equals anything.
int CompareChar(const std::string& a, const std::string& b) {
    for (size_t i = 0; i < b.size(); ++i) {
        const unsigned char ca = i < a.size() ? std::uint8_t(a[i]) : std::uint8_t(' ');
        const unsigned char cb = std::uint8_t(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

// Looks at the kind of a alone; ParseRelation has made sure that b is of the same kind. False
// sorts before true.
int Compare(const Value& a, const Value& b) {
    switch (a.kind) {
    case Kind::kChar: return CompareChar(a.str, b.str);
    case Kind::kLogical: return a.logical == b.logical ? 0 : (a.logical ? 1 : -1);
    default: return a.num < b.num ? -1 : (a.num > b.num ? 1 : 0);
    }
}

class OpNode final : public Node {
public:
    // The base class reads args for constancy and height before the member args_ takes them over,
    // the same order that LiteralNode depends on.
    OpNode(Op op, Kind kind, int length, std::vector<NodePtr> args, long n1 = 0, long n2 = 0)
        : Node(kind, length, AllConstant(args), MaxHeight(args) + 1), op_(op), args_(std::move(args)), n1_(n1), n2_(n2) {}

    Value Eval(const RecordAccess& r) const override {
        // These three come before the shared evaluation of the first operand because they must not
        // evaluate everything: .AND. and .OR. stop once the left side decides, and IIF runs just
        // the chosen branch.
        switch (op_) {
        case Op::kAnd: return Logical(Arg(0, r).logical && Arg(1, r).logical);
        case Op::kOr: return Logical(Arg(0, r).logical || Arg(1, r).logical);
        case Op::kIif: return Arg(0, r).logical ? Arg(1, r) : Arg(2, r);
        default: break;
        }
        Value a = Arg(0, r);
        switch (op_) {
        case Op::kNeg: return Number(-a.num);
        case Op::kNot: return Logical(!a.logical);
        case Op::kUpper:
            for (char& c : a.str) c = UpperAscii(c);
            return a;
        case Op::kLower:
            for (char& c : a.str) c = LowerAscii(c);
            return a;
        case Op::kTrim:
            // For an all-blank string the search returns npos, and npos + 1 wraps to 0, so the
            // whole string is erased.
            a.str.erase(a.str.find_last_not_of(' ') + 1);
            return a;
        case Op::kLtrim:
            // An all-blank string gives npos here too; min turns that into the size, so everything
            // goes.
            a.str.erase(0, std::min(a.str.find_first_not_of(' '), a.str.size()));
            return a;
        case Op::kSubstr: {
            // A start below 1 counts as 1. SUBSTR("ABCDE", 2, 3) has start 2 and count 3 and takes
            // three characters from index 1, "BCD".
            long start = std::max(1L, ToLong(Arg(1, r).num));
            long count = args_.size() > 2 ? ToLong(Arg(2, r).num) : length;
            // Keeps a computed count within the length the parser promised for this node, so the
            // text cannot become longer than the key field.
            count = std::clamp(count, 0L, long(length));
            // The text can be shorter than its declared length, after a TRIM for example. Without
            // this test, substr would throw for a start beyond its end.
            if (start > long(a.str.size())) return Char({});
            return Char(a.str.substr(size_t(start - 1), size_t(count)));
        }
        case Op::kLeft: {
            const long count = std::clamp(ToLong(Arg(1, r).num), 0L, long(length));
            return Char(a.str.substr(0, size_t(count)));
        }
        case Op::kRight: {
            const size_t count = size_t(std::clamp(ToLong(Arg(1, r).num), 0L, long(length)));
            // RIGHT("ABCDE", 2) skips 5 - 2 = 3 characters and gives "DE". A count as large as the
            // text returns all of it, which also keeps the subtraction from wrapping.
            return Char(count >= a.str.size() ? a.str : a.str.substr(a.str.size() - count));
        }
        // Length and decimals were checked and stored by BuildCall; they are not evaluated for
        // each record.
        case Op::kStr: return Char(ev::FormatStr(a.num, int(n1_), int(n2_)));
        case Op::kDtos: return Char(ev::Dtos(a.num));
        case Op::kDtoc: return Char(ev::Dtoc(a.num));
        case Op::kVal: return Number(Finite(ev::LeadingNumber(a.str)));
        default: break;
        }
        // The operators with a single operand have returned by now, so a second argument exists.
        const Value b = Arg(1, r);
        switch (op_) {
        case Op::kConcat: return Char(a.str + b.str);
        case Op::kConcatMove: {
            // The left side's trailing blanks go to the end of the result.
            const size_t kept = a.str.find_last_not_of(' ') + 1;
            // With "AB  " and "CD", kept is 2, the joined text is "ABCD", and the two blanks
            // follow it: "ABCD  ". The total length is the same as for a plain concatenation.
            std::string s = a.str.substr(0, kept) + b.str;
            s.append(a.str.size() - kept, ' ');
            return Char(std::move(s));
        }
        case Op::kAdd: return Number(Finite(a.num + b.num));
        case Op::kSub: return Number(Finite(a.num - b.num));
        case Op::kMul: return Number(Finite(a.num * b.num));
        // The divisor is tested first, so x / 0 gives 0 without dividing.
        case Op::kDiv: return Number(b.num == 0 ? 0 : Finite(a.num / b.num));
        // A blank date stays blank however many days are added. Days are whole, so adding 1.9
        // moves the date by 1.
        case Op::kDatePlus: return Date(a.num == 0 ? 0 : Finite(a.num + std::trunc(b.num)));
        case Op::kNumPlusDate: return Date(b.num == 0 ? 0 : Finite(b.num + std::trunc(a.num)));
        case Op::kDateMinus: return Date(a.num == 0 ? 0 : Finite(a.num - std::trunc(b.num)));
        case Op::kDateDiff: return Number(a.num - b.num);
        case Op::kEq: return Logical(Compare(a, b) == 0);
        // Strings must match in full here, trailing blanks included: "AB" == "AB " is false, while
        // a single = would follow the rule of CompareChar.
        case Op::kExactEq: return Logical(a.kind == Kind::kChar ? a.str == b.str : Compare(a, b) == 0);
        case Op::kNe: return Logical(Compare(a, b) != 0);
        case Op::kLt: return Logical(Compare(a, b) < 0);
        case Op::kLe: return Logical(Compare(a, b) <= 0);
        case Op::kGt: return Logical(Compare(a, b) > 0);
        case Op::kGe: return Logical(Compare(a, b) >= 0);
        // The left side is looked for inside the right. find would report an empty string as
        // present at position 0, so that case is set to false explicitly.
        case Op::kContains: return Logical(!a.str.empty() && b.str.find(a.str) != std::string::npos);
        default: return a;
        }
    }

private:
    Value Arg(size_t i, const RecordAccess& r) const { return args_[i]->Eval(r); }

    Op op_;
    std::vector<NodePtr> args_;
    long n1_, n2_;  // STR's length and decimals
};

// Owns the tree. Evaluation is const and changes nothing in it, and charLength is 0 for results
// that are not text.
class CompiledExpr final : public Expr {
public:
    explicit CompiledExpr(NodePtr root) : root_(std::move(root)) {}
    Value::Kind type() const override { return root_->kind; }
    int charLength() const override { return root_->kind == Kind::kChar ? root_->length : 0; }
    Value Eval(const RecordAccess& record) const override { return root_->Eval(record); }

private:
    NodePtr root_;
};

// ---------------------------------------------------------------------------------------------
// Reading the text

// The expression as an error message shows it: it may be garbage from a damaged file.
std::string Shown(std::string_view text) {
    // Control characters become question marks and the text is cut at 120 characters, so a damaged
    // file cannot flood or garble a message.
    std::string shown;
    for (const char c : text.substr(0, 120)) shown += (std::uint8_t(c) < 0x20 || c == 0x7F) ? '?' : c;
    if (text.size() > 120) shown += "...";
    return shown;
}

struct Token {
    enum Type { kEnd, kIdent, kNumber, kString, kOp, kDotWord } type = kEnd;
    std::string text;  // identifier as spelled, string contents, operator, or the upper-case dot word
    size_t pos = 0;
};

class Parser {
public:
    // The text, the field list and the alias are held as views and references, so they must stay
    // alive until Parse returns.
    Parser(std::string_view text, const std::vector<ExprField>& fields, std::string_view alias)
        : text_(text), fields_(fields), alias_(alias) {}

    Status Parse(NodePtr* out) {
        // Checked before lexing, so the number of tokens is bounded as well.
        if (text_.size() > kMaxText)
            return Status(kErrExpression, "expression is longer than " + std::to_string(kMaxText) + " characters");
        DBE_RETURN_IF_ERROR(Lex());
        // Lex adds the end token even for blank text, so a single token means that there was
        // nothing else.
        if (tokens_.size() == 1) return Error("expression is empty");
        DBE_RETURN_IF_ERROR(ParseOr(out));
        // ParseOr stops at the first token it cannot use. In "A B" that is B, which would be
        // ignored without this test.
        if (Peek().type != Token::kEnd) return Error("unexpected " + Describe(Peek()));
        return Status::Ok();
    }

private:
    Status Error(const std::string& what) const {
        return Status(kErrExpression, what + " in expression \"" + Shown(text_) + "\"");
    }

    static std::string Describe(const Token& t) {
        switch (t.type) {
        case Token::kEnd: return "end of expression";
        case Token::kString: return "string \"" + t.text + "\"";
        case Token::kDotWord: return "." + t.text + ".";
        default: return "'" + t.text + "' at position " + std::to_string(t.pos + 1);
        }
    }

    // On success the list ends with a kEnd token. Peek and Take depend on it as their stopping
    // point.
    Status Lex() {
        size_t i = 0;
        const std::string_view s = text_;
        while (true) {
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
            Token t;
            t.pos = i;
            if (i >= s.size()) {
                tokens_.push_back(t);
                return Status::Ok();
            }
            const char c = s[i];
            if (IsIdentStart(c)) {
                size_t j = i;
                while (j < s.size() && IsIdentChar(s[j])) ++j;
                t.type = Token::kIdent;
                t.text.assign(s.substr(i, j - i));
                i = j;
            } else if (IsDigit(c) || (c == '.' && i + 1 < s.size() && IsDigit(s[i + 1]))) {
                // A number is digits with at most one point. A sign is an operator of its own for
                // ParseUnary, and there are no exponents: 1E5 becomes the number 1 and the name
                // E5.
                size_t j = i;
                while (j < s.size() && IsDigit(s[j])) ++j;
                // "1.AND.x": the point belongs to the operator.
                if (j < s.size() && s[j] == '.' && !(j + 1 < s.size() && IsIdentStart(s[j + 1]))) {
                    ++j;
                    while (j < s.size() && IsDigit(s[j])) ++j;
                }
                t.type = Token::kNumber;
                t.text.assign(s.substr(i, j - i));
                i = j;
            } else if (c == '.') {
                // The word needs at least one letter and a closing point, so "..", ".5x" aside,
                // and an unclosed ".AND" are both reported here.
                size_t j = i + 1;
                while (j < s.size() && IsIdentStart(s[j])) ++j;
                if (j >= s.size() || s[j] != '.' || j == i + 1)
                    return Error("unknown operator '" + std::string(s.substr(i, std::min<size_t>(j - i + 1, 8))) + "'");
                t.type = Token::kDotWord;
                // Stored in upper case, so that IsWord and ParsePrimary can compare directly and
                // .and. works like .AND.
                t.text = Upper(s.substr(i + 1, j - i - 1));
                static const char* const kWords[] = {"AND", "OR", "NOT", "T", "F", "Y", "N"};
                if (std::find(std::begin(kWords), std::end(kWords), t.text) == std::end(kWords))
                    return Error("unknown operator ." + t.text + ".");
                i = j + 1;
            } else if (c == '"' || c == '\'' || c == '[') {
                // There is no escape character. Text that contains one kind of quote has to be
                // enclosed in another kind or in brackets.
                const char close = c == '[' ? ']' : c;
                const size_t end = s.find(close, i + 1);
                if (end == std::string_view::npos)
                    return Error("string starting at position " + std::to_string(i + 1) + " is not closed");
                t.type = Token::kString;
                t.text.assign(s.substr(i + 1, end - i - 1));
                i = end + 1;
            } else {
                // Two-character operators come first because the first match wins; otherwise "<="
                // would be read as "<" and "=", and "->" as a minus and a greater-than sign.
                static const char* const kOps[] = {"==", "<>", "<=", ">=", "->", "+", "-", "*", "/",
                                                   "(", ")", ",", "=", "#", "<", ">", "$"};
                for (const char* op : kOps) {
                    if (s.substr(i).starts_with(op)) {
                        t.type = Token::kOp;
                        t.text = op;
                        break;
                    }
                }
                if (t.type != Token::kOp) {
                    const bool printable = std::uint8_t(c) >= 0x20 && c != 0x7F;
                    return Error("unexpected character " +
                                 (printable ? "'" + std::string(1, c) + "'" : "code " + std::to_string(std::uint8_t(c))) +
                                 " at position " + std::to_string(i + 1));
                }
                i += t.text.size();
            }
            tokens_.push_back(std::move(t));
        }
    }

    const Token& Peek() const { return tokens_[next_]; }
    bool IsOp(const char* op) const { return Peek().type == Token::kOp && Peek().text == op; }
    bool IsWord(const char* w) const { return Peek().type == Token::kDotWord && Peek().text == w; }
    // Does not move past the end token but returns it again, so Peek has a valid index however
    // often this is called.
    Token Take() { return tokens_[next_ < tokens_.size() - 1 ? next_++ : next_]; }

    Status Expect(const char* op) {
        if (!IsOp(op)) return Error(std::string("expected '") + op + "' but found " + Describe(Peek()));
        Take();
        return Status::Ok();
    }

    // Checks the limits every new node must keep.
    Status Make(NodePtr node, NodePtr* out) {
        // The checks run before the node is handed over. Number and logical literals and
        // DeletedNode skip Make, as their height is 1 and their length 0.
        if (node->height > kMaxTreeHeight) return Error("expression is nested too deeply");
        if (node->length > kMaxCharLength)
            return Error("character result is longer than " + std::to_string(kMaxCharLength));
        *out = std::move(node);
        return Status::Ok();
    }

    class DepthGuard {
    public:
        explicit DepthGuard(int* depth) : depth_(depth) { ++*depth_; }
        // Counting down in the destructor covers the early returns on errors as well.
        ~DepthGuard() { --*depth_; }
        bool tooDeep() const { return *depth_ > kMaxParseDepth; }

    private:
        int* depth_;
    };

    // The loosest level, and also the way back in for parentheses and function arguments. That is
    // why the depth is counted here. Operators of equal rank group to the left.
    Status ParseOr(NodePtr* out) {
        DepthGuard guard(&depth_);
        if (guard.tooDeep()) return Error("expression is nested too deeply");
        DBE_RETURN_IF_ERROR(ParseAnd(out));
        while (IsWord("OR")) {
            Take();
            NodePtr rhs;
            DBE_RETURN_IF_ERROR(ParseAnd(&rhs));
            DBE_RETURN_IF_ERROR(Logic(Op::kOr, ".OR.", out, std::move(rhs)));
        }
        return Status::Ok();
    }

    Status ParseAnd(NodePtr* out) {
        DBE_RETURN_IF_ERROR(ParseNot(out));
        while (IsWord("AND")) {
            Take();
            NodePtr rhs;
            DBE_RETURN_IF_ERROR(ParseNot(&rhs));
            DBE_RETURN_IF_ERROR(Logic(Op::kAnd, ".AND.", out, std::move(rhs)));
        }
        return Status::Ok();
    }

    // lhs is both input and output: its tree moves into the new node, which then takes its place.
    // If Make fails, lhs is left empty, and the error ends the parse.
    Status Logic(Op op, const char* name, NodePtr* lhs, NodePtr rhs) {
        if ((*lhs)->kind != Kind::kLogical || rhs->kind != Kind::kLogical)
            return Error(std::string(name) + " needs logical operands, not " + KindName((*lhs)->kind) + " and " +
                         KindName(rhs->kind));
        std::vector<NodePtr> args;
        args.push_back(std::move(*lhs));
        args.push_back(std::move(rhs));
        return Make(std::make_unique<OpNode>(op, Kind::kLogical, 0, std::move(args)), lhs);
    }

    // Binds looser than comparisons and tighter than .AND., so .NOT. A = B negates the whole
    // comparison. It calls itself for repeated .NOT. and counts depth, since that recursion does
    // not pass through ParseOr.
    Status ParseNot(NodePtr* out) {
        if (!IsWord("NOT")) return ParseRelation(out);
        Take();
        DepthGuard guard(&depth_);
        if (guard.tooDeep()) return Error("expression is nested too deeply");
        NodePtr operand;
        DBE_RETURN_IF_ERROR(ParseNot(&operand));
        if (operand->kind != Kind::kLogical) return Error(std::string(".NOT. needs a logical operand, not ") + KindName(operand->kind));
        std::vector<NodePtr> args;
        args.push_back(std::move(operand));
        return Make(std::make_unique<OpNode>(Op::kNot, Kind::kLogical, 0, std::move(args)), out);
    }

    Status ParseRelation(NodePtr* out) {
        DBE_RETURN_IF_ERROR(ParseSum(out));
        static const struct {
            const char* text;
            Op op;
        } kRelations[] = {{"=", Op::kEq}, {"==", Op::kExactEq}, {"<>", Op::kNe}, {"#", Op::kNe},  {"<", Op::kLt},
                          {"<=", Op::kLe}, {">", Op::kGt},       {">=", Op::kGe}, {"$", Op::kContains}};
        // A chain groups to the left: A = B = .T. compares the logical result of A = B with .T.
        while (Peek().type == Token::kOp) {
            const auto* rel = std::find_if(std::begin(kRelations), std::end(kRelations),
                                           [&](const auto& r) { return Peek().text == r.text; });
            // Tested before the token is taken, so a closing parenthesis or a comma stays in place
            // for the caller.
            if (rel == std::end(kRelations)) break;
            const std::string opText = Take().text;
            NodePtr rhs;
            DBE_RETURN_IF_ERROR(ParseSum(&rhs));
            const Kind a = (*out)->kind, b = rhs->kind;
            bool fits = a == b;
            if (rel->op == Op::kContains) fits = fits && a == Kind::kChar;
            const bool equality = rel->op == Op::kEq || rel->op == Op::kExactEq || rel->op == Op::kNe;
            // Logical values can be tested for equality but have no order here, so .T. > .F. is
            // refused.
            if (a == Kind::kLogical && !equality) fits = false;
            if (!fits)
                return Error("operator " + opText + " cannot compare " + KindName(a) + " with " + KindName(b));
            std::vector<NodePtr> args;
            args.push_back(std::move(*out));
            args.push_back(std::move(rhs));
            DBE_RETURN_IF_ERROR(Make(std::make_unique<OpNode>(rel->op, Kind::kLogical, 0, std::move(args)), out));
        }
        return Status::Ok();
    }

    Status ParseSum(NodePtr* out) {
        DBE_RETURN_IF_ERROR(ParseProduct(out));
        while (IsOp("+") || IsOp("-")) {
            const bool plus = Take().text == "+";
            NodePtr rhs;
            DBE_RETURN_IF_ERROR(ParseProduct(&rhs));
            const Kind a = (*out)->kind, b = rhs->kind;
            Op op;
            // The result takes the left operand's kind unless a branch changes it: a date plus a
            // number stays a date, while a number plus a date needs kDate set.
            Kind kind = a;
            int length = 0;
            if (a == Kind::kChar && b == Kind::kChar) {
                op = plus ? Op::kConcat : Op::kConcatMove;
                // The parts are at most 65535 long, so the sum fits an int and Make can reject it
                // when it is too long.
                length = (*out)->length + rhs->length;
            } else if (a == Kind::kNumeric && b == Kind::kNumeric) {
                op = plus ? Op::kAdd : Op::kSub;
            } else if (a == Kind::kDate && b == Kind::kNumeric) {
                op = plus ? Op::kDatePlus : Op::kDateMinus;
            } else if (plus && a == Kind::kNumeric && b == Kind::kDate) {
                op = Op::kNumPlusDate;
                kind = Kind::kDate;
            } else if (!plus && a == Kind::kDate && b == Kind::kDate) {
                // Two dates can be subtracted, which gives a number of days, but not added; a
                // number minus a date also ends in the error below.
                op = Op::kDateDiff;
                kind = Kind::kNumeric;
            } else {
                return Error(std::string("operator ") + (plus ? "+" : "-") + " cannot combine " + KindName(a) + " and " +
                             KindName(b));
            }
            std::vector<NodePtr> args;
            args.push_back(std::move(*out));
            args.push_back(std::move(rhs));
            DBE_RETURN_IF_ERROR(Make(std::make_unique<OpNode>(op, kind, length, std::move(args)), out));
        }
        return Status::Ok();
    }

    Status ParseProduct(NodePtr* out) {
        DBE_RETURN_IF_ERROR(ParseUnary(out));
        while (IsOp("*") || IsOp("/")) {
            const bool times = Take().text == "*";
            NodePtr rhs;
            DBE_RETURN_IF_ERROR(ParseUnary(&rhs));
            if ((*out)->kind != Kind::kNumeric || rhs->kind != Kind::kNumeric)
                return Error(std::string("operator ") + (times ? "*" : "/") + " needs numeric operands, not " +
                             KindName((*out)->kind) + " and " + KindName(rhs->kind));
            std::vector<NodePtr> args;
            args.push_back(std::move(*out));
            args.push_back(std::move(rhs));
            DBE_RETURN_IF_ERROR(
                Make(std::make_unique<OpNode>(times ? Op::kMul : Op::kDiv, Kind::kNumeric, 0, std::move(args)), out));
        }
        return Status::Ok();
    }

    // Signs bind tighter than * and /, and the method calls itself for repeated ones such as --5.
    Status ParseUnary(NodePtr* out) {
        if (!IsOp("-") && !IsOp("+")) return ParsePrimary(out);
        const bool minus = Take().text == "-";
        DepthGuard guard(&depth_);
        if (guard.tooDeep()) return Error("expression is nested too deeply");
        NodePtr operand;
        DBE_RETURN_IF_ERROR(ParseUnary(&operand));
        if (operand->kind != Kind::kNumeric)
            return Error(std::string("unary ") + (minus ? "-" : "+") + " needs a numeric operand, not " +
                         KindName(operand->kind));
        // A plus sign has no effect beyond its type check, so the operand is passed on without a
        // node of its own.
        if (!minus) {
            *out = std::move(operand);
            return Status::Ok();
        }
        std::vector<NodePtr> args;
        args.push_back(std::move(operand));
        // A negated literal is a constant node too, so -1 still counts as a constant argument in
        // SUBSTR or STR.
        return Make(std::make_unique<OpNode>(Op::kNeg, Kind::kNumeric, 0, std::move(args)), out);
    }

    Status ParsePrimary(NodePtr* out) {
        const Token t = Take();
        switch (t.type) {
        case Token::kNumber: {
            const double n = std::strtod(t.text.c_str(), nullptr);
            // The text limit leaves room for a number of several hundred digits, which strtod
            // turns into infinity.
            if (!std::isfinite(n)) return Error("number " + t.text.substr(0, 20) + "... is too large");
            *out = std::make_unique<LiteralNode>(Number(n));
            return Status::Ok();
        }
        case Token::kString:
            return Make(std::make_unique<LiteralNode>(Char(t.text)), out);
        case Token::kDotWord:
            if (t.text == "T" || t.text == "Y" || t.text == "F" || t.text == "N") {
                *out = std::make_unique<LiteralNode>(Logical(t.text == "T" || t.text == "Y"));
                return Status::Ok();
            }
            // AND, OR and NOT are dot words as well, but they are no operands and go to the error
            // at the end.
            break;
        case Token::kOp:
            if (t.text == "(") {
                // Parentheses leave no node behind; they cost parse depth but no tree height.
                DBE_RETURN_IF_ERROR(ParseOr(out));
                return Expect(")");
            }
            break;
        case Token::kIdent:
            // A name is a function just when a parenthesis follows, so a field called LEFT or STR
            // can still be used by its bare name.
            if (IsOp("(")) return ParseCall(t, out);
            if (IsOp("->")) {
                Take();
                if (Peek().type != Token::kIdent) return Error("expected a field name after " + t.text + "->");
                const Token field = Take();
                // Without a known table alias, whatever alias stands before the arrow is accepted.
                if (!alias_.empty() && !EqualNoCase(t.text, alias_))
                    return Error("alias " + t.text + " is not this table (" + std::string(alias_) + ")");
                return FieldRef(field, out);
            }
            return FieldRef(t, out);
        case Token::kEnd:
            break;
        }
        return Error("unexpected " + Describe(t));
    }

    // The position in fields_ is what the node later passes to RecordAccess::Field, so the record
    // access must number the fields in the same order. Case is ignored, and the first match is
    // taken.
    Status FieldRef(const Token& t, NodePtr* out) {
        for (size_t i = 0; i < fields_.size(); ++i) {
            const ExprField& f = fields_[i];
            if (!EqualNoCase(t.text, f.name)) continue;
            // These are the types that FieldNode::Eval can decode. A letter added here needs a
            // case there, or the field would read as 0.
            static const std::string_view kUsable = "CNFDLI+O";
            if (kUsable.find(f.type) == std::string_view::npos)
                return Error("field " + f.name + " of type " + std::string(1, f.type) + " cannot be used in an expression");
            if (f.type == 'C' && f.length < 0) return Error("field " + f.name + " has a bad length");
            return Make(std::make_unique<FieldNode>(int(i), f.type, f.length), out);
        }
        return Error("unknown field " + t.text);
    }

    // A constant numeric argument as an integer, for the arguments a fixed key length depends on.
    static bool ConstantNumber(const Node& n, long* v) {
        // Constant arithmetic counts too: 2*3 is evaluated once, here, and gives 6. *v is written
        // on success alone, so callers can set a default beforehand.
        if (!n.constant || n.kind != Kind::kNumeric) return false;
        *v = ToLong(n.Eval(NoRecord()).num);
        return true;
    }

    Status ParseCall(const Token& name, NodePtr* out) {
        Take();  // (
        std::vector<NodePtr> args;
        // An immediate closing parenthesis means no arguments, as in DELETED(). After a comma
        // another argument must follow.
        if (!IsOp(")")) {
            while (true) {
                NodePtr arg;
                DBE_RETURN_IF_ERROR(ParseOr(&arg));
                args.push_back(std::move(arg));
                if (!IsOp(",")) break;
                Take();
            }
        }
        DBE_RETURN_IF_ERROR(Expect(")"));
        return BuildCall(Upper(name.text), std::move(args), out);
    }

    Status ArgCount(const std::string& fn, const std::vector<NodePtr>& args, size_t lo, size_t hi) {
        if (args.size() >= lo && args.size() <= hi) return Status::Ok();
        const std::string want = lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi);
        return Error(fn + "() takes " + want + " argument" + (hi == 1 ? "" : "s") + ", not " + std::to_string(args.size()));
    }

    // A missing argument passes, so optional ones can be checked without a test. ArgCount has to
    // run first to report those that are required.
    Status ArgKind(const std::string& fn, const std::vector<NodePtr>& args, size_t i, Kind kind) {
        if (i >= args.size() || args[i]->kind == kind) return Status::Ok();
        return Error(fn + "() needs a " + KindName(kind) + " argument " + std::to_string(i + 1) + ", not " +
                     KindName(args[i]->kind));
    }

    Status BuildCall(const std::string& fn, std::vector<NodePtr> args, NodePtr* out) {
        // Moves args into the new node, so it can be used once per call, and whatever is needed
        // from args must be read before.
        const auto node = [&](Op op, Kind kind, int length, long n1 = 0, long n2 = 0) {
            return Make(std::make_unique<OpNode>(op, kind, length, std::move(args), n1, n2), out);
        };
        const auto textFn = [&](Op op) -> Status {
            DBE_RETURN_IF_ERROR(ArgCount(fn, args, 1, 1));
            DBE_RETURN_IF_ERROR(ArgKind(fn, args, 0, Kind::kChar));
            // The key length stays that of the argument, even for TRIM and LTRIM, whose text may
            // turn out shorter.
            const int length = args[0]->length;
            return node(op, Kind::kChar, length);
        };
        if (fn == "UPPER") return textFn(Op::kUpper);
        if (fn == "LOWER") return textFn(Op::kLower);
        if (fn == "TRIM" || fn == "RTRIM") return textFn(Op::kTrim);
        if (fn == "LTRIM") return textFn(Op::kLtrim);
        if (fn == "SUBSTR" || fn == "LEFT" || fn == "RIGHT") {
            const bool substr = fn == "SUBSTR";
            DBE_RETURN_IF_ERROR(substr ? ArgCount(fn, args, 2, 3) : ArgCount(fn, args, 2, 2));
            DBE_RETURN_IF_ERROR(ArgKind(fn, args, 0, Kind::kChar));
            DBE_RETURN_IF_ERROR(ArgKind(fn, args, 1, Kind::kNumeric));
            DBE_RETURN_IF_ERROR(ArgKind(fn, args, 2, Kind::kNumeric));
            // The key length is what the constant arguments allow; a computed one falls back to the whole text.
            long length = args[0]->length, v;
            // With a 10-character field, SUBSTR(F, 4) leaves 10 - 4 + 1 = 7. A start of 12 would
            // give -1 and is raised to 0.
            if (substr && ConstantNumber(*args[1], &v)) length = std::max(0L, length - std::max(v, 1L) + 1);
            const size_t countArg = substr ? 2 : 1;
            // A constant count can shorten the result but not lengthen it: for the same field,
            // SUBSTR(F, 9, 5) has 2 characters left, so the length is 2.
            if (countArg < args.size() && ConstantNumber(*args[countArg], &v)) length = std::clamp(v, 0L, length);
            return node(substr ? Op::kSubstr : fn == "LEFT" ? Op::kLeft : Op::kRight, Kind::kChar, int(length));
        }
        if (fn == "STR") {
            DBE_RETURN_IF_ERROR(ArgCount(fn, args, 1, 3));
            DBE_RETURN_IF_ERROR(ArgKind(fn, args, 0, Kind::kNumeric));
            // STR(x) alone gives 10 characters without decimals.
            long length = 10, decimals = 0;
            // The length must be known before a record is read, since it fixes the key length; a
            // field as the second argument is refused.
            if (args.size() > 1 && (!ConstantNumber(*args[1], &length) || length < 1 || length > 255))
                return Error("STR() length must be a number from 1 to 255");
            if (args.size() > 2 && (!ConstantNumber(*args[2], &decimals) || decimals < 0 || decimals > 18))
                return Error("STR() decimals must be a number from 0 to 18");
            return node(Op::kStr, Kind::kChar, int(length), length, decimals);
        }
        if (fn == "DTOS" || fn == "DTOC") {
            DBE_RETURN_IF_ERROR(ArgCount(fn, args, 1, 1));
            DBE_RETURN_IF_ERROR(ArgKind(fn, args, 0, Kind::kDate));
            return node(fn == "DTOS" ? Op::kDtos : Op::kDtoc, Kind::kChar, 8);
        }
        if (fn == "VAL") {
            DBE_RETURN_IF_ERROR(ArgCount(fn, args, 1, 1));
            DBE_RETURN_IF_ERROR(ArgKind(fn, args, 0, Kind::kChar));
            return node(Op::kVal, Kind::kNumeric, 0);
        }
        if (fn == "IIF") {
            DBE_RETURN_IF_ERROR(ArgCount(fn, args, 3, 3));
            DBE_RETURN_IF_ERROR(ArgKind(fn, args, 0, Kind::kLogical));
            if (args[1]->kind != args[2]->kind)
                return Error("IIF() needs two results of one type, not " + std::string(KindName(args[1]->kind)) + " and " +
                             KindName(args[2]->kind));
            const Kind kind = args[1]->kind;
            // The longer branch sets the length, so either result fits. The shorter one is not
            // padded at this point.
            const int length = std::max(args[1]->length, args[2]->length);
            return node(Op::kIif, kind, length);
        }
        if (fn == "DELETED") {
            DBE_RETURN_IF_ERROR(ArgCount(fn, args, 0, 0));
            *out = std::make_unique<DeletedNode>();
            return Status::Ok();
        }
        return Error("unknown function " + fn + "()");
    }

    std::string_view text_;
    const std::vector<ExprField>& fields_;
    std::string_view alias_;
    std::vector<Token> tokens_;
    size_t next_ = 0;
    int depth_ = 0;
};

// NUL bytes are trimmed as well, since Lex would report one as an unexpected character.
std::string_view TrimText(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// An empty alias switches off the alias check in ParsePrimary.
Status Expr::Compile(std::string_view text, const std::vector<ExprField>& fields, std::unique_ptr<Expr>* out) {
    return Compile(text, fields, {}, out);
}

Status Expr::Compile(std::string_view text, const std::vector<ExprField>& fields, std::string_view tableAlias,
                     std::unique_ptr<Expr>* out) {
    NodePtr root;
    // The parser is gone after this statement, and the nodes keep copies of field positions, types
    // and literals, so the caller may release the text and the field list. *out is set after
    // success alone.
    DBE_RETURN_IF_ERROR(Parser(TrimText(text), fields, tableAlias).Parse(&root));
    *out = std::make_unique<CompiledExpr>(std::move(root));
    return Status::Ok();
}

Status Expr::CompileCondition(std::string_view text, const std::vector<ExprField>& fields, std::unique_ptr<Expr>* out) {
    std::unique_ptr<Expr> e;
    DBE_RETURN_IF_ERROR(Compile(text, fields, &e));
    // The type is known without a record, so a condition that is not logical is refused at compile
    // time.
    if (e->type() != Kind::kLogical)
        return Status(kErrExpression, std::string("condition is ") + KindName(e->type()) + ", not logical, in expression \"" +
                                          Shown(TrimText(text)) + "\"");
    *out = std::move(e);
    return Status::Ok();
}

// Recognizes a text that is nothing but a field name, with or without an alias, and returns its
// position. Anything else, even the name in parentheses, gives -1. Unlike FieldRef it does not
// look at the field's type.
int Expr::PlainField(std::string_view text, const std::vector<ExprField>& fields) {
    std::string_view name = TrimText(text);
    if (const size_t arrow = name.find("->"); arrow != std::string_view::npos) {
        const std::string_view alias = TrimText(name.substr(0, arrow));
        // The alias is checked for its characters but not compared with a table name, so
        // CUST->NAME is looked up as NAME.
        if (alias.empty() || !std::all_of(alias.begin(), alias.end(), IsIdentChar)) return -1;
        name = TrimText(name.substr(arrow + 2));
    }
    if (name.empty() || !IsIdentStart(name[0]) || !std::all_of(name.begin(), name.end(), IsIdentChar)) return -1;
    for (size_t i = 0; i < fields.size(); ++i)
        if (EqualNoCase(name, fields[i].name)) return int(i);
    return -1;
}

}  // namespace dbe::dbase
