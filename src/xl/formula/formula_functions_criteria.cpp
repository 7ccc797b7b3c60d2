// Conditional aggregates: SUMIF(S), COUNTIF(S), AVERAGEIF(S), MAXIFS, MINIFS, with criteria such as 5, ">0", "<>",
// "=abc", "Сметка*" (wildcards * ? and ~ as escape; text without regard to case).

#include "xl/formula/formula_eval_p.h"
#include "xl/formula/formula_range_index_p.h"

#include <QString>

#include <variant>

namespace xl::detail {

namespace {

QString folded(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toCaseFolded();
}

} // namespace

bool hasWildcards(std::string_view pattern)
{
    return pattern.find_first_of("*?~") != std::string_view::npos;
}

bool wildcardMatch(std::string_view patternUtf8, std::string_view textUtf8)
{
    const QString p = folded(patternUtf8);
    const QString t = folded(textUtf8);
    qsizetype pi = 0;
    qsizetype ti = 0;
    qsizetype starP = -1;
    qsizetype starT = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == u'*') {
            starP = pi++;
            starT = ti;
            continue;
        }
        if (pi < p.size()) {
            QChar pc = p[pi];
            qsizetype step = 1;
            bool any = pc == u'?';
            if (pc == u'~' && pi + 1 < p.size()) {
                pc = p[pi + 1];
                step = 2;
                any = false;
            }
            if (any || pc == t[ti]) {
                pi += step;
                ++ti;
                continue;
            }
        }
        if (starP < 0)
            return false;
        pi = starP + 1;
        ti = ++starT;
    }
    while (pi < p.size() && p[pi] == u'*')
        ++pi;
    return pi == p.size();
}

Criterion makeCriterion(const Value &v)
{
    Criterion c;
    if (!v.isText()) {
        c.operand = v.isEmpty() ? Value::num(0) : v;
        return c;
    }
    std::string_view s = v.text;
    static constexpr std::pair<std::string_view, Criterion::Op> prefixes[] = {
        {"<=", Criterion::Op::Le}, {">=", Criterion::Op::Ge}, {"<>", Criterion::Op::Ne},
        {"<", Criterion::Op::Lt},  {">", Criterion::Op::Gt},  {"=", Criterion::Op::Eq},
    };
    for (const auto &[text, op] : prefixes) {
        if (s.substr(0, text.size()) == text) {
            c.op = op;
            c.explicitOp = true;
            s.remove_prefix(text.size());
            break;
        }
    }
    ErrorCode code;
    if (s.empty()) {
        c.operand = Value::empty();
    } else if (const auto d = parseNumberText(s)) {
        c.operand = Value::num(*d);
        c.numberText = std::string(s);
    } else if (equalsNoCase(s, "TRUE") || equalsNoCase(s, "FALSE")) {
        c.operand = Value::boolean(equalsNoCase(s, "TRUE"));
    } else if (parseErrorText(s, code)) {
        c.operand = Value::err(code);
    } else {
        c.operand = Value::str(std::string(s));
        c.wildcard = (c.op == Criterion::Op::Eq || c.op == Criterion::Op::Ne) && hasWildcards(s);
    }
    return c;
}

namespace {

bool isBlank(const Value &v) { return v.isEmpty() || (v.isText() && v.text.empty()); }

bool equalsOperand(const Criterion &c, const Value &cell)
{
    const Value &x = c.operand;
    if (x.isEmpty()) // "" matches empty cells and empty text, "=" and "<>" only truly empty cells
        return c.explicitOp ? cell.isEmpty() : isBlank(cell);
    if (x.isNumber() && cell.isText()) { // text that reads as the number matches it
        if (!c.numberText.empty() && compareTextNoCase(c.numberText, cell.text) == 0)
            return true;
        const auto d = parseNumberText(cell.text);
        return d && approxEqual(*d, x.number);
    }
    if (x.kind != cell.kind)
        return false;
    switch (x.kind) {
    case CellKind::Text: return c.wildcard ? wildcardMatch(x.text, cell.text) : compareTextNoCase(x.text, cell.text) == 0;
    case CellKind::Error: return x.error == cell.error;
    default: return approxEqual(x.number, cell.number);
    }
}

} // namespace

