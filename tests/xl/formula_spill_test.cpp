// Dynamic-array formulas spill their array result from their cell right and down: into
// empty cells, not over a value or another formula (#SPILL! on the formula's cell, the cells
// in the way left as they are), moving with the result's size from one recalculation to the
// next, and A1# names the range spilled from A1.

#include "xl/formula/formula.h"

#include <gtest/gtest.h>

using namespace xl;

namespace {

Value num(double d) { return Value::num(d); }

// The values of column `col`, rows [first, last], as the sheet holds them (a missing cell empty).
std::vector<Value> column(const Workbook &wb, int32_t col, int32_t first, int32_t last)
{
    std::vector<Value> out;
    for (int32_t r = first; r <= last; ++r)
        out.push_back(wb.value(0, r, col));
    return out;
}

} // namespace

TEST(Spill, FillsEmptyCellsAndIsNamedByItsAnchor)
{
    Workbook wb;
    wb.addSheet("S");
    wb.setValue(0, 1, 0, num(9)); // A2, formatted cells and far values do not block
    wb.sheet(0).at(2, 2).format = 0;
    wb.setSpillingFormula(0, 0, 1, "SEQUENCE(3,2)"); // B1:C3
    wb.setFormula(0, 0, 4, "SUM(B1#)");              // E1
    wb.setFormula(0, 1, 4, "ROWS(B1#)*10+COLUMNS(B1#)");
    wb.setFormula(0, 2, 4, "SUM(SEQUENCE(10))");     // nested, in an ordinary formula
    wb.setFormula(0, 3, 4, "C3");                    // reads a spilled cell
    wb.setSpillingFormula(0, 5, 1, "B1#*10");        // B6: a spill of a spill
    recalculate(wb);
    EXPECT_EQ(column(wb, 1, 0, 2), (std::vector<Value>{num(1), num(3), num(5)}));
    EXPECT_EQ(column(wb, 2, 0, 2), (std::vector<Value>{num(2), num(4), num(6)}));
    EXPECT_EQ(wb.value(0, 0, 4), num(21));
    EXPECT_EQ(wb.value(0, 1, 4), num(32));
    EXPECT_EQ(wb.value(0, 2, 4), num(55));
    EXPECT_EQ(wb.value(0, 3, 4), num(6));
    EXPECT_EQ(column(wb, 2, 5, 7), (std::vector<Value>{num(20), num(40), num(60)}));
    const Sheet &s = wb.sheet(0);
    const Formula &anchor = s.formulas[static_cast<size_t>(s.find(0, 1)->formula)];
    EXPECT_EQ(anchor.arrayRange, (CellRange{{0, 1}, {2, 2}}));
    EXPECT_LT(s.find(1, 1)->formula, 0) << "spilled cells hold values only";
}

TEST(Spill, BlockedByAValueOrAFormula)
{
    for (const bool byFormula : {false, true}) {
        Workbook wb;
        wb.addSheet("S");
        if (byFormula)
            wb.setFormula(0, 2, 0, "1+1"); // A3
        else
            wb.setValue(0, 2, 0, Value::str("в пътя"));
        wb.setSpillingFormula(0, 0, 0, "SEQUENCE(4)");
        wb.setFormula(0, 0, 3, "ISERROR(A1#)");
        recalculate(wb);
        EXPECT_EQ(wb.value(0, 0, 0), Value::err(ErrorCode::Spill)) << byFormula;
        EXPECT_EQ(wb.value(0, 1, 0), Value()) << "nothing spilled past the anchor";
        EXPECT_EQ(wb.value(0, 2, 0), byFormula ? num(2) : Value::str("в пътя"));
        EXPECT_EQ(wb.value(0, 3, 0), Value());
        EXPECT_EQ(wb.value(0, 0, 3), Value::boolean(true)) << "a blocked spill has no range to name";

        // the way cleared, it spills
        wb.setValue(0, 2, 0, Value());
        wb.sheet(0).erase(2, 0);
        recalculate(wb);
        EXPECT_EQ(column(wb, 0, 0, 3), (std::vector<Value>{num(1), num(2), num(3), num(4)}));
    }
}

