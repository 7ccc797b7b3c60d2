// The classic financial functions: time value of money (PV, FV, PMT, NPER, RATE, IPMT,
// PPMT, ISPMT, CUMIPMT, CUMPRINC), cash flows (NPV, IRR, MIRR, and XNPV, XIRR on dates) and
// depreciation (SLN, SYD, DB, DDB, VDB). Payments at the period's end (type 0) or start
// (type 1); money paid out is negative.

#include "xl/formula/formula_eval_p.h"

#include <algorithm>
#include <cmath>

namespace xl::detail {

namespace {

// Reads arguments [0, n) as numbers, optional ones (index >= required) defaulting to 0.
template <size_t N>
bool numbers(Args &args, size_t required, double (&out)[N], ErrorCode &e)
{
    for (size_t i = 0; i < N; ++i) {
        if (i < required ? !args.number(i, out[i], e) : !numberOr(args, i, 0, out[i], e))
            return false;
    }
    return true;
}

double fvOf(double r, double n, double pmt, double pv, double type)
{
    if (r == 0)
        return -(pv + pmt * n);
    const double g = std::pow(1 + r, n);
    return -(pv * g + pmt * (1 + r * type) * (g - 1) / r);
}

double pmtOf(double r, double n, double pv, double fv, double type)
{
    if (r == 0)
        return -(pv + fv) / n;
    const double g = std::pow(1 + r, n);
    return -(pv * g + fv) * r / ((1 + r * type) * (g - 1));
}

double ipmtOf(double r, double per, double n, double pv, double fv, double type)
{
    const double pmt = pmtOf(r, n, pv, fv, type);
    double interest = 0;
    if (per == 1)
        interest = type > 0 ? 0 : -pv;
    else if (type > 0)
        interest = fvOf(r, per - 2, pmt, pv, 1) - pmt;
    else
        interest = fvOf(r, per - 1, pmt, pv, 0);
    return interest * r;
}

double typeFlag(double t) { return t != 0 ? 1 : 0; }

Operand fnFv(Args &args)
{
    double a[5];
    ErrorCode e;
    if (!numbers(args, 3, a, e))
        return Operand::error(e);
    return numberResult(fvOf(a[0], a[1], a[2], a[3], typeFlag(a[4])));
}

Operand fnPv(Args &args)
{
    double a[5];
    ErrorCode e;
    if (!numbers(args, 3, a, e))
        return Operand::error(e);
    const double r = a[0], n = a[1], pmt = a[2], fv = a[3], type = typeFlag(a[4]);
    if (r == 0)
        return numberResult(-(fv + pmt * n));
    const double g = std::pow(1 + r, n);
    return numberResult(-(fv + pmt * (1 + r * type) * (g - 1) / r) / g);
}

Operand fnPmt(Args &args)
{
    double a[5];
    ErrorCode e;
    if (!numbers(args, 3, a, e))
        return Operand::error(e);
    if (a[1] == 0)
        return Operand::error(ErrorCode::Num);
    return numberResult(pmtOf(a[0], a[1], a[2], a[3], typeFlag(a[4])));
}

Operand fnNper(Args &args)
{
    double a[5];
    ErrorCode e;
    if (!numbers(args, 3, a, e))
        return Operand::error(e);
    const double r = a[0], pmt = a[1], pv = a[2], fv = a[3], type = typeFlag(a[4]);
    if (r == 0) {
        if (pmt == 0)
            return Operand::error(ErrorCode::Num);
        return numberResult(-(pv + fv) / pmt);
    }
    const double k = pmt * (1 + r * type) / r;
    const double ratio = (k - fv) / (pv + k);
    if (ratio <= 0 || r <= -1)
        return Operand::error(ErrorCode::Num);
    return numberResult(std::log(ratio) / std::log(1 + r));
}

template <bool Principal>
Operand fnIpmt(Args &args)
{
    double a[6];
    ErrorCode e;
    if (!numbers(args, 4, a, e))
        return Operand::error(e);
    const double r = a[0], per = a[1], n = a[2], pv = a[3], fv = a[4], type = typeFlag(a[5]);
    if (per < 1 || per > n)
        return Operand::error(ErrorCode::Num);
    const double interest = ipmtOf(r, per, n, pv, fv, type);
    return numberResult(Principal ? pmtOf(r, n, pv, fv, type) - interest : interest);
}

Operand fnRate(Args &args)
{
    double a[5];
    ErrorCode e;
    if (!numbers(args, 3, a, e))
        return Operand::error(e);
    double guess = 0.1;
    if (!numberOr(args, 5, 0.1, guess, e))
        return Operand::error(e);
    const double n = a[0], pmt = a[1], pv = a[2], fv = a[3], type = typeFlag(a[4]);
    const auto r = solve(guess, [&](double x, double &value, double &slope) {
        if (std::fabs(x) < 1e-12) {
            value = pv + pmt * n + fv;
            slope = pv * n + pmt * (n * (n - 1) / 2 + type * n);
            return;
        }
        const double g = std::pow(1 + x, n);
        const double dg = n * std::pow(1 + x, n - 1);
        const double annuity = (g - 1) / x;
        const double dAnnuity = (dg * x - (g - 1)) / (x * x);
        value = pv * g + pmt * (1 + x * type) * annuity + fv;
        slope = pv * dg + pmt * (type * annuity + (1 + x * type) * dAnnuity);
    });
    if (!r)
        return Operand::error(ErrorCode::Num);
    return numberResult(*r);
}

Operand fnNpv(Args &args)
{
    double r = 0;
    ErrorCode e;
    if (!args.number(0, r, e))
        return Operand::error(e);
    if (r == -1)
        return Operand::error(ErrorCode::Div0);
    std::vector<double> flows;
    if (auto err = collectNumbers(args, flows, 1))
        return Operand::error(*err);
    double total = 0;
    for (size_t i = 0; i < flows.size(); ++i)
        total += flows[i] / std::pow(1 + r, static_cast<double>(i + 1));
    return numberResult(total);
}

// The numbers of a cash-flow argument (ranges and arrays: numbers only).
std::optional<ErrorCode> cashFlows(Args &args, size_t i, std::vector<double> &out)
{
    std::optional<ErrorCode> error;
    args.ev.forEachValue(args.operand(i), [&](const Value &v, bool) {
        if (v.isError()) {
            error = v.error;
            return false;
        }
        if (v.isNumber())
            out.push_back(v.number);
        return true;
    });
    return error;
}

Operand fnIrr(Args &args)
{
    std::vector<double> flows;
    if (auto err = cashFlows(args, 0, flows))
        return Operand::error(*err);
    double guess = 0.1;
    ErrorCode e;
    if (!numberOr(args, 1, 0.1, guess, e))
        return Operand::error(e);
    const auto r = solve(guess, [&](double x, double &value, double &slope) {
        value = 0;
        slope = 0;
        for (size_t i = 0; i < flows.size(); ++i) {
            const double t = static_cast<double>(i);
            value += flows[i] / std::pow(1 + x, t);
            slope -= t * flows[i] / std::pow(1 + x, t + 1);
        }
    });
    if (!r)
        return Operand::error(ErrorCode::Num);
    return numberResult(*r);
}

Operand fnMirr(Args &args)
{
    std::vector<double> flows;
    if (auto err = cashFlows(args, 0, flows))
        return Operand::error(*err);
    double financeRate = 0, reinvestRate = 0;
    ErrorCode e;
    if (!args.number(1, financeRate, e) || !args.number(2, reinvestRate, e))
        return Operand::error(e);
    const double n = static_cast<double>(flows.size());
    double npvPositive = 0;
    double npvNegative = 0;
    for (size_t i = 0; i < flows.size(); ++i) {
        const double t = static_cast<double>(i);
        if (flows[i] > 0)
            npvPositive += flows[i] / std::pow(1 + reinvestRate, t);
        else
            npvNegative += flows[i] / std::pow(1 + financeRate, t);
    }
    if (npvPositive == 0 || npvNegative == 0 || n < 2)
        return Operand::error(ErrorCode::Div0);
    return numberResult(std::pow(-npvPositive * std::pow(1 + reinvestRate, n) / (npvNegative * (1 + reinvestRate)), 1 / (n - 1)) - 1);
}

// The interest (or, with Principal, the principal) paid over periods start..end of a loan.
template <bool Principal>
Operand fnCumulative(Args &args)
{
    double a[6];
    ErrorCode e;
    if (!numbers(args, 6, a, e))
        return Operand::error(e);
    const double r = a[0], n = std::trunc(a[1]), pv = a[2], start = std::trunc(a[3]), end = std::trunc(a[4]),
                 type = std::trunc(a[5]);
    if (r <= 0 || n <= 0 || pv <= 0 || start < 1 || end < start || end > n || (type != 0 && type != 1))
        return Operand::error(ErrorCode::Num);
    const double pmt = pmtOf(r, n, pv, 0, type);
    double total = 0;
    for (double per = start; per <= end; ++per) {
        const double interest = ipmtOf(r, per, n, pv, 0, type);
        total += Principal ? pmt - interest : interest;
    }
    return numberResult(total);
}

// The cash flows and their dates of XNPV and XIRR: numbers both, as many dates as flows, no
// date before the first; the dates as days after the first.
std::optional<ErrorCode> datedFlows(Args &args, size_t valuesArg, size_t datesArg, std::vector<double> &flows,
                                    std::vector<double> &days)
{
    auto numbersOf = [&](size_t i, std::vector<double> &out) -> std::optional<ErrorCode> {
        std::optional<ErrorCode> error;
        args.ev.forEachValue(args.operand(i), [&](const Value &v, bool) {
            if (v.isError())
                error = v.error;
            else if (!v.isNumber())
                error = ErrorCode::Value;
            else
                out.push_back(v.number);
            return !error;
        });
        return error;
    };
    std::vector<double> dates;
    if (auto e = numbersOf(valuesArg, flows))
        return e;
    if (auto e = numbersOf(datesArg, dates))
        return e;
    if (flows.size() != dates.size() || flows.empty())
        return ErrorCode::Num;
    const double first = std::trunc(dates.front());
    for (double d : dates) {
        if (d < 0 || std::trunc(d) < first)
            return ErrorCode::Num;
        days.push_back(std::trunc(d) - first);
    }
    return std::nullopt;
}

// The net present value of flows discounted to the first date over 365-day years, and its
// slope by the rate.
void datedValue(const std::vector<double> &flows, const std::vector<double> &days, double rate, double &value,
                double &slope)
{
    value = 0;
    slope = 0;
    for (size_t i = 0; i < flows.size(); ++i) {
        const double t = days[i] / 365;
        const double discounted = flows[i] / std::pow(1 + rate, t);
        value += discounted;
        slope -= t * discounted / (1 + rate);
    }
}

Operand fnXnpv(Args &args)
{
    double rate = 0;
    ErrorCode e;
    if (!args.number(0, rate, e))
        return Operand::error(e);
    std::vector<double> flows, days;
    if (auto err = datedFlows(args, 1, 2, flows, days))
        return Operand::error(*err);
    if (rate <= -1)
        return Operand::error(ErrorCode::Num);
    double value = 0, slope = 0;
    datedValue(flows, days, rate, value, slope);
    return numberResult(value);
}

// The rate at which XNPV is 0, by Newton's method from the guess; #NUM! without both a
// payment and a receipt, or when 100 steps do not settle on it.
Operand fnXirr(Args &args)
{
    std::vector<double> flows, days;
    if (auto err = datedFlows(args, 0, 1, flows, days))
        return Operand::error(*err);
    double guess = 0.1;
    ErrorCode e;
    if (!numberOr(args, 2, 0.1, guess, e))
        return Operand::error(e);
    const bool paid = std::any_of(flows.begin(), flows.end(), [](double f) { return f < 0; });
    const bool received = std::any_of(flows.begin(), flows.end(), [](double f) { return f > 0; });
    if (!paid || !received || guess <= -1)
        return Operand::error(ErrorCode::Num);
    const auto r = solve(guess, [&](double x, double &value, double &slope) { datedValue(flows, days, x, value, slope); },
                         100);
    if (!r || *r <= -1)
        return Operand::error(ErrorCode::Num);
    return numberResult(*r);
}

Operand fnSln(Args &args)
{
    double a[3];
    ErrorCode e;
    if (!numbers(args, 3, a, e))
        return Operand::error(e);
    if (a[2] == 0)
        return Operand::error(ErrorCode::Div0);
    return numberResult((a[0] - a[1]) / a[2]);
}

Operand fnSyd(Args &args)
{
    double a[4];
    ErrorCode e;
    if (!numbers(args, 4, a, e))
        return Operand::error(e);
    const double cost = a[0], salvage = a[1], life = a[2], per = a[3];
    if (life <= 0 || per <= 0 || per > life || salvage < 0)
        return Operand::error(ErrorCode::Num);
    return numberResult((cost - salvage) * (life - per + 1) * 2 / (life * (life + 1)));
}

Operand fnDdb(Args &args)
{
    double a[4];
    ErrorCode e;
    if (!numbers(args, 4, a, e))
        return Operand::error(e);
    double factor = 2;
    if (!numberOr(args, 4, 2, factor, e))
        return Operand::error(e);
    const double cost = a[0], salvage = a[1], life = a[2], period = a[3];
    if (cost < 0 || salvage < 0 || life <= 0 || period <= 0 || period > life || factor <= 0)
        return Operand::error(ErrorCode::Num);
    double rate = factor / life;
    double oldValue = 0;
    if (rate >= 1) {
        rate = 1;
        oldValue = period == 1 ? cost : 0;
    } else {
        oldValue = cost * std::pow(1 - rate, period - 1);
    }
    const double newValue = cost * std::pow(1 - rate, period);
    double dep = newValue < salvage ? oldValue - salvage : oldValue - newValue;
    return numberResult(std::max(dep, 0.0));
}

Operand fnDb(Args &args)
{
    double a[4];
    ErrorCode e;
    if (!numbers(args, 4, a, e))
        return Operand::error(e);
    double month = 12;
    if (!numberOr(args, 4, 12, month, e))
        return Operand::error(e);
    const double cost = a[0], salvage = a[1], life = std::trunc(a[2]), period = std::trunc(a[3]);
    month = std::trunc(month);
    if (cost < 0 || salvage < 0 || life <= 0 || period <= 0 || month < 1 || month > 12 || period > life + (month < 12 ? 1 : 0))
        return Operand::error(ErrorCode::Num);
    if (cost == 0)
        return Operand::number(0);
    const double rate = roundDecimal(1 - std::pow(salvage / cost, 1 / life), 3, RoundMode::HalfAway);
    double total = cost * rate * month / 12;
    if (period == 1)
        return numberResult(total);
    double dep = 0;
    for (double p = 2; p <= period; ++p) {
        dep = p == life + 1 ? (cost - total) * rate * (12 - month) / 12 : (cost - total) * rate;
        total += dep;
    }
    return numberResult(dep);
}

// Depreciation from the start up to `time` (in periods, possibly fractional) by the
// declining balance, turning to straight line over the remaining life once that gives
// more unless `noSwitch`; a part of a period takes its share of that period's amount.
double depreciationUpTo(double time, double cost, double salvage, double life, double factor, bool noSwitch)
{
    const double rate = std::min(factor / life, 1.0);
    const auto periods = static_cast<int64_t>(std::ceil(time));
    double book = cost;
    double total = 0;
    double straightLine = -1; // the fixed amount once switched
    for (int64_t i = 1; i <= periods; ++i) {
        const double left = std::max(book - salvage, 0.0);
        double amount = straightLine >= 0 ? std::min(straightLine, left) : std::min(book * rate, left);
        if (straightLine < 0 && !noSwitch) {
            const double even = left / (life - static_cast<double>(i - 1));
            if (even > amount) {
                straightLine = even;
                amount = std::min(even, left);
            }
        }
        book -= amount;
        total += i == periods ? amount * (time + 1 - static_cast<double>(periods)) : amount;
    }
    return total;
}

Operand fnVdb(Args &args)
{
    double a[5];
    double factor = 2;
    bool noSwitch = false;
    ErrorCode e;
    if (!numbers(args, 5, a, e) || !numberOr(args, 5, 2, factor, e) || !flagOr(args, 6, false, noSwitch, e))
        return Operand::error(e);
    const double cost = a[0], salvage = a[1], life = a[2], start = a[3], end = a[4];
    if (cost < 0 || salvage < 0 || life <= 0 || start < 0 || end < start || end > life || factor <= 0)
        return Operand::error(ErrorCode::Num);
    return numberResult(depreciationUpTo(end, cost, salvage, life, factor, noSwitch) -
                        depreciationUpTo(start, cost, salvage, life, factor, noSwitch));
}

// The interest paid in a period of a loan repaid in equal parts of its principal.
Operand fnIspmt(Args &args)
{
    double a[4];
    ErrorCode e;
    if (!numbers(args, 4, a, e))
        return Operand::error(e);
    const double rate = a[0], period = a[1], count = a[2], principal = a[3];
    if (count == 0)
        return Operand::error(ErrorCode::Div0);
    return numberResult(principal * rate * (period / count - 1));
}

} // namespace

void registerFinancialFunctions(FunctionTable &t)
{
    t["FV"] = {fnFv};
    t["PV"] = {fnPv};
    t["PMT"] = {fnPmt};
    t["NPER"] = {fnNper};
    t["RATE"] = {fnRate};
    t["IPMT"] = {fnIpmt<false>};
    t["PPMT"] = {fnIpmt<true>};
    t["NPV"] = {fnNpv};
    t["IRR"] = {fnIrr};
    t["MIRR"] = {fnMirr};
    t["SLN"] = {fnSln};
    t["SYD"] = {fnSyd};
    t["DDB"] = {fnDdb};
    t["DB"] = {fnDb};
    t["VDB"] = {fnVdb};
    t["ISPMT"] = {fnIspmt};
    t["CUMIPMT"] = {fnCumulative<false>};
    t["CUMPRINC"] = {fnCumulative<true>};
    t["XNPV"] = {fnXnpv};
    t["XIRR"] = {fnXirr};
}

} // namespace xl::detail
