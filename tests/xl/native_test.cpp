#include "automation_print.h"
#include "xl/facade/native.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace xl::native;

TEST(NativeBook, NewWorkbooksStartWithoutSheetsAndAppendThem)
{
    NativeWorkbook wb;
    EXPECT_EQ(wb.Sheets().Count(), 0);
    NativeWorksheet first = wb.Sheets().Add();
    first.setName("Отчети");
    NativeWorksheet second = wb.Sheets().Add();
    EXPECT_TRUE(second.setName("Сметка 6010"));
    EXPECT_EQ(wb.Sheets().Count(), 2);
    EXPECT_EQ(wb.Sheets()[2].Name(), "Сметка 6010"); // appended, not inserted
    EXPECT_EQ(wb.Sheets().IndexOf("отчети"), 1);
    EXPECT_EQ(wb.Sheets().IndexOf("няма"), 0);
    // a refused name leaves the old one, without raising
    EXPECT_FALSE(second.setName("ОТЧЕТИ"));
    EXPECT_FALSE(second.setName("a/b"));
    EXPECT_EQ(second.Name(), "Сметка 6010");
}

TEST(NativeBook, OpenAndSaveReportOutcomesInsteadOfRaising)
{
    QTemporaryDir dir;
    const QString text = dir.filePath("report.xls");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a workbook");
    }
    NativeWorkbook wb;
    wb.Sheets().Add().Cells(1, 1).setValue(1.0);
    EXPECT_NE(wb.Open(text), 0);
    EXPECT_EQ(wb.Sheets().Count(), 0); // the scan rejects it for having no sheets
    EXPECT_FALSE(wb.LastError().isEmpty());

    NativeWorkbook out;
    NativeWorksheet ws = out.Sheets().Add();
    ws.setName("Отчети");
    ws.Range("A1").setValue("Засечка");
    ws.Cells(2, 3).setValue(*xl::Money::parse("12.3456"));
    const QString saved = dir.filePath("CompareSal.xlsx"); // the binary format whatever the name
    EXPECT_EQ(out.SaveAs(saved), 0);
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(8), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    EXPECT_NE(out.SaveAs(dir.filePath("no/folder/x.xls")), 0);
    out.Close();
}

TEST(NativeValues, KindsAndErrorCodesOfTheLibrary)
{
    NativeWorkbook wb;
    NativeWorksheet ws = wb.Sheets().Add();
    ws.Range("A1").setValue(true);
    ws.Range("A2").setValue(NativeValue::date(42005));
    ws.Range("A3").setValue(0.0);
    ws.Range("A4").setValue("=1/A3");
    ws.Range("A5").setValue("=A6");
    ws.Range("A6").setValue("=A5");
    ws.Range("A7").setValue(NativeValue::error(-101));
    ws.Range("A8").setValue("=#N/A");

    EXPECT_TRUE(ws.Range("A1").Value().isBool());
    EXPECT_FALSE(ws.Range("A1").Value().isNumeric()); // a Boolean is no number here
    EXPECT_TRUE(ws.Range("A2").Value().isNumeric());  // a date is
    EXPECT_TRUE(ws.Range("A2").Value().isDate());
    struct Case { const char *cell; int32_t code; } errors[] = {
        {"A4", 7}, {"A5", kErrCircular}, {"A7", kErrCircular}, {"A8", 42},
    };
    for (const auto &c : errors) {
        const NativeValue v = ws.Range(c.cell).Value();
        ASSERT_TRUE(v.isError()) << c.cell;
        EXPECT_EQ(v.errorCode(), c.code) << c.cell;
    }
    EXPECT_EQ(ws.Range("A4").Formula(), "=1/A3");
    EXPECT_EQ(ws.Range("A3").Formula(), "");
    EXPECT_EQ(ws.Cells(14, 15).Address(), "O14");
}

