#pragma once
// The evaluator's inner types, shared by formula_eval.cpp and the function families
// (formula_functions_*.cpp). Not part of the engine's public interface.

#include "xl/formula/function_table.h"
#include "xl/formula/formula.h"

#include <algorithm>
#include <climits>
#include <cstdint>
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
    // The areas of a reference. An array can be one of references too (OFFSET or INDIRECT
    // given an array): one area per element, row-major, the array holding the value each
    // stands for (a single cell's, #VALUE! for a range) and an element that is no
    // reference its error, with an area on no sheet.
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
    bool isReferenceArray() const { return kind == Kind::Array && !areas.empty(); }
};

// ---------------------------------------------------------------- value rules

struct Number {
    double value = 0;
    std::optional<ErrorCode> error;
    bool ok() const { return !error; }
};

// The locale of the evaluation running on this thread (en-US when none runs).
const FormulaLocale &currentLocale();
class LocaleScope { // makes `locale` current for its lifetime
public:
    explicit LocaleScope(const FormulaLocale &locale);
    ~LocaleScope();
    LocaleScope(const LocaleScope &) = delete;
    LocaleScope &operator=(const LocaleScope &) = delete;

private:
    const FormulaLocale *m_saved;
};

// The digit-group separator numbers show with: a locale that groups with a space shows a
// no-break space, as Windows does.
inline std::string groupSeparatorText(const FormulaLocale &loc)
{
    return loc.thousands == ' ' ? std::string("\xC2\xA0") : std::string(1, loc.thousands);
}

struct CivilDate {
    int year = 1900;
    int month = 1;
    int day = 0;
};
// Serial numbers of the workbook's date system (1900 with its 29 February 1900, or 1904).
double serialFromDate(int64_t year, int64_t month, int64_t day, bool date1904);
CivilDate dateFromSerial(double serial, bool date1904);
// "2024-03-15", "15.03.2024" or "3/15/2024" (by the locale), "15-Mar-2024", "15 March 2024",
// "13:45", "1:45:30 PM", a date and a time: the serial; nullopt when the text is none of these.
std::optional<double> parseDateTimeText(std::string_view text, bool date1904 = false);

// Arithmetic view of a scalar: empty 0, Booleans 0/1, numeric text parsed, other text #VALUE!.
Number toNumber(const Value &v);
// Text that reads as a number in the current locale ("12", " -1.5e3 ", "50%", "1,234.5",
// "$12", "(5)", dates and times); nullopt otherwise.
std::optional<double> parseNumberText(std::string_view text);
// A number as formulas turn it into text (General without a column width), with the
// locale's decimal separator.
std::string numberToText(double d);
// Text view: numbers as numberToText, TRUE/FALSE, empty "". Errors are the caller's business.
std::string toText(const Value &v);
// The most characters a text value holds, as in Excel; a longer result is #VALUE!, and the
// functions that build text check the length before they build it.
constexpr size_t kMaxTextLength = 32767;
// Characters as Excel counts them (UTF-16 units) of UTF-8 text.
size_t textLength(std::string_view utf8);
// Whether texts of these lengths in bytes and characters may be joined: the byte sizes
// answer most cases without counting characters.
bool joinedTextFits(std::string_view a, std::string_view b);
// Condition view: numbers non-zero, "TRUE"/"FALSE" texts; other text #VALUE!.
std::optional<bool> toBool(const Value &v, ErrorCode &error);
// Ordering of two scalars as comparison operators see it: numbers < text < Booleans,
// text without regard to case, empty as 0, "" or FALSE by the other side. -1, 0, 1.
int compareValues(const Value &a, const Value &b);
int compareTextNoCase(std::string_view a, std::string_view b);
bool approxEqual(double a, double b);
// a + b, or 0 when the two cancel to within 15 significant digits: what Excel does to the
// last addition or subtraction of a formula, so that =0.5-0.4-0.1 is 0 while
// =(0.5-0.4-0.1), =1*(0.5-0.4-0.1) and IF(TRUE,0.5-0.4-0.1) keep the binary difference.
double cancellingSum(double a, double b);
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

// ---------------------------------------------------------------- tables

