#include "xl/formula/formula.h"
#include "xl/core/text_join.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace xl;

namespace {

std::string show(const Value &v)
{
    switch (v.kind) {
    case CellKind::Empty: return "<empty>";
    case CellKind::Number: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", v.number);
        return buf;
    }
    case CellKind::Text: return "\"" + v.text + "\"";
    case CellKind::Bool: return v.number != 0 ? "TRUE" : "FALSE";
    case CellKind::Error: return std::string(errorText(v.error));
    }
    return "?";
}

CellAddr at(const char *a1) { return *parseA1(a1); }

void put(Workbook &wb, int sheet, const char *a1, const Value &v)
{
    const CellAddr a = at(a1);
    wb.setValue(sheet, a.row, a.col, v);
}

void formula(Workbook &wb, int sheet, const char *a1, const char *text)
{
    const CellAddr a = at(a1);
    wb.setFormula(sheet, a.row, a.col, text);
}

Value get(const Workbook &wb, int sheet, const char *a1)
{
    const CellAddr a = at(a1);
    return wb.value(sheet, a.row, a.col);
}

} // namespace

TEST(FormulaEval, RecalculatesInDependencyOrderAcrossSheets)
{
    Workbook wb;
    wb.addSheet("TRIAL-BALANCE");
    wb.addSheet("Сметки");
    // formulas written before the cells they depend on, in both directions
    formula(wb, 0, "A1", "A2*2");
    formula(wb, 0, "A2", "Сметки!B1+1");
    formula(wb, 1, "B1", "SUM('TRIAL-BALANCE'!C1:C3)");
    put(wb, 0, "C1", Value::num(1));
    put(wb, 0, "C2", Value::num(2));
    formula(wb, 0, "C3", "C1+C2");
    recalculate(wb);
    EXPECT_FALSE(wb.needsRecalc);
    EXPECT_EQ(show(get(wb, 1, "B1")), "6");
    EXPECT_EQ(show(get(wb, 0, "A2")), "7");
    EXPECT_EQ(show(get(wb, 0, "A1")), "14");

    // a changed input reaches every dependent formula
    put(wb, 0, "C1", Value::num(11));
    recalculate(wb);
    EXPECT_EQ(show(get(wb, 0, "A1")), "54");
}

TEST(FormulaEval, LongChainsDoNotExhaustTheStack)
{
    Workbook wb;
    wb.addSheet("S");
    const int n = 200000;
    put(wb, 0, "A1", Value::num(1));
    // written bottom-up so that the first formula met needs all the others first
    for (int r = n; r >= 2; --r)
        wb.setFormula(0, r - 1, 0, joined({"A", std::to_string(r - 1), "+1"}));
    recalculate(wb);
    EXPECT_EQ(wb.value(0, n - 1, 0), Value::num(n));

    // and a long cycle is still found, not followed forever
    wb.setFormula(0, 0, 0, joined({"A", std::to_string(n), "+1"}));
    recalculate(wb);
    EXPECT_EQ(wb.value(0, n - 1, 0), Value::num(0));
    EXPECT_TRUE(wb.sheet(0).find(n - 1, 0)->inCircularReference());
}

