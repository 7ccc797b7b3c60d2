// Matrix functions: MMULT, MINVERSE, MDETERM, MUNIT. Every element must be a number.

#include "xl/formula/formula_eval_p.h"

#include <cmath>

namespace xl::detail {

namespace {

struct Matrix {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<double> v;
    double &at(int32_t r, int32_t c) { return v[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)]; }
};

std::optional<ErrorCode> matrixArg(Args &args, size_t i, Matrix &m)
{
    const Operand &o = args.operand(i);
    if (o.isError())
        return o.value.error;
    if (o.isRef() && o.areas.size() != 1)
        return ErrorCode::Value;
    Grid g(args.ev, o);
    m.rows = g.rows();
    m.cols = g.cols();
    if (static_cast<int64_t>(m.rows) * m.cols > 1000000)
        return ErrorCode::Value;
    m.v.reserve(static_cast<size_t>(m.rows) * static_cast<size_t>(m.cols));
    for (int32_t r = 0; r < m.rows; ++r) {
        for (int32_t c = 0; c < m.cols; ++c) {
            const Value v = g.at(r, c);
            if (v.isError())
                return v.error;
            if (!v.isNumber())
                return ErrorCode::Value;
            m.v.push_back(v.number);
        }
    }
    return std::nullopt;
}

Operand toOperand(Matrix m)
{
    ValueArray a;
    a.rows = m.rows;
    a.cols = m.cols;
    for (double d : m.v) {
        if (!std::isfinite(d))
            return Operand::error(ErrorCode::Num);
        a.cells.push_back(Value::num(d == 0 ? 0.0 : d));
    }
    return Operand::fromArray(std::move(a));
}

Operand fnMmult(Args &args)
{
    Matrix a;
    Matrix b;
    if (auto e = matrixArg(args, 0, a))
        return Operand::error(*e);
    if (auto e = matrixArg(args, 1, b))
        return Operand::error(*e);
    if (a.cols != b.rows)
        return Operand::error(ErrorCode::Value);
    Matrix out{a.rows, b.cols, std::vector<double>(static_cast<size_t>(a.rows) * static_cast<size_t>(b.cols))};
    for (int32_t r = 0; r < a.rows; ++r) {
        for (int32_t c = 0; c < b.cols; ++c) {
            Summer s;
            for (int32_t k = 0; k < a.cols; ++k)
                s.add(a.at(r, k) * b.at(k, c));
            out.at(r, c) = s.result();
        }
    }
    return toOperand(std::move(out));
}

// LU decomposition with partial pivoting in place; the determinant's sign in `sign`.
// False when the matrix is singular.
bool decompose(Matrix &m, std::vector<int32_t> &perm, double &sign)
{
    const int32_t n = m.rows;
    perm.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        perm[static_cast<size_t>(i)] = i;
    sign = 1;
    for (int32_t k = 0; k < n; ++k) {
        int32_t pivot = k;
        for (int32_t i = k + 1; i < n; ++i) {
            if (std::fabs(m.at(i, k)) > std::fabs(m.at(pivot, k)))
                pivot = i;
        }
        if (m.at(pivot, k) == 0)
            return false;
        if (pivot != k) {
            for (int32_t c = 0; c < n; ++c)
                std::swap(m.at(k, c), m.at(pivot, c));
            std::swap(perm[static_cast<size_t>(k)], perm[static_cast<size_t>(pivot)]);
            sign = -sign;
        }
        for (int32_t i = k + 1; i < n; ++i) {
            m.at(i, k) /= m.at(k, k);
            for (int32_t c = k + 1; c < n; ++c)
                m.at(i, c) -= m.at(i, k) * m.at(k, c);
        }
    }
    return true;
}

Operand fnMdeterm(Args &args)
{
    Matrix m;
    if (auto e = matrixArg(args, 0, m))
        return Operand::error(*e);
    if (m.rows != m.cols)
        return Operand::error(ErrorCode::Value);
    std::vector<int32_t> perm;
    double det = 1;
    if (!decompose(m, perm, det))
        return Operand::number(0);
    for (int32_t i = 0; i < m.rows; ++i)
        det *= m.at(i, i);
    return numberResult(det);
}

Operand fnMinverse(Args &args)
{
    Matrix m;
    if (auto e = matrixArg(args, 0, m))
        return Operand::error(*e);
    if (m.rows != m.cols)
        return Operand::error(ErrorCode::Value);
    const int32_t n = m.rows;
    std::vector<int32_t> perm;
    double sign = 1;
    if (!decompose(m, perm, sign))
        return Operand::error(ErrorCode::Num);
    Matrix inv{n, n, std::vector<double>(static_cast<size_t>(n) * static_cast<size_t>(n))};
    for (int32_t col = 0; col < n; ++col) {
        std::vector<double> x(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            double s = perm[static_cast<size_t>(i)] == col ? 1 : 0;
            for (int32_t k = 0; k < i; ++k)
                s -= m.at(i, k) * x[static_cast<size_t>(k)];
            x[static_cast<size_t>(i)] = s;
        }
        for (int32_t i = n - 1; i >= 0; --i) {
            double s = x[static_cast<size_t>(i)];
            for (int32_t k = i + 1; k < n; ++k)
                s -= m.at(i, k) * x[static_cast<size_t>(k)];
            x[static_cast<size_t>(i)] = s / m.at(i, i);
        }
        for (int32_t i = 0; i < n; ++i)
            inv.at(i, col) = std::fabs(x[static_cast<size_t>(i)]) < 1e-15 ? 0 : x[static_cast<size_t>(i)];
    }
    return toOperand(std::move(inv));
}

Operand fnMunit(Args &args)
{
    double d = 0;
    ErrorCode e;
    if (!args.number(0, d, e))
        return Operand::error(e);
    const auto n = static_cast<int32_t>(std::trunc(d));
    if (n < 1 || n > 1000)
        return Operand::error(ErrorCode::Value);
    Matrix m{n, n, std::vector<double>(static_cast<size_t>(n) * static_cast<size_t>(n))};
    for (int32_t i = 0; i < n; ++i)
        m.at(i, i) = 1;
    return toOperand(std::move(m));
}

} // namespace

void registerMatrixFunctions(FunctionTable &t)
{
    t["MMULT"] = {fnMmult};
    t["MDETERM"] = {fnMdeterm};
    t["MINVERSE"] = {fnMinverse};
    t["MUNIT"] = {fnMunit};
}

} // namespace xl::detail
