// A summary sheet written through the automation model, saved as .xlsx and .xls and
// read back by openpyxl and xlrd: what the writers set must reach the files.

#include "xl/facade/automation.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace xl::automation;
namespace ex = xl::excel;

namespace {

QJsonObject runPeer(const QString &script, const QString &file)
{
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, file});
    p.waitForFinished(60000);
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(out).object();
}

void writeSummary(ExcelWorkbook &book)
{
    ExcelWorksheet ws = book.Worksheets().Add();
    ws.setName("Сметка 6010");
    ws.Range("B1").setValue("Сметка 6010 - Каса");
    ws.Range("B1:V1").Merge();
    ws.Range("A2").setValue("Наименование");
    ws.Range("A2:A4").Merge();
    ws.Range("A1:V4").Font().setBold(true);
    ws.Range("A1:V4").setHorizontalAlignment(3);
    ws.Range("I:I").setColumnWidth(1);
    ws.Range("A5").setValue("Община Русе");
    ws.Range("B5").setValue("Русе.xls");
    ws.Range("B5").Select();
    ws.Hyperlinks().Add(book.Application().Selection(), "/reports/Русе.xls");
    ws.Range("C5").setValue(*xl::Money::parse("1500.25"));
    ws.Range("C7").setFormulaR1C1("=SUM(R[-2]C:R[-1]C)");
    ws.Range("C7:V7").Font().setBold(true);
    ExcelRange grid = ws.Range("A1:V7");
    for (int32_t edge : {ex::xlEdgeTop, ex::xlEdgeLeft, ex::xlEdgeBottom, ex::xlEdgeRight, ex::xlInsideVertical,
                         ex::xlInsideHorizontal}) {
        grid.Borders(edge).setLineStyle(0);
        grid.Borders(edge).setWeight(ex::xlThin);
        grid.Borders(edge).setColorIndex(ex::xlAutomatic);
    }
    ws.Range("C4:V9").setNumberFormat("#,##0.00");
    ws.Cells().EntireColumn().AutoFit();
}

} // namespace

TEST(AutomationInterop, OpenpyxlReadsTheSavedXlsx)
{
    QTemporaryDir dir;
    ExcelApplication app;
    ExcelWorkbook book = app.Workbooks().Add();
    writeSummary(book);
    const QString path = dir.filePath("salda.xlsx");
    book.SaveAs(path);
    const QJsonObject o = runPeer(R"PY(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb['Сметка 6010']
print(json.dumps({
  'sheets': wb.sheetnames,
  'title': ws['B1'].value,
  'merged': sorted(str(m) for m in ws.merged_cells.ranges),
  'bold': [ws['A2'].font.b, ws['C7'].font.b, ws['A5'].font.b],
  'formula': ws['C7'].value,
  'amount': ws['C5'].value,
  'format': ws['C5'].number_format,
  'link': ws['B5'].hyperlink.target if ws['B5'].hyperlink else None,
  'border': [ws['A1'].border.top.style, ws['D6'].border.left.style, ws['V7'].border.right.style],
  'widthI': ws.column_dimensions['I'].width,
  'widthA': ws.column_dimensions['A'].width,
}))
)PY",
                                 path);
    EXPECT_EQ(o["sheets"].toVariant().toStringList(), QStringList({"Сметка 6010", "Sheet1"}));
    EXPECT_EQ(o["title"].toString(), "Сметка 6010 - Каса");
    EXPECT_EQ(o["merged"].toVariant().toStringList(), QStringList({"A2:A4", "B1:V1"}));
    EXPECT_EQ(o["bold"].toVariant().toList(), QVariantList({true, true, false}));
    EXPECT_EQ(o["formula"].toString(), "=SUM(C5:C6)");
    EXPECT_EQ(o["amount"].toDouble(), 1500.25);
    EXPECT_EQ(o["format"].toString(), "#,##0.00");
    EXPECT_EQ(o["link"].toString(), "/reports/Русе.xls");
    EXPECT_EQ(o["border"].toVariant().toStringList(), QStringList({"thin", "thin", "thin"}));
    EXPECT_NEAR(o["widthI"].toDouble(), 1.71, 0.05); // one character plus the cell padding, as Excel stores it
    EXPECT_GT(o["widthA"].toDouble(), 10);
}

TEST(AutomationInterop, XlrdReadsTheSavedXls)
{
    QTemporaryDir dir;
    ExcelApplication app;
    ExcelWorkbook book = app.Workbooks().Add();
    writeSummary(book);
    const QString path = dir.filePath("salda.xls");
    book.SaveAs(path, ex::xlExcel8);
    const QJsonObject o = runPeer(R"PY(
import sys, json, xlrd
wb = xlrd.open_workbook(sys.argv[1], formatting_info=True)
ws = wb.sheet_by_name('Сметка 6010')
def xf(r, c): return wb.xf_list[ws.cell_xf_index(r, c)]
def bold(r, c): return wb.font_list[xf(r, c).font_index].bold == 1
print(json.dumps({
  'sheets': wb.sheet_names(),
  'title': ws.cell_value(0, 1),
  'merged': sorted(ws.merged_cells),
  'bold': [bold(1, 0), bold(6, 2), bold(4, 0)],
  'total': ws.cell_value(6, 2),
  'format': wb.format_map[xf(4, 2).format_key].format_str,
  'border': [xf(0, 0).border.top_line_style, xf(5, 3).border.left_line_style],
  'widthI': ws.colinfo_map[8].width / 256 if 8 in ws.colinfo_map else None,
}))
)PY",
                                 path);
    EXPECT_EQ(o["sheets"].toVariant().toStringList(), QStringList({"Сметка 6010", "Sheet1"}));
    EXPECT_EQ(o["title"].toString(), "Сметка 6010 - Каса");
    EXPECT_EQ(o["merged"].toVariant().toList(),
              QVariantList({QVariantList({0, 1, 1, 22}), QVariantList({1, 4, 0, 1})}));
    EXPECT_EQ(o["bold"].toVariant().toList(), QVariantList({true, true, false}));
    EXPECT_EQ(o["total"].toDouble(), 1500.25); // the cached result of the SUM
    EXPECT_EQ(o["format"].toString(), "#,##0.00");
    EXPECT_EQ(o["border"].toVariant().toList(), QVariantList({1, 1}));
    EXPECT_NEAR(o["widthI"].toDouble(), 1.71, 0.05); // one character plus the cell padding, as Excel stores it
}
