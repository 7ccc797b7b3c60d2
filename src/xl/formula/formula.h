#pragma once
// Formula evaluation with spreadsheet semantics against a Workbook. The syntax alone
// (parse, print, shift) is in formula_syntax.h.

#include "xl/formula/formula_syntax.h"
#include "xl/core/codepage.h"
#include "xl/core/numfmt.h"
#include "xl/core/workbook.h"

#include <optional>
#include <string>
#include <string_view>

namespace xl {

// How text turns into numbers and numbers into text inside formulas (VALUE, "1,5"+1,
// TEXT()), as the user's regional settings have it. Formula syntax itself is always en-US.
struct FormulaLocale {
    char decimal = '.';
    char thousands = ',';     // ' ' also accepts the no-break space
    enum class DateOrder : uint8_t { MonthDayYear, DayMonthYear } dateOrder = DateOrder::MonthDayYear;
    std::string currency = "$";
    DateNames dateNames = DateNames::English; // TEXT's month and day names
    CodePage codePage = CodePage::Windows1252; // the characters CHAR and CODE number
    static FormulaLocale enUS() { return {}; }
    static FormulaLocale bulgarian()
    {
        return {',', ' ', DateOrder::DayMonthYear, "лв.", DateNames::Bulgarian, CodePage::Windows1251};
    }
    // "en-US", "bg-BG" (also "en", "bg"); nullopt for others.
    static std::optional<FormulaLocale> byName(std::string_view name);
};

// What recalculating one workbook may take beyond the workbook itself: the arrays a
// formula builds, each within kMaxArrayBytes (an operator holds its two operands and its
// result at once), and the distinct texts its results hold, within kMaxResultText. A
// formula that would pass them gives an error value, and Workbook::evaluationLimits
// names its cell. Whoever reads workbooks side by side counts this for each.
constexpr size_t kMaxArrayBytes = size_t(64) << 20;
constexpr size_t kMaxResultText = size_t(64) << 20;
constexpr size_t kEvaluationBudget = 3 * kMaxArrayBytes + kMaxResultText;

// Evaluates formula text (with or without '=') as if it stood in `base` on `sheet`.
// Recalculates the workbook first when it needs it. Never throws for bad formulas:
// syntax errors give #NAME? (as a spreadsheet shows an unparseable formula), unknown
// functions #NAME?, a name met again inside its own value ErrorCode::Circular. A result
// that is a reference gives the value of its top-left cell as the cell holds it (empty
// stays empty); an array gives its first element.
Value evaluateFormula(Workbook &wb, int32_t sheet, std::string_view text, CellAddr base = {},
                      const FormulaLocale &locale = {});
// Evaluates every formula once in dependency order and stores the results as the
// cells' cached values; clears Workbook::needsRecalc. Without iterative calculation the
// formulas of a circular reference keep 0 and are marked (Cell::circular). Memory running out
// on the way is an Error (EvaluationOutOfMemory), as it is for evaluateFormula.
void recalculate(Workbook &wb, const FormulaLocale &locale = {});
inline void recalculateIfNeeded(Workbook &wb, const FormulaLocale &locale = {})
{
    if (wb.needsRecalc)
        recalculate(wb, locale);
}

} // namespace xl
