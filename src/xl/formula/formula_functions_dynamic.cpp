// The functions of Excel 365's dynamic arrays: LET, SEQUENCE, UNIQUE, FILTER, SORT,
// SORTBY, TAKE, DROP, CHOOSECOLS, CHOOSEROWS, VSTACK, HSTACK, and ANCHORARRAY (A1#, the
// range a formula spills into). Their arrays spill from a dynamic-array formula's cell
// (see the recalculation); inside other formulas they are arrays like any other.

#include "xl/formula/formula_eval_p.h"

#include <algorithm>
#include <numeric>

namespace xl::detail {

// ---------------------------------------------------------------- LET

namespace {

std::string_view withoutParameterPrefix(std::string_view name)
{
    constexpr std::string_view prefix = "_xlpm.";
    if (name.size() > prefix.size() && equalsNoCase(name.substr(0, prefix.size()), prefix))
        name.remove_prefix(prefix.size());
    return name;
}

} // namespace

const Operand *Evaluator::letValue(std::string_view name) const
{
    name = withoutParameterPrefix(name);
    for (auto it = m_letNames.rbegin(); it != m_letNames.rend(); ++it) {
        if (equalsNoCase(it->first, name))
            return &it->second;
    }
    return nullptr;
}

Operand Evaluator::evalLet(const FormulaNode &n)
{
    if (n.args.size() % 2 == 0)
        return Operand::error(ErrorCode::Value);
    const size_t outer = m_letNames.size();
    Operand result = Operand::error(ErrorCode::Name);
    bool named = true;
    for (size_t i = 0; i + 1 < n.args.size() && named; i += 2) {
        const FormulaNode &name = *n.args[i];
        named = name.kind == FormulaNode::Kind::Name && name.sheet.empty() && name.book.empty();
        if (named) {
            Operand value = evaluate(*n.args[i + 1]);
            m_letNames.emplace_back(std::string(withoutParameterPrefix(name.text)), std::move(value));
        }
    }
    if (named)
        result = evaluate(*n.args.back());
    m_letNames.resize(outer);
    return result;
}

namespace {

// ---------------------------------------------------------------- shapes

ValueArray arrayArg(Args &args, size_t i) { return args.ev.toArray(args.operand(i)); }

ValueArray makeArray(int32_t rows, int32_t cols)
{
    ValueArray a;
    a.rows = rows;
    a.cols = cols;
    a.cells.resize(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    return a;
}

Value &cellOf(ValueArray &a, int32_t r, int32_t c)
{
    return a.cells[static_cast<size_t>(r) * static_cast<size_t>(a.cols) + static_cast<size_t>(c)];
}

// An empty result: Excel's #CALC!, as arrays cannot be empty.
Operand emptyArray() { return Operand::error(ErrorCode::Calc); }

// The rows (or, by column, the columns) of `a` picked in order.
ValueArray pickLines(const ValueArray &a, const std::vector<int32_t> &lines, bool byCol)
{
    const auto count = static_cast<int32_t>(lines.size());
    ValueArray out = byCol ? makeArray(a.rows, count) : makeArray(count, a.cols);
    for (int32_t k = 0; k < count; ++k) {
        if (byCol) {
            for (int32_t r = 0; r < a.rows; ++r)
                cellOf(out, r, k) = a.at(r, lines[static_cast<size_t>(k)]);
        } else {
            for (int32_t c = 0; c < a.cols; ++c)
                cellOf(out, k, c) = a.at(lines[static_cast<size_t>(k)], c);
        }
    }
    return out;
}

// Whole numbers of an argument that may be one number or an array of them.
bool integersArg(Args &args, size_t i, std::vector<double> &out, ErrorCode &e)
{
    for (const Value &v : arrayArg(args, i).cells) {
        const Number n = toNumber(v);
        if (!n.ok()) {
            e = *n.error;
            return false;
        }
        out.push_back(std::trunc(n.value));
    }
    return true;
}

// ---------------------------------------------------------------- SEQUENCE

Operand sequence(Args &args)
{
    double rows = 1, cols = 1, start = 1, step = 1;
    ErrorCode e{};
    if (!numberOr(args, 0, 1, rows, e) || !numberOr(args, 1, 1, cols, e) || !numberOr(args, 2, 1, start, e) ||
        !numberOr(args, 3, 1, step, e))
        return Operand::error(e);
    rows = std::trunc(rows);
    cols = std::trunc(cols);
    if (rows < 0 || cols < 0)
        return Operand::error(ErrorCode::Value);
    if (rows == 0 || cols == 0)
        return emptyArray();
    if (rows * cols > static_cast<double>(kMaxArrayBytes / sizeof(Value)))
        return args.ev.arrayResult(std::nullopt);
    ValueArray out = makeArray(static_cast<int32_t>(rows), static_cast<int32_t>(cols));
    for (size_t k = 0; k < out.cells.size(); ++k)
        out.cells[k] = Value::num(start + step * static_cast<double>(k));
    return Operand::fromArray(std::move(out));
}

// ---------------------------------------------------------------- UNIQUE

// Lines of values equal as UNIQUE and SORT's keys see them: the same kind, text without regard to case.
bool sameValue(const Value &a, const Value &b)
{
    if (a.kind != b.kind)
        return false;
    if (a.isError())
        return a.error == b.error;
    return a.isEmpty() || compareValues(a, b) == 0;
}

Operand unique(Args &args)
{
    const ValueArray a = arrayArg(args, 0);
    bool byCol = false, exactlyOnce = false;
    ErrorCode e{};
    if (!flagOr(args, 1, false, byCol, e) || !flagOr(args, 2, false, exactlyOnce, e))
        return Operand::error(e);
    const int32_t lines = byCol ? a.cols : a.rows;
    const int32_t width = byCol ? a.rows : a.cols;
    const auto at = [&](int32_t line, int32_t k) -> const Value & { return byCol ? a.at(k, line) : a.at(line, k); };
    const auto sameLine = [&](int32_t x, int32_t y) {
        for (int32_t k = 0; k < width; ++k) {
            if (!sameValue(at(x, k), at(y, k)))
                return false;
        }
        return true;
    };
    std::vector<int32_t> firsts;
    std::vector<int32_t> counts;
    for (int32_t line = 0; line < lines; ++line) {
        auto seen = std::find_if(firsts.begin(), firsts.end(), [&](int32_t f) { return sameLine(f, line); });
        if (seen == firsts.end()) {
            firsts.push_back(line);
            counts.push_back(1);
        } else {
            ++counts[static_cast<size_t>(seen - firsts.begin())];
        }
    }
    std::vector<int32_t> kept;
    for (size_t k = 0; k < firsts.size(); ++k) {
        if (!exactlyOnce || counts[k] == 1)
            kept.push_back(firsts[k]);
    }
    if (kept.empty())
        return emptyArray();
    return Operand::fromArray(pickLines(a, kept, byCol));
}

// ---------------------------------------------------------------- FILTER

Operand filter(Args &args)
{
    const ValueArray a = arrayArg(args, 0);
    const ValueArray include = arrayArg(args, 1);
    const bool byRow = include.cols == 1 && include.rows == a.rows;
    const bool byCol = !byRow && include.rows == 1 && include.cols == a.cols;
    if (!byRow && !byCol)
        return Operand::error(ErrorCode::Value);
    std::vector<int32_t> kept;
    for (int32_t k = 0; k < static_cast<int32_t>(include.cells.size()); ++k) {
        const Value &v = include.cells[static_cast<size_t>(k)];
        if (v.isError())
            return Operand::error(v.error);
        ErrorCode e{};
        const std::optional<bool> keep = v.isEmpty() ? std::optional<bool>(false) : toBool(v, e);
        if (!keep)
            return Operand::error(ErrorCode::Value);
        if (*keep)
            kept.push_back(k);
    }
    if (kept.empty())
        return args.missing(2) ? emptyArray() : Operand::of(args.scalar(2));
    return Operand::fromArray(pickLines(a, kept, byCol));
}

// ---------------------------------------------------------------- SORT, SORTBY

// The order of two sort keys as Excel sorts: numbers, text (without regard to case),
// Booleans, errors; empty cells last whichever the direction.
int sortRank(const Value &v)
{
    switch (v.kind) {
    case CellKind::Number: return 0;
    case CellKind::Text: return 1;
    case CellKind::Bool: return 2;
    case CellKind::Error: return 3;
    case CellKind::Empty: return 4;
    }
    return 4;
}

int compareKeys(const Value &a, const Value &b, bool descending)
{
    const int ra = sortRank(a), rb = sortRank(b);
    if (ra == 4 || rb == 4)
        return ra == rb ? 0 : ra < rb ? -1 : 1;
    int c = ra != rb ? (ra < rb ? -1 : 1) : ra == 3 ? 0 : compareValues(a, b);
    return descending ? -c : c;
}

struct SortKey {
    std::vector<Value> values; // one per line
    bool descending = false;
};

std::vector<int32_t> sortedLines(int32_t lines, const std::vector<SortKey> &keys)
{
    std::vector<int32_t> order(static_cast<size_t>(lines));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
        for (const SortKey &k : keys) {
            const int c = compareKeys(k.values[static_cast<size_t>(x)], k.values[static_cast<size_t>(y)], k.descending);
            if (c != 0)
                return c < 0;
        }
        return false;
    });
    return order;
}

bool sortOrder(double order, bool &descending)
{
    descending = order == -1;
    return order == 1 || order == -1;
}

Operand sort(Args &args)
{
    const ValueArray a = arrayArg(args, 0);
    bool byCol = false;
    ErrorCode e{};
    std::vector<double> indexes, orders;
    if ((!args.missing(1) && !integersArg(args, 1, indexes, e)) || (!args.missing(2) && !integersArg(args, 2, orders, e)) ||
        !flagOr(args, 3, false, byCol, e))
        return Operand::error(e);
    if (indexes.empty())
        indexes.push_back(1);
    if (orders.empty())
        orders.push_back(1);
    const int32_t lines = byCol ? a.cols : a.rows;
    const int32_t width = byCol ? a.rows : a.cols;
    if (orders.size() != 1 && orders.size() != indexes.size())
        return Operand::error(ErrorCode::Value);
    std::vector<SortKey> keys;
    for (size_t k = 0; k < indexes.size(); ++k) {
        const double index = indexes[k];
        SortKey key;
        if (index < 1 || index > width || !sortOrder(orders[orders.size() == 1 ? 0 : k], key.descending))
            return Operand::error(ErrorCode::Value);
        for (int32_t line = 0; line < lines; ++line) {
            const auto i = static_cast<int32_t>(index) - 1;
            key.values.push_back(byCol ? a.at(i, line) : a.at(line, i));
        }
        keys.push_back(std::move(key));
    }
    return Operand::fromArray(pickLines(a, sortedLines(lines, keys), byCol));
}

Operand sortBy(Args &args)
{
    const ValueArray a = arrayArg(args, 0);
    std::vector<SortKey> keys;
    std::optional<bool> byCol;
    for (size_t i = 1; i < args.size(); i += 2) {
        const ValueArray by = arrayArg(args, i);
        const bool column = by.cols == 1 && by.rows == a.rows && a.rows > 1;
        const bool row = !column && by.rows == 1 && by.cols == a.cols;
        if ((!column && !row) || (byCol && *byCol != row))
            return Operand::error(ErrorCode::Value);
        byCol = row && !column;
        SortKey key{by.cells, false};
        double order = 1;
        ErrorCode e{};
        if (!numberOr(args, i + 1, 1, order, e))
            return Operand::error(e);
        if (!sortOrder(std::trunc(order), key.descending))
            return Operand::error(ErrorCode::Value);
        keys.push_back(std::move(key));
    }
    const int32_t lines = *byCol ? a.cols : a.rows;
    return Operand::fromArray(pickLines(a, sortedLines(lines, keys), *byCol));
}

// ---------------------------------------------------------------- TAKE, DROP, CHOOSECOLS, CHOOSEROWS

// The count of lines TAKE keeps (or DROP leaves) from the start, positive, or from the end, negative.
std::vector<int32_t> linesKept(int32_t total, double count, bool take)
{
    const auto n = static_cast<int32_t>(std::min<double>(std::fabs(count), total));
    std::vector<int32_t> lines;
    const int32_t first = take ? (count >= 0 ? 0 : total - n) : (count >= 0 ? n : 0);
    const int32_t last = take ? (count >= 0 ? n : total) : (count >= 0 ? total : total - n);
    for (int32_t k = first; k < last; ++k)
        lines.push_back(k);
    return lines;
}

template <bool Take>
Operand takeOrDrop(Args &args)
{
    ValueArray a = arrayArg(args, 0);
    for (size_t i = 1; i <= 2; ++i) {
        if (i >= args.size() || args.missing(i))
            continue;
        double count = 0;
        ErrorCode e{};
        if (!args.number(i, count, e))
            return Operand::error(e);
        count = std::trunc(count);
        if (Take && count == 0)
            return emptyArray();
        const bool byCol = i == 2;
        const std::vector<int32_t> lines = linesKept(byCol ? a.cols : a.rows, count, Take);
        if (lines.empty())
            return emptyArray();
        a = pickLines(a, lines, byCol);
    }
    return Operand::fromArray(std::move(a));
}

template <bool Columns>
Operand chooseLines(Args &args)
{
    const ValueArray a = arrayArg(args, 0);
    const int32_t total = Columns ? a.cols : a.rows;
    std::vector<int32_t> lines;
    for (size_t i = 1; i < args.size(); ++i) {
        std::vector<double> picks;
        ErrorCode e{};
        if (!integersArg(args, i, picks, e))
            return Operand::error(e);
        for (const double p : picks) {
            if (p == 0 || std::fabs(p) > total)
                return Operand::error(ErrorCode::Value);
            lines.push_back(p > 0 ? static_cast<int32_t>(p) - 1 : total + static_cast<int32_t>(p));
        }
    }
    return Operand::fromArray(pickLines(a, lines, Columns));
}

// ---------------------------------------------------------------- VSTACK, HSTACK

// The arrays one after another, down (VSTACK) or across (HSTACK); the shorter padded with #N/A.
template <bool Across>
Operand stack(Args &args)
{
    std::vector<ValueArray> parts;
    int32_t along = 0, across = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        parts.push_back(arrayArg(args, i));
        const ValueArray &p = parts.back();
        along += Across ? p.cols : p.rows;
        across = std::max(across, Across ? p.rows : p.cols);
    }
    if (static_cast<double>(along) * across > static_cast<double>(kMaxArrayBytes / sizeof(Value)))
        return args.ev.arrayResult(std::nullopt);
    ValueArray out = Across ? makeArray(across, along) : makeArray(along, across);
    std::fill(out.cells.begin(), out.cells.end(), Value::err(ErrorCode::NA));
    int32_t offset = 0;
    for (const ValueArray &p : parts) {
        for (int32_t r = 0; r < p.rows; ++r) {
            for (int32_t c = 0; c < p.cols; ++c)
                cellOf(out, Across ? r : offset + r, Across ? offset + c : c) = p.at(r, c);
        }
        offset += Across ? p.cols : p.rows;
    }
    return Operand::fromArray(std::move(out));
}

