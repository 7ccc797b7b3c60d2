// Defined names as Excel workbooks use them: unions of references, names whose target was
// deleted (#REF!, also "#REF!$A$1:$A$3" for a deleted sheet), whole columns met by implicit
// intersection, names scoped to a sheet, "[0]!Name" for this workbook's name, and the same
// names after a round trip through .xls.

#include "xl/formula/formula.h"
#include "xl/facade/io.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace xl;

namespace {

Workbook namedBook()
{
    Workbook wb;
    wb.addSheet("Data");
    wb.addSheet("Other");
    for (int r = 0; r < 6; ++r)
        wb.setValue(0, r, 0, Value::num(r + 1)); // A1:A6 = 1..6
    wb.setValue(0, 1, 1, Value::num(100));       // B2
    wb.names.push_back({"Pair", "Data!$A$1,Data!$B$2", -1});
    wb.names.push_back({"Broken", "#REF!", -1});
    wb.names.push_back({"BrokenRef", "Data!#REF!", -1});
    wb.names.push_back({"OnDeleted", "#REF!$A$1:$A$3", -1}); // its sheet deleted, as Excel writes it in .xlsx
    wb.names.push_back({"AllDeleted", "#REF!#REF!", -1});    // its sheet and its cells
    wb.names.push_back({"Amounts", "Data!$A:$A", -1});
    wb.names.push_back({"Local", "Data!$A$3", 1}); // scoped to Other
    wb.names.push_back({"Local", "Data!$A$4", -1});
    return wb;
}

void expectNames(Workbook &wb, const std::string &where)
{
    struct Case {
        const char *formula;
        int32_t sheet;
        CellAddr at;
        Value expected;
    };
    const Case cases[] = {
        {"SUM(Pair)", 0, {}, Value::num(101)},
        {"AREAS(Pair)", 0, {}, Value::num(2)},
        {"INDEX(Pair,1,1,2)", 0, {}, Value::num(100)},
        {"INDEX(Pair,1,1,3)", 0, {}, Value::err(ErrorCode::Ref)},
        {"Broken", 0, {}, Value::err(ErrorCode::Ref)},
        {"BrokenRef+1", 0, {}, Value::err(ErrorCode::Ref)},
        {"SUM(Broken)", 0, {}, Value::err(ErrorCode::Ref)},
        {"SUM(OnDeleted)", 0, {}, Value::err(ErrorCode::Ref)},
        {"OnDeleted", 0, {}, Value::err(ErrorCode::Ref)},
        {"SUM(AllDeleted)", 0, {}, Value::err(ErrorCode::Ref)},
        {"SUM([0]!Pair)", 0, {}, Value::num(101)}, // [0] is this workbook
        {"[0]!Local", 1, {}, Value::num(3)},
        {"SUM(Amounts)", 0, {}, Value::num(21)},
        {"Amounts*2", 1, {4, 3}, Value::num(10)}, // the row of the formula: A5
        {"Amounts*2", 1, {10, 3}, Value::empty()}, // past the data: an empty cell, as 0
        {"Local", 1, {}, Value::num(3)},
        {"Local", 0, {}, Value::num(4)},
        {"Other!Local", 0, {}, Value::num(3)},
    };
    for (const Case &c : cases) {
        Value v = evaluateFormula(wb, c.sheet, c.formula, c.at);
        if (c.expected.isEmpty() && v.isNumber() && v.number == 0)
            v = Value::empty();
        EXPECT_EQ(v, c.expected) << where << ": " << c.formula;
    }
}

} // namespace

TEST(DefinedNames, UnionsBrokenNamesColumnsAndScopes)
{
    Workbook wb = namedBook();
    expectNames(wb, "in memory");
}

TEST(DefinedNames, KeepTheirMeaningThroughXls)
{
    Workbook wb = namedBook();
    wb.setFormula(1, 0, 0, "SUM([0]!Pair)"); // a formula .xls holds as one of its own names
    QTemporaryDir dir;
    const std::string path = dir.filePath("names.xls").toStdString();
    (void)saveWorkbook(wb, path);
    auto back = loadWorkbook(path);
    int locals = 0;
    for (const DefinedName &n : back->names)
        locals += n.name == "Local" && n.localSheet == 1 ? 1 : 0;
    EXPECT_EQ(locals, 1) << "the sheet-scoped name keeps its sheet";
    expectNames(*back, "read back from .xls");
    EXPECT_EQ(back->formulaText(1, 0, 0), "SUM(Pair)") << "kept as a formula, not as its value alone";
    recalculate(*back);
    EXPECT_EQ(back->value(1, 0, 0), Value::num(101));
}

