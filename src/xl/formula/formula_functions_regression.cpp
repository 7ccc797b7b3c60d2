// Least-squares regression over one or more x variables: LINEST and LOGEST (the fit and its
// statistics as an array), TREND and GROWTH (the fit's values at new x). The fit solves the
// least-squares problem by Householder QR, which keeps the precision normal equations lose.
//
// A column of y takes the columns of x as its variables; a row of y takes x's rows.

#include "xl/formula/formula_eval_p.h"

#include <variant>

namespace xl::detail {

namespace {

// Observations (rows of `x`) and their y values.
struct Sample {
    std::vector<std::vector<double>> x; // x[i][j]: variable j of observation i
    std::vector<double> y;
    bool byRows = true; // y is a column: each observation is a row of x's range
    int32_t yRows = 0;
    int32_t yCols = 0;
    size_t variables() const { return x.empty() ? 0 : x.front().size(); }
};

std::optional<ErrorCode> numbersOf(const ValueArray &a, std::vector<double> &out)
{
    for (const Value &v : a.cells) {
        if (v.isError())
            return v.error;
        if (!v.isNumber())
            return ErrorCode::Value;
        out.push_back(v.number);
    }
    return std::nullopt;
}

// Reads known y (argument 0) and known x (argument 1, or 1, 2, 3... when omitted); with
// `logarithm` y is replaced by its logarithm (LOGEST, GROWTH).
std::variant<ErrorCode, Sample> readSample(Args &args, bool logarithm)
{
    const Operand &yOperand = args.operand(0);
    if (yOperand.isError())
        return yOperand.value.error;
    const ValueArray ys = args.ev.toArray(yOperand);
    Sample s;
    s.yRows = ys.rows;
    s.yCols = ys.cols;
    if (auto e = numbersOf(ys, s.y))
        return *e;
    const size_t n = s.y.size();
    if (logarithm) {
        for (double &v : s.y) {
            if (v <= 0)
                return ErrorCode::Num;
            v = std::log(v);
        }
    }
    s.byRows = ys.cols == 1;
    if (args.size() < 2 || args.missing(1)) {
        for (size_t i = 0; i < n; ++i)
            s.x.push_back({double(i + 1)});
        return s;
    }
    const Operand &xOperand = args.operand(1);
    if (xOperand.isError())
        return xOperand.value.error;
    const ValueArray xs = args.ev.toArray(xOperand);
    std::vector<double> flat;
    if (auto e = numbersOf(xs, flat))
        return *e;
    if (flat.size() == n && (xs.rows == 1 || xs.cols == 1 || (xs.rows == ys.rows && xs.cols == ys.cols))) {
        for (double d : flat) // one variable
            s.x.push_back({d});
        return s;
    }
    // several variables: one column each beside a y column, or one row each below a y row
    const bool observationsInRows = ys.cols == 1 && xs.rows == ys.rows;
    if (!observationsInRows && !(ys.rows == 1 && xs.cols == ys.cols))
        return ErrorCode::Ref;
    s.byRows = observationsInRows;
    s.x.assign(n, {});
    for (int32_t r = 0; r < xs.rows; ++r) {
        for (int32_t c = 0; c < xs.cols; ++c)
            s.x[static_cast<size_t>(observationsInRows ? r : c)].push_back(flat[static_cast<size_t>(r * xs.cols + c)]);
    }
    return s;
}

struct Fit {
    std::vector<double> coefficients; // one per variable, then the intercept (0 without one)
    std::vector<double> standardErrors; // the same order; the intercept's NaN without one
    double rSquared = 0, standardErrorY = 0, fStatistic = 0, degreesOfFreedom = 0;
    double regressionSum = 0, residualSum = 0;
};

// The least-squares fit of y on x (and a constant when `withConstant`). A variable that
// adds nothing to the ones before it (a constant x beside the constant, an x that is a
// combination of earlier ones, any x past as many as there are observations) is left out
// of the model, as Excel does: its coefficient and standard error are 0 and the degrees
// of freedom count only the variables kept. A single observation is thus fitted by the
// constant alone, its y.
std::optional<Fit> fit(const Sample &s, bool withConstant)
{
    const size_t n = s.y.size();
    const size_t k = s.variables();
    const size_t p = k + (withConstant ? 1 : 0);
    if (n == 0)
        return std::nullopt;
    // A = [1 | x]: the constant comes first so that it is the one kept beside a constant x;
    // reduced in place to R by Householder reflections applied to y as well
    const size_t first = withConstant ? 1 : 0;
    std::vector<std::vector<double>> a(n, std::vector<double>(p, 1.0));
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < k; ++j)
            a[i][first + j] = s.x[i][j];
    }
    std::vector<double> columnNorm(p, 0);
    for (size_t j = 0; j < p; ++j) {
        for (size_t i = 0; i < n; ++i)
            columnNorm[j] += a[i][j] * a[i][j];
        columnNorm[j] = std::sqrt(columnNorm[j]);
    }
    std::vector<double> qty = s.y;
    std::vector<size_t> kept; // the columns of A in the model, in the order R has them
    for (size_t j = 0; j < p; ++j) {
        const size_t row = kept.size();
        double norm = 0;
        for (size_t i = row; i < n; ++i)
            norm += a[i][j] * a[i][j];
        norm = std::sqrt(norm);
        if (row >= n || norm <= 1e-10 * columnNorm[j])
            continue; // collinear with the columns kept before it
        const double alpha = a[row][j] > 0 ? -norm : norm;
        std::vector<double> v(n, 0);
        for (size_t i = row; i < n; ++i)
            v[i] = a[i][j];
        v[row] -= alpha;
        double vv = 0;
        for (size_t i = row; i < n; ++i)
            vv += v[i] * v[i];
        kept.push_back(j);
        if (vv == 0)
            continue;
        for (size_t c = j; c < p; ++c) {
            double dot = 0;
            for (size_t i = row; i < n; ++i)
                dot += v[i] * a[i][c];
            for (size_t i = row; i < n; ++i)
                a[i][c] -= 2 * dot / vv * v[i];
        }
        double dot = 0;
        for (size_t i = row; i < n; ++i)
            dot += v[i] * qty[i];
        for (size_t i = row; i < n; ++i)
            qty[i] -= 2 * dot / vv * v[i];
    }
    const size_t rank = kept.size();
    // back substitution: R b = Q'y, and R's inverse for the standard errors
    const auto r = [&](size_t row, size_t col) { return a[row][kept[col]]; };
    std::vector<double> b(rank, 0);
    for (size_t j = rank; j-- > 0;) {
        double sum = qty[j];
        for (size_t c = j + 1; c < rank; ++c)
            sum -= r(j, c) * b[c];
        b[j] = sum / r(j, j);
    }
    std::vector<std::vector<double>> rInverse(rank, std::vector<double>(rank, 0));
    for (size_t j = rank; j-- > 0;) {
        rInverse[j][j] = 1 / r(j, j);
        for (size_t c = j + 1; c < rank; ++c) {
            double sum = 0;
            for (size_t m = j + 1; m <= c; ++m)
                sum += r(j, m) * rInverse[m][c];
            rInverse[j][c] = -sum / r(j, j);
        }
    }
    std::vector<double> coefficient(p, 0); // by column of A
    std::vector<double> diagonal(p, 0);
    for (size_t j = 0; j < rank; ++j) {
        coefficient[kept[j]] = b[j];
        for (size_t c = j; c < rank; ++c)
            diagonal[kept[j]] += rInverse[j][c] * rInverse[j][c];
    }

