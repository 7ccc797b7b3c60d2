// Information and the newer logical functions: ISLOGICAL, ISNONTEXT, ISREF, ISEVEN, ISODD,
// ISFORMULA, TYPE, ERROR.TYPE, CELL, INFO, IFNA, IFS, SWITCH, XOR.

#include "xl/formula/formula_eval_p.h"

#include <QString>
#include <QSysInfo>

#include <filesystem>

namespace xl::detail {

namespace {

Operand fnIsLogical(Args &args) { return boolResult(args.scalar(0).isBool()); }
Operand fnIsNonText(Args &args) { return boolResult(!args.scalar(0).isText()); }
Operand fnIsRef(Args &args) { return boolResult(args.operand(0).isRef()); }

template <bool Even>
Operand fnIsEvenOdd(Args &args)
{
    const Value v = args.scalar(0);
    if (v.isBool())
        return Operand::error(ErrorCode::Value);
    const Number n = toNumber(v); // text that reads as a number counts as that number
    if (!n.ok())
        return Operand::error(*n.error);
    const bool even = std::fmod(std::trunc(std::fabs(n.value)), 2) == 0;
    return boolResult(even == Even);
}

Operand fnIsFormula(Args &args)
{
    const Operand &o = args.operand(0);
    if (!o.isRef() || o.areas.empty())
        return o.isError() ? o : Operand::error(ErrorCode::Value);
    const Area &a = o.areas.front();
    if (a.sheet < 0 || a.sheet >= args.ev.wb.sheetCount())
        return Operand::error(ErrorCode::Ref);
    const Cell *c = args.ev.wb.sheet(a.sheet).find(a.range.first.row, a.range.first.col);
    return boolResult(c && c->formula >= 0);
}

Operand fnType(Args &args)
{
    const Operand &o = args.operand(0);
    if (o.isArray() || (o.isRef() && (o.areas.size() > 1 || o.areas.front().rows() * o.areas.front().cols() > 1)))
        return Operand::number(64);
    const Value v = args.scalar(0);
    switch (v.kind) {
    case CellKind::Empty:
    case CellKind::Number: return Operand::number(1);
    case CellKind::Text: return Operand::number(2);
    case CellKind::Bool: return Operand::number(4);
    case CellKind::Error: return Operand::number(16);
    }
    return Operand::number(1);
}

Operand fnErrorType(Args &args)
{
    const Value v = args.scalar(0);
    if (!v.isError())
        return Operand::error(ErrorCode::NA);
    switch (v.error) {
    case ErrorCode::Null: return Operand::number(1);
    case ErrorCode::Div0: return Operand::number(2);
    case ErrorCode::Value: return Operand::number(3);
    case ErrorCode::Ref: return Operand::number(4);
    case ErrorCode::Name: return Operand::number(5);
    case ErrorCode::Num: return Operand::number(6);
    case ErrorCode::NA: return Operand::number(7);
    default: return Operand::error(ErrorCode::NA);
    }
}

// CELL for the information that does not depend on the screen: address, col, row,
// contents, type, sheet.
Operand fnCell(Args &args)
{
    std::string what;
    ErrorCode e = ErrorCode::Value;
    if (!args.text(0, what, e))
        return Operand::error(e);
    Area a{args.ev.sheet, {args.ev.base, args.ev.base}};
    if (args.size() > 1 && !args.missing(1)) {
        const Operand &o = args.operand(1);
        if (o.isError())
            return o;
        if (!o.isRef() || o.areas.empty())
            return Operand::error(ErrorCode::Value);
        a = o.areas.front();
    }
    const std::string key = toLowerUtf8(what);
    const CellAddr at = a.range.first;
    if (key == "row")
        return Operand::number(at.row + 1);
    if (key == "col")
        return Operand::number(at.col + 1);
    if (key == "address") {
        const std::string prefix = a.sheet == args.ev.sheet || a.sheet < 0 || a.sheet >= args.ev.wb.sheetCount()
                                       ? std::string()
                                       : args.ev.wb.sheet(a.sheet).name() + "!";
        return textResult(prefix + "$" + columnLetters(at.col + 1) + "$" + std::to_string(at.row + 1));
    }
    const Value v = args.ev.cellValue(a.sheet, at.row, at.col);
    if (key == "contents")
        return Operand::of(v.isEmpty() ? Value::num(0) : v);
    if (key == "type")
        return textResult(v.isEmpty() ? "b" : v.isText() ? "l" : "v");
    if (key == "sheet")
        return Operand::number(a.sheet + 1);
    return Operand::error(ErrorCode::Value);
}

Operand fnIfNa(Args &args)
{
    const Value v = args.scalar(0);
    if (v.isError() && v.error == ErrorCode::NA)
        return args.missing(1) ? Operand::number(0) : args.operand(1);
    return args.missing(0) ? Operand::number(0) : args.operand(0);
}

Operand fnIfs(Args &args)
{
    if (args.size() % 2 != 0)
        return Operand::error(ErrorCode::NA);
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        ErrorCode e = ErrorCode::Value;
        const auto b = toBool(args.scalar(i), e);
        if (!b)
            return Operand::error(e);
        if (*b)
            return args.missing(i + 1) ? Operand::number(0) : args.operand(i + 1);
    }
    return Operand::error(ErrorCode::NA);
}

Operand fnSwitch(Args &args)
{
    const Value v = args.scalar(0);
    if (v.isError())
        return Operand::of(v);
    size_t i = 1;
    for (; i + 1 < args.size(); i += 2) {
        const Value c = args.scalar(i);
        if (c.isError())
            return Operand::of(c);
        const bool same = (v.isText() == c.isText()) && (v.isBool() == c.isBool()) && compareValues(v, c) == 0;
        if (same)
            return args.missing(i + 1) ? Operand::number(0) : args.operand(i + 1);
    }
    if (i < args.size()) // the default
        return args.missing(i) ? Operand::number(0) : args.operand(i);
    return Operand::error(ErrorCode::NA);
}

Operand fnXor(Args &args)
{
    bool any = false;
    bool result = false;
    std::optional<ErrorCode> error;
    for (size_t i = 0; i < args.size() && !error; ++i) {
        if (args.missing(i))
            continue;
        args.ev.forEachValue(args.operand(i), [&](const Value &v, bool fromRange) {
            if (v.isError()) {
                error = v.error;
                return false;
            }
            if (v.isText() && fromRange)
                return true;
            if (v.isEmpty()) {
                if (!fromRange)
                    any = true; // an empty argument counts as FALSE
                return true;
            }
            ErrorCode e = ErrorCode::Value;
            const auto b = toBool(v, e);
            if (!b) {
                error = e;
                return false;
            }
            any = true;
            result = result != *b;
            return true;
        });
    }
    if (error)
        return Operand::error(*error);
    if (!any)
        return Operand::error(ErrorCode::Value);
    return boolResult(result);
}

// INFO(type) about the environment, as Excel for Windows answers it where the answer is
// about Excel itself, and about this system where it is about the machine.
Operand fnInfo(Args &args)
{
    std::string type;
    ErrorCode e;
    if (!args.text(0, type, e))
        return Operand::error(e);
    if (equalsNoCase(type, "directory")) {
        std::error_code ignored;
        const std::string folder = std::filesystem::current_path(ignored).string();
        return textResult(folder.empty() || folder.back() == '/' ? folder : folder + '/');
    }
    if (equalsNoCase(type, "numfile"))
        return Operand::number(args.ev.wb.sheetCount());
    if (equalsNoCase(type, "origin"))
        return textResult("$A:$A$1");
    if (equalsNoCase(type, "osversion"))
        return textResult((QSysInfo::kernelType() + ' ' + QSysInfo::kernelVersion()).toStdString());
    if (equalsNoCase(type, "recalc"))
        return textResult("Automatic");
    if (equalsNoCase(type, "release"))
        return textResult("16.0");
    if (equalsNoCase(type, "system"))
        return textResult("pcdos");
    if (equalsNoCase(type, "memavail") || equalsNoCase(type, "memused") || equalsNoCase(type, "totmem"))
        return Operand::error(ErrorCode::NA); // Excel stopped answering these in 2007
    return Operand::error(ErrorCode::Value);
}

} // namespace

void registerInfoFunctions(FunctionTable &t)
{
    t["ISLOGICAL"] = {fnIsLogical};
    t["ISNONTEXT"] = {fnIsNonText};
    t["ISREF"] = {fnIsRef};
    t["ISEVEN"] = {fnIsEvenOdd<true>};
    t["ISODD"] = {fnIsEvenOdd<false>};
    t["ISFORMULA"] = {fnIsFormula};
    t["TYPE"] = {fnType, Lifting::None};
    t["ERROR.TYPE"] = {fnErrorType};
    t["CELL"] = {fnCell};
    t["INFO"] = {fnInfo};
    t["IFNA"] = {fnIfNa, Lifting::Selector};
    t["IFS"] = {fnIfs, Lifting::Selector};
    t["SWITCH"] = {fnSwitch, Lifting::Selector};
    t["XOR"] = {fnXor};
}

} // namespace xl::detail