// Excel zeroes the result of a formula whose last operation is an addition or subtraction
// that cancels to within 15 significant digits; anywhere else (inside parentheses, a
// function or a comparison) the binary difference stays, as Excel shows it.
TEST(FormulaEval, OnlyTheLastAdditionOfAFormulaCancelsToZero)
{
    Workbook wb;
    wb.addSheet("S");
    put(wb, 0, "A1", Value::num(0.3));
    put(wb, 0, "B1", Value::num(0.1));
    put(wb, 0, "C1", Value::num(0.2));
    put(wb, 0, "A2", Value::num(818562.54));
    put(wb, 0, "B2", Value::num(-40026.44));
    put(wb, 0, "C2", Value::num(778536.1));
    // amounts summed from many rows, as a trial balance holds them
    double total = 0;
    for (int r = 1; r <= 500; ++r) {
        const double amount = 1234.56 + r * 0.01 + (r % 7) * 0.1;
        wb.setValue(0, r, 8, Value::num(amount));
        total += amount;
    }
    wb.setValue(0, 0, 9, Value::num(std::round(total * 100) / 100));
    const double noise = 0.19999999999999998 - 0.2; // 0.3-0.1-0.2 in binary
    struct Case {
        const char *formula;
        Value expected;
    };
    const Case cases[] = {
        {"A1-B1-C1", Value::num(0)},
        {"SUM(B1:C1)-A1", Value::num(0)},
        {"SUM(0.1,0.2,-0.3)", Value::num(0)},
        {"SUM(I2:I501)-J1", Value::num(0)},
        {"0.5-0.4-0.1", Value::num(0)},
        {"A2+B2-C2", Value::num(0)},
        // cancels to 8 units in the last place of 40026.44, short of 15 digits: Excel shows it
        {"A2-C2+B2", Value::num(818562.54 - 778536.1 + -40026.44)},
        {"(A1-B1-C1)", Value::num(noise)},
        {"1*(A1-B1-C1)", Value::num(noise)},
        {"-(A1-B1-C1)", Value::num(-noise)},
        {"IF(TRUE,A1-B1-C1)", Value::num(noise)},
        {"SUM(A1-B1-C1)", Value::num(noise)},
        {"A1-B1-C1=0", Value::boolean(false)},
        {"IF(A1-B1-C1=0,\"O K\",\"НЕРАВНЕНИЕ !\")", Value::str("НЕРАВНЕНИЕ !")},
        {"IF(ROUND(A1-B1-C1,2)=0,\"O K\",\"НЕРАВНЕНИЕ !\")", Value::str("O K")},
        {"A1=B1+C1", Value::boolean(true)},
    };
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
        wb.setFormula(0, i, 3, cases[i].formula);
    recalculate(wb);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
        EXPECT_EQ(wb.value(0, i, 3), cases[i].expected) << cases[i].formula;
    // a formula typed into --eval follows the same rule
    EXPECT_EQ(evaluateFormula(wb, 0, "0.5-0.4-0.1"), Value::num(0));
    EXPECT_EQ(evaluateFormula(wb, 0, "(0.5-0.4-0.1)"), Value::num(noise));
}

TEST(FormulaEval, ResultsAreStoredWithTheirKind)
{
    Workbook wb;
    wb.addSheet("S");
    formula(wb, 0, "A1", "\"abc\"&1");
    formula(wb, 0, "A2", "1=1");
    formula(wb, 0, "A3", "1/0");
    formula(wb, 0, "A4", "Z99"); // an empty cell reads as 0 in a formula
    formula(wb, 0, "A5", "NOSUCHFUNCTION(1)");
    formula(wb, 0, "A6", "SUM(1,");  // does not parse
    formula(wb, 0, "A7", "NoSuchName+1");
    recalculate(wb);
    EXPECT_EQ(get(wb, 0, "A1"), Value::str("abc1"));
    EXPECT_EQ(get(wb, 0, "A2"), Value::boolean(true));
    EXPECT_EQ(get(wb, 0, "A3"), Value::err(ErrorCode::Div0));
    EXPECT_EQ(get(wb, 0, "A4"), Value::num(0));
    EXPECT_EQ(get(wb, 0, "A5"), Value::err(ErrorCode::Name));
    EXPECT_EQ(get(wb, 0, "A6"), Value::err(ErrorCode::Name));
    EXPECT_EQ(get(wb, 0, "A7"), Value::err(ErrorCode::Name));
}

TEST(FormulaEval, DefinedNamesAndImplicitIntersection)
{
    Workbook wb;
    wb.addSheet("Data");
    wb.addSheet("Other");
    for (int r = 0; r < 5; ++r)
        wb.setValue(0, r, 0, Value::num(r + 1));
    wb.names.push_back({"Amounts", "Data!$A$1:$A$5"});
    wb.names.push_back({"Rate", "0.2"});
    wb.names.push_back({"Rate", "0.5", 1}); // sheet-scoped name wins on its sheet
    wb.names.push_back({"Loop", "Loop+1"});
    formula(wb, 1, "A1", "SUM(Amounts)*Rate");
    formula(wb, 0, "C1", "SUM(Amounts)*Rate");
    formula(wb, 0, "B3", "Amounts*10"); // row 3 meets A3
    formula(wb, 0, "B9", "Amounts*10"); // no row in common
    formula(wb, 0, "D1", "Loop");
    recalculate(wb);
    EXPECT_EQ(show(get(wb, 1, "A1")), "7.5");
    EXPECT_EQ(show(get(wb, 0, "C1")), "3");
    EXPECT_EQ(show(get(wb, 0, "B3")), "30");
    EXPECT_EQ(get(wb, 0, "B9"), Value::err(ErrorCode::Value));
    EXPECT_TRUE(get(wb, 0, "D1").isError());
}

