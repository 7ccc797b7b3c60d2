// Formula tokens of .xls files turned back into formula text.

#include "xl/xls/biff_formula_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string hex(const char *text)
{
    std::string out;
    int nibble = -1;
    for (const char *p = text; *p; ++p) {
        int v;
        if (*p >= '0' && *p <= '9')
            v = *p - '0';
        else if (*p >= 'A' && *p <= 'F')
            v = *p - 'A' + 10;
        else if (*p >= 'a' && *p <= 'f')
            v = *p - 'a' + 10;
        else
            continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out += static_cast<char>(nibble << 4 | v);
            nibble = -1;
        }
    }
    return out;
}

xl::BiffFormulaContext context()
{
    using SupBook = xl::BiffFormulaContext::SupBook;
    xl::BiffFormulaContext ctx;
    ctx.sheetNames = {"Лист1", "R & E data-2014", "Chart"};
    SupBook self;
    SupBook addIn;
    addIn.kind = SupBook::Kind::AddIn;
    addIn.externNames = {"_xlfn.IFERROR"};
    SupBook external;
    external.kind = SupBook::Kind::External;
    external.fileName = "other.xls";
    external.sheetNames = {"Data"};
    external.externNames = {"Costs"};
    ctx.supBooks = {self, addIn, external};
    ctx.externSheets = {{0, 0, 0}, {0, 1, 1}, {0, 0xFFFF, 0xFFFF}, {1, 0xFFFE, 0xFFFE}, {0, 0, 1}, {2, 0, 0},
                        {0, 0xFFFE, 0xFFFE}};
    ctx.names = {"Total", "_xlnm.Print_Area"};
    return ctx;
}

struct Case {
    const char *what;
    const char *tokens;
    const char *extra;
    xl::CellAddr base;
    const char *expected;
};

