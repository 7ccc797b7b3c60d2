// Math & Trig beyond the aggregates: powers and logarithms, trigonometry, rounding to
// multiples, combinatorics, PRODUCT, the sums of squares, SUBTOTAL and the random numbers.

#include "xl/formula/formula_eval_p.h"

#include <cmath>
#include <numbers>
#include <numeric>
#include <random>

namespace xl::detail {

namespace {

double sqrtOf(double x) { return x < 0 ? NAN : std::sqrt(x); }
double expOf(double x) { return std::exp(x); }
double lnOf(double x) { return x <= 0 ? NAN : std::log(x); }
double log10Of(double x) { return x <= 0 ? NAN : std::log10(x); }
double sinOf(double x) { return std::fabs(x) >= 134217728 ? NAN : std::sin(x); }
double cosOf(double x) { return std::fabs(x) >= 134217728 ? NAN : std::cos(x); }
double tanOf(double x) { return std::fabs(x) >= 134217728 ? NAN : std::tan(x); }
double asinOf(double x) { return std::fabs(x) > 1 ? NAN : std::asin(x); }
double acosOf(double x) { return std::fabs(x) > 1 ? NAN : std::acos(x); }
double atanOf(double x) { return std::atan(x); }
double sinhOf(double x) { return std::sinh(x); }
double coshOf(double x) { return std::cosh(x); }
double tanhOf(double x) { return std::tanh(x); }
double asinhOf(double x) { return std::asinh(x); }
double acoshOf(double x) { return x < 1 ? NAN : std::acosh(x); }
double atanhOf(double x) { return std::fabs(x) >= 1 ? NAN : std::atanh(x); }
double radiansOf(double x) { return x * std::numbers::pi / 180; }
double degreesOf(double x) { return x * 180 / std::numbers::pi; }

double factOf(double x)
{
    if (x < 0)
        return NAN;
    double r = 1;
    for (double i = 2; i <= std::trunc(x); ++i)
        r *= i;
    return r;
}

double evenOf(double x)
{
    const double r = std::ceil(std::fabs(x) / 2 - 1e-12) * 2;
    return x < 0 ? -r : r;
}

double oddOf(double x)
{
    double r = std::ceil(std::fabs(x) - 1e-12);
    if (std::fmod(r, 2) == 0)
        r += 1;
    return x < 0 ? -r : r;
}

Operand fnPi(Args &) { return Operand::number(std::numbers::pi); }

Operand fnPower(double a, double b)
{
    return Operand::of(scalarBinary(FormulaOp::Pow, Value::num(a), Value::num(b)));
}

Operand fnLog(Args &args)
{
    double x = 0;
    double base = 10;
    ErrorCode e;
    if (!args.number(0, x, e) || !numberOr(args, 1, 10, base, e))
        return Operand::error(e);
    if (x <= 0 || base <= 0)
        return Operand::error(ErrorCode::Num);
    if (base == 1)
        return Operand::error(ErrorCode::Div0);
    return numberResult(std::log(x) / std::log(base));
}

Operand fnAtan2(double x, double y)
{
    if (x == 0 && y == 0)
        return Operand::error(ErrorCode::Div0);
    return numberResult(std::atan2(y, x));
}

// x rounded to a multiple of m; the quotient is snapped to an integer first so that
// CEILING(0.3,0.1) stays 0.3 despite binary fractions.
double toMultiple(double x, double m, bool up)
{
    double q = x / m;
    const double nearest = std::round(q);
    if (std::fabs(q - nearest) < 1e-9 * std::max(1.0, std::fabs(q)))
        q = nearest;
    return (up ? std::ceil(q) : std::floor(q)) * m;
}

// CEILING and FLOOR of the old kind: the signs must agree unless the number is negative
// and the significance positive (then it rounds toward zero for FLOOR... as Excel does).
template <bool Up>
Operand fnCeilingFloor(double x, double m)
{
    if (x == 0)
        return Operand::number(0);
    if (m == 0)
        return Up ? Operand::number(0) : Operand::error(ErrorCode::Div0);
    if (x > 0 && m < 0)
        return Operand::error(ErrorCode::Num);
    if (x < 0 && m < 0) // both negative: away from zero for CEILING, toward zero for FLOOR
        return numberResult(-toMultiple(-x, -m, Up));
    return numberResult(toMultiple(x, m, Up));
}

// CEILING.MATH / FLOOR.MATH: significance sign ignored; mode turns negatives away from zero.
template <bool Up>
Operand fnMathRounding(Args &args)
{
    double x = 0;
    double m = 1;
    double mode = 0;
    ErrorCode e;
    if (!args.number(0, x, e) || !numberOr(args, 1, x < 0 ? -1 : 1, m, e) || !numberOr(args, 2, 0, mode, e))
        return Operand::error(e);
    m = std::fabs(m);
    if (m == 0 || x == 0)
        return Operand::number(0);
    if (x < 0 && mode != 0)
        return numberResult(-toMultiple(-x, m, Up));
    return numberResult(toMultiple(x, m, Up));
}

Operand fnMround(double x, double m)
{
    if (m == 0)
        return Operand::number(0);
    if ((x > 0 && m < 0) || (x < 0 && m > 0))
        return Operand::error(ErrorCode::Num);
    const double q = roundDecimal(x / m, 0, RoundMode::HalfAway);
    return numberResult(q * m);
}

Operand fnCombin(double n, double k)
{
    n = std::trunc(n);
    k = std::trunc(k);
    if (n < 0 || k < 0 || k > n)
        return Operand::error(ErrorCode::Num);
    k = std::min(k, n - k);
    double r = 1;
    for (double i = 1; i <= k; ++i)
        r = r * (n - k + i) / i;
    return numberResult(std::round(r));
}

Operand fnPermut(double n, double k)
{
    n = std::trunc(n);
    k = std::trunc(k);
    if (n <= 0 || k < 0 || k > n)
        return Operand::error(ErrorCode::Num);
    double r = 1;
    for (double i = 0; i < k; ++i)
        r *= n - i;
    return numberResult(r);
}

// Combinations with repetitions: of n kinds, k chosen, a kind chosen any number of times.
Operand fnCombinA(double n, double k)
{
    n = std::trunc(n);
    k = std::trunc(k);
    if (n < 0 || k < 0)
        return Operand::error(ErrorCode::Num);
    if (k == 0)
        return Operand::number(1);
    return fnCombin(n + k - 1, k);
}

// Permutations with repetitions: n^k.
Operand fnPermutationA(double n, double k)
{
    n = std::trunc(n);
    k = std::trunc(k);
    if (n < 0 || k < 0)
        return Operand::error(ErrorCode::Num);
    return numberResult(std::pow(n, k));
}

double sqrtPiOf(double x) { return x < 0 ? NAN : std::sqrt(x * std::numbers::pi); }

template <bool Gcd>
Operand fnGcdLcm(Args &args)
{
    std::vector<double> values;
    if (auto e = collectNumbers(args, values))
        return Operand::error(*e);
    double acc = Gcd ? 0 : 1;
    for (double d : values) {
        if (d < 0 || d >= 9007199254740992.0)
            return Operand::error(ErrorCode::Num);
        const auto v = static_cast<uint64_t>(std::trunc(d));
        const auto a = static_cast<uint64_t>(acc);
        if (Gcd) {
            acc = static_cast<double>(std::gcd(a, v));
        } else {
            if (v == 0)
                return Operand::number(0);
            acc = static_cast<double>(a / std::gcd(a, v)) * static_cast<double>(v);
        }
    }
    return numberResult(acc);
}

Operand fnQuotient(double a, double b)
{
    if (b == 0)
        return Operand::error(ErrorCode::Div0);
    return numberResult(std::trunc(a / b));
}

Operand fnProduct(Args &args)
{
    double product = 1;
    bool any = false;
    if (auto e = eachNumber(args, false, [&](double d) {
            product *= d;
            any = true;
        }))
        return Operand::error(*e);
    return numberResult(any ? product : 0);
}

Operand fnSumSq(Args &args)
{
    Summer sum;
    if (auto e = eachNumber(args, false, [&](double d) { sum.add(d * d); }))
        return Operand::error(*e);
    return numberResult(sum.result());
}

// SUMX2MY2, SUMX2PY2, SUMXMY2: pairs where both sides are numbers; none is #DIV/0!.
template <int Kind>
Operand fnSumOfPairs(Args &args)
{
    const Operand &xs = args.operand(0);
    const Operand &ys = args.operand(1);
    if (xs.isError())
        return xs;
    if (ys.isError())
        return ys;
    const ValueArray x = args.ev.toArray(xs);
    const ValueArray y = args.ev.toArray(ys);
    if (x.cells.size() != y.cells.size())
        return Operand::error(ErrorCode::NA);
    Summer sum;
    bool anyPair = false;
    for (size_t i = 0; i < x.cells.size(); ++i) {
        if (x.cells[i].isError())
            return Operand::of(x.cells[i]);
        if (y.cells[i].isError())
            return Operand::of(y.cells[i]);
        if (!x.cells[i].isNumber() || !y.cells[i].isNumber())
            continue;
        const double a = x.cells[i].number;
        const double b = y.cells[i].number;
        sum.add(Kind == 0 ? a * a - b * b : Kind == 1 ? a * a + b * b : (a - b) * (a - b));
        anyPair = true;
    }
    return anyPair ? numberResult(sum.result()) : Operand::error(ErrorCode::Div0);
}

bool isSubtotalCell(Workbook &wb, int32_t sheet, const Cell &c)
{
    if (c.formula < 0)
        return false;
    const Sheet &s = wb.sheet(sheet);
    if (static_cast<size_t>(c.formula) >= s.formulas.size())
        return false;
    const std::string upper = toUpperUtf8(s.formulas[static_cast<size_t>(c.formula)].text.str());
    return upper.find("SUBTOTAL(") != std::string::npos || upper.find("AGGREGATE(") != std::string::npos;
}

// SUBTOTAL(function, ref...): the values of the references without other subtotals and
// without the rows an AutoFilter hides (for 101-111 without any hidden row), given to the
// function as one array.
Operand fnSubtotal(Args &args)
{
    double which = 0;
    ErrorCode e;
    if (!args.number(0, which, e))
        return Operand::error(e);
    int code = static_cast<int>(std::trunc(which));
    const HiddenRows hidden = code > 100 ? HiddenRows::AllLeftOut : HiddenRows::FilteredLeftOut;
    if (code > 100)
        code -= 100;
    static constexpr const char *kNames[] = {"AVERAGE", "COUNT", "COUNTA", "MAX", "MIN", "PRODUCT",
                                             "STDEV", "STDEVP", "SUM", "VAR", "VARP"};
    if (code < 1 || code > 11)
        return Operand::error(ErrorCode::Value);
    ValueArray values;
    for (size_t i = 1; i < args.size(); ++i) {
        const Operand &o = args.operand(i);
        if (!o.isRef())
            return o.isError() ? o : Operand::error(ErrorCode::Value);
        for (const Area &area : o.areas) {
            if (!subtotalValues(args.ev, area, hidden, true, values.cells))
                return Operand::error(ErrorCode::Ref);
        }
    }
    return applyToValues(args.ev, kNames[code - 1], std::move(values.cells));
}

std::mt19937_64 &randomEngine()
{
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return engine;
}

Operand fnRand(Args &) { return Operand::number(std::uniform_real_distribution<double>(0, 1)(randomEngine())); }

Operand fnRandBetween(double lo, double hi)
{
    lo = std::ceil(lo);
    hi = std::floor(hi);
    if (lo > hi)
        return Operand::error(ErrorCode::Num);
    return Operand::number(std::floor(lo + std::uniform_real_distribution<double>(0, 1)(randomEngine()) * (hi - lo + 1)));
}

} // namespace

bool subtotalValues(Evaluator &ev, const Area &area, HiddenRows hidden, bool skipNested, std::vector<Value> &out)
{
    const Area a = ev.clampToData(area);
    if (a.sheet < 0 || a.sheet >= ev.wb.sheetCount())
        return false;
    const Sheet &s = ev.wb.sheet(a.sheet);
    const int32_t lastRow = std::min(a.range.last.row, s.rowCount() - 1);
    for (int32_t r = a.range.first.row; r <= lastRow; ++r) {
        if (hidden != HiddenRows::Kept) {
            const RowInfo *info = s.rowInfo.find(r);
            if (info && info->hidden && (info->filtered || hidden == HiddenRows::AllLeftOut))
                continue;
        }
        const auto &cells = s.row(r);
        auto it = std::lower_bound(cells.begin(), cells.end(), a.range.first.col,
                                   [](const Cell &c, int32_t v) { return c.col < v; });
        for (; it != cells.end() && it->col <= a.range.last.col; ++it) {
            if (skipNested && isSubtotalCell(ev.wb, a.sheet, *it))
                continue;
            out.push_back(ev.valueOfCell(a.sheet, r, *it));
        }
    }
    return true;
}

Operand applyToValues(Evaluator &ev, const char *function, std::vector<Value> values, std::optional<Operand> extra)
{
    ValueArray array;
    array.rows = 1;
    array.cols = static_cast<int32_t>(values.size());
    array.cells = std::move(values);
    if (array.cells.empty()) {
        array.cols = 1;
        array.cells.push_back(Value::empty());
    }
    std::vector<Operand> operands;
    operands.push_back(Operand::fromArray(std::move(array)));
    if (extra)
        operands.push_back(std::move(*extra));
    Args inner(ev, std::move(operands));
    return ev.functions().at(function).impl(inner);
}

void registerMathTrigFunctions(FunctionTable &t)
{
    t["SQRT"] = {unaryNumberFunction<sqrtOf>};
    t["EXP"] = {unaryNumberFunction<expOf>};
    t["LN"] = {unaryNumberFunction<lnOf>};
    t["LOG10"] = {unaryNumberFunction<log10Of>};
    t["LOG"] = {fnLog};
    t["POWER"] = {binaryNumberFunction<fnPower>};
    t["PI"] = {fnPi};
    t["SIN"] = {unaryNumberFunction<sinOf>};
    t["COS"] = {unaryNumberFunction<cosOf>};
    t["TAN"] = {unaryNumberFunction<tanOf>};
    t["ASIN"] = {unaryNumberFunction<asinOf>};
    t["ACOS"] = {unaryNumberFunction<acosOf>};
    t["ATAN"] = {unaryNumberFunction<atanOf>};
    t["ATAN2"] = {binaryNumberFunction<fnAtan2>};
    t["SINH"] = {unaryNumberFunction<sinhOf>};
    t["COSH"] = {unaryNumberFunction<coshOf>};
    t["TANH"] = {unaryNumberFunction<tanhOf>};
    t["ASINH"] = {unaryNumberFunction<asinhOf>};
    t["ACOSH"] = {unaryNumberFunction<acoshOf>};
    t["ATANH"] = {unaryNumberFunction<atanhOf>};
    t["RADIANS"] = {unaryNumberFunction<radiansOf>};
    t["DEGREES"] = {unaryNumberFunction<degreesOf>};
    t["FACT"] = {unaryNumberFunction<factOf>};
    t["EVEN"] = {unaryNumberFunction<evenOf>};
    t["ODD"] = {unaryNumberFunction<oddOf>};
    t["CEILING"] = {binaryNumberFunction<fnCeilingFloor<true>>};
    t["FLOOR"] = {binaryNumberFunction<fnCeilingFloor<false>>};
    t["CEILING.MATH"] = {fnMathRounding<true>};
    t["FLOOR.MATH"] = {fnMathRounding<false>};
    // the .PRECISE forms are the .MATH ones without their mode
    t["CEILING.PRECISE"] = t["CEILING.MATH"];
    t["ISO.CEILING"] = t["CEILING.MATH"];
    t["FLOOR.PRECISE"] = t["FLOOR.MATH"];
    t["MROUND"] = {binaryNumberFunction<fnMround>};
    t["COMBIN"] = {binaryNumberFunction<fnCombin>};
    t["PERMUT"] = {binaryNumberFunction<fnPermut>};
    t["COMBINA"] = {binaryNumberFunction<fnCombinA>};
    t["PERMUTATIONA"] = {binaryNumberFunction<fnPermutationA>};
    t["SQRTPI"] = {unaryNumberFunction<sqrtPiOf>};
    t["GCD"] = {fnGcdLcm<true>};
    t["LCM"] = {fnGcdLcm<false>};
    t["QUOTIENT"] = {binaryNumberFunction<fnQuotient>};
    t["PRODUCT"] = {fnProduct};
    t["SUMSQ"] = {fnSumSq};
    t["SUMX2MY2"] = {fnSumOfPairs<0>};
    t["SUMX2PY2"] = {fnSumOfPairs<1>};
    t["SUMXMY2"] = {fnSumOfPairs<2>};
    t["SUBTOTAL"] = {fnSubtotal};
    t["RAND"] = {fnRand};
    t["RANDBETWEEN"] = {binaryNumberFunction<fnRandBetween>};
}

} // namespace xl::detail
