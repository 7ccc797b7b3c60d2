#include "automation_print.h"
#include "xl/facade/automation.h"
#include "xl/core/error.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace xl::automation;

namespace {

QByteArray head(const QString &path, int n)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

const QByteArray kCompound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

} // namespace

TEST(AutomationBooks, NewWorkbookHasOneSheetAndTheApplicationLooksCurrent)
{
    ExcelApplication app;
    EXPECT_EQ(app.Version(), "16.0");
    ExcelWorkbook book = app.Workbooks().Add();
    EXPECT_EQ(app.Workbooks().Count(), 1);
    ASSERT_EQ(book.Worksheets().Count(), 1);
    EXPECT_EQ(book.Sheets().Item(1).Name(), "Sheet1");
    EXPECT_EQ(book.workbook().fonts.front().name, "Arial");
    EXPECT_EQ(book.workbook().fonts.front().size, 10);
}

TEST(AutomationBooks, SheetsByIndexAndByNameWithoutRegardToCase)
{
    ExcelApplication app;
    ExcelWorkbook book = app.Workbooks().Add();
    book.Sheets().Item(1).setName("Сметки");
    EXPECT_EQ(book.Sheets().Item("СМЕТКИ").Name(), "Сметки");
    EXPECT_EQ(book.Worksheets()("сметки").Index(), 1);
    EXPECT_THROW(book.Sheets().Item("Няма такъв"), xl::Error);
    EXPECT_THROW(book.Sheets().Item(2), xl::Error);
    EXPECT_THROW(book.Sheets().Item(0), xl::Error);
}

TEST(AutomationBooks, AddedSheetsGoBeforeTheActiveOneAndBecomeActive)
{
    ExcelApplication app;
    ExcelWorkbook book = app.Workbooks().Add();
    ExcelSheets sheets = book.Worksheets();
    for (const char *code : {"6010", "6020", "6030"}) {
        ExcelWorksheet ws = sheets.Add();
        ws.setName(QStringLiteral("Сметка ") + code);
    }
    // as in a summary written in one file: the last code first, the default sheet last
    const char *order[] = {"Сметка 6030", "Сметка 6020", "Сметка 6010", "Sheet1"};
    ASSERT_EQ(sheets.Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sheets.Item(i + 1).Name(), order[i]);
    EXPECT_EQ(book.ActiveSheet().Name(), "Сметка 6030");
    EXPECT_EQ(sheets.Add().Name(), "Sheet5");
}

TEST(AutomationBooks, SheetNamesAreRefusedAsExcelRefusesThem)
{
    ExcelApplication app;
    ExcelWorkbook book = app.Workbooks().Add();
    ExcelWorksheet first = book.Sheets().Item(1);
    ExcelWorksheet second = book.Sheets().Add();
    second.setName("TRIAL-BALANCE");
    const QString refused[] = {
        QString(), QString(32, QChar(u'Я')), "Сметка 1/2", "a\\b", "[x]", "a:b", "a*", "a?", "'quoted",
        "trial-balance", // taken, in another case
    };
    for (const QString &name : refused) {
        EXPECT_THROW(first.setName(name), xl::Error) << name.toStdString();
        EXPECT_EQ(first.Name(), "Sheet1");
    }
    first.setName(QString(31, QChar(u'Я'))); // 31 Cyrillic letters fit
    second.setName("Trial-Balance");          // its own name in another case is fine
    EXPECT_EQ(second.Name(), "Trial-Balance");
}

TEST(AutomationBooks, HandlesToDeletedSheetsAndClosedWorkbooksThrow)
{
    ExcelApplication app;
    ExcelWorkbook book = app.Workbooks().Add();
    ExcelWorksheet keep = book.Sheets().Item(1);
    ExcelWorksheet gone = book.Sheets().Add();
    ExcelRange cell = gone.Range("A1");
    gone.Delete();
    EXPECT_EQ(book.Sheets().Count(), 1);
    EXPECT_THROW(cell.Value(), xl::Error);
    EXPECT_THROW(gone.Name(), xl::Error);
    EXPECT_THROW(keep.Delete(), xl::Error); // the last sheet stays
    ExcelRange kept = keep.Range("B2");
    kept.setValue(1.0);
    book.Close(false);
    EXPECT_EQ(app.Workbooks().Count(), 0);
    EXPECT_THROW(kept.Value(), xl::Error);
    EXPECT_THROW(kept.Font().setBold(true), xl::Error);
    EXPECT_THROW(book.Sheets(), xl::Error);
    EXPECT_THROW(app.Evaluate("=1"), xl::Error); // no active workbook
    book.Close(); // closing twice is harmless
}