TEST(BiffReadFormula, TokensBecomeFormulaText)
{
    const Case cases[] = {
        {"relative cell", "24 00 00 00 C0", "", {}, "A1"},
        {"absolute cell, value class", "44 02 00 01 00", "", {}, "$B$3"},
        {"mixed cell", "24 09 00 03 40", "", {}, "D$10"},
        {"area", "25 00 00 09 00 00 C0 02 C0", "", {}, "A1:C10"},
        {"last one-letter and first two-letter columns", "25 00 00 00 00 19 C0 1A C0", "", {}, "Z1:AA1"},
        {"second letter turning over", "25 00 00 00 00 33 C0 34 C0", "", {}, "AZ1:BA1"},
        {"last column of the grid", "24 00 00 FF C0", "", {}, "IV1"},
        {"whole columns", "25 00 00 FF FF 00 C0 01 C0", "", {}, "A:B"},
        {"whole rows", "25 04 00 05 00 00 C0 FF C0", "", {}, "5:6"},
        {"sheet with spaces is quoted", "3A 01 00 01 00 01 C0", "", {}, "'R & E data-2014'!B2"},
        {"Cyrillic sheet needs no quotes", "5A 00 00 0D 00 0E 00", "", {}, "Лист1!$O$14"},
        {"range over sheets", "3B 04 00 00 00 01 00 00 00 00 00", "", {}, "'Лист1:R & E data-2014'!$A$1:$A$2"},
        {"deleted sheet", "3A 02 00 00 00 00 C0", "", {}, "#REF!"},
        {"deleted sheet, an area as a name keeps it", "3B 02 00 00 00 02 00 00 00 00 00", "", {}, "#REF!"},
        {"no sheet: the workbook as a whole", "3B 06 00 00 00 02 00 00 00 00 00", "", {}, "#REF!"},
        {"other workbook", "3A 05 00 00 00 00 C0", "", {}, "[other.xls]Data!A1"},
        {"name defined in the other workbook", "39 05 00 01 00 00 00", "", {}, "[other.xls]!Costs"},
        {"shared formula offsets from its cell", "2C FF FF FF FF", "", {5, 3}, "C5"},
        {"shared formula with absolute rows and columns", "2D 00 00 02 00 00 80 01 40", "", {9, 4}, "$A10:F$3"},
        {"relative offset wraps around the grid", "2C 01 00 02 C0", "", {65535, 255}, "B1"},
        {"precedence kept without parentheses", "1E 01 00 1E 02 00 03 1E 03 00 05", "", {}, "(1+2)*3"},
        {"explicit parentheses", "1E 01 00 1E 02 00 03 15 1E 03 00 05", "", {}, "(1+2)*3"},
        {"right operand of minus", "1E 01 00 1E 02 00 1E 03 00 04 04", "", {}, "1-(2-3)"},
        {"unary minus and percent", "1E 05 00 13 14", "", {}, "-5%"},
        {"power binds looser than negation", "1E 02 00 13 1E 02 00 07", "", {}, "-2^2"},
        {"comparison and concatenation", "17 01 00 61 17 01 00 62 08 17 02 00 61 62 0B", "", {}, "\"a\"&\"b\"=\"ab\""},
        {"text with quote and Cyrillic", "17 03 01 2F 04 22 00 30 04", "", {}, "\"Я\"\"а\""},
        {"number", "1F 00 00 00 00 00 00 F8 3F", "", {}, "1.5"},
        {"Booleans and errors", "1D 01 1D 00 1C 07 42 03 01 00", "", {}, "IF(TRUE,FALSE,#DIV/0!)"},
        {"missing argument", "24 00 00 00 C0 16 1E 01 00 42 03 01 00", "", {}, "IF(A1,,1)"},
        {"fixed-argument function", "1F 9A 99 99 99 99 99 F1 3F 1E 01 00 21 1B 00", "", {}, "ROUND(1.1,1)"},
        {"sum shortcut", "25 00 00 01 00 00 C0 01 C0 19 10 00 00", "", {}, "SUM(A1:B2)"},
        {"IF with its jumps", "1E 01 00 19 02 05 00 1E 02 00 19 08 03 00 1E 03 00 19 08 02 00 42 03 01 00", "", {},
         "IF(1,2,3)"},
        {"CHOOSE with its jump table",
         "1E 01 00 19 04 02 00 08 00 0C 00 10 00 1E 0A 00 19 08 07 00 1E 14 00 19 08 03 00 42 03 64 00", "", {},
         "CHOOSE(1,10,20)"},
        {"spaces are dropped", "1E 01 00 19 40 00 02 1E 02 00 03", "", {}, "1+2"},
        {"defined name", "23 01 00 00 00 1E 02 00 05", "", {}, "Total*2"},
        {"newer function through an add-in name",
         "39 03 00 01 00 00 00 1E 01 00 1E 00 00 06 17 01 00 78 42 03 FF 00", "", {}, "IFERROR(1/0,\"x\")"},
        {"union inside a function", "25 00 00 01 00 00 C0 00 C0 24 04 00 02 C0 10 15 42 01 04 00", "", {},
         "SUM((A1:A2,C5))"},
        {"range operator between references", "24 00 00 00 C0 24 02 00 01 C0 11", "", {}, "A1:B3"},
        {"array constant", "60 00 00 00 00 00 00 00", "01 01 00 01 00 00 00 00 00 00 F0 3F 02 01 00 00 61 04 01 00 00 00 00 00 00 00 10 2A 00 00 00 00 00 00 00",
         {}, "{1,\"a\";TRUE,#N/A}"},
        {"cached areas of tMemArea are skipped before the array data",
         "26 00 00 00 00 07 00 25 00 00 01 00 00 C0 00 C0 60 00 00 00 00 00 00 00 42 02 04 00",
         "01 00 00 00 01 00 00 00 00 00 01 00 00 01 00 00 00 00 00 00 F0 3F 01 00 00 00 00 00 00 00 40", {},
         "SUM(A1:A2,{1,2})"},
        {"tMemFunc around a reference", "29 05 00 24 00 00 00 C0", "", {}, "A1"},
        {"deleted references", "2A 00 00 00 00 1E 01 00 03", "", {}, "#REF!+1"},
        {"deleted reference on a sheet", "3C 01 00 00 00 00 00", "", {}, "'R & E data-2014'!#REF!"},
    };
    const xl::BiffFormulaContext ctx = context();
    for (const Case &c : cases) {
        const auto text = xl::decodeBiffFormula(hex(c.tokens), hex(c.extra), c.base, ctx);
        ASSERT_TRUE(text.has_value()) << c.what;
        EXPECT_EQ(*text, c.expected) << c.what;
        // the reader checks the length on reading and writes the text later
        EXPECT_EQ(xl::measureBiffFormula(hex(c.tokens), hex(c.extra), c.base, ctx), text->size()) << c.what;
    }
}

