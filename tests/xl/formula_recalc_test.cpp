// Recalculation order and circular references: formulas that name their cells only when
// evaluated (INDIRECT, OFFSET) still see computed values, circular references end at 0
// as in Excel, and a workbook with iterative calculation on computes its circular
// references round after round as Excel does.
// Fixtures: tests/fixtures/iteration/make_fixtures.sh (openpyxl; LibreOffice's .xls).

#include "xl/formula/formula.h"
#include "xl/facade/io.h"

#include "common/cpu_time_limit.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace xl;

namespace {

const std::string kDir = std::string(TARSELX_SOURCE_DIR) + "/tests/fixtures/iteration/";

} // namespace

TEST(RecalcOrder, IndirectAndOffsetSeeComputedValues)
{
    Workbook wb;
    wb.addSheet("S");
    // the cells the first formulas read come later in the sheet and are formulas themselves
    wb.setFormula(0, 0, 0, "INDIRECT(\"C1\")*2");
    wb.setFormula(0, 1, 0, "SUM(OFFSET(B1,0,1,1,2))");
    wb.setValue(0, 0, 1, Value::num(5));
    wb.setFormula(0, 0, 2, "B1+1");
    wb.setFormula(0, 0, 3, "C1*10");
    recalculate(wb);
    EXPECT_EQ(wb.value(0, 0, 0), Value::num(12));
    EXPECT_EQ(wb.value(0, 1, 0), Value::num(66));
}

// OFFSET's first argument says where to start, it is not read: a running total that
// reaches the row above through OFFSET of its neighbour is no circle (Excel computes
// H2 = G1 and I2 = H2 + 1; LibreOffice agrees).
TEST(RecalcOrder, OffsetsBaseIsAPositionNotAValue)
{
    Workbook wb;
    wb.addSheet("S");
    wb.setValue(0, 0, 6, Value::num(7));                    // G1
    wb.setFormula(0, 1, 7, "SUM(OFFSET(I2,-1,-2))");        // H2
    wb.setFormula(0, 1, 8, "H2+1");                         // I2
    wb.setValue(0, 0, 0, Value::num(1));                    // A1, then A(r) = A(r-1)+1 by OFFSET of B(r)
    for (int r = 2; r <= 6; ++r) {
        const std::string row = std::to_string(r);
        wb.setFormula(0, r - 1, 0, "OFFSET(B" + row + ",-1,-1)+1");
        wb.setFormula(0, r - 1, 1, "A" + row + "*10");
    }
    recalculate(wb);
    EXPECT_EQ(wb.value(0, 1, 7), Value::num(7));
    EXPECT_EQ(wb.value(0, 1, 8), Value::num(8));
    EXPECT_EQ(wb.value(0, 5, 0), Value::num(6));
    EXPECT_EQ(wb.value(0, 5, 1), Value::num(60));
    EXPECT_FALSE(wb.sheet(0).find(1, 7)->inCircularReference());

    // the cells it does reach are read: OFFSET onto a cell that reads it is a circle, and
    // I2 only reads the circle
    wb.setFormula(0, 0, 6, "H2*2"); // G1
    recalculate(wb);
    EXPECT_TRUE(wb.sheet(0).find(0, 6)->inCircularReference());
    EXPECT_TRUE(wb.sheet(0).find(1, 7)->inCircularReference());
    EXPECT_FALSE(wb.sheet(0).find(1, 8)->inCircularReference());
    EXPECT_EQ(wb.value(0, 1, 8), Value::num(1));
}