TEST(FormulaEval, EvaluatesFreeTextAgainstASheet)
{
    Workbook wb;
    wb.addSheet("TRIAL-BALANCE");
    wb.addSheet("R & E data-2014");
    put(wb, 0, "O14", Value::num(1500.25));
    put(wb, 0, "P14", Value::num(1500.25));
    put(wb, 1, "A1", Value::num(7));
    formula(wb, 0, "Q14", "O14*2");
    // evaluation recalculates first when values changed
    EXPECT_EQ(evaluateFormula(wb, 0, "='TRIAL-BALANCE'!O14-'TRIAL-BALANCE'!P14"), Value::num(0));
    EXPECT_EQ(evaluateFormula(wb, 0, "Q14"), Value::num(3000.5));
    EXPECT_EQ(evaluateFormula(wb, 1, "=A1*2"), Value::num(14));
    EXPECT_EQ(evaluateFormula(wb, 0, "'r & e DATA-2014'!A1"), Value::num(7)); // sheet names ignore case
    EXPECT_EQ(evaluateFormula(wb, 0, "=Z1"), Value::empty());
    EXPECT_EQ(evaluateFormula(wb, 0, "=Missing!A1"), Value::err(ErrorCode::Ref));
    EXPECT_EQ(evaluateFormula(wb, 0, "=SUM(O14:P14"), Value::err(ErrorCode::Name));
    EXPECT_EQ(evaluateFormula(wb, 0, "=FOO(1)"), Value::err(ErrorCode::Name));
    EXPECT_EQ(evaluateFormula(wb, 0, "=SUM(O:O)"), Value::num(1500.25));
}

TEST(FormulaEval, ArrayFormulasAndSumProduct)
{
    Workbook wb;
    wb.addSheet("S");
    const double a[] = {1, 2, 3, 4};
    const double b[] = {10, -20, 30, -40};
    for (int r = 0; r < 4; ++r) {
        wb.setValue(0, r, 0, Value::num(a[r]));
        wb.setValue(0, r, 1, Value::num(b[r]));
    }
    formula(wb, 0, "D1", "SUMPRODUCT((B1:B4>0)*A1:A4)");
    formula(wb, 0, "D2", "SUMPRODUCT(--(B1:B4<0),B1:B4)");
    formula(wb, 0, "D3", "SUMPRODUCT(ABS(B1:B4))");
    formula(wb, 0, "D4", "SUMPRODUCT(A:A,B:B)");
    // an array formula over one cell
    formula(wb, 0, "D5", "SUM(IF(B1:B4>0,A1:A4,0))");
    wb.sheet(0).formulas[static_cast<size_t>(wb.sheet(0).find(4, 3)->formula)].array = true;
    wb.sheet(0).formulas[static_cast<size_t>(wb.sheet(0).find(4, 3)->formula)].arrayRange = {{4, 3}, {4, 3}};
    recalculate(wb);
    EXPECT_EQ(show(get(wb, 0, "D1")), "4");
    EXPECT_EQ(show(get(wb, 0, "D2")), "-60");
    EXPECT_EQ(show(get(wb, 0, "D3")), "100");
    EXPECT_EQ(show(get(wb, 0, "D4")), "-100");
    EXPECT_EQ(show(get(wb, 0, "D5")), "4");
}

