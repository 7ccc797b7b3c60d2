// .xls files whose formulas carry no result (tests/fixtures/formulas_without_results/
// make_fixtures.sh): xlwt never calculates and writes an empty text as every result, or
// flags the records "calculate on load"; reading such a file asks for the formulas to be
// computed, as a spreadsheet program computes them on opening. The same formulas saved
// by LibreOffice keep the results it stored.

#include "xl/formula/formula.h"
#include "xl/facade/io.h"
#include "xl/core/workbook.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string fixture(const std::string &name)
{
    return std::string(TARSELX_SOURCE_DIR) + "/tests/fixtures/formulas_without_results/" + name;
}

} // namespace

TEST(FormulasWithoutResults, AreComputedOnReadingAndStoredResultsStay)
{
    const struct {
        const char *file;
        bool computed;
    } cases[] = {{"xlwt_no_results.xls", true}, {"xlwt_calc_on_load.xls", true}, {"lo_results.xls", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const auto wb = xl::loadWorkbook(fixture(c.file));
        EXPECT_EQ(wb->needsRecalc, c.computed);
        xl::recalculateIfNeeded(*wb, xl::FormulaLocale::bulgarian());
        // =10+5, ="10"&"13", =IF(1=1,"ERROR !","O K"), =IF(A1>100,"","x"), =""
        EXPECT_EQ(wb->value(0, 0, 0), xl::Value::num(15));
        EXPECT_EQ(wb->value(0, 1, 0), xl::Value::str("1013"));
        EXPECT_EQ(wb->value(0, 2, 0), xl::Value::str("ERROR !"));
        EXPECT_EQ(wb->value(0, 3, 0), xl::Value::str("x"));
        EXPECT_EQ(wb->value(0, 4, 0), xl::Value::str(""));
    }
}

// Whether a formula could ever give an empty text decides whether an empty stored result
// can be its own: only where it cannot was the file written without calculating.
TEST(FormulasWithoutResults, WhichFormulasCanGiveAnEmptyText)
{
    const struct {
        const char *formula;
        bool canGiveEmptyText;
    } cases[] = {
        {"10+5", false},          {"\"10\"&\"13\"", false},     {"\"x\"&A1", false},
        {"A1&B1", true},          {"\"\"", true},               {"A1", true},
        {"SUM(A1:A3)", false},    {"-A1", false},               {"A1=B1", false},
        {"IF(1=1,\"ERROR !\",\"O K\")", false},                 {"IF(A1>0,\"\",\"x\")", true},
        {"IF(A1>0,1)", false},    {"IF(A1>0,B1,2)", true},      {"CHOOSE(2,\"a\",\"b\")", false},
        {"IFERROR(A1,0)", true}, {"VLOOKUP(1,A1:B3,2)", true}, {"(12)", false},
        {"ROUND(A1,2)", false},
    };
    for (const auto &c : cases) {
        const xl::ParseResult parsed = xl::parseFormula(c.formula);
        ASSERT_TRUE(parsed.ok()) << c.formula;
        EXPECT_EQ(xl::formulaCanGiveEmptyText(*parsed.node), c.canGiveEmptyText) << c.formula;
    }
}
