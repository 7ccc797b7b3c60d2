#pragma once
// What the functions of securities share (formula_functions_coupons.cpp,
// formula_functions_discounted.cpp): their arguments, the day-count bases and the coupon
// schedule counted back from maturity.

#include "xl/formula/formula_eval_p.h"

#include <array>

namespace xl::detail {

// How a security counts days: 0 US (NASD) 30/360, 1 actual/actual, 2 actual/360,
// 3 actual/365, 4 European 30/360.
struct DayCount {
    int basis = 0;
    bool date1904 = false;

    // The days from a to b: by 30/360 for bases 0 and 4, else as they are.
    double days(double a, double b) const;
    // The days of a year: 360, 365, or for actual/actual those of the year from a.
    double yearDays() const { return basis == 3 ? 365 : 360; }
    // The normal length of the coupon period from `start` to `end`, of `frequency` a year:
    // its actual days for actual/actual, a 365- or 360-day year's share otherwise.
    double periodDays(double start, double end, int frequency) const;
};

// The arguments of a security function: the first `dates` are dates (whole days), the next
// up to `count` numbers, and at `count` an optional basis 0-4. A missing basis is 0, another
// one #NUM!.
template <size_t N>
bool securityArgs(Args &args, size_t dates, std::array<double, N> &values, DayCount &count, ErrorCode &error)
{
    for (size_t i = 0; i < N; ++i) {
        if (i < dates ? !dateArg(args, i, values[i], error) : !args.number(i, values[i], error))
            return false;
        if (i < dates)
            values[i] = std::floor(values[i]);
    }
    double basis = 0;
    if (!numberOr(args, N, 0, basis, error))
        return false;
    basis = std::trunc(basis);
    if (basis < 0 || basis > 4) {
        error = ErrorCode::Num;
        return false;
    }
    count = {static_cast<int>(basis), args.ev.wb.date1904};
    return true;
}

// Coupons a year: 1, 2 or 4 (truncated), else nullopt.
std::optional<int> couponFrequency(double frequency);

// The date `periods` coupon periods (12 / frequency months each) from `anchor`, back when
// negative; coupons of an anchor at a month's end fall at months' ends.
double couponDate(double anchor, int periods, int frequency, bool date1904);

// The coupon period holding settlement, its dates counted back from maturity, and the coupons
// still to come (COUPPCD, COUPNCD, COUPNUM).
struct CouponPeriod {
    double previous = 0; // on or before settlement
    double next = 0;     // after settlement
    int remaining = 0;   // coupons from next up to maturity
};
CouponPeriod couponPeriod(double settlement, double maturity, int frequency, bool date1904);

// The days of settlement's coupon period by the basis: from its start to settlement (A,
// COUPDAYBS), the whole period (E, COUPDAYS) and from settlement to the next coupon (DSC,
// COUPDAYSNC).
struct CouponDays {
    double accrued = 0;
    double period = 0;
    double toNext = 0;
};
CouponDays couponDays(const CouponPeriod &p, double settlement, int frequency, const DayCount &count);

// The yield at which price(yield) is the price, by Newton's method from `guess` with the
// slope taken numerically; nullopt when it does not settle.
template <typename Price>
std::optional<double> yieldFor(double price, double guess, Price &&priceAt)
{
    return solve(guess, [&](double y, double &value, double &slope) {
        const double h = 1e-7 * std::max(1.0, std::fabs(y));
        value = priceAt(y) - price;
        slope = (priceAt(y + h) - priceAt(y - h)) / (2 * h);
    }, 100);
}

} // namespace xl::detail
