// The value rules of formulas: coercion between numbers, text and Booleans, comparison
// order, number-to-text conversion and the cancellation of rounding noise in sums.

#include "xl/formula_eval_p.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace xl::detail {

// ---------------------------------------------------------------- value rules

bool approxEqual(double a, double b)
{
    if (a == b)
        return true;
    const double x = a - b;
    return std::fabs(x) < std::fabs(a) * (1.0 / (16777216.0 * 16777216.0));
}

double approxAdd(double a, double b)
{
    if (((a < 0 && b > 0) || (b < 0 && a > 0)) && approxEqual(a, -b))
        return 0;
    return a + b;
}

double approxSub(double a, double b)
{
    if (((a < 0 && b < 0) || (a > 0 && b > 0)) && approxEqual(a, b))
        return 0;
    return a - b;
}

void Summer::add(double d)
{
    const double t = m_sum + d;
    if (std::fabs(m_sum) >= std::fabs(d))
        m_compensation += (m_sum - t) + d;
    else
        m_compensation += (d - t) + m_sum;
    m_sum = t;
    m_largest = std::max(m_largest, std::fabs(d));
}

double Summer::result() const
{
    const double total = m_sum + m_compensation;
    if (std::fabs(total) < m_largest * (1.0 / (16777216.0 * 16777216.0)))
        return 0;
    return total;
}

Operand numberResult(double d)
{
    if (!std::isfinite(d))
        return Operand::error(ErrorCode::Num);
    return Operand::number(d == 0 ? 0.0 : d); // no negative zero
}

std::optional<double> parseNumberText(std::string_view text)
{
    size_t b = 0;
    size_t e = text.size();
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    std::string_view s = text.substr(b, e - b);
    bool percent = false;
    if (!s.empty() && s.back() == '%') {
        percent = true;
        s.remove_suffix(1);
        while (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
    }
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return std::nullopt;
    // digits [. digits] [e [+-] digits], at least one digit in the mantissa
    size_t i = 0;
    size_t mantissaDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++mantissaDigits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    std::string buf(s.substr(0, i));
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        std::string exp = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            if (s[j] == '-')
                exp += '-';
            ++j;
        }
        const size_t digitsStart = j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9')
            exp += s[j++];
        if (j == digitsStart)
            return std::nullopt;
        buf += exp;
        i = j;
    }
    if (i != s.size())
        return std::nullopt;
    if (buf.front() == '.')
        buf.insert(buf.begin(), '0');
    double value = 0;
    const auto res = std::from_chars(buf.data(), buf.data() + buf.size(), value);
    if (res.ec != std::errc() || res.ptr != buf.data() + buf.size())
        return std::nullopt;
    if (negative)
        value = -value;
    if (percent)
        value /= 100;
    return value;
}

std::string numberToText(double d)
{
    if (d == 0)
        return "0";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
    std::string out(buf, res.ptr);
    for (char &c : out) {
        if (c == 'e')
            c = 'E';
    }
    return out;
}

Number toNumber(const Value &v)
{
    switch (v.kind) {
    case CellKind::Number:
    case CellKind::Bool: return {v.number, std::nullopt};
    case CellKind::Empty: return {0, std::nullopt};
    case CellKind::Error: return {0, v.error};
    case CellKind::Text:
        if (auto d = parseNumberText(v.text))
            return {*d, std::nullopt};
        return {0, ErrorCode::Value};
    }
    return {0, ErrorCode::Value};
}

std::string toText(const Value &v)
{
    switch (v.kind) {
    case CellKind::Number: return numberToText(v.number);
    case CellKind::Bool: return v.number != 0 ? "TRUE" : "FALSE";
    case CellKind::Text: return v.text;
    case CellKind::Error: return std::string(errorText(v.error));
    case CellKind::Empty: return {};
    }
    return {};
}

