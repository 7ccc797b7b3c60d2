#include "engine_alt/alt_cells.h"

#include "model/cellhelpers.h"
#include "sheets/outputsheet.h"
#include "xl/core/format_edit.h"

namespace engine_alt::cells {

using xl::native::NativeRange;
using xl::native::NativeWorksheet;

namespace {
constexpr int32_t kRed = 255; // blue-green-red order
}

void merged(const NativeWorksheet &sheet, const QString &range, const QString &text, double sizeDelta)
{
    NativeRange cells = sheet.Range(range);
    cells.Merge();
    if (sizeDelta != 0)
        cells.Font().setSize(cells.Font().Size() + sizeDelta);
    if (!text.isEmpty())
        sheet.Range(range.section(u':', 0, 0)).setValue(text);
}

void setAmount(const NativeWorksheet &sheet, int row, int column, xl::Money amount)
{
    sheet.Cells(row, column).setValue(xl::native::NativeValue(amount));
}

void totalCell(const NativeWorksheet &sheet, int row, int column, int firstRow, int gap)
{
    const int lastRow = row - 1 - gap;
    if (firstRow >= row) {
        sheet.Cells(row, column).setValue(0);
        return;
    }
    const QString letters = model::ColumnLetters(column);
    sheet.Cells(row, column).setValue(QStringLiteral("=SUM(%1%2:%1%3)").arg(letters).arg(firstRow).arg(lastRow));
}

void statusCell(const NativeWorksheet &sheet, int row, int column, bool valid)
{
    NativeRange cell = sheet.Cells(row, column);
    cell.setValue(valid ? QStringLiteral("OK") : QStringLiteral("НЕРАВНЕН"));
    cell.setHorizontalAlignment(xl::excel::xlCenter);
    if (!valid) {
        cell.Font().setColor(kRed);
        cell.Font().setBold(true);
    }
}

void countRows(const NativeWorksheet &sheet, int totalsRow, int statusColumn)
{
    const QString letters = model::ColumnLetters(statusColumn);
    const auto countFormula = [&](const QString &word) {
        return QStringLiteral("=COUNTIF(%1%2:%1%3; \"%4\")").arg(letters).arg(4).arg(totalsRow).arg(word);
    };
    sheet.Cells(totalsRow + 1, 2).setValue(QStringLiteral("Равнени"));
    sheet.Cells(totalsRow + 1, 1).setValue(countFormula(QStringLiteral("OK")));
    sheet.Cells(totalsRow + 2, 2).setValue(QStringLiteral("Неравнени"));
    sheet.Cells(totalsRow + 2, 1).setValue(countFormula(QStringLiteral("НЕРАВНЕН")));
}

void reportLink(const NativeWorksheet &sheet, int row, int column, const QString &formsFolder,
                const QString &fileName, const QString &screenTip)
{
    sheet.Hyperlinks().Add(sheet.Cells(row, column), fileName, {}, screenTip,
                           sheets::relativeReportName(formsFolder, fileName));
}

void grid(const NativeWorksheet &sheet, const QString &range)
{
    sheets::drawGrid(sheet.Range(range).automationRange());
}

void fit(const NativeWorksheet &sheet)
{
    sheets::fitColumns(sheet.automationSheet());
}

void narrowColumn(const NativeWorksheet &sheet, int column)
{
    sheet.Cells(1, column).EntireColumn().setColumnWidth(1);
}

} // namespace engine_alt::cells
