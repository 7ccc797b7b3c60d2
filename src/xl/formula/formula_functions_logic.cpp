// Conditions and type tests: IF, IFERROR, AND, OR, NOT, TRUE, FALSE and the IS family.

#include "xl/formula/formula_eval_p.h"

namespace xl::detail {

namespace {

// An omitted branch (IF(A1,,1)) gives 0 as the spreadsheet shows it.
Operand branch(Args &args, size_t i)
{
    if (args.missing(i))
        return Operand::number(0);
    return args.operand(i);
}

Operand fnIf(Args &args)
{
    ErrorCode e = ErrorCode::Value;
    const auto cond = toBool(args.scalar(0), e);
    if (!cond)
        return Operand::error(e);
    if (*cond)
        return args.size() > 1 ? branch(args, 1) : Operand::of(Value::boolean(true));
    return args.size() > 2 ? branch(args, 2) : Operand::of(Value::boolean(false));
}

Operand fnIfError(Args &args)
{
    if (args.scalar(0).isError())
        return branch(args, 1);
    return args.missing(0) ? Operand::number(0) : args.operand(0);
}

template <bool IsAnd>
Operand fnAndOr(Args &args)
{
    bool any = false;
    bool result = IsAnd;
    std::optional<ErrorCode> error;
    for (size_t i = 0; i < args.size() && !error; ++i) {
        if (args.missing(i)) { // an omitted argument is FALSE
            any = true;
            result = IsAnd ? false : result;
            continue;
        }
        args.ev.forEachValue(args.operand(i), [&](const Value &v, bool fromRange) {
            bool b = false;
            if (v.isError()) {
                error = v.error;
                return false;
            }
            if (v.isNumber() || v.isBool()) {
                b = v.number != 0;
            } else if (v.isText() && !fromRange) {
                ErrorCode e = ErrorCode::Value;
                const auto t = toBool(v, e);
                if (!t) {
                    error = e;
                    return false;
                }
                b = *t;
            } else if (v.isEmpty() && !fromRange) {
                b = false; // the empty cell a lookup found is its value, 0
            } else {
                return true; // text and blanks in ranges do not take part
            }
            any = true;
            result = IsAnd ? (result && b) : (result || b);
            return true;
        });
    }
    if (error)
        return Operand::error(*error);
    if (!any)
        return Operand::error(ErrorCode::Value);
    return Operand::of(Value::boolean(result));
}

Operand fnNot(Args &args)
{
    ErrorCode e = ErrorCode::Value;
    const auto b = toBool(args.scalar(0), e);
    if (!b)
        return Operand::error(e);
    return Operand::of(Value::boolean(!*b));
}

Operand fnTrue(Args &) { return Operand::of(Value::boolean(true)); }
Operand fnFalse(Args &) { return Operand::of(Value::boolean(false)); }
Operand fnNa(Args &) { return Operand::error(ErrorCode::NA); }

template <bool (*Test)(const Value &)>
Operand isTest(Args &args)
{
    return Operand::of(Value::boolean(Test(args.scalar(0))));
}

bool isError(const Value &v) { return v.isError(); }
bool isErr(const Value &v) { return v.isError() && v.error != ErrorCode::NA; }
bool isNa(const Value &v) { return v.isError() && v.error == ErrorCode::NA; }
bool isNumber(const Value &v) { return v.isNumber(); }
bool isText(const Value &v) { return v.isText(); }
bool isBlank(const Value &v) { return v.isEmpty(); }

} // namespace

void registerLogicFunctions(FunctionTable &t)
{
    t["IF"] = {fnIf, Lifting::Selector};
    t["IFERROR"] = {fnIfError, Lifting::Selector};
    t["AND"] = {fnAndOr<true>};
    t["OR"] = {fnAndOr<false>};
    t["NOT"] = {fnNot};
    t["TRUE"] = {fnTrue};
    t["FALSE"] = {fnFalse};
    t["NA"] = {fnNa};
    t["ISERROR"] = {isTest<isError>};
    t["ISERR"] = {isTest<isErr>};
    t["ISNA"] = {isTest<isNa>};
    t["ISNUMBER"] = {isTest<isNumber>};
    t["ISTEXT"] = {isTest<isText>};
    t["ISBLANK"] = {isTest<isBlank>};
}

} // namespace xl::detail