// Names of blocks in arithmetic, laid out as POI's 61116.xls has them: A names A!$B$2:$C$3,
// B names B!$B$2:$C$3, and =A+B fills B2:C3 of a third sheet. Each cell takes the element
// at its own row and column (Excel stored 3, 3, 5, 5 there), a cell outside the block's
// rows and columns has none (#VALUE!), and INDEX over the sum picks from the array sum
// (Excel 3 there), as SUMPRODUCT sums it while SUM meets it by intersection as it meets
// any expression of ranges in an ordinary formula. The expected values here are the
// test's own sums.
TEST(DefinedNames, BlocksInArithmeticTakeTheElementAtTheirOwnPlace)
{
    Workbook wb;
    for (const char *name : {"A", "B", "C"})
        wb.addSheet(name);
    for (int r = 1; r <= 2; ++r) {
        for (int c = 1; c <= 2; ++c) {
            wb.setValue(0, r, c, Value::num(r * 10 + c)); // A!B2:C3 = 11, 12; 21, 22
            wb.setValue(1, r, c, Value::num(r * 100));    // B!B2:C3 = 100, 100; 200, 200
            wb.setFormula(2, r, c, "A+B");
        }
    }
    wb.setFormula(2, 4, 4, "A+B");             // E5, outside the block
    wb.setFormula(2, 5, 0, "INDEX(A+B,1,2)");  // A6
    wb.setFormula(2, 6, 0, "SUMPRODUCT(A*B)"); // A7: an array sum in an ordinary formula
    wb.setFormula(2, 7, 0, "SUM(A*B)");        // A8: SUM meets it by intersection, outside
    wb.names.push_back({"A", "A!$B$2:$C$3", -1});
    wb.names.push_back({"B", "B!$B$2:$C$3", -1});
    recalculate(wb);
    EXPECT_EQ(wb.value(2, 1, 1), Value::num(111));
    EXPECT_EQ(wb.value(2, 1, 2), Value::num(112));
    EXPECT_EQ(wb.value(2, 2, 1), Value::num(221));
    EXPECT_EQ(wb.value(2, 2, 2), Value::num(222));
    EXPECT_EQ(wb.value(2, 4, 4), Value::err(ErrorCode::Value));
    EXPECT_EQ(wb.value(2, 5, 0), Value::num(112));
    EXPECT_EQ(wb.value(2, 6, 0), Value::num(1100 + 1200 + 4200 + 4400));
    EXPECT_EQ(wb.value(2, 7, 0), Value::err(ErrorCode::Value));
}

// A chain of names that ends is followed to its end however many names it passes (the
// evaluation's depth bounds it, past which the cell is an error value, never a number);
// a name met again inside its own value is a loop.
TEST(DefinedNames, ChainsEndAndLoopsAreFound)
{
    Workbook wb;
    wb.addSheet("S");
    const int n = 300;
    wb.names.push_back({"step_1", "1", -1});
    for (int i = 2; i <= n; ++i)
        wb.names.push_back({"step_" + std::to_string(i), "step_" + std::to_string(i - 1) + "+1", -1});
    wb.names.push_back({"loop_a", "loop_b+1", -1});
    wb.names.push_back({"loop_b", "loop_a+1", -1});
    wb.names.push_back({"deep_1", "1", -1});
    for (int i = 2; i <= 5000; ++i)
        wb.names.push_back({"deep_" + std::to_string(i), "deep_" + std::to_string(i - 1) + "+1", -1});
    wb.setFormula(0, 0, 0, "step_" + std::to_string(n));
    wb.setFormula(0, 1, 0, "loop_a");
    wb.setFormula(0, 2, 0, "deep_5000");
    recalculate(wb);
    EXPECT_EQ(wb.value(0, 0, 0), Value::num(n));
    EXPECT_EQ(wb.value(0, 1, 0), Value::err(ErrorCode::Circular));
    EXPECT_TRUE(wb.value(0, 2, 0).isError());
}