const Table *findTable(const Workbook &wb, std::string_view name);
// A reference into a table ("Sales[Value]", "Sales[[#This Row],[Qty]]", "[@Qty]",
// "Sales") as the area it stands for in a formula of `sheet` at `base`; nullopt with
// `error` set (#NAME? for an unknown table or syntax, #REF! for a missing column or
// row set, #VALUE! for this row outside the table's data).
std::optional<Area> resolveTableReference(const Workbook &wb, std::string_view text, int32_t sheet, CellAddr base,
                                          ErrorCode &error);

// ---------------------------------------------------------------- evaluation

struct RecalcState; // formula_eval.cpp
class RangeIndex;   // formula_range_index_p.h
class RangeIndexes;

class Evaluator;

// The arguments of one function call, evaluated on first use (IF and CHOOSE only touch
// the branch they take).
class Args {
public:
    Args(Evaluator &ev, const std::vector<std::shared_ptr<FormulaNode>> &nodes,
         const biff::FunctionInfo *info = nullptr);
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
    // Stands `v` for argument i: one element of the array the call is lifted over.
    void setElement(size_t i, Value v) { m_cache[i] = Operand::of(std::move(v)); }
    // Stands one reference of an array of references for argument i.
    void setReference(size_t i, const Area &a) { m_cache[i] = Operand::ref(a); }

private:
    const std::vector<std::shared_ptr<FormulaNode>> *m_nodes = nullptr;
    const biff::FunctionInfo *m_info = nullptr; // array-class parameters are evaluated as arrays
    std::vector<std::optional<Operand>> m_cache;
    size_t m_count = 0;
};

using FunctionImpl = Operand (*)(Args &);

// A date argument: a number, or text that reads as one; serials before 0 or past 9999 are #NUM!.
bool dateArg(Args &args, size_t i, double &out, ErrorCode &e);
// The date `months` months on (EDATE), or the end of that month (EOMONTH); !ok past the calendar.
double addMonths(double serial, double months, bool endOfMonth, bool d1904, bool &ok);
// The days between two dates by a 30/360 rule: US (NASD: a start on the 31st or the last of
// February as the 30th, an end on the 31st too when the start is; with `februaryEnds`, as
// YEARFRAC's basis 0 counts, an end on the last of February as well when the start is) or
// European (every 31st as the 30th).
double days360(double a, double b, bool european, bool d1904, bool februaryEnds = true);
// YEARFRAC: the years between two dates by a day-count basis (0 US 30/360, 1 actual/actual,
// 2 actual/360, 3 actual/365, 4 European 30/360).
double yearFraction(double a, double b, int basis, bool d1904);

// Newton's method on f, which gives its value and slope at x (RATE, IRR, XIRR, YIELD); nullopt
// without convergence in `steps` steps.
template <typename F>
std::optional<double> solve(double guess, F &&f, int steps = 50)
{
    double x = guess;
    for (int i = 0; i < steps; ++i) {
        double value = 0;
        double slope = 0;
        f(x, value, slope);
        if (!std::isfinite(value) || !std::isfinite(slope) || slope == 0)
            return std::nullopt;
        const double next = x - value / slope;
        if (std::fabs(next - x) < 1e-10 * std::max(1.0, std::fabs(x)))
            return next;
        x = next;
    }
    return std::nullopt;
}

// A function of one number, F giving NaN outside its domain (#NUM!).
template <double (*F)(double)>
Operand unaryNumberFunction(Args &args)
{
    double x = 0;
    ErrorCode e;
    if (!args.number(0, x, e))
        return Operand::error(e);
    return numberResult(F(x));
}

// A function of two numbers; F gives the answer, or the error its rules call for.
template <Operand (*F)(double, double)>
Operand binaryNumberFunction(Args &args)
{
    double first = 0;
    double second = 0;
    ErrorCode e;
    if (!args.number(0, first, e) || !args.number(1, second, e))
        return Operand::error(e);
    return F(first, second);
}

// How a call meets an array given where a parameter takes one value: the function is
// computed once per element (SUM(LARGE(A1:A8,{1,2,3})), ROUND({1.25,2.35},1), a range
// inside SUMPRODUCT or an array formula), the parameters that take a range or an array
// getting their argument whole. A parameter that takes a range given an array of
// references is lifted too, one reference at a time (SUBTOTAL(9,OFFSET(C2,{0;1;2},0))).
enum class Lifting : uint8_t {
    // the parameters the catalogue classes as values ('V') are lifted
    ValueParameters,
    // IF, CHOOSE and their kin: an array as the first argument lifts every argument, so
    // that the branches go element by element with it (IF(A1:A3>0,B1:B3,C1:C3))
    Selector,
    // OFFSET and INDIRECT: lifted as ValueParameters, giving an array of references
    References,
    // the function reads the whole argument (TYPE({1,2}) is 64)
    None,
};

