// Statistical functions: the A forms of the aggregates, order statistics (LARGE, SMALL,
// MEDIAN, MODE, RANK, PERCENTILE, QUARTILE), spread (STDEV, VAR and their kin), pairs
// (CORREL, SLOPE, INTERCEPT, FORECAST, RSQ, COVAR, STEYX).

#include "xl/formula/formula_eval_p.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace xl::detail {

double mean(const std::vector<double> &v)
{
    Summer s;
    for (double d : v)
        s.add(d);
    return s.result() / static_cast<double>(v.size());
}

double sumSquaredDeviations(const std::vector<double> &v)
{
    const double m = mean(v);
    Summer s;
    for (double d : v)
        s.add((d - m) * (d - m));
    return s.result();
}

Operand spreadResult(const std::vector<double> &v, bool population, bool root)
{
    const size_t n = v.size();
    if (n == 0 || (!population && n < 2))
        return Operand::error(ErrorCode::Div0);
    const double var = sumSquaredDeviations(v) / static_cast<double>(population ? n : n - 1);
    return numberResult(root ? std::sqrt(var) : var);
}

namespace {

// The A forms: in ranges text and FALSE count as 0 and TRUE as 1; given directly, numeric
// text counts as its number and other text is #VALUE!.
std::optional<ErrorCode> collectNumbersA(Args &args, std::vector<double> &out)
{
    std::optional<ErrorCode> error;
    for (size_t i = 0; i < args.size() && !error; ++i) {
        if (args.missing(i))
            continue;
        args.ev.forEachValue(args.operand(i), [&](const Value &v, bool fromRange) {
            switch (v.kind) {
            case CellKind::Error: error = v.error; return false;
            case CellKind::Number:
            case CellKind::Bool: out.push_back(v.number); return true;
            case CellKind::Empty:
                if (!fromRange)
                    out.push_back(0);
                return true;
            case CellKind::Text:
                if (fromRange) {
                    out.push_back(0);
                } else if (const auto d = parseNumberText(v.text)) {
                    out.push_back(*d);
                } else {
                    error = ErrorCode::Value;
                    return false;
                }
                return true;
            }
            return true;
        });
    }
    return error;
}

using Collector = std::optional<ErrorCode> (*)(Args &, std::vector<double> &);

std::optional<ErrorCode> collectAll(Args &args, std::vector<double> &out) { return collectNumbers(args, out); }


template <Collector Collect>
Operand fnAverageA(Args &args)
{
    std::vector<double> v;
    if (auto e = Collect(args, v))
        return Operand::error(*e);
    if (v.empty())
        return Operand::error(ErrorCode::Div0);
    return numberResult(mean(v));
}

template <bool IsMax>
Operand fnMinMaxA(Args &args)
{
    std::vector<double> v;
    if (auto e = collectNumbersA(args, v))
        return Operand::error(*e);
    if (v.empty())
        return Operand::number(0);
    return numberResult(IsMax ? *std::max_element(v.begin(), v.end()) : *std::min_element(v.begin(), v.end()));
}

// VAR, VARP, STDEV, STDEVP over the plain or the A collection.
template <Collector Collect, bool Population, bool Root>
Operand fnSpread(Args &args)
{
    std::vector<double> v;
    if (auto e = Collect(args, v))
        return Operand::error(*e);
    return spreadResult(v, Population, Root);
}

Operand fnDevSq(Args &args)
{
    std::vector<double> v;
    if (auto e = collectNumbers(args, v))
        return Operand::error(*e);
    if (v.empty())
        return Operand::error(ErrorCode::Num);
    return numberResult(sumSquaredDeviations(v));
}

Operand fnAveDev(Args &args)
{
    std::vector<double> v;
    if (auto e = collectNumbers(args, v))
        return Operand::error(*e);
    if (v.empty())
        return Operand::error(ErrorCode::Num);
    const double m = mean(v);
    Summer s;
    for (double d : v)
        s.add(std::fabs(d - m));
    return numberResult(s.result() / static_cast<double>(v.size()));
}

Operand fnGeoMean(Args &args)
{
    std::vector<double> v;
    if (auto e = collectNumbers(args, v))
        return Operand::error(*e);
    if (v.empty())
        return Operand::error(ErrorCode::Num);
    double logSum = 0;
    for (double d : v) {
        if (d <= 0)
            return Operand::error(ErrorCode::Num);
        logSum += std::log(d);
    }
    return numberResult(std::exp(logSum / static_cast<double>(v.size())));
}

Operand fnHarMean(Args &args)
{
    std::vector<double> v;
    if (auto e = collectNumbers(args, v))
        return Operand::error(*e);
    if (v.empty())
        return Operand::error(ErrorCode::Num);
    double s = 0;
    for (double d : v) {
        if (d <= 0)
            return Operand::error(ErrorCode::Num);
        s += 1 / d;
    }
    return numberResult(static_cast<double>(v.size()) / s);
}

Operand fnMedian(Args &args)
{
    std::vector<double> v;
    if (auto e = collectNumbers(args, v))
        return Operand::error(*e);
    if (v.empty())
        return Operand::error(ErrorCode::Num);
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return numberResult(n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// The values met more than once, the most often met ones, in the order of their first
// appearance (MODE takes the first, MODE.MULT all). Text typed as an argument is #VALUE!,
// even when it reads as a number; no value met twice is #N/A.
std::optional<ErrorCode> modes(Args &args, std::vector<double> &out)
{
    for (size_t i = 0; i < args.size(); ++i) {
        if (args.missing(i))
            continue;
        const Operand &o = args.operand(i);
        if (o.isError())
            return o.value.error;
        if (o.isScalar() && o.value.isText())
            return ErrorCode::Value;
    }
    std::vector<double> v;
    if (auto e = collectNumbers(args, v))
        return e;
    std::unordered_map<double, size_t> counts;
    size_t bestCount = 1;
    for (double d : v)
        bestCount = std::max(bestCount, ++counts[d]);
    for (double d : v) {
        auto it = counts.find(d);
        if (bestCount > 1 && it != counts.end() && it->second == bestCount) {
            out.push_back(d);
            counts.erase(it);
        }
    }
    if (out.empty())
        return ErrorCode::NA;
    return std::nullopt;
}

Operand fnMode(Args &args)
{
    std::vector<double> found;
    if (auto e = modes(args, found))
        return Operand::error(*e);
    return Operand::number(found.front());
}

// Every mode, down one column.
Operand fnModeMult(Args &args)
{
    std::vector<double> found;
    if (auto e = modes(args, found))
        return Operand::error(*e);
    return numberColumn(found);
}

// LARGE and SMALL: only the numbers of the first argument count.
template <bool Large>
Operand fnKth(Args &args)
{
    std::vector<double> v;
    double k = 0;
    ErrorCode e;
    if (!numbersAndNumber(args, v, k, e))
        return Operand::error(e);
    const double kk = std::ceil(k);
    if (kk < 1 || kk > static_cast<double>(v.size()))
        return Operand::error(ErrorCode::Num);
    const auto idx = static_cast<size_t>(kk) - 1;
    if (Large)
        std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(idx), v.end(), std::greater<>());
    else
        std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(idx), v.end());
    return Operand::number(v[idx]);
}

// RANK / RANK.EQ / RANK.AVG: position of a number among the numbers of a reference.
template <bool Average>
Operand fnRank(Args &args)
{
    double x = 0;
    double order = 0;
    ErrorCode e;
    if (!args.number(0, x, e) || !numberOr(args, 2, 0, order, e))
        return Operand::error(e);
    const Operand &ref = args.operand(1);
    if (ref.isError())
        return ref;
    if (!ref.isRef())
        return Operand::error(ErrorCode::Value);
    std::vector<double> v;
    args.ev.forEachValue(ref, [&](const Value &val, bool) {
        if (val.isNumber())
            v.push_back(val.number);
        return true;
    });
    double before = 0;
    double equal = 0;
    for (double d : v) {
        if (d == x)
            ++equal;
        else if (order == 0 ? d > x : d < x)
            ++before;
    }
    if (equal == 0)
        return Operand::error(ErrorCode::NA);
    return Operand::number(Average ? before + (equal + 1) / 2 : before + 1);
}

// PERCENTILE(.INC) with linear interpolation between the order statistics.
bool percentileOf(std::vector<double> v, double p, double &out)
{
    if (v.empty() || p < 0 || p > 1)
        return false;
    std::sort(v.begin(), v.end());
    const double pos = p * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<size_t>(std::floor(pos));
    const double frac = pos - static_cast<double>(lo);
    out = lo + 1 < v.size() ? v[lo] + frac * (v[lo + 1] - v[lo]) : v[lo];
    return true;
}

template <bool Quartile>
Operand fnPercentile(Args &args)
{
    std::vector<double> v;
    double p = 0;
    ErrorCode e;
    if (!numbersAndNumber(args, v, p, e))
        return Operand::error(e);
    if (Quartile) {
        p = std::trunc(p);
        if (p < 0 || p > 4)
            return Operand::error(ErrorCode::Num);
        p /= 4;
    }
    double r = 0;
    if (!percentileOf(std::move(v), p, r))
        return Operand::error(ErrorCode::Num);
    return numberResult(r);
}

struct PairStats {
    double sxx = 0, syy = 0, sxy = 0, meanX = 0, meanY = 0;
    size_t n = 0;
};

PairStats pairStats(const std::vector<double> &xs, const std::vector<double> &ys)
{
    PairStats s;
    s.n = xs.size();
    if (s.n == 0)
        return s;
    s.meanX = mean(xs);
    s.meanY = mean(ys);
    for (size_t i = 0; i < s.n; ++i) {
        s.sxx += (xs[i] - s.meanX) * (xs[i] - s.meanX);
        s.syy += (ys[i] - s.meanY) * (ys[i] - s.meanY);
        s.sxy += (xs[i] - s.meanX) * (ys[i] - s.meanY);
    }
    return s;
}

enum class PairKind { Correl, Slope, Intercept, Rsq, Covar, CovarSample, Steyx };

// CORREL(x, y), PEARSON, RSQ, COVAR; SLOPE, INTERCEPT and STEYX take (known_y, known_x).
template <PairKind Kind>
Operand fnPair(Args &args)
{
    std::vector<double> a;
    std::vector<double> b;
    if (auto e = numberPairs(args, 0, 1, a, b))
        return Operand::error(*e);
    const bool yFirst = Kind == PairKind::Slope || Kind == PairKind::Intercept || Kind == PairKind::Steyx;
    const PairStats s = yFirst ? pairStats(b, a) : pairStats(a, b);
    if (s.n == 0)
        return Operand::error(ErrorCode::Div0);
    switch (Kind) {
    case PairKind::Covar: return numberResult(s.sxy / static_cast<double>(s.n));
    case PairKind::CovarSample:
        if (s.n < 2)
            return Operand::error(ErrorCode::Div0);
        return numberResult(s.sxy / static_cast<double>(s.n - 1));
    case PairKind::Slope:
        if (s.sxx == 0)
            return Operand::error(ErrorCode::Div0);
        return numberResult(s.sxy / s.sxx);
    case PairKind::Intercept:
        if (s.sxx == 0)
            return Operand::error(ErrorCode::Div0);
        return numberResult(s.meanY - s.sxy / s.sxx * s.meanX);
    case PairKind::Steyx: // the standard error of the regression's predictions
        if (s.n < 3 || s.sxx == 0)
            return Operand::error(ErrorCode::Div0);
        return numberResult(std::sqrt(std::max(0.0, s.syy - s.sxy * s.sxy / s.sxx) / static_cast<double>(s.n - 2)));
    default: break;
    }
    if (s.sxx == 0 || s.syy == 0)
        return Operand::error(ErrorCode::Div0);
    const double r = s.sxy / std::sqrt(s.sxx * s.syy);
    return numberResult(Kind == PairKind::Rsq ? r * r : r);
}

Operand fnForecast(Args &args)
{
    double x = 0;
    ErrorCode e;
    if (!args.number(0, x, e))
        return Operand::error(e);
    std::vector<double> ys;
    std::vector<double> xs;
    if (auto err = numberPairs(args, 1, 2, ys, xs))
        return Operand::error(*err);
    const PairStats s = pairStats(xs, ys);
    if (s.n == 0 || s.sxx == 0)
        return Operand::error(ErrorCode::Div0);
    const double slope = s.sxy / s.sxx;
    return numberResult(s.meanY + slope * (x - s.meanX));
}

} // namespace

