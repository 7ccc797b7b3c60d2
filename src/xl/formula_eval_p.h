#pragma once
// The evaluator's inner types, shared by formula_eval.cpp and the function families
// (formula_functions_*.cpp). Not part of the engine's public interface.

#include "xl/formula.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace xl::detail {

struct Area {
    int32_t sheet = 0;
    CellRange range;
    int32_t rows() const { return range.last.row - range.first.row + 1; }
    int32_t cols() const { return range.last.col - range.first.col + 1; }
};

struct ValueArray {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<Value> cells; // row-major
    const Value &at(int32_t r, int32_t c) const { return cells[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)]; }
};

// What an expression evaluates to: a single value, a reference to one or more areas
// (several for unions and 3-D references), or an array of values.
struct Operand {
    enum class Kind : uint8_t { Scalar, Ref, Array };
    Kind kind = Kind::Scalar;
    Value value;
    std::vector<Area> areas;
    std::shared_ptr<const ValueArray> array;

    static Operand of(Value v)
    {
        Operand o;
        o.value = std::move(v);
        return o;
    }
    static Operand number(double d) { return of(Value::num(d)); }
    static Operand error(ErrorCode e) { return of(Value::err(e)); }
    static Operand ref(Area a)
    {
        Operand o;
        o.kind = Kind::Ref;
        o.areas.push_back(a);
        return o;
    }
    static Operand fromArray(ValueArray a)
    {
        Operand o;
        o.kind = Kind::Array;
        o.array = std::make_shared<const ValueArray>(std::move(a));
        return o;
    }
    bool isScalar() const { return kind == Kind::Scalar; }
    bool isError() const { return kind == Kind::Scalar && value.isError(); }
    bool isRef() const { return kind == Kind::Ref; }
    bool isArray() const { return kind == Kind::Array; }
};

// ---------------------------------------------------------------- value rules

struct Number {
    double value = 0;
    std::optional<ErrorCode> error;
    bool ok() const { return !error; }
};

// Arithmetic view of a scalar: empty 0, Booleans 0/1, numeric text parsed, other text #VALUE!.
Number toNumber(const Value &v);
// Text that looks like a number ("12", " -1.5e3 ", "50%"); nullopt otherwise.
std::optional<double> parseNumberText(std::string_view text);
// Up to 15 significant digits, as a number turns into text in '&' and text functions.
std::string numberToText(double d);
// Text view: numbers as numberToText, TRUE/FALSE, empty "". Errors are the caller's business.
std::string toText(const Value &v);
// Condition view: numbers non-zero, "TRUE"/"FALSE" texts; other text #VALUE!.
std::optional<bool> toBool(const Value &v, ErrorCode &error);
// Ordering of two scalars as comparison operators see it: numbers < text < Booleans,
// text without regard to case, empty as 0, "" or FALSE by the other side. -1, 0, 1.
int compareValues(const Value &a, const Value &b);
int compareTextNoCase(std::string_view a, std::string_view b);
bool approxEqual(double a, double b);
double approxAdd(double a, double b);
double approxSub(double a, double b);
// Finite number or #NUM!.
Operand numberResult(double d);

// Sum with compensation; a result that only holds rounding noise of its terms is 0.
class Summer {
public:
    void add(double d);
    double result() const;

private:
    double m_sum = 0;
    double m_compensation = 0;
    double m_largest = 0;
};

// ---------------------------------------------------------------- evaluation

struct RecalcState; // formula_eval.cpp

class Evaluator;

// The arguments of one function call, evaluated on first use (IF and CHOOSE only touch
// the branch they take).
class Args {
public:
    Args(Evaluator &ev, const std::vector<std::shared_ptr<FormulaNode>> &nodes);
    Args(Evaluator &ev, std::vector<Operand> operands); // already evaluated

    Evaluator &ev;
    size_t size() const { return m_count; }
    bool missing(size_t i) const;
    const Operand &operand(size_t i);
    // The argument as one value (a reference by implicit intersection).
    Value scalar(size_t i);
    // A numeric argument; false with `error` set when it is not one.
    bool number(size_t i, double &out, ErrorCode &error);
    bool text(size_t i, std::string &out, ErrorCode &error);

private:
    const std::vector<std::shared_ptr<FormulaNode>> *m_nodes = nullptr;
    std::vector<std::optional<Operand>> m_cache;
    size_t m_count = 0;
};

using FunctionImpl = Operand (*)(Args &);

struct FunctionDef {
    FunctionImpl impl = nullptr;
    int minArgs = 0;
    int maxArgs = -1;       // -1: any number
    bool liftsOverArrays = false; // scalar function applied element by element in array formulas
};

using FunctionTable = std::unordered_map<std::string, FunctionDef>;
void registerMathFunctions(FunctionTable &table);
void registerLogicFunctions(FunctionTable &table);
void registerLookupFunctions(FunctionTable &table);
void registerTextFunctions(FunctionTable &table);
void registerCriteriaFunctions(FunctionTable &table);