// How the evaluator runs one function. Its name, argument counts and classes, volatility
// and .xls number are the catalogue's (biff_functions.h): one table for reading, writing
// and computing.
struct FunctionDef {
    FunctionImpl impl = nullptr;
    Lifting lifting = Lifting::ValueParameters;
    const biff::FunctionInfo *info = nullptr; // filled in from the catalogue
};

using FunctionTable = std::unordered_map<std::string, FunctionDef>;
void registerMathFunctions(FunctionTable &table);
void registerLogicFunctions(FunctionTable &table);
void registerLookupFunctions(FunctionTable &table);
void registerTextFunctions(FunctionTable &table);
void registerCriteriaFunctions(FunctionTable &table);
void registerMathTrigFunctions(FunctionTable &table);
void registerStatisticalFunctions(FunctionTable &table);
void registerStatisticalMoreFunctions(FunctionTable &table);
void registerTextMoreFunctions(FunctionTable &table);
void registerDateTimeFunctions(FunctionTable &table);
void registerReferenceFunctions(FunctionTable &table);
void registerInfoFunctions(FunctionTable &table);
void registerFinancialFunctions(FunctionTable &table);
void registerRateFunctions(FunctionTable &table);
void registerAggregateFunctions(FunctionTable &table);
void registerXlookupFunctions(FunctionTable &table);
void registerNumberValueFunctions(FunctionTable &table);
void registerMatrixFunctions(FunctionTable &table);
void registerDatabaseFunctions(FunctionTable &table);
void registerEngineeringFunctions(FunctionTable &table);
void registerDistributionFunctions(FunctionTable &table);
void registerRegressionFunctions(FunctionTable &table);
void registerRomanFunctions(FunctionTable &table);
void registerDynamicArrayFunctions(FunctionTable &table);
void registerTextSplitFunctions(FunctionTable &table);
void registerHypothesisFunctions(FunctionTable &table);
void registerBitFunctions(FunctionTable &table);
void registerSeriesFunctions(FunctionTable &table);
void registerSheetFunctions(FunctionTable &table);
void registerCouponFunctions(FunctionTable &table);
void registerOddCouponFunctions(FunctionTable &table);
void registerDiscountedFunctions(FunctionTable &table);
void registerConvertFunctions(FunctionTable &table);
// Every name the evaluator computes, for checking it against the catalogue.
const FunctionTable &evaluatorFunctions();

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
    Evaluator &m_evaluator;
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
    // One cell of an array formula computed alone: the place of its element in the
    // array's range, at which ranges and arrays give their one value (see scalar).
    std::optional<CellAddr> element;

    Operand evaluate(const FormulaNode &n);
    // A cell's whole formula: its last operation, when an addition or subtraction, drops
    // the binary noise of decimals that cancel.
    Operand evaluateFormulaRoot(const FormulaNode &root);
    Value cellValue(int32_t sheetIndex, int32_t row, int32_t col);
    Value valueOfCell(int32_t sheetIndex, int32_t row, const Cell &c);
    // A reference reduced to one value as a non-array formula sees it (implicit intersection),
    // or, for one cell of an array formula computed alone, the value at its element's place.
    Value scalar(const Operand &o);
    // Every cell an area's rows hold, empty ones included, in row-major order: fn(row, cell);
    // `fn` returns false to stop.
    template <typename Fn> bool forEachCell(const Area &a, Fn &&fn);
    // The value of every non-empty cell of an area in row-major order; `fn` returns false to stop.
    template <typename Fn> bool forEachStored(const Area &a, Fn &&fn);
    // Calls fn(value, fromReference) for every value an argument holds; stops on false.
    template <typename Fn> bool forEachValue(const Operand &o, Fn &&fn);
    // Areas that run to the sheet's end are cut at the last row/column holding data.
    Area clampToData(const Area &a);
    // The operand as an array; one #NUM! when it would pass kMaxArrayBytes.
    ValueArray toArray(const Operand &o);
    // An array built element by element, or #NUM! (the limit noted for the cell) when it
    // was given up at kMaxArrayBytes.
    Operand arrayResult(std::optional<ValueArray> built);
    // Whether an operand is an array where one value is taken: an array anywhere, a
    // range of more than one cell in array evaluation.
    bool makesArray(const Operand &o) const;
    // `fn` applied element by element to operands that make arrays here, single values
    // stretched over them as in arithmetic (a single row or column stretches, positions
    // outside a smaller array are #N/A); nothing when none does, and the operands are
    // single values to the caller.
    std::optional<Operand> elementwise(const std::vector<Operand> &operands,
                                       const std::function<Value(const std::vector<Value> &)> &fn);
    // Notes a bound the cell being computed met, once per cell (none: nothing to note).
    void limitMet(std::optional<Problem> problem);
    int32_t sheetIndex(const std::string &name);
    const FunctionTable &functions() const;
    // Whether every formula of the area has its value of this recalculation already (an
    // area of constants has): only such an area may be indexed, and an evaluation outside
    // a recalculation, or one that iterates, has none.
    bool holdsFinalValues(const Area &a) const;
    // The index of an area exact lookups and criteria read, when RangeIndexes keeps one
    // for it (formula_range_index_p.h); null: scan the cells.
    const RangeIndex *rangeIndex(const Area &a);
    RangeIndexes &rangeIndexes(); // this recalculation's