    Fit f;
    const double meanY = mean(s.y);
    Summer residual, total;
    for (size_t i = 0; i < n; ++i) {
        double predicted = withConstant ? coefficient[0] : 0;
        for (size_t j = 0; j < k; ++j)
            predicted += s.x[i][j] * coefficient[first + j];
        residual.add((s.y[i] - predicted) * (s.y[i] - predicted));
        const double centred = withConstant ? s.y[i] - meanY : s.y[i];
        total.add(centred * centred);
    }
    f.residualSum = residual.result();
    const double totalSum = total.result();
    f.regressionSum = totalSum - f.residualSum;
    f.degreesOfFreedom = double(n - rank);
    f.rSquared = totalSum == 0 ? 1 : f.regressionSum / totalSum;
    const double variance = f.degreesOfFreedom > 0 ? f.residualSum / f.degreesOfFreedom : NAN;
    f.standardErrorY = std::sqrt(variance);
    const size_t keptVariables = rank - (withConstant && !kept.empty() && kept.front() == 0 ? 1 : 0);
    f.fStatistic = (f.regressionSum / double(keptVariables)) / variance;
    for (size_t j = 0; j < k; ++j) {
        f.coefficients.push_back(coefficient[first + j]);
        f.standardErrors.push_back(std::sqrt(variance * diagonal[first + j]));
    }
    f.coefficients.push_back(withConstant ? coefficient[0] : 0);
    f.standardErrors.push_back(withConstant ? std::sqrt(variance * diagonal[0]) : NAN);
    return f;
}

struct Fitted {
    Sample sample;
    Fit fit;
};

// The sample of a call and its fit; #NUM! when it has no observation.
std::variant<ErrorCode, Fitted> fitted(Args &args, bool logarithm, bool withConstant)
{
    auto read = readSample(args, logarithm);
    if (const ErrorCode *error = std::get_if<ErrorCode>(&read))
        return *error;
    Sample &s = std::get<Sample>(read);
    auto f = fit(s, withConstant);
    if (!f)
        return ErrorCode::Num;
    return Fitted{std::move(s), std::move(*f)};
}

Value numberOrError(double d, ErrorCode error = ErrorCode::Num)
{
    return std::isfinite(d) ? Value::num(d) : Value::err(error);
}

