// NUMBERVALUE: text to a number by the decimal and group separators given, or by the
// current locale's when they are not ("2.500,27" with "," and "." is 2500.27).

#include "xl/formula/formula_eval_p.h"

#include <charconv>

namespace xl::detail {

namespace {

constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// The first character of UTF-8 text, whole.
std::string_view firstCharacter(std::string_view text)
{
    if (text.empty())
        return text;
    const auto lead = static_cast<unsigned char>(text[0]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return text.substr(0, std::min(length, text.size()));
}

// A separator argument: its first character, or the locale's when omitted; empty (#VALUE!)
// for empty text.
bool separatorArg(Args &args, size_t i, char fallback, std::string &out, ErrorCode &e)
{
    if (i >= args.size() || args.missing(i)) {
        out.assign(1, fallback);
        return true;
    }
    std::string text;
    if (!args.text(i, text, e))
        return false;
    out = firstCharacter(text);
    if (out.empty()) {
        e = ErrorCode::Value;
        return false;
    }
    return true;
}

// Spaces anywhere are left out, group separators before the decimal one too (a space as
// group separator also stands for the no-break space); a decimal separator met twice or a
// group separator after it is #VALUE!, as is any other full stop, and each closing per cent
// sign divides by 100.
std::optional<double> numberOf(std::string_view text, std::string_view decimal, std::string_view group)
{
    std::string plain;
    bool decimals = false;
    for (size_t i = 0; i < text.size();) {
        const std::string_view c = firstCharacter(text.substr(i));
        i += c.size();
        if (c == decimal) {
            if (decimals)
                return std::nullopt;
            decimals = true;
            plain += '.';
        } else if (c == group || (group == " " && c == kNoBreakSpace)) {
            if (decimals)
                return std::nullopt;
        } else if (c == ".") {
            return std::nullopt; // neither separator, and the parse below would take it for one
        } else if (c != " ") {
            plain += c;
        }
    }
    double scale = 1;
    while (!plain.empty() && plain.back() == '%') {
        plain.pop_back();
        scale /= 100;
    }
    if (plain.empty())
        return scale == 1 ? std::optional<double>(0) : std::nullopt;
    std::string_view digits = plain;
    const bool negative = digits.front() == '-';
    if (negative || digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '-' || digits.front() == '+')
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return (negative ? -value : value) * scale;
}

Operand fnNumberValue(Args &args)
{
    std::string text, decimal, group;
    ErrorCode e;
    const FormulaLocale &locale = currentLocale();
    if (!args.text(0, text, e) || !separatorArg(args, 1, locale.decimal, decimal, e) ||
        !separatorArg(args, 2, locale.thousands, group, e))
        return Operand::error(e);
    if (decimal == group)
        return Operand::error(ErrorCode::Value);
    const auto value = numberOf(text, decimal, group);
    if (!value)
        return Operand::error(ErrorCode::Value);
    return numberResult(*value);
}

} // namespace

void registerNumberValueFunctions(FunctionTable &t)
{
    t["NUMBERVALUE"] = {fnNumberValue};
}

} // namespace xl::detail