// ---------------------------------------------------------------- ANCHORARRAY

// A1#: the range the dynamic-array formula of A1 spills into, once it is computed; #REF!
// for a cell that holds no such formula, or one whose spill is blocked.
Operand anchorArray(Args &args)
{
    const Operand &o = args.operand(0);
    if (!o.isRef() || o.areas.size() != 1 || !o.areas.front().range.isSingle())
        return Operand::error(ErrorCode::Ref);
    const Area &a = o.areas.front();
    const CellAddr at = a.range.first;
    const Value anchorValue = args.ev.cellValue(a.sheet, at.row, at.col); // computes it when it waits
    if (a.sheet < 0 || a.sheet >= args.ev.wb.sheetCount())
        return Operand::error(ErrorCode::Ref);
    const Sheet &sheet = args.ev.wb.sheet(a.sheet);
    const Cell *c = sheet.find(at.row, at.col);
    if (!c || c->formula < 0 || static_cast<size_t>(c->formula) >= sheet.formulas.size())
        return Operand::error(ErrorCode::Ref);
    const Formula &f = sheet.formulas[static_cast<size_t>(c->formula)];
    if (!f.dynamic || f.arrayRange.first != at || anchorValue == Value::err(ErrorCode::Spill))
        return Operand::error(ErrorCode::Ref);
    return Operand::ref(Area{a.sheet, f.arrayRange});
}

} // namespace

void registerDynamicArrayFunctions(FunctionTable &t)
{
    t["LET"] = {nullptr, Lifting::None};
    t["ANCHORARRAY"] = {anchorArray, Lifting::None};
    t["SEQUENCE"] = {sequence, Lifting::None};
    t["UNIQUE"] = {unique, Lifting::None};
    t["FILTER"] = {filter, Lifting::None};
    t["SORT"] = {sort, Lifting::None};
    t["SORTBY"] = {sortBy, Lifting::None};
    t["TAKE"] = {takeOrDrop<true>, Lifting::None};
    t["DROP"] = {takeOrDrop<false>, Lifting::None};
    t["CHOOSECOLS"] = {chooseLines<true>, Lifting::None};
    t["CHOOSEROWS"] = {chooseLines<false>, Lifting::None};
    t["VSTACK"] = {stack<false>, Lifting::None};
    t["HSTACK"] = {stack<true>, Lifting::None};
}

} // namespace xl::detail
