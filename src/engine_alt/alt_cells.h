#pragma once
// Cell steps the alternative engines' workbooks share.

#include "xl/core/money.h"
#include "xl/facade/native.h"

#include <QString>

namespace engine_alt::cells {

// Merges the range, enlarges its font by `sizeDelta` and puts `text` in its first cell.
void merged(const xl::native::NativeWorksheet &sheet, const QString &range, const QString &text,
            double sizeDelta = 0);
void setAmount(const xl::native::NativeWorksheet &sheet, int row, int column, xl::Money amount);
// The total of the column over firstRow..(row − 1 − gap): =SUM(C5:C14). With no rows
// to sum the cell gets 0, never a sum that would take in its own cell.
void totalCell(const xl::native::NativeWorksheet &sheet, int row, int column, int firstRow, int gap = 0);
// "OK" centred, or "НЕРАВНЕН" centred in bold red.
void statusCell(const xl::native::NativeWorksheet &sheet, int row, int column, bool valid);
// "Равнени" and "Неравнени" with their COUNTIF over rows 4..totalsRow of the status column.
void countRows(const xl::native::NativeWorksheet &sheet, int totalsRow, int statusColumn);
// The link to a report file in `column`, shown as its name relative to the report folder.
void reportLink(const xl::native::NativeWorksheet &sheet, int row, int column, const QString &formsFolder,
                const QString &fileName, const QString &screenTip);
// Thin grid on the range; every column fitted.
void grid(const xl::native::NativeWorksheet &sheet, const QString &range);
void fit(const xl::native::NativeWorksheet &sheet);
void narrowColumn(const xl::native::NativeWorksheet &sheet, int column);

} // namespace engine_alt::cells
