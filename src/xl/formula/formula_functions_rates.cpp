// Interest rates and prices: EFFECT and NOMINAL between a nominal and an effective annual
// rate, FVSCHEDULE over a schedule of rates, PDURATION and RRI between a present and a
// future value, and DOLLARDE and DOLLARFR between decimal prices and prices written in
// fractions ("1.02" for 1 2/16).

#include "xl/formula/formula_eval_p.h"

#include <cmath>

namespace xl::detail {

namespace {

// A rate compounded `periods` times a year (truncated) as the rate of a whole year.
Operand effectOf(double nominal, double periods)
{
    periods = std::trunc(periods);
    if (nominal <= 0 || periods < 1)
        return Operand::error(ErrorCode::Num);
    return numberResult(std::pow(1 + nominal / periods, periods) - 1);
}

Operand nominalOf(double effective, double periods)
{
    periods = std::trunc(periods);
    if (effective <= 0 || periods < 1)
        return Operand::error(ErrorCode::Num);
    return numberResult(periods * (std::pow(1 + effective, 1 / periods) - 1));
}

// The principal grown by each rate of the schedule in turn; empty cells are rates of 0,
// anything else but numbers #VALUE!.
Operand fnFvSchedule(Args &args)
{
    double value = 0;
    ErrorCode e;
    if (!args.number(0, value, e))
        return Operand::error(e);
    std::optional<ErrorCode> error;
    args.ev.forEachValue(args.operand(1), [&](const Value &v, bool) {
        if (v.isError())
            error = v.error;
        else if (v.isNumber())
            value *= 1 + v.number;
        else if (!v.isEmpty())
            error = ErrorCode::Value;
        return !error;
    });
    if (error)
        return Operand::error(*error);
    return numberResult(value);
}

// The periods an investment at `rate` takes to grow from pv to fv.
Operand fnPDuration(Args &args)
{
    double rate = 0, pv = 0, fv = 0;
    ErrorCode e;
    if (!args.number(0, rate, e) || !args.number(1, pv, e) || !args.number(2, fv, e))
        return Operand::error(e);
    if (rate <= 0 || pv <= 0 || fv <= 0)
        return Operand::error(ErrorCode::Num);
    return numberResult((std::log(fv) - std::log(pv)) / std::log1p(rate));
}

// The rate of each of `periods` periods that grows pv to fv.
Operand fnRri(Args &args)
{
    double periods = 0, pv = 0, fv = 0;
    ErrorCode e;
    if (!args.number(0, periods, e) || !args.number(1, pv, e) || !args.number(2, fv, e))
        return Operand::error(e);
    if (periods <= 0 || (pv == 0 && fv != 0))
        return Operand::error(ErrorCode::Num);
    return numberResult(std::pow(fv / pv, 1 / periods) - 1);
}

// A price in fractions: its decimals are the numerator over the denominator `fraction`
// (truncated), written with as many digits as the denominator has. Decimal = true turns
// such a price into a decimal one, false the other way.
template <bool Decimal>
Operand fnDollar(Args &args)
{
    double price = 0, fraction = 0;
    ErrorCode e;
    if (!args.number(0, price, e) || !args.number(1, fraction, e))
        return Operand::error(e);
    fraction = std::trunc(fraction);
    if (fraction < 0)
        return Operand::error(ErrorCode::Num);
    if (fraction == 0)
        return Operand::error(ErrorCode::Div0);
    const double digits = std::pow(10.0, std::ceil(std::log10(fraction)));
    const double whole = std::trunc(price);
    const double part = price - whole;
    return numberResult(whole + (Decimal ? part * digits / fraction : part * fraction / digits));
}

} // namespace

void registerRateFunctions(FunctionTable &t)
{
    t["EFFECT"] = {binaryNumberFunction<effectOf>};
    t["NOMINAL"] = {binaryNumberFunction<nominalOf>};
    t["FVSCHEDULE"] = {fnFvSchedule};
    t["PDURATION"] = {fnPDuration};
    t["RRI"] = {fnRri};
    t["DOLLARDE"] = {fnDollar<true>};
    t["DOLLARFR"] = {fnDollar<false>};
}

} // namespace xl::detail
