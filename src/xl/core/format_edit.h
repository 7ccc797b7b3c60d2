#pragma once
// Formatting edits on ranges of a sheet, in the terms both facades speak (Excel's
// constants for alignment, borders and colours). Ranges that span whole columns or
// whole rows change the column or row default format instead of creating cells.

#include "xl/core/workbook.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace xl {

namespace excel {
enum : int32_t {
    xlNone = -4142,
    xlAutomatic = -4105,
    // horizontal / vertical alignment (the small BIFF codes 1..7 and 1..5 are accepted too)
    xlGeneral = 1,
    xlLeft = -4131,
    xlCenter = -4108,
    xlRight = -4152,
    xlFill = 5,
    xlJustify = -4130,
    xlCenterAcrossSelection = 7,
    xlDistributed = -4117,
    xlTop = -4160,
    xlBottom = -4107,
    // border indices
    xlDiagonalDown = 5,
    xlDiagonalUp = 6,
    xlEdgeLeft = 7,
    xlEdgeTop = 8,
    xlEdgeBottom = 9,
    xlEdgeRight = 10,
    xlInsideVertical = 11,
    xlInsideHorizontal = 12,
    // line styles
    xlContinuous = 1,
    xlDash = -4115,
    xlDashDot = 4,
    xlDashDotDot = 5,
    xlDot = -4118,
    xlDouble = -4119,
    xlSlantDashDot = 13,
    xlLineStyleNone = -4142,
    // border weights
    xlHairline = 1,
    xlThin = 2,
    xlMedium = -4138,
    xlThick = 4,
    // file formats of SaveAs
    xlOpenXMLWorkbook = 51,
    xlOpenXMLWorkbookMacroEnabled = 52,
    xlExcel8 = 56,
};
} // namespace excel

// The format index a cell shows: its own, or the row/column default where it has no record.
uint32_t effectiveFormat(const Sheet &sheet, int32_t row, int32_t col);
const CellFormat &effectiveCellFormat(const Workbook &wb, const Sheet &sheet, int32_t row, int32_t col);

bool coversAllRows(const CellRange &r);
bool coversAllColumns(const CellRange &r);

// Applies `change` to the format of every cell of `range`; each distinct old format is
// changed once and interned, so a large range costs one intern per format it holds.
using FormatChange = std::function<void(Workbook &, CellFormat &)>;
void changeFormat(Workbook &wb, Sheet &sheet, const CellRange &range, const FormatChange &change);

// Excel alignment constant -> engine alignment; throws xl::Error for unknown values.
HAlign hAlignFromExcel(int32_t value);
VAlign vAlignFromExcel(int32_t value);
int32_t hAlignToExcel(HAlign a);
int32_t vAlignToExcel(VAlign a);

// Colours: Excel's ColorIndex (1..56, xlAutomatic) and its BGR Color integer.
Color colorFromIndex(int32_t colorIndex);
int32_t colorToIndex(const Workbook &wb, const Color &c);
Color colorFromBgr(int32_t bgr);
int32_t colorToBgr(const Workbook &wb, const Color &c);

// A border line as Excel describes it (LineStyle and Weight) <-> the stored style.
// LineStyle 0 counts as continuous: writers set it before the weight they want.
uint8_t borderStyleFromExcel(int32_t lineStyle, int32_t weight);
int32_t borderLineStyleToExcel(uint8_t style);
int32_t borderWeightToExcel(uint8_t style);

enum class BorderProperty : uint8_t { LineStyle, Weight, ColorIndex };
// Sets one property of the border `index` (xlEdgeLeft ... xlInsideHorizontal,
// xlDiagonalDown, xlDiagonalUp) over `range`.
void setRangeBorder(Workbook &wb, Sheet &sheet, const CellRange &range, int32_t index, BorderProperty property,
                    int32_t value);
// The line of border `index` as the top-left cell of the relevant edge shows it.
BorderLine rangeBorder(const Workbook &wb, const Sheet &sheet, const CellRange &range, int32_t index);

// Merges a range (dropping overlapping merges and the values of all but the top-left cell).
void mergeRange(Workbook &wb, Sheet &sheet, const CellRange &range);

// The text a cell shows (numbers through their number format).
std::string displayText(const Workbook &wb, const Cell &cell);
std::string displayText(const Workbook &wb, const Value &v, uint32_t formatIndex);
// Fits the widths of columns [first, last] to the texts their cells show; merged cells
// are ignored and a column without any shown text keeps its width. `formulaValue`, when
// given, supplies the current result of a formula cell in place of its cached one.
using FormulaValue = std::function<Value(int32_t row, const Cell &cell)>;
void autoFitColumns(const Workbook &wb, Sheet &sheet, int32_t first, int32_t last,
                    const FormulaValue &formulaValue = {});

} // namespace xl
