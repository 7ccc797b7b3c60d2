// Text functions of searching and building: CHAR, CODE, FIND, SEARCH, SUBSTITUTE, REPLACE,
// REPT, PROPER, CLEAN, FIXED, DOLLAR, CONCAT, TEXTJOIN, UNICHAR, UNICODE, and the byte forms
// FINDB, SEARCHB, REPLACEB. Positions count characters (bytes are characters without a
// double-byte language). CHAR and CODE use the Windows code page of the locale.

#include "xl/formula/formula_text_p.h"
#include "xl/core/numfmt.h"

#include <QList>

namespace xl::detail {

namespace {

Operand fnChar(Args &args)
{
    double n = 0;
    ErrorCode e;
    if (!args.number(0, n, e))
        return Operand::error(e);
    const int code = static_cast<int>(std::trunc(n));
    if (code < 1 || code > 255)
        return Operand::error(ErrorCode::Value);
    // a byte the code page leaves unassigned shows as the control character of its number
    const char16_t c = codePageChar(currentLocale().codePage, static_cast<uint8_t>(code));
    return qtext(QString(QChar(c ? c : static_cast<char16_t>(code))));
}

Operand fnCode(Args &args)
{
    std::string text;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(0, text, e))
        return Operand::error(e);
    const QString q = qs(text);
    if (q.isEmpty())
        return Operand::error(ErrorCode::Value);
    const char16_t c = q[0].unicode();
    if (c >= 0x80 && c <= 0x9F && !codePageChar(currentLocale().codePage, static_cast<uint8_t>(c)))
        return Operand::number(c); // what CHAR gives for an unassigned byte
    return Operand::number(codePageByte(currentLocale().codePage, c).value_or('?'));
}

Operand fnUnichar(Args &args)
{
    double n = 0;
    ErrorCode e;
    if (!args.number(0, n, e))
        return Operand::error(e);
    const auto code = static_cast<char32_t>(std::trunc(n));
    if (n < 1 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return Operand::error(ErrorCode::Value);
    return qtext(QString::fromUcs4(&code, 1));
}

Operand fnUnicode(Args &args)
{
    std::string text;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(0, text, e))
        return Operand::error(e);
    const QList<uint> codes = qs(text).toUcs4();
    if (codes.isEmpty())
        return Operand::error(ErrorCode::Value);
    return Operand::number(codes.front());
}

// FIND (case and all) and SEARCH (without regard to case, with wildcards).
template <bool Search>
Operand fnFind(Args &args)
{
    std::string needle;
    std::string haystack;
    double start = 1;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(0, needle, e) || !args.text(1, haystack, e) || !numberOr(args, 2, 1, start, e))
        return Operand::error(e);
    const QString n = qs(needle);
    const QString h = qs(haystack);
    const auto from = static_cast<qsizetype>(std::trunc(start));
    if (from < 1 || from > h.size() + 1)
        return Operand::error(ErrorCode::Value);
    if (n.isEmpty())
        return Operand::number(static_cast<double>(from));
    if (Search && hasWildcards(needle)) {
        // the first position where the pattern matches a prefix of the rest
        const std::string pattern = needle + "*";
        for (qsizetype i = from - 1; i < h.size(); ++i) {
            if (wildcardMatch(pattern, h.mid(i).toStdString()))
                return Operand::number(static_cast<double>(i + 1));
        }
        return Operand::error(ErrorCode::Value);
    }
    const qsizetype pos = h.indexOf(n, from - 1, Search ? Qt::CaseInsensitive : Qt::CaseSensitive);
    if (pos < 0)
        return Operand::error(ErrorCode::Value);
    return Operand::number(static_cast<double>(pos + 1));
}

