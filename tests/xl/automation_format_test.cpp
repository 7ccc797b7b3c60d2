#include "automation_print.h"
#include "xl/facade/automation.h"
#include "xl/core/error.h"

#include <gtest/gtest.h>

using namespace xl::automation;
namespace ex = xl::excel;

namespace {

struct Fixture {
    ExcelApplication app;
    ExcelWorkbook book = app.Workbooks().Add();
    ExcelWorksheet sheet = book.Sheets().Item(1);
    xl::Workbook &wb() { return book.workbook(); }
    const xl::CellFormat &format(int row, int col)
    {
        const xl::Cell *c = sheet.sheet().find(row - 1, col - 1);
        return wb().formats.at(c ? c->format : sheet.sheet().defaultFormatAt(row - 1, col - 1));
    }
    const xl::Border &border(int row, int col) { return wb().borders.at(format(row, col).border); }
    const xl::Font &font(int row, int col) { return wb().fonts.at(format(row, col).font); }
};

} // namespace

TEST(AutomationFormat, WholeColumnsAndTheWholeSheetChangeDefaultsWithoutCreatingCells)
{
    Fixture f;
    f.sheet.Range("E3").setValue(1.0);
    f.sheet.Range("E:E").setNumberFormat("0.00");
    f.sheet.Cells().Font().setBold(true);
    for (int32_t edge : {ex::xlEdgeTop, ex::xlEdgeLeft, ex::xlEdgeBottom, ex::xlEdgeRight, ex::xlInsideVertical,
                         ex::xlInsideHorizontal}) {
        f.sheet.Range("E:F").Borders(edge).setLineStyle(ex::xlContinuous);
        f.sheet.Range("3:4").Borders(edge).setWeight(ex::xlMedium);
    }
    f.sheet.Range("E:E").setHorizontalAlignment(ex::xlRight);
    f.sheet.Range("E:E").setValue(5.0); // values go only where cells are
    EXPECT_EQ(f.sheet.sheet().rowCount(), 4); // only cells that exist or lie in the whole rows
    EXPECT_EQ(f.sheet.Range("E3").Value(), Variant(5.0));
    EXPECT_EQ(f.border(700000, 6).top.style, 1);
    EXPECT_EQ(f.border(4, 200).bottom.style, 2);
    EXPECT_EQ(f.sheet.Range("E77").HorizontalAlignment(), ex::xlRight);
    EXPECT_EQ(f.sheet.Range("E3").NumberFormat(), "0.00");
    EXPECT_EQ(f.sheet.Range("E900000").NumberFormat(), "0.00");
    EXPECT_EQ(f.sheet.Range("F900000").NumberFormat(), "General");
    EXPECT_TRUE(f.sheet.Range("E3").Font().Bold());
    EXPECT_TRUE(f.sheet.Range("XFD1048576").Font().Bold());
    // a formatted row keeps its format outside the column, and shows the column's change inside it
    f.sheet.Range("7:7").Font().setSize(14);
    f.sheet.Range("G:G").setNumberFormat("0.0");
    EXPECT_EQ(f.sheet.Range("G7").NumberFormat(), "0.0");
    EXPECT_EQ(f.sheet.Range("G7").Font().Size(), 14);
    EXPECT_EQ(f.sheet.Range("H7").NumberFormat(), "General");
    EXPECT_EQ(f.sheet.Range("H7").Font().Size(), 14);
    // a cell created later takes its column's format
    f.sheet.Range("E1000").setValue(2.0);
    EXPECT_EQ(f.format(1000, 5).numFmt, f.format(3, 5).numFmt);
    EXPECT_TRUE(f.font(1000, 5).bold);
}

