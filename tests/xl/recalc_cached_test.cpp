// Workbooks that LibreOffice computed and saved (tests/fixtures/recalc_cached, made by
// make_fixtures.sh there): recalculating them must give back every result they keep.

#include "xl/formula/formula.h"
#include "xl/facade/io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace xl;

namespace {

const std::string kDir = std::string(TARSELX_SOURCE_DIR) + "/tests/fixtures/recalc_cached/";

std::string describe(const Value &v)
{
    char buf[64];
    switch (v.kind) {
    case CellKind::Empty: return "<empty>";
    case CellKind::Number: std::snprintf(buf, sizeof buf, "%.17g", v.number); return buf;
    case CellKind::Text: return "\"" + v.text + "\"";
    case CellKind::Bool: return v.number != 0 ? "TRUE" : "FALSE";
    case CellKind::Error: return std::string(errorText(v.error));
    }
    return "?";
}

bool sameResult(const Value &cached, const Value &ours)
{
    if (cached.isNumber() && ours.isNumber())
        return std::fabs(cached.number - ours.number) <= 1e-9 * std::max(1.0, std::fabs(cached.number));
    return cached == ours;
}

class CachedResults : public testing::TestWithParam<const char *> {};

} // namespace

TEST_P(CachedResults, RecalculationGivesTheSavedResults)
{
    auto wb = loadWorkbook(kDir + GetParam());
    struct Kept {
        int32_t sheet;
        int32_t row;
        Cell cell;
        Value value;
    };
    std::vector<Kept> kept;
    for (int32_t s = 0; s < wb->sheetCount(); ++s) {
        const Sheet &sheet = wb->sheet(s);
        for (int32_t r = 0; r < sheet.rowCount(); ++r) {
            for (const Cell &c : sheet.row(r)) {
                if (c.formula >= 0)
                    kept.push_back({s, r, c, wb->cellValue(c)});
            }
        }
    }
    ASSERT_FALSE(kept.empty());
    recalculate(*wb);
    for (const Kept &k : kept) {
        const Value ours = wb->value(k.sheet, k.row, k.cell.col);
        EXPECT_TRUE(sameResult(k.value, ours))
            << wb->sheet(k.sheet).name() << "!" << formatA1({k.row, k.cell.col}) << " ="
            << wb->formulaText(k.sheet, k.row, k.cell.col) << "  saved " << describe(k.value) << "  ours "
            << describe(ours);
    }
}

// filtered.xlsx and filtered.xls: SUBTOTAL and AGGREGATE over rows an AutoFilter hides and
// rows hidden by hand, whose saved results follow Microsoft's SUBTOTAL and AGGREGATE pages
INSTANTIATE_TEST_SUITE_P(LibreOffice, CachedResults,
                         testing::Values("names.xls", "tables.xlsx", "filtered.xlsx", "filtered.xls"));