private:
    friend class Args;
    RecalcState *m_state;
    int m_depth = 0;
    std::vector<const DefinedName *> m_namesUnderway; // names being evaluated, outermost first
    const FormulaNode *m_root = nullptr; // the formula evaluateFormulaRoot is computing
    std::unordered_map<std::string, int32_t> m_sheetIndex;
    std::unordered_map<const DefinedName *, ParseResult> m_names; // parsed name formulas
    // Names by their lower-case text, made on first use: a workbook may hold a million
    // names, and a chain of them is looked up name by name.
    std::unordered_map<std::string, std::vector<const DefinedName *>> m_nameIndex;
    bool m_nameIndexBuilt = false;
    // A name's value for the formula being computed: a name used twice at every level of
    // a chain would otherwise double the work per level. What a name gives depends on
    // where it is used (relative references, implicit intersection) and how (as an array),
    // so the cache holds one formula's uses and starts anew with the next formula.
    struct NameUse {
        const DefinedName *name;
        int32_t sheet;
        CellAddr base;
        bool arrayMode;
        std::optional<CellAddr> element;
        bool operator==(const NameUse &) const = default;
    };
    struct NameUseHash {
        size_t operator()(const NameUse &u) const
        {
            return std::hash<const void *>()(u.name) ^ (static_cast<size_t>(u.sheet) << 1) ^
                   (static_cast<size_t>(u.base.row) << 8) ^ (static_cast<size_t>(u.base.col) << 40) ^ u.arrayMode;
        }
    };
    std::unordered_map<NameUse, Operand, NameUseHash> m_nameValues;
    std::shared_ptr<RangeIndexes> m_rangeIndexes; // made on first use
    int32_t m_dataRowEnd = -1; // last row with cells in any sheet, computed on demand
    int32_t m_dataColEnd = -1;

    Operand evalOp(const FormulaNode &n);
    // A binary operator applied to its evaluated operands (reference operators included);
    // lastOperation as evalBinary's.
    Operand evalOperator(FormulaOp op, const Operand &a, const Operand &b, bool lastOperation);
    Operand evalBinary(FormulaOp op, const Operand &a, const Operand &b, bool lastOperation = false);
    Operand evalUnary(FormulaOp op, const Operand &a);
    ValueArray elements(const Operand &o); // an operand of an element-wise operation
    Operand evalFunction(const FormulaNode &n);
    // The call computed once per element of the arrays its lifted parameters were given;
    // nothing when they were given single values.
    std::optional<Operand> liftedCall(const FunctionDef &def, Args &args);
    Operand referenceArray(const ValueArray &numbered, const std::vector<Operand> &results);
    Operand evalName(const FormulaNode &n);
    // LET(name, value, ..., calculation): the names bound for the calculation, innermost
    // last; a formula's name finds them before the workbook's names.
    std::vector<std::pair<std::string, Operand>> m_letNames;
    Operand evalLet(const FormulaNode &n);
    const Operand *letValue(std::string_view name) const;
    Operand evalReference(const FormulaNode &n);
    Operand evalExternal(const FormulaNode &n);
    Operand evalExternalName(const FormulaNode &n);

