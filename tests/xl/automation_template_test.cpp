// The consolidation's path through a template: LibreOffice makes a protected template,
// Workbooks.Add(template) fills its input cells through Value, SaveAs writes .xls and
// .xlsx, and the peers read back what the template had plus the new totals.

#include "automation_print.h"
#include "peer_support.h"
#include "xl/facade/automation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace xl::automation;

namespace {

// Runs a peer script that prints one JSON object.
void runPeer(const char *script, const QString &file, QJsonObject *out = nullptr)
{
    const peer::RunResult r = peer::python(script, {file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (out) {
        *out = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
        ASSERT_FALSE(out->isEmpty()) << r.out;
    }
}

// A two-sheet template: an input rectangle of unlocked cells, totals and a control cell on
// the first sheet, a cross-sheet total on the second; merges, widths, a number format.
const char *kMakeTemplate = R"PY(
import sys, openpyxl
from openpyxl.styles import Protection, Font
wb = openpyxl.Workbook()
tb = wb.active
tb.title = 'TRIAL-BALANCE'
tb['A1'] = 'ОБОРОТНА ВЕДОМОСТ'
tb.merge_cells('A1:F1')
tb['A1'].font = Font(bold=True, size=13)
tb.column_dimensions['B'].width = 40
for r in range(14, 18):
    tb.cell(row=r, column=1, value='60%02d' % r)
    tb.cell(row=r, column=2, value='Сметка %d' % r)
    for c in (15, 16):
        cell = tb.cell(row=r, column=c)
        cell.protection = Protection(locked=False)
        cell.number_format = '#,##0.00'
tb['O18'] = '=SUM(O14:O17)'
tb['P18'] = '=SUM(P14:P17)'
tb['E5'] = '=IF(ROUND(O18-P18,2)=0,"O K","НЕРАВНЕНИЕ !")'
tb.protection.sheet = True
re = wb.create_sheet('R & E data-2014')
re['A1'] = "='TRIAL-BALANCE'!O18*2"
re.protection.sheet = True
wb.save(sys.argv[1])
)PY";

const char *kReadXlsx = R"PY(
import sys, json, openpyxl
out = {}
for data_only in (False, True):
    wb = openpyxl.load_workbook(sys.argv[1], data_only=data_only)
    tb = wb['TRIAL-BALANCE']
    re = wb['R & E data-2014']
    key = 'values' if data_only else 'formulas'
    out[key] = [tb['O14'].value, tb['O18'].value, tb['P18'].value, tb['E5'].value, re['A1'].value]
    if not data_only:
        out['sheets'] = wb.sheetnames
        out['protected'] = [tb.protection.sheet, re.protection.sheet]
        out['locked'] = [tb['O14'].protection.locked, tb['O18'].protection.locked, tb['B14'].protection.locked]
        out['merged'] = [str(m) for m in tb.merged_cells.ranges]
        out['widthB'] = tb.column_dimensions['B'].width
        out['format'] = tb['O15'].number_format
        out['bold'] = tb['A1'].font.b
print(json.dumps(out))
)PY";

const char *kReadXls = R"PY(
import sys, json, xlrd
wb = xlrd.open_workbook(sys.argv[1], formatting_info=True)
tb = wb.sheet_by_name('TRIAL-BALANCE')
re = wb.sheet_by_name('R & E data-2014')
def locked(s, r, c): return wb.xf_list[s.cell_xf_index(r, c)].protection.cell_locked
print(json.dumps({
  'values': [tb.cell_value(13, 14), tb.cell_value(17, 14), tb.cell_value(17, 15), tb.cell_value(4, 4), re.cell_value(0, 0)],
  'locked': [locked(tb, 13, 14), locked(tb, 17, 14), locked(tb, 13, 1)],
  'merged': tb.merged_cells,
}))
)PY";

} // namespace

