// Text functions: LEFT, RIGHT, MID, LEN, TRIM, UPPER, LOWER, ASC, CONCATENATE, TEXT, VALUE,
// EXACT, N, T, and the byte forms LEFTB, RIGHTB, MIDB, LENB. Lengths and positions count
// characters, not UTF-8 bytes; without a double-byte language (the users' Bulgarian and
// English) a character is one byte, so the byte forms count as the others do.

#include "xl/formula/formula_text_p.h"
#include "xl/core/numfmt.h"

#include <algorithm>
#include <vector>

namespace xl::detail {

namespace {

bool countArg(Args &args, size_t i, double fallback, int64_t &out, ErrorCode &e)
{
    double d = fallback;
    if (i < args.size() && !args.missing(i) && !args.number(i, d, e))
        return false;
    out = static_cast<int64_t>(truncated(d));
    return true;
}

template <bool FromLeft>
Operand fnLeftRight(Args &args)
{
    std::string text;
    ErrorCode e = ErrorCode::Value;
    int64_t n = 0;
    if (!args.text(0, text, e) || !countArg(args, 1, 1, n, e))
        return Operand::error(e);
    if (n < 0)
        return Operand::error(ErrorCode::Value);
    const QString q = qs(text);
    return qtext(FromLeft ? q.left(static_cast<qsizetype>(std::min<int64_t>(n, q.size())))
                               : q.right(static_cast<qsizetype>(std::min<int64_t>(n, q.size()))));
}

Operand fnMid(Args &args)
{
    std::string text;
    ErrorCode e = ErrorCode::Value;
    int64_t start = 0;
    int64_t n = 0;
    if (!args.text(0, text, e) || !countArg(args, 1, 1, start, e) || !countArg(args, 2, 0, n, e))
        return Operand::error(e);
    if (start < 1 || n < 0)
        return Operand::error(ErrorCode::Value);
    const QString q = qs(text);
    if (start > q.size())
        return Operand::of(Value::str({}));
    return qtext(q.mid(static_cast<qsizetype>(start - 1), static_cast<qsizetype>(std::min<int64_t>(n, q.size()))));
}

Operand fnLen(Args &args)
{
    std::string text;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(0, text, e))
        return Operand::error(e);
    return Operand::number(static_cast<double>(qs(text).size()));
}

Operand fnTrim(Args &args)
{
    std::string text;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(0, text, e))
        return Operand::error(e);
    std::string out;
    bool pendingSpace = false;
    for (char c : text) {
        if (c == ' ') {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        out += c;
    }
    return textResult(std::move(out));
}

template <bool Upper>
Operand fnCase(Args &args)
{
    std::string text;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(0, text, e))
        return Operand::error(e);
    return textResult(Upper ? toUpperUtf8(text) : toLowerUtf8(text));
}

Operand fnConcatenate(Args &args)
{
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args.missing(i))
            continue;
        std::string part;
        ErrorCode e = ErrorCode::Value;
        if (!args.text(i, part, e))
            return Operand::error(e);
        if (!joinedTextFits(out, part))
            return Operand::error(ErrorCode::Value);
        out += part;
    }
    return Operand::of(Value::str(std::move(out)));
}

// Whether each character of a format stands in a fraction section (one with a '/' outside
// quotes): a blank there parts the whole number from the fraction ("# ?/?"), it groups no
// digits.
std::vector<bool> fractionSections(const std::string &format)
{
    std::vector<bool> inFraction(format.size());
    bool quoted = false;
    size_t start = 0;
    bool slash = false;
    for (size_t i = 0; i <= format.size(); ++i) {
        const char c = i < format.size() ? format[i] : ';';
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '/')
            slash = true;
        else if (!quoted && c == ';') {
            std::fill(inFraction.begin() + static_cast<ptrdiff_t>(start), inFraction.begin() + static_cast<ptrdiff_t>(i), slash);
            start = i + 1;
            slash = false;
        }
    }
    return inFraction;
}