// LINEST and LOGEST: coefficients last variable first, then the intercept; with statistics
// four more rows (standard errors; r² and the standard error of y; F and the degrees of
// freedom; the regression and residual sums of squares), #N/A where a row has no more.
template <bool Exponential>
Operand fnLinest(Args &args)
{
    bool withConstant = true, withStats = false;
    ErrorCode e;
    if (!flagOr(args, 2, true, withConstant, e) || !flagOr(args, 3, false, withStats, e))
        return Operand::error(e);
    const auto read = fitted(args, Exponential, withConstant);
    if (const ErrorCode *error = std::get_if<ErrorCode>(&read))
        return Operand::error(*error);
    const auto &[s, f] = std::get<Fitted>(read);
    const size_t k = s.variables();
    ValueArray out;
    out.cols = static_cast<int32_t>(k + 1);
    out.rows = withStats ? 5 : 1;
    out.cells.assign(static_cast<size_t>(out.rows * out.cols), Value::err(ErrorCode::NA));
    const auto set = [&](int32_t r, size_t c, Value v) { out.cells[static_cast<size_t>(r) * (k + 1) + c] = std::move(v); };
    for (size_t c = 0; c <= k; ++c) {
        const size_t j = c < k ? k - 1 - c : k; // the variables in reverse, then the intercept
        const double coefficient = Exponential ? std::exp(f.coefficients[j]) : f.coefficients[j];
        set(0, c, numberOrError(coefficient));
        if (withStats)
            set(1, c, numberOrError(f.standardErrors[j], withConstant || j < k ? ErrorCode::Num : ErrorCode::NA));
    }
    if (withStats) {
        set(2, 0, numberOrError(f.rSquared));
        set(2, 1, numberOrError(f.standardErrorY));
        set(3, 0, numberOrError(f.fStatistic));
        set(3, 1, Value::num(f.degreesOfFreedom));
        set(4, 0, numberOrError(f.regressionSum));
        set(4, 1, numberOrError(f.residualSum));
    }
    return Operand::fromArray(std::move(out));
}

// TREND and GROWTH: the fitted values at new x (argument 2), at the known x when omitted.
template <bool Exponential>
Operand fnTrend(Args &args)
{
    bool withConstant = true;
    ErrorCode e;
    if (!flagOr(args, 3, true, withConstant, e))
        return Operand::error(e);
    const auto read = fitted(args, Exponential, withConstant);
    if (const ErrorCode *error = std::get_if<ErrorCode>(&read))
        return Operand::error(*error);
    const auto &[s, f] = std::get<Fitted>(read);
    const size_t k = s.variables();
    // the new observations, and the shape of the answer
    std::vector<std::vector<double>> points;
    int32_t rows = 0, cols = 0;
    if (args.size() < 3 || args.missing(2)) {
        points = s.x;
        rows = s.yRows;
        cols = s.yCols;
    } else {
        const Operand &newOperand = args.operand(2);
        if (newOperand.isError())
            return newOperand;
        const ValueArray xs = args.ev.toArray(newOperand);
        std::vector<double> flat;
        if (auto error = numbersOf(xs, flat))
            return Operand::error(*error);
        if (k == 1) {
            for (double d : flat)
                points.push_back({d});
            rows = xs.rows;
            cols = xs.cols;
        } else if (s.byRows && xs.cols == static_cast<int32_t>(k)) {
            for (int32_t r = 0; r < xs.rows; ++r)
                points.emplace_back(flat.begin() + r * xs.cols, flat.begin() + (r + 1) * xs.cols);
            rows = xs.rows;
            cols = 1;
        } else if (!s.byRows && xs.rows == static_cast<int32_t>(k)) {
            for (int32_t c = 0; c < xs.cols; ++c) {
                std::vector<double> point;
                for (int32_t r = 0; r < xs.rows; ++r)
                    point.push_back(flat[static_cast<size_t>(r * xs.cols + c)]);
                points.push_back(std::move(point));
            }
            rows = 1;
            cols = xs.cols;
        } else {
            return Operand::error(ErrorCode::Ref);
        }
    }
    ValueArray out;
    out.rows = rows;
    out.cols = cols;
    for (const auto &point : points) {
        double value = f.coefficients[k];
        for (size_t j = 0; j < k; ++j)
            value += f.coefficients[j] * point[j];
        out.cells.push_back(numberOrError(Exponential ? std::exp(value) : value));
    }
    if (out.cells.size() == 1)
        return Operand::of(out.cells.front());
    return Operand::fromArray(std::move(out));
}

} // namespace

void registerRegressionFunctions(FunctionTable &t)
{
    t["LINEST"] = {fnLinest<false>};
    t["LOGEST"] = {fnLinest<true>};
    t["TREND"] = {fnTrend<false>};
    t["GROWTH"] = {fnTrend<true>};
}

} // namespace xl::detail