TEST(AutomationTemplate, FilledFromALibreOfficeTemplateAndReadBackByThePeers)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.xlsx");
    ASSERT_NO_FATAL_FAILURE(runPeer(kMakeTemplate, source));
    const libreoffice::Conversion made = libreoffice::convert({source}, dir.filePath("lo"), "xls:MS Excel 97");
    ASSERT_TRUE(made.ok()) << made.failure;
    const QString templ = made.outputs.front();

    ExcelApplication app;
    ExcelWorkbook xt = app.Workbooks().Add(templ);
    ExcelWorksheet tb = xt.Worksheets()("trial-balance");
    tb.Activate();
    // sums go into the unlocked input cells only, as amounts
    int written = 0;
    for (int row = 14; row <= 17; ++row) {
        for (int col : {15, 16}) {
            ExcelRange cell = tb.Cells(row, col);
            if (cell.Locked())
                continue;
            cell.setValue(*xl::Money::fromDouble(row * 100 + (col == 15 ? 0.25 : 0.0)));
            ++written;
        }
    }
    EXPECT_EQ(written, 8);
    EXPECT_TRUE(tb.Range("O18").Locked());
    EXPECT_EQ(tb.Range("O18").Value(), Variant(6201.0));
    EXPECT_EQ(tb.Range("E5").Value(), Variant("НЕРАВНЕНИЕ !"));
    tb.Range("P17").setValue(*xl::Money::parse("1701.0"));
    EXPECT_EQ(tb.Range("E5").Value(), Variant("O K"));

    const QString xls = dir.filePath("out.xls");
    const QString xlsx = dir.filePath("out.xlsx");
    xt.SaveAs(xls, xl::excel::xlExcel8);
    xt.SaveAs(xlsx);
    xt.Close(false);
    const QJsonArray expected{1400.25, 6201.0, 6201.0, "O K", 12402.0};

    QJsonObject fromXlsx;
    ASSERT_NO_FATAL_FAILURE(runPeer(kReadXlsx, xlsx, &fromXlsx));
    EXPECT_EQ(fromXlsx["values"].toArray(), expected);
    EXPECT_EQ(fromXlsx["formulas"].toArray()[1].toString(), "=SUM(O14:O17)");
    EXPECT_EQ(fromXlsx["formulas"].toArray()[4].toString(), "='TRIAL-BALANCE'!O18*2");
    EXPECT_EQ(fromXlsx["sheets"].toArray(), (QJsonArray{"TRIAL-BALANCE", "R & E data-2014"}));
    EXPECT_EQ(fromXlsx["protected"].toArray(), (QJsonArray{true, true}));
    EXPECT_EQ(fromXlsx["locked"].toArray(), (QJsonArray{false, true, true}));
    EXPECT_EQ(fromXlsx["merged"].toArray(), QJsonArray{"A1:F1"});
    EXPECT_NEAR(fromXlsx["widthB"].toDouble(), 40, 1.5);
    EXPECT_EQ(fromXlsx["format"].toString(), "#,##0.00");
    EXPECT_TRUE(fromXlsx["bold"].toBool());

    QJsonObject fromXls;
    ASSERT_NO_FATAL_FAILURE(runPeer(kReadXls, xls, &fromXls));
    EXPECT_EQ(fromXls["values"].toArray(), expected);
    EXPECT_EQ(fromXls["locked"].toArray(), (QJsonArray{0, 1, 1}));
    EXPECT_EQ(fromXls["merged"].toArray(), (QJsonArray{QJsonArray{0, 1, 0, 6}}));

    // LibreOffice opens our .xls and, recalculating or not, shows the same totals
    const libreoffice::Conversion back = libreoffice::convert({xls}, dir.filePath("back"), "xlsx");
    ASSERT_TRUE(back.ok()) << back.failure;
    QJsonObject viaLibreOffice;
    ASSERT_NO_FATAL_FAILURE(runPeer(kReadXlsx, back.outputs.front(), &viaLibreOffice));
    EXPECT_EQ(viaLibreOffice["values"].toArray(), expected);
    EXPECT_EQ(viaLibreOffice["locked"].toArray(), (QJsonArray{false, true, true}));
}