public:
    // The parsed formula of a defined name, null when it does not parse.
    FormulaPtr nameFormula(const DefinedName &d);
    // The name `name` as a formula of `scopeSheet` sees it: the sheet's own, else the
    // workbook's (not when the sheet was given); null when there is none.
    const DefinedName *findName(const std::string &name, int32_t scopeSheet, bool sheetGiven);

private:
    void computeDataExtent();
};

Value scalarBinary(FormulaOp op, const Value &a, const Value &b, bool lastOperation = false);
// The bound a formula that did not parse met, as the recalculation tells it; nothing for
// a fault in the formula itself. `tooLong` is the problem of a text over the length.
std::optional<Problem> parseLimitProblem(ParseResult::Limit limit, Problem tooLong);

template <typename Fn> bool Evaluator::forEachCell(const Area &a, Fn &&fn)
{
    if (a.sheet < 0 || a.sheet >= wb.sheetCount())
        return true;
    const Sheet &s = wb.sheet(a.sheet);
    const int32_t lastRow = std::min(a.range.last.row, s.rowCount() - 1);
    for (int32_t r = a.range.first.row; r <= lastRow; ++r) {
        const auto &cells = s.row(r);
        auto it = std::lower_bound(cells.begin(), cells.end(), a.range.first.col,
                                   [](const Cell &c, int32_t v) { return c.col < v; });
        for (; it != cells.end() && it->col <= a.range.last.col; ++it)
            if (!fn(r, *it))
                return false;
    }
    return true;
}

