#include "fuzz_iterations.h"
#include "xl/formula/formula.h"

#include <gtest/gtest.h>

using namespace xl;
using Kind = FormulaNode::Kind;

namespace {

std::string roundTrip(std::string_view text)
{
    ParseResult r = parseFormula(text);
    if (!r.ok())
        return "ERROR: " + r.error;
    return formulaToText(*r.node);
}

} // namespace

TEST(FormulaParser, PrintsBackWhatItRead)
{
    // input, expected text (empty: same as input without '=')
    const std::pair<const char *, const char *> cases[] = {
        {"=SUM(A1:B2)", "SUM(A1:B2)"},
        {"1+2*3-4/5", ""},
        {"-2^2", ""},
        {"2^-2", ""},
        {"(1+2)*3", ""},
        {"50%", ""},
        {"A1&\"x\"\"y\"", ""},
        {"A1<>B1", ""},
        {"A1<=B1", ""},
        {"A1>=B1", ""},
        {"1E+3", "1000"},
        {"1.5e-3", "0.0015"},
        {".5", "0.5"},
        {"TRUE", ""},
        {"false", "FALSE"},
        {"#DIV/0!", ""},
        {"#n/a", "#N/A"},
        {"{1,2;3,4}", ""},
        {"{1,-2,\"a\";TRUE,#N/A,0.5}", ""},
        {"IF(A1,,1)", ""},
        {"NOW()", ""},
        {"sum(a1, b2)", "SUM(A1,B2)"},
        {"SUM(A1;B2)", "SUM(A1,B2)"},
        {"$A$1+A$1+$A1", ""},
        {"A:A", ""},
        {"$B:$D", ""},
        {"1:1", ""},
        {"$3:$5", ""},
        {"SUM((A1,B2))", ""},
        {"SUM(A1:B5 B2:C3)", ""},
        {"'R & E data-2014'!O14", ""},
        {"'Bob''s'!A1", ""},
        {"Sheet1!A1:B2", ""},
        {"Sheet1:Sheet3!A1", ""},
        {"'Jan 1:Mar 3'!A1", ""},
        // LibreOffice writes a 3-D span quoting each name on its own, as it needs
        {"Jan:'Mar 3'!A1", "'Jan:Mar 3'!A1"},
        {"'Jan 1':Mar!A1:B2", "'Jan 1:Mar'!A1:B2"},
        {"SUM('Jan 1':'Mar 3'!A1)", "SUM('Jan 1:Mar 3'!A1)"},
        {"A1:'Mar 3'!B2", ""},
        {"Сметки!A1", ""},
        {"'1 Сметки'!A1", ""},
        {"'A1'!B2", ""},
        {"'Sheet 1'!A:A", ""},
        {"Sheet1!#REF!", ""},
        {"MyName*2", ""},
        {"Sheet1!LocalName", ""},
        {"_xlfn.IFS(A1>0,1)", "_XLFN.IFS(A1>0,1)"},
        {"A1:INDEX(B1:B5,2)", ""},
        {"[1]Sheet1!A1", ""},
        {"'[1]Other sheet'!A1", ""},
        {" = 1 + 2 ", "1+2"},
        {"IF(A1=\"\",\"O K\",\"НЕРАВНЕНИЕ !\")", ""},
        {"'TRIAL-BALANCE'!O14-'TRIAL-BALANCE'!P14", ""},
        {"XFD1048576", ""},
    };
    for (const auto &[input, expected] : cases) {
        std::string want = *expected ? expected : input;
        if (!*expected && want.front() == '=')
            want.erase(0, 1);
        EXPECT_EQ(roundTrip(input), want) << input;
    }
}

TEST(FormulaParser, PrecedenceShapesTheTree)
{
    // -2^2 is (-2)^2; 2+3*4 is 2+(3*4); 1&2=12 compares the concatenation
    auto t = parseFormula("-2^2");
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.node->op, FormulaOp::Pow);
    EXPECT_EQ(t.node->args[0]->op, FormulaOp::Neg);

    t = parseFormula("1&2=12");
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.node->op, FormulaOp::Eq);
    EXPECT_EQ(t.node->args[0]->op, FormulaOp::Concat);

    t = parseFormula("2^3^2"); // left to right
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.node->args[0]->op, FormulaOp::Pow);

    t = parseFormula("-A1%");
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.node->op, FormulaOp::Percent);
}

