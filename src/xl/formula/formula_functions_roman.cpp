// Roman numerals: ROMAN(number, form) writes 0 to 3999, classic (form 0) or ever more
// concise (forms 1 to 4, where "ID" is 499); ARABIC reads any of them back.

#include "xl/formula/formula_eval_p.h"

#include <array>

namespace xl::detail {

namespace {

constexpr std::array<char, 7> kSymbols = {'M', 'D', 'C', 'L', 'X', 'V', 'I'};
constexpr std::array<int, 7> kValues = {1000, 500, 100, 50, 10, 5, 1};

std::string roman(int n, int form)
{
    std::string out;
    // symbols 0, 2, 4, 6 are the powers of ten
    for (size_t unit = 0; unit < kSymbols.size(); unit += 2) {
        const int digit = n / kValues[unit];
        if (digit % 5 != 4) {
            if (digit >= 5)
                out += kSymbols[unit - 1];
            out.append(static_cast<size_t>(digit % 5), kSymbols[unit]);
            n %= kValues[unit];
            continue;
        }
        // 4 and 9 subtract from the next five or ten; each step of the form takes a smaller
        // symbol to subtract while the pair still fits in what is left
        const size_t big = digit == 4 ? unit - 1 : unit - 2;
        size_t small = unit;
        for (int step = 0; step < form && small + 1 < kSymbols.size(); ++step) {
            if (kValues[big] - kValues[small + 1] > n)
                break;
            ++small;
        }
        out += kSymbols[small];
        out += kSymbols[big];
        n -= kValues[big] - kValues[small];
    }
    return out;
}

Operand fnRoman(Args &args)
{
    double n = 0;
    ErrorCode e;
    if (!args.number(0, n, e))
        return Operand::error(e);
    double form = 0;
    if (args.size() > 1 && !args.missing(1)) {
        const Value f = args.scalar(1);
        if (f.isBool()) {
            form = f.number != 0 ? 0 : 4;
        } else if (!args.number(1, form, e)) {
            return Operand::error(e);
        }
    }
    n = truncated(n);
    form = truncated(form);
    if (n < 0 || n > 3999 || form < 0 || form > 4)
        return Operand::error(ErrorCode::Value);
    return textResult(roman(static_cast<int>(n), static_cast<int>(form)));
}

Operand fnArabic(Args &args)
{
    std::string text;
    ErrorCode e;
    if (!args.text(0, text, e))
        return Operand::error(e);
    std::string_view s = text;
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    if (s.size() > 255)
        return Operand::error(ErrorCode::Value);
    const bool negative = !s.empty() && s.front() == '-';
    if (negative)
        s.remove_prefix(1);
    double total = 0;
    int previous = 0; // the symbol to the right, read from the end
    for (size_t i = s.size(); i-- > 0;) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
        const auto at = std::find(kSymbols.begin(), kSymbols.end(), c);
        if (at == kSymbols.end())
            return Operand::error(ErrorCode::Value);
        const int value = kValues[static_cast<size_t>(at - kSymbols.begin())];
        total += value < previous ? -value : value;
        previous = std::max(previous, value);
    }
    return Operand::number(negative ? -total : total);
}

} // namespace

void registerRomanFunctions(FunctionTable &t)
{
    t["ROMAN"] = {fnRoman};
    t["ARABIC"] = {fnArabic};
}

} // namespace xl::detail
