// Aggregates and numeric functions: SUM, SUMPRODUCT, MIN, MAX, COUNT, COUNTA,
// COUNTBLANK, AVERAGE, ABS, SIGN, INT, MOD and the ROUND family.

#include "xl/formula/formula_eval_p.h"

#include <charconv>
#include <cmath>

namespace xl::detail {

// Decimal rounding on the number's 15 significant digits, so that 2.675 rounds to 2.68
// as the user sees it and not to 2.67 as its binary value would.
double roundDecimal(double x, double digitsArg, RoundMode mode)
{
    if (x == 0 || !std::isfinite(x))
        return x;
    const int digits = static_cast<int>(std::clamp(std::trunc(digitsArg), -400.0, 400.0));
    const bool negative = x < 0;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 14);
    const std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    const auto ePos = s.find('e');
    std::string mantissa;
    for (char c : s.substr(0, ePos)) {
        if (c != '.')
            mantissa += c;
    }
    int exponent = 0;
    std::from_chars(s.data() + ePos + (s[ePos + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
    const int keep = exponent + 1 + digits; // significant digits that stay
    const double unit = std::pow(10.0, -digits);
    double result = 0;
    if (keep >= 15) {
        return x;
    } else if (keep <= 0) {
        const bool up = mode == RoundMode::Away || (mode == RoundMode::HalfAway && keep == 0 && mantissa[0] >= '5');
        result = up ? unit : 0;
    } else {
        int64_t kept = 0;
        for (int i = 0; i < keep; ++i)
            kept = kept * 10 + (mantissa[static_cast<size_t>(i)] - '0');
        const std::string_view rest = std::string_view(mantissa).substr(static_cast<size_t>(keep));
        bool up = false;
        if (mode == RoundMode::HalfAway)
            up = !rest.empty() && rest[0] >= '5';
        else if (mode == RoundMode::Away)
            up = rest.find_first_not_of('0') != std::string_view::npos;
        if (up)
            ++kept;
        result = digits >= 0 ? static_cast<double>(kept) / std::pow(10.0, digits)
                             : static_cast<double>(kept) * std::pow(10.0, -digits);
    }
    return negative ? -result : result;
}

namespace {

Operand fnSum(Args &args)
{
    Summer sum;
    if (auto e = eachNumber(args, false, [&](double d) { sum.add(d); }))
        return Operand::error(*e);
    return numberResult(sum.result());
}

Operand fnAverage(Args &args)
{
    Summer sum;
    size_t count = 0;
    if (auto e = eachNumber(args, false, [&](double d) {
            sum.add(d);
            ++count;
        }))
        return Operand::error(*e);
    if (count == 0)
        return Operand::error(ErrorCode::Div0);
    return numberResult(sum.result() / static_cast<double>(count));
}

template <bool IsMax>
Operand fnMinMax(Args &args)
{
    bool any = false;
    double best = 0;
    if (auto e = eachNumber(args, false, [&](double d) {
            if (!any || (IsMax ? d > best : d < best))
                best = d;
            any = true;
        }))
        return Operand::error(*e);
    return numberResult(any ? best : 0);
}

Operand fnCount(Args &args)
{
    double count = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args.missing(i))
            continue;
        args.ev.forEachValue(args.operand(i), [&](const Value &v, bool fromRange) {
            if (v.isNumber() || (!fromRange && (v.isBool() || (v.isText() && parseNumberText(v.text)))))
                ++count;
            return true;
        });
    }
    return Operand::number(count);
}

Operand fnCountA(Args &args)
{
    double count = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args.missing(i))
            continue;
        args.ev.forEachValue(args.operand(i), [&](const Value &v, bool) {
            if (!v.isEmpty())
                ++count;
            return true;
        });
    }
    return Operand::number(count);
}

