// Exact lookups and criteria answered from an index of their range during a recalculation
// give what a scan of the cells gives. The scan is the reference: evaluateFormula computes a
// formula on its own, outside a recalculation, where nothing is indexed, so every formula
// of a recalculated workbook is checked against the same formula computed by a scan.

#include "xl/formula/formula.h"
#include "xl/core/text_join.h"

#include "common/cpu_time_limit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace xl;

namespace {

// Every formula cell of every sheet against the same formula evaluated on its own.
void expectScannedValues(Workbook &wb, const std::string &trace)
{
    for (int32_t s = 0; s < wb.sheetCount(); ++s) {
        const Sheet &sheet = wb.sheet(s);
        for (int32_t r = 0; r < sheet.rowCount(); ++r) {
            for (const Cell &c : sheet.row(r)) {
                if (c.formula < 0 || c.inCircularReference()) // a circle's cells are 0 by its rule
                    continue;
                const std::string text = sheet.formulas[static_cast<size_t>(c.formula)].text.str();
                const Value scanned = evaluateFormula(wb, s, text, {r, c.col});
                EXPECT_EQ(wb.value(s, r, c.col), scanned) << trace << " " << sheet.name() << "!" << columnLetters(c.col + 1)
                                                           << r + 1 << " =" << text;
            }
        }
    }
}

// Values that lookups and criteria tell apart, or must not: numbers equal to within the
// last bits, text that differs in case only (Latin, Cyrillic, the Kelvin sign), numbers
// written as text, wildcard characters, Booleans, errors, empty text.
const std::vector<std::string> kCells = {
    "1", "1.0000000000000002", "2", "0", "-0", "1E+15", "0.1", "0.30000000000000004",
    "=0.1+0.2", "=1+1", "=\"AbC\"", "=NA()", "=1/0", "=\"\"", "=TRUE",
    "\"a\"", "\"A\"", "\"abc\"", "\"ABC\"", "\"ab\"", "\"абв\"", "\"АБВ\"", "\"\xE2\x84\xAA\"", "\"k\"",
    "\"1\"", "\" 1\"", "\"2\"", "\"1e0\"", "\"TRUE\"", "\"a*\"", "\"a?c\"", "\"~\"", "\"*\"",
    "TRUE", "FALSE", "#N/A", "#DIV/0!", "\"\"", "", "",
};

// What is looked up, and the criteria: the cells' own values and what only criteria say.
const std::vector<std::string> kWanted = {
    "1", "2", "0", "1.0000000000000002", "0.3", "\"a\"", "\"ABC\"", "\"абв\"", "\"K\"", "\"1\"", "\"a*\"", "\"a?c\"",
    "\"~*\"", "\"*b*\"", "TRUE", "FALSE", "#N/A", "\"\"", "\">1\"", "\"<>a\"", "\"=\"", "\"<>\"", "\"=1\"",
    "\"<=abc\"", "\"#N/A\"", "\"TRUE\"", "\"=abc\"", "\">=0\"", "\"1e0\"", "",
};

// The formulas over A1:C{n} (B the numbers to sum, C a second criteria column, the
// wanted value in E{k}, a second criterion in F{k}), and a row of the same values in
// row 40 for HLOOKUP and criteria along a row.
std::vector<std::string> formulasOver(int n, int k)
{
    const std::string a = "$A$1:$A$" + std::to_string(n);
    const std::string b = "$B$1:$B$" + std::to_string(n);
    const std::string c = "$C$1:$C$" + std::to_string(n);
    const std::string e = "E" + std::to_string(k);
    const std::string f = "F" + std::to_string(k);
    return {
        "VLOOKUP(" + e + ",$A$1:$B$" + std::to_string(n) + ",2,FALSE)",
        "MATCH(" + e + "," + a + ",0)",
        "HLOOKUP(" + e + ",$A$40:$AZ$41,2,FALSE)",
        "XLOOKUP(" + e + "," + a + "," + b + ",\"none\",0,1)",
        "XLOOKUP(" + e + "," + a + "," + b + ",\"none\",0,-1)",
        "XMATCH(" + e + "," + a + ")",
        "INDEX(" + b + ",MATCH(" + e + "," + a + ",0))",
        "COUNTIF(" + a + "," + e + ")",
        "COUNTIF($A:$A," + e + ")",
        "SUMIF(" + a + "," + e + "," + b + ")",
        "AVERAGEIF(" + a + "," + e + ",$B$1)",
        "SUMIFS(" + b + "," + a + "," + e + "," + c + "," + f + ")",
        "COUNTIFS(" + c + "," + f + "," + a + "," + e + ")",
        "AVERAGEIFS(" + b + "," + a + "," + e + ")",
        "MAXIFS(" + b + "," + a + "," + e + "," + c + "," + f + ")",
        "SUMPRODUCT(COUNTIF(" + a + ",{1,\"a\",TRUE}))",
        "COUNTIF($A$1:$C$" + std::to_string(n) + "," + e + ")",
        "SUMIF($A$40:$AZ$40," + e + ",$A$41)",
    };
}

// A constant of the lists above as a value.
Value constant(const std::string &text)
{
    if (text.front() == '"')
        return Value::str(text.substr(1, text.size() - 2));
    if (text == "TRUE" || text == "FALSE")
        return Value::boolean(text == "TRUE");
    ErrorCode error{};
    if (parseErrorText(text, error))
        return Value::err(error);
    return Value::num(std::stod(text));
}

void setCell(Workbook &wb, int32_t sheet, int32_t row, int32_t col, const std::string &text)
{
    if (text.empty())
        return;
    if (text[0] == '=')
        wb.setFormula(sheet, row, col, text.substr(1));
    else
        wb.setFormula(sheet, row, col, text); // constants through a formula: computed as the recalculation goes
}

} // namespace