std::optional<ErrorCode> numberPairs(Args &args, size_t first, size_t second, std::vector<double> &xs, std::vector<double> &ys)
{
    const Operand &a = args.operand(first);
    const Operand &b = args.operand(second);
    if (a.isError())
        return a.value.error;
    if (b.isError())
        return b.value.error;
    const ValueArray x = args.ev.toArray(a);
    const ValueArray y = args.ev.toArray(b);
    if (x.cells.size() != y.cells.size())
        return ErrorCode::NA;
    for (size_t i = 0; i < x.cells.size(); ++i) {
        if (x.cells[i].isError())
            return x.cells[i].error;
        if (y.cells[i].isError())
            return y.cells[i].error;
        if (x.cells[i].isNumber() && y.cells[i].isNumber()) {
            xs.push_back(x.cells[i].number);
            ys.push_back(y.cells[i].number);
        }
    }
    return std::nullopt;
}

void registerStatisticalFunctions(FunctionTable &t)
{
    t["AVERAGEA"] = {fnAverageA<collectNumbersA>};
    t["MAXA"] = {fnMinMaxA<true>};
    t["MINA"] = {fnMinMaxA<false>};
    t["VAR"] = {fnSpread<collectAll, false, false>};
    t["VAR.S"] = t["VAR"];
    t["VARP"] = {fnSpread<collectAll, true, false>};
    t["VAR.P"] = t["VARP"];
    t["STDEV"] = {fnSpread<collectAll, false, true>};
    t["STDEV.S"] = t["STDEV"];
    t["STDEVP"] = {fnSpread<collectAll, true, true>};
    t["STDEV.P"] = t["STDEVP"];
    t["VARA"] = {fnSpread<collectNumbersA, false, false>};
    t["VARPA"] = {fnSpread<collectNumbersA, true, false>};
    t["STDEVA"] = {fnSpread<collectNumbersA, false, true>};
    t["STDEVPA"] = {fnSpread<collectNumbersA, true, true>};
    t["DEVSQ"] = {fnDevSq};
    t["AVEDEV"] = {fnAveDev};
    t["GEOMEAN"] = {fnGeoMean};
    t["HARMEAN"] = {fnHarMean};
    t["MEDIAN"] = {fnMedian};
    t["MODE"] = {fnMode};
    t["MODE.SNGL"] = t["MODE"];
    t["MODE.MULT"] = {fnModeMult};
    t["LARGE"] = {fnKth<true>};
    t["SMALL"] = {fnKth<false>};
    t["RANK"] = {fnRank<false>};
    t["RANK.EQ"] = t["RANK"];
    t["RANK.AVG"] = {fnRank<true>};
    t["PERCENTILE"] = {fnPercentile<false>};
    t["PERCENTILE.INC"] = t["PERCENTILE"];
    t["QUARTILE"] = {fnPercentile<true>};
    t["QUARTILE.INC"] = t["QUARTILE"];
    t["CORREL"] = {fnPair<PairKind::Correl>};
    t["PEARSON"] = t["CORREL"];
    t["RSQ"] = {fnPair<PairKind::Rsq>};
    t["COVAR"] = {fnPair<PairKind::Covar>};
    t["COVARIANCE.P"] = t["COVAR"];
    t["COVARIANCE.S"] = {fnPair<PairKind::CovarSample>};
    t["SLOPE"] = {fnPair<PairKind::Slope>};
    t["INTERCEPT"] = {fnPair<PairKind::Intercept>};
    t["STEYX"] = {fnPair<PairKind::Steyx>};
    t["FORECAST"] = {fnForecast};
    t["FORECAST.LINEAR"] = t["FORECAST"];
}

} // namespace xl::detail