TEST(AutomationFormat, ManyCellsShareOneInternedFormat)
{
    Fixture f;
    const size_t before = f.wb().formats.size();
    ExcelRange r = f.sheet.Range("A1:V40");
    r.Font().setBold(true);
    r.setHorizontalAlignment(ex::xlCenter);
    r.setNumberFormat("# ##0.00");
    EXPECT_LE(f.wb().formats.size(), before + 3);
    EXPECT_EQ(f.format(40, 22), f.format(1, 1));
    EXPECT_TRUE(f.font(40, 22).bold);
    EXPECT_EQ(f.sheet.Range("V40").HorizontalAlignment(), ex::xlCenter);
    EXPECT_FALSE(f.sheet.Range("W40").Font().Bold());
}

TEST(AutomationFormat, AlignmentConstants)
{
    Fixture f;
    struct Case { int32_t set; int32_t read; } horizontal[] = {
        {ex::xlLeft, ex::xlLeft}, {ex::xlCenter, ex::xlCenter}, {ex::xlRight, ex::xlRight},
        {3, ex::xlCenter}, // the writers' "3" centres too
        {ex::xlGeneral, ex::xlGeneral},
    };
    for (const auto &c : horizontal) {
        f.sheet.Range("A1").setHorizontalAlignment(c.set);
        EXPECT_EQ(f.sheet.Range("A1").HorizontalAlignment(), c.read) << c.set;
    }
    struct VCase { int32_t set; xl::VAlign stored; } vertical[] = {
        {ex::xlTop, xl::VAlign::Top}, {ex::xlCenter, xl::VAlign::Center}, {2, xl::VAlign::Center},
        {ex::xlBottom, xl::VAlign::Bottom},
    };
    for (const auto &c : vertical) {
        f.sheet.Range("A2").setVerticalAlignment(c.set);
        EXPECT_EQ(f.format(2, 1).vAlign, c.stored) << c.set;
    }
    EXPECT_THROW(f.sheet.Range("A1").setHorizontalAlignment(12345), xl::Error);
}

TEST(AutomationFormat, FontSizeColourIndexAndBgrColour)
{
    Fixture f;
    EXPECT_EQ(f.sheet.Range("C2").Font().Size(), 10);
    f.sheet.Range("A1").Font().setSize(f.sheet.Range("C2").Font().Size() + 3);
    EXPECT_EQ(f.font(1, 1).size, 13);
    f.sheet.Range("A2").Font().setColor(255); // red as Excel writes it (0xBBGGRR)
    EXPECT_EQ(f.font(2, 1).color, xl::Color::rgb(0xFFFF0000));
    EXPECT_EQ(f.sheet.Range("A2").Font().Color(), 255);
    EXPECT_EQ(f.sheet.Range("A2").Font().ColorIndex(), 3); // nearest palette entry: red
    f.sheet.Range("A3").Font().setColorIndex(5);          // blue
    EXPECT_EQ(f.sheet.Range("A3").Font().Color(), 0xFF0000);
    f.sheet.Range("A3").Font().setColorIndex(ex::xlAutomatic);
    EXPECT_EQ(f.font(3, 1).color, xl::Color::automatic());
}

TEST(AutomationFormat, GridOfTheSummarySheetsDrawsThinAutomaticLines)
{
    // the writers' sequence: diagonals none, then LineStyle 0, Weight thin, automatic colour
    Fixture f;
    ExcelRange r = f.sheet.Range("A1:C3");
    r.Borders(ex::xlDiagonalDown).setLineStyle(ex::xlNone);
    r.Borders(ex::xlDiagonalUp).setLineStyle(ex::xlNone);
    for (int32_t edge : {ex::xlEdgeTop, ex::xlEdgeLeft, ex::xlEdgeBottom, ex::xlEdgeRight, ex::xlInsideVertical,
                         ex::xlInsideHorizontal}) {
        r.Borders(edge).setLineStyle(0);
        r.Borders(edge).setWeight(ex::xlThin);
        r.Borders(edge).setColorIndex(ex::xlAutomatic);
    }
    for (int row = 1; row <= 3; ++row) {
        for (int col = 1; col <= 3; ++col) {
            const xl::Border &b = f.border(row, col);
            EXPECT_EQ(b.left.style, 1);
            EXPECT_EQ(b.right.style, 1);
            EXPECT_EQ(b.top.style, 1);
            EXPECT_EQ(b.bottom.style, 1);
            EXPECT_FALSE(b.diagonalDown || b.diagonalUp);
            EXPECT_EQ(b.left.color, xl::Color::automatic());
        }
    }
    EXPECT_EQ(f.border(4, 1).top.style, 0); // nothing outside the range
    EXPECT_EQ(r.Borders(ex::xlEdgeLeft).LineStyle(), ex::xlContinuous);
    EXPECT_EQ(r.Borders(ex::xlEdgeLeft).Weight(), ex::xlThin);
    EXPECT_EQ(r.Borders(ex::xlEdgeLeft).ColorIndex(), ex::xlAutomatic);
}