Operand fnSubstitute(Args &args)
{
    std::string text;
    std::string oldText;
    std::string newText;
    double which = 0;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(0, text, e) || !args.text(1, oldText, e) || !args.text(2, newText, e) ||
        !numberOr(args, 3, 0, which, e))
        return Operand::error(e);
    const bool all = args.size() < 4 || args.missing(3);
    const auto nth = static_cast<int64_t>(std::trunc(which));
    if (!all && nth < 1)
        return Operand::error(ErrorCode::Value);
    if (oldText.empty())
        return textResult(text);
    // the length the result will have, before it is built
    size_t replaced = 0;
    int64_t seen = 0;
    for (size_t hit = text.find(oldText); hit != std::string::npos; hit = text.find(oldText, hit + oldText.size())) {
        if (all || ++seen == nth)
            ++replaced;
    }
    const double resultLength = static_cast<double>(textLength(text)) +
                                static_cast<double>(replaced) * (static_cast<double>(textLength(newText)) - static_cast<double>(textLength(oldText)));
    if (resultLength > kMaxTextLength)
        return Operand::error(ErrorCode::Value);
    std::string out;
    size_t pos = 0;
    int64_t count = 0;
    while (true) {
        const size_t hit = text.find(oldText, pos);
        if (hit == std::string::npos)
            break;
        ++count;
        out.append(text, pos, hit - pos);
        out += (all || count == nth) ? newText : oldText;
        pos = hit + oldText.size();
    }
    out.append(text, pos, std::string::npos);
    return textResult(std::move(out));
}

Operand fnReplace(Args &args)
{
    std::string text;
    std::string newText;
    double start = 0;
    double count = 0;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(0, text, e) || !args.number(1, start, e) || !args.number(2, count, e) || !args.text(3, newText, e))
        return Operand::error(e);
    start = std::trunc(start);
    count = std::trunc(count);
    if (start < 1 || count < 0)
        return Operand::error(ErrorCode::Value);
    QString q = qs(text);
    const QString inserted = qs(newText);
    const auto from = static_cast<qsizetype>(std::min<double>(start - 1, static_cast<double>(q.size())));
    const auto n = static_cast<qsizetype>(std::min<double>(count, static_cast<double>(q.size() - from)));
    if (static_cast<size_t>(q.size() - n + inserted.size()) > kMaxTextLength)
        return Operand::error(ErrorCode::Value);
    q.replace(from, n, inserted);
    return qtext(q);
}

Operand fnRept(Args &args)
{
    std::string text;
    double times = 0;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(0, text, e) || !args.number(1, times, e))
        return Operand::error(e);
    times = std::trunc(times);
    if (times < 0 || static_cast<double>(textLength(text)) * times > kMaxTextLength)
        return Operand::error(ErrorCode::Value);
    std::string out;
    for (int i = 0; i < static_cast<int>(times); ++i)
        out += text;
    return textResult(std::move(out));
}

Operand fnProper(Args &args)
{
    std::string text;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(0, text, e))
        return Operand::error(e);
    QString q = qs(text);
    bool wordStart = true;
    for (auto &c : q) {
        if (c.isLetter()) {
            c = wordStart ? c.toUpper() : c.toLower();
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return qtext(q);
}

Operand fnClean(Args &args)
{
    std::string text;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(0, text, e))
        return Operand::error(e);
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 32)
            out += c;
    }
    return textResult(std::move(out));
}

// "1234567.891" -> "1,234,567.89" with the locale's separators.
std::string groupedNumber(double value, int decimals, bool grouping)
{
    const FormulaLocale &loc = currentLocale();
    std::string code = grouping ? "#,##0" : "0";
    if (decimals > 0)
        code.append(".").append(static_cast<size_t>(decimals), '0');
    std::string s = formatNumber(std::fabs(value), code);
    for (char &c : s) {
        if (c == ',')
            c = '\x01';
    }
    std::string out;
    for (char c : s) {
        if (c == '.')
            out += loc.decimal;
        else if (c == '\x01')
            out += groupSeparatorText(loc);
        else
            out += c;
    }
    return out;
}

