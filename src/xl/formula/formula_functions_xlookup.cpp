// XLOOKUP and XMATCH: a search of one row or column with a match mode (exact, exact or
// the next smaller, exact or the next larger, wildcards) and a search mode (first to last,
// last to first, binary over ascending or descending data).

#include "xl/formula/formula_eval_p.h"
#include "xl/formula/formula_range_index_p.h"

#include <cmath>

namespace xl::detail {

namespace {

enum class MatchMode { Exact = 0, NextSmaller = -1, NextLarger = 1, Wildcard = 2 };
enum class SearchMode { FirstToLast = 1, LastToFirst = -1, Ascending = 2, Descending = -2 };

// The modes of arguments i and i + 1 (1 and 1 when omitted); false with #VALUE! for
// others, and for wildcards in a binary search.
bool modesArg(Args &args, size_t i, MatchMode &match, SearchMode &search, ErrorCode &e)
{
    double m = 0, s = 1;
    if (!numberOr(args, i, 0, m, e) || !numberOr(args, i + 1, 1, s, e))
        return false;
    m = std::trunc(m);
    s = std::trunc(s);
    e = ErrorCode::Value;
    if ((m != 0 && m != -1 && m != 1 && m != 2) || (s != 1 && s != -1 && s != 2 && s != -2))
        return false;
    match = static_cast<MatchMode>(static_cast<int>(m));
    search = static_cast<SearchMode>(static_cast<int>(s));
    return !(match == MatchMode::Wildcard && std::fabs(s) == 2);
}

// A candidate of the wanted value's kind: -1, 0, 1 as it compares with it; nullopt for
// empty cells and values of another kind, which never match.
std::optional<int> compareCandidate(const Value &wanted, const Value &v)
{
    if (v.isEmpty() || !sameType(wanted, v))
        return std::nullopt;
    return compareValues(v, wanted);
}

template <typename At>
std::optional<int> compareAt(const Value &wanted, At &at, int32_t i)
{
    return compareCandidate(wanted, at(i));
}

// A scan in the search mode's direction: the first exact match, else (next smaller or
// larger) the closest value on that side, the first met of equal ones.
template <typename At>
int32_t linearSearch(const Value &wanted, int32_t count, MatchMode match, bool backwards, At &&at)
{
    const bool wildcard = match == MatchMode::Wildcard && wanted.isText();
    int32_t best = -1;
    Value bestValue;
    for (int32_t step = 0; step < count; ++step) {
        const int32_t i = backwards ? count - 1 - step : step;
        if (wildcard) {
            const Value v = at(i);
            if (v.isText() && wildcardMatch(wanted.text, v.text))
                return i;
            continue;
        }
        const auto c = compareAt(wanted, at, i);
        if (!c)
            continue;
        if (*c == 0)
            return i;
        const bool onSide = match == MatchMode::NextSmaller ? *c < 0 : match == MatchMode::NextLarger && *c > 0;
        if (!onSide)
            continue;
        const Value v = at(i);
        const int closer = best < 0 ? 1 : compareValues(v, bestValue) * (match == MatchMode::NextSmaller ? 1 : -1);
        if (closer > 0) {
            best = i;
            bestValue = v;
        }
    }
    return best;
}

// A binary search over data taken as sorted (descending for Descending): the exact match,
// else the neighbour the match mode asks for. Values of another kind than the wanted one
// compare by the sort order of kinds (numbers, text, Booleans) but never match.
template <typename At>
int32_t binarySearch(const Value &wanted, int32_t count, MatchMode match, bool descending, At &&at)
{
    // the first position whose value is not before the wanted one in the data's order
    int32_t lo = 0;
    int32_t hi = count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const Value v = at(mid);
        const int c = v.isEmpty() ? (descending ? 1 : -1) : compareValues(v, wanted) * (descending ? -1 : 1);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    auto matches = [&](int32_t i) { return i >= 0 && i < count && compareAt(wanted, at, i).has_value(); };
    if (matches(lo) && *compareAt(wanted, at, lo) == 0)
        return lo;
    // lo holds the next value in the data's order, lo - 1 the one before
    const bool smaller = match == MatchMode::NextSmaller;
    if (!smaller && match != MatchMode::NextLarger)
        return -1;
    const int32_t neighbour = smaller != descending ? lo - 1 : lo;
    return matches(neighbour) ? neighbour : -1;
}

// The position of the wanted value in the one-row or one-column grid of `source`; -1
// when absent. An exact search from either end is answered from the vector's index when
// the recalculation keeps one.
int32_t searchGrid(Evaluator &ev, const Operand &source, const Value &wanted, const Grid &g, MatchMode match,
                   SearchMode search)
{
    const bool vertical = g.cols() == 1;
    const int32_t count = vertical ? g.dataRows() : g.dataCols();
    auto at = [&](int32_t i) { return vertical ? g.at(i, 0) : g.at(0, i); };
    const bool fromAnEnd = search == SearchMode::FirstToLast || search == SearchMode::LastToFirst;
    if (match == MatchMode::Exact && fromAnEnd) {
        if (const auto area = searchedVector(source, vertical, count)) {
            const auto found = indexedSearch(ev, *area, wanted, search == SearchMode::LastToFirst, true, [&](const Value &v) {
                return compareCandidate(wanted, v) == 0;
            });
            if (found)
                return *found;
        }
    }
    switch (search) {
    case SearchMode::FirstToLast: return linearSearch(wanted, count, match, false, at);
    case SearchMode::LastToFirst: return linearSearch(wanted, count, match, true, at);
    case SearchMode::Ascending: return binarySearch(wanted, count, match, false, at);
    case SearchMode::Descending: return binarySearch(wanted, count, match, true, at);
    }
    return -1;
}

// The row (of a column searched) or column (of a row searched) `pos` of the return array:
// a reference stays one, so that XLOOKUP can bound a range.
Operand sliceOf(const Operand &from, const Grid &g, bool vertical, int32_t pos)
{
    if (from.isRef()) {
        Area a = from.areas.front();
        if (vertical)
            a.range.first.row = a.range.last.row = a.range.first.row + pos;
        else
            a.range.first.col = a.range.last.col = a.range.first.col + pos;
        return Operand::ref(a);
    }
    if (!from.isArray())
        return from;
    ValueArray out;
    out.rows = vertical ? 1 : g.rows();
    out.cols = vertical ? g.cols() : 1;
    for (int32_t r = 0; r < out.rows; ++r) {
        for (int32_t c = 0; c < out.cols; ++c)
            out.cells.push_back(vertical ? g.at(pos, c) : g.at(r, pos));
    }
    if (out.cells.size() == 1)
        return Operand::of(out.cells.front());
    return Operand::fromArray(std::move(out));
}

// XLOOKUP(value, lookup_array, return_array, [if_not_found], [match_mode], [search_mode])
Operand fnXlookup(Args &args)
{
    const Value wanted = args.scalar(0);
    if (wanted.isError())
        return Operand::of(wanted);
    const Operand &lookup = args.operand(1);
    const Operand &result = args.operand(2);
    if (lookup.isError())
        return lookup;
    if (result.isError())
        return result;
    MatchMode match{};
    SearchMode search{};
    ErrorCode e;
    if (!modesArg(args, 4, match, search, e))
        return Operand::error(e);
    const Grid g(args.ev, lookup);
    const Grid out(args.ev, result);
    if (!g.valid() || !out.valid() || (g.rows() != 1 && g.cols() != 1))
        return Operand::error(ErrorCode::Value);
    const bool vertical = g.cols() == 1 && (g.rows() > 1 || out.rows() == 1);
    if (vertical ? out.rows() != g.rows() : out.cols() != g.cols())
        return Operand::error(ErrorCode::Value);
    const int32_t pos = searchGrid(args.ev, lookup, wanted, g, match, search);
    if (pos < 0) {
        if (args.size() > 3 && !args.missing(3))
            return args.operand(3);
        return Operand::error(ErrorCode::NA);
    }
    return sliceOf(result, out, vertical, pos);
}

// XMATCH(value, lookup_array, [match_mode], [search_mode]): the 1-based position.
Operand fnXmatch(Args &args)
{
    const Value wanted = args.scalar(0);
    if (wanted.isError())
        return Operand::of(wanted);
    const Operand &lookup = args.operand(1);
    if (lookup.isError())
        return lookup;
    MatchMode match{};
    SearchMode search{};
    ErrorCode e;
    if (!modesArg(args, 2, match, search, e))
        return Operand::error(e);
    const Grid g(args.ev, lookup);
    if (!g.valid() || (g.rows() != 1 && g.cols() != 1))
        return Operand::error(ErrorCode::Value);
    const int32_t pos = searchGrid(args.ev, lookup, wanted, g, match, search);
    return pos < 0 ? Operand::error(ErrorCode::NA) : Operand::number(pos + 1);
}

} // namespace

void registerXlookupFunctions(FunctionTable &t)
{
    t["XLOOKUP"] = {fnXlookup};
    t["XMATCH"] = {fnXmatch};
}

} // namespace xl::detail
