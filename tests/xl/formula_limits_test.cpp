// What a formula may make a recalculation build or repeat: text up to Excel's 32,767
// characters (its documented limit of a cell's text; longer results are #VALUE!), names
// used many times over, which are computed once per formula, and arrays and result texts
// within the evaluation's memory bounds.

#include "common/cpu_time_limit.h"
#include "xl/core/text_join.h"
#include "xl/formula/formula.h"

#include <gtest/gtest.h>

using namespace xl;

namespace {

std::string show(const Value &v)
{
    switch (v.kind) {
    case CellKind::Empty: return "<empty>";
    case CellKind::Number: return std::to_string(v.number);
    case CellKind::Text: return "text of " + std::to_string(v.text.size()) + " bytes";
    case CellKind::Bool: return v.number != 0 ? "TRUE" : "FALSE";
    case CellKind::Error: return std::string(errorText(v.error));
    }
    return "?";
}

} // namespace

TEST(TextLimit, EveryTextBuilderStopsAtExcelsLength)
{
    Workbook wb;
    wb.addSheet("S");
    wb.setFormula(0, 0, 0, "REPT(\"a\",32767)"); // A1: the longest text
    wb.setFormula(0, 1, 0, "REPT(\"я\",20000)"); // A2: two bytes a character
    const Value tooLong = Value::err(ErrorCode::Value);
    struct Case {
        const char *formula;
        Value expected;
    };
    const Case cases[] = {
        {"LEN(A1)", Value::num(32767)},
        {"LEN(A1&\"a\")", tooLong},
        {"LEN(\"a\"&A1)", tooLong},
        {"LEN(A1&\"\")", Value::num(32767)},
        {"LEN(A1&A1)", tooLong},
        {"LEN(REPT(\"a\",32768))", tooLong},
        {"LEN(REPT(\"ab\",16384))", tooLong},
        // characters, not bytes: 32,767 Cyrillic letters are 65,534 bytes and fit
        {"LEN(REPT(\"я\",32767))", Value::num(32767)},
        {"LEN(A2&REPT(\"я\",12767))", Value::num(32767)},
        {"LEN(A2&REPT(\"я\",12768))", tooLong},
        {"LEN(CONCATENATE(A1,\"a\"))", tooLong},
        {"LEN(CONCATENATE(A2,A2))", tooLong},
        {"LEN(CONCAT(A1,\"a\"))", tooLong},
        {"LEN(CONCAT(A2,REPT(\"я\",12767)))", Value::num(32767)},
        {"LEN(TEXTJOIN(\",\",TRUE,REPT(\"a\",16383),REPT(\"a\",16383)))", Value::num(32767)},
        {"LEN(TEXTJOIN(\",\",TRUE,REPT(\"a\",16384),REPT(\"a\",16383)))", tooLong},
        {"LEN(SUBSTITUTE(A1,\"a\",\"bb\",1))", tooLong},
        {"LEN(SUBSTITUTE(A1,\"a\",\"b\"))", Value::num(32767)},
        {"LEN(SUBSTITUTE(A1,\"aa\",\"a\"))", Value::num(16384)},
        {"LEN(SUBSTITUTE(REPT(\"a\",32767),\"a\",REPT(\"b\",32767)))", tooLong},
        {"LEN(REPLACE(A1,1,0,\"b\"))", tooLong},
        {"LEN(REPLACE(A1,1,1,\"b\"))", Value::num(32767)},
        {"LEN(UPPER(A1&\"b\"))", tooLong},
        // an error met before the limit stays what it is
        {"LEN(1/0&A1)", Value::err(ErrorCode::Div0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(evaluateFormula(wb, 0, c.formula), c.expected) << c.formula << " gave " << show(evaluateFormula(wb, 0, c.formula));
}

TEST(TextLimit, TextDoubledFromCellToCellStopsAtTheFirstTooLong)
{
    Workbook wb;
    wb.addSheet("S");
    wb.setFormula(0, 0, 0, "REPT(\"x\",32767)");
    for (int r = 1; r < 40; ++r)
        wb.setFormula(0, r, 0, joined({"A", std::to_string(r), "&A", std::to_string(r)}));
    recalculate(wb);
    EXPECT_EQ(wb.value(0, 0, 0).text.size(), 32767u);
    EXPECT_EQ(wb.value(0, 1, 0), Value::err(ErrorCode::Value));
    EXPECT_EQ(wb.value(0, 39, 0), Value::err(ErrorCode::Value));
}

// Each level uses the one below twice: 2^29 uses of the first unless each name is
// computed once. The same names then give each cell its own value where their value
// depends on the cell (implicit intersection) or on how they are used (as an array).
TEST(NameUses, ANameIsComputedOncePerFormulaAndPlace)
{
    Workbook wb;
    wb.addSheet("S");
    constexpr int kLevels = 30;
    wb.names.push_back({"lvl_1", "1", -1});
    wb.names.push_back({"cond_1", "1", -1});
    for (int i = 2; i <= kLevels; ++i) {
        const std::string below = std::to_string(i - 1);
        wb.names.push_back({"lvl_" + std::to_string(i), "lvl_" + below + "+lvl_" + below, -1});
        wb.names.push_back({"cond_" + std::to_string(i), "IF(cond_" + below + ",cond_" + below + ",cond_" + below + ")", -1});
    }
    for (int r = 0; r < 5; ++r)
        wb.setValue(0, r, 0, Value::num(r + 1)); // A1:A5 = 1..5
    wb.names.push_back({"Column", "S!$A$1:$A$5*10", -1});
    wb.setFormula(0, 0, 1, "lvl_30");
    wb.setFormula(0, 1, 1, "cond_30");
    wb.setFormula(0, 2, 1, "Column");                    // B3: row 3 of the column
    wb.setFormula(0, 3, 1, "Column+SUMPRODUCT(Column)"); // B4: 40 + 150
    // 2^29 evaluations take minutes of processor time, each name once a moment
    ASSERT_TRUE(testfiles::finishesWithinCpuSeconds(5, [&] {
        recalculate(wb);
        return true;
    }));
    recalculate(wb);
    EXPECT_EQ(wb.value(0, 0, 1), Value::num(536870912)); // 2^29
    EXPECT_EQ(wb.value(0, 1, 1), Value::num(1));
    EXPECT_EQ(wb.value(0, 2, 1), Value::num(30));
    EXPECT_EQ(wb.value(0, 3, 1), Value::num(190));
}

// An array a formula builds stays within kMaxArrayBytes: a whole column fits, the whole
// sheet (17 billion elements) or a column of long texts does not, and the formula then
// gives #NUM! with its cell named among the bounds the recalculation met.
TEST(ArrayLimit, ArraysPastTheBoundGiveNumAndNameTheirCell)
{
    Workbook wb;
    wb.addSheet("S");
    struct Case {
        const char *cell;
        const char *formula;
        Value expected;
    };
    const Case cases[] = {
        {"B1", "SUMPRODUCT(ROW(A:A)*COLUMN(1:1))", Value::err(ErrorCode::Num)},
        {"B2", "SUMPRODUCT(ROW(A:A))", Value::num(1048576.0 * 1048577.0 / 2)},
        {"B3", "SUMPRODUCT(ROW(A1:A2000)*COLUMN(A1:AX1))", Value::num(2001000.0 * 1275.0)},
        {"B4", "SUMPRODUCT(LEN(REPT(\"x\",30000)&ROW(A1:A3000)))", Value::err(ErrorCode::Num)},
    };
    for (const Case &c : cases) {
        const CellAddr at = *parseA1(c.cell);
        wb.setFormula(0, at.row, at.col, c.formula);
    }
    recalculate(wb);
    std::vector<std::string> named;
    for (const Case &c : cases) {
        const CellAddr at = *parseA1(c.cell);
        EXPECT_EQ(wb.value(0, at.row, at.col), c.expected) << c.formula << " gave " << show(wb.value(0, at.row, at.col));
        if (c.expected.isError())
            named.push_back(cellName(wb.sheet(0), at.row, at.col));
    }
    std::vector<std::string> limits;
    for (const Error &e : wb.evaluationLimits) {
        EXPECT_EQ(e.problem(), Problem::EvaluationArrayTooLarge);
        limits.push_back(e.detail());
    }
    EXPECT_EQ(limits, named);
}

// A formula over a whole sheet that holds a cell in its far corner: an array formula
// spread over the sheet fills the cells the sheet holds, not its 17 billion places, and
// SUMPRODUCT, which takes its arguments as arrays, meets the bound of arrays with its
// message instead of reading 17 billion cells (minutes each before).
TEST(ArrayLimit, AFormulaOverAWholeSheetIsBoundedByTheCellsItHolds)
{
    Workbook wb;
    wb.addSheet("S");
    wb.addSheet("T");
    wb.addSheet("U");
    wb.setValue(1, 0, 0, Value::num(21));
    wb.setValue(1, kMaxRows - 1, kMaxCols - 1, Value::num(1));
    wb.setFormula(0, 0, 0, "T!A1*2"); // {=T!A1*2} over S!A1:XFD1048576
    Sheet &sheet = wb.sheet(0);
    Formula &f = sheet.formulas[static_cast<size_t>(sheet.find(0, 0)->formula)];
    f.array = true;
    f.arrayRange = {{0, 0}, {kMaxRows - 1, kMaxCols - 1}};
    sheet.at(500, 300);
    sheet.at(kMaxRows - 1, kMaxCols - 1);
    wb.setFormula(2, 0, 0, "SUMPRODUCT(T!1:1048576)");
    ASSERT_TRUE(testfiles::finishesWithinCpuSeconds(10, [&] {
        recalculate(wb);
        return true;
    }));
    recalculate(wb);
    for (const auto &[row, col] : {std::pair{0, 0}, {500, 300}, {kMaxRows - 1, kMaxCols - 1}})
        EXPECT_EQ(wb.value(0, row, col), Value::num(42)) << row << "," << col;
    EXPECT_EQ(wb.value(2, 0, 0), Value::err(ErrorCode::Num));
    ASSERT_EQ(wb.evaluationLimits.size(), 1u);
    EXPECT_EQ(wb.evaluationLimits.front().problem(), Problem::EvaluationArrayTooLarge);
    EXPECT_EQ(wb.evaluationLimits.front().detail(), cellName(wb.sheet(2), 0, 0));
}

// Criteria over a whole sheet that holds a cell in its far corner read the cells the sheet
// holds, not its 17 billion places (minutes each before), and still count the places a
// criterion meets as blanks: 1048576 x 16384 = 17179869184 places, 7 of them held.
TEST(WholeSheetCriteria, ReadTheCellsTheSheetHoldsAndCountTheBlanksByArithmetic)
{
    Workbook wb;
    wb.addSheet("S");
    wb.addSheet("F");
    wb.setValue(0, 0, 0, Value::num(5));                       // A1
    wb.setValue(0, 1, 0, Value::num(3));                       // A2
    wb.setValue(0, 1, 1, Value::str("x"));                     // B2
    wb.setValue(0, 2, 2, Value::str(""));                      // C3: empty text, blank to "" only
    wb.setValue(0, 3, 3, Value::num(-2));                      // D4
    wb.setValue(0, 4, 1, Value::num(4));                       // B5
    wb.setValue(0, kMaxRows - 1, kMaxCols - 1, Value::num(7)); // XFD1048576
    constexpr double places = 1048576.0 * 16384.0;
    struct Case {
        const char *formula;
        double expected;
    };
    const Case cases[] = {
        {"COUNTIF(S!A:XFD,\">0\")", 4},
        {"COUNTIF(S!A1:XFD1048576,\"\")", places - 7 + 1}, // every unheld place and C3
        {"COUNTIF(S!A:XFD,\"=\")", places - 7},              // truly empty places only
        {"COUNTIF(S!A:XFD,\"<>\")", 7},
        {"COUNTIFS(S!A:XFD,\"\",S!A:XFD,\"<>\")", 1}, // C3
        {"COUNTIFS(S!1:1048576,\"<>x\")", places - 1},
        {"SUMIF(S!A:XFD,\">0\")", 5 + 3 + 4 + 7},
        // the values beside blank criteria: D4 beside C4, B5 beside A5, XFD1048576 beside XFC1048576
        {"SUMIF(S!A1:XFC1048576,\"\",S!B1)", -2 + 4 + 7},
        {"SUMIFS(S!B1:XFD1048576,S!A1:XFC1048576,\"\")", -2 + 4 + 7},
        {"AVERAGEIF(S!A:XFD,\"<>x\")", (5 + 3 - 2 + 4 + 7) / 5.0},
        {"AVERAGEIFS(S!A:XFD,S!A:XFD,\">0\")", (5 + 3 + 4 + 7) / 4.0},
        {"MAXIFS(S!A:XFD,S!A:XFD,\"<5\")", 4},
        {"MINIFS(S!A:XFD,S!A:XFD,\"<>\")", -2},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        wb.setFormula(1, static_cast<int32_t>(i), 0, cases[i].formula);
    ASSERT_TRUE(testfiles::finishesWithinCpuSeconds(10, [&] {
        recalculate(wb);
        return true;
    }));
    recalculate(wb);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(wb.value(1, static_cast<int32_t>(i), 0), Value::num(cases[i].expected)) << cases[i].formula;
    EXPECT_TRUE(wb.evaluationLimits.empty());
}

// The texts the results hold stay within kMaxResultText: 2,500 distinct texts of 30,000
// characters are 75 MB, so the last ones are #VALUE!, said once per cell.
TEST(ArrayLimit, ResultTextsPastTheBoundGiveValue)
{
    Workbook wb;
    wb.addSheet("S");
    constexpr int kCells = 2500;
    for (int r = 0; r < kCells; ++r)
        wb.setFormula(0, r, 0, "REPT(\"x\",30000+ROW())");
    recalculate(wb);
    EXPECT_EQ(wb.value(0, 0, 0).text.size(), 30001u);
    const int fit = 2000; // 2,001 texts of 30,001 to 32,001 characters: 62 MB
    EXPECT_EQ(wb.value(0, fit, 0).text.size(), static_cast<size_t>(30001 + fit));
    EXPECT_EQ(wb.value(0, kCells - 1, 0), Value::err(ErrorCode::Value));
    ASSERT_FALSE(wb.evaluationLimits.empty());
    EXPECT_EQ(wb.evaluationLimits.back().problem(), Problem::EvaluationTextTooLarge);
    EXPECT_EQ(wb.evaluationLimits.back().detail(), cellName(wb.sheet(0), kCells - 1, 0));
}

// A formula refused for a bound of the parser is #NAME? as before, and the bound it met is
// named with its cell; a formula that is simply wrong is not among them.
TEST(LimitMessages, ParserBoundsAreNamedWithTheirCell)
{
    Workbook wb;
    wb.addSheet("S");
    std::string nested = "1";
    for (int i = 0; i < 70; ++i)
        nested = "ABS(" + nested + ")";
    std::string huge = "1";
    for (int i = 0; i < 20000; ++i) // past the length a formula may have, in any writing
        huge += "+1";
    wb.names.push_back({"big", huge, -1});
    wb.setFormula(0, 0, 0, nested);
    wb.setFormula(0, 1, 0, "big+1");
    wb.setFormula(0, 2, 0, "ABS(ABS(-1))");
    wb.setFormula(0, 3, 0, "1+");
    recalculate(wb);
    EXPECT_EQ(wb.value(0, 0, 0), Value::err(ErrorCode::Name));
    EXPECT_EQ(wb.value(0, 1, 0), Value::err(ErrorCode::Name));
    EXPECT_EQ(wb.value(0, 2, 0), Value::num(1));
    EXPECT_EQ(wb.value(0, 3, 0), Value::err(ErrorCode::Name));
    std::vector<std::pair<Problem, std::string>> limits;
    for (const Error &e : wb.evaluationLimits)
        limits.emplace_back(e.problem(), e.detail());
    const std::vector<std::pair<Problem, std::string>> want = {
        {Problem::EvaluationNestedTooDeeply, cellName(wb.sheet(0), 0, 0)},
        {Problem::EvaluationNameTooLong, cellName(wb.sheet(0), 1, 0)},
    };
    EXPECT_EQ(limits, want);
}

// A chain of names each adding one to the one before is computed as deep as the evaluation
// may nest; a longer one gives #VALUE!, never a plausible number, and the bound is named
// with the cell that met it.
TEST(LimitMessages, ANameChainPastTheEvaluationDepthIsValueAndNamed)
{
    Workbook wb;
    wb.addSheet("S");
    wb.names.push_back({"step_1", "1", -1});
    for (int i = 2; i <= 1000; ++i)
        wb.names.push_back({"step_" + std::to_string(i), "step_" + std::to_string(i - 1) + "+1", -1});
    wb.setFormula(0, 0, 0, "step_500");
    wb.setFormula(0, 1, 0, "step_1000");
    wb.setFormula(0, 2, 0, "step_400*2");
    recalculate(wb);
    EXPECT_EQ(wb.value(0, 0, 0), Value::num(500));
    EXPECT_EQ(wb.value(0, 1, 0), Value::err(ErrorCode::Value));
    EXPECT_EQ(wb.value(0, 2, 0), Value::num(800));
    std::vector<std::pair<Problem, std::string>> limits;
    for (const Error &e : wb.evaluationLimits)
        limits.emplace_back(e.problem(), e.detail());
    const std::vector<std::pair<Problem, std::string>> want = {{Problem::EvaluationTooDeep, cellName(wb.sheet(0), 1, 0)}};
    EXPECT_EQ(limits, want);
}