// y = 1 + 2·x1 + 3·x2 exactly, laid out once with one observation a row and once with one
// observation a column: both fits give LINEST's {3, 2, 1} (last variable first).
TEST(FormulaEval, RegressionTakesSeveralVariablesInColumnsOrInRows)
{
    Workbook wb;
    wb.addSheet("S");
    const double x1[] = {1, 2, 3, 4, 5};
    const double x2[] = {1, 0, 2, 1, 3};
    for (int i = 0; i < 5; ++i) {
        const double y = 1 + 2 * x1[i] + 3 * x2[i];
        wb.setValue(0, i, 0, Value::num(y)); // A1:A5 beside B1:C5
        wb.setValue(0, i, 1, Value::num(x1[i]));
        wb.setValue(0, i, 2, Value::num(x2[i]));
        wb.setValue(0, 6, i, Value::num(y)); // A7:E7 above A8:E9
        wb.setValue(0, 7, i, Value::num(x1[i]));
        wb.setValue(0, 8, i, Value::num(x2[i]));
    }
    for (const char *fit : {"LINEST(A1:A5,B1:C5)", "LINEST(A7:E7,A8:E9)"}) {
        SCOPED_TRACE(fit);
        const double expected[] = {3, 2, 1};
        for (int i = 0; i < 3; ++i) {
            const Value v = evaluateFormula(wb, 0, "=INDEX(" + std::string(fit) + "," + std::to_string(i + 1) + ")");
            ASSERT_EQ(v.kind, CellKind::Number);
            EXPECT_NEAR(v.number, expected[i], 1e-9);
        }
    }
    const Value trend = evaluateFormula(wb, 0, "=TREND(A7:E7,A8:E9,{6;2})");
    ASSERT_EQ(trend.kind, CellKind::Number);
    EXPECT_NEAR(trend.number, 1 + 2 * 6 + 3 * 2, 1e-9);
    // y a row beside x columns: the shapes do not pair
    EXPECT_EQ(evaluateFormula(wb, 0, "=INDEX(LINEST(A7:E7,B1:C5),1)"), Value::err(ErrorCode::Ref));
}

TEST(FormulaEval, FullSizeReportRecalculatesToItsControlValues)
{
    // 13 sheets of ~900 rows: values, row formulas and column totals with control cells.
    // Its speed is measured by bench/recalc_bench.
    Workbook wb;
    for (int s = 0; s < 13; ++s)
        wb.addSheet("Sheet" + std::to_string(s + 1));
    for (int s = 0; s < 13; ++s) {
        for (int r = 13; r < 887; ++r) {
            for (int c = 2; c < 8; ++c)
                wb.setValue(s, r, c, Value::num((r * 7 + c * 13) % 1000 + 0.25));
            const std::string row = std::to_string(r + 1);
            wb.setFormula(s, r, 8, joined({"C", row, "+D", row, "-E", row}));
            wb.setFormula(s, r, 9, joined({"IF(I", row, "-F", row, "=0,\"O K\",\"НЕРАВНЕНИЕ !\")"}));
        }
        for (int c = 2; c < 9; ++c) {
            const std::string col = columnLetters(c + 1);
            wb.setFormula(s, 888, c, "SUM(" + col + "14:" + col + "887)");
        }
        wb.setFormula(s, 889, 2, "IF(C889-'Sheet1'!C889=0,\"O K\",\"НЕРАВНЕНИЕ !\")");
    }
    recalculate(wb);
    EXPECT_EQ(wb.value(0, 889, 2), Value::str("O K"));
    wb.needsRecalc = true;
    recalculate(wb); // a second pass over the cached parse gives the same
    EXPECT_EQ(wb.value(12, 889, 2), Value::str("O K"));
}