// A value written into the range a formula spilled into (a report filled into a template)
// stands in its way, as one typed there does in Excel: the recalculation must not write over it.
TEST(Spill, ValueWrittenOverASpilledCellBlocksIt)
{
    Workbook wb;
    wb.addSheet("S");
    wb.setSpillingFormula(0, 0, 0, "SEQUENCE(3)");
    recalculate(wb);
    wb.setValue(0, 1, 0, Value::str("ръчно"));
    recalculate(wb);
    EXPECT_EQ(column(wb, 0, 0, 2), (std::vector<Value>{Value::err(ErrorCode::Spill), Value::str("ръчно"), Value()}));
}

TEST(Spill, RangeShrinksAndGrowsWithTheResult)
{
    Workbook wb;
    wb.addSheet("S");
    wb.setValue(0, 0, 0, num(4));                        // A1: the count
    wb.setSpillingFormula(0, 0, 1, "SEQUENCE(A1)");      // B1
    wb.setFormula(0, 0, 2, "SUM(B1#)");                  // C1
    wb.setFormula(0, 1, 2, "COUNT(B1:B10)");             // C2: what the column holds
    wb.setValue(0, 6, 1, Value::str("под"));             // B7: out of the way until it grows there
    recalculate(wb);
    EXPECT_EQ(column(wb, 1, 0, 4), (std::vector<Value>{num(1), num(2), num(3), num(4), Value()}));
    EXPECT_EQ(wb.value(0, 0, 2), num(10));

    wb.setValue(0, 0, 0, num(2));
    recalculate(wb);
    EXPECT_EQ(column(wb, 1, 0, 3), (std::vector<Value>{num(1), num(2), Value(), Value()})) << "old cells cleared";
    EXPECT_EQ(wb.value(0, 0, 2), num(3));
    EXPECT_EQ(wb.value(0, 1, 2), num(2));

    wb.setValue(0, 0, 0, num(6));
    recalculate(wb);
    EXPECT_EQ(column(wb, 1, 0, 6), (std::vector<Value>{num(1), num(2), num(3), num(4), num(5), num(6), Value::str("под")}));
    EXPECT_EQ(wb.value(0, 0, 2), num(21));
    EXPECT_EQ(wb.value(0, 1, 2), num(6));

    wb.setValue(0, 0, 0, num(8)); // now B7 is in the way
    recalculate(wb);
    EXPECT_EQ(wb.value(0, 0, 1), Value::err(ErrorCode::Spill));
    EXPECT_EQ(column(wb, 1, 1, 6), (std::vector<Value>{Value(), Value(), Value(), Value(), Value(), Value::str("под")}));
    EXPECT_EQ(wb.value(0, 0, 2), Value::err(ErrorCode::Ref));

    wb.setValue(0, 0, 0, Value::num(1)); // one value: the anchor alone
    recalculate(wb);
    EXPECT_EQ(column(wb, 1, 0, 1), (std::vector<Value>{num(1), Value()}));
    EXPECT_EQ(wb.value(0, 0, 2), num(1));
}

// An ordinary formula keeps implicit intersection and an array formula its fixed range.
TEST(Spill, OrdinaryAndArrayFormulasDoNotSpill)
{
    Workbook wb;
    wb.addSheet("S");
    wb.setFormula(0, 0, 0, "SEQUENCE(3)");
    wb.setFormula(0, 0, 1, "SEQUENCE(3)");
    Sheet &s = wb.sheet(0);
    Formula &f = s.formulas[static_cast<size_t>(s.find(0, 1)->formula)];
    f.array = true;
    f.arrayRange = {{0, 1}, {1, 1}};
    s.at(1, 1);
    recalculate(wb);
    EXPECT_EQ(column(wb, 0, 0, 1), (std::vector<Value>{num(1), Value()}));
    EXPECT_EQ(column(wb, 1, 0, 2), (std::vector<Value>{num(1), num(2), Value()}));
}