// Excel, with iterative calculation off, leaves every formula of a circular reference at 0
// (and says so once); LibreOffice shows Err:522 instead. Formulas that only read the
// circle compute from that 0. The program still reports the cells of the circle as
// circular, from the mark the recalculation leaves on them.
TEST(RecalcOrder, CircularReferencesAreZeroAndMarked)
{
    Workbook wb;
    wb.addSheet("S");
    wb.setFormula(0, 0, 0, "B1+1");                  // A1 and B1 read each other
    wb.setFormula(0, 0, 1, "A1+1");
    wb.setFormula(0, 0, 2, "SUM(C1:C5)");            // C1 includes itself
    wb.setFormula(0, 0, 3, "A1*0+5");                // D1 reads the circle
    wb.setFormula(0, 0, 4, "IFERROR(A1,42)");        // E1
    wb.setFormula(0, 0, 5, "INDIRECT(\"G1\")+1");    // F1 and G1 through INDIRECT
    wb.setFormula(0, 0, 6, "INDIRECT(\"F1\")+1");
    wb.setFormula(0, 0, 7, "I1");                    // H1 and I1 are plain references
    wb.setFormula(0, 0, 8, "H1");
    wb.setValue(0, 1, 0, Value::num(3));             // A2
    wb.setFormula(0, 1, 1, "A2*2");                  // B2, apart from every circle
    recalculate(wb);
    struct Case {
        int col;
        double value;
        bool circular;
    } cases[] = {{0, 0, true}, {1, 0, true}, {2, 0, true}, {3, 5, false}, {4, 0, false}, {5, 0, true}, {6, 0, true}, {7, 0, true}, {8, 0, true}};
    for (const Case &c : cases) {
        const Cell &cell = *wb.sheet(0).find(0, c.col);
        EXPECT_EQ(wb.cellValue(cell), Value::num(c.value)) << c.col;
        EXPECT_EQ(cell.inCircularReference(), c.circular) << c.col;
        EXPECT_EQ(wb.reportedValue(cell), c.circular ? Value::err(ErrorCode::Circular) : Value::num(c.value)) << c.col;
    }
    EXPECT_EQ(wb.value(0, 1, 1), Value::num(6));
    EXPECT_EQ(evaluateFormula(wb, 0, "A1+B1+10"), Value::num(10));

    // once the circle is broken, the mark goes with it
    wb.setValue(0, 0, 1, Value::num(4));
    recalculate(wb);
    EXPECT_EQ(wb.value(0, 0, 0), Value::num(5));
    EXPECT_FALSE(wb.sheet(0).find(0, 0)->inCircularReference());
}

// Formulas that name their cells only when computed (INDIRECT) are computed first however
// long their chain: A(n) = INDIRECT("A(n+1)")+1 down 60,000 rows gives A1 = 60000, read
// in either direction; a ring of them is a circle however long.
TEST(RecalcOrder, ChainsThroughIndirectOfAnyLength)
{
    const int n = 60000;
    for (const bool bottomUp : {false, true}) {
        Workbook wb;
        wb.addSheet("S");
        for (int i = 0; i < n; ++i) {
            const int r = bottomUp ? n - 1 - i : i;
            wb.setFormula(0, r, 0, "INDIRECT(\"A" + std::to_string(r + 2) + "\")+1");
        }
        recalculate(wb);
        EXPECT_EQ(wb.value(0, 0, 0), Value::num(n)) << bottomUp;
        EXPECT_EQ(wb.value(0, n / 2, 0), Value::num(n - n / 2)) << bottomUp;

        wb.setFormula(0, n - 1, 0, "INDIRECT(\"A1\")+1"); // the last reads the first: a ring
        recalculate(wb);
        for (const int r : {0, n / 2, n - 1}) {
            EXPECT_EQ(wb.value(0, r, 0), Value::num(0)) << r;
            EXPECT_TRUE(wb.sheet(0).find(r, 0)->inCircularReference()) << r;
        }
    }
}

// A range that holds cells reading the formula back is no circle unless those cells are
// read: the lookups below each read other rows of their blocks, and Excel's stored results
// are the values computed in the order the reads ask for. Sources: the first case is
// also in FormulaPeer.ResultsMatchLibreOffice (LibreOffice computes it on every run); the
// names case was computed by LibreOffice headless from the same cells and names when it
// was written; the circle follows Excel's rule for circular references (see
// CircularReferencesAreZeroAndMarked).
namespace {

// Inc!B2 looks up Cost!B1, which looks up `costKey` in Inc!A1:C2 (row 2 reads Inc!B2).
Workbook incomeAndCost(const std::string &costKey)
{
    Workbook wb;
    wb.addSheet("Inc");
    wb.addSheet("Cost");
    wb.setValue(0, 0, 0, Value::num(1));
    wb.setValue(0, 0, 1, Value::num(7));
    wb.setFormula(0, 0, 2, "B1*2");
    wb.setValue(0, 1, 0, Value::num(2));
    wb.setFormula(0, 1, 1, "VLOOKUP(1,Cost!A1:B1,2,FALSE)");
    wb.setFormula(0, 1, 2, "B2+1");
    wb.setValue(1, 0, 0, Value::num(1));
    wb.setFormula(1, 0, 1, "VLOOKUP(" + costKey + ",Inc!A1:C2,3,FALSE)");
    return wb;
}

// E9:E16 hold 1 to 8, but row `row` the formula `formula`; eight cells of column B from
// row `arrayRow` (B9:B16 by default) the array formula {=E9:E16+E9:E16}; C3 a text;
// G1 = B10+B16 and G2 = E15 read the results.
Workbook arrayOverColumnE(int row, const std::string &formula, int arrayRow = 8)
{
    Workbook wb;
    wb.addSheet("S");
    wb.setValue(0, 2, 2, Value::str("x"));
    for (int r = 8; r < 16; ++r) {
        if (r == row)
            wb.setFormula(0, r, 4, formula);
        else
            wb.setValue(0, r, 4, Value::num(r - 7));
    }
    wb.setFormula(0, arrayRow, 1, "E9:E16+E9:E16");
    Sheet &sheet = wb.sheet(0);
    Formula &f = sheet.formulas[static_cast<size_t>(sheet.find(arrayRow, 1)->formula)];
    f.array = true;
    f.arrayRange = {{arrayRow, 1}, {arrayRow + 7, 1}};
    for (int r = arrayRow + 1; r < arrayRow + 8; ++r)
        sheet.at(r, 1);
    wb.setFormula(0, 0, 6, "B10+B16");
    wb.setFormula(0, 1, 6, "E15");
    return wb;
}

} // namespace

