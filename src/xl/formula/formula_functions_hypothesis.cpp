// Tests of hypotheses and a discrete probability: T.TEST, F.TEST, Z.TEST, CHISQ.TEST (and
// their Excel 2007 names TTEST, FTEST, ZTEST, CHITEST) and PROB. Each gives the probability
// of its statistic from the tails of formula_functions_distributions.cpp.

#include "xl/formula/formula_eval_p.h"

#include <cmath>

namespace xl::detail {

namespace {

struct Sample {
    double n = 0;
    double mean = 0;
    double variance = 0; // the sample variance (n - 1)
};

// The numbers of argument i as a sample; #DIV/0! for fewer than two.
std::optional<ErrorCode> sampleOf(Args &args, size_t i, Sample &out)
{
    std::vector<double> v;
    if (auto e = collectNumbers(args, v, i, i + 1))
        return e;
    if (v.size() < 2)
        return ErrorCode::Div0;
    out.n = static_cast<double>(v.size());
    out.mean = mean(v);
    out.variance = sumSquaredDeviations(v) / (out.n - 1);
    return std::nullopt;
}

// A whole-number argument (tails, type) within [low, high]; #NUM! outside.
bool choiceArgument(Args &args, size_t i, int low, int high, int &out, ErrorCode &error)
{
    double d = 0;
    if (!args.number(i, d, error))
        return false;
    d = std::trunc(d);
    if (d < low || d > high) {
        error = ErrorCode::Num;
        return false;
    }
    out = static_cast<int>(d);
    return true;
}

// The t statistic and its degrees of freedom of the test `type` asks for: 1 paired, 2 two
// samples of equal variance, 3 two samples of unequal variance (Welch's degrees).
std::optional<ErrorCode> tStatistic(Args &args, int type, double &t, double &df)
{
    if (type == 1) {
        std::vector<double> xs;
        std::vector<double> ys;
        if (auto e = numberPairs(args, 0, 1, xs, ys))
            return e;
        std::vector<double> d(xs.size());
        for (size_t i = 0; i < xs.size(); ++i)
            d[i] = xs[i] - ys[i];
        if (d.size() < 2)
            return ErrorCode::Div0;
        const double n = static_cast<double>(d.size());
        const double spread = std::sqrt(sumSquaredDeviations(d) / (n - 1) / n);
        if (spread == 0)
            return ErrorCode::Div0;
        t = mean(d) / spread;
        df = n - 1;
        return std::nullopt;
    }
    Sample a;
    Sample b;
    if (auto e = sampleOf(args, 0, a))
        return e;
    if (auto e = sampleOf(args, 1, b))
        return e;
    double spread = 0;
    if (type == 2) {
        df = a.n + b.n - 2;
        const double pooled = ((a.n - 1) * a.variance + (b.n - 1) * b.variance) / df;
        spread = std::sqrt(pooled * (1 / a.n + 1 / b.n));
    } else {
        const double va = a.variance / a.n;
        const double vb = b.variance / b.n;
        spread = std::sqrt(va + vb);
        df = (va + vb) * (va + vb) / (va * va / (a.n - 1) + vb * vb / (b.n - 1));
    }
    if (spread == 0)
        return ErrorCode::Div0;
    t = (a.mean - b.mean) / spread;
    return std::nullopt;
}

Operand fnTTest(Args &args)
{
    for (size_t i : {0, 1}) {
        if (args.operand(i).isError())
            return args.operand(i);
    }
    int tails = 0;
    int type = 0;
    ErrorCode e;
    if (!choiceArgument(args, 2, 1, 2, tails, e) || !choiceArgument(args, 3, 1, 3, type, e))
        return Operand::error(e);
    double t = 0;
    double df = 0;
    if (auto err = tStatistic(args, type, t, df))
        return Operand::error(*err);
    return numberResult(tails * studentTUpper(std::fabs(t), df));
}

// Two-tailed: twice the smaller tail of the ratio of the variances.
Operand fnFTest(Args &args)
{
    Sample a;
    Sample b;
    if (auto e = sampleOf(args, 0, a))
        return Operand::error(*e);
    if (auto e = sampleOf(args, 1, b))
        return Operand::error(*e);
    if (a.variance == 0 || b.variance == 0)
        return Operand::error(ErrorCode::Div0);
    const double upper = fUpper(a.variance / b.variance, a.n - 1, b.n - 1);
    return numberResult(2 * std::min(upper, 1 - upper));
}

// One-tailed: the probability of a mean above the sample's, the spread given or the sample's.
Operand fnZTest(Args &args)
{
    std::vector<double> v;
    if (auto e = collectNumbers(args, v, 0, 1))
        return Operand::error(*e);
    double x = 0;
    ErrorCode e;
    if (!args.number(1, x, e))
        return Operand::error(e);
    if (v.empty())
        return Operand::error(ErrorCode::NA);
    const double n = static_cast<double>(v.size());
    double sigma = 0;
    if (args.size() > 2 && !args.missing(2)) {
        if (!args.number(2, sigma, e))
            return Operand::error(e);
        if (sigma <= 0)
            return Operand::error(ErrorCode::Num);
    } else {
        if (v.size() < 2)
            return Operand::error(ErrorCode::Div0);
        sigma = std::sqrt(sumSquaredDeviations(v) / (n - 1));
    }
    if (sigma == 0)
        return Operand::error(ErrorCode::Div0);
    return numberResult(1 - normalCdf((mean(v) - x) / (sigma / std::sqrt(n))));
}

// The chi-squared statistic of observed against expected counts; its degrees of freedom are
// (rows - 1)(columns - 1), or the count less one for a single row or column.
Operand fnChiTest(Args &args)
{
    for (size_t i : {0, 1}) {
        if (args.operand(i).isError())
            return args.operand(i);
    }
    const ValueArray actual = args.ev.toArray(args.operand(0));
    const ValueArray expected = args.ev.toArray(args.operand(1));
    if (actual.rows != expected.rows || actual.cols != expected.cols || actual.cells.size() < 2)
        return Operand::error(ErrorCode::NA);
    Summer chi;
    for (size_t i = 0; i < actual.cells.size(); ++i) {
        const Value &a = actual.cells[i];
        const Value &x = expected.cells[i];
        if (a.isError())
            return Operand::error(a.error);
        if (x.isError())
            return Operand::error(x.error);
        if (!a.isNumber() || !x.isNumber())
            continue;
        if (x.number == 0)
            return Operand::error(ErrorCode::Div0);
        if (x.number < 0)
            return Operand::error(ErrorCode::Num);
        chi.add((a.number - x.number) * (a.number - x.number) / x.number);
    }
    const double rows = actual.rows;
    const double cols = actual.cols;
    const double df = rows > 1 && cols > 1 ? (rows - 1) * (cols - 1) : rows * cols - 1;
    return numberResult(chiSquaredUpper(chi.result(), df));
}

// The probability that a value lies between the limits (equals the lower one when no upper
// is given). Probabilities outside (0, 1] or not summing to 1 are #NUM!.
Operand fnProb(Args &args)
{
    std::vector<double> xs;
    std::vector<double> ps;
    if (auto e = numberPairs(args, 0, 1, xs, ps))
        return Operand::error(*e);
    double lower = 0;
    double upper = 0;
    ErrorCode e;
    if (!args.number(2, lower, e) || !numberOr(args, 3, lower, upper, e))
        return Operand::error(e);
    Summer total;
    Summer within;
    for (size_t i = 0; i < xs.size(); ++i) {
        if (ps[i] <= 0 || ps[i] > 1)
            return Operand::error(ErrorCode::Num);
        total.add(ps[i]);
        if (xs[i] >= lower && xs[i] <= upper)
            within.add(ps[i]);
    }
    if (std::fabs(total.result() - 1) > 1e-12)
        return Operand::error(ErrorCode::Num);
    return numberResult(within.result());
}

} // namespace

void registerHypothesisFunctions(FunctionTable &t)
{
    t["T.TEST"] = {fnTTest};
    t["TTEST"] = t["T.TEST"];
    t["F.TEST"] = {fnFTest};
    t["FTEST"] = t["F.TEST"];
    t["Z.TEST"] = {fnZTest};
    t["ZTEST"] = t["Z.TEST"];
    t["CHISQ.TEST"] = {fnChiTest};
    t["CHITEST"] = t["CHISQ.TEST"];
    t["PROB"] = {fnProb};
}

} // namespace xl::detail
