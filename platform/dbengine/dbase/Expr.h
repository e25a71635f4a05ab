#pragma once
// dBase key expressions and FOR conditions, compiled against a table's fields and evaluated per record.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/Status.h"

namespace dbe::dbase {

struct ExprField {
    std::string name;      // as the table header has it
    char type = 'C';       // dBase field type letter
    int length = 0;
    int decimals = 0;
};

struct Value {
    enum class Kind { kChar, kNumeric, kDate, kLogical };
    Kind kind = Kind::kChar;
    std::string str;       // kChar; kNumeric: the exact number text when it comes straight from a field, else empty
    double num = 0;        // kNumeric; kDate: Julian day number (0 for a blank date)
    bool logical = false;  // kLogical
};

// A record as the evaluator reads it: the raw bytes of each field (by index into the fields the
// expression was compiled against) and the deletion flag.
class RecordAccess {
public:
    virtual ~RecordAccess() = default;
    virtual std::string_view Field(int index) const = 0;
    virtual bool Deleted() const = 0;
};

class Expr {
public:
    virtual ~Expr() = default;
    // Compiles `text`; an unknown field, function or a type error gives kErrExpression with a
    // detail that names what is wrong.
    static Status Compile(std::string_view text, const std::vector<ExprField>& fields, std::unique_ptr<Expr>* out);
    // As Compile, and `ALIAS->FIELD` must name `tableAlias` (any alias is taken when it is empty).
    static Status Compile(std::string_view text, const std::vector<ExprField>& fields, std::string_view tableAlias,
                          std::unique_ptr<Expr>* out);
    // A FOR condition: as Compile, and the result must be logical.
    static Status CompileCondition(std::string_view text, const std::vector<ExprField>& fields,
                                   std::unique_ptr<Expr>* out);

    // The index of the field that `text` is exactly (blanks trimmed, one "ALIAS->" dropped, the name
    // matched without ASCII case), or -1: such a key is a plain field index, anything else an
    // expression index.
    static int PlainField(std::string_view text, const std::vector<ExprField>& fields);

    virtual Value::Kind type() const = 0;
    // The fixed length of a character result (what dBase uses as the key length); 0 for other types.
    // Eval never returns a longer string; a shorter one (after TRIM) is blank-padded to it in a key.
    virtual int charLength() const = 0;
    virtual Value Eval(const RecordAccess& record) const = 0;
};

}  // namespace dbe::dbase