// Randomised workbooks of the values above, twice each: once with the looked-up cells
// constant, once with each given as a formula (computed during the recalculation, before
// the lookups that read it may index it). Each is recalculated again after a cell of the
// range changed: the indexes of one recalculation are not the next one's.
TEST(RangeIndex, IndexedLookupsAndCriteriaGiveWhatAScanGives)
{
    std::mt19937 random(45);
    const int n = 30;
    for (int round = 0; round < 60; ++round) {
        const bool asFormulas = round % 2 == 1;
        Workbook wb;
        wb.addSheet("S");
        const auto pick = [&](const std::vector<std::string> &from) {
            return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
        };
        auto place = [&](int32_t row, int32_t col) {
            const std::string v = pick(kCells);
            if (v.empty() || v[0] == '=' || asFormulas) {
                setCell(wb, 0, row, col, v);
                return;
            }
            wb.setValue(0, row, col, constant(v));
        };
        for (int r = 0; r < n; ++r) {
            place(r, 0);
            wb.setValue(0, r, 1, Value::num(r + 1));
            place(r, 2);
        }
        for (int col = 0; col < 52; ++col) {
            place(39, col);
            wb.setValue(0, 40, col, Value::num(col + 1));
        }
        for (int k = 0; k < 12; ++k) {
            setCell(wb, 0, k, 4, pick(kWanted));
            setCell(wb, 0, k, 5, pick(kWanted));
            const auto formulas = formulasOver(n, k + 1);
            for (size_t i = 0; i < formulas.size(); ++i)
                wb.setFormula(0, k, static_cast<int32_t>(7 + i), formulas[i]);
        }
        recalculate(wb);
        expectScannedValues(wb, "round " + std::to_string(round));
        place(std::uniform_int_distribution<int>(0, n - 1)(random), 0);
        recalculate(wb);
        expectScannedValues(wb, "round " + std::to_string(round) + " changed");
    }
}

