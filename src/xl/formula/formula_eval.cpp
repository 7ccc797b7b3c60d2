// Formula evaluation with spreadsheet semantics, whole-workbook recalculation in
// dependency order, and evaluation of free formula text against a sheet.

#include "xl/formula/formula.h"
#include "xl/formula/formula_eval_p.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <span>
#include <unordered_set>

namespace xl {

namespace detail {

// ---------------------------------------------------------------- recalculation state

struct RecalcState {
    // Queued: on the work stack, waiting for the formulas its references may read; a
    // formula that reads it computes it there and then. Active: being computed, or waiting
    // for a formula its computation read: reading it again closes a circular reference.
    enum class Status : uint8_t { Pending, Queued, Active, Done };
    struct Entry {
        int32_t sheet;
        int32_t row;
        int32_t col;
        int32_t anchor; // the array formula's anchor for the other cells of its range, else itself
        Status status = Status::Pending;
        bool circular = false;   // its computation demanded its own value: part of a circular reference
        int32_t activeAt = -1;   // its place in `active` while it is being computed
    };
    struct Pos {
        int32_t row;
        int32_t col;
        int32_t entry;
    };
    std::vector<Entry> entries;
    std::vector<std::vector<Pos>> bySheet; // sorted by (row, col)
    // Computes a formula read before its turn (one named only when evaluated, through
    // INDIRECT or OFFSET, or one a range holds that is queued behind the reader); false
    // when it cannot be computed now.
    std::function<bool(int32_t)> evaluatePending;
    // The value of one cell of a multi-cell array formula (the anchor's entry) that is
    // queued or being computed, computed alone; nothing when it cannot be so.
    std::function<std::optional<Value>(int32_t anchor, int32_t sheet, CellAddr cell)> evaluateArrayCell;
    bool iterating = false;  // the workbook computes circular references iteratively
    bool cycleSeen = false;  // a formula read a cell whose formula was being computed
    // A formula met before its turn too deep to compute it there: the evaluation under way
    // is void (it read a value not yet computed) and runs again once `unmet` is computed.
    bool voided = false;
    int32_t unmet = -1;

    // The Active formulas, outermost first: a formula reading one of them closes a
    // circular reference through every formula from that one on. floor[i] marks
    // active[floor[i]..i] as found circular already, so that many readers of one formula
    // deep in a long chain do not walk the chain each.
    std::vector<int32_t> active;
    std::vector<int32_t> floor;
    void activate(int32_t entry)
    {
        entries[static_cast<size_t>(entry)].status = Status::Active;
        entries[static_cast<size_t>(entry)].activeAt = static_cast<int32_t>(active.size());
        active.push_back(entry);
        floor.push_back(-1);
    }
    void deactivate(Status status)
    {
        entries[static_cast<size_t>(active.back())].status = status;
        active.pop_back();
        floor.pop_back();
    }
    void markCircular(int32_t entry)
    {
        const int32_t from = entries[static_cast<size_t>(entry)].activeAt;
        for (auto i = static_cast<int32_t>(active.size()) - 1; i >= from;) {
            int32_t &f = floor[static_cast<size_t>(i)];
            if (f >= 0 && f <= from)
                return;
            const int32_t next = f >= 0 ? f - 1 : i - 1;
            entries[static_cast<size_t>(active[static_cast<size_t>(i)])].circular = true;
            f = from;
            i = next;
        }
    }
    // per sheet: column -> its formula cells sorted by row, to find those inside a range fast
    std::vector<std::map<int32_t, std::vector<Pos>>> byColumn;

    // per sheet: formula slot (Cell::formula) -> the entry of the one cell holding it (an
    // array formula's anchor); kNoEntry or kSharedSlot send the lookup to find()
    static constexpr int32_t kNoEntry = -1;
    static constexpr int32_t kSharedSlot = -2;
    std::vector<std::vector<int32_t>> bySlot;

    // The entry of a formula cell, without a search where its slot tells it: reading
    // ranges of formulas looks up every cell.
    int32_t entryOf(int32_t sheet, int32_t row, const Cell &c) const
    {
        if (sheet >= 0 && static_cast<size_t>(sheet) < bySlot.size()) {
            const auto &slots = bySlot[static_cast<size_t>(sheet)];
            if (c.formula >= 0 && static_cast<size_t>(c.formula) < slots.size() && slots[static_cast<size_t>(c.formula)] >= 0)
                return slots[static_cast<size_t>(c.formula)];
        }
        return find(sheet, row, c.col);
    }

