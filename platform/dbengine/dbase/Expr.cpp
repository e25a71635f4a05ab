#include "dbase/Expr.h"

#include <cstdlib>

namespace dbe::dbase {

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

// Days from 0001-01-01 (proleptic Gregorian) plus the offset that makes it a Julian day number.
double JulianDay(int y, int m, int d) {
    // Shift the year so that it starts in March; leap days then fall at the end.
    const int a = (14 - m) / 12;
    const long yy = y + 4800 - a;
    const long mm = m + 12 * a - 3;
    return double(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
}

double DateField(std::string_view raw) {
    if (raw.size() < 8) return 0;
    int part[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    size_t pos = 0;
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < widths[p]; ++i, ++pos) {
            const char c = raw[pos];
            if (c < '0' || c > '9') return 0;
            part[p] = part[p] * 10 + (c - '0');
        }
    }
    if (part[1] < 1 || part[1] > 12 || part[2] < 1 || part[2] > 31) return 0;
    return JulianDay(part[0], part[1], part[2]);
}

class FieldExpr final : public Expr {
public:
    FieldExpr(int index, const ExprField& f) : index_(index), field_(f) {}

    Value::Kind type() const override {
        switch (field_.type) {
        case 'N': case 'F': return Value::Kind::kNumeric;
        case 'D': return Value::Kind::kDate;
        case 'L': return Value::Kind::kLogical;
        default: return Value::Kind::kChar;
        }
    }
    int charLength() const override { return type() == Value::Kind::kChar ? field_.length : 0; }

    Value Eval(const RecordAccess& record) const override {
        const std::string_view raw = record.Field(index_);
        Value v;
        v.kind = type();
        switch (v.kind) {
        case Value::Kind::kChar: v.str.assign(raw.substr(0, size_t(field_.length))); break;
        case Value::Kind::kNumeric: {
            const std::string text(TrimBlanks(raw));
            v.num = text.empty() ? 0 : std::strtod(text.c_str(), nullptr);
            break;
        }
        case Value::Kind::kDate: v.num = DateField(raw); break;
        case Value::Kind::kLogical:
            v.logical = !raw.empty() && (raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
            break;
        }
        return v;
    }

private:
    int index_;
    ExprField field_;
};

}  // namespace

Status Expr::Compile(std::string_view text, const std::vector<ExprField>& fields, std::unique_ptr<Expr>* out) {
    const std::string_view name = TrimBlanks(text);
    for (size_t i = 0; i < fields.size(); ++i) {
        const ExprField& f = fields[i];
        if (!EqualNoCase(name, f.name)) continue;
        if (f.type != 'C' && f.type != 'N' && f.type != 'F' && f.type != 'D' && f.type != 'L')
            return Status(kErrExpression, "field " + f.name + " of type " + f.type + " cannot be used in a key");
        *out = std::make_unique<FieldExpr>(int(i), f);
        return Status::Ok();
    }
    return Status(kErrExpression, "unknown field or expression not supported yet: " + std::string(text));
}

}  // namespace dbe::dbase
