// References into .xlsx tables as Excel resolves them, on a table built here:
//
//        A        B          C     D
//   3  Item     Price [€]  Qty   Line           <- header row
//   4  apple    1.5        4     [@[Price '[€']]]*[@Qty]
//   5  pear     2.25       2     ...
//   6  plum     0.75       10    ...
//   7  Total    =SUBTOTAL(109,Sales[Price '[€']])   <- totals row
//
// Expected values are the table's own arithmetic. The same references in a workbook
// LibreOffice computed are in recalc_cached_test.cpp.

#include "xl/formula/formula.h"

#include <gtest/gtest.h>

using namespace xl;

namespace {

Workbook salesBook()
{
    Workbook wb;
    wb.addSheet("Data");
    wb.addSheet("Other");
    const char *items[] = {"apple", "pear", "plum"};
    const double prices[] = {1.5, 2.25, 0.75};
    const double quantities[] = {4, 2, 10};
    wb.setValue(0, 2, 0, Value::str("Item"));
    wb.setValue(0, 2, 1, Value::str("Price [€]"));
    wb.setValue(0, 2, 2, Value::str("Qty"));
    wb.setValue(0, 2, 3, Value::str("Line"));
    for (int i = 0; i < 3; ++i) {
        wb.setValue(0, 3 + i, 0, Value::str(items[i]));
        wb.setValue(0, 3 + i, 1, Value::num(prices[i]));
        wb.setValue(0, 3 + i, 2, Value::num(quantities[i]));
        wb.setFormula(0, 3 + i, 3, "[@[Price '[€']]]*[@Qty]");
    }
    wb.setValue(0, 6, 0, Value::str("Total"));
    wb.setFormula(0, 6, 1, "SUBTOTAL(109,Sales[Price '[€']])");
    wb.setFormula(0, 6, 3, "SUM(Sales[Line])");
    Table t;
    t.name = "Sales";
    t.sheet = 0;
    t.range = *parseA1Range("A3:D7");
    t.totalsRows = 1;
    t.columns = {"Item", "Price [€]", "Qty", "Line"};
    wb.tables.push_back(t);
    return wb;
}

} // namespace