TEST(FormulaEval, FollowsExcelWhereLibreOfficeDiffers)
{
    // LibreOffice keeps Booleans as numbers and names some errors differently; the
    // expected values here are Excel's.
    Workbook wb;
    wb.addSheet("S");
    put(wb, 0, "A1", Value::num(10));
    put(wb, 0, "A2", Value::boolean(true));
    put(wb, 0, "A3", Value::str("7"));
    put(wb, 0, "A4", Value::num(2.5));
    const std::pair<const char *, Value> cases[] = {
        {"1&TRUE", Value::str("1TRUE")},
        {"CONCATENATE(\"a\",1,TRUE)", Value::str("a1TRUE")},
        {"\"a\"<TRUE", Value::boolean(true)},          // numbers < text < Booleans
        {"SUM(A1:A4)", Value::num(12.5)},             // Booleans and text in ranges do not count
        {"SUM(A1:A4,\"7\",TRUE)", Value::num(20.5)},  // typed directly they do
        {"COUNT(A1:A4)", Value::num(2)},
        {"SUMIF(A1:A4,\">0\")", Value::num(12.5)}, // a number criterion passes Booleans by
        {"SUMPRODUCT(A1:A4)", Value::num(12.5)},
        {"MAX(3,\"7\")", Value::num(7)},
        {"SUM(A1:B2 C3:D4)", Value::err(ErrorCode::Null)}, // empty intersection
        {"VLOOKUP(10,A1:B4,3,FALSE)", Value::err(ErrorCode::Ref)},
        {"INDEX(A1:B4,5,1)", Value::err(ErrorCode::Ref)},
        // one index into a block is its whole row: of an array its first element shows, of
        // a reference the cell in the formula's column (none here)
        {"INDEX({3,4;4,5},1)", Value::num(3)},
        {"INDEX(A1:B4,2)+0", Value::err(ErrorCode::Value)},
        {"SUM(INDEX(A1:B4,4))", Value::num(2.5)},
        {"ADDRESS(2,3,1,FALSE,\"[Book1]Sheet1\")", Value::str("'[Book1]Sheet1'!R2C3")},
        {"AND(A2,A1)", Value::boolean(true)},
        {"A2+A2", Value::num(2)},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(show(evaluateFormula(wb, 0, text, {9, 9})), show(expected)) << text;
}

TEST(FormulaEval, ArrayFormulaFillsItsRangeBeforeReaders)
{
    Workbook wb;
    wb.addSheet("S");
    for (int r = 0; r < 3; ++r)
        wb.setValue(0, r, 0, Value::num(r + 1));
    // a reader placed before the array formula in sheet order
    formula(wb, 0, "B1", "SUM(C1:C3)+C3");
    // {=A1:A3*10} over C1:C3; C2 and C3 hold stale cached values, as a file stores them
    formula(wb, 0, "C1", "A1:A3*10");
    Formula &f = wb.sheet(0).formulas[static_cast<size_t>(wb.sheet(0).find(0, 2)->formula)];
    f.array = true;
    f.arrayRange = {{0, 2}, {2, 2}};
    put(wb, 0, "C2", Value::num(-1));
    put(wb, 0, "C3", Value::num(-1));
    recalculate(wb);
    EXPECT_EQ(show(get(wb, 0, "C1")), "10");
    EXPECT_EQ(show(get(wb, 0, "C2")), "20");
    EXPECT_EQ(show(get(wb, 0, "C3")), "30");
    EXPECT_EQ(show(get(wb, 0, "B1")), "90");
}

// AGGREGATE's options leave out hidden rows (odd options) and the results of nested
// SUBTOTAL and AGGREGATE formulas (options 0-3) of the references it is given; an array it
// is given as a computation keeps them all.
TEST(FormulaEval, AggregateLeavesOutHiddenRowsAndNestedSubtotalsByItsOption)
{
    Workbook wb;
    wb.addSheet("S");
    const double values[] = {1, 2, 4, 8, 16};
    for (int r = 0; r < 5; ++r)
        wb.setValue(0, r, 0, Value::num(values[r]));
    wb.sheet(0).rowInfo[2].hidden = true; // the 4
    formula(wb, 0, "A6", "SUBTOTAL(9,A1:A5)"); // 31
    recalculate(wb);
    const double expected[] = {31, 27, 31, 27, 62, 58, 62, 58};
    for (int option = 0; option < 8; ++option) {
        const std::string text = "AGGREGATE(9," + std::to_string(option) + ",A1:A6)";
        EXPECT_EQ(show(evaluateFormula(wb, 0, text, {9, 9})), show(Value::num(expected[option]))) << text;
    }
    EXPECT_EQ(show(evaluateFormula(wb, 0, "AGGREGATE(9,5,A1:A5*1)", {9, 9})), "31");
    EXPECT_EQ(show(evaluateFormula(wb, 0, "AGGREGATE(14,1,A1:A5,2)", {9, 9})), "8");
}

// NUMBERVALUE without separators takes the locale's: in Bulgarian the decimal comma and the
// space (or the no-break space Windows writes) between groups; separators given win.
TEST(FormulaEval, NumberValueTakesTheLocalesSeparators)
{
    Workbook wb;
    wb.addSheet("S");
    const FormulaLocale bg = FormulaLocale::bulgarian();
    const std::tuple<const char *, const FormulaLocale *, Value> cases[] = {
        {"NUMBERVALUE(\"1 234,56\")", &bg, Value::num(1234.56)},
        {"NUMBERVALUE(\"1\xC2\xA0" "234,5\")", &bg, Value::num(1234.5)},
        {"NUMBERVALUE(\"-12,5%\")", &bg, Value::num(-0.125)},
        {"NUMBERVALUE(\"1.5\")", &bg, Value::err(ErrorCode::Value)},
        {"NUMBERVALUE(\"1,234.5\",\".\",\",\")", &bg, Value::num(1234.5)},
        {"NUMBERVALUE(\"1,234.56\")", nullptr, Value::num(1234.56)},
        {"NUMBERVALUE(\"1 234,56\")", nullptr, Value::num(123456)}, // the comma groups in en-US
    };
    for (const auto &[text, locale, expected] : cases) {
        const Value v = locale ? evaluateFormula(wb, 0, text, {}, *locale) : evaluateFormula(wb, 0, text);
        EXPECT_EQ(show(v), show(expected)) << text;
    }
}

// CHAR and CODE go by the Windows code page of the locale: 1251 under Bulgarian, 1252
// under en-US; UNICHAR and UNICODE by Unicode under both.
TEST(FormulaEval, CharAndCodeFollowTheLocalesCodePage)
{
    Workbook wb;
    wb.addSheet("S");
    const FormulaLocale bg = FormulaLocale::bulgarian();
    const FormulaLocale en = FormulaLocale::enUS();
    const std::tuple<const char *, const FormulaLocale *, Value> cases[] = {
        {"CHAR(200)", &bg, Value::str("И")},
        {"CHAR(192)&CHAR(255)", &bg, Value::str("Ая")},
        {"CHAR(185)", &bg, Value::str("№")},
        {"CHAR(136)", &bg, Value::str("€")},
        {"CHAR(65)", &bg, Value::str("A")},
        {"CODE(\"Ж\")", &bg, Value::num(198)},
        {"CODE(\"ѝ\")", &bg, Value::num(63)}, // a letter 1251 lacks is "?"
        {"CODE(\"€\")", &bg, Value::num(136)},
        {"CODE(CHAR(170))", &bg, Value::num(170)},
        {"UNICHAR(1048)&UNICODE(\"Ж\")", &bg, Value::str("И1046")},
        {"CHAR(200)", &en, Value::str("È")},
        {"CHAR(128)", &en, Value::str("€")},
        {"CODE(\"Ж\")", &en, Value::num(63)},
        {"CODE(\"È\")", &en, Value::num(200)},
    };
    for (const auto &[text, locale, expected] : cases)
        EXPECT_EQ(show(evaluateFormula(wb, 0, text, {}, *locale)), show(expected)) << text << (locale == &bg ? " bg" : " en");
}

// On sorted data the binary search of an approximate match is the last value not above
// the one sought (not below it for type -1, descending), runs of equal values included,
// whatever the middle it probes first.
TEST(FormulaEval, ApproximateMatchOnSortedDataIsTheLastValueNotPast)
{
    Workbook wb;
    wb.addSheet("S");
    std::mt19937 random(39);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<int> values(1 + trial % 13);
        for (int &v : values)
            v = static_cast<int>(random() % 6);
        std::sort(values.begin(), values.end());
        for (const int type : {1, -1}) {
            if (type < 0)
                std::reverse(values.begin(), values.end());
            std::string constant;
            for (const int v : values)
                constant.append(constant.empty() ? "{" : ",").append(std::to_string(v));
            for (int wanted = -1; wanted <= 6; ++wanted) {
                int last = 0;
                for (size_t i = 0; i < values.size(); ++i)
                    if (type > 0 ? values[i] <= wanted : values[i] >= wanted)
                        last = static_cast<int>(i) + 1;
                const std::string text = "MATCH(" + std::to_string(wanted) + "," + constant + "}," + std::to_string(type) + ")";
                EXPECT_EQ(show(evaluateFormula(wb, 0, text)), last ? std::to_string(last) : "#N/A") << text;
            }
        }
    }
}