Operand fnCountBlank(Args &args)
{
    const Operand &o = args.operand(0);
    if (!o.isRef())
        return o.isError() ? o : Operand::error(ErrorCode::Value);
    double total = 0;
    double filled = 0;
    for (const Area &a : o.areas) {
        total += static_cast<double>(a.rows()) * static_cast<double>(a.cols());
        args.ev.forEachStored(a, [&](const Value &v) {
            if (!v.isEmpty() && !(v.isText() && v.text.empty()))
                ++filled;
            return true;
        });
    }
    return Operand::number(total - filled);
}

Operand fnSumProduct(Args &args)
{
    const bool saved = args.ev.arrayMode;
    args.ev.arrayMode = true;
    std::vector<const Operand *> operands;
    for (size_t i = 0; i < args.size(); ++i)
        operands.push_back(&args.operand(i));
    args.ev.arrayMode = saved;

    std::vector<Grid> grids;
    grids.reserve(operands.size());
    for (const Operand *o : operands) {
        if (o->isError())
            return *o;
        grids.emplace_back(args.ev, *o);
        if (!grids.back().valid())
            return Operand::error(ErrorCode::Value);
    }
    const int32_t rows = grids.front().rows();
    const int32_t cols = grids.front().cols();
    int32_t dataRows = rows;
    int32_t dataCols = cols;
    for (const Grid &g : grids) {
        if (g.rows() != rows || g.cols() != cols)
            return Operand::error(ErrorCode::Value);
        dataRows = std::min(dataRows, g.dataRows());
        dataCols = std::min(dataCols, g.dataCols());
    }
    // its arguments are arrays, within the bound of every array a formula builds
    if (static_cast<size_t>(dataRows) * static_cast<size_t>(dataCols) > kMaxArrayBytes / sizeof(Value))
        return args.ev.arrayResult(std::nullopt);
    Summer sum;
    for (int32_t r = 0; r < dataRows; ++r) {
        for (int32_t c = 0; c < dataCols; ++c) {
            double product = 1;
            for (const Grid &g : grids) {
                const Value v = g.at(r, c);
                if (v.isError())
                    return Operand::error(v.error);
                product *= v.isNumber() ? v.number : 0;
            }
            sum.add(product);
        }
    }
    return numberResult(sum.result());
}

template <RoundMode Mode>
Operand fnRound(Args &args)
{
    double x = 0;
    double digits = 0;
    ErrorCode e;
    if (!args.number(0, x, e))
        return Operand::error(e);
    if (args.size() > 1 && !args.missing(1) && !args.number(1, digits, e))
        return Operand::error(e);
    return numberResult(roundDecimal(x, digits, Mode));
}

double absValue(double x) { return std::fabs(x); }
double floorValue(double x) { return std::floor(x); }
double signValue(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

Operand fnMod(double a, double b)
{
    if (b == 0)
        return Operand::error(ErrorCode::Div0);
    double r = std::fmod(a, b);
    if (r != 0 && ((r < 0) != (b < 0)))
        r += b;
    if (approxEqual(r, b))
        r = 0;
    return numberResult(r);
}

} // namespace

void registerMathFunctions(FunctionTable &t)
{
    t["SUM"] = {fnSum};
    t["AVERAGE"] = {fnAverage};
    t["MIN"] = {fnMinMax<false>};
    t["MAX"] = {fnMinMax<true>};
    t["COUNT"] = {fnCount};
    t["COUNTA"] = {fnCountA};
    t["COUNTBLANK"] = {fnCountBlank};
    t["SUMPRODUCT"] = {fnSumProduct};
    t["ROUND"] = {fnRound<RoundMode::HalfAway>};
    t["ROUNDUP"] = {fnRound<RoundMode::Away>};
    t["ROUNDDOWN"] = {fnRound<RoundMode::TowardZero>};
    t["TRUNC"] = {fnRound<RoundMode::TowardZero>};
    t["INT"] = {unaryNumberFunction<floorValue>};
    t["ABS"] = {unaryNumberFunction<absValue>};
    t["SIGN"] = {unaryNumberFunction<signValue>};
    t["MOD"] = {binaryNumberFunction<fnMod>};
}

} // namespace xl::detail
