// Securities valued by simple interest over their term: discounted ones (PRICEDISC, YIELDDISC,
// DISC, RECEIVED, INTRATE, the Treasury bills' TBILLPRICE, TBILLYIELD, TBILLEQ), ones that pay
// interest at maturity (PRICEMAT, YIELDMAT, ACCRINTM), the interest accrued on a periodic one
// (ACCRINT), and the French depreciation schemes AMORLINC and AMORDEGRC. The terms are
// YEARFRAC's fractions of a year by the day-count basis.

#include "xl/formula/formula_securities_p.h"

#include <cmath>

namespace xl::detail {

namespace {

Operand num() { return Operand::error(ErrorCode::Num); }

enum class Discounted { Price, Yield, Rate, Received, InterestRate };

// PRICEDISC(settlement, maturity, discount, redemption), YIELDDISC(.., pr, redemption),
// DISC(.., pr, redemption), RECEIVED(.., investment, discount), INTRATE(.., investment,
// redemption), each with an optional basis; both amounts must be above 0.
template <Discounted Kind>
Operand fnDiscounted(Args &args)
{
    std::array<double, 4> v{};
    DayCount count;
    ErrorCode e;
    if (!securityArgs(args, 2, v, count, e))
        return Operand::error(e);
    const double a = v[2], b = v[3];
    if (v[0] >= v[1] || a <= 0 || b <= 0)
        return num();
    const double term = yearFraction(v[0], v[1], count.basis, count.date1904);
    switch (Kind) {
    case Discounted::Price: return numberResult(b * (1 - a * term));
    case Discounted::Yield: return numberResult((b - a) / a / term);
    case Discounted::Rate: return numberResult((b - a) / b / term);
    case Discounted::Received: {
        const double kept = 1 - b * term;
        return kept <= 0 ? num() : numberResult(a / kept);
    }
    case Discounted::InterestRate: return numberResult((b - a) / a / term);
    }
    return num();
}

enum class Bill { Price, Yield, Equivalent };

// TBILLPRICE(settlement, maturity, discount), TBILLYIELD(.., pr), TBILLEQ(.., discount):
// actual days over a 360-day year, at most a year to maturity.
template <Bill Kind>
Operand fnTreasuryBill(Args &args)
{
    double settlement = 0, maturity = 0, x = 0;
    ErrorCode e;
    if (!dateArg(args, 0, settlement, e) || !dateArg(args, 1, maturity, e) || !args.number(2, x, e))
        return Operand::error(e);
    settlement = std::floor(settlement);
    maturity = std::floor(maturity);
    bool ok = false;
    const double yearOn = addMonths(settlement, 12, false, args.ev.wb.date1904, ok);
    if (settlement >= maturity || !ok || maturity > yearOn || x <= 0)
        return num();
    const double days = maturity - settlement;
    switch (Kind) {
    case Bill::Price: {
        const double price = 100 * (1 - x * days / 360);
        return price <= 0 ? num() : numberResult(price);
    }
    case Bill::Yield: return numberResult((100 - x) / x * 360 / days);
    case Bill::Equivalent: {
        const double denominator = 360 - x * days;
        return denominator <= 0 ? num() : numberResult(365 * x / denominator);
    }
    }
    return num();
}

// PRICEMAT(settlement, maturity, issue, rate, yld) and YIELDMAT(.., rate, pr), with a basis:
// the interest of the whole term paid at maturity, discounted simply from settlement.
template <bool Yield>
Operand fnAtMaturity(Args &args)
{
    std::array<double, 5> v{};
    DayCount count;
    ErrorCode e;
    if (!securityArgs(args, 3, v, count, e))
        return Operand::error(e);
    const double settlement = v[0], maturity = v[1], issue = v[2], rate = v[3], given = v[4];
    if (settlement >= maturity || issue >= settlement || rate < 0 || given < 0 || (Yield && given == 0))
        return num();
    const auto years = [&](double a, double b) { return yearFraction(a, b, count.basis, count.date1904); };
    const double whole = years(issue, maturity), accrued = years(issue, settlement), left = years(settlement, maturity);
    if (Yield)
        return numberResult(((1 + whole * rate) / (given / 100 + accrued * rate) - 1) / left);
    return numberResult(100 * (1 + whole * rate) / (1 + left * given) - 100 * accrued * rate);
}

// ACCRINTM(issue, settlement, rate, [par], [basis]): par * rate * the years between.
Operand fnAccruedAtMaturity(Args &args)
{
    double issue = 0, settlement = 0, rate = 0, par = 1000, basis = 0;
    ErrorCode e;
    if (!dateArg(args, 0, issue, e) || !dateArg(args, 1, settlement, e) || !args.number(2, rate, e) ||
        !numberOr(args, 3, 1000, par, e) || !numberOr(args, 4, 0, basis, e))
        return Operand::error(e);
    basis = std::trunc(basis);
    issue = std::floor(issue);
    settlement = std::floor(settlement);
    if (issue >= settlement || rate <= 0 || par <= 0 || basis < 0 || basis > 4)
        return num();
    return numberResult(par * rate * yearFraction(issue, settlement, static_cast<int>(basis), args.ev.wb.date1904));
}

// ACCRINT(issue, first_interest, settlement, rate, par, frequency, [basis], [calc_method]):
// par * rate / frequency times the sum, over the quasi-coupon periods (counted from the first
// interest date) that the accrual spans, of their days accrued over their normal length. The
// accrual runs from issue, or with calc_method FALSE and settlement after the first interest
// date, from that date.
Operand fnAccrued(Args &args)
{
    std::array<double, 6> v{};
    DayCount count;
    ErrorCode e;
    if (!securityArgs(args, 3, v, count, e))
        return Operand::error(e);
    bool fromIssue = true;
    if (!flagOr(args, 7, true, fromIssue, e))
        return Operand::error(e);
    const double issue = v[0], firstInterest = v[1], settlement = v[2], rate = v[3], par = v[4];
    const auto frequency = couponFrequency(v[5]);
    if (!frequency || issue >= settlement || rate <= 0 || par <= 0)
        return num();
    const double from = !fromIssue && settlement > firstInterest ? firstInterest : issue;
    // the quasi-coupon period holding `from`, then on to settlement
    int k = 0;
    while (couponDate(firstInterest, k, *frequency, count.date1904) > from)
        --k;
    while (couponDate(firstInterest, k + 1, *frequency, count.date1904) <= from)
        ++k;
    Summer share;
    for (;; ++k) {
        const double start = couponDate(firstInterest, k, *frequency, count.date1904);
        const double end = couponDate(firstInterest, k + 1, *frequency, count.date1904);
        if (!std::isfinite(start) || !std::isfinite(end))
            return num();
        if (start >= settlement)
            break;
        share.add(count.days(std::max(start, from), std::min(end, settlement)) / count.periodDays(start, end, *frequency));
    }
    return numberResult(par * rate / *frequency * share.result());
}

// AMORLINC and AMORDEGRC(cost, date_purchased, first_period, salvage, period, rate, [basis]):
// the depreciation of a period of the French accounting system. The first period is prorated
// from the purchase; AMORDEGRC's rate grows by a coefficient of the asset's life and its
// amounts are rounded, the remainder falling in the last periods.
template <bool Degressive>
Operand fnAmortisation(Args &args)
{
    std::array<double, 6> v{};
    DayCount count;
    ErrorCode e;
    for (size_t i = 0; i < 6; ++i) {
        if (i == 1 || i == 2 ? !dateArg(args, i, v[i], e) : !args.number(i, v[i], e))
            return Operand::error(e);
    }
    double basis = 0;
    if (!numberOr(args, 6, 0, basis, e))
        return Operand::error(e);
    basis = std::trunc(basis);
    const double cost = v[0], salvage = v[3], period = std::trunc(v[4]);
    double rate = v[5];
    if (basis < 0 || basis > 4 || basis == 2 || cost < 0 || salvage < 0 || salvage > cost || period < 0 || rate <= 0 ||
        std::floor(v[1]) > std::floor(v[2]))
        return num();
    const double firstShare = yearFraction(v[1], v[2], static_cast<int>(basis), args.ev.wb.date1904);
    if (!Degressive) {
        const double full = cost * rate;
        const double first = firstShare * rate * cost;
        const double fullPeriods = std::floor((cost - salvage - first) / full);
        if (period == 0)
            return numberResult(first);
        if (period <= fullPeriods)
            return numberResult(full);
        if (period == fullPeriods + 1)
            return numberResult(std::max(0.0, cost - salvage - full * fullPeriods - first));
        return Operand::number(0);
    }
    const double life = 1 / rate;
    double coefficient = 0;
    if (life >= 3 && life <= 4)
        coefficient = 1.5;
    else if (life >= 5 && life <= 6)
        coefficient = 2;
    else if (life > 6)
        coefficient = 2.5;
    else
        return num(); // lives between 0 and 3 and between 4 and 5 have no coefficient
    rate *= coefficient;
    double amount = std::round(firstShare * rate * cost);
    double value = cost - amount;
    double rest = value - salvage;
    for (double p = 0; p < period; ++p) {
        amount = std::round(rate * value);
        if (amount == 0)
            return Operand::number(0); // nothing left to depreciate in this or any later period
        rest -= amount;
        if (rest < 0)
            return Operand::number(period - p <= 1 ? std::round(value * 0.5) : 0);
        value -= amount;
    }
    return numberResult(amount);
}

} // namespace

void registerDiscountedFunctions(FunctionTable &t)
{
    t["PRICEDISC"] = {fnDiscounted<Discounted::Price>};
    t["YIELDDISC"] = {fnDiscounted<Discounted::Yield>};
    t["DISC"] = {fnDiscounted<Discounted::Rate>};
    t["RECEIVED"] = {fnDiscounted<Discounted::Received>};
    t["INTRATE"] = {fnDiscounted<Discounted::InterestRate>};
    t["TBILLPRICE"] = {fnTreasuryBill<Bill::Price>};
    t["TBILLYIELD"] = {fnTreasuryBill<Bill::Yield>};
    t["TBILLEQ"] = {fnTreasuryBill<Bill::Equivalent>};
    t["PRICEMAT"] = {fnAtMaturity<false>};
    t["YIELDMAT"] = {fnAtMaturity<true>};
    t["ACCRINTM"] = {fnAccruedAtMaturity};
    t["ACCRINT"] = {fnAccrued};
    t["AMORLINC"] = {fnAmortisation<false>};
    t["AMORDEGRC"] = {fnAmortisation<true>};
}

} // namespace xl::detail
