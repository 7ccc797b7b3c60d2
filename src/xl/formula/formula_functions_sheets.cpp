// What a reference tells of the workbook rather than of its values: FORMULATEXT, SHEET and
// SHEETS.

#include "xl/formula/formula_eval_p.h"

#include <set>

namespace xl::detail {

namespace {

// The formula of the reference's first cell as the formula bar shows it ("=SUM(A1:A3)",
// "{=...}" at the anchor of an array formula); #N/A where there is none.
Operand fnFormulaText(Args &args)
{
    const Operand &o = args.operand(0);
    if (o.isError())
        return o;
    if (!o.isRef() || o.areas.empty())
        return Operand::error(ErrorCode::NA);
    const Area &a = o.areas.front();
    if (a.sheet < 0 || a.sheet >= args.ev.wb.sheetCount())
        return Operand::error(ErrorCode::Ref);
    const Sheet &sheet = args.ev.wb.sheet(a.sheet);
    const Cell *c = sheet.find(a.range.first.row, a.range.first.col);
    if (!c || c->formula < 0)
        return Operand::error(ErrorCode::NA);
    const std::string text = "=" + args.ev.wb.formulaText(a.sheet, a.range.first.row, a.range.first.col);
    const Formula &f = sheet.formulas[static_cast<size_t>(c->formula)];
    return textResult(f.array && !f.dynamic ? "{" + text + "}" : text); // a spilling formula shows no braces
}

// The number of the sheet (from 1) a reference is on, a sheet name names, or, without an
// argument, the formula's own; #N/A for a name of no sheet.
Operand fnSheet(Args &args)
{
    if (args.size() == 0 || args.missing(0))
        return Operand::number(args.ev.sheet + 1);
    const Operand &o = args.operand(0);
    if (o.isRef() && !o.areas.empty())
        return Operand::number(o.areas.front().sheet + 1);
    const Value v = args.scalar(0);
    if (v.isError())
        return Operand::of(v);
    if (!v.isText())
        return Operand::error(ErrorCode::NA);
    const int32_t index = args.ev.sheetIndex(v.text);
    return index < 0 ? Operand::error(ErrorCode::NA) : Operand::number(index + 1);
}

// The number of sheets a (3-D) reference spans, or, without an argument, in the workbook.
Operand fnSheets(Args &args)
{
    if (args.size() == 0 || args.missing(0))
        return Operand::number(args.ev.wb.sheetCount());
    const Operand &o = args.operand(0);
    if (o.isError())
        return o;
    if (!o.isRef())
        return Operand::error(ErrorCode::Value);
    std::set<int32_t> sheets;
    for (const Area &a : o.areas)
        sheets.insert(a.sheet);
    return Operand::number(static_cast<double>(sheets.size()));
}

} // namespace

void registerSheetFunctions(FunctionTable &t)
{
    t["FORMULATEXT"] = {fnFormulaText, Lifting::None};
    t["SHEET"] = {fnSheet, Lifting::None};
    t["SHEETS"] = {fnSheets, Lifting::None};
}

} // namespace xl::detail
