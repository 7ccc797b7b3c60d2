// Recalculation order and circular references: formulas that name their cells only when
// evaluated (INDIRECT, OFFSET) still see computed values, and a workbook with iterative
// calculation on computes its circular references round after round as Excel does.
// Fixtures: tests/fixtures/iteration/make_fixtures.sh (openpyxl; LibreOffice's .xls).

#include "xl/formula/formula.h"
#include "xl/facade/io.h"

#include <gtest/gtest.h>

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

TEST(RecalcOrder, CircularReferencesWithoutIterationAreErrors)
{
    Workbook wb;
    wb.addSheet("S");
    wb.setFormula(0, 0, 0, "B1+1");
    wb.setFormula(0, 0, 1, "A1+1");
    recalculate(wb);
    EXPECT_EQ(wb.value(0, 0, 0), Value::err(ErrorCode::Circular));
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