TEST(AutomationFormat, BorderEdgesOnlyTouchTheirSide)
{
    Fixture f;
    ExcelRange r = f.sheet.Range("B2:D4");
    r.Borders(ex::xlEdgeBottom).setLineStyle(ex::xlDouble);
    r.Borders(ex::xlEdgeRight).setWeight(ex::xlMedium);
    r.Borders(ex::xlEdgeRight).setColorIndex(3);
    EXPECT_EQ(f.border(4, 3).bottom.style, 6);
    EXPECT_EQ(f.border(3, 3).bottom.style, 0);
    EXPECT_EQ(f.border(3, 4).right.style, 2);
    EXPECT_EQ(f.border(3, 4).right.color, xl::Color::indexed(10));
    EXPECT_EQ(f.border(3, 3).right.style, 0);
    struct Case { int32_t lineStyle, weight; uint8_t stored; } styles[] = {
        {ex::xlContinuous, ex::xlHairline, 7}, {ex::xlContinuous, ex::xlThick, 5}, {ex::xlDash, ex::xlThin, 3},
        {ex::xlDash, ex::xlMedium, 8},         {ex::xlDot, ex::xlThin, 4},         {ex::xlDashDot, ex::xlMedium, 10},
        {ex::xlLineStyleNone, ex::xlThin, 0},
    };
    for (const auto &c : styles) {
        EXPECT_EQ(xl::borderStyleFromExcel(c.lineStyle, c.weight), c.stored);
        if (c.stored) {
            EXPECT_EQ(xl::borderLineStyleToExcel(c.stored), c.lineStyle);
            EXPECT_EQ(xl::borderWeightToExcel(c.stored), c.weight);
        }
    }
    EXPECT_THROW(r.Borders(4), xl::Error);
    EXPECT_THROW(r.Borders(ex::xlEdgeTop).setLineStyle(77), xl::Error);
}

TEST(AutomationFormat, MergeKeepsTheTopLeftValue)
{
    Fixture f;
    f.sheet.Range("A1").setValue("Салда по сметки");
    f.sheet.Range("B1").setValue(5.0);
    f.sheet.Range("A1:V1").Select();
    f.app.Selection().Merge();
    ASSERT_EQ(f.sheet.sheet().merges.size(), 1u);
    EXPECT_EQ(f.sheet.sheet().merges[0], *xl::parseA1Range("A1:V1"));
    EXPECT_TRUE(f.sheet.Range("A1:V1").MergeCells());
    EXPECT_EQ(f.sheet.Range("A1").Value(), Variant("Салда по сметки"));
    EXPECT_TRUE(f.sheet.Range("B1").Value().isEmpty());
    // merging over an existing merge replaces it
    f.sheet.Range("A1:C2").Merge();
    ASSERT_EQ(f.sheet.sheet().merges.size(), 1u);
    EXPECT_EQ(f.sheet.sheet().merges[0], *xl::parseA1Range("A1:C2"));
}

