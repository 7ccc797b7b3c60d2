#pragma once
// Writing an output sheet the way every output of the program does: cell and range
// references, sheet names that Excel accepts and that do not collide, links back to a
// report's file, the grid, fitted columns and the save. The consolidation engines and the
// comparison both write their workbooks with these.

#include "xl/facade/automation.h"

#include <QString>

namespace sheets {

namespace ax = xl::automation;

// "A1"-style reference of a 1-based column and row.
QString cellRef(int column, int row);
// "A1:V4"
QString rangeRef(int firstColumn, int firstRow, int lastColumn, int lastRow);
// The report's file name relative to the report folder: the leading folders both share
// are dropped and every further folder of the report folder becomes "../". Without a
// shared root (or without a report folder) the full name stays.
QString relativeReportName(const QString &formsFolder, const QString &fileName);
// A sheet name as it stands in a formula or link sub-address: between apostrophes, an
// apostrophe inside doubled.
QString quotedSheetName(const QString &sheetName);
// Names the sheet `wanted` made valid (31 characters at most, / \ [ ] : * ? replaced,
// no apostrophe at either end) and unique in its workbook: a name another sheet
// already has, in any letter case, gets " (2)", " (3)"... with the name cut to fit.
// Returns the name set.
QString setUniqueSheetName(ax::ExcelWorksheet &sheet, const QString &wanted);
// The name setUniqueSheetName gives sheet `selfIndex` (0-based) of `book`, not set.
QString uniqueSheetName(const xl::Workbook &book, int selfIndex, const QString &wanted);
// Merging as the automation model does it: the range is selected and the selection merged.
void mergeRange(const ax::ExcelApplication &app, const ax::ExcelWorksheet &sheet, const QString &range);
// Thin lines in the automatic colour around and inside every cell, no diagonals; the
// line style value is the automation model's (the summaries pass 0, as Excel is given).
void drawGrid(const ax::ExcelRange &range, int lineStyle = 0);
// Every column of the sheet fitted to its contents.
void fitColumns(const ax::ExcelWorksheet &sheet);
// The folder is created and the workbook saved in the format of the name's extension,
// marked as made from the report folder `madeFrom`; returns what the save had to change.
// `beforeCommit`: as the workbook engine's save's.
[[nodiscard]] xl::SaveWarnings saveAndClose(ax::ExcelWorkbook &book, const QString &fileName, const QString &madeFrom,
                                            const std::function<void()> &beforeCommit = {});

} // namespace sheets
