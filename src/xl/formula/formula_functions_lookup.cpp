// Lookups and positional access: VLOOKUP, HLOOKUP, MATCH, LOOKUP, INDEX, CHOOSE.

#include "xl/formula/formula_eval_p.h"
#include "xl/formula/formula_range_index_p.h"

namespace xl::detail {

bool sameType(const Value &a, const Value &b)
{
    const bool aNum = a.isNumber() || a.isEmpty();
    const bool bNum = b.isNumber() || b.isEmpty();
    return aNum == bNum && (aNum || a.kind == b.kind);
}

namespace {

bool exactMatch(const Value &wanted, const Value &candidate)
{
    if (candidate.isEmpty())
        return false;
    if (wanted.isText() && candidate.isText() && hasWildcards(wanted.text))
        return wildcardMatch(wanted.text, candidate.text);
    return sameType(wanted, candidate) && compareValues(wanted, candidate) == 0;
}

// Position of `wanted` among `count` values: exact (type 0, the first match), or by
// Excel's binary search over data it takes as sorted: the last value not above it
// (type 1, ascending) or not below it (type -1, descending). The search probes the middle
// of [lo, hi] (rounded down) and stops at an exact hit, stepping forward over the values
// equal to it, so that on unsorted data it lands where Excel's does, not on the first
// candidate nor on the last. Empty cells and values of another type are stepped over.
// -1 when absent.
template <typename At>
int32_t lookupPosition(const Value &wanted, int32_t count, int type, At &&at)
{
    if (type == 0) {
        for (int32_t i = 0; i < count; ++i) {
            if (exactMatch(wanted, at(i)))
                return i;
        }
        return -1;
    }
    auto comparable = [&](const Value &v) { return !v.isEmpty() && !v.isError() && sameType(wanted, v); };
    int32_t lo = 0;
    int32_t hi = count - 1;
    int32_t found = -1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        // the nearest comparable value at or below the middle, else above it
        int32_t probe = mid;
        while (probe >= lo && !comparable(at(probe)))
            --probe;
        if (probe < lo) {
            probe = mid + 1;
            while (probe <= hi && !comparable(at(probe)))
                ++probe;
            if (probe > hi)
                break;
        }
        const int c = compareValues(at(probe), wanted);
        if (c == 0) {
            while (probe < hi && comparable(at(probe + 1)) && compareValues(at(probe + 1), wanted) == 0)
                ++probe;
            return probe;
        }
        if (type > 0 ? c < 0 : c > 0) {
            found = probe;
            lo = probe + 1;
        } else {
            hi = probe - 1;
        }
    }
    return found;
}

// The first exact match of `wanted` among the first `count` cells of the vector that
// `source` starts (down its first column, or along its first row): from the vector's index
// when the recalculation keeps one, else by lookupPosition's scan.
template <typename At>
int32_t exactPosition(Evaluator &ev, const Operand &source, bool vertical, const Value &wanted, int32_t count, At &&at)
{
    if (const auto area = searchedVector(source, vertical, count)) {
        const bool wildcard = wanted.isText() && hasWildcards(wanted.text);
        if (const auto found = indexedSearch(ev, *area, wanted, false, !wildcard,
                                             [&](const Value &v) { return exactMatch(wanted, v); }))
            return *found;
    }
    return lookupPosition(wanted, count, 0, at);
}

template <bool Vertical>
Operand fnLookup(Args &args)
{
    const Value wanted = args.scalar(0);
    if (wanted.isError())
        return Operand::of(wanted);
    const Operand &table = args.operand(1);
    if (table.isError())
        return table;
    Grid g(args.ev, table);
    if (!g.valid())
        return Operand::error(ErrorCode::Value);
    double index = 0;
    ErrorCode e;
    if (!args.number(2, index, e))
        return Operand::error(e);
    const auto pick = static_cast<int64_t>(truncated(index));
    if (pick < 1)
        return Operand::error(ErrorCode::Value);
    if (pick > (Vertical ? g.cols() : g.rows()))
        return Operand::error(ErrorCode::Ref);
    // an empty fourth argument (VLOOKUP(x,t,2,)) means FALSE: an exact match
    bool approximate = args.size() <= 3;
    if (args.size() > 3 && !args.missing(3)) {
        e = ErrorCode::Value;
        const auto b = toBool(args.scalar(3), e);
        if (!b)
            return Operand::error(e);
        approximate = *b;
    }
    const int32_t count = Vertical ? g.dataRows() : g.dataCols();
    const auto at = [&](int32_t i) { return Vertical ? g.at(i, 0) : g.at(0, i); };
    const int32_t pos = approximate ? lookupPosition(wanted, count, 1, at)
                                    : exactPosition(args.ev, table, Vertical, wanted, count, at);
    if (pos < 0)
        return Operand::error(ErrorCode::NA);
    const auto other = static_cast<int32_t>(pick - 1);
    return Operand::of(Vertical ? g.at(pos, other) : g.at(other, pos));
}

Operand fnMatch(Args &args)
{
    const Value wanted = args.scalar(0);
    if (wanted.isError())
        return Operand::of(wanted);
    const Operand &range = args.operand(1);
    if (range.isError())
        return range;
    Grid g(args.ev, range);
    if (!g.valid() || (g.rows() != 1 && g.cols() != 1))
        return Operand::error(ErrorCode::NA);
    int type = 1;
    if (args.size() > 2 && !args.missing(2)) {
        double t = 0;
        ErrorCode e;
        if (!args.number(2, t, e))
            return Operand::error(e);
        type = t > 0 ? 1 : (t < 0 ? -1 : 0);
    }
    const bool vertical = g.cols() == 1 && g.rows() > 1;
    const int32_t count = vertical ? g.dataRows() : g.dataCols();
    const auto at = [&](int32_t i) { return vertical ? g.at(i, 0) : g.at(0, i); };
    const int32_t pos = type == 0 ? exactPosition(args.ev, range, vertical, wanted, count, at)
                                  : lookupPosition(wanted, count, type, at);
    if (pos < 0)
        return Operand::error(ErrorCode::NA);
    return Operand::number(pos + 1);
}

// LOOKUP: approximate search in a vector (or the first row/column of a table, by its
// longer side), the result from the same position of the result vector or the table's
// last row/column.
Operand fnLookupVector(Args &args)
{
    const Value wanted = args.scalar(0);
    if (wanted.isError())
        return Operand::of(wanted);
    const Operand &where = args.operand(1);
    if (where.isError())
        return where;
    Grid g(args.ev, where);
    if (!g.valid())
        return Operand::error(ErrorCode::NA);
    const bool byRows = g.rows() >= g.cols(); // search down the first column
    const int32_t count = byRows ? g.dataRows() : g.dataCols();
    const int32_t found = lookupPosition(wanted, count, 1, [&](int32_t i) { return byRows ? g.at(i, 0) : g.at(0, i); });
    if (found < 0)
        return Operand::error(ErrorCode::NA);
    if (args.size() < 3 || args.missing(2))
        return Operand::of(byRows ? g.at(found, g.cols() - 1) : g.at(g.rows() - 1, found));
    const Operand &result = args.operand(2);
    if (result.isError())
        return result;
    Grid out(args.ev, result);
    if (!out.valid())
        return Operand::error(ErrorCode::NA);
    if (out.rows() == 1 && out.cols() > 1)
        return found < out.cols() ? Operand::of(out.at(0, found)) : Operand::error(ErrorCode::NA);
    if (result.isRef() && found >= out.rows()) { // a single cell stretches down its column
        const Area &a = result.areas.front();
        return Operand::of(args.ev.cellValue(a.sheet, a.range.first.row + found, a.range.first.col));
    }
    return found < out.rows() ? Operand::of(out.at(found, 0)) : Operand::error(ErrorCode::NA);
}

Operand fnIndex(Args &args)
{
    const Operand &given = args.operand(0);
    if (given.isError())
        return given;
    // INDEX((A1:B2,D1:E2),row,col,area): the area by its number (the first when omitted);
    // a number past the areas is #REF!
    Operand picked;
    if (given.isRef() && (given.areas.size() != 1 || (args.size() > 3 && !args.missing(3)))) {
        double areaArg = 1;
        ErrorCode e;
        if (!numberOr(args, 3, 1, areaArg, e))
            return Operand::error(e);
        const auto area = static_cast<int64_t>(truncated(areaArg));
        if (area < 1)
            return Operand::error(ErrorCode::Value);
        if (area > static_cast<int64_t>(given.areas.size()))
            return Operand::error(ErrorCode::Ref);
        picked = Operand::ref(given.areas[static_cast<size_t>(area - 1)]);
    } else if (args.size() > 3 && !args.missing(3)) {
        return Operand::error(ErrorCode::Value); // an area number needs a reference
    }
    const Operand &source = picked.isRef() ? picked : given;
    Grid g(args.ev, source);
    double rowArg = 0;
    double colArg = 0;
    ErrorCode e;
    if (args.size() > 1 && !args.missing(1) && !args.number(1, rowArg, e))
        return Operand::error(e);
    if (args.size() > 2 && !args.missing(2) && !args.number(2, colArg, e))
        return Operand::error(e);
    auto row = static_cast<int64_t>(truncated(rowArg));
    auto col = static_cast<int64_t>(truncated(colArg));
    if (args.size() == 2 && g.rows() == 1 && g.cols() > 1) { // one index into a single row
        col = row;
        row = 0;
    } else if (args.size() == 2 && g.rows() > 1 && g.cols() > 1) { // one index into a block: its whole row
        col = 0;
    }
    if (row < 0 || col < 0)
        return Operand::error(ErrorCode::Value);
    if (row > g.rows() || col > g.cols())
        return Operand::error(ErrorCode::Ref);
    if (row == 0 && col == 0 && g.rows() > 1 && g.cols() > 1)
        return source;
    if (row == 0 && g.rows() == 1)
        row = 1;
    if (col == 0 && g.cols() == 1)
        col = 1;
    if (source.isRef()) {
        Area a = source.areas.front();
        if (row > 0) {
            a.range.first.row += static_cast<int32_t>(row - 1);
            a.range.last.row = a.range.first.row;
        }
        if (col > 0) {
            a.range.first.col += static_cast<int32_t>(col - 1);
            a.range.last.col = a.range.first.col;
        }
        return Operand::ref(a);
    }
    if (row == 0 || col == 0) { // a whole row or column of an array
        ValueArray out;
        out.rows = row == 0 ? g.rows() : 1;
        out.cols = col == 0 ? g.cols() : 1;
        for (int32_t r = 0; r < out.rows; ++r) {
            for (int32_t c = 0; c < out.cols; ++c)
                out.cells.push_back(g.at(row == 0 ? r : static_cast<int32_t>(row - 1), col == 0 ? c : static_cast<int32_t>(col - 1)));
        }
        return Operand::fromArray(std::move(out));
    }
    return Operand::of(g.at(static_cast<int32_t>(row - 1), static_cast<int32_t>(col - 1)));
}

Operand fnChoose(Args &args)
{
    double index = 0;
    ErrorCode e;
    if (!args.number(0, index, e))
        return Operand::error(e);
    const auto pick = static_cast<int64_t>(truncated(index));
    if (pick < 1 || pick >= static_cast<int64_t>(args.size()))
        return Operand::error(ErrorCode::Value);
    if (args.missing(static_cast<size_t>(pick)))
        return Operand::number(0);
    return args.operand(static_cast<size_t>(pick));
}

} // namespace

void registerLookupFunctions(FunctionTable &t)
{
    t["VLOOKUP"] = {fnLookup<true>};
    t["HLOOKUP"] = {fnLookup<false>};
    t["MATCH"] = {fnMatch};
    t["LOOKUP"] = {fnLookupVector};
    t["INDEX"] = {fnIndex};
    t["CHOOSE"] = {fnChoose, Lifting::Selector};
}

} // namespace xl::detail