std::optional<bool> toBool(const Value &v, ErrorCode &error)
{
    switch (v.kind) {
    case CellKind::Number:
    case CellKind::Bool: return v.number != 0;
    case CellKind::Empty: return false;
    case CellKind::Error: error = v.error; return std::nullopt;
    case CellKind::Text:
        if (equalsNoCase(v.text, "TRUE"))
            return true;
        if (equalsNoCase(v.text, "FALSE"))
            return false;
        error = ErrorCode::Value;
        return std::nullopt;
    }
    return std::nullopt;
}

int compareTextNoCase(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca >= 0x80 || cb >= 0x80) {
            const QString qa = QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()));
            const QString qb = QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size()));
            const int c = qa.compare(qb, Qt::CaseInsensitive);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        const int la = std::tolower(ca);
        const int lb = std::tolower(cb);
        if (la != lb)
            return la < lb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

namespace {

int typeRank(CellKind k)
{
    switch (k) {
    case CellKind::Text: return 1;
    case CellKind::Bool: return 2;
    default: return 0;
    }
}

Value emptyAs(const Value &other)
{
    switch (other.kind) {
    case CellKind::Text: return Value::str({});
    case CellKind::Bool: return Value::boolean(false);
    default: return Value::num(0);
    }
}

} // namespace

int compareValues(const Value &a0, const Value &b0)
{
    if (a0.isEmpty() && b0.isEmpty())
        return 0;
    const Value a = a0.isEmpty() ? emptyAs(b0) : a0;
    const Value b = b0.isEmpty() ? emptyAs(a0) : b0;
    const int ra = typeRank(a.kind);
    const int rb = typeRank(b.kind);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (a.kind == CellKind::Text)
        return compareTextNoCase(a.text, b.text);
    if (approxEqual(a.number, b.number))
        return 0;
    return a.number < b.number ? -1 : 1;
}

Value scalarBinary(FormulaOp op, const Value &a, const Value &b)
{
    switch (op) {
    case FormulaOp::Concat:
        if (a.isError())
            return a;
        if (b.isError())
            return b;
        return Value::str(toText(a) + toText(b));
    case FormulaOp::Eq: case FormulaOp::Ne: case FormulaOp::Lt:
    case FormulaOp::Le: case FormulaOp::Gt: case FormulaOp::Ge: {
        if (a.isError())
            return a;
        if (b.isError())
            return b;
        const int c = compareValues(a, b);
        bool r = false;
        switch (op) {
        case FormulaOp::Eq: r = c == 0; break;
        case FormulaOp::Ne: r = c != 0; break;
        case FormulaOp::Lt: r = c < 0; break;
        case FormulaOp::Le: r = c <= 0; break;
        case FormulaOp::Gt: r = c > 0; break;
        default: r = c >= 0; break;
        }
        return Value::boolean(r);
    }
    default: break;
    }
    const Number x = toNumber(a);
    if (!x.ok())
        return Value::err(*x.error);
    const Number y = toNumber(b);
    if (!y.ok())
        return Value::err(*y.error);
    double r = 0;
    switch (op) {
    case FormulaOp::Add: r = approxAdd(x.value, y.value); break;
    case FormulaOp::Sub: r = approxSub(x.value, y.value); break;
    case FormulaOp::Mul: r = x.value * y.value; break;
    case FormulaOp::Div:
        if (y.value == 0)
            return Value::err(ErrorCode::Div0);
        r = x.value / y.value;
        break;
    case FormulaOp::Pow:
        if (x.value == 0 && y.value == 0)
            return Value::err(ErrorCode::Num);
        if (x.value == 0 && y.value < 0)
            return Value::err(ErrorCode::Div0);
        r = std::pow(x.value, y.value);
        break;
    default: return Value::err(ErrorCode::Value);
    }
    if (!std::isfinite(r))
        return Value::err(ErrorCode::Num);
    return Value::num(r == 0 ? 0.0 : r);
}

} // namespace xl::detail