template <typename Fn> bool Evaluator::forEachStored(const Area &a, Fn &&fn)
{
    return forEachCell(a, [&](int32_t row, const Cell &c) {
        if (c.kind == CellKind::Empty && c.formula < 0)
            return true;
        const Value v = valueOfCell(a.sheet, row, c);
        return static_cast<bool>(fn(v));
    });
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
// Whether a lookup may match the two values: both numbers (an empty cell counts as one),
// both text, both Booleans or both errors.
bool sameType(const Value &a, const Value &b);

enum class RoundMode { HalfAway, Away, TowardZero };
// Decimal rounding on the number's 15 significant digits (ROUND, FIXED, TEXT-like uses).
double roundDecimal(double x, double digits, RoundMode mode);

// Calls fn(number) for every number the arguments of an aggregate hold: in ranges and
// arrays only numbers count; arguments given directly also count Booleans and numeric
// text, and other text is #VALUE!. Returns the first error met, unless errors are skipped.
template <typename Fn>
std::optional<ErrorCode> eachNumber(Args &args, bool skipErrors, Fn &&fn, size_t first = 0, size_t last = SIZE_MAX)
{
    std::optional<ErrorCode> error;
    for (size_t i = first; i < args.size() && i < last && !error; ++i) {
        if (args.missing(i))
            continue;
        args.ev.forEachValue(args.operand(i), [&](const Value &v, bool fromRange) {
            if (v.isError()) {
                if (!skipErrors)
                    error = v.error;
                return !error;
            }
            if (v.isNumber()) {
                fn(v.number);
            } else if (!fromRange) {
                if (v.isBool()) {
                    fn(v.number);
                } else if (v.isText()) {
                    if (auto d = parseNumberText(v.text))
                        fn(*d);
                    else if (!skipErrors)
                        error = ErrorCode::Value;
                } else if (v.isEmpty()) {
                    fn(0);
                }
            }
            return !error;
        });
    }
    return error;
}

// The numbers of arguments [first, last) as an aggregate sees them.
inline std::optional<ErrorCode> collectNumbers(Args &args, std::vector<double> &out, size_t first = 0, size_t last = SIZE_MAX)
{
    return eachNumber(args, false, [&](double d) { out.push_back(d); }, first, last);
}

// The numbers of the first argument and the number the second gives, as LARGE, PERCENTILE
// and their kin take them; false with `error` set.
inline bool numbersAndNumber(Args &args, std::vector<double> &numbers, double &second, ErrorCode &error)
{
    if (auto e = collectNumbers(args, numbers, 0, 1)) {
        error = *e;
        return false;
    }
    return args.number(1, second, error);
}

// An optional numeric argument: `fallback` when omitted or missing.
inline bool numberOr(Args &args, size_t i, double fallback, double &out, ErrorCode &error)
{
    if (i >= args.size() || args.missing(i)) {
        out = fallback;
        return true;
    }
    return args.number(i, out, error);
}

// An optional TRUE/FALSE argument: `fallback` when omitted or missing.
inline bool flagOr(Args &args, size_t i, bool fallback, bool &out, ErrorCode &error)
{
    out = fallback;
    if (i >= args.size() || args.missing(i))
        return true;
    const auto b = toBool(args.scalar(i), error);
    if (!b)
        return false;
    out = *b;
    return true;
}

// Which hidden rows SUBTOTAL and AGGREGATE leave out: none, those an AutoFilter hides
// (SUBTOTAL 1-11), or every hidden row (SUBTOTAL 101-111, AGGREGATE's odd options).
enum class HiddenRows : uint8_t { Kept, FilteredLeftOut, AllLeftOut };
// The values of a reference as SUBTOTAL and AGGREGATE see them: its stored cells, without
// the hidden rows `hidden` names and without the cells of other SUBTOTAL and AGGREGATE
// formulas (`skipNested`), appended to `out`; false for an area on no sheet.
bool subtotalValues(Evaluator &ev, const Area &area, HiddenRows hidden, bool skipNested, std::vector<Value> &out);
// The function `function` (a name the evaluator computes) applied to the values as one
// array, with `extra` as its second argument when given (LARGE's k).
Operand applyToValues(Evaluator &ev, const char *function, std::vector<Value> values,
                      std::optional<Operand> extra = std::nullopt);

double mean(const std::vector<double> &v); // of a non-empty list
double sumSquaredDeviations(const std::vector<double> &v);
// VAR (sample) or VARP (population), STDEV/STDEVP when `root`: #DIV/0! for too few numbers.
Operand spreadResult(const std::vector<double> &v, bool population, bool root);
// The pairs of two equally sized arguments where both sides are numbers (CORREL and its kin,
// T.TEST's paired test): #N/A for arguments of different sizes, else the first error met.
std::optional<ErrorCode> numberPairs(Args &args, size_t first, size_t second, std::vector<double> &xs,
                                     std::vector<double> &ys);
// The tails the tests of hypotheses read, from formula_functions_distributions.cpp.
double studentTUpper(double t, double df);     // P(T > t)
double fUpper(double x, double d1, double d2);  // P(F > x)
double chiSquaredUpper(double x, double df);    // P(X > x)
double normalCdf(double z);                     // P(Z <= z)

// One condition of SUMIF and its kin, or of a database criteria range: 5, ">0", "<>",
// "=abc", "Сметка*".
struct Criterion {
    enum class Op { Eq, Ne, Lt, Le, Gt, Ge } op = Op::Eq;
    Value operand;
    bool wildcard = false;
    bool explicitOp = false; // "=" / "<>" written out: "=" alone matches only empty cells
    std::string numberText; // "5" of the criterion "=5", which also matches the text "5"
};
Criterion makeCriterion(const Value &v);
bool matchesCriterion(const Criterion &c, const Value &cell);

inline Operand boolResult(bool b) { return Operand::of(Value::boolean(b)); }
// Numbers down one column (FREQUENCY's counts, MODE.MULT's modes).
inline Operand numberColumn(const std::vector<double> &numbers)
{
    ValueArray out;
    out.rows = static_cast<int32_t>(numbers.size());
    out.cols = 1;
    for (double d : numbers)
        out.cells.push_back(Value::num(d));
    return Operand::fromArray(std::move(out));
}
// Text built by a function, or #VALUE! past kMaxTextLength.
inline Operand textResult(std::string s)
{
    if (s.size() > kMaxTextLength && textLength(s) > kMaxTextLength)
        return Operand::error(ErrorCode::Value);
    return Operand::of(Value::str(std::move(s)));
}

// The number a function argument gives when it must be an integer count or position
// (truncated toward zero).
inline double truncated(double d) { return std::trunc(d); }

} // namespace xl::detail