TEST(NativeValues, FormulasMaySeparateArgumentsWithSemicolons)
{
    NativeWorkbook wb;
    NativeWorksheet ws = wb.Sheets().Add();
    const char *status[] = {"OK", "НЕРАВНЕН", "OK"};
    for (int i = 0; i < 3; ++i)
        ws.Cells(4 + i, 6).setValue(status[i]);
    ws.Range("F8").setValue("=COUNTIF(F4:F6; \"OK\")");
    ws.Range("F9").setValue("=COUNTIF(F4:F6; \"НЕРАВНЕН\")");
    ws.Range("F10").setValue("=CONCATENATE(\"a;b\"; \"c\")");
    EXPECT_EQ(ws.Range("F8").Value(), NativeValue(2.0));
    EXPECT_EQ(ws.Range("F9").Value(), NativeValue(1.0));
    EXPECT_EQ(ws.Range("F10").Value(), NativeValue("a;bc")); // a ";" inside a text stays
    EXPECT_EQ(normalizeSeparators("=SUM('a;b'!A1;2)"), "=SUM('a;b'!A1,2)");
}

TEST(NativeValues, EvaluateGivesNullWhenTheFormulaCannotBeEvaluated)
{
    NativeWorkbook wb;
    EXPECT_TRUE(wb.Evaluate("=1+1").isNull()); // no sheet to evaluate against
    NativeWorksheet ws = wb.Sheets().Add();
    ws.setName("TRIAL-BALANCE");
    ws.Range("O14").setValue(1500.25);
    ws.Range("P14").setValue(400.0);
    EXPECT_EQ(wb.Evaluate("'TRIAL-BALANCE'!O14-P14"), NativeValue(1100.25));
    EXPECT_EQ(wb.Evaluate("=O14/0").errorCode(), 7);
    for (const char *bad : {"", "=SUM(", "=1+"})
        EXPECT_TRUE(wb.Evaluate(bad).isNull()) << bad;
}

TEST(NativeFormat, WritersFormattingReachesTheEngine)
{
    NativeWorkbook wb;
    NativeWorksheet ws = wb.Sheets().Add();
    NativeRange header = ws.Range("A1", "AC3");
    header.Font().setBold(true);
    header.setHorizontalAlignment(xl::excel::xlCenter);
    ws.Range("C2").Font().setSize(ws.Range("C2").Font().Size() + 5);
    ws.Range("F5").Font().setColor(255);
    NativeRange grid = ws.Range("A1:F9");
    for (int32_t edge : {7, 8, 9, 10, 11, 12}) {
        grid.Borders(edge).setLineStyle(xl::excel::xlContinuous);
        grid.Borders(edge).setWeight(xl::excel::xlThin);
        grid.Borders(edge).setColorIndex(xl::excel::xlAutomatic);
    }
    ws.Range("C4:AC11").setNumberFormat("#,##0.00");
    ws.Range("B1:V1").Merge();
    ws.Hyperlinks().Add(ws.Range("A5"), "", "'Сметка 6010'!A1", "", "избор...");
    ws.Range("A6").setValue("Равнени:");
    ws.Cells().EntireColumn().AutoFit();

    EXPECT_TRUE(ws.Range("AC3").Font().Bold());
    EXPECT_EQ(ws.Range("AC3").HorizontalAlignment(), xl::excel::xlCenter);
    EXPECT_EQ(ws.Range("C2").Font().Size(), 15);
    EXPECT_EQ(ws.Range("F5").Font().Color(), 255);
    EXPECT_EQ(ws.Range("F9").Borders(xl::excel::xlEdgeBottom).LineStyle(), xl::excel::xlContinuous);
    EXPECT_EQ(ws.Range("D10").NumberFormat(), "#,##0.00");
    EXPECT_EQ(ws.sheet().merges.size(), 1u);
    EXPECT_EQ(ws.Range("A5").Value(), NativeValue("избор..."));
    EXPECT_EQ(ws.Hyperlinks().Count(), 1);
    EXPECT_GT(ws.Range("A1").ColumnWidth(), 8);
}