TEST(TableReferences, ResolveAsExcelDoes)
{
    Workbook wb = salesBook();
    recalculate(wb);
    EXPECT_EQ(wb.value(0, 3, 3), Value::num(6));   // D4: this row's price times quantity
    EXPECT_EQ(wb.value(0, 5, 3), Value::num(7.5)); // D6
    EXPECT_EQ(wb.value(0, 6, 1), Value::num(4.5)); // B7: the totals row sums the data rows
    EXPECT_EQ(wb.value(0, 6, 3), Value::num(18));  // D7: 6 + 4.5 + 7.5

    struct Case {
        const char *formula;
        CellAddr at; // the formula's cell on sheet Data (this row depends on it)
        Value expected;
    };
    const CellAddr outside{20, 5};
    const CellAddr row5{4, 5}; // F5: beside the table's second data row
    const Case cases[] = {
        {"ROWS(Sales[#All])", outside, Value::num(5)},
        {"COLUMNS(Sales[#All])", outside, Value::num(4)},
        {"ROW(Sales[#All])", outside, Value::num(3)},
        {"ROWS(Sales[#Data])", outside, Value::num(3)},
        {"ROWS(Sales)", outside, Value::num(3)},
        {"ROWS(Sales[])", outside, Value::num(3)},
        {"COUNTA(Sales[#Headers])", outside, Value::num(4)},
        {"ROW(Sales[#Headers])", outside, Value::num(3)},
        {"ROW(Sales[#Totals])", outside, Value::num(7)},
        {"SUM(Sales[[#Totals],[Line]])", outside, Value::num(18)},
        {"ROWS(sales[[#headers],[#data],[qty]])", outside, Value::num(4)},
        {"ROWS(Sales[[#Data],[#Totals],[Qty]])", outside, Value::num(4)},
        {"SUM(Sales[[Price '[€']]:[Qty]])", outside, Value::num(20.5)},
        {"SUM(Sales[Qty]:Sales[Line])", outside, Value::num(34)},
        {"SUM(INDIRECT(\"Sales[#All]\"))", outside, Value::num(61)},
        {"VLOOKUP(\"pear\",Sales,3,FALSE)", outside, Value::num(2)},
        {"COUNTIF(Sales[Item],\"p*\")", outside, Value::num(2)},
        {"Sales[[#This Row],[Qty]]", row5, Value::num(2)},
        {"Sales[@Qty]*2", row5, Value::num(4)},
        {"SUM(Sales[@])", row5, Value::num(8.75)},
        {"SUM(Sales[@[Price '[€']]:[Qty]])", row5, Value::num(4.25)},
        {"[@Qty]", {4, 2}, Value::num(2)},
        // errors: this row outside the data rows, a column or row set that is not there,
        // an unknown table
        {"Sales[@Qty]", outside, Value::err(ErrorCode::Value)},
        {"Sales[[#This Row],[Qty]]", {2, 5}, Value::err(ErrorCode::Value)},
        {"Sales[Nothing]", outside, Value::err(ErrorCode::Ref)},
        {"SUM(Sales[[#Headers],[#Totals]])", outside, Value::err(ErrorCode::Ref)},
        {"Nosuch[Qty]", outside, Value::err(ErrorCode::Name)},
        {"[@Qty]", outside, Value::err(ErrorCode::Name)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(evaluateFormula(wb, 0, c.formula, c.at), c.expected) << c.formula;
}

// A column name matches exactly, trailing blanks included: Excel gives "Male" for
// Member_Data[[#This Row],[Gender ]] in an Excel-written workbook whose column is "Gender ",
// and reads "Amt " and "Amt" as two columns. Blanks around a special item or the outer
// brackets' contents are only spacing.
TEST(TableReferences, ColumnNamesMatchWithTheirBlanks)
{
    Workbook wb;
    wb.addSheet("Data");
    const char *headers[] = {"Name", "Gender ", "Amt", "Amt "};
    for (int c = 0; c < 4; ++c)
        wb.setValue(0, 0, c, Value::str(headers[c]));
    wb.setValue(0, 1, 0, Value::str("Ivan"));
    wb.setValue(0, 1, 1, Value::str("Male"));
    wb.setValue(0, 1, 2, Value::num(5));
    wb.setValue(0, 1, 3, Value::num(7));
    Table t;
    t.name = "Member_Data";
    t.range = *parseA1Range("A1:D2");
    t.columns.assign(std::begin(headers), std::end(headers));
    wb.tables.push_back(t);
    const CellAddr row2{1, 5};
    const struct {
        const char *formula;
        Value expected;
    } cases[] = {
        {"Member_Data[[#This Row],[Gender ]]", Value::str("Male")},
        {"Member_Data[[ #This Row ],[Gender ]]", Value::str("Male")},
        {"Member_Data[@[Gender ]]", Value::str("Male")},
        {"Member_Data[[#This Row],[Amt ]]", Value::num(7)},
        {"Member_Data[[#This Row],[Amt]]", Value::num(5)},
        {"SUM(Member_Data[ [Amt]:[Amt ] ])", Value::num(12)},
        {"Member_Data[[#This Row],[Gender]]", Value::err(ErrorCode::Ref)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(evaluateFormula(wb, 0, c.formula, row2), c.expected) << c.formula;
}

// A table without a totals row has no #Totals; one without a header row no #Headers.
TEST(TableReferences, MissingHeaderOrTotalsRowIsAReferenceError)
{
    Workbook wb = salesBook();
    Table &t = wb.tables.front();
    t.totalsRows = 0;
    t.headerRows = 0;
    t.range = *parseA1Range("A4:D6");
    EXPECT_EQ(evaluateFormula(wb, 1, "SUM(Sales[#Totals])"), Value::err(ErrorCode::Ref));
    EXPECT_EQ(evaluateFormula(wb, 1, "ROWS(Sales[#Headers])"), Value::err(ErrorCode::Ref));
    EXPECT_EQ(evaluateFormula(wb, 1, "ROWS(Sales[#All])"), Value::num(3));
}