TEST(FormulaParser, ReferencesCarryTheirParts)
{
    auto t = parseFormula("'R & E data-2014'!$O14");
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.node->kind, Kind::Ref);
    EXPECT_EQ(t.node->sheet, "R & E data-2014");
    EXPECT_EQ(t.node->a.row, 13);
    EXPECT_EQ(t.node->a.col, 14);
    EXPECT_TRUE(t.node->a.colAbs);
    EXPECT_FALSE(t.node->a.rowAbs);

    t = parseFormula("Sheet1:Sheet3!B2:C3");
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.node->kind, Kind::Area);
    EXPECT_EQ(t.node->sheet, "Sheet1");
    EXPECT_EQ(t.node->sheetLast, "Sheet3");

    t = parseFormula("C:C");
    ASSERT_TRUE(t.ok());
    EXPECT_TRUE(t.node->wholeCols);
    EXPECT_EQ(t.node->a.col, 2);

    // column-like words that are not references are names; too-large rows too
    for (const char *name : {"SUM", "ABCD1", "A0", "XFE1", "A1048577", "Total_1"}) {
        t = parseFormula(name);
        ASSERT_TRUE(t.ok()) << name;
        EXPECT_EQ(t.node->kind, Kind::Name) << name;
    }
}

TEST(FormulaParser, RejectsBrokenText)
{
    for (const char *bad : {"", "=", "1+", "SUM(1,2", "\"abc", "'Sheet1!A1", "(1", "1 +* 2", "{1,2;3}",
                            "#BOGUS!", "A1)", "Sheet1!", "{A1}", "$$A1"}) {
        ParseResult r = parseFormula(bad);
        EXPECT_FALSE(r.ok()) << bad;
        EXPECT_FALSE(r.error.empty()) << bad;
    }
    // deep nesting is refused, not a stack overflow
    std::string deep(100000, '(');
    deep += "1";
    deep += std::string(100000, ')');
    EXPECT_FALSE(parseFormula(deep).ok());
    std::string minus(100000, '-');
    EXPECT_FALSE(parseFormula(minus + "1").ok());
}

TEST(FormulaParser, R1C1ResolvesAgainstTheCell)
{
    const CellAddr c10{9, 2};
    const std::pair<const char *, const char *> cases[] = {
        {"=SUM(R[-3]C:R[-1]C)", "SUM(C7:C9)"},
        {"RC[-1]*2", "B10*2"},
        {"R1C1", "$A$1"},
        {"R[1]C[1]", "D11"},
        {"R2C[0]+R[0]C3", "C$2+$C10"},
        {"'Other sheet'!R5C2", "'Other sheet'!$B$5"},
        {"SUM(C[-1])", "SUM(B:B)"},
        {"SUM(R[-9])", "SUM(1:1)"},
        {"SUM(R1:R3)", "SUM($1:$3)"},
        {"R[-10]C", "#REF!"},
        {"ROUND(RC[-2],2)", "ROUND(A10,2)"},
        {"IF(RC[1]=0,\"O K\",\"НЕРАВНЕНИЕ !\")", "IF(D10=0,\"O K\",\"НЕРАВНЕНИЕ !\")"},
    };
    for (const auto &[r1c1, a1] : cases)
        EXPECT_EQ(r1c1ToA1(r1c1, c10).value_or("<none>"), a1) << r1c1;
    EXPECT_FALSE(r1c1ToA1("SUM(R[-3]C:", c10).has_value());
}

TEST(FormulaParser, ShiftMovesRelativeParts)
{
    const struct {
        const char *text;
        int dRow, dCol;
        const char *expected;
    } cases[] = {
        {"A1+$B$2+C$3+$D4", 2, 1, "B3+$B$2+D$3+$D6"},
        {"SUM(A1:A10)", 5, 0, "SUM(A6:A15)"},
        {"SUM(B:B)", 10, 1, "SUM(C:C)"},
        {"SUM(2:2)", 1, 7, "SUM(3:3)"},
        {"'My sheet'!A1*2", 1, 0, "'My sheet'!A2*2"},
        {"A2", -2, 0, "#REF!"},
        {"Sheet2!A1", 0, -1, "Sheet2!#REF!"},
        {"not a formula (", 1, 1, "not a formula ("},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shiftFormula(c.text, c.dRow, c.dCol), c.expected) << c.text;
}

TEST(FormulaPrinter, QuotesSheetNamesThatNeedIt)
{
    const std::pair<const char *, bool> names[] = {
        {"Sheet1", false}, {"Сметка", false},  {"TRIAL_BALANCE", false}, {"R & E data-2014", true},
        {"TRIAL-BALANCE", true}, {"2014", true}, {"A1", true}, {"R1C1", true}, {"R", true},
        {"Bob's", true}, {"Сметка 6010", true}, {"«Отчет»", true},
    };
    for (const auto &[name, quoted] : names) {
        FormulaNode n;
        n.kind = Kind::Ref;
        n.sheet = name;
        const std::string text = formulaToText(n);
        EXPECT_EQ(text.front() == '\'', quoted) << text;
        // and it parses back to the same sheet
        auto back = parseFormula(text);
        ASSERT_TRUE(back.ok()) << text;
        EXPECT_EQ(back.node->sheet, name);
    }
}

