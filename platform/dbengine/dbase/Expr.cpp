#include "dbase/Expr.h"

namespace dbe::dbase {

// Placeholder until the evaluator lands.
Status Expr::Compile(std::string_view text, const std::vector<ExprField>&, std::unique_ptr<Expr>*) {
    return Status(kErrExpression, "expressions are not evaluated yet: " + std::string(text));
}

}  // namespace dbe::dbase