// A format typed in a locale with a decimal comma ("# ##0,00") reads its separators the
// locale's way, and the text shows them so; date and time formats stay as they are.
std::string localizedFormat(double number, const std::string &format, bool date1904)
{
    const FormulaLocale &loc = currentLocale();
    bool dateLike = false;
    bool quoted = false;
    for (char c : format) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && std::string_view("dDmMyYhHsS").find(c) != std::string_view::npos)
            dateLike = true;
    }
    if (loc.decimal == '.' || dateLike)
        return formatNumber(number, format, date1904, loc.dateNames);
    std::string code;
    quoted = false;
    const std::vector<bool> inFraction = fractionSections(format);
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '"')
            quoted = !quoted;
        if (!quoted) {
            const bool between = i > 0 && i + 1 < format.size() && !inFraction[i] &&
                                 std::string_view("#0?").find(format[i - 1]) != std::string_view::npos &&
                                 std::string_view("#0?").find(format[i + 1]) != std::string_view::npos;
            if (c == loc.decimal)
                c = '.';
            else if (c == loc.thousands && between)
                c = ',';
            else if (c == '.' || c == ',')
                c = c == '.' ? ',' : '.';
        }
        code += c;
    }
    std::string shown = formatNumber(number, code, date1904, loc.dateNames);
    std::string out;
    for (char c : shown) {
        if (c == '.')
            out += loc.decimal;
        else if (c == ',')
            out += groupSeparatorText(loc);
        else
            out += c;
    }
    return out;
}

Operand fnText(Args &args)
{
    const Value v = args.scalar(0);
    if (v.isError())
        return Operand::of(v);
    std::string format;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(1, format, e))
        return Operand::error(e);
    if (format.empty())
        return Operand::of(Value::str({}));
    double number = 0;
    if (v.isNumber() || v.isEmpty()) {
        number = v.number;
    } else if (const auto d = v.isText() ? parseNumberText(v.text) : std::nullopt) {
        number = *d;
    } else { // text, and TRUE or FALSE, go through the code's text section if it has one
        std::string text = toText(v);
        if (auto shown = formatText(text, format))
            return textResult(std::move(*shown));
        return Operand::of(Value::str(std::move(text)));
    }
    std::string shown = localizedFormat(number, format, args.ev.wb.date1904);
    if (shown == "#VALUE!") // a negative date or time
        return Operand::error(ErrorCode::Value);
    return textResult(std::move(shown));
}

Operand fnValue(Args &args)
{
    const Value v = args.scalar(0);
    switch (v.kind) {
    case CellKind::Error: return Operand::of(v);
    case CellKind::Number: return Operand::of(v);
    case CellKind::Empty: return Operand::number(0);
    case CellKind::Text:
        if (const auto d = parseNumberText(v.text))
            return Operand::number(*d);
        return Operand::error(ErrorCode::Value);
    case CellKind::Bool: return Operand::error(ErrorCode::Value);
    }
    return Operand::error(ErrorCode::Value);
}

Operand fnExact(Args &args)
{
    std::string a;
    std::string b;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(0, a, e) || !args.text(1, b, e))
        return Operand::error(e);
    return Operand::of(Value::boolean(a == b));
}

// N and T look at the first cell of a reference, not at the cell beside the formula.
Value firstValue(Args &args)
{
    const Operand &o = args.operand(0);
    if (o.isRef() && !o.areas.empty()) {
        const Area &a = o.areas.front();
        return args.ev.cellValue(a.sheet, a.range.first.row, a.range.first.col);
    }
    return args.ev.scalar(o);
}

Operand fnN(Args &args)
{
    const Value v = firstValue(args);
    switch (v.kind) {
    case CellKind::Number:
    case CellKind::Bool: return Operand::number(v.number);
    case CellKind::Error: return Operand::of(v);
    default: return Operand::number(0);
    }
}

Operand fnT(Args &args)
{
    const Value v = firstValue(args);
    if (v.isText() || v.isError())
        return Operand::of(v);
    return Operand::of(Value::str({}));
}

// Full-width forms (the letters, digits and signs of East Asian text) turned into their
// ordinary ones; everything else stays.
Operand fnAsc(Args &args)
{
    std::string text;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(0, text, e))
        return Operand::error(e);
    QString q = qs(text);
    for (QChar &c : q) {
        if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(static_cast<char16_t>(c.unicode() - 0xFF01 + 0x21));
    }
    return qtext(q);
}

} // namespace

void registerTextFunctions(FunctionTable &t)
{
    t["LEFT"] = {fnLeftRight<true>};
    t["RIGHT"] = {fnLeftRight<false>};
    t["MID"] = {fnMid};
    t["LEN"] = {fnLen};
    t["LEFTB"] = t["LEFT"];
    t["RIGHTB"] = t["RIGHT"];
    t["MIDB"] = t["MID"];
    t["LENB"] = t["LEN"];
    t["ASC"] = {fnAsc};
    t["TRIM"] = {fnTrim};
    t["UPPER"] = {fnCase<true>};
    t["LOWER"] = {fnCase<false>};
    t["CONCATENATE"] = {fnConcatenate};
    t["TEXT"] = {fnText};
    t["VALUE"] = {fnValue};
    t["EXACT"] = {fnExact};
    t["N"] = {fnN};
    t["T"] = {fnT};
}

} // namespace xl::detail
