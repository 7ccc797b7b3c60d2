// Workbooks as other programs write them (tests/fixtures/read_others/make_fixtures.sh):
// the cells each writer was given are read back, and what cannot be read is refused with
// a message that names the reason.
#include "xl/core/error.h"
#include "xl/facade/io.h"
#include "xl/core/workbook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string fixture(const std::string &name)
{
    return std::string(TARSELX_SOURCE_DIR) + "/tests/fixtures/read_others/" + name;
}

struct ExpectedCell {
    int32_t row;
    int32_t col;
    xl::Value value;
    std::string formula;
};

TEST(ReadOthers, CellsAsTheWriterWasGivenThem)
{
    const auto text = [](const char *s) { return xl::Value::str(s); };
    const auto num = [](double d) { return xl::Value::num(d); };
    // a named empty value, not {}: GCC 12 warns that the text of a braced temporary may be
    // destroyed uninitialised here, a false positive of its Release build
    const xl::Value notCompared;
    const std::vector<ExpectedCell> openpyxlCells = {
        {0, 0, num(1500.25), ""}, {0, 1, text("текст"), ""}, {0, 2, notCompared, "A1*2"}};
    const std::vector<ExpectedCell> xlwtCells = {
        {0, 0, text("първи"), ""}, {0, 1, text("втори"), ""}, {1, 0, num(2.5), ""}, {1, 1, notCompared, "A2*2"}};
    struct Case {
        const char *file;
        std::vector<ExpectedCell> cells; // a formula's value is not compared when none is given
    } cases[] = {
        {"zip_streamed.xlsx", openpyxlCells},
        {"zip_descriptors.xlsx", {{0, 0, num(1500.25), ""}, {0, 1, text("текст"), ""}, {0, 2, num(3000.5), "A1*2"}}},
        {"openpyxl_empty_string_ref.xlsx", {{1, 1, xl::Value(), ""}, {1, 2, num(7), ""}}},
        {"openpyxl_time_only.xlsx",
         {{0, 0, num((12 * 3600 + 30 * 60 + 15) / 86400.0), ""}, {1, 0, num(45352.25), ""}, {2, 0, num(45352), ""}}},
        {"xlwt_short_sst.xls", xlwtCells},
        {"xlwt_empty_format.xls", xlwtCells},
        {"xlwt_formula_0406.xls", xlwtCells},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<xl::Workbook> wb;
        try {
            wb = xl::loadWorkbook(fixture(c.file));
        } catch (const xl::Error &e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        ASSERT_GE(wb->sheetCount(), 1);
        for (const ExpectedCell &cell : c.cells) {
            const std::string where = xl::formatA1({cell.row, cell.col});
            EXPECT_EQ(wb->formulaText(0, cell.row, cell.col), cell.formula) << where;
            if (cell.formula.empty() || !cell.value.isEmpty()) {
                const xl::Value v = wb->value(0, cell.row, cell.col);
                if (v.isNumber() && cell.value.isNumber())
                    EXPECT_NEAR(v.number, cell.value.number, 1e-9) << where;
                else
                    EXPECT_EQ(v, cell.value) << where;
            }
        }
    }
    // the number format of xlwt's cell survives the empty FORMAT record before it
    const auto wb = xl::loadWorkbook(fixture("xlwt_empty_format.xls"));
    const xl::Cell *a2 = wb->sheet(0).find(1, 0);
    ASSERT_NE(a2, nullptr);
    const uint32_t id = wb->formats[static_cast<size_t>(a2->format)].numFmt;
    ASSERT_TRUE(wb->numFmts.count(id)) << id;
    EXPECT_EQ(wb->numFmts.at(id), "0.000");
}

TEST(ReadOthers, RefusalsNameTheReason)
{
    struct Case {
        const char *file;
        xl::Problem problem;
        const char *inMessage;
    } cases[] = {
        {"hand_binary.xlsb", xl::Problem::BinaryWorkbook, "не се поддържа"},
        {"zipfile_duplicate_part.xlsx", xl::Problem::PartDuplicate, "xl/worksheets/sheet1.xml"},
    };
    for (const Case &c : cases) {
        try {
            xl::loadWorkbook(fixture(c.file));
            ADD_FAILURE() << c.file << ": read";
        } catch (const xl::Error &e) {
            EXPECT_EQ(e.problem(), c.problem) << c.file << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
        }
    }
}

} // namespace
