// AGGREGATE: one of nineteen functions over references or an array, leaving out what its
// option asks: nested SUBTOTAL and AGGREGATE results, hidden rows, error values.

#include "xl/formula/formula_eval_p.h"

#include <cmath>

namespace xl::detail {

namespace {

// By function number: 1-13 take references (their values one list), 14-19 an array and k.
constexpr const char *kAggregated[] = {
    "AVERAGE", "COUNT",  "COUNTA", "MAX",    "MIN",   "PRODUCT",        "STDEV.S",        "STDEV.P",        "SUM",           "VAR.S",
    "VAR.P",   "MEDIAN", "MODE.SNGL", "LARGE", "SMALL", "PERCENTILE.INC", "QUARTILE.INC", "PERCENTILE.EXC", "QUARTILE.EXC"};
constexpr int kFirstWithK = 14;

// Options 0-3 leave out nested SUBTOTAL and AGGREGATE results, 4-7 keep them; odd options
// leave out hidden rows, whether a filter or the user hid them; 2, 3, 6 and 7 leave out
// error values.
struct Leaving {
    bool nested;
    HiddenRows hidden;
    bool errors;
};

Operand fnAggregate(Args &args)
{
    double which = 0, option = 0;
    ErrorCode e;
    if (!args.number(0, which, e) || !numberOr(args, 1, 0, option, e))
        return Operand::error(e);
    const auto function = static_cast<int>(std::trunc(which));
    const auto opt = static_cast<int>(std::trunc(option));
    if (function < 1 || function > 19 || opt < 0 || opt > 7)
        return Operand::error(ErrorCode::Value);
    const Leaving leave{opt <= 3, opt % 2 == 1 ? HiddenRows::AllLeftOut : HiddenRows::Kept, opt == 2 || opt == 3 || opt >= 6};
    const bool withK = function >= kFirstWithK;
    if (withK && (args.size() < 4 || args.missing(3)))
        return Operand::error(ErrorCode::Value);
    const size_t lastData = withK ? 3 : args.size();
    std::vector<Value> values;
    for (size_t i = 2; i < lastData; ++i) {
        if (args.missing(i))
            continue;
        const Operand &o = args.operand(i);
        if (o.isRef()) {
            for (const Area &area : o.areas) {
                if (!subtotalValues(args.ev, area, leave.hidden, leave.nested, values))
                    return Operand::error(ErrorCode::Ref);
            }
        } else if (o.isArray()) {
            values.insert(values.end(), o.array->cells.begin(), o.array->cells.end());
        } else {
            values.push_back(o.value);
        }
    }
    if (leave.errors)
        std::erase_if(values, [](const Value &v) { return v.isError(); });
    std::optional<Operand> k;
    if (withK)
        k = args.operand(3);
    return applyToValues(args.ev, kAggregated[function - 1], std::move(values), std::move(k));
}

} // namespace

void registerAggregateFunctions(FunctionTable &t)
{
    t["AGGREGATE"] = {fnAggregate};
}

} // namespace xl::detail