TEST(RecalcOrder, RangesThatOnlyLookCircularAreComputedInTheOrderTheyAreRead)
{
    {
        // Cost!B1 reads Inc!C1 through Inc!A1:C2; Inc!B2 reads Cost!B1 (LibreOffice: 14, 14,
        // 15, the values of an evaluation in the order of the reads)
        Workbook wb = incomeAndCost("A1");
        recalculate(wb);
        EXPECT_EQ(wb.value(1, 0, 1), Value::num(14));
        EXPECT_EQ(wb.value(0, 1, 1), Value::num(14));
        EXPECT_EQ(wb.value(0, 1, 2), Value::num(15));
        EXPECT_FALSE(wb.sheet(1).find(0, 1)->inCircularReference());
    }
    {
        // Through names of blocks: row k of X reads row k-1 of Y's block, row k of Y reads
        // row k of X's block, so X!Bk = 2*X!B(k-1)+1 = 2^k-1 and Y!Bk = 2^(k+1)-2
        // (LibreOffice: X!B10 = 1023, Y!B10 = 2046, X!B12 = 4095)
        Workbook wb;
        wb.addSheet("X");
        wb.addSheet("Y");
        wb.names.push_back({"BlockX", "X!$A$1:$B$12", -1});
        wb.names.push_back({"BlockY", "Y!$A$1:$B$12", -1});
        for (int r = 0; r < 12; ++r) {
            const std::string row = std::to_string(r + 1);
            wb.setValue(0, r, 0, Value::num(r + 1));
            wb.setValue(1, r, 0, Value::num(r + 1));
            if (r == 0)
                wb.setValue(0, r, 1, Value::num(1));
            else
                wb.setFormula(0, r, 1, "VLOOKUP(A" + row + "-1,BlockY,2,FALSE)+1");
            wb.setFormula(1, r, 1, "VLOOKUP(A" + row + ",BlockX,2,FALSE)*2");
        }
        recalculate(wb);
        EXPECT_EQ(wb.value(0, 9, 1), Value::num(1023));
        EXPECT_EQ(wb.value(1, 9, 1), Value::num(2046));
        EXPECT_EQ(wb.value(0, 11, 1), Value::num(4095));
        EXPECT_FALSE(wb.sheet(0).find(9, 1)->inCircularReference());
    }
    {
        // the same blocks, but Cost!B1 now looks up the row that reads it back: a circle
        // through the range, 0 and marked as in Excel (LibreOffice: Err:522); Inc!C1 is
        // outside it
        Workbook wb = incomeAndCost("2");
        recalculate(wb);
        for (const auto &[sheet, row, col] : {std::tuple{1, 0, 1}, {0, 1, 1}, {0, 1, 2}}) {
            EXPECT_EQ(wb.value(sheet, row, col), Value::num(0)) << sheet << row << col;
            EXPECT_TRUE(wb.sheet(sheet).find(row, col)->inCircularReference()) << sheet << row << col;
        }
        EXPECT_EQ(wb.value(0, 0, 2), Value::num(14));
        EXPECT_FALSE(wb.sheet(0).find(0, 2)->inCircularReference());
    }
    {
        // {=E9:E16+E9:E16} over B9:B16 reads E15, which reads only the array's B9, and B9
        // reads only E9 (Excel's stored results: B9 2, E15 #VALUE! from the text in C3)
        Workbook wb = arrayOverColumnE(14, "C3-B9");
        recalculate(wb);
        EXPECT_EQ(wb.value(0, 8, 1), Value::num(2));
        EXPECT_EQ(wb.value(0, 14, 4), Value::err(ErrorCode::Value));
        EXPECT_EQ(wb.value(0, 14, 1), Value::err(ErrorCode::Value));
        EXPECT_EQ(wb.value(0, 15, 1), Value::num(16));
        EXPECT_EQ(wb.value(0, 0, 6), Value::num(20)); // G1 = B10+B16
        EXPECT_EQ(wb.value(0, 1, 6), Value::err(ErrorCode::Value)); // G2 = E15
        for (int r = 8; r < 16; ++r)
            EXPECT_FALSE(wb.sheet(0).find(r, 1)->inCircularReference()) << r;
        EXPECT_FALSE(wb.sheet(0).find(14, 4)->inCircularReference());
        // the same array over B20:B27, read by E15 = C3-B20, goes element by element too
        Workbook below = arrayOverColumnE(14, "C3-B20", 19);
        recalculate(below);
        EXPECT_EQ(below.value(0, 19, 1), Value::num(2));
        EXPECT_EQ(below.value(0, 25, 1), Value::err(ErrorCode::Value));
        EXPECT_EQ(below.value(0, 26, 1), Value::num(16));
        EXPECT_FALSE(below.sheet(0).find(19, 1)->inCircularReference());
    }
    {
        // E9 reading its own element back (B9 = E9+E9) is a circle: 0 and marked
        Workbook wb = arrayOverColumnE(8, "B9+1");
        recalculate(wb);
        EXPECT_EQ(wb.value(0, 8, 4), Value::num(0));
        EXPECT_TRUE(wb.sheet(0).find(8, 4)->inCircularReference());
        EXPECT_TRUE(wb.sheet(0).find(8, 1)->inCircularReference());
    }
}