TEST(FormulaPrinter, AddsParenthesesForBuiltTrees)
{
    auto num = [](double d) {
        auto n = std::make_shared<FormulaNode>();
        n->number = d;
        return n;
    };
    auto op = [](FormulaOp o, FormulaPtr a, FormulaPtr b = nullptr) {
        auto n = std::make_shared<FormulaNode>();
        n->kind = Kind::Op;
        n->op = o;
        n->args.push_back(a);
        if (b)
            n->args.push_back(b);
        return n;
    };
    EXPECT_EQ(formulaToText(*op(FormulaOp::Mul, op(FormulaOp::Add, num(1), num(2)), num(3))), "(1+2)*3");
    EXPECT_EQ(formulaToText(*op(FormulaOp::Sub, num(1), op(FormulaOp::Sub, num(2), num(3)))), "1-(2-3)");
    EXPECT_EQ(formulaToText(*op(FormulaOp::Neg, op(FormulaOp::Pow, num(2), num(2)))), "-(2^2)");
}

// Numbers in formula text as a spreadsheet shows them, and as they read back: a whole
// million in full (a .xls file stores it as a floating-point token), the very large and very
// small in scientific form.
TEST(FormulaPrinter, WritesNumbersInFullUpTo15Digits)
{
    const std::pair<double, const char *> cases[] = {
        {1000000, "1000000"}, {123456789012345, "123456789012345"}, {0.1, "0.1"}, {2.5, "2.5"},
        {0.0001, "0.0001"}, {1e-9, "0.000000001"}, {0, "0"}, {1e15, "1E+15"}, {1e-10, "1E-10"}, {1.5e300, "1.5E+300"}};
    for (const auto &[d, text] : cases) {
        EXPECT_EQ(formulaNumberText(d), text);
        const ParseResult back = parseFormula(text);
        ASSERT_TRUE(back.ok()) << text;
        EXPECT_EQ(back.node->number, d) << text;
    }
}

TEST(FormulaParser, OverlongTextIsRefused)
{
    // a damaged file could hold a formula far beyond the spreadsheet's 8,192 characters
    std::string chain = "1";
    while (chain.size() < 200000)
        chain += "+1";
    EXPECT_FALSE(parseFormula(chain).ok());
    std::string longest = "1";
    while (longest.size() < 8000)
        longest += "+1";
    EXPECT_TRUE(parseFormula(longest).ok());
    Workbook wb;
    wb.addSheet("S");
    EXPECT_EQ(evaluateFormula(wb, 0, longest), Value::num(static_cast<double>(longest.size() + 1) / 2));
}

TEST(FormulaParser, RandomTextNeverCrashesAndPrintsStably)
{
    // Pieces of formula syntax glued at random: whatever parses must print to text that
    // parses to the same text again, and evaluating it must not fail.
    const char *pieces[] = {"A1", "$B$2", "C:C", "1:2", "Sheet1!", "'a b'!", "SUM(", "IF(", "INDEX(", "(", ")",
                            ",", ";", "+", "-", "*", "/", "^", "&", "=", "<>", "<=", "%", " ", ":", "1", "0.5",
                            "1E+3", "\"x\"", "\"\"\"\"", "TRUE", "#N/A", "{1,2;3,4}", "Name", "R1C1", "Сметка",
                            "!", "'", "\"", "[1]", "$", "#REF!", "_xlfn.X("};
    Workbook wb;
    wb.addSheet("Sheet1");
    wb.addSheet("a b");
    wb.setValue(0, 0, 0, Value::num(2));
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int parsed = 0;
    for (int i = 0; i < fuzzIterations(20000); ++i) {
        std::string text;
        const uint32_t n = 1 + next() % 8;
        for (uint32_t k = 0; k < n; ++k)
            text += pieces[next() % std::size(pieces)];
        ParseResult first = parseFormula(text);
        if (!first.ok())
            continue;
        ++parsed;
        const std::string printed = formulaToText(*first.node);
        ParseResult second = parseFormula(printed);
        ASSERT_TRUE(second.ok()) << text << " -> " << printed << ": " << second.error;
        EXPECT_EQ(formulaToText(*second.node), printed) << text;
        evaluateFormula(wb, 0, printed, {5, 5});
    }
    EXPECT_GT(parsed, 1000);
}
