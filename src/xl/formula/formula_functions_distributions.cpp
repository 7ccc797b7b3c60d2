// Statistical distributions: normal, log-normal, Student's t, chi-squared, F, gamma, beta,
// exponential, Weibull, Poisson, binomial, negative binomial, hypergeometric, in their
// Excel 2007 names and their Excel 2010 successors (NORM.DIST, T.INV.2T, ...).
//
// The continuous ones rest on the regularised incomplete gamma and beta functions (series
// and continued fractions, to double precision); their inverses search the distribution
// function by bisection, which converges to the last bits whatever the parameters.

#include "xl/formula/formula_eval_p.h"

#include <array>
#include <cmath>

namespace xl::detail {

namespace {

constexpr double kEpsilon = 1e-16;
constexpr int kMaxIterations = 1000;

// ---------------------------------------------------------------- special functions

// The modified Lentz method for a continued fraction b0 + a1/(b1 + a2/(b2 + ...)): one
// step takes the next term's a and b, carries the running c and d, and gives the factor
// that multiplies the estimate; kLentzTiny keeps a vanishing denominator from dividing by 0.
constexpr double kLentzTiny = 1e-300;

double lentzStep(double a, double b, double &c, double &d)
{
    d = a * d + b;
    if (std::fabs(d) < kLentzTiny)
        d = kLentzTiny;
    c = b + a / c;
    if (std::fabs(c) < kLentzTiny)
        c = kLentzTiny;
    d = 1 / d;
    return d * c;
}

// P(a, x), the regularised lower incomplete gamma function; Q = 1 - P comes from
// `upper` without the cancellation of 1 - P.
double incompleteGamma(double a, double x, bool upper = false)
{
    if (x <= 0)
        return upper ? 1 : 0;
    const double logPrefix = a * std::log(x) - x - std::lgamma(a);
    if (x < a + 1) { // series
        double term = 1 / a;
        double sum = term;
        for (int n = 1; n < kMaxIterations; ++n) {
            term *= x / (a + n);
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * kEpsilon)
                break;
        }
        const double p = sum * std::exp(logPrefix);
        return upper ? 1 - p : p;
    }
    // continued fraction
    double b = x + 1 - a;
    double c = 1 / kLentzTiny;
    double d = 1 / b;
    double h = d;
    for (int i = 1; i < kMaxIterations; ++i) {
        const double an = -i * (i - a);
        b += 2;
        const double delta = lentzStep(an, b, c, d);
        h *= delta;
        if (std::fabs(delta - 1) < kEpsilon)
            break;
    }
    const double q = std::exp(logPrefix) * h;
    return upper ? q : 1 - q;
}

// The continued fraction of the incomplete beta function.
double betaFraction(double a, double b, double x)
{
    const double qab = a + b;
    const double qap = a + 1;
    const double qam = a - 1;
    double c = 1;
    double d = 1 - qab * x / qap;
    if (std::fabs(d) < kLentzTiny)
        d = kLentzTiny;
    d = 1 / d;
    double h = d;
    for (int m = 1; m < kMaxIterations; ++m) {
        const double m2 = 2.0 * m;
        h *= lentzStep(m * (b - m) * x / ((qam + m2) * (a + m2)), 1, c, d);
        const double delta = lentzStep(-(a + m) * (qab + m) * x / ((a + m2) * (qap + m2)), 1, c, d);
        h *= delta;
        if (std::fabs(delta - 1) < kEpsilon)
            break;
    }
    return h;
}

double logBeta(double a, double b) { return std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b); }

// I_x(a, b), the regularised incomplete beta function; its complement 1 - I_x(a, b) when
// `upper`, without cancellation.
double incompleteBeta(double x, double a, double b, bool upper = false)
{
    if (x <= 0)
        return upper ? 1 : 0;
    if (x >= 1)
        return upper ? 0 : 1;
    const double front = std::exp(a * std::log(x) + b * std::log1p(-x) - logBeta(a, b));
    if (x < (a + 1) / (a + b + 2)) {
        const double lower = front * betaFraction(a, b, x) / a;
        return upper ? 1 - lower : lower;
    }
    const double complement = front * betaFraction(b, a, 1 - x) / b;
    return upper ? complement : 1 - complement;
}