// A chain of 60,000 formulas, each reading its neighbour through a range that also holds
// the cell reading it back, is computed whole in either direction, within a bound of
// processor time (each formula is computed at most twice).
TEST(RecalcOrder, ChainsThroughRangesThatLookCircularOfAnyLength)
{
    const int n = 60000;
    for (const bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp);
        EXPECT_TRUE(testfiles::finishesWithinCpuSeconds(20, [&] {
            Workbook wb;
            wb.addSheet("S");
            // rows 2 to n+1: the chain starts at 1 and each cell reads the one before it in
            // the chain's direction, through the three cells around itself
            const auto at = [](int row) { return row - 1; };
            wb.setValue(0, at(bottomUp ? n + 1 : 2), 1, Value::num(1));
            for (int row = 2; row <= n + 1; ++row) {
                if (row == (bottomUp ? n + 1 : 2))
                    continue;
                wb.setFormula(0, at(row), 1,
                              "INDEX(B" + std::to_string(row - 1) + ":B" + std::to_string(row + 1) + "," +
                                  (bottomUp ? "3" : "1") + ")+1");
            }
            recalculate(wb);
            const int middle = n / 2;
            return wb.value(0, at(bottomUp ? 2 : n + 1), 1) == Value::num(n) &&
                   wb.value(0, at(middle), 1) == Value::num(bottomUp ? n + 2 - middle : middle - 1);
        }));
    }
}

TEST(RecalcOrder, IterativeCalculationAsTheWorkbookSetsIt)
{
    auto wb = loadWorkbook(kDir + "iterate.xlsx");
    EXPECT_TRUE(wb->iteration.enabled);
    EXPECT_EQ(wb->iteration.maxIterations, 50);
    EXPECT_DOUBLE_EQ(wb->iteration.maxChange, 0.0001);
    recalculate(*wb);
    EXPECT_EQ(wb->value(0, 0, 0), Value::num(50)); // A1=A1+1 never settles: every round counts
    EXPECT_NEAR(wb->value(0, 0, 1).number, 2, 1e-6);
    EXPECT_NEAR(wb->value(0, 0, 2).number, 40.0 / 3, 1e-6);
    EXPECT_NEAR(wb->value(0, 0, 3).number, 20.0 / 3, 1e-6);

    auto xls = loadWorkbook(kDir + "iterate.xls");
    EXPECT_TRUE(xls->iteration.enabled);
    EXPECT_EQ(xls->iteration.maxIterations, 50);
    EXPECT_DOUBLE_EQ(xls->iteration.maxChange, 0.0001);
    recalculate(*xls);
    EXPECT_NEAR(xls->value(0, 0, 1).number, 2, 1e-4);
    EXPECT_NEAR(xls->value(0, 0, 2).number, 40.0 / 3, 1e-4);
}
