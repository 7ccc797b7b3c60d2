// Lookups and positional access: VLOOKUP, HLOOKUP, MATCH, INDEX, CHOOSE.

#include "xl/formula_eval_p.h"

namespace xl::detail {

namespace {

bool sameType(const Value &a, const Value &b)
{
    const bool aNum = a.isNumber() || a.isEmpty();
    const bool bNum = b.isNumber() || b.isEmpty();
    return aNum == bNum && (aNum || a.kind == b.kind);
}

bool exactMatch(const Value &wanted, const Value &candidate)
{
    if (candidate.isEmpty())
        return false;
    if (wanted.isText() && candidate.isText() && hasWildcards(wanted.text))
        return wildcardMatch(wanted.text, candidate.text);
    return sameType(wanted, candidate) && compareValues(wanted, candidate) == 0;
}

// Position of `wanted` among `count` values: exact (type 0), the last value not above it
// in ascending data (type 1), or the last value not below it in descending data (-1).
// -1 when absent.
template <typename At>
int32_t lookupPosition(const Value &wanted, int32_t count, int type, At &&at)
{
    int32_t candidate = -1;
    for (int32_t i = 0; i < count; ++i) {
        const Value v = at(i);
        if (type == 0) {
            if (exactMatch(wanted, v))
                return i;
            continue;
        }
        if (v.isEmpty() || v.isError() || !sameType(wanted, v))
            continue;
        const int c = compareValues(v, wanted);
        if (type > 0 ? c <= 0 : c >= 0)
            candidate = i;
        else
            break;
    }
    return candidate;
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
    bool approximate = true;
    if (args.size() > 3 && !args.missing(3)) {
        e = ErrorCode::Value;
        const auto b = toBool(args.scalar(3), e);
        if (!b)
            return Operand::error(e);
        approximate = *b;
    }
    const int32_t count = Vertical ? g.dataRows() : g.dataCols();
    const int32_t pos = lookupPosition(wanted, count, approximate ? 1 : 0,
                                       [&](int32_t i) { return Vertical ? g.at(i, 0) : g.at(0, i); });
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
    const int32_t pos = lookupPosition(wanted, count, type, [&](int32_t i) { return vertical ? g.at(i, 0) : g.at(0, i); });
    if (pos < 0)
        return Operand::error(ErrorCode::NA);
    return Operand::number(pos + 1);
}

Operand fnIndex(Args &args)
{
    const Operand &given = args.operand(0);
    if (given.isError())
        return given;
    // INDEX((A1:B2,D1:E2),row,col,area): the area by its number; a union without it is #REF!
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
    t["VLOOKUP"] = {fnLookup<true>, false};
    t["HLOOKUP"] = {fnLookup<false>, false};
    t["MATCH"] = {fnMatch, false};
    t["INDEX"] = {fnIndex, false};
    t["CHOOSE"] = {fnChoose, false};
}

} // namespace xl::detail