TEST(AutomationBooks, QuitReleasesEveryWorkbook)
{
    ExcelApplication app;
    ExcelRange r = app.Workbooks().Add().Sheets().Item(1).Range("A1");
    app.Workbooks().Add();
    app.Quit();
    EXPECT_EQ(app.Workbooks().Count(), 0);
    EXPECT_THROW(r.setValue(1.0), xl::Error);
}

TEST(AutomationBooks, SaveAsChoosesTheFormatAndOpenReadsItBack)
{
    QTemporaryDir dir;
    ExcelApplication app;
    ExcelWorkbook book = app.Workbooks().Add();
    ExcelWorksheet ws = book.Sheets().Item(1);
    ws.setName("TRIAL-BALANCE");
    ws.Range("O14").setValue(*xl::Money::parse("1500.25"));
    ws.Range("O15").setValue("текст");
    struct Case { QString name; int32_t format; bool compound; } cases[] = {
        {"out.xlsx", 0, false},
        {"out.xls", 0, true},
        {"out56.xls", xl::excel::xlExcel8, true},
        {"named.xlsx", xl::excel::xlExcel8, true}, // the format wins over the name
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(c.name);
        book.SaveAs(path, c.format);
        EXPECT_EQ(head(path, 8) == kCompound, c.compound) << c.name.toStdString();
        EXPECT_EQ(book.FullName(), path);
        EXPECT_TRUE(book.Saved());
    }
    for (const char *name : {"out.xlsx", "out.xls"}) {
        ExcelWorkbook back = app.Workbooks().Open(dir.filePath(name));
        EXPECT_EQ(back.Sheets().Item("trial-balance").Range("O14").Value(), Variant(1500.25)) << name;
        EXPECT_EQ(back.Sheets().Item(1).Range("O15").Value(), Variant("текст")) << name;
        back.Close();
    }
    EXPECT_THROW(book.SaveAs(dir.filePath("no/such/folder/x.xlsx")), xl::Error);
    EXPECT_THROW(app.Workbooks().Open(dir.filePath("missing.xls")), xl::Error);
}

TEST(AutomationBooks, WorkbookFromATemplateIsAnUnsavedCopy)
{
    QTemporaryDir dir;
    const QString templ = dir.filePath("template.xlsx");
    {
        ExcelApplication app;
        ExcelWorkbook t = app.Workbooks().Add();
        ExcelWorksheet ws = t.Sheets().Item(1);
        ws.Range("A1").setValue(1.0);
        ws.Range("A2").setValue(2.0);
        ws.Range("A3").setFormula("=A1+A2");
        ws.Range("A1:A2").setLocked(false);
        t.SaveAs(templ);
    }
    ExcelApplication app;
    ExcelWorkbook filled = app.Workbooks().Add(templ);
    EXPECT_FALSE(filled.Saved());
    EXPECT_NE(filled.FullName(), templ);
    EXPECT_THROW(filled.Save(), xl::Error); // it has no file of its own yet
    ExcelWorksheet ws = filled.Sheets().Item(1);
    EXPECT_FALSE(ws.Range("A1").Locked());
    EXPECT_TRUE(ws.Range("A3").Locked());
    ws.Range("A1").setValue(10.0);
    EXPECT_EQ(ws.Range("A3").Value(), Variant(12.0));
    const QString out = dir.filePath("filled.xlsx");
    filled.SaveAs(out);
    filled.Close();

    ExcelWorkbook again = app.Workbooks().Open(templ);
    EXPECT_EQ(again.Sheets().Item(1).Range("A1").Value(), Variant(1.0)); // the template is untouched
    ExcelWorkbook saved = app.Workbooks().Open(out);
    EXPECT_EQ(saved.Sheets().Item(1).Range("A3").Value(), Variant(12.0));
}
