// Formula tokens compared byte for byte with what LibreOffice writes into .xls files
// for the same formulas (Excel evaluates IF and CHOOSE by the jump offsets of their
// tAttr tokens, which LibreOffice's own reader ignores, so only the bytes show them).
#include "xl/biff_formula_encode.h"
#include "xl/error.h"
#include "xl/formula.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

class FakeLinks final : public xl::biff::FormulaLinks {
public:
    std::optional<uint16_t> externSheet(std::string_view first, std::string_view last) override
    {
        if (first != last || !sheets.count(std::string(first)))
            return std::nullopt;
        return sheets.at(std::string(first));
    }
    uint16_t externSheet(int32_t sheetIndex) override { return static_cast<uint16_t>(100 + sheetIndex); }
    std::optional<uint16_t> definedName(std::string_view name, std::string_view, int32_t) override
    {
        if (name == "Данъци")
            return 3;
        return std::nullopt;
    }
    uint16_t newFunctionName(std::string_view prefixedName) override
    {
        functions.emplace_back(prefixedName);
        return static_cast<uint16_t>(functions.size());
    }
    std::map<std::string, uint16_t> sheets{{"Сметка 6010", 0}, {"S1", 1}};
    std::vector<std::string> functions;
};

std::string hex(const std::string &bytes)
{
    std::ostringstream out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        static const char *digits = "0123456789abcdef";
        const auto b = static_cast<unsigned char>(bytes[i]);
        out << (i ? " " : "") << digits[b >> 4] << digits[b & 0xF];
    }
    return out.str();
}

std::string encode(const char *formula, FakeLinks &links, xl::biff::FormulaUse use = xl::biff::FormulaUse::Cell)
{
    const xl::ParseResult p = xl::parseFormula(formula);
    if (!p.ok())
        return "parse error: " + p.error;
    return hex(xl::biff::encodeFormula(*p.node, links, 0, use).tokens);
}

TEST(BiffFormulaTokens, SameBytesAsLibreOfficeWrites)
{
    struct Case {
        const char *formula;
        const char *tokens;
    } cases[] = {
        {"IF(A1>0,\"yes\",\"no\")",
         "44 00 00 00 c0 1e 00 00 0d 19 02 0a 00 17 03 00 79 65 73 19 08 0c 00 17 02 00 6e 6f 19 08 03 00 42 03 01 00"},
        {"IF(A1,1)", "44 00 00 00 c0 19 02 07 00 1e 01 00 19 08 03 00 42 02 01 00"},
        {"CHOOSE(2,A1,A2,3)",
         "1e 02 00 19 04 03 00 08 00 11 00 1a 00 21 00 24 00 00 00 c0 19 08 13 00 24 01 00 00 c0 19 08 0a 00 "
         "1e 03 00 19 08 03 00 42 04 64 00"},
        {"SUM(A1:A2)", "25 00 00 01 00 00 c0 00 c0 19 10 00 00"},
        {"SUMPRODUCT(A1:A2,A1:A2)", "65 00 00 01 00 00 c0 00 c0 65 00 00 01 00 00 c0 00 c0 42 02 e4 00"},
        {"NOW()", "19 01 00 00 41 4a 00"},
        {"SUM('Сметка 6010'!A1:B2)+S1!A1",
         "3b 00 00 00 00 01 00 00 c0 01 c0 19 10 00 00 5a 01 00 00 00 00 c0 03"},
        {"IFERROR(A1/0,5)", "23 01 00 00 00 44 00 00 00 c0 1e 00 00 06 1e 05 00 42 03 ff 00"},
        {"SUMIFS(A1:A2,A1:A2,\">0\")",
         "23 01 00 00 00 25 00 00 01 00 00 c0 00 c0 25 00 00 01 00 00 c0 00 c0 17 02 00 3e 30 42 04 ff 00"},
        // written by hand from the token layout: absolute flags, unary minus, percent,
        // whole columns, a name, a missing argument and a deleted sheet
        {"$A$1+B$2-$C3", "44 00 00 00 00 44 01 00 01 40 03 44 02 00 02 80 04"},
        {"-A1%", "44 00 00 00 c0 13 14"}, // negation binds tighter than percent
        {"SUM(A:A)", "25 00 00 ff ff 00 40 00 40 19 10 00 00"},
        {"Данъци*2", "43 03 00 00 00 1e 02 00 05"},
        {"ROUND(1.5,)", "1f 00 00 00 00 00 00 f8 3f 16 41 1b 00"},
        {"Изтрит!A1", "5c 64 00 00 00 00 00"},
    };
    for (const Case &c : cases) {
        FakeLinks links;
        EXPECT_EQ(encode(c.formula, links), c.tokens) << c.formula;
    }
}

TEST(BiffFormulaTokens, NamesHoldThreeDimensionalReferences)
{
    FakeLinks links;
    EXPECT_EQ(encode("S1!$A$1:$B$3", links, xl::biff::FormulaUse::Name), "3b 01 00 00 00 02 00 00 00 01 00");
    // a reference without a sheet in a name means the name's own sheet
    EXPECT_EQ(encode("$C$4", links, xl::biff::FormulaUse::Name), "3a 64 00 03 00 02 00");
}

TEST(BiffFormulaTokens, WhatBiffCannotHoldIsRefused)
{
    const char *cases[] = {
        "NOSUCHFUNCTION(1)",
        "ROUND(1)",                 // too few arguments
        "NOT(1,2)",                 // too many
        "A70000",                   // beyond 65536 rows
        "IV1+IW1",                  // beyond 256 columns
        "[1]Sheet1!A1",             // another workbook
        "NoSuchName+1",
    };
    for (const char *formula : cases) {
        const xl::ParseResult p = xl::parseFormula(formula);
        if (!p.ok())
            continue; // the parser already refuses it
        FakeLinks links;
        EXPECT_THROW(xl::biff::encodeFormula(*p.node, links, 0, xl::biff::FormulaUse::Cell), xl::Error) << formula;
    }
    FakeLinks links;
    const std::string longText = "LEN(\"" + std::string(256, 'x') + "\")";
    const xl::ParseResult p = xl::parseFormula(longText);
    ASSERT_TRUE(p.ok());
    EXPECT_THROW(xl::biff::encodeFormula(*p.node, links, 0, xl::biff::FormulaUse::Cell), xl::Error);
}

} // namespace
