// References into other workbooks use the values the file keeps of them (the .xlsx
// externalLink parts, the .xls CRN records); the other workbook is never needed.
// Fixtures: tests/fixtures/external_links/make_fixtures.sh (Python's zipfile writing the
// parts as Excel does; LibreOffice's .xls of the same workbook).

#include "xl/formula/formula.h"
#include "xl/facade/io.h"

#include <gtest/gtest.h>

using namespace xl;

namespace {

const std::string kDir = std::string(TARSELX_SOURCE_DIR) + "/tests/fixtures/external_links/";

} // namespace

TEST(ExternalReferences, XlsxFormulasUseTheKeptValuesOfTheOtherWorkbook)
{
    auto wb = loadWorkbook(kDir + "links.xlsx");
    ASSERT_EQ(wb->externalBooks.size(), 1u);
    EXPECT_EQ(wb->externalBooks[0].target, "prices.xlsx");
    recalculate(*wb);
    EXPECT_EQ(wb->value(0, 0, 0), Value::num(12.5));             // [1]Prices!B2
    EXPECT_EQ(wb->value(0, 0, 1), Value::num(61));               // SUM([1]Prices!B1:B3)*2
    EXPECT_EQ(wb->value(0, 0, 2), Value::str("Сметка!"));        // text of the other book
    EXPECT_EQ(wb->value(0, 0, 3), Value::num(12.5));             // VLOOKUP into it
    EXPECT_EQ(wb->value(0, 0, 4), Value::num(3));                // a whole column ends at the kept values
    EXPECT_EQ(evaluateFormula(*wb, 0, "[1]Prices!Z99"), Value::empty()); // not kept: empty, not #REF!
    EXPECT_EQ(evaluateFormula(*wb, 0, "[1]NoSuchSheet!A1"), Value::err(ErrorCode::Ref));
    EXPECT_EQ(evaluateFormula(*wb, 0, "[2]Prices!A1"), Value::err(ErrorCode::Ref));
}

TEST(ExternalReferences, XlsFormulasUseTheCrnRecords)
{
    auto wb = loadWorkbook(kDir + "links.xls");
    ASSERT_EQ(wb->externalBooks.size(), 1u);
    EXPECT_TRUE(wb->externalBooks[0].target.ends_with("prices.xlsx")) << wb->externalBooks[0].target;
    recalculate(*wb);
    // LibreOffice keeps the numbers of the other workbook in its CRN records
    EXPECT_EQ(wb->value(0, 0, 0), Value::num(12.5));
    EXPECT_EQ(wb->value(0, 0, 1), Value::num(61));
}