template <bool Currency>
Operand fnFixed(Args &args)
{
    double x = 0;
    double decimals = 2;
    ErrorCode e = ErrorCode::Value;
    if (!args.number(0, x, e) || !numberOr(args, 1, 2, decimals, e))
        return Operand::error(e);
    bool noCommas = false;
    if (!Currency && args.size() > 2 && !args.missing(2)) {
        const auto b = toBool(args.scalar(2), e);
        if (!b)
            return Operand::error(e);
        noCommas = *b;
    }
    decimals = std::trunc(decimals);
    if (decimals > 127)
        return Operand::error(ErrorCode::Value);
    const double rounded = roundDecimal(x, decimals, RoundMode::HalfAway);
    const std::string digits = groupedNumber(rounded, static_cast<int>(std::max(0.0, decimals)), !noCommas);
    const bool negative = rounded < 0;
    if (!Currency)
        return textResult((negative ? "-" : "") + digits);
    const FormulaLocale &loc = currentLocale();
    if (loc.currency == "$")
        return textResult(negative ? "($" + digits + ")" : "$" + digits);
    return textResult((negative ? "-" : "") + digits + " " + loc.currency);
}

// CONCAT and TEXTJOIN take every value of ranges and arrays.
std::optional<ErrorCode> joinValues(Args &args, size_t first, const std::string *delimiter, bool skipEmpty, std::string &out)
{
    std::optional<ErrorCode> error;
    bool any = false;
    size_t length = 0; // of `out`, in characters
    const size_t delimiterLength = delimiter ? textLength(*delimiter) : 0;
    const auto separate = [&] {
        if (any) {
            out += *delimiter;
            length += delimiterLength;
        }
        any = true;
    };
    for (size_t i = first; i < args.size() && !error; ++i) {
        if (args.missing(i)) {
            if (delimiter && !skipEmpty)
                separate();
            continue;
        }
        auto join = [&](const Value &v) {
            if (v.isError()) {
                error = v.error;
                return false;
            }
            const std::string t = toText(v);
            if (skipEmpty && t.empty())
                return true;
            if (delimiter)
                separate();
            any = true;
            length += textLength(t);
            if (length > kMaxTextLength) {
                error = ErrorCode::Value;
                return false;
            }
            out += t;
            return true;
        };
        const Operand &o = args.operand(i);
        if (delimiter && !skipEmpty && o.isRef()) {
            // empty cells of a range count too: each keeps its place between delimiters
            for (const Area &whole : o.areas) {
                const Area a = args.ev.clampToData(whole);
                for (int32_t r = a.range.first.row; r <= a.range.last.row && !error; ++r) {
                    for (int32_t c = a.range.first.col; c <= a.range.last.col && !error; ++c)
                        join(args.ev.cellValue(a.sheet, r, c));
                }
            }
        } else {
            args.ev.forEachValue(o, [&](const Value &v, bool) { return join(v); });
        }
    }
    return error;
}

Operand fnConcat(Args &args)
{
    std::string out;
    if (auto e = joinValues(args, 0, nullptr, false, out))
        return Operand::error(*e);
    return textResult(std::move(out));
}

Operand fnTextJoin(Args &args)
{
    std::string delimiter;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(0, delimiter, e))
        return Operand::error(e);
    const auto skip = toBool(args.scalar(1), e);
    if (!skip)
        return Operand::error(e);
    std::string out;
    if (auto err = joinValues(args, 2, &delimiter, *skip, out))
        return Operand::error(*err);
    return textResult(std::move(out));
}

} // namespace

void registerTextMoreFunctions(FunctionTable &t)
{
    t["CHAR"] = {fnChar};
    t["CODE"] = {fnCode};
    t["UNICHAR"] = {fnUnichar};
    t["UNICODE"] = {fnUnicode};
    t["FIND"] = {fnFind<false>};
    t["SEARCH"] = {fnFind<true>};
    t["SUBSTITUTE"] = {fnSubstitute};
    t["REPLACE"] = {fnReplace};
    t["REPT"] = {fnRept};
    t["PROPER"] = {fnProper};
    t["CLEAN"] = {fnClean};
    t["FIXED"] = {fnFixed<false>};
    t["DOLLAR"] = {fnFixed<true>};
    t["CONCAT"] = {fnConcat};
    t["TEXTJOIN"] = {fnTextJoin};
    t["FINDB"] = t["FIND"];
    t["SEARCHB"] = t["SEARCH"];
    t["REPLACEB"] = t["REPLACE"];
}

} // namespace xl::detail
