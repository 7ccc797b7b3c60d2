#pragma once
// Formula evaluation with spreadsheet semantics against a Workbook. The syntax alone
// (parse, print, shift) is in formula_syntax.h.

#include "xl/formula_syntax.h"
#include "xl/workbook.h"

#include <string_view>

namespace xl {

// Evaluates formula text (with or without '=') as if it stood in `base` on `sheet`.
// Recalculates the workbook first when it needs it. Never throws for bad formulas:
// syntax errors give #NAME? (as a spreadsheet shows an unparseable formula), unknown
// functions #NAME?, circular references ErrorCode::Circular. A result that is a reference
// gives the value of its top-left cell as the cell holds it (empty stays empty); an array
// gives its first element.
Value evaluateFormula(Workbook &wb, int32_t sheet, std::string_view text, CellAddr base = {});
// Evaluates every formula once in dependency order and stores the results as the
// cells' cached values; clears Workbook::needsRecalc.
void recalculate(Workbook &wb);
inline void recalculateIfNeeded(Workbook &wb)
{
    if (wb.needsRecalc)
        recalculate(wb);
}

} // namespace xl