// The x in [lo, hi] where the increasing function `cdf` reaches p, by bisection; `hi`
// doubles until it is above the answer.
template <typename Cdf>
double inverseOf(Cdf &&cdf, double p, double lo, double hi, double upperBound = INFINITY)
{
    for (int i = 0; i < 2000 && cdf(hi) < p && hi < upperBound; ++i) {
        lo = hi;
        hi = std::min(hi * 2, upperBound);
    }
    for (int i = 0; i < 2000; ++i) {
        const double mid = lo + (hi - lo) / 2;
        if (mid <= lo || mid >= hi)
            break;
        (cdf(mid) < p ? lo : hi) = mid;
    }
    return lo + (hi - lo) / 2;
}

} // namespace

double studentTUpper(double t, double df) // P(T > t)
{
    const double tail = 0.5 * incompleteBeta(df / (df + t * t), df / 2, 0.5);
    return t >= 0 ? tail : 1 - tail;
}

namespace {

double studentTDensity(double t, double df)
{
    return std::exp(std::lgamma((df + 1) / 2) - std::lgamma(df / 2) - 0.5 * std::log(df * M_PI) -
                    (df + 1) / 2 * std::log1p(t * t / df));
}

double chiSquaredDensity(double x, double df)
{
    if (x <= 0)
        return df == 2 ? 0.5 * (x == 0) : (x == 0 && df < 2 ? INFINITY : 0);
    return std::exp((df / 2 - 1) * std::log(x) - x / 2 - df / 2 * std::log(2.0) - std::lgamma(df / 2));
}

double gammaDensity(double x, double alpha, double beta)
{
    if (x == 0)
        return alpha == 1 ? 1 / beta : (alpha < 1 ? INFINITY : 0);
    return std::exp((alpha - 1) * std::log(x) - x / beta - std::lgamma(alpha) - alpha * std::log(beta));
}

double fDensity(double x, double d1, double d2)
{
    if (x == 0)
        return d1 == 2 ? 1 : (d1 < 2 ? INFINITY : 0);
    return std::exp(0.5 * (d1 * std::log(d1 * x) + d2 * std::log(d2) - (d1 + d2) * std::log(d1 * x + d2)) -
                    std::log(x) - logBeta(d1 / 2, d2 / 2));
}

} // namespace

double fUpper(double x, double d1, double d2) // P(F > x)
{
    return incompleteBeta(d2 / (d2 + d1 * x), d2 / 2, d1 / 2);
}

namespace {

double betaDensity(double x, double a, double b)
{
    if (x == 0 || x == 1) {
        const double exponent = x == 0 ? a : b;
        return exponent == 1 ? std::exp(-logBeta(a, b)) : (exponent < 1 ? INFINITY : 0);
    }
    return std::exp((a - 1) * std::log(x) + (b - 1) * std::log1p(-x) - logBeta(a, b));
}

double logChoose(double n, double k) { return std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1); }

double binomialMass(double k, double n, double p)
{
    if (p == 0)
        return k == 0 ? 1 : 0;
    if (p == 1)
        return k == n ? 1 : 0;
    return std::exp(logChoose(n, k) + k * std::log(p) + (n - k) * std::log1p(-p));
}

double binomialCdf(double k, double n, double p)
{
    if (k >= n)
        return 1;
    return incompleteBeta(p, k + 1, n - k, true);
}

// ---------------------------------------------------------------- normal family

} // namespace

double normalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }


