/*
 * Compiles dBase expressions against a fixed field list, evaluates them over records held as raw
 * field text, and compares type, declared length and value with hand-written expectations. Tables
 * of Case values go through ExpectCase for what must work, while the error tests look for
 * fragments of the message. Random token sequences then check that a character result stays within
 * its declared length. The last two tests read real DBF files with a small reader of their own, so
 * computed keys and FOR conditions are measured against what index files hold.
 */
#include "dbase/Expr.h"

#include <cstdint>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "Fixtures.h"

namespace dbe::dbase {
namespace {

using Kind = Value::Kind;

// A record given as field texts, each padded with blanks to its field's length.
class TestRecord final : public RecordAccess {
public:
    // Walks the field list rather than the map, so a field without a value becomes all blanks and
    // a value under an unknown name is ignored. Text longer than its field is kept uncut, so
    // callers must give values that fit.
    TestRecord(const std::vector<ExprField>& fields, const std::map<std::string, std::string>& values, bool deleted = false)
        : deleted_(deleted) {
        for (const ExprField& f : fields) {
            auto it = values.find(f.name);
            std::string raw = it == values.end() ? std::string() : it->second;
            if (raw.size() < size_t(f.length)) raw.append(size_t(f.length) - raw.size(), ' ');
            raw_.push_back(raw);
        }
    }
    std::string_view Field(int index) const override { return raw_.at(size_t(index)); }
    bool Deleted() const override { return deleted_; }

private:
    // In the order of the field list, because Field() is asked by index. The views it returns
    // point into these strings and are good only while the record lives.
    std::vector<std::string> raw_;
    bool deleted_;
};

// The order matters: PlainFieldKeysAreRecognised expects QTY at index 3 and CODE at index 11, so
// new fields belong at the end. NOTES is there to be refused, as a field type that expressions
// cannot use.
const std::vector<ExprField> kFields = {
    {"LASTNAME", 'C', 10, 0}, {"FIRSTNAME", 'C', 8, 0}, {"AMOUNT", 'N', 9, 2}, {"QTY", 'N', 3, 0},
    {"RATE", 'F', 6, 3},      {"SINCE", 'D', 8, 0},     {"NODATE", 'D', 8, 0}, {"PAID", 'L', 1, 0},
    {"NOTES", 'M', 10, 0},    {"ID", 'I', 4, 0},        {"BLANKNUM", 'N', 5, 0}, {"CODE", 'C', 6, 0},
};

// NODATE and BLANKNUM are left out on purpose and so read as blanks. ID needs the explicit length
// because its bytes include zeros, which would end a plain literal: 80 00 00 2A with the sign bit
// flipped back is 0x2A, or 42. The leading blanks of FIRSTNAME give LTRIM something to remove.
TestRecord SampleRecord(bool deleted = false) {
    return TestRecord(kFields,
                      {{"LASTNAME", "Smith"},
                       {"FIRSTNAME", "  Ann"},
                       {"AMOUNT", "  1234.56"},
                       {"QTY", " 12"},
                       {"RATE", " 0.125"},
                       {"SINCE", "19970909"},
                       {"PAID", "T"},
                       {"ID", std::string("\x80\x00\x00\x2A", 4)},
                       {"CODE", "ab12"}},
                      deleted);
}

// One expression with its expected outcome. Which of the result members counts depends on kind;
// ExpectCase ignores the others.
struct Case {
    const char* expr;
    Kind kind;
    int length;          // charLength() for character results
    const char* str;     // expected character result
    double num = 0;      // numeric or date result
    bool logical = false;
};

// These four builders fill just the members their kind needs, which keeps the case tables to one
// line each. A date is given as its Julian day number.
Case C(const char* expr, int length, const char* str) { return {expr, Kind::kChar, length, str}; }
Case N(const char* expr, double num) { return {expr, Kind::kNumeric, 0, nullptr, num}; }
Case D(const char* expr, double jdn) { return {expr, Kind::kDate, 0, nullptr, jdn}; }
Case L(const char* expr, bool b) { return {expr, Kind::kLogical, 0, nullptr, 0, b}; }

// A failed ASSERT leaves this function but not the caller's loop, so the remaining cases still
// run. The trace adds the expression to each failure message.
void ExpectCase(const Case& c, const RecordAccess& rec) {
    SCOPED_TRACE(c.expr);
    std::unique_ptr<Expr> e;
    const Status st = Expr::Compile(c.expr, kFields, &e);
    ASSERT_TRUE(st.ok()) << st.detail();
    ASSERT_EQ(e->type(), c.kind);
    const Value v = e->Eval(rec);
    ASSERT_EQ(v.kind, c.kind);
    switch (c.kind) {
    case Kind::kChar:
        // The declared length is fixed at compile time and is an upper bound, not the length of
        // this result: TRIM(LASTNAME)+FIRSTNAME declares 18 but yields 13 characters here.
        EXPECT_EQ(e->charLength(), c.length);
        EXPECT_EQ(v.str, c.str);
        EXPECT_LE(v.str.size(), size_t(e->charLength()));
        break;
    case Kind::kNumeric:
    case Kind::kDate: EXPECT_DOUBLE_EQ(v.num, c.num); break;
    case Kind::kLogical: EXPECT_EQ(v.logical, c.logical); break;
    }
}

TEST(ExprTest, FieldReferences) {
    const Case cases[] = {
        C("LASTNAME", 10, "Smith     "),
        C("lastName", 10, "Smith     "),       // names match without letter case
        C("  firstname  ", 8, "  Ann   "),
        N("AMOUNT", 1234.56),
        N("qty", 12),
        N("RATE", 0.125),
        N("BLANKNUM", 0),
        N("ID", 42),                            // big-endian with the sign bit flipped
        D("SINCE", 2450701),                    // 1997-09-09
        D("NODATE", 0),
        L("PAID", true),
        C("names->LASTNAME", 10, "Smith     "),  // an alias prefix is accepted
    };
    const TestRecord rec = SampleRecord();
    for (const Case& c : cases) ExpectCase(c, rec);
}

// PlainField gives the index of the field when the whole text is one field reference, and -1
// otherwise. Blanks around the name and around the arrow are accepted, as is one alias. An empty
// alias, an alias with a blank inside, a second arrow, an unknown field and an empty text all give
// -1.
TEST(ExprTest, PlainFieldKeysAreRecognised) {
    const std::pair<const char*, int> cases[] = {
        {"LASTNAME", 0}, {" qty ", 3}, {"ntx_char->Code", 11}, {"A -> CODE", 11},
        {"LASTNAME+FIRSTNAME", -1}, {"UPPER(CODE)", -1}, {"NOSUCH", -1}, {"->CODE", -1}, {"a b->CODE", -1},
        {"X->Y->CODE", -1}, {"", -1},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(Expr::PlainField(text, kFields), want) << text;
}

TEST(ExprTest, FieldValueConversions) {
    // Dates: the Julian day numbers the index files hold; blank or invalid dates are 0.
    const std::pair<const char*, double> dates[] = {
        {"00010101", 1721426}, {"19810101", 2444606}, {"20000229", 2451604}, {"99991231", 5373484},
        {"        ", 0},       {"19971309", 0},       {"1997 909", 0},       {"00000000", 0},
    };
    // Each expression is compiled once and evaluated over many records, so a compiled Expr must
    // not keep anything from the record before.
    std::unique_ptr<Expr> date, back, next;
    ASSERT_TRUE(Expr::Compile("SINCE", kFields, &date).ok());
    ASSERT_TRUE(Expr::Compile("DTOS(SINCE)", kFields, &back).ok());
    ASSERT_TRUE(Expr::Compile("DTOS(SINCE+1)", kFields, &next).ok());
    for (const auto& [text, jdn] : dates) {
        SCOPED_TRACE(text);
        const TestRecord rec(kFields, {{"SINCE", text}});
        EXPECT_EQ(date->Eval(rec).num, jdn);
        // Invalid text does not come back as it was: "19971309" has month 13, becomes day 0, and
        // DTOS then writes eight blanks.
        EXPECT_EQ(back->Eval(rec).str, jdn ? std::string(text) : "        ");
    }
    // The successors cross a leap day, a century year without one (1900) and a year's end. The day
    // after 9999-12-31 has no eight-digit form and comes out blank.
    const std::pair<const char*, const char*> following[] = {
        {"20000228", "20000229"}, {"19000228", "19000301"}, {"19991231", "20000101"}, {"99991231", "        "}};
    for (const auto& [text, want] : following)
        EXPECT_EQ(next->Eval(TestRecord(kFields, {{"SINCE", text}})).str, want) << text;

    // Numbers keep their own text for exact key encoding; unreadable ones are 0 without text.
    const std::tuple<const char*, double, const char*> numbers[] = {
        {"  -200.50", -200.5, "-200.50"}, {"     0.00", 0, "0.00"}, {"         ", 0, ""},
        {"  ***.**", 0, ""},              {"  12 34", 0, ""},       {"     +7.5", 7.5, "7.5"},
    };
    for (const auto& [text, num, kept] : numbers) {
        SCOPED_TRACE(text);
        std::unique_ptr<Expr> e;
        ASSERT_TRUE(Expr::Compile("AMOUNT", kFields, &e).ok());
        // A numeric result carries its text in str beside num. Leading blanks and a plus sign are
        // dropped, but trailing zeros stay: "  -200.50" keeps "-200.50", which the double alone
        // could not give back.
        const Value v = e->Eval(TestRecord(kFields, {{"AMOUNT", text}}));
        EXPECT_EQ(v.num, num);
        EXPECT_EQ(v.str, kept);
    }

    // Letter case does not matter for true. The unknown mark and a blank count as false, so a
    // logical field has no third state here.
    const std::pair<const char*, bool> logicals[] = {{"T", true}, {"y", true}, {"F", false}, {"?", false}, {" ", false}};
    for (const auto& [text, b] : logicals) {
        std::unique_ptr<Expr> e;
        ASSERT_TRUE(Expr::Compile("PAID", kFields, &e).ok());
        EXPECT_EQ(e->Eval(TestRecord(kFields, {{"PAID", text}})).logical, b) << text;
    }
}

// The number in each case is the declared length, worked out from the field lengths and the
// constant arguments. SUBSTR(LASTNAME,4) can give at most 10 - 4 + 1 = 7 characters. With QTY as
// the count nothing is known beyond the start, so 10 - 2 + 1 = 9 is declared. LEFT(CODE,40) is
// capped at the 6 characters CODE has.
TEST(ExprTest, CharacterFunctionsAndKeyLengths) {
    const Case cases[] = {
        C("LASTNAME+FIRSTNAME", 18, "Smith       Ann   "),
        C("LASTNAME-FIRSTNAME", 18, "Smith  Ann        "),  // the left side's blanks move to the end
        C("TRIM(LASTNAME)+FIRSTNAME", 18, "Smith  Ann   "),  // shorter; a key pads it back to 18
        C("RTRIM(LASTNAME)", 10, "Smith"),
        C("LTRIM(FIRSTNAME)", 8, "Ann   "),
        C("UPPER(LASTNAME)", 10, "SMITH     "),
        C("lower(LASTNAME)", 10, "smith     "),
        C("TRIM(UPPER(CODE))", 6, "AB12"),
        C("SUBSTR(LASTNAME,2,3)", 3, "mit"),
        C("SUBSTR(LASTNAME,4)", 7, "th     "),
        C("SUBSTR(LASTNAME,QTY-10,2)", 2, "mi"),         // a computed start keeps the constant count
        C("SUBSTR(LASTNAME,2,QTY)", 9, "mith     "),     // a computed count can take the rest
        C("SUBSTR(LASTNAME,20,2)", 0, ""),
        C("SUBSTR(TRIM(LASTNAME),5,3)", 3, "h"),
        C("LEFT(LASTNAME,3)", 3, "Smi"),
        C("RIGHT(LASTNAME,3)", 3, "   "),                // a field's trailing blanks are its own
        C("RIGHT(TRIM(LASTNAME),3)", 3, "ith"),
        C("LEFT(CODE,40)", 6, "ab12  "),
        C("DTOS(SINCE)", 8, "19970909"),
        C("DTOS(NODATE)", 8, "        "),
        C("DTOC(SINCE)", 8, "09/09/97"),
        C("DTOC(NODATE)", 8, "  /  /  "),
        C("CODE+DTOS(SINCE)+\"x\"", 15, "ab12  19970909x"),
        C("[br]+'ac'", 4, "brac"),
        C("IIF(PAID,LASTNAME,CODE)", 10, "Smith     "),
        C("IIF(.NOT.PAID,LASTNAME,CODE)", 10, "ab12  "),
    };
    const TestRecord rec = SampleRecord();
    for (const Case& c : cases) ExpectCase(c, rec);
}

// STR gives up decimals before it gives up the number: 1234.56 with two decimals needs 7
// characters, so width 6 gets 1234.6, and width 3 cannot hold 1235 and is filled with stars.
// Rounding works on the decimal text, since the double nearest to 1.005 lies slightly below it and
// would round to 1.00. A value rounded to zero loses its minus sign.
TEST(ExprTest, StrFormatsLikeDbase) {
    const Case cases[] = {
        C("STR(QTY)", 10, "        12"),
        C("STR(AMOUNT)", 10, "      1235"),        // rounds to whole numbers by default
        C("STR(AMOUNT,10,1)", 10, "    1234.6"),
        C("STR(AMOUNT,6,2)", 6, "1234.6"),         // fewer decimals when they do not fit
        C("STR(AMOUNT,3)", 3, "***"),              // the integer part does not fit
        C("STR(-AMOUNT,8,1)", 8, " -1234.6"),
        C("STR(2.5,3)", 3, "  3"),                 // half away from zero, not to even
        C("STR(-2.5,3)", 3, " -3"),
        C("STR(1.005,5,2)", 5, " 1.01"),           // as the decimal text reads
        C("STR(-0.001,5,2)", 5, " 0.00"),
        C("STR(0.5,1)", 1, "1"),
        C("STR(BLANKNUM,4)", 4, "   0"),
        C("STR(9.99,4,1)", 4, "10.0"),
        C("STR(QTY,5,2)+LASTNAME", 15, "12.00Smith     "),
        C("STR(99999999999+1,12)", 12, "100000000000"),
    };
    const TestRecord rec = SampleRecord();
    for (const Case& c : cases) ExpectCase(c, rec);
}

TEST(ExprTest, ArithmeticDatesAndLogic) {
    // The day number of SINCE, 1997-09-09. Adding or subtracting a number gives a date again,
    // while the difference of two dates is numeric. A blank date stays blank under addition, and
    // division by zero gives 0 rather than an error.
    const double since = 2450701;
    const Case cases[] = {
        N("QTY+AMOUNT*2", 12 + 1234.56 * 2),
        N("(QTY+AMOUNT)*2", (12 + 1234.56) * 2),
        N("QTY/4-1", 2),
        N("-QTY+ -(2)", -14),
        N("QTY/0", 0),
        N("VAL(\"  -12.5abc\")", -12.5),
        N("VAL(CODE)", 0),
        N("VAL('.5')", 0.5),
        D("SINCE+30", since + 30),
        D("30+SINCE", since + 30),
        D("SINCE-1", since - 1),
        D("NODATE+5", 0),
        N("SINCE-SINCE", 0),
        L("QTY>10 .AND. PAID", true),
        L("QTY>12 .OR. .NOT. PAID", false),
        L(".T. .AND. .NOT. .F.", true),
        L(".n. .or. .Y.", true),
        L("QTY>1.AND.PAID.AND..NOT.QTY=2.", true),  // operators need no blanks around them
        L("QTY=12", true),
        L("QTY#12", false),
        L("QTY<>12", false),
        L("QTY>=12 .AND. QTY<=12 .AND. .NOT. QTY<12", true),
        L("SINCE>NODATE", true),
        L("LASTNAME='Smi'", true),        // = compares over the right side's length
        L("'Smi'=LASTNAME", false),
        L("LASTNAME=''", true),
        L("TRIM(LASTNAME)=\"Smith  \"", true),
        L("LASTNAME==\"Smith\"", false),  // == wants the same length
        L("TRIM(LASTNAME)==\"Smith\"", true),
        L("LASTNAME<'T'", true),
        L("LASTNAME>'Smith'", false),
        L("'mit'$LASTNAME", true),
        L("'x'$LASTNAME", false),
        L("''$LASTNAME", false),
        L("PAID=.T.", true),
        L("DELETED()", false),
        L("IIF(QTY>5,.T.,.F.)", true),
        N("IIF(PAID,QTY,AMOUNT)", 12),
    };
    // Shared by the whole table, with QTY 12 and LASTNAME "Smith" plus five blanks. Those blanks
    // explain why == against "Smith" fails without TRIM, and why 'Smi'=LASTNAME is false: the
    // right side is then ten characters long.
    const TestRecord rec = SampleRecord();
    for (const Case& c : cases) ExpectCase(c, rec);
    // The table above sees a record that is not deleted, so the set flag needs a record of its
    // own.
    ExpectCase(L(".NOT.DELETED()", false), SampleRecord(true));
}

// A condition uses the same language as Compile but must end in a logical value. A character field
// alone compiles as a key and is refused here.
TEST(ExprTest, ConditionsMustBeLogical) {
    std::unique_ptr<Expr> e;
    EXPECT_TRUE(Expr::CompileCondition("QTY>1 .AND. .NOT.DELETED()", kFields, &e).ok());
    const Status st = Expr::CompileCondition("LASTNAME", kFields, &e);
    EXPECT_EQ(st.code(), kErrExpression);
    EXPECT_NE(st.detail().find("not logical"), std::string::npos) << st.detail();
}

// With a table name given, the alias must match it, without regard to letter case. The overload
// without that argument takes an alias as it comes, which is how names->LASTNAME passes in
// FieldReferences.
TEST(ExprTest, AliasMustNameTheTableWhenGiven) {
    std::unique_ptr<Expr> e;
    EXPECT_TRUE(Expr::Compile("Names->LastName", kFields, "NAMES", &e).ok());
    const Status st = Expr::Compile("OTHER->LASTNAME", kFields, "NAMES", &e);
    EXPECT_EQ(st.code(), kErrExpression);
    EXPECT_NE(st.detail().find("OTHER"), std::string::npos) << st.detail();
}

// The expected texts are fragments, so wording around them may change freely. Positions count from
// 1: in "QTY ** 2" the first star is a valid operator at 5, and the second, at 6, is the one
// reported.
TEST(ExprTest, ErrorsNameTheOffendingItem) {
    const std::pair<const char*, const char*> cases[] = {
        {"LASTNAM", "unknown field LASTNAM"},
        {"NOSUCH(LASTNAME)", "unknown function NOSUCH()"},
        {"UPPER(LASTNAME,1)", "UPPER() takes 1 argument, not 2"},
        {"SUBSTR(LASTNAME)", "SUBSTR() takes 2 to 3 arguments, not 1"},
        {"DELETED(QTY)", "DELETED() takes 0 arguments"},
        {"UPPER(QTY)", "UPPER() needs a character argument 1, not numeric"},
        {"SUBSTR(LASTNAME,'a',2)", "SUBSTR() needs a numeric argument 2"},
        {"DTOS(LASTNAME)", "DTOS() needs a date argument 1"},
        {"STR(QTY,QTY)", "STR() length must be"},
        {"STR(QTY,0)", "STR() length must be"},
        {"STR(QTY,10,-1)", "STR() decimals must be"},
        {"IIF(QTY,1,2)", "IIF() needs a logical argument 1"},
        {"IIF(PAID,1,'a')", "IIF() needs two results of one type"},
        {"LASTNAME+QTY", "operator + cannot combine character and numeric"},
        {"SINCE+SINCE", "operator + cannot combine date and date"},
        {"LASTNAME*2", "operator * needs numeric operands"},
        {"-LASTNAME", "unary - needs a numeric operand"},
        {"LASTNAME=QTY", "operator = cannot compare character with numeric"},
        {"PAID<.T.", "operator < cannot compare logical"},
        {"QTY$QTY", "operator $ cannot compare numeric"},
        {"QTY .AND. PAID", ".AND. needs logical operands"},
        {".NOT. QTY", ".NOT. needs a logical operand"},
        {"NOTES", "field NOTES of type M cannot be used"},
        {"", "expression is empty"},
        {"  ", "expression is empty"},
        {"'open", "is not closed"},
        {"LASTNAME FIRSTNAME", "unexpected 'FIRSTNAME' at position 10"},
        {"'it''s'", "unexpected string"},
        {"(QTY+1", "expected ')' but found end of expression"},
        {"UPPER(LASTNAME", "expected ')'"},
        {"QTY+", "unexpected end of expression"},
        {"QTY .XOR. QTY", "unknown operator .XOR."},
        {"QTY ** 2", "unexpected '*' at position 6"},
        {"QTY & 2", "unexpected character '&' at position 5"},
        {"LASTNAME\x01", "unexpected character code 1 at position 9"},
        {"X->", "expected a field name after X->"},
        {"1e5", "unexpected 'e5'"},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        std::unique_ptr<Expr> e;
        const Status st = Expr::Compile(text, kFields, &e);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.code(), kErrExpression);
        EXPECT_NE(st.detail().find(want), std::string::npos) << st.detail();
        // The pointer starts out null in each round, so this checks that a failed compile hands
        // out no half-built expression.
        EXPECT_EQ(e, nullptr);
    }
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(ExprTest, HostileInputIsBounded) {
    std::unique_ptr<Expr> e;
    // The nesting cases stay below the 4096-character limit, so that the depth check is the one
    // that answers; 5000 letters test the length check. A 1 with 400 zeros is beyond the range of
    // a double, which ends near 1.8e308.
    const std::pair<std::string, const char*> cases[] = {
        {std::string(3000, '('), "nested too deeply"},
        {std::string(200, '-') + "1", "nested too deeply"},
        {Repeat(".NOT.", 100) + ".T.", "nested too deeply"},
        {"QTY" + Repeat("+1", 200), "nested too deeply"},            // a long chain is a deep tree too
        {std::string(5000, 'Q'), "longer than 4096"},
        {"1" + std::string(400, '0'), "is too large"},
        {Repeat("UPPER(", 100) + "LASTNAME" + std::string(100, ')'), "nested too deeply"},
    };
    for (const auto& [text, want] : cases) {
        const Status st = Expr::Compile(text, kFields, &e);
        ASSERT_FALSE(st.ok()) << text.substr(0, 40);
        EXPECT_NE(st.detail().find(want), std::string::npos) << st.detail();
    }

    // Token soup: whatever compiles must evaluate within its declared length.
    const char* const pieces[] = {"LASTNAME", "QTY", "SINCE", "PAID", "CODE", "(", ")", ",", "+", "-", "*", "/",
                                  "=", "==", "<", "$", ".AND.", ".NOT.", ".T.", "'ab '", "3", "0", "-1",
                                  "TRIM(", "SUBSTR(", "LEFT(", "RIGHT(", "STR(", "IIF(", "DTOS(", "VAL(", "UPPER("};
    // A fixed seed repeats the same texts on each run. The generator's raw output is set by the
    // C++ standard, unlike that of the library distributions, so taking the remainder directly
    // keeps a failing text reproducible elsewhere.
    std::mt19937 rng(12345);
    const TestRecord rec = SampleRecord();
    int compiled = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int n = 1 + int(rng() % 12);
        // Pieces are joined without blanks, so neighbours can merge into other tokens: "=" and "="
        // become "==".
        for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
        // Most kinds of nonsense are expected to be refused; here a refusal merely has to come
        // back as a status.
        if (!Expr::Compile(text, kFields, &e).ok()) continue;
        ++compiled;
        const Value v = e->Eval(rec);
        ASSERT_EQ(v.kind, e->type()) << text;
        if (v.kind == Kind::kChar) {
            ASSERT_LE(v.str.size(), size_t(e->charLength())) << text;
        }
    }
    // Without this floor the loop could pass with hardly a result checked, for instance after a
    // change that made Compile refuse too much.
    EXPECT_GT(compiled, 100);
}

// ---------------------------------------------------------------------------------------------
// The expressions real tables use, evaluated over their records.

struct DbfTable {
    // Parallel to offsets: entry i of both describes the same field, and the index is also the one
    // Expr passes to Field().
    std::vector<ExprField> fields;
    std::vector<std::string> records;  // whole records, deletion flag first
    // Start of each field within a record. The first is 1, because byte 0 is the deletion flag.
    std::vector<size_t> offsets;
};

// Reads the header fields at fixed places and cuts the rest into records. It does no checking of
// its own and is meant for the known fixture files.
DbfTable ReadDbf(const std::string& sub, const std::string& name) {
    const std::string bytes = testsupport::ReadFileBytes(testsupport::FixturesDir() / sub / name);
    // Little-endian. The cast to an unsigned byte comes first, because a plain char of 0x80 or
    // above may be negative and would spread its sign over the upper bits.
    const auto u16 = [&](size_t o) { return size_t(std::uint8_t(bytes[o])) | size_t(std::uint8_t(bytes[o + 1])) << 8; };
    DbfTable t;
    const size_t header = u16(8), recLen = u16(10);
    // The 32-bit record count, put together from two halves; the shift binds tighter than the or.
    const size_t count = u16(4) | u16(6) << 16;
    size_t offset = 1;
    // The header's last byte is left for the terminator. With two fields the header is 97 bytes: d
    // takes 32 and 64, and at 96 the bound of 96 stops the loop.
    for (size_t d = 32; d + 32 <= header - 1; d += 32) {
        ExprField f;
        // The name ends at its first zero byte, so the padding behind it is not taken along.
        f.name = std::string(bytes.c_str() + d);
        f.type = bytes[d + 11];
        f.length = std::uint8_t(bytes[d + 16]);
        f.decimals = std::uint8_t(bytes[d + 17]);
        t.fields.push_back(f);
        t.offsets.push_back(offset);
        offset += size_t(f.length);
    }
    // Deleted records are kept too, so r is the physical record number less one.
    for (size_t r = 0; r < count; ++r) t.records.push_back(bytes.substr(header + r * recLen, recLen));
    return t;
}

// A view of one record without copying it. The DbfTable must outlive this object, and its records
// must not be changed meanwhile, since rec_ refers into that vector.
class DbfRecord final : public RecordAccess {
public:
    DbfRecord(const DbfTable& t, size_t r) : t_(t), rec_(t.records.at(r)) {}
    std::string_view Field(int i) const override {
        return std::string_view(rec_).substr(t_.offsets[size_t(i)], size_t(t_.fields[size_t(i)].length));
    }
    bool Deleted() const override { return rec_[0] == '*'; }

private:
    const DbfTable& t_;
    const std::string& rec_;
};

// The key length stored in the MDX tag header of `tag`.
int MdxKeyLength(const std::string& mdx, const std::string& tag) {
    const auto u32 = [&](size_t o) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | std::uint8_t(mdx[o + size_t(i)]);
        return size_t(v);
    };
    // Looks through the 48 tag entries of 32 bytes that start at byte 544. Each has the block
    // number of the tag's header in its first four bytes and the tag name from byte 4. The name
    // comparison is exact, so callers write it as the file does.
    for (size_t e = 544; e + 32 <= 544 + 32 * 48; e += 32) {
        if (std::string(mdx.c_str() + e + 4) != tag) continue;
        // Block numbers count units of 512 bytes: block 4 starts at byte 2048. The key length is
        // the little-endian pair at bytes 12 and 13 of that header.
        const size_t h = u32(e) * 512;
        return int(std::uint8_t(mdx[h + 12])) | int(std::uint8_t(mdx[h + 13])) << 8;
    }
    // No declared length equals -1, so a misspelt tag fails the caller's comparison instead of
    // passing unnoticed.
    return -1;
}

TEST(ExprTest, FixtureKeysMatchTheirIndexFiles) {
    ORDALO_REQUIRE_FIXTURES();
    // Each computed key, blank-padded to the key length, must be one the original program stored.
    const struct {
        const char* table;
        const char* mdx;
        const char* tag;
        const char* expr;
    } cases[] = {
        {"ORDERS.DBF", "ORDERS.MDX", "ORDER", "cust_id+DTOC(date_trans)+po_number"},
        {"NAMES.DBF", "NAMES.MDX", "TRIMNAME", "TRIM(Lastname)+Firstname"},
        {"NAMES.DBF", "NAMES.MDX", "NAME", "Lastname+Firstname"},
        {"CUST.DBF", "CUST.MDX", "COMBINED", "CUST_ID+CATEGORY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        const DbfTable t = ReadDbf("dbase5", c.table);
        const std::string mdx = testsupport::ReadFileBytes(testsupport::FixturesDir() / "dbase5" / c.mdx);
        std::unique_ptr<Expr> e;
        const Status st = Expr::Compile(c.expr, t.fields, &e);
        ASSERT_TRUE(st.ok()) << st.detail();
        ASSERT_EQ(e->type(), Kind::kChar);
        // The declared length must be the one in the index file even for the TRIM key, whose
        // results are often shorter. A length taken from a result would not match.
        ASSERT_EQ(e->charLength(), MdxKeyLength(mdx, c.tag));
        for (size_t r = 0; r < t.records.size(); ++r) {
            std::string key = e->Eval(DbfRecord(t, r)).str;
            // Index keys have a fixed length, so a shorter result is filled up with blanks before
            // the search.
            key.resize(size_t(e->charLength()), ' ');
            // The search covers the whole file, not one tag's tree. It shows that the key's bytes
            // are stored, but not under which tag or for which record.
            EXPECT_NE(mdx.find(key), std::string::npos) << "record " << r + 1 << " key [" << key << "]";
        }
    }
    // A TRIM key really differs from the plain concatenation in this table.
    const DbfTable names = ReadDbf("dbase5", "NAMES.DBF");
    std::unique_ptr<Expr> a, b;
    ASSERT_TRUE(Expr::Compile("TRIM(Lastname)+Firstname", names.fields, &a).ok());
    ASSERT_TRUE(Expr::Compile("Lastname+Firstname", names.fields, &b).ok());
    // Uses the first record, whose last name must be shorter than its field for this to hold. It
    // shows that the TRIMNAME case above tests more than the NAME case does.
    EXPECT_NE(a->Eval(DbfRecord(names, 0)).str, b->Eval(DbfRecord(names, 0)).str);
}

TEST(ExprTest, FixtureForConditionsSelectTheIndexedRecords) {
    ORDALO_REQUIRE_FIXTURES();
    // rooms.cdx holds 13, 6 and 21 keys for these FOR conditions.
    const DbfTable t = ReadDbf("dbd-xbase", "rooms.dbf");
    ASSERT_EQ(t.records.size(), 42u);
    // The three facility conditions select 13 + 6 + 21 = 40 of the 42 records, so two belong to
    // none of them. The last condition selects all 42, which means that no record in the table is
    // flagged as deleted.
    const std::pair<const char*, size_t> cases[] = {
        {"TRIM(UPPER(facility))==\"AUDIO\"", 13}, {"TRIM(UPPER(facility))==\"FILM\"", 6},
        {"TRIM(UPPER(facility))==\"MAIN\"", 21},  {".NOT.DELETED()", 42},
    };
    for (const auto& [text, want] : cases) {
        std::unique_ptr<Expr> e;
        const Status st = Expr::CompileCondition(text, t.fields, &e);
        ASSERT_TRUE(st.ok()) << st.detail();
        size_t n = 0;
        // Counts the records for which the condition holds. Just the number is compared with the
        // index, not which records they are.
        for (size_t r = 0; r < t.records.size(); ++r) n += e->Eval(DbfRecord(t, r)).logical ? 1 : 0;
        EXPECT_EQ(n, want) << text;
    }
}

}  // namespace
}  // namespace dbe::dbase
