// The shape and the place of numbers in their list: SKEW, SKEW.P, KURT, TRIMMEAN,
// PERCENTRANK (.INC, .EXC), FREQUENCY, and PERCENTILE.EXC and QUARTILE.EXC.

#include "xl/formula/formula_eval_p.h"

#include <algorithm>
#include <cmath>

namespace xl::detail {

namespace {

// The sum of the standardised deviations raised to `power`, over the sample's standard
// deviation (the population's when `population`); nullopt when the numbers do not vary.
std::optional<double> standardisedMoment(const std::vector<double> &v, int power, bool population = false)
{
    const double n = static_cast<double>(v.size());
    const double deviation = std::sqrt(sumSquaredDeviations(v) / (population ? n : n - 1));
    if (deviation == 0 || !std::isfinite(deviation))
        return std::nullopt;
    const double m = mean(v);
    Summer s;
    for (double d : v)
        s.add(std::pow((d - m) / deviation, power));
    return s.result();
}

Operand fnSkew(Args &args)
{
    std::vector<double> v;
    if (auto e = collectNumbers(args, v))
        return Operand::error(*e);
    if (v.size() < 3)
        return Operand::error(ErrorCode::Div0);
    const auto moment = standardisedMoment(v, 3);
    if (!moment)
        return Operand::error(ErrorCode::Div0);
    const double n = static_cast<double>(v.size());
    return numberResult(n / ((n - 1) * (n - 2)) * *moment);
}

// The skewness of the numbers as a whole population.
Operand fnSkewPopulation(Args &args)
{
    std::vector<double> v;
    if (auto e = collectNumbers(args, v))
        return Operand::error(*e);
    const auto moment = v.empty() ? std::nullopt : standardisedMoment(v, 3, true);
    if (!moment)
        return Operand::error(ErrorCode::Div0);
    return numberResult(*moment / static_cast<double>(v.size()));
}

Operand fnKurt(Args &args)
{
    std::vector<double> v;
    if (auto e = collectNumbers(args, v))
        return Operand::error(*e);
    if (v.size() < 4)
        return Operand::error(ErrorCode::Div0);
    const auto moment = standardisedMoment(v, 4);
    if (!moment)
        return Operand::error(ErrorCode::Div0);
    const double n = static_cast<double>(v.size());
    return numberResult(n * (n + 1) / ((n - 1) * (n - 2) * (n - 3)) * *moment -
                        3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3)));
}

// The mean without the given share of the numbers, half of it from each end; the count
// left out is rounded down to an even number.
Operand fnTrimMean(Args &args)
{
    std::vector<double> v;
    double share = 0;
    ErrorCode e;
    if (!numbersAndNumber(args, v, share, e))
        return Operand::error(e);
    if (v.empty() || share < 0 || share >= 1)
        return Operand::error(ErrorCode::Num);
    const auto dropEach = static_cast<size_t>(std::floor(static_cast<double>(v.size()) * share / 2));
    std::sort(v.begin(), v.end());
    const std::vector<double> kept(v.begin() + static_cast<ptrdiff_t>(dropEach), v.end() - static_cast<ptrdiff_t>(dropEach));
    return numberResult(mean(kept));
}

// The rank of x among the numbers, interpolated between the two numbers around it, cut (not
// rounded) to `significance` digits: as a fraction of their count less one (PERCENTRANK,
// PERCENTRANK.INC: the least number 0, the greatest 1), or, `Exclusive`, of their count plus
// one, the ranks counted from 1 (PERCENTRANK.EXC: neither end reaches 0 or 1).
template <bool Exclusive>
Operand fnPercentRank(Args &args)
{
    std::vector<double> v;
    if (auto e = collectNumbers(args, v, 0, 1))
        return Operand::error(*e);
    double x = 0;
    double significance = 3;
    ErrorCode e;
    if (!args.number(1, x, e) || !numberOr(args, 2, 3, significance, e))
        return Operand::error(e);
    significance = std::trunc(significance);
    if (v.empty() || significance < 1)
        return Operand::error(ErrorCode::Num);
    std::sort(v.begin(), v.end());
    if (x < v.front() || x > v.back())
        return Operand::error(ErrorCode::NA);
    const auto below = static_cast<size_t>(std::lower_bound(v.begin(), v.end(), x) - v.begin());
    double position = static_cast<double>(below); // of x among the sorted numbers, from 0
    if (v[below] != x) { // v[below - 1] < x < v[below]
        position = static_cast<double>(below - 1) + (x - v[below - 1]) / (v[below] - v[below - 1]);
    }
    const double count = static_cast<double>(v.size());
    double rank = 0;
    if (Exclusive)
        rank = (position + 1) / (count + 1);
    else
        rank = v.size() == 1 ? 1 : position / (count - 1);
    const double scale = std::pow(10.0, significance);
    return numberResult(std::floor(rank * scale * (1 + 1e-15)) / scale);
}

// How many numbers fall into each bin: above the next lower bin up to the bin itself (of
// equal bins the first one counts them), in the bins' own order, and one more count for
// the numbers above every bin.
Operand fnFrequency(Args &args)
{
    std::vector<double> data;
    std::vector<double> bins;
    if (auto e = collectNumbers(args, data, 0, 1))
        return Operand::error(*e);
    if (auto e = collectNumbers(args, bins, 1, 2))
        return Operand::error(*e);
    std::vector<size_t> order(bins.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return bins[a] < bins[b]; });
    std::vector<double> sorted;
    for (size_t i : order)
        sorted.push_back(bins[i]);
    std::vector<double> counts(bins.size() + 1, 0);
    for (double d : data) {
        const auto at = static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), d) - sorted.begin());
        ++counts[at == sorted.size() ? bins.size() : order[at]];
    }
    return numberColumn(counts);
}

// PERCENTILE.EXC and QUARTILE.EXC: the number at rank p * (n + 1) among the sorted numbers,
// interpolated between the two around it; a rank before the first or past the last number
// is #NUM!, as are p outside (0, 1) and quarts other than 1, 2 and 3.
template <bool Quartile>
Operand fnPercentileExclusive(Args &args)
{
    std::vector<double> v;
    double p = 0;
    ErrorCode e;
    if (!numbersAndNumber(args, v, p, e))
        return Operand::error(e);
    if (Quartile)
        p = std::trunc(p) / 4;
    const double rank = p * static_cast<double>(v.size() + 1);
    if (v.empty() || p <= 0 || p >= 1 || rank < 1 || rank > static_cast<double>(v.size()))
        return Operand::error(ErrorCode::Num);
    std::sort(v.begin(), v.end());
    const auto below = static_cast<size_t>(std::floor(rank)) - 1;
    const double part = rank - std::floor(rank);
    return numberResult(below + 1 < v.size() ? v[below] + part * (v[below + 1] - v[below]) : v[below]);
}

} // namespace

void registerStatisticalMoreFunctions(FunctionTable &t)
{
    t["SKEW"] = {fnSkew};
    t["KURT"] = {fnKurt};
    t["TRIMMEAN"] = {fnTrimMean};
    t["SKEW.P"] = {fnSkewPopulation};
    t["PERCENTRANK"] = {fnPercentRank<false>};
    t["PERCENTRANK.INC"] = t["PERCENTRANK"];
    t["PERCENTRANK.EXC"] = {fnPercentRank<true>};
    t["FREQUENCY"] = {fnFrequency};
    t["PERCENTILE.EXC"] = {fnPercentileExclusive<false>};
    t["QUARTILE.EXC"] = {fnPercentileExclusive<true>};
}

} // namespace xl::detail