namespace {

// Inverse of the standard normal distribution (Acklam's rational approximation with one
// Newton step, good to double precision).
double normalInverse(double p)
{
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                   1.383577518672690e+02, -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01, -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00, 2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    double x = 0;
    if (p < 0.02425) {
        const double q = std::sqrt(-2 * std::log(p));
        x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else if (p > 1 - 0.02425) {
        const double q = std::sqrt(-2 * std::log(1 - p));
        x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else {
        const double q = p - 0.5;
        const double r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    }
    const double err = normalCdf(x) - p;
    const double u = err * std::sqrt(2 * M_PI) * std::exp(x * x / 2);
    return x - u / (1 + x * u / 2);
}

double normalDensity(double z) { return std::exp(-z * z / 2) / std::sqrt(2 * M_PI); }

// Functions of one number, NaN outside their domain.
double standardNormalInverse(double p) { return p <= 0 || p >= 1 ? NAN : normalInverse(p); }
double gauss(double z) { return normalCdf(z) - 0.5; }
double logGamma(double x) { return x <= 0 ? NAN : std::lgamma(x); }
double gamma(double x) { return x <= 0 && x == std::floor(x) ? NAN : std::tgamma(x); }
double fisher(double x) { return x <= -1 || x >= 1 ? NAN : std::atanh(x); }
double fisherInverse(double y) { return std::tanh(y); }

Operand num() { return Operand::error(ErrorCode::Num); }

// ---------------------------------------------------------------- argument reading

// How a call gives the choice between the distribution function and the density or mass.
enum class Form {
    Cumulative, // always the distribution function (NORMSDIST, LOGNORMDIST)
    Density,    // always the density or mass (NEGBINOMDIST, HYPGEOMDIST)
    Flagged,    // a TRUE/FALSE argument after the numbers (NORM.DIST)
};

// A distribution as a function of its numeric arguments and the choice; NaN where Excel
// gives #NUM!.
template <size_t N>
using Distribution = double (*)(const std::array<double, N> &, bool cumulative);

// The first N arguments as numbers; false with the error of the first that is none.
template <size_t N>
bool readNumbers(Args &args, std::array<double, N> &out, ErrorCode &error)
{
    for (size_t i = 0; i < N; ++i) {
        if (!args.number(i, out[i], error))
            return false;
    }
    return true;
}

bool readFlag(Args &args, size_t i, bool &out, ErrorCode &error)
{
    const auto b = toBool(args.scalar(i), error);
    if (b)
        out = *b;
    return b.has_value();
}

// Reads N numbers (and the flag of a Flagged call), then computes F.
template <size_t N, Form How, Distribution<N> F>
Operand distribution(Args &args)
{
    std::array<double, N> v{};
    ErrorCode e = ErrorCode::Value;
    bool cumulative = How != Form::Density;
    if (!readNumbers(args, v, e) || (How == Form::Flagged && !readFlag(args, N, cumulative, e)))
        return Operand::error(e);
    return numberResult(F(v, cumulative));
}

// ---------------------------------------------------------------- normal distributions

double normalDist(const std::array<double, 3> &v, bool cumulative)
{
    const auto [x, m, sd] = v;
    if (sd <= 0)
        return NAN;
    const double z = (x - m) / sd;
    return cumulative ? normalCdf(z) : normalDensity(z) / sd;
}

double standardNormalDist(const std::array<double, 1> &v, bool cumulative)
{
    return cumulative ? normalCdf(v[0]) : normalDensity(v[0]);
}

double normalInv(const std::array<double, 3> &v, bool)
{
    const auto [p, m, sd] = v;
    return p <= 0 || p >= 1 || sd <= 0 ? NAN : m + sd * normalInverse(p);
}

double logNormalDist(const std::array<double, 3> &v, bool cumulative)
{
    const auto [x, m, sd] = v;
    if (x <= 0 || sd <= 0)
        return NAN;
    const double z = (std::log(x) - m) / sd;
    return cumulative ? normalCdf(z) : normalDensity(z) / (sd * x);
}

double logNormalInv(const std::array<double, 3> &v, bool unused) { return std::exp(normalInv(v, unused)); }

double standardize(const std::array<double, 3> &v, bool)
{
    const auto [x, m, sd] = v;
    return sd <= 0 ? NAN : (x - m) / sd;
}

double studentTwoTailedInverse(double p, double df)
{
    return inverseOf([&](double t) { return 1 - 2 * studentTUpper(t, df); }, 1 - p, 0, 1);
}

// CONFIDENCE and CONFIDENCE.NORM, or CONFIDENCE.T with Student's t (#DIV/0! for one value).
template <bool Student>
Operand fnConfidence(Args &args)
{
    std::array<double, 3> v{};
    ErrorCode e;
    if (!readNumbers(args, v, e))
        return Operand::error(e);
    const auto [alpha, sd, rawSize] = v;
    const double size = truncated(rawSize);
    if (alpha <= 0 || alpha >= 1 || sd <= 0 || size < 1)
        return num();
    if (Student) {
        if (size == 1)
            return Operand::error(ErrorCode::Div0);
        return numberResult(studentTwoTailedInverse(alpha, size - 1) * sd / std::sqrt(size));
    }
    return numberResult(normalInverse(1 - alpha / 2) * sd / std::sqrt(size));
}

// ---------------------------------------------------------------- Student's t

// TDIST(x, df, tails): x not negative, df and tails truncated.
double tDistLegacy(const std::array<double, 3> &v, bool)
{
    const double x = v[0];
    const double df = truncated(v[1]);
    const double tails = truncated(v[2]);
    if (x < 0 || df < 1 || (tails != 1 && tails != 2))
        return NAN;
    return tails * studentTUpper(x, df);
}

double tDist(const std::array<double, 2> &v, bool cumulative) // T.DIST(x, df, cumulative)
{
    const auto [x, df] = v;
    if (df < 1)
        return NAN;
    return cumulative ? 1 - studentTUpper(x, df) : studentTDensity(x, df);
}

double tDistTwoTailed(const std::array<double, 2> &v, bool) // T.DIST.2T(x, df)
{
    const auto [x, df] = v;
    return df < 1 || x < 0 ? NAN : 2 * studentTUpper(x, df);
}

double tDistRightTail(const std::array<double, 2> &v, bool) // T.DIST.RT(x, df)
{
    const auto [x, df] = v;
    return df < 1 ? NAN : studentTUpper(x, df);
}

double tInvTwoTailed(const std::array<double, 2> &v, bool) // T.INV.2T(p, df); TINV truncates df
{
    const auto [p, df] = v;
    return p <= 0 || p > 1 || df < 1 ? NAN : studentTwoTailedInverse(p, df);
}

double tInvLegacy(const std::array<double, 2> &v, bool unused) { return tInvTwoTailed({v[0], truncated(v[1])}, unused); }

double tInv(const std::array<double, 2> &v, bool) // T.INV(p, df): left-tailed
{
    const auto [p, df] = v;
    if (p <= 0 || p >= 1 || df < 1)
        return NAN;
    if (p == 0.5)
        return 0;
    const double t = studentTwoTailedInverse(2 * std::min(p, 1 - p), df);
    return p < 0.5 ? -t : t;
}

// ---------------------------------------------------------------- chi-squared and F

bool badDegrees(double df) { return df < 1 || df >= 1e10; }

} // namespace

double chiSquaredUpper(double x, double df) { return incompleteGamma(df / 2, x / 2, true); }

namespace {

double chiSquaredRightTail(const std::array<double, 2> &v, bool) // CHIDIST and CHISQ.DIST.RT
{
    const double x = v[0];
    const double df = truncated(v[1]);
    return x < 0 || badDegrees(df) ? NAN : chiSquaredUpper(x, df);
}

double chiSquaredDist(const std::array<double, 2> &v, bool cumulative) // CHISQ.DIST(x, df, cumulative)
{
    const double x = v[0];
    const double df = truncated(v[1]);
    if (x < 0 || badDegrees(df))
        return NAN;
    return cumulative ? incompleteGamma(df / 2, x / 2) : chiSquaredDensity(x, df);
}

// CHIINV and CHISQ.INV.RT (right tail), CHISQ.INV (left tail).
template <bool RightTail>
double chiSquaredInv(const std::array<double, 2> &v, bool)
{
    const double p = v[0];
    const double df = truncated(v[1]);
    if (p < 0 || p > 1 || badDegrees(df) || (RightTail ? p == 0 : p == 1))
        return NAN;
    const double target = RightTail ? 1 - p : p;
    if (target == 0)
        return 0;
    return inverseOf([&](double x) { return incompleteGamma(df / 2, x / 2); }, target, 0, df);
}

double fRightTail(const std::array<double, 3> &v, bool) // FDIST and F.DIST.RT
{
    const double x = v[0];
    const double d1 = truncated(v[1]);
    const double d2 = truncated(v[2]);
    return x < 0 || badDegrees(d1) || badDegrees(d2) ? NAN : fUpper(x, d1, d2);
}

double fDist(const std::array<double, 3> &v, bool cumulative) // F.DIST(x, d1, d2, cumulative)
{
    const double x = v[0];
    const double d1 = truncated(v[1]);
    const double d2 = truncated(v[2]);
    if (x < 0 || badDegrees(d1) || badDegrees(d2))
        return NAN;
    return cumulative ? incompleteBeta(d1 * x / (d1 * x + d2), d1 / 2, d2 / 2) : fDensity(x, d1, d2);
}

// FINV and F.INV.RT (right tail), F.INV (left tail).
template <bool RightTail>
double fInv(const std::array<double, 3> &v, bool)
{
    const double p = v[0];
    const double d1 = truncated(v[1]);
    const double d2 = truncated(v[2]);
    if (p < 0 || p > 1 || badDegrees(d1) || badDegrees(d2) || (RightTail ? p == 0 : p == 1))
        return NAN;
    const double target = RightTail ? 1 - p : p;
    if (target == 0)
        return 0;
    return inverseOf([&](double x) { return 1 - fUpper(x, d1, d2); }, target, 0, 1);
}

// ---------------------------------------------------------------- gamma and beta

double gammaDist(const std::array<double, 3> &v, bool cumulative) // GAMMADIST and GAMMA.DIST
{
    const auto [x, alpha, beta] = v;
    if (x < 0 || alpha <= 0 || beta <= 0)
        return NAN;
    return cumulative ? incompleteGamma(alpha, x / beta) : gammaDensity(x, alpha, beta);
}

double gammaInv(const std::array<double, 3> &v, bool) // GAMMAINV and GAMMA.INV
{
    const auto [p, alpha, beta] = v;
    if (p < 0 || p >= 1 || alpha <= 0 || beta <= 0)
        return NAN;
    if (p == 0)
        return 0;
    return beta * inverseOf([&](double x) { return incompleteGamma(alpha, x); }, p, 0, alpha);
}

// BETADIST(x, a, b, [A], [B]) is cumulative; BETA.DIST(x, a, b, cumulative, [A], [B]).
template <bool WithFlag>
Operand fnBetaDist(Args &args)
{
    std::array<double, 3> v{};
    bool cumulative = true;
    ErrorCode e;
    if (!readNumbers(args, v, e))
        return Operand::error(e);
    if (WithFlag && !readFlag(args, 3, cumulative, e))
        return Operand::error(e);
    const size_t boundsAt = WithFlag ? 4 : 3;
    double lower = 0, upper = 1;
    if (!numberOr(args, boundsAt, 0, lower, e) || !numberOr(args, boundsAt + 1, 1, upper, e))
        return Operand::error(e);
    const auto [x, a, b] = v;
    if (a <= 0 || b <= 0 || x < lower || x > upper || lower >= upper)
        return num();
    const double y = (x - lower) / (upper - lower);
    return numberResult(cumulative ? incompleteBeta(y, a, b) : betaDensity(y, a, b) / (upper - lower));
}

Operand fnBetaInv(Args &args) // BETAINV and BETA.INV(p, a, b, [A], [B])
{
    std::array<double, 3> v{};
    ErrorCode e;
    if (!readNumbers(args, v, e))
        return Operand::error(e);
    double lower = 0, upper = 1;
    if (!numberOr(args, 3, 0, lower, e) || !numberOr(args, 4, 1, upper, e))
        return Operand::error(e);
    const auto [p, a, b] = v;
    if (p <= 0 || p > 1 || a <= 0 || b <= 0 || lower >= upper)
        return num();
    const double y = inverseOf([&](double x) { return incompleteBeta(x, a, b); }, p, 0, 1, 1);
    return numberResult(lower + y * (upper - lower));
}

// ---------------------------------------------------------------- exponential, Weibull

double exponentialDist(const std::array<double, 2> &v, bool cumulative)
{
    const auto [x, lambda] = v;
    if (x < 0 || lambda <= 0)
        return NAN;
    return cumulative ? -std::expm1(-lambda * x) : lambda * std::exp(-lambda * x);
}

double weibullDist(const std::array<double, 3> &v, bool cumulative)
{
    const auto [x, alpha, beta] = v;
    if (x < 0 || alpha <= 0 || beta <= 0)
        return NAN;
    const double power = std::pow(x / beta, alpha);
    return cumulative ? -std::expm1(-power) : alpha / beta * std::pow(x / beta, alpha - 1) * std::exp(-power);
}

// ---------------------------------------------------------------- discrete distributions

double poissonDist(const std::array<double, 2> &v, bool cumulative) // POISSON(x, mean, cumulative)
{
    const double k = truncated(v[0]);
    const double mean = v[1];
    if (k < 0 || mean < 0)
        return NAN;
    if (mean == 0)
        return cumulative || k == 0 ? 1 : 0;
    if (cumulative)
        return incompleteGamma(k + 1, mean, true);
    return std::exp(k * std::log(mean) - mean - std::lgamma(k + 1));
}

double binomialDist(const std::array<double, 3> &v, bool cumulative) // BINOMDIST(successes, trials, p, cumulative)
{
    const double k = truncated(v[0]);
    const double n = truncated(v[1]);
    const double p = v[2];
    if (k < 0 || k > n || p < 0 || p > 1)
        return NAN;
    return cumulative ? binomialCdf(k, n, p) : binomialMass(k, n, p);
}

double binomialInv(const std::array<double, 3> &v, bool) // CRITBINOM and BINOM.INV(trials, p, alpha)
{
    const double n = truncated(v[0]);
    const auto p = v[1];
    const auto alpha = v[2];
    if (n < 0 || p < 0 || p > 1 || alpha < 0 || alpha > 1)
        return NAN;
    // the smallest k whose cumulative probability reaches alpha
    double low = 0, high = n;
    while (low < high) {
        const double mid = std::floor((low + high) / 2);
        if (binomialCdf(mid, n, p) >= alpha)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

double negativeBinomialDist(const std::array<double, 3> &v, bool cumulative) // NEGBINOMDIST(f, s, p)
{
    const double failures = truncated(v[0]);
    const double successes = truncated(v[1]);
    const double p = v[2];
    if (failures < 0 || successes < 1 || p < 0 || p > 1)
        return NAN;
    if (cumulative)
        return incompleteBeta(p, successes, failures + 1);
    if (p == 0 || p == 1)
        return p == 1 && failures == 0 ? 1 : 0;
    return std::exp(logChoose(failures + successes - 1, successes - 1) + successes * std::log(p) +
                    failures * std::log1p(-p));
}

// HYPGEOMDIST(s, sample, population successes, population)
double hypergeometricDist(const std::array<double, 4> &v, bool cumulative)
{
    const double s = truncated(v[0]);
    const double sample = truncated(v[1]);
    const double successes = truncated(v[2]);
    const double population = truncated(v[3]);
    const double fewest = std::max(0.0, sample - population + successes);
    if (s < 0 || s > std::min(sample, successes) || s < fewest || sample <= 0 || sample > population ||
        successes <= 0 || successes > population || population <= 0)
        return NAN;
    const auto mass = [&](double k) {
        return std::exp(logChoose(successes, k) + logChoose(population - successes, sample - k) -
                        logChoose(population, sample));
    };
    if (!cumulative)
        return mass(s);
    Summer sum;
    for (double k = fewest; k <= s; ++k)
        sum.add(mass(k));
    return sum.result();
}

} // namespace

void registerDistributionFunctions(FunctionTable &t)
{
    t["NORMSDIST"] = {distribution<1, Form::Cumulative, standardNormalDist>};
    t["NORM.S.DIST"] = {distribution<1, Form::Flagged, standardNormalDist>};
    t["NORMDIST"] = {distribution<3, Form::Flagged, normalDist>};
    t["NORM.DIST"] = t["NORMDIST"];
    t["NORMSINV"] = {unaryNumberFunction<standardNormalInverse>};
    t["NORM.S.INV"] = t["NORMSINV"];
    t["NORMINV"] = {distribution<3, Form::Cumulative, normalInv>};
    t["NORM.INV"] = t["NORMINV"];
    t["LOGNORMDIST"] = {distribution<3, Form::Cumulative, logNormalDist>};
    t["LOGNORM.DIST"] = {distribution<3, Form::Flagged, logNormalDist>};
    t["LOGINV"] = {distribution<3, Form::Cumulative, logNormalInv>};
    t["LOGNORM.INV"] = t["LOGINV"];
    t["STANDARDIZE"] = {distribution<3, Form::Cumulative, standardize>};
    t["GAUSS"] = {unaryNumberFunction<gauss>};
    t["PHI"] = {unaryNumberFunction<normalDensity>};
    t["CONFIDENCE"] = {fnConfidence<false>};
    t["CONFIDENCE.NORM"] = t["CONFIDENCE"];
    t["CONFIDENCE.T"] = {fnConfidence<true>};
    t["TDIST"] = {distribution<3, Form::Cumulative, tDistLegacy>};
    t["T.DIST"] = {distribution<2, Form::Flagged, tDist>};
    t["T.DIST.2T"] = {distribution<2, Form::Cumulative, tDistTwoTailed>};
    t["T.DIST.RT"] = {distribution<2, Form::Cumulative, tDistRightTail>};
    t["TINV"] = {distribution<2, Form::Cumulative, tInvLegacy>};
    t["T.INV.2T"] = {distribution<2, Form::Cumulative, tInvTwoTailed>};
    t["T.INV"] = {distribution<2, Form::Cumulative, tInv>};
    t["CHIDIST"] = {distribution<2, Form::Cumulative, chiSquaredRightTail>};
    t["CHISQ.DIST.RT"] = t["CHIDIST"];
    t["CHISQ.DIST"] = {distribution<2, Form::Flagged, chiSquaredDist>};
    t["CHIINV"] = {distribution<2, Form::Cumulative, chiSquaredInv<true>>};
    t["CHISQ.INV.RT"] = t["CHIINV"];
    t["CHISQ.INV"] = {distribution<2, Form::Cumulative, chiSquaredInv<false>>};
    t["FDIST"] = {distribution<3, Form::Cumulative, fRightTail>};
    t["F.DIST.RT"] = t["FDIST"];
    t["F.DIST"] = {distribution<3, Form::Flagged, fDist>};
    t["FINV"] = {distribution<3, Form::Cumulative, fInv<true>>};
    t["F.INV.RT"] = t["FINV"];
    t["F.INV"] = {distribution<3, Form::Cumulative, fInv<false>>};
    t["GAMMADIST"] = {distribution<3, Form::Flagged, gammaDist>};
    t["GAMMA.DIST"] = t["GAMMADIST"];
    t["GAMMAINV"] = {distribution<3, Form::Cumulative, gammaInv>};
    t["GAMMA.INV"] = t["GAMMAINV"];
    t["GAMMALN"] = {unaryNumberFunction<logGamma>};
    t["GAMMALN.PRECISE"] = t["GAMMALN"];
    t["GAMMA"] = {unaryNumberFunction<gamma>};
    t["BETADIST"] = {fnBetaDist<false>};
    t["BETA.DIST"] = {fnBetaDist<true>};
    t["BETAINV"] = {fnBetaInv};
    t["BETA.INV"] = t["BETAINV"];
    t["EXPONDIST"] = {distribution<2, Form::Flagged, exponentialDist>};
    t["EXPON.DIST"] = t["EXPONDIST"];
    t["WEIBULL"] = {distribution<3, Form::Flagged, weibullDist>};
    t["WEIBULL.DIST"] = t["WEIBULL"];
    t["FISHER"] = {unaryNumberFunction<fisher>};
    t["FISHERINV"] = {unaryNumberFunction<fisherInverse>};
    t["POISSON"] = {distribution<2, Form::Flagged, poissonDist>};
    t["POISSON.DIST"] = t["POISSON"];
    t["BINOMDIST"] = {distribution<3, Form::Flagged, binomialDist>};
    t["BINOM.DIST"] = t["BINOMDIST"];
    t["CRITBINOM"] = {distribution<3, Form::Cumulative, binomialInv>};
    t["BINOM.INV"] = t["CRITBINOM"];
    t["NEGBINOMDIST"] = {distribution<3, Form::Density, negativeBinomialDist>};
    t["NEGBINOM.DIST"] = {distribution<3, Form::Flagged, negativeBinomialDist>};
    t["HYPGEOMDIST"] = {distribution<4, Form::Density, hypergeometricDist>};
    t["HYPGEOM.DIST"] = {distribution<4, Form::Flagged, hypergeometricDist>};
}

} // namespace xl::detail
