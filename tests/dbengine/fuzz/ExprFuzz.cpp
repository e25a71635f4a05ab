// dBase key expressions and FOR conditions from arbitrary text, evaluated over arbitrary records.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dbase/Expr.h"

namespace {

using dbe::dbase::Expr;
using dbe::dbase::ExprField;

const std::vector<ExprField> kFields = {
    {"NAME", 'C', 12, 0}, {"CODE", 'C', 3, 0}, {"AMOUNT", 'N', 9, 2}, {"RATE", 'F', 5, 1},
    {"SINCE", 'D', 8, 0}, {"PAID", 'L', 1, 0}, {"ID", 'I', 4, 0},     {"SCORE", 'O', 8, 0},
    {"NOTES", 'M', 10, 0},
};

// The field bytes come from the input too, so that odd stored values are tried.
class Record final : public dbe::dbase::RecordAccess {
public:
    explicit Record(std::string_view bytes) : bytes_(bytes) {}
    std::string_view Field(int index) const override {
        size_t at = 0;
        for (int i = 0; i < index; ++i) at += size_t(kFields[size_t(i)].length);
        const std::string_view all = at < bytes_.size() ? bytes_.substr(at) : std::string_view();
        return all.substr(0, size_t(kFields[size_t(index)].length));
    }
    bool Deleted() const override { return !bytes_.empty() && bytes_[0] == '*'; }

private:
    std::string_view bytes_;
};

// Bytes from 0xC0 up stand for words of the language, so the fuzzer reaches deep forms without a
// seed corpus; the others stay as they are (garbage included).
std::string Expand(std::string_view raw) {
    static const char* const kWords[] = {
        "NAME", "CODE", "AMOUNT", "RATE", "SINCE", "PAID", "ID", "SCORE", "NOTES", "T->NAME",
        "UPPER(", "LOWER(", "TRIM(", "RTRIM(", "LTRIM(", "SUBSTR(", "LEFT(", "RIGHT(", "STR(", "DTOS(",
        "DTOC(", "VAL(", "IIF(", "DELETED()", ".AND.", ".OR.", ".NOT.", ".T.", ".F.", "==", "<>", ">=",
        "<=", "'ab '", "\"\"", "[x]", "12.5", "-1", "0", "255", "1000000000000",
    };
    std::string out;
    for (const char c : raw) {
        const auto b = std::uint8_t(c);
        if (b >= 0xC0) {
            out += kWords[(b - 0xC0) % std::size(kWords)];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The text ends at the first NUL; what follows is the record.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string text = Expand(input.substr(0, nul));
    const std::string_view record = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    Expr::PlainField(text, kFields);
    std::unique_ptr<Expr> e;
    if (!Expr::Compile(text, kFields, &e).ok()) return 0;
    for (const std::string_view bytes : {record, std::string_view()}) {
        const dbe::dbase::Value v = e->Eval(Record(bytes));
        if (v.kind != e->type()) std::abort();
        if (v.kind == dbe::dbase::Value::Kind::kChar && v.str.size() > size_t(e->charLength())) std::abort();
    }
    return 0;
}