// OFFSET and INDIRECT given an array give one reference per element, and a function that
// takes a range computes once per reference: the sum of a condition over the visible rows
// of a filtered list, a criterion summed over monthly sheets.
TEST(FormulaEval, ReferencesOverAnArrayGiveOneResultPerReference)
{
    Workbook wb;
    wb.addSheet("Data");
    const char *departments[] = {"ИТ", "Продажби", "ИТ", "ИТ", "Склад", "ИТ", "Продажби", "ИТ", "Склад", "ИТ", "Продажби", "ИТ"};
    for (int r = 1; r <= 12; ++r) {
        wb.setValue(0, r, 0, Value::str(departments[r - 1]));
        wb.setValue(0, r, 2, Value::num(100 * r)); // C2:C13 = 100..1200
    }
    for (const int row : {3, 8}) { // rows 4 and 9 (ИТ, 300 and 800) hidden by the filter
        wb.sheet(0).rowInfo[row].hidden = true;
        wb.sheet(0).rowInfo[row].filtered = true;
    }
    wb.sheet(0).rowInfo[10].hidden = true; // row 11 (ИТ, 1000) hidden by hand
    const double g[] = {100, 200, 50, 300};
    for (int r = 0; r < 4; ++r)
        wb.setValue(0, r, 6, Value::num(g[r]));
    const char *months[] = {"Яну", "Фев", "Мар"};
    const double b[][2] = {{10, 20}, {30, 5}, {16, 15}};
    for (int m = 0; m < 3; ++m) {
        wb.addSheet(months[m]);
        for (int r = 0; r < 2; ++r) {
            wb.setValue(m + 1, r + 1, 0, Value::str(r == 0 ? "x" : "y"));
            wb.setValue(m + 1, r + 1, 1, Value::num(b[m][r]));
        }
    }
    const std::pair<const char *, Value> cases[] = {
        // every ИТ row is 4400; the filter leaves out 300 and 800, 109 the hand-hidden 1000 too
        {"SUMPRODUCT(SUBTOTAL(9,OFFSET(C2,ROW(C2:C13)-2,0))*(A2:A13=\"ИТ\"))", Value::num(3300)},
        {"SUMPRODUCT(SUBTOTAL(109,OFFSET(C2,ROW(C2:C13)-2,0))*(A2:A13=\"ИТ\"))", Value::num(2300)},
        {"SUMPRODUCT(SUMIF(INDIRECT({\"Яну\",\"Фев\",\"Мар\"}&\"!B2:B3\"),\">15\"))", Value::num(66)},
        {"SUMPRODUCT(SUMIFS(INDIRECT({\"Яну\",\"Фев\",\"Мар\"}&\"!B2:B3\"),"
         "INDIRECT({\"Яну\",\"Фев\",\"Мар\"}&\"!A2:A3\"),\"y\"))", Value::num(40)},
        {"SUM(COUNTIF(OFFSET(G1,{0;1;3},0),\">150\"))", Value::num(2)},
        {"SUMPRODUCT(COUNTIF(INDIRECT({\"Data!C2:C5\",\"Data!G1:G4\"}),\">150\"))", Value::num(5)},
        {"SUMPRODUCT(N(OFFSET(C1,{1,3,5},0)))", Value::num(900)},
        {"SUMPRODUCT(ROWS(OFFSET(C1,0,0,{2,3})))", Value::num(5)},
        {"MAX(AVERAGEIF(OFFSET(C2,{0,4},0,4),\">0\"))", Value::num(650)},
        // an element that is no reference gives its error in its place
        {"SUM(COUNTIF(OFFSET(G1,{0;-1},0),\">150\"))", Value::err(ErrorCode::Ref)},
        // outside an array context the first result stands
        {"SUBTOTAL(9,OFFSET(C2,{1,2},0))", Value::num(200)},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(show(evaluateFormula(wb, 0, text, {20, 20})), show(expected)) << text;
    // in a recalculation, the cells the references reach are computed before they are read
    formula(wb, 0, "E1", "SUMPRODUCT(SUBTOTAL(9,OFFSET(H1,ROW(H1:H3)-1,0)))");
    formula(wb, 0, "H1", "1");
    formula(wb, 0, "H2", "H1*2");
    formula(wb, 0, "H3", "H2*2");
    recalculate(wb);
    EXPECT_EQ(show(get(wb, 0, "E1")), "7");
}