    int32_t find(int32_t sheet, int32_t row, int32_t col) const
    {
        if (sheet < 0 || static_cast<size_t>(sheet) >= bySheet.size())
            return -1;
        const auto &v = bySheet[static_cast<size_t>(sheet)];
        auto it = std::lower_bound(v.begin(), v.end(), std::pair{row, col}, [](const Pos &p, std::pair<int32_t, int32_t> k) {
            return p.row != k.first ? p.row < k.first : p.col < k.second;
        });
        if (it == v.end() || it->row != row || it->col != col)
            return -1;
        return it->entry;
    }
};

// ---------------------------------------------------------------- Args

Args::Args(Evaluator &evaluator, const std::vector<std::shared_ptr<FormulaNode>> &nodes, const biff::FunctionInfo *info)
    : ev(evaluator), m_nodes(&nodes), m_info(info), m_cache(nodes.size()), m_count(nodes.size())
{
}

Args::Args(Evaluator &evaluator, std::vector<Operand> operands) : ev(evaluator), m_count(operands.size())
{
    m_cache.reserve(operands.size());
    for (auto &o : operands)
        m_cache.emplace_back(std::move(o));
}

bool Args::missing(size_t i) const
{
    if (i >= m_count)
        return true;
    return m_nodes && (*m_nodes)[i]->kind == FormulaNode::Kind::Missing;
}

namespace {

// Whether a parameter takes its argument as a whole array in an ordinary formula, as Excel
// evaluates it: array parameters (SUMPRODUCT(LEN(A1:A3))), INDEX's array (the
// INDEX(...,0) idiom, INDEX(ROW(A1:A3),2)) and LOOKUP's vectors (the last-match idiom
// LOOKUP(2,1/(B1:B8="a"),A1:A8)) and AGGREGATE's (AGGREGATE(15,6,ROW(A1:A9)/(A1:A9>0),1)).
// Other parameters, SUM's and MATCH's references among
// them, see an expression of ranges by implicit intersection unless the formula is an
// array formula; array constants are arrays everywhere (see Evaluator::elements).
bool takesArray(const biff::FunctionInfo &info, size_t i)
{
    if (info.paramClass(i) == 'A')
        return true;
    static const biff::FunctionInfo *const index = biff::functionByName("INDEX");
    static const biff::FunctionInfo *const lookup = biff::functionByName("LOOKUP");
    static const biff::FunctionInfo *const aggregate = biff::functionByName("AGGREGATE");
    return (&info == index && i == 0) || (&info == lookup && i >= 1) || (&info == aggregate && i >= 2);
}

} // namespace

const Operand &Args::operand(size_t i)
{
    if (!m_cache[i]) {
        const bool saved = ev.arrayMode;
        if (m_info && takesArray(*m_info, i))
            ev.arrayMode = true;
        m_cache[i] = ev.evaluate(*(*m_nodes)[i]);
        ev.arrayMode = saved;
    }
    return *m_cache[i];
}

Value Args::scalar(size_t i) { return ev.scalar(operand(i)); }

bool Args::number(size_t i, double &out, ErrorCode &error)
{
    const Number n = toNumber(scalar(i));
    if (!n.ok()) {
        error = *n.error;
        return false;
    }
    out = n.value;
    return true;
}

bool Args::text(size_t i, std::string &out, ErrorCode &error)
{
    const Value v = scalar(i);
    if (v.isError()) {
        error = v.error;
        return false;
    }
    out = toText(v);
    return true;
}

// ---------------------------------------------------------------- Grid

Grid::Grid(Evaluator &ev, const Operand &o) : m_evaluator(ev), m_operand(&o)
{
    switch (o.kind) {
    case Operand::Kind::Scalar: break;
    case Operand::Kind::Array:
        m_rows = m_dataRows = o.array->rows;
        m_cols = m_dataCols = o.array->cols;
        break;
    case Operand::Kind::Ref: {
        if (o.areas.size() != 1) {
            m_valid = false;
            break;
        }
        const Area &a = o.areas.front();
        m_rows = a.rows();
        m_cols = a.cols();
        const Area c = ev.clampToData(a);
        m_dataRows = c.rows();
        m_dataCols = c.cols();
        break;
    }
    }
}

Value Grid::at(int32_t r, int32_t c) const
{
    switch (m_operand->kind) {
    case Operand::Kind::Scalar: return m_operand->value;
    case Operand::Kind::Array: return m_operand->array->at(r, c);
    case Operand::Kind::Ref: {
        const Area &a = m_operand->areas.front();
        return m_evaluator.cellValue(a.sheet, a.range.first.row + r, a.range.first.col + c);
    }
    }
    return {};
}

// ---------------------------------------------------------------- Evaluator

namespace {

// How deep one evaluation may nest (functions, names, cells computed out of turn): the
// catalogue's text of EvaluationTooDeep states it.
constexpr int kMaxEvalDepth = 1500;

const FunctionTable &functionTable()
{
    static const FunctionTable table = [] {
        FunctionTable t;
        registerMathFunctions(t);
        registerLogicFunctions(t);
        registerLookupFunctions(t);
        registerTextFunctions(t);
        registerCriteriaFunctions(t);
        registerMathTrigFunctions(t);
        registerStatisticalFunctions(t);
        registerStatisticalMoreFunctions(t);
        registerTextMoreFunctions(t);
        registerDateTimeFunctions(t);
        registerReferenceFunctions(t);
        registerInfoFunctions(t);
        registerFinancialFunctions(t);
        registerRateFunctions(t);
        registerAggregateFunctions(t);
        registerXlookupFunctions(t);
        registerNumberValueFunctions(t);
        registerMatrixFunctions(t);
        registerDatabaseFunctions(t);
        registerEngineeringFunctions(t);
        registerDistributionFunctions(t);
        registerRegressionFunctions(t);
        registerRomanFunctions(t);
        registerDynamicArrayFunctions(t);
        registerTextSplitFunctions(t);
        registerHypothesisFunctions(t);
        registerBitFunctions(t);
        registerSeriesFunctions(t);
        registerSheetFunctions(t);
        registerCouponFunctions(t);
        registerOddCouponFunctions(t);
        registerDiscountedFunctions(t);
        registerConvertFunctions(t);
        for (auto &[name, def] : t)
            def.info = biff::functionByName(name);
        return t;
    }();
    return table;
}

CellRange normalized(RefPart a, RefPart b)
{
    return {{std::min(a.row, b.row), std::min(a.col, b.col)}, {std::max(a.row, b.row), std::max(a.col, b.col)}};
}

// Sheets a reference names: one, a 3-D span, or none (first < 0: unknown sheet).
struct SheetSpan {
    int32_t first = -1;
    int32_t last = -1;
};

SheetSpan referencedSheets(Evaluator &ev, const FormulaNode &n)
{
    if (!n.book.empty())
        return {};
    if (n.sheet.empty())
        return {ev.sheet, ev.sheet};
    const int32_t first = ev.sheetIndex(n.sheet);
    if (first < 0 || n.sheetLast.empty())
        return {first, first};
    const int32_t last = ev.sheetIndex(n.sheetLast);
    if (last < 0)
        return {};
    return {std::min(first, last), std::max(first, last)};
}

// The key names are looked up by: lower case, cheaply for the usual ASCII names.
std::string nameKey(std::string_view name)
{
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return toLowerUtf8(name);
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return key;
}

} // namespace

Evaluator::Evaluator(Workbook &workbook, int32_t sheetIndex, CellAddr baseCell, RecalcState *state)
    : wb(workbook), sheet(sheetIndex), base(baseCell), m_state(state)
{
}

const FunctionTable &Evaluator::functions() const { return functionTable(); }

const DefinedName *Evaluator::findName(const std::string &name, int32_t scopeSheet, bool sheetGiven)
{
    if (!m_nameIndexBuilt) {
        for (const DefinedName &d : wb.names)
            m_nameIndex[nameKey(d.name)].push_back(&d);
        m_nameIndexBuilt = true;
    }
    const auto found = m_nameIndex.find(nameKey(name));
    if (found == m_nameIndex.end())
        return nullptr;
    const DefinedName *global = nullptr;
    for (const DefinedName *d : found->second) {
        if (!equalsNoCase(d->name, name))
            continue;
        if (d->localSheet == scopeSheet)
            return d;
        if (d->localSheet < 0 && !sheetGiven)
            global = d;
    }
    return global;
}

const FunctionTable &evaluatorFunctions() { return functionTable(); }

int32_t Evaluator::sheetIndex(const std::string &name)
{
    auto it = m_sheetIndex.find(name);
    if (it != m_sheetIndex.end())
        return it->second;
    const int32_t idx = wb.sheetIndex(name);
    m_sheetIndex.emplace(name, idx);
    return idx;
}

void Evaluator::computeDataExtent()
{
    m_dataRowEnd = 0;
    m_dataColEnd = 0;
    for (int32_t s = 0; s < wb.sheetCount(); ++s) {
        const Sheet &sh = wb.sheet(s);
        m_dataRowEnd = std::max(m_dataRowEnd, sh.rowCount() - 1);
        for (int32_t r = 0; r < sh.rowCount(); ++r) {
            const auto &cells = sh.row(r);
            if (!cells.empty())
                m_dataColEnd = std::max(m_dataColEnd, cells.back().col);
        }
    }
}

Area Evaluator::clampToData(const Area &a)
{
    if (a.range.last.row < kMaxRows - 1 && a.range.last.col < kMaxCols - 1)
        return a;
    if (m_dataRowEnd < 0)
        computeDataExtent();
    Area c = a;
    if (c.range.last.row == kMaxRows - 1)
        c.range.last.row = std::max(c.range.first.row, m_dataRowEnd);
    if (c.range.last.col == kMaxCols - 1)
        c.range.last.col = std::max(c.range.first.col, m_dataColEnd);
    return c;
}

Value Evaluator::valueOfCell(int32_t sheetIdx, int32_t row, const Cell &c)
{
    if (c.formula >= 0 && m_state) {
        const int32_t e = m_state->entryOf(sheetIdx, row, c);
        if (e >= 0) {
            const int32_t anchor = m_state->entries[static_cast<size_t>(e)].anchor;
            const auto status = [&] { return m_state->entries[static_cast<size_t>(anchor)].status; };
            const auto waiting = status();
            // an array formula waiting for the reader, or being computed, gives the one cell
            if ((waiting == RecalcState::Status::Queued || waiting == RecalcState::Status::Active) &&
                m_state->evaluateArrayCell) {
                if (auto v = m_state->evaluateArrayCell(anchor, sheetIdx, {row, c.col}))
                    return *v;
            }
            if ((waiting == RecalcState::Status::Pending || waiting == RecalcState::Status::Queued) && m_state->evaluatePending)
                m_state->evaluatePending(anchor);
            if (status() == RecalcState::Status::Active && !m_state->voided) {
                m_state->cycleSeen = true;
                if (!m_state->iterating) {
                    // without iteration every formula of the circle ends at 0
                    m_state->markCircular(anchor);
                    return Value::num(0);
                }
                // iterating: the value of the previous round
            }
        }
    }
    return wb.cellValue(c);
}

bool Evaluator::holdsFinalValues(const Area &a) const
{
    if (!m_state || m_state->iterating || a.sheet < 0 || static_cast<size_t>(a.sheet) >= m_state->byColumn.size())
        return false;
    const auto &columns = m_state->byColumn[static_cast<size_t>(a.sheet)];
    for (auto column = columns.lower_bound(a.range.first.col); column != columns.end() && column->first <= a.range.last.col;
         ++column) {
        const auto &formulas = column->second;
        auto it = std::lower_bound(formulas.begin(), formulas.end(), a.range.first.row,
                                   [](const RecalcState::Pos &p, int32_t r) { return p.row < r; });
        for (; it != formulas.end() && it->row <= a.range.last.row; ++it) {
            const int32_t anchor = m_state->entries[static_cast<size_t>(it->entry)].anchor;
            if (m_state->entries[static_cast<size_t>(anchor)].status != RecalcState::Status::Done)
                return false;
        }
    }
    return true;
}

Value Evaluator::cellValue(int32_t sheetIdx, int32_t row, int32_t col)
{
    if (sheetIdx < 0 || sheetIdx >= wb.sheetCount())
        return Value::err(ErrorCode::Ref);
    const Cell *c = wb.sheet(sheetIdx).find(row, col);
    if (!c)
        return {};
    return valueOfCell(sheetIdx, row, *c);
}

Value Evaluator::scalar(const Operand &o)
{
    if (element && !o.isScalar()) {
        const Grid g(*this, o);
        if (!g.valid())
            return Value::err(ErrorCode::Value);
        const int32_t r = g.rows() == 1 ? 0 : element->row;
        const int32_t c = g.cols() == 1 ? 0 : element->col;
        return r < g.rows() && c < g.cols() ? g.at(r, c) : Value::err(ErrorCode::NA);
    }
    switch (o.kind) {
    case Operand::Kind::Scalar: return o.value;
    case Operand::Kind::Array:
        if (o.array->cells.empty())
            return Value::err(ErrorCode::Value);
        return o.array->cells.front();
    case Operand::Kind::Ref: {
        if (o.areas.size() != 1)
            return Value::err(ErrorCode::Value);
        const Area &a = o.areas.front();
        const CellRange &r = a.range;
        if (r.isSingle())
            return cellValue(a.sheet, r.first.row, r.first.col);
        if (r.first.col == r.last.col && base.row >= r.first.row && base.row <= r.last.row)
            return cellValue(a.sheet, base.row, r.first.col);
        if (r.first.row == r.last.row && base.col >= r.first.col && base.col <= r.last.col)
            return cellValue(a.sheet, r.first.row, base.col);
        // a block: the cell at the formula's own row and column (=A+B of two named blocks
        // filled over a block of the same shape adds them cell by cell)
        if (base.row >= r.first.row && base.row <= r.last.row && base.col >= r.first.col && base.col <= r.last.col)
            return cellValue(a.sheet, base.row, base.col);
        return Value::err(ErrorCode::Value);
    }
    }
    return {};
}

ValueArray Evaluator::toArray(const Operand &o)
{
    ValueArray out;
    switch (o.kind) {
    case Operand::Kind::Scalar:
        out.rows = out.cols = 1;
        out.cells.push_back(o.value);
        return out;
    case Operand::Kind::Array: return *o.array;
    case Operand::Kind::Ref: break;
    }
    if (o.areas.size() != 1) {
        out.rows = out.cols = 1;
        out.cells.push_back(Value::err(ErrorCode::Value));
        return out;
    }
    const Area a = clampToData(o.areas.front());
    const auto tooLarge = [&] {
        limitMet(Problem::EvaluationArrayTooLarge);
        ValueArray error;
        error.rows = error.cols = 1;
        error.cells.push_back(Value::err(ErrorCode::Num));
        return error;
    };
    const size_t elements = static_cast<size_t>(a.rows()) * static_cast<size_t>(a.cols());
    if (elements > kMaxArrayBytes / sizeof(Value))
        return tooLarge();
    out.rows = a.rows();
    out.cols = a.cols();
    out.cells.resize(elements);
    if (a.sheet < 0 || a.sheet >= wb.sheetCount()) {
        std::fill(out.cells.begin(), out.cells.end(), Value::err(ErrorCode::Ref));
        return out;
    }
    size_t bytes = elements * sizeof(Value);
    const bool complete = forEachCell(a, [&](int32_t row, const Cell &c) {
        Value &v = out.cells[static_cast<size_t>(row - a.range.first.row) * static_cast<size_t>(out.cols) +
                             static_cast<size_t>(c.col - a.range.first.col)];
        v = valueOfCell(a.sheet, row, c);
        bytes += v.text.size();
        return bytes <= kMaxArrayBytes;
    });
    return complete ? out : tooLarge();
}

Operand Evaluator::arrayResult(std::optional<ValueArray> built)
{
    if (built)
        return Operand::fromArray(std::move(*built));
    limitMet(Problem::EvaluationArrayTooLarge);
    return Operand::error(ErrorCode::Num);
}

std::optional<Problem> parseLimitProblem(ParseResult::Limit limit, Problem tooLong)
{
    switch (limit) {
    case ParseResult::Limit::None: return std::nullopt;
    case ParseResult::Limit::Length: return tooLong;
    case ParseResult::Limit::Nesting: return Problem::EvaluationNestedTooDeeply;
    }
    return std::nullopt;
}

void Evaluator::limitMet(std::optional<Problem> problem)
{
    if (!problem)
        return;
    const std::string cell = cellName(wb.sheet(sheet), base.row, base.col);
    auto &limits = wb.evaluationLimits;
    if (limits.empty() || limits.back().detail() != cell)
        limits.emplace_back(*problem, cell);
}

Operand Evaluator::evaluateFormulaRoot(const FormulaNode &root)
{
    const FormulaNode *outer = m_root;
    if (!outer)
        m_nameValues.clear();
    m_root = &root;
    Operand result = evaluate(root);
    m_root = outer;
    return result;
}

Operand Evaluator::evaluate(const FormulaNode &n)
{
    struct DepthGuard {
        int &d;
        explicit DepthGuard(int &depth) : d(++depth) {}
        ~DepthGuard() { --d; }
    } guard(m_depth);
    if (m_depth > kMaxEvalDepth) {
        limitMet(Problem::EvaluationTooDeep);
        return Operand::error(ErrorCode::Value);
    }

    using Kind = FormulaNode::Kind;
    switch (n.kind) {
    case Kind::Number: return Operand::number(n.number);
    case Kind::String: return Operand::of(Value::str(n.text));
    case Kind::Bool: return Operand::of(Value::boolean(n.boolean));
    case Kind::Error: return Operand::error(n.error);
    case Kind::Missing: return Operand::of(Value::empty());
    case Kind::RefError: return Operand::error(ErrorCode::Ref);
    case Kind::Ref:
    case Kind::Area: return evalReference(n);
    case Kind::Name: return evalName(n);
    case Kind::Func: return evalFunction(n);
    case Kind::Op: return evalOp(n);
    case Kind::Paren: return n.args.empty() ? Operand::error(ErrorCode::Value) : evaluate(*n.args[0]);
    case Kind::Array: {
        ValueArray a;
        a.cols = n.arrayCols > 0 ? n.arrayCols : 1;
        a.rows = static_cast<int32_t>(n.args.size()) / a.cols;
        for (const auto &e : n.args) {
            Operand v = evaluate(*e);
            a.cells.push_back(v.isScalar() ? v.value : Value::err(ErrorCode::Value));
        }
        return Operand::fromArray(std::move(a));
    }
    }
    return Operand::error(ErrorCode::Value);
}

namespace {

CellRange rangeOf(const FormulaNode &n)
{
    CellRange range = n.kind == FormulaNode::Kind::Ref ? CellRange{{n.a.row, n.a.col}, {n.a.row, n.a.col}}
                                                        : normalized(n.a, n.b);
    if (n.wholeCols) {
        range.first.row = 0;
        range.last.row = kMaxRows - 1;
    }
    if (n.wholeRows) {
        range.first.col = 0;
        range.last.col = kMaxCols - 1;
    }
    return range;
}

} // namespace

namespace {

std::string_view fileNameOf(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The book "[1]" (an .xlsx reference by number) or "[C:\dir\book.xls]" (by path, as .xls
// files write it) among the workbook's external books.
const ExternalBook *externalBook(const Workbook &wb, std::string_view book)
{
    if (book.size() < 3 || book.front() != '[' || book.back() != ']')
        return nullptr;
    book = book.substr(1, book.size() - 2);
    if (book.find_first_not_of("0123456789") == std::string_view::npos) {
        const size_t index = static_cast<size_t>(std::stoul(std::string(book)));
        return index >= 1 && index <= wb.externalBooks.size() ? &wb.externalBooks[index - 1] : nullptr;
    }
    for (const ExternalBook &b : wb.externalBooks) {
        if (equalsNoCase(b.target, book))
            return &b;
    }
    for (const ExternalBook &b : wb.externalBooks) {
        if (equalsNoCase(fileNameOf(b.target), fileNameOf(book)))
            return &b;
    }
    return nullptr;
}

} // namespace

// A reference into another workbook gives the values the file keeps of it, as an array
// (one value for one cell); the other workbook is never opened.
Operand Evaluator::evalExternal(const FormulaNode &n)
{
    const ExternalBook *book = externalBook(wb, n.book);
    if (!book || !n.sheetLast.empty())
        return Operand::error(ErrorCode::Ref);
    size_t sheetIdx = book->sheetNames.size();
    for (size_t i = 0; i < book->sheetNames.size(); ++i) {
        if (equalsNoCase(book->sheetNames[i], n.sheet))
            sheetIdx = i;
    }
    if (sheetIdx >= book->cells.size())
        return Operand::error(ErrorCode::Ref);
    const auto &cells = book->cells[sheetIdx];
    CellRange range = rangeOf(n);
    // whole rows and columns end where the kept values end
    int32_t lastRow = 0;
    int32_t lastCol = 0;
    for (const auto &c : cells) {
        lastRow = std::max(lastRow, c.row);
        lastCol = std::max(lastCol, c.col);
    }
    range.last.row = std::min(range.last.row, std::max(range.first.row, lastRow));
    range.last.col = std::min(range.last.col, std::max(range.first.col, lastCol));
    ValueArray a;
    a.rows = range.last.row - range.first.row + 1;
    a.cols = range.last.col - range.first.col + 1;
    a.cells.resize(static_cast<size_t>(a.rows) * static_cast<size_t>(a.cols));
    auto it = std::lower_bound(cells.begin(), cells.end(), range.first.row,
                               [](const ExternalBook::CachedCell &c, int32_t row) { return c.row < row; });
    for (; it != cells.end() && it->row <= range.last.row; ++it) {
        if (it->col >= range.first.col && it->col <= range.last.col)
            a.cells[static_cast<size_t>(it->row - range.first.row) * static_cast<size_t>(a.cols) +
                    static_cast<size_t>(it->col - range.first.col)] = it->value;
    }
    if (a.cells.size() == 1)
        return Operand::of(a.cells.front());
    return Operand::fromArray(std::move(a));
}

// A name defined in another workbook ([1]!Costs) gives the kept values of the cells it
// names there; one whose cells the file does not keep, or that it does not know, is #REF!.
Operand Evaluator::evalExternalName(const FormulaNode &n)
{
    const ExternalBook *book = externalBook(wb, n.book);
    if (!book)
        return Operand::error(ErrorCode::Ref);
    int32_t scope = -1;
    if (!n.sheet.empty()) {
        const auto it = std::find_if(book->sheetNames.begin(), book->sheetNames.end(),
                                     [&](const std::string &s) { return equalsNoCase(s, n.sheet); });
        if (it == book->sheetNames.end())
            return Operand::error(ErrorCode::Ref);
        scope = static_cast<int32_t>(it - book->sheetNames.begin());
    }
    const auto d = std::find_if(book->names.begin(), book->names.end(), [&](const DefinedName &x) {
        return x.localSheet == scope && equalsNoCase(x.name, n.text);
    });
    if (d == book->names.end())
        return Operand::error(ErrorCode::Ref);
    const FormulaPtr node = nameFormula(*d);
    if (!node || (node->kind != FormulaNode::Kind::Ref && node->kind != FormulaNode::Kind::Area))
        return Operand::error(ErrorCode::Ref);
    FormulaNode cells = *node;
    cells.book = n.book; // the name's cells are in its own workbook, whatever book they were written with
    return evalExternal(cells);
}

Operand Evaluator::evalReference(const FormulaNode &n)
{
    if (!n.book.empty())
        return evalExternal(n);
    const SheetSpan sheets = referencedSheets(*this, n);
    if (sheets.first < 0)
        return Operand::error(ErrorCode::Ref);
    const CellRange range = rangeOf(n);
    Operand o;
    o.kind = Operand::Kind::Ref;
    o.areas.reserve(static_cast<size_t>(sheets.last - sheets.first + 1));
    for (int32_t s = sheets.first; s <= sheets.last; ++s)
        o.areas.push_back(Area{s, range});
    return o;
}

Operand Evaluator::evalName(const FormulaNode &n)
{
    if (n.inOtherBook())
        return evalExternalName(n);
    if (!m_letNames.empty() && n.sheet.empty()) {
        if (const Operand *bound = letValue(n.text))
            return *bound;
    }
    int32_t scope = sheet;
    if (!n.sheet.empty()) {
        scope = sheetIndex(n.sheet);
        if (scope < 0)
            return Operand::error(ErrorCode::Ref);
    }
    const DefinedName *d = findName(n.text, scope, !n.sheet.empty());
    if (!d && n.sheet.empty() && !wb.tables.empty()) {
        ErrorCode error{};
        if (auto area = resolveTableReference(wb, n.text, sheet, base, error))
            return Operand::ref(*area);
        return Operand::error(error);
    }
    if (!d)
        return Operand::error(ErrorCode::Name);
    // a name met again inside its own value is a loop; chains of names that end are as
    // deep as the evaluation allows
    if (std::find(m_namesUnderway.begin(), m_namesUnderway.end(), d) != m_namesUnderway.end())
        return Operand::error(ErrorCode::Circular);
    const NameUse use{d, sheet, base, arrayMode, element};
    if (const auto known = m_nameValues.find(use); known != m_nameValues.end())
        return known->second;
    const FormulaPtr node = nameFormula(*d);
    if (!node) {
        limitMet(parseLimitProblem(m_names.at(d).limit, Problem::EvaluationNameTooLong));
        return Operand::error(ErrorCode::Name);
    }
    m_namesUnderway.push_back(d);
    Operand r = evaluate(*node);
    m_namesUnderway.pop_back();
    m_nameValues.emplace(use, r);
    return r;
}

FormulaPtr Evaluator::nameFormula(const DefinedName &d)
{
    auto it = m_names.find(&d);
    if (it == m_names.end())
        it = m_names.emplace(&d, parseNameFormula(d.formula)).first;
    return it->second.node;
}

Operand Evaluator::evalOp(const FormulaNode &n)
{
    if (n.args.size() == 1)
        return evalUnary(n.op, evaluate(*n.args[0]));
    if (!isBinaryOperator(n))
        return Operand::error(ErrorCode::Value);
    // A1+A2+...+A4000 or A1:A1:... is a left-leaning chain as deep as it is long: walk
    // its spine in a loop so that only the right-hand operands recurse.
    std::vector<const FormulaNode *> spine;
    const FormulaNode *left = &n;
    while (isBinaryOperator(*left)) {
        spine.push_back(left);
        left = left->args[0].get();
    }
    Operand acc = evaluate(*left);
    for (auto it = spine.rbegin(); it != spine.rend(); ++it)
        acc = evalOperator((*it)->op, acc, evaluate(*(*it)->args[1]), *it == m_root);
    return acc;
}

Operand Evaluator::evalOperator(FormulaOp op, const Operand &a, const Operand &b, bool lastOperation)
{
    switch (op) {
    case FormulaOp::Range: {
        if (!a.isRef() || !b.isRef() || a.areas.size() != 1 || b.areas.size() != 1)
            return a.isError() ? a : (b.isError() ? b : Operand::error(ErrorCode::Value));
        const Area &x = a.areas.front();
        const Area &y = b.areas.front();
        if (x.sheet != y.sheet)
            return Operand::error(ErrorCode::Value);
        Area r{x.sheet,
               {{std::min(x.range.first.row, y.range.first.row), std::min(x.range.first.col, y.range.first.col)},
                {std::max(x.range.last.row, y.range.last.row), std::max(x.range.last.col, y.range.last.col)}}};
        return Operand::ref(r);
    }
    case FormulaOp::Union: {
        if (!a.isRef() || !b.isRef())
            return a.isError() ? a : (b.isError() ? b : Operand::error(ErrorCode::Value));
        Operand r = a;
        r.areas.insert(r.areas.end(), b.areas.begin(), b.areas.end());
        return r;
    }
    case FormulaOp::Intersect: {
        if (!a.isRef() || !b.isRef())
            return a.isError() ? a : (b.isError() ? b : Operand::error(ErrorCode::Value));
        Operand r;
        r.kind = Operand::Kind::Ref;
        for (const Area &x : a.areas) {
            for (const Area &y : b.areas) {
                if (x.sheet != y.sheet)
                    continue;
                CellRange c{{std::max(x.range.first.row, y.range.first.row), std::max(x.range.first.col, y.range.first.col)},
                            {std::min(x.range.last.row, y.range.last.row), std::min(x.range.last.col, y.range.last.col)}};
                if (c.first.row <= c.last.row && c.first.col <= c.last.col)
                    r.areas.push_back(Area{x.sheet, c});
            }
        }
        if (r.areas.empty())
            return Operand::error(ErrorCode::Null);
        return r;
    }
    default: return evalBinary(op, a, b, lastOperation);
    }
}

namespace {

// Element-wise application over arrays of possibly different sizes: a single row or
// column stretches, positions outside a larger shape give #N/A. Nothing when the result
// would pass kMaxArrayBytes: ROW(A:A)*COLUMN(1:1) asks for 17 billion elements.
template <typename Fn>
std::optional<ValueArray> combine(const std::vector<const ValueArray *> &inputs, Fn &&fn)
{
    ValueArray out;
    for (const ValueArray *a : inputs) {
        out.rows = std::max(out.rows, a->rows);
        out.cols = std::max(out.cols, a->cols);
    }
    const size_t elements = static_cast<size_t>(out.rows) * static_cast<size_t>(out.cols);
    if (elements > kMaxArrayBytes / sizeof(Value))
        return std::nullopt;
    size_t bytes = elements * sizeof(Value);
    out.cells.reserve(elements);
    std::vector<Value> row(inputs.size());
    for (int32_t r = 0; r < out.rows; ++r) {
        for (int32_t c = 0; c < out.cols; ++c) {
            bool outside = false;
            for (size_t i = 0; i < inputs.size(); ++i) {
                const ValueArray &a = *inputs[i];
                const int32_t rr = a.rows == 1 ? 0 : r;
                const int32_t cc = a.cols == 1 ? 0 : c;
                if (rr >= a.rows || cc >= a.cols) {
                    outside = true;
                    break;
                }
                row[i] = a.at(rr, cc);
            }
            out.cells.push_back(outside ? Value::err(ErrorCode::NA) : fn(row));
            bytes += out.cells.back().text.size();
            if (bytes > kMaxArrayBytes)
                return std::nullopt;
        }
    }
    return out;
}

} // namespace

// Outside array evaluation an array constant (or an array a function gave) still combines
// element by element, while a reference beside it is reduced to its one value first.
ValueArray Evaluator::elements(const Operand &o)
{
    return arrayMode || !o.isRef() ? toArray(o) : toArray(Operand::of(scalar(o)));
}

Operand Evaluator::evalBinary(FormulaOp op, const Operand &a, const Operand &b, bool lastOperation)
{
    // one cell's value stays one value, also in array evaluation: "1:"&A1 is one text
    if (makesArray(a) || makesArray(b)) {
        const ValueArray x = elements(a);
        const ValueArray y = elements(b);
        return arrayResult(combine({&x, &y}, [op, lastOperation](const std::vector<Value> &v) {
            return scalarBinary(op, v[0], v[1], lastOperation);
        }));
    }
    return Operand::of(scalarBinary(op, scalar(a), scalar(b), lastOperation));
}

bool Evaluator::makesArray(const Operand &o) const
{
    if (o.isArray())
        return true;
    return arrayMode && o.isRef() && (o.areas.size() != 1 || !o.areas.front().range.isSingle());
}

std::optional<Operand> Evaluator::elementwise(const std::vector<Operand> &operands,
                                              const std::function<Value(const std::vector<Value> &)> &fn)
{
    if (std::none_of(operands.begin(), operands.end(), [&](const Operand &o) { return makesArray(o); }))
        return std::nullopt;
    std::vector<ValueArray> arrays;
    arrays.reserve(operands.size());
    for (const Operand &o : operands)
        arrays.push_back(elements(o));
    std::vector<const ValueArray *> inputs;
    for (const ValueArray &a : arrays)
        inputs.push_back(&a);
    return arrayResult(combine(inputs, fn));
}

Operand Evaluator::evalUnary(FormulaOp op, const Operand &a)
{
    auto apply = [op](const Value &v) -> Value {
        if (op == FormulaOp::Plus)
            return v;
        const Number n = toNumber(v);
        if (!n.ok())
            return Value::err(*n.error);
        const double r = op == FormulaOp::Neg ? -n.value : n.value / 100;
        return Value::num(r == 0 ? 0.0 : r);
    };
    if (makesArray(a)) {
        const ValueArray x = toArray(a);
        return arrayResult(combine({&x}, [&](const std::vector<Value> &v) { return apply(v[0]); }));
    }
    if (op == FormulaOp::Plus && a.isRef())
        return a;
    return Operand::of(apply(scalar(a)));
}

Operand Evaluator::evalFunction(const FormulaNode &n)
{
    const std::string_view name = biff::unprefixedFunctionName(n.text);
    const FunctionTable &table = functions();
    auto it = table.find(std::string(name));
    if (it == table.end())
        return Operand::error(ErrorCode::Name);
    const FunctionDef &def = it->second;
    if (!def.info) // not in the catalogue: a fault caught by the catalogue test
        return Operand::error(ErrorCode::Name);
    if (name == "LET") // its names are no values to evaluate
        return evalLet(n);
    const size_t count = n.args.size();
    // .xls caps argument lists at 30; .xlsx allows 255
    const size_t maxArgs = def.info->maxArgs == biff::kManyArgs ? 255 : def.info->maxArgs;
    if (count < def.info->minArgs || count > maxArgs)
        return Operand::error(ErrorCode::Value);
    Args args(*this, n.args, def.info);
    if (auto lifted = liftedCall(def, args))
        return *lifted;
    return def.impl(args);
}

std::optional<Operand> Evaluator::liftedCall(const FunctionDef &def, Args &args)
{
    if (def.lifting == Lifting::None)
        return std::nullopt;
    const bool selector = def.lifting == Lifting::Selector;
    const auto lifts = [&](size_t i) { return !args.missing(i) && (selector || def.info->paramClass(i) == 'V'); };
    const auto takesReferences = [&](size_t i) {
        return !selector && !args.missing(i) && def.info->paramClass(i) == 'R' && args.operand(i).isReferenceArray();
    };
    // a selector alone decides, so that the branches a single value leaves are not computed
    const size_t deciding = selector ? std::min<size_t>(args.size(), 1) : args.size();
    bool any = false;
    for (size_t i = 0; i < deciding && !any; ++i)
        any = (lifts(i) && makesArray(args.operand(i))) || takesReferences(i);
    if (!any)
        return std::nullopt;
    std::vector<size_t> positions;
    std::vector<Operand> lifted;
    // per lifted position: the areas of its array of references, if any (the argument
    // itself takes each in turn)
    std::vector<std::vector<Area>> references;
    for (size_t i = 0; i < args.size(); ++i) {
        if (lifts(i)) {
            positions.push_back(i);
            lifted.push_back(args.operand(i));
            references.emplace_back();
        } else if (takesReferences(i)) {
            // the elements go as their numbers, each standing for its reference in the call
            const Operand &o = args.operand(i);
            ValueArray numbers = *o.array;
            for (size_t k = 0; k < numbers.cells.size(); ++k)
                if (o.areas[k].sheet >= 0)
                    numbers.cells[k] = Value::num(static_cast<double>(k));
            positions.push_back(i);
            lifted.push_back(Operand::fromArray(std::move(numbers)));
            references.push_back(o.areas);
        } else if (!args.missing(i)) {
            args.operand(i); // computed once, before the elements take their turns
        }
    }
    // the branches go with a selector as the arrays they are (CHOOSE({1,2},B1:B9,A1:A9))
    const bool saved = arrayMode;
    arrayMode = arrayMode || selector;
    std::vector<Operand> results; // of a function giving references, each element's
    std::optional<Operand> result = elementwise(lifted, [&](const std::vector<Value> &values) {
        for (size_t k = 0; k < positions.size(); ++k) {
            if (!references[k].empty() && values[k].isNumber())
                args.setReference(positions[k], references[k][static_cast<size_t>(values[k].number)]);
            else
                args.setElement(positions[k], values[k]);
        }
        if (def.lifting != Lifting::References)
            return scalar(def.impl(args));
        results.push_back(def.impl(args));
        return Value::num(static_cast<double>(results.size() - 1));
    });
    arrayMode = saved;
    if (def.lifting == Lifting::References && result && result->isArray())
        return referenceArray(*result->array, results);
    return result;
}

// The references the elements of a call to OFFSET or INDIRECT gave, `numbered` holding
// each element's place in `results` (or the error that took its place).
Operand Evaluator::referenceArray(const ValueArray &numbered, const std::vector<Operand> &results)
{
    ValueArray values = numbered;
    Operand out;
    out.kind = Operand::Kind::Array;
    out.areas.resize(values.cells.size(), Area{-1, {}});
    for (size_t k = 0; k < values.cells.size(); ++k) {
        Value &v = values.cells[k];
        if (!v.isNumber())
            continue;
        const Operand &r = results[static_cast<size_t>(v.number)];
        if (!r.isRef() || r.areas.size() != 1) {
            v = r.isError() ? r.value : Value::err(ErrorCode::Value);
            continue;
        }
        const Area &a = r.areas.front();
        out.areas[k] = a;
        v = a.range.isSingle() ? cellValue(a.sheet, a.range.first.row, a.range.first.col) : Value::err(ErrorCode::Value);
    }
    out.array = std::make_shared<const ValueArray>(std::move(values));
    return out;
}

// ---------------------------------------------------------------- recalculation

namespace {

void storeResult(Workbook &wb, Cell &c, const Value &v, bool circular)
{
    c.circular = circular;
    c.unreadableNumber = false;
    c.kind = v.kind == CellKind::Empty ? CellKind::Number : v.kind;
    c.number = v.kind == CellKind::Number || v.kind == CellKind::Bool ? v.number : 0;
    c.error = v.kind == CellKind::Error ? v.error : ErrorCode::Null;
    c.text = v.kind == CellKind::Text ? wb.addString(v.text) : 0;
}

class Recalculator {
public:
    explicit Recalculator(Workbook &wb) : m_workbook(wb), m_evaluator(wb, 0, {}, &m_state)
    {
        m_state.evaluatePending = [this](int32_t entry) { return evaluateOutOfTurn(entry); };
        m_state.evaluateArrayCell = [this](int32_t anchor, int32_t sheet, CellAddr cell) {
            return evaluateArrayCell(anchor, sheet, cell);
        };
    }

    void run()
    {
        collect();
        m_state.iterating = m_workbook.iteration.enabled;
        pass();
        if (!m_state.iterating || !m_state.cycleSeen)
            return;
        // circular references: again with the values of the round before, until they settle
        const int rounds = std::clamp(m_workbook.iteration.maxIterations, 1, Workbook::Iteration::kMaxIterations);
        size_t lastRound = m_evaluations;
        for (int round = 1; round < rounds && m_evaluations + lastRound <= kMaxEvaluations; ++round) {
            const size_t start = m_evaluations;
            const std::vector<Value> before = formulaValues();
            for (auto &e : m_state.entries)
                e.status = RecalcState::Status::Pending;
            m_state.cycleSeen = false;
            pass();
            lastRound = m_evaluations - start;
            const std::vector<Value> after = formulaValues();
            double change = 0;
            for (size_t i = 0; i < before.size(); ++i) {
                if (before[i].isNumber() && after[i].isNumber())
                    change = std::max(change, std::fabs(after[i].number - before[i].number));
                else if (!(before[i] == after[i]))
                    change = std::numeric_limits<double>::infinity();
            }
            if (change < m_workbook.iteration.maxChange)
                break;
        }
    }

private:
    Workbook &m_workbook;
    RecalcState m_state;

    // Parsed trees stay with their formulas for the next recalculation, within a budget of
    // formula text: a tree takes some 80 times the memory of its text, and a file of
    // thousands of formulas of 8,192 characters would otherwise keep gigabytes of trees.
    static constexpr size_t kMaxCachedFormulaText = 8 << 20;
    size_t m_cachedText = 0; // text of the formulas whose trees are kept

    std::shared_ptr<const FormulaNode> parsed(const Formula &f)
    {
        if (f.parsed)
            return f.parsed;
        ParseResult r = parseFormula(f.text.str());
        if (r.ok() && m_cachedText + f.text.size() <= kMaxCachedFormulaText) {
            m_cachedText += f.text.size();
            f.parsed = r.node;
        }
        return r.node;
    }

    // The rounds of iterative calculation stop within a bound of the work of one
    // recalculation, so that a file asking for many rounds over many formulas cannot hold
    // the program for minutes: every formula computed counts, those computed again after
    // their first computation went void too.
    static constexpr size_t kMaxEvaluations = 20'000'000;
    size_t m_evaluations = 0;
    Evaluator m_evaluator;
    int m_outOfTurn = 0; // nesting of formulas computed before their turn

    void pass()
    {
        for (size_t i = 0; i < m_state.entries.size(); ++i) {
            const auto &e = m_state.entries[i];
            if (e.anchor == static_cast<int32_t>(i) && e.status == RecalcState::Status::Pending)
                runFrom(static_cast<int32_t>(i));
        }
    }

    std::vector<Value> formulaValues()
    {
        std::vector<Value> out;
        out.reserve(m_state.entries.size());
        for (const auto &e : m_state.entries)
            out.push_back(m_workbook.value(e.sheet, e.row, e.col));
        return out;
    }

    // A formula read before its turn is computed there and then, within a depth the stack
    // affords; deeper, the evaluation under way is void, and the formula and those on the
    // way to it take their turns on the work stack (a chain of 60,000 INDIRECTs, or of
    // lookups each reading the row before in a block that holds the whole chain, is
    // computed whole, each formula at most twice).
    static constexpr int kMaxOutOfTurn = 64;
    bool evaluateOutOfTurn(int32_t entry)
    {
        if (m_state.voided)
            return false;
        if (m_outOfTurn >= kMaxOutOfTurn) {
            m_state.voided = true;
            m_state.unmet = entry;
            return false;
        }
        ++m_outOfTurn;
        const int32_t sheet = m_evaluator.sheet;
        const CellAddr base = m_evaluator.base;
        const bool arrayMode = m_evaluator.arrayMode;
        const std::optional<CellAddr> element = m_evaluator.element;
        m_state.activate(entry);
        const bool complete = evaluateEntry(entry);
        if (complete) // else it stays on the way to the formula not computed yet
            m_state.deactivate(RecalcState::Status::Done);
        m_evaluator.sheet = sheet;
        m_evaluator.base = base;
        m_evaluator.arrayMode = arrayMode;
        m_evaluator.element = element;
        --m_outOfTurn;
        return complete;
    }

    // A cell of a multi-cell array formula, read by a formula the array formula waits for
    // (queued below it on the work stack) or while the array formula is being computed, is
    // computed alone: the ranges and arrays the formula meets give their element at the
    // cell's place in the array's range. B9 of {=E9:E16+E9:E16} over B9:B16 reads E9
    // alone, so that E15 = C3-B9 in the range the array reads is no circle. A cell read
    // again while it is computed so closes a circle, the array formula part of it. Nothing
    // when the array formula is a single cell, or too deep.
    std::vector<std::pair<int32_t, CellAddr>> m_arrayCells; // the cells being computed so
    std::optional<Value> evaluateArrayCell(int32_t anchor, int32_t sheet, CellAddr cell)
    {
        if (m_state.iterating || m_state.voided || m_outOfTurn >= kMaxOutOfTurn)
            return std::nullopt;
        const RecalcState::Entry a = m_state.entries[static_cast<size_t>(anchor)];
        const Formula *f = formulaOf(a, nullptr);
        if (!f || !f->array || f->dynamic || f->arrayRange.isSingle())
            return std::nullopt;
        const std::pair<int32_t, CellAddr> key{sheet, cell};
        if (std::find(m_arrayCells.begin(), m_arrayCells.end(), key) != m_arrayCells.end())
            return std::nullopt;
        const auto tree = parsed(*f);
        if (!tree)
            return std::nullopt;
        ++m_outOfTurn;
        m_arrayCells.push_back(key);
        const int32_t savedSheet = m_evaluator.sheet;
        const CellAddr savedBase = m_evaluator.base;
        const bool savedArrayMode = m_evaluator.arrayMode;
        const bool queued = a.status == RecalcState::Status::Queued;
        if (queued) // a formula read on the way back to it is then in the circle with it
            m_state.activate(anchor);
        const std::optional<CellAddr> savedElement = m_evaluator.element;
        m_evaluator.sheet = sheet;
        m_evaluator.base = cell;
        m_evaluator.arrayMode = false;
        m_evaluator.element = CellAddr{cell.row - f->arrayRange.first.row, cell.col - f->arrayRange.first.col};
        const Value v = m_evaluator.scalar(m_evaluator.evaluateFormulaRoot(*tree));
        m_evaluator.element = savedElement;
        if (queued && !m_state.voided) // a void evaluation leaves it on the way, as evaluateOutOfTurn does
            m_state.deactivate(RecalcState::Status::Queued);
        m_evaluator.sheet = savedSheet;
        m_evaluator.base = savedBase;
        m_evaluator.arrayMode = savedArrayMode;
        m_arrayCells.pop_back();
        --m_outOfTurn;
        return v;
    }

    // Frames are strictly last-in first-out, so the areas they read share one buffer: a
    // frame's are areas[areaBegin, areaEnd) and are dropped with the frame. The formulas
    // inside an area are visited one at a time when the frame needs the next one, never
    // listed: 40,000 cells each reading all the cells below would list 800 million.
    struct Frame {
        int32_t entry;
        size_t areaBegin;
        size_t areaEnd;
        size_t area;          // the area being visited
        bool inArea = false;  // column and position are set for it
        std::map<int32_t, std::vector<RecalcState::Pos>>::const_iterator column;
        size_t position = 0;  // into the column's formulas
    };
    std::vector<Area> m_areas;

    void collect()
    {
        m_state.bySheet.resize(static_cast<size_t>(m_workbook.sheetCount()));
        m_state.bySlot.resize(static_cast<size_t>(m_workbook.sheetCount()));
        for (int32_t s = 0; s < m_workbook.sheetCount(); ++s) {
            Sheet &sh = m_workbook.sheet(s);
            auto &positions = m_state.bySheet[static_cast<size_t>(s)];
            auto &slots = m_state.bySlot[static_cast<size_t>(s)];
            slots.assign(sh.formulas.size(), RecalcState::kNoEntry);
            std::vector<int32_t> anchors;
            for (int32_t r = 0; r < sh.rowCount(); ++r) {
                for (const Cell &c : std::as_const(sh).row(r)) {
                    if (c.formula < 0 || static_cast<size_t>(c.formula) >= sh.formulas.size())
                        continue;
                    const Formula &f = sh.formulas[static_cast<size_t>(c.formula)];
                    if (f.parsed)
                        m_cachedText += f.text.size();
                    const auto idx = static_cast<int32_t>(m_state.entries.size());
                    int32_t &slot = slots[static_cast<size_t>(c.formula)];
                    if (f.array && f.arrayRange.first == CellAddr{r, c.col}) {
                        anchors.push_back(idx);
                        slot = idx; // the other cells of the range read through their anchor
                    } else if (!f.array) {
                        slot = slot == RecalcState::kNoEntry ? idx : RecalcState::kSharedSlot;
                    }
                    m_state.entries.push_back({s, r, c.col, idx});
                    positions.push_back({r, c.col, idx});
                }
            }
            // The other cells of an array formula's range take their values from its anchor:
            // whoever reads them depends on the anchor.
            std::vector<RecalcState::Pos> members;
            for (const int32_t anchor : anchors) {
                const RecalcState::Entry a = m_state.entries[static_cast<size_t>(anchor)]; // a copy: entries grow below
                const Cell *anchorCell = sh.find(a.row, a.col);
                const CellRange range = sh.formulas[static_cast<size_t>(anchorCell->formula)].arrayRange;
                for (int32_t r = range.first.row; r <= std::min(range.last.row, sh.rowCount() - 1); ++r) {
                    for (const Cell &c : std::as_const(sh).row(r)) {
                        if (c.col < range.first.col || c.col > range.last.col || (r == a.row && c.col == a.col))
                            continue;
                        if (c.formula >= 0 && c.formula != anchorCell->formula)
                            continue;
                        const int32_t existing = c.formula >= 0 ? m_state.find(s, r, c.col) : -1;
                        if (existing >= 0) {
                            m_state.entries[static_cast<size_t>(existing)].anchor = anchor;
                            continue;
                        }
                        const auto idx = static_cast<int32_t>(m_state.entries.size());
                        m_state.entries.push_back({s, r, c.col, anchor});
                        members.push_back({r, c.col, idx});
                    }
                }
            }
            if (!members.empty()) {
                positions.insert(positions.end(), members.begin(), members.end());
                std::sort(positions.begin(), positions.end(), [](const RecalcState::Pos &x, const RecalcState::Pos &y) {
                    return x.row != y.row ? x.row < y.row : x.col < y.col;
                });
            }
            auto &columns = m_state.byColumn.emplace_back();
            for (const RecalcState::Pos &p : positions)
                columns[p.col].push_back(p); // rows arrive in ascending order
        }
    }

    // The next formula (its anchor) the frame's formula reads; -1 when none is left.
    int32_t nextDependency(Frame &f)
    {
        for (;;) {
            if (f.inArea) {
                const Area &a = m_areas[f.area];
                const auto &columns = m_state.byColumn[static_cast<size_t>(a.sheet)];
                while (f.column != columns.end() && f.column->first <= a.range.last.col) {
                    const auto &formulas = f.column->second;
                    if (f.position < formulas.size() && formulas[f.position].row <= a.range.last.row)
                        return m_state.entries[static_cast<size_t>(formulas[f.position++].entry)].anchor;
                    if (++f.column != columns.end())
                        f.position = firstAtOrBelow(f.column->second, a.range.first.row);
                }
                f.inArea = false;
                ++f.area;
            }
            if (f.area >= f.areaEnd)
                return -1;
            const Area &a = m_areas[f.area];
            const auto &columns = m_state.byColumn[static_cast<size_t>(a.sheet)];
            f.column = columns.lower_bound(a.range.first.col);
            if (f.column != columns.end())
                f.position = firstAtOrBelow(f.column->second, a.range.first.row);
            f.inArea = true;
        }
    }

    static size_t firstAtOrBelow(const std::vector<RecalcState::Pos> &formulas, int32_t row)
    {
        return static_cast<size_t>(std::lower_bound(formulas.begin(), formulas.end(), row,
                                                    [](const RecalcState::Pos &p, int32_t r) { return p.row < r; }) -
                                   formulas.begin());
    }

    // The formulas a tree reads, walked with a list of its own (trees hold chains as long
    // as the formula); each name is followed once, within a bound. OFFSET's base is a
    // position, not a value it reads: the cells it moves to are met when it is computed.
    void collectDeps(const FormulaNode &root, int32_t sheet, std::vector<Area> &areas)
    {
        using Kind = FormulaNode::Kind;
        std::vector<const FormulaNode *> pending{&root};
        std::unordered_set<const DefinedName *> followed;
        while (!pending.empty()) {
            const FormulaNode &n = *pending.back();
            pending.pop_back();
            if (n.kind == Kind::Ref || n.kind == Kind::Area) {
                m_evaluator.sheet = sheet;
                const SheetSpan span = referencedSheets(m_evaluator, n);
                if (span.first < 0)
                    continue;
                const CellRange range = rangeOf(n);
                for (int32_t s = span.first; s <= span.last; ++s) {
                    if (static_cast<size_t>(s) < m_state.byColumn.size())
                        areas.push_back(Area{s, range});
                }
                continue;
            }
            if (n.kind == Kind::Name && n.book.empty()) {
                const int32_t scope = n.sheet.empty() ? sheet : m_evaluator.sheetIndex(n.sheet);
                const DefinedName *d = m_evaluator.findName(n.text, scope, !n.sheet.empty());
                if (d) {
                    // each name once, and no more names than an evaluation can pass through:
                    // what lies beyond is met when the formula is computed
                    if (followed.size() >= static_cast<size_t>(kMaxEvalDepth) || !followed.insert(d).second)
                        continue;
                    if (const FormulaPtr name = m_evaluator.nameFormula(*d))
                        pending.push_back(name.get());
                } else if (!d && n.sheet.empty() && !m_workbook.tables.empty()) {
                    ErrorCode error{};
                    if (auto area = resolveTableReference(m_workbook, n.text, sheet, m_evaluator.base, error))
                        areas.push_back(*area);
                }
                continue;
            }
            // children in reverse, so that they are visited in the order they are written
            for (auto child = n.args.rbegin(); child != n.args.rend(); ++child) {
                if (*child && !isOffsetBase(n, **child))
                    pending.push_back(child->get());
            }
        }
    }

    static bool isOffsetBase(const FormulaNode &call, const FormulaNode &arg)
    {
        return call.kind == FormulaNode::Kind::Func && &arg == call.args.front().get() &&
               (arg.kind == FormulaNode::Kind::Ref || arg.kind == FormulaNode::Kind::Area) &&
               biff::unprefixedFunctionName(call.text) == "OFFSET";
    }

    const Formula *formulaOf(const RecalcState::Entry &e, Cell **cellOut)
    {
        Sheet &sh = m_workbook.sheet(e.sheet);
        Cell *c = sh.find(e.row, e.col);
        if (cellOut)
            *cellOut = c;
        if (!c || c->formula < 0 || static_cast<size_t>(c->formula) >= sh.formulas.size())
            return nullptr;
        return &sh.formulas[static_cast<size_t>(c->formula)];
    }

    // A formula on the work stack, with the areas its references name. Those areas may
    // hold formulas that read it back without making a circle (a lookup that reads other
    // rows of its own block): the walk only queues the formulas it meets, and which of
    // them are read first is left to the computation. One whose computation went void
    // stays Active: it demands the formula above it.
    void push(std::vector<Frame> &stack, int32_t entry)
    {
        auto &e = m_state.entries[static_cast<size_t>(entry)];
        if (e.status != RecalcState::Status::Active)
            e.status = RecalcState::Status::Queued;
        Frame f{entry, m_areas.size(), 0, m_areas.size()};
        m_evaluator.base = {e.row, e.col}; // a table's "this row" depends on the formula's place
        if (const Formula *formula = formulaOf(e, nullptr)) {
            if (const auto tree = parsed(*formula))
                collectDeps(*tree, e.sheet, m_areas);
        }
        f.areaEnd = m_areas.size();
        stack.push_back(f);
    }

    void runFrom(int32_t start)
    {
        std::vector<Frame> stack;
        push(stack, start);
        while (!stack.empty()) {
            const int32_t d = nextDependency(stack.back());
            if (d >= 0) {
                if (m_state.entries[static_cast<size_t>(d)].status == RecalcState::Status::Pending)
                    push(stack, d);
                continue;
            }
            const int32_t entry = stack.back().entry;
            const RecalcState::Status status = m_state.entries[static_cast<size_t>(entry)].status;
            if (status == RecalcState::Status::Queued)
                m_state.activate(entry);
            if (status != RecalcState::Status::Done && !evaluateEntry(entry)) {
                // It read, too deep, a formula not computed yet: the formulas it was computing
                // out of turn on the way there stay on the way as frames of their own, that
                // formula goes on top, and each is computed again once the ones above are.
                const auto way = static_cast<size_t>(m_state.entries[static_cast<size_t>(entry)].activeAt) + 1;
                for (size_t i = way; i < m_state.active.size(); ++i)
                    push(stack, m_state.active[i]);
                m_state.voided = false;
                push(stack, std::exchange(m_state.unmet, -1));
                continue;
            }
            m_areas.resize(stack.back().areaBegin);
            stack.pop_back();
            if (status != RecalcState::Status::Done) // else a reader computed it meanwhile
                m_state.deactivate(RecalcState::Status::Done);
        }
    }

    // The workbook keeps every distinct text a result holds: past kMaxResultText a text
    // result is #VALUE!, so that a million cells of long texts cannot take gigabytes.
    size_t m_resultText = 0;
    void store(Cell &cell, const Value &v, bool circular)
    {
        if (v.isText() && m_resultText + v.text.size() > kMaxResultText) {
            m_evaluator.limitMet(Problem::EvaluationTextTooLarge);
            storeResult(m_workbook, cell, Value::err(ErrorCode::Value), circular);
            return;
        }
        const size_t known = m_workbook.stringCount();
        storeResult(m_workbook, cell, v, circular);
        if (m_workbook.stringCount() > known)
            m_resultText += v.text.size();
    }

    // ------------------------------------------------------------ spilling
    // A dynamic-array formula's result fills the range from its cell right and down. The
    // cells are written in place while the pass runs only when the range is the one the
    // formula had and the sheet holds its cells: a reader may be walking the sheet's rows
    // meanwhile. A range that moves, or needs cells the sheet lacks, changes after the
    // pass (applySpills), and the workbook is computed again with it.
    struct Spill {
        int32_t sheet;
        CellAddr anchor;
        int32_t slot;
        ValueArray values;
    };
    std::vector<Spill> m_spills;

    static CellRange spillRange(CellAddr anchor, const ValueArray &values)
    {
        return {anchor, {anchor.row + values.rows - 1, anchor.col + values.cols - 1}};
    }

    static bool fitsSheet(const CellRange &r) { return r.last.row < kMaxRows && r.last.col < kMaxCols; }

    // Calls fn(cell) for the cells the sheet holds in `range` but its first, without adding any.
    template <typename Fn> static void eachHeldCell(Sheet &sh, const CellRange &range, Fn &&fn)
    {
        for (int32_t r = range.first.row; r <= std::min(range.last.row, sh.rowCount() - 1); ++r) {
            const std::span<Cell> cells = sh.cellsIn(r);
            auto it = std::lower_bound(cells.begin(), cells.end(), range.first.col,
                                       [](const Cell &c, int32_t col) { return c.col < col; });
            for (; it != cells.end() && it->col <= range.last.col; ++it) {
                if (r != range.first.row || it->col != range.first.col)
                    fn(r, *it);
            }
        }
    }

    // Whether a cell stands in the way of a spill into `target`: a formula, or a value
    // other than one the formula spilled there before.
    static bool spillBlocked(Sheet &sh, const CellRange &target, const CellRange &before)
    {
        bool blocked = !fitsSheet(target);
        if (!blocked) {
            eachHeldCell(sh, target, [&](int32_t r, const Cell &c) {
                blocked = blocked || c.formula >= 0 ||
                          (c.kind != CellKind::Empty && !(c.spilled && before.contains({r, c.col})));
            });
        }
        return blocked;
    }

    void spill(const RecalcState::Entry &e, int32_t slot, const ValueArray &values, bool inCircle)
    {
        Sheet &sh = m_workbook.sheet(e.sheet);
        const CellAddr anchor{e.row, e.col};
        const CellRange before = sh.formulas[static_cast<size_t>(slot)].arrayRange;
        const CellRange target = spillRange(anchor, values);
        if (target == before) {
            size_t held = 0;
            bool free = true;
            eachHeldCell(sh, target, [&](int32_t, const Cell &c) {
                ++held;
                free = free && c.formula < 0 && c.spilled;
            });
            if (free && held + 1 == static_cast<size_t>(values.rows) * static_cast<size_t>(values.cols)) {
                store(*sh.find(e.row, e.col), values.cells.front(), inCircle);
                eachHeldCell(sh, target, [&](int32_t r, Cell &c) {
                    store(c, values.at(r - anchor.row, c.col - anchor.col), inCircle);
                });
                return;
            }
        }
        const bool blocked = spillBlocked(sh, target, before);
        store(*sh.find(e.row, e.col), blocked ? Value::err(ErrorCode::Spill) : values.cells.front(), inCircle);
        m_spills.push_back({e.sheet, anchor, slot, values});
    }

public:
    // The spills that changed their range during the pass, made; whether any cell moved.
    bool applySpills()
    {
        bool moved = false;
        for (const Spill &s : m_spills) {
            Sheet &sh = m_workbook.sheet(s.sheet);
            const CellRange before = sh.formulas[static_cast<size_t>(s.slot)].arrayRange;
            const CellRange target = spillRange(s.anchor, s.values);
            const bool blocked = spillBlocked(sh, target, before);
            const CellRange after = blocked ? CellRange{s.anchor, s.anchor} : target;
            eachHeldCell(sh, before, [&](int32_t r, Cell &c) {
                if (c.spilled && c.formula < 0 && !after.contains({r, c.col})) {
                    c.kind = CellKind::Empty;
                    c.number = 0;
                    c.text = 0;
                    c.error = ErrorCode::Null;
                    c.spilled = false;
                }
            });
            if (!blocked) {
                for (int32_t r = 0; r < s.values.rows; ++r) {
                    for (int32_t c = 0; c < s.values.cols; ++c) {
                        if (r == 0 && c == 0)
                            continue;
                        moved = moved || !sh.find(s.anchor.row + r, s.anchor.col + c);
                        Cell &cell = sh.at(s.anchor.row + r, s.anchor.col + c);
                        store(cell, s.values.at(r, c), false);
                        cell.spilled = true;
                    }
                }
            }
            moved = moved || !(after == before);
            sh.formulas[static_cast<size_t>(s.slot)].arrayRange = after;
        }
        m_spills.clear();
        return moved;
    }

private:
    // Computes a formula and stores its result; false, storing nothing, when the
    // evaluation turned out void.
    bool evaluateEntry(int32_t entry)
    {
        ++m_evaluations;
        const auto e = m_state.entries[static_cast<size_t>(entry)];
        const Formula *f = formulaOf(e, nullptr);
        if (!f)
            return true;
        const auto tree = parsed(*f);
        const FormulaNode *node = tree.get();
        const bool array = f->array;
        const CellRange arrayRange = f->arrayRange;
        const int32_t slot = m_workbook.sheet(e.sheet).find(e.row, e.col)->formula;
        m_evaluator.sheet = e.sheet;
        m_evaluator.base = {e.row, e.col};
        m_evaluator.arrayMode = array;
        m_evaluator.element.reset();
        if (!node) // a rare path: parsed again only to say which bound it met
            m_evaluator.limitMet(parseLimitProblem(parseFormula(f->text.str()).limit, Problem::FormulaTooLong));
        if (f->unreadable)
            m_evaluator.limitMet(Problem::EvaluationFormulaUnreadable);
        Operand result = node ? m_evaluator.evaluateFormulaRoot(*node) : Operand::error(ErrorCode::Name);
        m_evaluator.arrayMode = false;
        if (m_state.voided)
            return false;
        // Reading the result's cells may meet formulas not computed yet as well, and may
        // close a circle (=A2 in A1 and =A1 in A2): whether it is one is known after.
        const auto circular = [&] { return m_state.entries[static_cast<size_t>(entry)].circular && !m_state.iterating; };
        static const Value zero = Value::num(0);
        Sheet &sh = m_workbook.sheet(e.sheet);
        if (!array) {
            const Value v = m_evaluator.scalar(result);
            if (m_state.voided)
                return false;
            const bool inCircle = circular();
            store(*sh.find(e.row, e.col), inCircle ? zero : v, inCircle);
            return true;
        }
        const ValueArray values = m_evaluator.toArray(result);
        if (m_state.voided)
            return false;
        const bool inCircle = circular();
        if (f->dynamic) {
            spill(e, slot, inCircle ? ValueArray{1, 1, {zero}} : values, inCircle);
            return true;
        }
        // the cells the sheet holds in the range, not every place of it: a range over the
        // whole sheet has 17 billion places
        for (int32_t r = arrayRange.first.row; r <= std::min(arrayRange.last.row, sh.rowCount() - 1); ++r) {
            const std::span<Cell> cells = sh.cellsIn(r);
            auto it = std::lower_bound(cells.begin(), cells.end(), arrayRange.first.col,
                                       [](const Cell &c, int32_t col) { return c.col < col; });
            for (; it != cells.end() && it->col <= arrayRange.last.col; ++it) {
                if (it->formula >= 0 && it->formula != slot)
                    continue;
                const int32_t rr = values.rows == 1 ? 0 : r - arrayRange.first.row;
                const int32_t cc = values.cols == 1 ? 0 : it->col - arrayRange.first.col;
                const Value v = inCircle ? zero : rr < values.rows && cc < values.cols ? values.at(rr, cc) : Value::err(ErrorCode::NA);
                store(*it, v, inCircle);
            }
        }
        return true;
    }
};

} // namespace

} // namespace detail

void recalculate(Workbook &wb, const FormulaLocale &locale)
{
    const detail::LocaleScope scope(locale);
    // Spills that moved leave cells that read them to be computed again; spills that
    // keep moving each other stop after a few rounds.
    constexpr int kMaxSpillRounds = 8;
    try {
        for (int round = 0; round < kMaxSpillRounds; ++round) {
            wb.evaluationLimits.clear();
            detail::Recalculator recalculator(wb);
            recalculator.run();
            if (!recalculator.applySpills())
                break;
        }
    } catch (const std::bad_alloc &) {
        throw Error(Problem::EvaluationOutOfMemory);
    }
    wb.needsRecalc = false;
}

Value evaluateFormula(Workbook &wb, int32_t sheet, std::string_view text, CellAddr base, const FormulaLocale &locale)
{
    recalculateIfNeeded(wb, locale);
    const detail::LocaleScope scope(locale);
    ParseResult parsed = parseFormula(text);
    if (!parsed.ok())
        return Value::err(ErrorCode::Name);
    detail::Evaluator ev(wb, sheet, base);
    detail::Operand o;
    try {
        o = ev.evaluateFormulaRoot(*parsed.node);
    } catch (const std::bad_alloc &) {
        throw Error(Problem::EvaluationOutOfMemory);
    }
    switch (o.kind) {
    case detail::Operand::Kind::Scalar: return o.value;
    case detail::Operand::Kind::Array:
        return o.array->cells.empty() ? Value::err(ErrorCode::Value) : o.array->cells.front();
    case detail::Operand::Kind::Ref: {
        if (o.areas.size() != 1)
            return Value::err(ErrorCode::Value);
        const auto &a = o.areas.front();
        return ev.cellValue(a.sheet, a.range.first.row, a.range.first.col);
    }
    }
    return Value::err(ErrorCode::Value);
}

} // namespace xl