TEST(AutomationFormat, SelectionTakesTheSameFormatting)
{
    Fixture f;
    f.sheet.Range("B2:C3").Select();
    ExcelRange sel = f.app.Selection();
    EXPECT_EQ(sel.Address(), "$B$2:$C$3");
    sel.Font().setBold(true);
    sel.setNumberFormat("0%");
    EXPECT_TRUE(f.sheet.Range("C3").Font().Bold());
    EXPECT_EQ(f.sheet.Range("C3").NumberFormat(), "0%");
    EXPECT_FALSE(f.sheet.Range("D3").Font().Bold());
}

TEST(AutomationFormat, ColumnWidthsAndAutoFit)
{
    Fixture f;
    f.sheet.Range("I:I").setColumnWidth(1);
    EXPECT_EQ(f.sheet.Range("I5").ColumnWidth(), 1);
    f.sheet.Range("A2").setValue("Наименование на организацията");
    f.sheet.Range("A3").setValue("Къс");
    f.sheet.Range("B2").setValue("Х");
    f.sheet.Range("C1").setValue("Много дълго заглавие, което е обединено");
    f.sheet.Range("C1:F1").Merge();
    f.sheet.Range("C2").setValue("ab");
    f.sheet.Range("I:I").setColumnWidth(1);
    const double emptyColumn = f.sheet.Range("H1").ColumnWidth();
    f.sheet.Cells().EntireColumn().AutoFit();
    const double a = f.sheet.Range("A1").ColumnWidth();
    const double b = f.sheet.Range("B1").ColumnWidth();
    const double c = f.sheet.Range("C1").ColumnWidth();
    EXPECT_GT(a, 25);
    EXPECT_LT(b, 4);
    EXPECT_LT(c, 6); // the merged title does not widen its first column
    EXPECT_EQ(f.sheet.Range("H1").ColumnWidth(), emptyColumn);
    EXPECT_EQ(f.sheet.Range("I1").ColumnWidth(), 1); // nothing shown there: kept
    // a formula's width is that of its current result, not of its stale cached one
    f.sheet.Range("E2").setValue(1.0);
    f.sheet.Range("E3").setFormula("=E2*1000000000");
    f.sheet.Range("E:E").AutoFit();
    EXPECT_GT(f.sheet.Range("E1").ColumnWidth(), 9);
    EXPECT_EQ(f.sheet.Range("E3").Value(), Variant(1e9));
    // bold and larger text needs more room
    f.sheet.Range("D2").setValue("Наименование на организацията");
    f.sheet.Range("D2").Font().setBold(true);
    f.sheet.Range("D2").Font().setSize(13);
    f.sheet.Range("D:D").AutoFit();
    EXPECT_GT(f.sheet.Range("D1").ColumnWidth(), a * 1.3);
}

TEST(AutomationFormat, HyperlinksToFilesAndPlaces)
{
    Fixture f;
    f.sheet.Range("B5").setValue("..\\Отчети\\Община.xls");
    f.sheet.Range("B5").Select();
    f.sheet.Hyperlinks().Add(f.app.Selection(), "/data/Отчети/Община.xls");
    f.sheet.Hyperlinks().Add(f.sheet.Range("A5"), "", "'Сметка 6010'!A1", "", "Избор...");
    f.sheet.Hyperlinks().Add(f.sheet.Range("C5"), "", "'It''s'!A1");
    const auto &links = f.sheet.sheet().hyperlinks;
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].target, "/data/Отчети/Община.xls");
    EXPECT_EQ(f.sheet.Range("B5").Value(), Variant("..\\Отчети\\Община.xls")); // its text stays
    EXPECT_EQ(links[1].location, "'Сметка 6010'!A1");
    EXPECT_EQ(f.sheet.Range("A5").Value(), Variant("Избор..."));
    EXPECT_EQ(f.sheet.Range("C5").Value(), Variant("'It''s'!A1")); // an empty anchor shows the address
    // a second link on the same cell replaces the first
    f.sheet.Hyperlinks().Add(f.sheet.Range("A5"), "", "'Сметка 6020'!A1", "", "Избор...");
    EXPECT_EQ(f.sheet.Hyperlinks().Count(), 3);
}
