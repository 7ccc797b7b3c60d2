// Securities that pay coupons at regular periods: the coupon schedule (COUPPCD, COUPNCD,
// COUPNUM, COUPDAYBS, COUPDAYS, COUPDAYSNC), PRICE, YIELD, DURATION and MDURATION.
//
// The coupon dates are counted back from maturity in steps of 12 / frequency months; the
// price discounts every coupon still to come and the redemption at the yield, less the
// interest accrued since the last coupon (the formulas of Microsoft's articles).

#include "xl/formula/formula_securities_p.h"

#include <cmath>

namespace xl::detail {

double DayCount::days(double a, double b) const
{
    if (basis == 0 || basis == 4)
        return days360(a, b, basis == 4, date1904);
    return b - a;
}

double DayCount::periodDays(double start, double end, int frequency) const
{
    if (basis == 1)
        return end - start;
    return yearDays() / frequency;
}

std::optional<int> couponFrequency(double frequency)
{
    const double f = std::trunc(frequency);
    if (f != 1 && f != 2 && f != 4)
        return std::nullopt;
    return static_cast<int>(f);
}

double couponDate(double anchor, int periods, int frequency, bool date1904)
{
    const bool monthEnd = dateFromSerial(anchor + 1, date1904).day == 1;
    bool ok = false;
    const double d = addMonths(anchor, static_cast<double>(periods) * (12 / frequency), monthEnd, date1904, ok);
    return ok ? d : NAN;
}

CouponPeriod couponPeriod(double settlement, double maturity, int frequency, bool date1904)
{
    // no period is longer than 366 / frequency days, so this many whole periods lie between
    int k = std::max(1, static_cast<int>((maturity - settlement) * frequency / 366));
    while (couponDate(maturity, -k, frequency, date1904) > settlement)
        ++k;
    return {couponDate(maturity, -k, frequency, date1904), couponDate(maturity, 1 - k, frequency, date1904), k};
}

CouponDays couponDays(const CouponPeriod &p, double settlement, int frequency, const DayCount &count)
{
    CouponDays d;
    d.accrued = count.days(p.previous, settlement);
    d.period = count.periodDays(p.previous, p.next, frequency);
    // US 30/360 counts what the period has left, so that the two parts make its 360 / frequency
    d.toNext = count.basis == 0 ? d.period - d.accrued : count.days(settlement, p.next);
    return d;
}

namespace {

// A coupon security's settlement, maturity, frequency and basis; settlement not before
// maturity and frequencies other than 1, 2 and 4 are #NUM!.
struct Bond {
    double settlement = 0;
    double maturity = 0;
    int frequency = 1;
    DayCount count;
    CouponPeriod period;
    CouponDays days;
};

// Reads the bond whose frequency stands at `frequencyAt` among N arguments; `values` gets
// them all.
template <size_t N>
bool bondArgs(Args &args, size_t frequencyAt, std::array<double, N> &values, Bond &bond, ErrorCode &error)
{
    if (!securityArgs(args, 2, values, bond.count, error))
        return false;
    const auto frequency = couponFrequency(values[frequencyAt]);
    if (!frequency || values[0] >= values[1]) {
        error = ErrorCode::Num;
        return false;
    }
    bond.settlement = values[0];
    bond.maturity = values[1];
    bond.frequency = *frequency;
    bond.period = couponPeriod(bond.settlement, bond.maturity, bond.frequency, bond.count.date1904);
    if (!std::isfinite(bond.period.previous) || !std::isfinite(bond.period.next)) {
        error = ErrorCode::Num;
        return false;
    }
    bond.days = couponDays(bond.period, bond.settlement, bond.frequency, bond.count);
    return true;
}

enum class CouponPart { DaysBefore, Days, DaysAfter, Next, Count, Previous };

// COUPDAYBS, COUPDAYS, COUPDAYSNC, COUPNCD, COUPNUM, COUPPCD (settlement, maturity, frequency, [basis])
template <CouponPart Part>
Operand fnCoupon(Args &args)
{
    std::array<double, 3> v{};
    Bond b;
    ErrorCode e;
    if (!bondArgs(args, 2, v, b, e))
        return Operand::error(e);
    switch (Part) {
    case CouponPart::DaysBefore: return Operand::number(b.days.accrued);
    case CouponPart::Days: return Operand::number(b.days.period);
    case CouponPart::DaysAfter: return Operand::number(b.days.toNext);
    case CouponPart::Next: return Operand::number(b.period.next);
    case CouponPart::Count: return Operand::number(b.period.remaining);
    case CouponPart::Previous: return Operand::number(b.period.previous);
    }
    return Operand::error(ErrorCode::Num);
}

// The price per 100 of face value at yield `y`: the coupons to come and the redemption
// discounted from their dates, less the interest accrued; one period left discounts simply.
double bondPrice(const Bond &b, double rate, double y, double redemption)
{
    const double f = b.frequency;
    const double coupon = 100 * rate / f;
    const double accrued = coupon * b.days.accrued / b.days.period;
    const double first = b.days.toNext / b.days.period; // of a period until the next coupon
    const int n = b.period.remaining;
    if (n == 1)
        return (redemption + coupon) / (1 + first * y / f) - accrued;
    const double v = 1 + y / f;
    Summer price;
    price.add(redemption / std::pow(v, n - 1 + first));
    for (int k = 1; k <= n; ++k)
        price.add(coupon / std::pow(v, k - 1 + first));
    price.add(-accrued);
    return price.result();
}

// PRICE(settlement, maturity, rate, yld, redemption, frequency, [basis])
Operand fnPrice(Args &args)
{
    std::array<double, 6> v{};
    Bond b;
    ErrorCode e;
    if (!bondArgs(args, 5, v, b, e))
        return Operand::error(e);
    if (v[2] < 0 || v[3] < 0 || v[4] <= 0)
        return Operand::error(ErrorCode::Num);
    return numberResult(bondPrice(b, v[2], v[3], v[4]));
}

// YIELD(settlement, maturity, rate, pr, redemption, frequency, [basis]): with one period left
// the simple yield, else the yield at which PRICE gives the price.
Operand fnYield(Args &args)
{
    std::array<double, 6> v{};
    Bond b;
    ErrorCode e;
    if (!bondArgs(args, 5, v, b, e))
        return Operand::error(e);
    const double rate = v[2], price = v[3], redemption = v[4], f = b.frequency;
    if (rate < 0 || price <= 0 || redemption <= 0)
        return Operand::error(ErrorCode::Num);
    if (b.period.remaining == 1) {
        const double paid = price / 100 + b.days.accrued / b.days.period * rate / f;
        return numberResult((redemption / 100 + rate / f - paid) / paid * f * b.days.period / b.days.toNext);
    }
    const auto y = yieldFor(price, rate > 0 ? rate : 0.05, [&](double yield) { return bondPrice(b, rate, yield, redemption); });
    return y ? numberResult(*y) : Operand::error(ErrorCode::Num);
}

// DURATION and MDURATION(settlement, maturity, coupon, yld, frequency, [basis]): the mean
// time to the cash flows weighted by their present values, in years; the modified duration
// divides it by 1 + yld / frequency.
template <bool Modified>
Operand fnDuration(Args &args)
{
    std::array<double, 5> v{};
    Bond b;
    ErrorCode e;
    if (!bondArgs(args, 4, v, b, e))
        return Operand::error(e);
    const double rate = v[2], y = v[3], f = b.frequency;
    if (rate < 0 || y < 0)
        return Operand::error(ErrorCode::Num);
    const double first = b.days.toNext / b.days.period;
    const double growth = 1 + y / f;
    Summer present;
    Summer weighted;
    for (int k = 1; k <= b.period.remaining; ++k) {
        const double t = k - 1 + first;
        const double flow = (100 * rate / f + (k == b.period.remaining ? 100 : 0)) / std::pow(growth, t);
        present.add(flow);
        weighted.add(t * flow);
    }
    const double duration = weighted.result() / present.result() / f;
    return numberResult(Modified ? duration / growth : duration);
}

} // namespace

void registerCouponFunctions(FunctionTable &t)
{
    t["COUPDAYBS"] = {fnCoupon<CouponPart::DaysBefore>};
    t["COUPDAYS"] = {fnCoupon<CouponPart::Days>};
    t["COUPDAYSNC"] = {fnCoupon<CouponPart::DaysAfter>};
    t["COUPNCD"] = {fnCoupon<CouponPart::Next>};
    t["COUPNUM"] = {fnCoupon<CouponPart::Count>};
    t["COUPPCD"] = {fnCoupon<CouponPart::Previous>};
    t["PRICE"] = {fnPrice};
    t["YIELD"] = {fnYield};
    t["DURATION"] = {fnDuration<false>};
    t["MDURATION"] = {fnDuration<true>};
}

} // namespace xl::detail
