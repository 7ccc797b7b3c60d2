#pragma once
// Formula text: parsing (A1 and R1C1), printing back, moving relative references, and
// evaluation with spreadsheet semantics against a Workbook.

#include "xl/formula_ast.h"
#include "xl/workbook.h"

#include <optional>
#include <string>
#include <string_view>

namespace xl {

enum class RefStyle : uint8_t { A1, R1C1 };

struct ParseResult {
    FormulaPtr node;          // null on failure
    std::string error;        // what went wrong, empty on success
    size_t errorOffset = 0;   // byte offset into the text
    bool ok() const { return node != nullptr; }
};

// Parses formula text with or without the leading '='. R1C1 relative references
// (R[-1]C) are resolved against `base`, the cell that holds the formula.
ParseResult parseFormula(std::string_view text, RefStyle style = RefStyle::A1, CellAddr base = {});
// A1 text without the leading '='.
std::string formulaToText(const FormulaNode &node);
// The same formula copied by (dRow, dCol): relative references move, absolute ones stay
// (shared formulas of both file formats). Unparseable text comes back unchanged.
std::string shiftFormula(std::string_view a1Text, int32_t dRow, int32_t dCol);
// "=SUM(R[-3]C:R[-1]C)" in C10 -> "SUM(C7:C9)"; nullopt when the text does not parse.
std::optional<std::string> r1c1ToA1(std::string_view text, CellAddr base);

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