// The range holds formulas that are computed during the recalculation, some of them
// lookups over the same range, and a lookup among them reads its own row: the values
// computed on the way are the ones found, and the circle is one as before.
TEST(RangeIndex, RangesHoldingFormulasAreReadWithTheirComputedValues)
{
    Workbook wb;
    wb.addSheet("S");
    // A1:A6 codes, A4 computed from A1; B1:B6 amounts, B5 a lookup of another row of the
    // same block; D1:D6 lookups of each code (both a VLOOKUP and a SUMIF)
    wb.setValue(0, 0, 0, Value::str("x"));
    wb.setValue(0, 1, 0, Value::str("y"));
    wb.setValue(0, 2, 0, Value::str("z"));
    wb.setFormula(0, 3, 0, "UPPER(A1)&\"2\"");
    wb.setValue(0, 4, 0, Value::str("w"));
    wb.setValue(0, 5, 0, Value::str("x")); // a second "x": the first match wins
    for (int r = 0; r < 6; ++r)
        wb.setValue(0, r, 1, Value::num((r + 1) * 10));
    wb.setFormula(0, 4, 1, "VLOOKUP(\"X2\",$A$1:$B$6,2,FALSE)+1"); // B4 = 40: 41
    for (int r = 0; r < 6; ++r) {
        const std::string row = std::to_string(r + 1);
        wb.setFormula(0, r, 3, "VLOOKUP(A" + row + ",$A$1:$B$6,2,FALSE)");
        wb.setFormula(0, r, 4, "SUMIF($A$1:$A$6,A" + row + ",$B$1:$B$6)");
    }
    // A8 and A9 look into ranges that hold them: MATCH finds "w" before it reaches A8,
    // COUNTIF reads A9 and closes a circle
    wb.setFormula(0, 6, 3, "MATCH(\"w\",$A$1:$A$9,0)");
    wb.setFormula(0, 7, 0, "MATCH(\"w\",$A$1:$A$8,0)");
    wb.setFormula(0, 8, 0, "COUNTIF($A$1:$A$9,\"x\")");
    recalculate(wb);
    const double vlookups[] = {10, 20, 30, 40, 41, 10};
    const double sums[] = {70, 20, 30, 40, 41, 70};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(wb.value(0, r, 3), Value::num(vlookups[r])) << r;
        EXPECT_EQ(wb.value(0, r, 4), Value::num(sums[r])) << r;
    }
    EXPECT_EQ(wb.value(0, 6, 3), Value::num(5));
    EXPECT_EQ(wb.value(0, 7, 0), Value::num(5));
    EXPECT_FALSE(wb.sheet(0).find(7, 0)->inCircularReference());
    EXPECT_EQ(wb.value(0, 8, 0), Value::num(0));
    EXPECT_TRUE(wb.sheet(0).find(8, 0)->inCircularReference());
    wb.setValue(0, 0, 0, Value::str("v")); // A4 becomes V2 and the first "x" is A6
    recalculate(wb);
    EXPECT_EQ(wb.value(0, 3, 0), Value::str("V2"));
    EXPECT_EQ(wb.value(0, 4, 1), Value::err(ErrorCode::NA));
    EXPECT_EQ(wb.value(0, 5, 3), Value::num(60));
    EXPECT_EQ(wb.value(0, 5, 4), Value::num(60));
    expectScannedValues(wb, "changed");
}

// 40,000 exact lookups and criteria over one 40,000-row table take some 10^9 cell reads by
// scanning; from an index they are a moment's work.
TEST(RangeIndex, ManyLookupsOverOneTableAreAnsweredFromItsIndex)
{
    EXPECT_TRUE(testfiles::finishesWithinCpuSeconds(15, [] {
        const int n = 40000;
        Workbook wb;
        wb.addSheet("Data");
        wb.addSheet("Calc");
        for (int r = 0; r < n; ++r) {
            wb.setValue(0, r, 0, Value::str(joined({"K", std::to_string(r)})));
            wb.setValue(0, r, 1, Value::num(r % 50));
            wb.setValue(0, r, 2, Value::num(r));
        }
        const std::string last = std::to_string(n);
        const std::string table = joined({"Data!$A$1:$C$", last});
        const std::string groups = joined({"Data!$B$1:$B$", last});
        const std::string amounts = joined({"Data!$C$1:$C$", last});
        for (int r = 0; r < n; r += 2) {
            const std::string code = joined({"\"K", std::to_string(n - 1 - r), "\""});
            wb.setFormula(1, r, 0, joined({"VLOOKUP(", code, ",", table, ",3,FALSE)"}));
            wb.setFormula(1, r + 1, 0, joined({"SUMIF(", groups, ",", std::to_string(r % 50), ",", amounts, ")"}));
        }
        recalculate(wb);
        // group g holds g, g+50, ..., n-50+g: n/50 numbers of mean (n-50)/2+g
        return wb.value(1, 0, 0) == Value::num(n - 1) && wb.value(1, n - 2, 0) == Value::num(1) &&
               wb.value(1, 3, 0) == Value::num(n / 50 * ((n - 50) / 2.0 + 2));
    }));
}
