// Writes a summary workbook through the automation model, call by call as the summary
// writers make them (header merges, bold, alignment, one row per source report with a
// link to its file, R1C1 totals, the grid, the amount format, column fit), and saves it
// as .xls. Run by hand: summary_write_bench [sheets] [rows] [out.xls]
#include "xl/facade/automation.h"

#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

using namespace xl::automation;
namespace ex = xl::excel;

int main(int argc, char **argv)
{
    const int sheets = argc > 1 ? std::atoi(argv[1]) : 50;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 200;
    const QString out = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QDir::temp().filePath("summary_write_bench.xls");
    const QString amountFormat = "_-* # ### ### ##0,00_-;-* # ### ### ##0,00_-;_-* \"-\"??_-;_-@_-";

    QElapsedTimer timer;
    timer.start();
    ExcelApplication app;
    ExcelWorkbook book = app.Workbooks().Add();
    for (int s = 0; s < sheets; ++s) {
        ExcelWorksheet ws = book.Worksheets().Add();
        ws.setName(QStringLiteral("Сметка %1").arg(6000 + s));
        ws.Range("A1").setValue(QStringLiteral("Салда по сметка %1 - Наименование").arg(6000 + s));
        for (const char *merge : {"A1:V1", "A2:A4", "B2:B4", "C2:H2", "J2:O2", "Q2:V2"}) {
            ws.Range(merge).Select();
            app.Selection().Merge();
        }
        ws.Range("A1").Font().setSize(ws.Range("C2").Font().Size() + 3);
        ws.Range("A2").setValue("Наименование");
        ws.Range("B2").setValue("Файл");
        ws.Range("A1:V4").Font().setBold(true);
        ws.Range("A1:V4").setHorizontalAlignment(3);
        ws.Range("A2").setVerticalAlignment(2);
        ws.Range("B2").setVerticalAlignment(2);
        ws.Columns(9).setColumnWidth(1);
        ws.Columns(16).setColumnWidth(1);
        for (int r = 0; r < rows; ++r) {
            const int row = 5 + r;
            ws.Cells(row, 1).setValue(QStringLiteral("Община %1").arg(r));
            ExcelRange file = ws.Cells(row, 2);
            file.setValue(QStringLiteral("Отчети\\Община %1.xls").arg(r));
            file.Select();
            ws.Hyperlinks().Add(app.Selection(), QStringLiteral("/reports/Отчети/Община %1.xls").arg(r));
            for (int c = 3; c <= 22; ++c) {
                if (c != 9 && c != 16)
                    ws.Cells(row, c).setValue(*xl::Money::fromDouble((r + 1) * 10.25 + c));
            }
        }
        const int total = 5 + rows + 1;
        for (int c = 3; c <= 22; ++c) {
            if (c != 9 && c != 16)
                ws.Cells(total, c).setFormulaR1C1(QStringLiteral("=SUM(R[-%1]C:R[-1]C)").arg(rows + 1));
        }
        ws.Range(QStringLiteral("C%1:V%1").arg(total)).Font().setBold(true);
        ExcelRange grid = ws.Range(QStringLiteral("A1:V%1").arg(total));
        grid.Borders(ex::xlDiagonalDown).setLineStyle(ex::xlNone);
        grid.Borders(ex::xlDiagonalUp).setLineStyle(ex::xlNone);
        for (int edge : {8, 7, 9, 10, 11, 12}) {
            grid.Borders(edge).setLineStyle(0);
            grid.Borders(edge).setWeight(ex::xlThin);
            grid.Borders(edge).setColorIndex(ex::xlAutomatic);
        }
        ws.Range(QStringLiteral("C4:V%1").arg(total + 2)).setNumberFormat(amountFormat);
        ws.Cells().EntireColumn().AutoFit();
    }
    const qint64 built = timer.elapsed();
    book.SaveAs(out, ex::xlExcel8);
    const qint64 saved = timer.elapsed();
    book.Close(false);
    std::printf("sheets %d rows %d build_ms %lld save_ms %lld total_ms %lld -> %s\n", sheets, rows,
                static_cast<long long>(built), static_cast<long long>(saved - built), static_cast<long long>(saved),
                qPrintable(out));
    return 0;
}
