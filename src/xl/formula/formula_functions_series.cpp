// Sums of many terms: SERIESSUM (a power series) and MULTINOMIAL (the ratio of the factorial
// of a sum to the product of its terms' factorials).

#include "xl/formula/formula_eval_p.h"

#include <cmath>

namespace xl::detail {

namespace {

// SERIESSUM(x, n, m, coefficients): a1*x^n + a2*x^(n+m) + a3*x^(n+2m) + ...; a coefficient
// that is not a number is #VALUE!.
Operand fnSeriesSum(Args &args)
{
    double x = 0;
    double n = 0;
    double m = 0;
    ErrorCode e;
    if (!args.number(0, x, e) || !args.number(1, n, e) || !args.number(2, m, e))
        return Operand::error(e);
    const Operand &coefficients = args.operand(3);
    if (coefficients.isError())
        return coefficients;
    Summer sum;
    double power = n;
    std::optional<ErrorCode> error;
    args.ev.forEachValue(coefficients, [&](const Value &v, bool) {
        if (v.isError())
            error = v.error;
        else if (!v.isNumber())
            error = ErrorCode::Value;
        else
            sum.add(v.number * std::pow(x, power));
        power += m;
        return !error;
    });
    if (error)
        return Operand::error(*error);
    return numberResult(sum.result());
}

// (a + b + ...)! / (a! b! ...), the arguments truncated; a negative one is #NUM!. Built as a
// product of binomial coefficients C(total + term, term), each over its smaller side, so that
// no factorial overflows before the result does and a huge term costs no more than a small one.
Operand fnMultinomial(Args &args)
{
    std::vector<double> terms;
    if (auto e = collectNumbers(args, terms))
        return Operand::error(*e);
    double total = 0;
    double result = 1;
    for (double term : terms) {
        term = std::trunc(term);
        if (term < 0)
            return Operand::error(ErrorCode::Num);
        const double steps = std::min(term, total);
        for (double i = 1; i <= steps && std::isfinite(result); ++i)
            result = result * (total + term - steps + i) / i;
        total += term;
        if (!std::isfinite(result))
            return Operand::error(ErrorCode::Num);
    }
    return numberResult(std::round(result));
}

} // namespace

void registerSeriesFunctions(FunctionTable &t)
{
    t["SERIESSUM"] = {fnSeriesSum};
    t["MULTINOMIAL"] = {fnMultinomial};
}

} // namespace xl::detail
