// Securities whose first or last coupon period is odd (shorter or longer than the others):
// ODDFPRICE, ODDFYIELD, ODDLPRICE, ODDLYIELD, by the formulas of Microsoft's articles. An odd
// period is cut into quasi-coupon periods of the regular length, counted from the first
// coupon back or from the last coupon on; each contributes its days over its normal length.

#include "xl/formula/formula_securities_p.h"

#include <cmath>

namespace xl::detail {

namespace {

// The shares of an odd period, each quasi-coupon period's days over its normal length: of the
// period's whole days (DC), of those accrued by settlement (A) and of those left after it (DSC).
struct OddShares {
    double whole = 0;
    double accrued = 0;
    double left = 0;
};

// Adds the part [from, to] of the quasi-coupon period [start, end] to the shares.
void addQuasiPeriod(OddShares &s, double start, double end, double from, double to, double settlement, int frequency,
                    const DayCount &count)
{
    const double normal = count.periodDays(start, end, frequency);
    s.whole += count.days(from, to) / normal;
    if (settlement > from)
        s.accrued += count.days(from, std::min(settlement, to)) / normal;
    if (settlement < to)
        s.left += count.days(std::max(settlement, from), to) / normal;
}

struct OddFirst {
    double settlement, maturity, issue, firstCoupon;
    int frequency;
    DayCount count;
};

// ODDFPRICE's price at yield y: the first coupon (its quasi-periods' shares of a coupon) and
// the regular coupons after it, and the redemption, discounted from settlement, less the
// interest accrued since issue.
double oddFirstPrice(const OddFirst &b, double rate, double y, double redemption)
{
    const int f = b.frequency;
    const bool d1904 = b.count.date1904;
    OddShares odd;
    int quasiBefore = 0; // whole quasi-periods between settlement's next quasi-coupon and the first coupon
    double toNext = 0;   // DSC / E: the share of settlement's quasi-period left
    for (int k = 1;; ++k) {
        const double start = couponDate(b.firstCoupon, -k, f, d1904);
        const double end = couponDate(b.firstCoupon, 1 - k, f, d1904);
        if (!std::isfinite(start))
            return NAN;
        addQuasiPeriod(odd, start, end, std::max(start, b.issue), end, b.settlement, f, b.count);
        if (start <= b.settlement && b.settlement < end) {
            quasiBefore = k - 1;
            const CouponDays days = couponDays({start, end, 0}, b.settlement, f, b.count);
            toNext = days.toNext / days.period;
        }
        if (start <= b.issue)
            break;
    }
    const int regular = couponPeriod(b.firstCoupon, b.maturity, f, d1904).remaining;
    const double coupon = 100 * rate / f;
    const double v = 1 + y / f;
    Summer price;
    price.add(redemption / std::pow(v, regular + quasiBefore + toNext));
    price.add(coupon * odd.whole / std::pow(v, quasiBefore + toNext));
    for (int k = 1; k <= regular; ++k)
        price.add(coupon / std::pow(v, k + quasiBefore + toNext));
    price.add(-coupon * odd.accrued);
    return price.result();
}

// ODDFPRICE and ODDFYIELD(settlement, maturity, issue, first_coupon, rate, yld or pr,
// redemption, frequency, [basis]): the yield is the one at which the price is pr.
template <bool Yield>
Operand fnOddFirst(Args &args)
{
    std::array<double, 8> v{};
    OddFirst b{};
    ErrorCode e;
    if (!securityArgs(args, 4, v, b.count, e))
        return Operand::error(e);
    const auto frequency = couponFrequency(v[7]);
    const double rate = v[4], given = v[5], redemption = v[6];
    if (!frequency || !(v[2] < v[0] && v[0] < v[3] && v[3] < v[1]) || rate < 0 || given < 0 || redemption <= 0 ||
        (Yield && given == 0))
        return Operand::error(ErrorCode::Num);
    b = {v[0], v[1], v[2], v[3], *frequency, b.count};
    if (!Yield)
        return numberResult(oddFirstPrice(b, rate, given, redemption));
    const auto y = yieldFor(given, rate > 0 ? rate : 0.05, [&](double yield) { return oddFirstPrice(b, rate, yield, redemption); });
    return y ? numberResult(*y) : Operand::error(ErrorCode::Num);
}

// The shares of an odd last period: quasi-coupon periods from the last coupon on to maturity.
std::optional<OddShares> oddLastShares(double settlement, double maturity, double lastCoupon, int frequency,
                                       const DayCount &count)
{
    OddShares odd;
    for (int k = 1;; ++k) {
        const double start = couponDate(lastCoupon, k - 1, frequency, count.date1904);
        const double end = couponDate(lastCoupon, k, frequency, count.date1904);
        if (!std::isfinite(end))
            return std::nullopt;
        addQuasiPeriod(odd, start, end, start, std::min(end, maturity), settlement, frequency, count);
        if (end >= maturity)
            return odd;
    }
}

// ODDLPRICE and ODDLYIELD(settlement, maturity, last_interest, rate, yld or pr, redemption,
// frequency, [basis]): both in closed form.
template <bool Yield>
Operand fnOddLast(Args &args)
{
    std::array<double, 7> v{};
    DayCount count;
    ErrorCode e;
    if (!securityArgs(args, 3, v, count, e))
        return Operand::error(e);
    const auto frequency = couponFrequency(v[6]);
    const double settlement = v[0], maturity = v[1], last = v[2], rate = v[3], given = v[4], redemption = v[5];
    if (!frequency || !(last < settlement && settlement < maturity) || rate < 0 || given < 0 || redemption <= 0 ||
        (Yield && given == 0))
        return Operand::error(ErrorCode::Num);
    const auto odd = oddLastShares(settlement, maturity, last, *frequency, count);
    if (!odd)
        return Operand::error(ErrorCode::Num);
    const double coupon = 100 * rate / *frequency;
    const double paid = redemption + odd->whole * coupon; // at maturity
    const double accrued = odd->accrued * coupon;
    if (Yield)
        return numberResult((paid - (given + accrued)) / (given + accrued) * *frequency / odd->left);
    return numberResult(paid / (1 + odd->left * given / *frequency) - accrued);
}

} // namespace

void registerOddCouponFunctions(FunctionTable &t)
{
    t["ODDFPRICE"] = {fnOddFirst<false>};
    t["ODDFYIELD"] = {fnOddFirst<true>};
    t["ODDLPRICE"] = {fnOddLast<false>};
    t["ODDLYIELD"] = {fnOddLast<true>};
}

} // namespace xl::detail