// A rectangular view of an operand for positional access (lookups, SUMPRODUCT).
class Grid {
public:
    Grid(Evaluator &ev, const Operand &o); // a multi-area reference gives an invalid grid
    bool valid() const { return m_valid; }
    int32_t rows() const { return m_rows; }
    int32_t cols() const { return m_cols; }
    Value at(int32_t r, int32_t c) const;
    // Rows that can hold anything but empty cells (whole columns end at the data).
    int32_t dataRows() const { return m_dataRows; }
    int32_t dataCols() const { return m_dataCols; }

private:
    Evaluator &m_ev;
    const Operand *m_operand;
    bool m_valid = true;
    int32_t m_rows = 1;
    int32_t m_cols = 1;
    int32_t m_dataRows = 1;
    int32_t m_dataCols = 1;
};

class Evaluator {
public:
    Evaluator(Workbook &wb, int32_t sheet, CellAddr base, RecalcState *state = nullptr);

    Workbook &wb;
    int32_t sheet;
    CellAddr base;
    bool arrayMode = false;

    Operand evaluate(const FormulaNode &n);
    Value cellValue(int32_t sheetIndex, int32_t row, int32_t col);
    Value valueOfCell(int32_t sheetIndex, int32_t row, const Cell &c);
    // A reference reduced to one value as a non-array formula sees it (implicit intersection).
    Value scalar(const Operand &o);
    // Every non-empty cell of an area in row-major order; `fn` returns false to stop.
    template <typename Fn> bool forEachStored(const Area &a, Fn &&fn);
    // Calls fn(value, fromReference) for every value an argument holds; stops on false.
    template <typename Fn> bool forEachValue(const Operand &o, Fn &&fn);
    // Areas that run to the sheet's end are cut at the last row/column holding data.
    Area clampToData(const Area &a);
    ValueArray toArray(const Operand &o);
    int32_t sheetIndex(const std::string &name);
    const FunctionTable &functions() const;

private:
    friend class Args;
    RecalcState *m_state;
    int m_depth = 0;
    int m_nameDepth = 0;
    std::unordered_map<std::string, int32_t> m_sheetIndex;
    std::unordered_map<const DefinedName *, FormulaPtr> m_names; // parsed name formulas
    int32_t m_dataRowEnd = -1; // last row with cells in any sheet, computed on demand
    int32_t m_dataColEnd = -1;

    Operand evalOp(const FormulaNode &n);
    Operand evalBinary(FormulaOp op, const Operand &a, const Operand &b);
    Operand evalUnary(FormulaOp op, const Operand &a);
    Operand evalFunction(const FormulaNode &n);
    Operand evalName(const FormulaNode &n);
    Operand evalReference(const FormulaNode &n);

public:
    // The parsed formula of a defined name, null when it does not parse.
    FormulaPtr nameFormula(const DefinedName &d);

private:
    void computeDataExtent();
};

Value scalarBinary(FormulaOp op, const Value &a, const Value &b);

template <typename Fn> bool Evaluator::forEachStored(const Area &a, Fn &&fn)
{
    if (a.sheet < 0 || a.sheet >= wb.sheetCount())
        return true;
    const Sheet &s = wb.sheet(a.sheet);
    const int32_t lastRow = std::min(a.range.last.row, s.rowCount() - 1);
    for (int32_t r = a.range.first.row; r <= lastRow; ++r) {
        const auto &cells = s.row(r);
        auto it = std::lower_bound(cells.begin(), cells.end(), a.range.first.col,
                                   [](const Cell &c, int32_t v) { return c.col < v; });
        for (; it != cells.end() && it->col <= a.range.last.col; ++it) {
            if (it->kind == CellKind::Empty && it->formula < 0)
                continue;
            const Value v = valueOfCell(a.sheet, r, *it);
            if (!fn(v))
                return false;
        }
    }
    return true;
}

template <typename Fn> bool Evaluator::forEachValue(const Operand &o, Fn &&fn)
{
    switch (o.kind) {
    case Operand::Kind::Scalar: return fn(o.value, false);
    case Operand::Kind::Array:
        for (const Value &v : o.array->cells) {
            if (!fn(v, true))
                return false;
        }
        return true;
    case Operand::Kind::Ref:
        for (const Area &a : o.areas) {
            if (!forEachStored(a, [&](const Value &v) { return fn(v, true); }))
                return false;
        }
        return true;
    }
    return true;
}

} // namespace xl::detail

namespace xl::detail {

// Excel-style pattern match without regard to case: '*' any run, '?' one character,
// '~' takes the next character literally.
bool wildcardMatch(std::string_view pattern, std::string_view text);
bool hasWildcards(std::string_view pattern);

// The number a function argument gives when it must be an integer count or position
// (truncated toward zero).
inline double truncated(double d) { return std::trunc(d); }

} // namespace xl::detail