bool matchesCriterion(const Criterion &c, const Value &cell)
{
    switch (c.op) {
    case Criterion::Op::Eq: return equalsOperand(c, cell);
    case Criterion::Op::Ne: return !equalsOperand(c, cell);
    default: break;
    }
    const Value &x = c.operand;
    if (x.isEmpty() || cell.kind != x.kind || x.isError())
        return false;
    const int cmp = compareValues(cell, x);
    switch (c.op) {
    case Criterion::Op::Lt: return cmp < 0;
    case Criterion::Op::Le: return cmp <= 0;
    case Criterion::Op::Gt: return cmp > 0;
    default: return cmp >= 0;
    }
}

namespace {

// The range a sum range stands for: its top-left cell stretched to the criteria range's shape.
Operand alignedTo(const Operand &sumRange, const Grid &shape)
{
    if (!sumRange.isRef() || sumRange.areas.size() != 1)
        return sumRange;
    Area a = sumRange.areas.front();
    a.range.last.row = std::min(kMaxRows - 1, a.range.first.row + shape.rows() - 1);
    a.range.last.col = std::min(kMaxCols - 1, a.range.first.col + shape.cols() - 1);
    return Operand::ref(a);
}

// Ascending positions of the cells of an indexed criteria range that may meet `c`: the
// candidates of an equality with a value; nothing for operators, wildcards and blanks,
// which are checked cell by cell. A number also meets text that reads as it ("5", "=5").
std::optional<std::span<const int32_t>> criterionCandidates(const RangeIndex &index, const Criterion &c,
                                                            std::vector<int32_t> &scratch)
{
    if (c.op != Criterion::Op::Eq || c.wildcard || c.operand.isEmpty())
        return std::nullopt;
    if (!c.operand.isNumber())
        return index.candidates(c.operand, scratch);
    std::vector<int32_t> numbers;
    std::vector<int32_t> texts;
    std::vector<int32_t> written;
    const std::span<const int32_t> parts[] = {
        index.candidates(c.operand, numbers),
        index.numericTextCandidates(c.operand.number, texts),
        c.numberText.empty() ? std::span<const int32_t>() : index.candidates(Value::str(c.numberText), written),
    };
    if (parts[1].empty() && parts[2].empty())
        return parts[0].data() == numbers.data() ? std::span<const int32_t>(scratch = std::move(numbers)) : parts[0];
    scratch.clear();
    for (const auto &part : parts)
        scratch.insert(scratch.end(), part.begin(), part.end());
    std::sort(scratch.begin(), scratch.end());
    scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
    return std::span<const int32_t>(scratch);
}

// The index of a range whose data is `rows` x `cols`, when the recalculation keeps one.
const RangeIndex *indexOf(Evaluator &ev, const Operand &range, int32_t rows, int32_t cols)
{
    if (!range.isRef() || range.areas.size() != 1)
        return nullptr;
    const Area data = ev.clampToData(range.areas.front());
    return data.rows() == rows && data.cols() == cols ? ev.rangeIndex(data) : nullptr;
}

// A criteria function's result, when every range it reads holds final values, depends on
// nothing but those ranges and the criteria: it is computed once per recalculation for each
// set of criteria (30,000 SUMIFS over 50 groups compute 50 sums). `ranges` are all the
// ranges it reads, each `rows` x `cols` of data.
template <typename Compute>
Operand onceForCriteria(Evaluator &ev, char function, const std::vector<const Operand *> &ranges, int32_t rows,
                        int32_t cols, const std::vector<Value> &criteria, Compute &&compute)
{
    std::string key(1, function);
    const auto append = [&key](const auto &bytes) { key.append(reinterpret_cast<const char *>(&bytes), sizeof bytes); };
    for (const Operand *range : ranges) {
        if (!indexOf(ev, *range, rows, cols))
            return compute();
        const Area &a = range->areas.front();
        for (const int32_t part : {a.sheet, a.range.first.row, a.range.first.col, a.range.last.row, a.range.last.col})
            append(part);
    }
    for (const Value &v : criteria) {
        append(v.kind);
        append(v.number);
        append(v.error);
        append(v.text.size());
        key += v.text;
    }
    RangeIndexes &indexes = ev.rangeIndexes();
    if (const Operand *known = indexes.result(key))
        return *known;
    Operand result = compute();
    indexes.keepResult(std::move(key), result);
    return result;
}

// The places of a rows x cols frame at which any of `operands` holds something, ascending
// in row-major order: the cells the sheet holds in a reference, every place of an array or
// a single value. Every other place is blank in all of them; a whole sheet has 17 billion.
std::vector<int64_t> heldPlaces(Evaluator &ev, const std::vector<const Operand *> &operands, int32_t rows, int32_t cols)
{
    std::vector<int64_t> places;
    const auto add = [&](int32_t r, int32_t col) { places.push_back(static_cast<int64_t>(r) * cols + col); };
    for (const Operand *o : operands) {
        if (o->isRef()) {
            Area a = o->areas.front();
            a.range.last.row = std::min(a.range.last.row, a.range.first.row + rows - 1);
            a.range.last.col = std::min(a.range.last.col, a.range.first.col + cols - 1);
            ev.forEachCell(a, [&](int32_t row, const Cell &c) {
                add(row - a.range.first.row, c.col - a.range.first.col);
                return true;
            });
            continue;
        }
        const Grid g(ev, *o);
        for (int32_t r = 0; r < std::min(rows, g.rows()); ++r) {
            for (int32_t col = 0; col < std::min(cols, g.cols()); ++col)
                add(r, col);
        }
    }
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    return places;
}

// The cells at which every criterion meets its range (criteria[k] ranges[k], each rows x
// cols of data), in row-major order: fn(row, col), which returns false to stop. When every
// range is indexed, the equality with the fewest candidates names the cells to check, and
// reading the ranges computes nothing; else the places some range or `values` holds are
// read. Returns how many places of the ranges' whole shape it passed over that are blank
// in every range and that every criterion meets: nothing to sum, but COUNTIF(S) counts them.
template <typename Fn>
double forEachMatch(Evaluator &ev, const std::vector<const Operand *> &ranges, const std::vector<const Grid *> &grids,
                    const Operand *values, const std::vector<Criterion> &criteria, int32_t rows, int32_t cols, Fn &&fn)
{
    bool blanksMatch = true;
    for (const Criterion &c : criteria)
        blanksMatch = blanksMatch && matchesCriterion(c, Value::empty());
    const double places = static_cast<double>(grids.front()->rows()) * static_cast<double>(grids.front()->cols());
    const auto blanksPassedOver = [&](double visited) { return blanksMatch ? places - visited : 0.0; };
    std::vector<const RangeIndex *> indexes;
    for (const Operand *range : ranges) {
        const RangeIndex *index = indexOf(ev, *range, rows, cols);
        if (!index)
            break;
        indexes.push_back(index);
    }
    if (indexes.size() != ranges.size()) {
        std::vector<const Operand *> read = ranges;
        if (values)
            read.push_back(values);
        const std::vector<int64_t> held = heldPlaces(ev, read, rows, cols);
        for (const int64_t place : held) {
            const auto r = static_cast<int32_t>(place / cols);
            const auto col = static_cast<int32_t>(place % cols);
            bool all = true;
            for (size_t k = 0; k < criteria.size() && all; ++k)
                all = matchesCriterion(criteria[k], grids[k]->at(r, col));
            if (all && !fn(r, col))
                break;
        }
        return blanksPassedOver(static_cast<double>(held.size()));
    }
    // every place of the data is visited unless an equality names candidates, which no blank meets
    const double data = static_cast<double>(rows) * static_cast<double>(cols);
    std::vector<std::vector<int32_t>> scratch(criteria.size());
    std::optional<std::span<const int32_t>> fewest;
    for (size_t k = 0; k < criteria.size(); ++k) {
        const auto candidates = criterionCandidates(*indexes[k], criteria[k], scratch[k]);
        if (candidates && (!fewest || candidates->size() < fewest->size()))
            fewest = candidates;
    }
    const auto visit = [&](int32_t position) {
        for (size_t k = 0; k < criteria.size(); ++k) {
            if (!matchesCriterion(criteria[k], indexes[k]->at(position)))
                return true;
        }
        return fn(position / cols, position % cols);
    };
    if (fewest) {
        for (const int32_t position : *fewest) {
            if (!visit(position))
                break;
        }
        return blanksPassedOver(data);
    }
    for (int32_t position = 0; position < rows * cols; ++position) {
        if (!visit(position))
            break;
    }
    return blanksPassedOver(data);
}

enum class Aggregate { Sum, Average, Max, Min, Count };

// The numbers of matching cells folded by `kind`.
class Folder {
public:
    explicit Folder(Aggregate kind) : m_kind(kind) {}
    void add(double d)
    {
        m_sum.add(d);
        m_best = m_count == 0 ? d : (m_kind == Aggregate::Max ? std::max(m_best, d) : std::min(m_best, d));
        ++m_count;
    }
    void addCount(double n) { m_count += n; }
    // A matching cell of the folded range: a number counts, text and blanks do not, and an
    // error is the result (false: the walk ends there).
    bool addCell(const Value &v)
    {
        if (v.isError()) {
            m_error = v;
            return false;
        }
        if (v.isNumber())
            add(v.number);
        return true;
    }
    Operand result() const
    {
        if (m_error)
            return Operand::of(*m_error);
        switch (m_kind) {
        case Aggregate::Sum: return numberResult(m_sum.result());
        case Aggregate::Average:
            return m_count == 0 ? Operand::error(ErrorCode::Div0) : numberResult(m_sum.result() / m_count);
        case Aggregate::Count: return Operand::number(m_count);
        default: return Operand::number(m_count == 0 ? 0 : m_best);
        }
    }

private:
    Aggregate m_kind;
    Summer m_sum;
    double m_best = 0;
    double m_count = 0;
    std::optional<Value> m_error;
};

// The criteria arguments at `positions`, one value each, folded by `fold`. Criteria given
// as an array (or as a range in array evaluation) have the call computed once per
// criterion by the evaluator (the distinct count SUMPRODUCT(1/COUNTIF(A2:A5,A2:A5))).
template <typename Fold>
Operand perCriterion(Args &args, const std::vector<size_t> &positions, Fold &&fold)
{
    std::vector<Value> criteria;
    criteria.reserve(positions.size());
    for (size_t i : positions)
        criteria.push_back(args.scalar(i));
    return fold(criteria);
}

// SUMIFS, AVERAGEIFS, MAXIFS, MINIFS (value range first) and COUNTIFS (pairs only).
template <Aggregate Kind>
Operand fnAggregateIfs(Args &args)
{
    const size_t firstPair = Kind == Aggregate::Count ? 0 : 1;
    if ((args.size() - firstPair) % 2 != 0 || args.size() < firstPair + 2)
        return Operand::error(ErrorCode::Value);
    std::vector<Grid> grids;
    grids.reserve(args.size());
    if (Kind != Aggregate::Count) {
        const Operand &values = args.operand(0);
        if (values.isError())
            return values;
        grids.emplace_back(args.ev, values);
    }
    std::vector<size_t> criteriaPositions;
    std::vector<const Operand *> ranges;
    for (size_t i = firstPair; i + 1 < args.size(); i += 2) {
        const Operand &o = args.operand(i);
        if (o.isError())
            return o;
        if (o.isScalar())
            return Operand::error(ErrorCode::Value);
        grids.emplace_back(args.ev, o);
        ranges.push_back(&o);
        criteriaPositions.push_back(i + 1);
    }
    int32_t rows = 0;
    int32_t cols = 0;
    for (const Grid &g : grids) {
        if (!g.valid() || g.rows() != grids.front().rows() || g.cols() != grids.front().cols())
            return Operand::error(ErrorCode::Value);
        rows = std::max(rows, g.dataRows());
        cols = std::max(cols, g.dataCols());
    }
    const size_t offset = Kind == Aggregate::Count ? 0 : 1;
    std::vector<const Grid *> criteriaGrids;
    for (size_t k = offset; k < grids.size(); ++k)
        criteriaGrids.push_back(&grids[k]);
    std::vector<const Operand *> read = ranges;
    if (Kind != Aggregate::Count)
        read.push_back(&args.operand(0));
    const RangeIndex *valueIndex = Kind == Aggregate::Count ? nullptr : indexOf(args.ev, args.operand(0), rows, cols);
    const auto fold = [&](const std::vector<Value> &given) {
        std::vector<Criterion> criteria;
        criteria.reserve(given.size());
        for (const Value &v : given)
            criteria.push_back(makeCriterion(v));
        Folder folder(Kind);
        const Operand *values = Kind == Aggregate::Count ? nullptr : &args.operand(0);
        const double blanks = forEachMatch(args.ev, ranges, criteriaGrids, values, criteria, rows, cols,
                                           [&](int32_t r, int32_t col) {
            if (Kind == Aggregate::Count) {
                folder.addCount(1);
                return true;
            }
            return folder.addCell(valueIndex ? valueIndex->at(r * cols + col) : grids.front().at(r, col));
        });
        if (Kind == Aggregate::Count)
            folder.addCount(blanks);
        return folder.result();
    };
    return perCriterion(args, criteriaPositions, [&](const std::vector<Value> &given) {
        return onceForCriteria(args.ev, static_cast<char>(Kind), read, rows, cols, given, [&] { return fold(given); });
    });
}

// SUMIF, AVERAGEIF and COUNTIF take their range alike: the error they give when it cannot
// be used, else its grid.
std::variant<Operand, Grid> criteriaRange(Args &args)
{
    const Operand &range = args.operand(0);
    if (range.isError())
        return range;
    Grid g(args.ev, range);
    if (!g.valid() || range.isScalar())
        return Operand::error(ErrorCode::Value);
    return g;
}

// SUMIF and AVERAGEIF: one criteria range, its values or those of an aligned range.
template <Aggregate Kind>
Operand fnAggregateIf(Args &args)
{
    const auto read = criteriaRange(args);
    if (const Operand *error = std::get_if<Operand>(&read))
        return *error;
    const Grid &g = std::get<Grid>(read);
    const Operand valueOperand =
        args.size() > 2 && !args.missing(2) ? alignedTo(args.operand(2), g) : args.operand(0);
    if (valueOperand.isError())
        return valueOperand;
    Grid values(args.ev, valueOperand);
    if (!values.valid())
        return Operand::error(ErrorCode::Value);
    // an error as the criterion is no failure: it picks the cells holding that error
    const int32_t rows = g.dataRows();
    const int32_t cols = g.dataCols();
    const RangeIndex *valueIndex = indexOf(args.ev, valueOperand, rows, cols);
    const auto fold = [&](const Value &given) {
        Folder folder(Kind);
        forEachMatch(args.ev, {&args.operand(0)}, {&g}, &valueOperand, {makeCriterion(given)}, rows, cols,
                     [&](int32_t r, int32_t col) {
            if (r >= values.rows() || col >= values.cols())
                return true;
            return folder.addCell(valueIndex ? valueIndex->at(r * cols + col) : values.at(r, col));
        });
        return folder.result();
    };
    return perCriterion(args, {1}, [&](const std::vector<Value> &given) {
        return onceForCriteria(args.ev, static_cast<char>('a' + static_cast<int>(Kind)), {&args.operand(0), &valueOperand},
                               rows, cols, given, [&] { return fold(given.front()); });
    });
}

Operand fnCountIf(Args &args)
{
    const auto read = criteriaRange(args);
    if (const Operand *error = std::get_if<Operand>(&read))
        return *error;
    const Grid &g = std::get<Grid>(read);
    const auto count = [&](const Value &given) {
        double matched = 0;
        const double blanks = forEachMatch(args.ev, {&args.operand(0)}, {&g}, nullptr, {makeCriterion(given)},
                                           g.dataRows(), g.dataCols(), [&](int32_t, int32_t) {
                                               ++matched;
                                               return true;
                                           });
        return Operand::number(matched + blanks);
    };
    return perCriterion(args, {1}, [&](const std::vector<Value> &given) {
        return onceForCriteria(args.ev, 'C', {&args.operand(0)}, g.dataRows(), g.dataCols(), given,
                               [&] { return count(given.front()); });
    });
}

} // namespace

void registerCriteriaFunctions(FunctionTable &t)
{
    t["SUMIF"] = {fnAggregateIf<Aggregate::Sum>};
    t["SUMIFS"] = {fnAggregateIfs<Aggregate::Sum>};
    t["COUNTIF"] = {fnCountIf};
    t["COUNTIFS"] = {fnAggregateIfs<Aggregate::Count>};
    t["AVERAGEIF"] = {fnAggregateIf<Aggregate::Average>};
    t["AVERAGEIFS"] = {fnAggregateIfs<Aggregate::Average>};
    t["MAXIFS"] = {fnAggregateIfs<Aggregate::Max>};
    t["MINIFS"] = {fnAggregateIfs<Aggregate::Min>};
}

} // namespace xl::detail