TEST(BiffReadFormula, DamagedTokensGiveNoText)
{
    const Case cases[] = {
        {"empty", "", "", {}, ""},
        {"cut reference", "24 00 00", "", {}, ""},
        {"operator without operands", "1E 01 00 03", "", {}, ""},
        {"two values left", "1E 01 00 1E 02 00", "", {}, ""},
        {"unknown function index", "1E 01 00 21 F0 01", "", {}, ""},
        {"variable-argument function called as fixed", "1E 01 00 21 04 00", "", {}, ""},
        {"more arguments than values", "1E 01 00 42 05 04 00", "", {}, ""},
        {"name index out of range", "23 09 00 00 00", "", {}, ""},
        {"EXTERNSHEET index out of range", "3A 40 00 00 00 00 C0", "", {}, ""},
        {"array without its data", "60 00 00 00 00 00 00 00", "", {}, ""},
        {"array larger than its data", "60 00 00 00 00 00 00 00", "FF FF FF 01", {}, ""},
        {"string longer than the tokens", "17 10 00 61", "", {}, ""},
        {"CHOOSE jump table past the end", "1E 01 00 19 04 FF 00", "", {}, ""},
        {"unknown token", "1E 01 00 3F", "", {}, ""},
        {"data table token", "02 00 00 00 00", "", {}, ""},
    };
    const xl::BiffFormulaContext ctx = context();
    for (const Case &c : cases) {
        EXPECT_FALSE(xl::decodeBiffFormula(hex(c.tokens), hex(c.extra), c.base, ctx).has_value()) << c.what;
        EXPECT_FALSE(xl::measureBiffFormula(hex(c.tokens), hex(c.extra), c.base, ctx).has_value()) << c.what;
    }
}

// The definition an EXTERNNAME record keeps of a name of another workbook: one token
// naming the first and last of that workbook's sheets, then the cells.
TEST(BiffReadFormula, NamesOfAnotherWorkbookStandForItsCells)
{
    const std::vector<std::string> sheets = {"Parts", "Cost list"};
    const struct {
        const char *what;
        const char *tokens;
        const char *expected;
    } cases[] = {
        {"one cell", "3A 00 00 00 00 01 00 01 00", "Parts!$B$2"},
        {"area on a quoted sheet", "3B 01 00 01 00 00 00 02 00 00 00 01 00", "'Cost list'!$A$1:$B$3"},
        {"no cells kept", "1C 17", "#REF!"},
        {"name the other workbook no longer has", "", "#REF!"},
        {"deleted cells", "3C 00 00 00 00 00 00 00 00", "#REF!"},
        {"over several sheets", "3A 00 00 01 00 00 00 00 00", "#REF!"},
        {"sheet past the other workbook's", "3A 02 00 02 00 00 00 00 00", "#REF!"},
        {"cut token", "3B 00 00 00 00 00 00", "#REF!"},
        {"more than one token", "3A 00 00 00 00 01 00 01 00 1E 01 00", "#REF!"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(xl::decodeExternalNameCells(hex(c.tokens), sheets), c.expected) << c.what;
}

TEST(BiffReadFormula, ExpTokenNamesTheAnchorCell)
{
    const auto anchor = xl::biffFormulaExpAnchor(hex("01 0D 00 02 00"));
    ASSERT_TRUE(anchor.has_value());
    EXPECT_EQ(*anchor, (xl::CellAddr{13, 2}));
    EXPECT_FALSE(xl::biffFormulaExpAnchor(hex("01 0D 00")).has_value());
    EXPECT_FALSE(xl::biffFormulaExpAnchor(hex("24 00 00 00 C0")).has_value());
}

} // namespace
