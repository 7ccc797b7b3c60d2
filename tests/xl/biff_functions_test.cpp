// The one function table serves both directions: whatever the .xls writer stores for a
// function, the reader must print back under the same name with the same arguments.
#include "xl/xls/biff_formula_decode.h"
#include "xl/xls/biff_formula_encode.h"
#include "xl/formula/function_table.h"
#include "xl/core/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using xl::biff::FunctionInfo;

class NewFunctionNames final : public xl::biff::FormulaLinks {
public:
    std::optional<uint16_t> externSheet(std::string_view, std::string_view) override { return std::nullopt; }
    uint16_t externSheet(int32_t) override { return 0; }
    std::optional<uint16_t> definedName(std::string_view, std::string_view, int32_t) override { return std::nullopt; }
    uint16_t newFunctionName(std::string_view prefixedName) override
    {
        names.emplace_back(prefixedName);
        return static_cast<uint16_t>(names.size());
    }
    AddInName addInFunction(std::string_view name) override
    {
        addIn.externNames.emplace_back(name);
        return {0, static_cast<uint16_t>(addIn.externNames.size())};
    }
    // what a reader learns from the NAME, SUPBOOK, EXTERNNAME and EXTERNSHEET records
    xl::BiffFormulaContext context() const
    {
        xl::BiffFormulaContext c;
        c.names = names;
        c.supBooks = {addIn};
        c.externSheets = {{0, 0xFFFE, 0xFFFE}};
        return c;
    }
    std::vector<std::string> names;
    xl::BiffFormulaContext::SupBook addIn{xl::BiffFormulaContext::SupBook::Kind::AddIn, {}, {}, {}};
};

// NAME(1,2,...,argc) as a tree, and as the reader prints it.
xl::FormulaNode call(std::string_view name, size_t argc)
{
    xl::FormulaNode n;
    n.kind = xl::FormulaNode::Kind::Func;
    n.text = name;
    for (size_t i = 0; i < argc; ++i) {
        auto arg = std::make_shared<xl::FormulaNode>();
        arg->number = double(i + 1);
        n.args.push_back(arg);
    }
    return n;
}

std::string callText(std::string_view name, size_t argc)
{
    std::string text = std::string(name) + '(';
    for (size_t i = 0; i < argc; ++i)
        text.append(i ? "," : "").append(std::to_string(i + 1));
    return text + ')';
}

// A tFuncVar token counts its arguments in 7 bits; a newer function's name is one of them.
size_t largestWritableCall(const FunctionInfo &f)
{
    return std::min<size_t>(f.maxArgs, f.index == xl::biff::kFuncExternal ? 126 : 127);
}

// Every writable function at its smallest and largest argument counts (each use of a
// table entry: fixed or variable token, parameter classes, the IF/CHOOSE/SUM forms,
// the volatile mark, the "_xlfn." call of newer functions) reads back as it was written.
// Our reader decodes with the same table, so this proves the two directions agree, not
// that the numbers are Excel's: BiffWriteLibreOffice.EveryWritableFunctionIsReadBackByName
// checks those against LibreOffice's own table.
TEST(BiffFunctionTable, WrittenCallsReadBackUnchanged)
{
    for (const FunctionInfo &f : xl::biff::kFunctions) {
        if (!f.writable())
            continue;
        for (const size_t argc : {size_t(f.minArgs), largestWritableCall(f)}) {
            SCOPED_TRACE(callText(f.name, argc));
            NewFunctionNames links;
            ASSERT_TRUE(xl::biff::isKnownFunction(f.name));
            const xl::biff::EncodedFormula encoded =
                xl::biff::encodeFormula(call(f.name, argc), links, 0, xl::biff::FormulaUse::Cell);
            EXPECT_EQ(encoded.volatileFunctions, f.isVolatile);
            EXPECT_EQ(xl::decodeBiffFormula(encoded.tokens, encoded.extra, {}, links.context()), callText(f.name, argc));
        }
    }
}

// .xlsx files name the functions newer than BIFF8 with their "_xlfn." prefix, and a
// formula read from one keeps it: such a formula is written to .xls as the plain name is.
TEST(BiffFunctionTable, NewerFunctionsNamedWithTheirFilePrefixAreWritten)
{
    for (const FunctionInfo &f : xl::biff::kFunctions) {
        if (!f.writable() || f.index != xl::biff::kFuncExternal)
            continue;
        const std::string prefixed = "_xlfn." + std::string(f.name);
        SCOPED_TRACE(prefixed);
        EXPECT_EQ(xl::biff::functionByName(prefixed), &f);
        NewFunctionNames links;
        const xl::biff::EncodedFormula encoded =
            xl::biff::encodeFormula(call(prefixed, f.minArgs), links, 0, xl::biff::FormulaUse::Cell);
        EXPECT_EQ(xl::decodeBiffFormula(encoded.tokens, encoded.extra, {}, links.context()), callText(f.name, f.minArgs));
    }
}

TEST(BiffFunctionTable, ArgumentCountsOutsideTheRangeAreRefused)
{
    for (const FunctionInfo &f : xl::biff::kFunctions) {
        if (!f.writable())
            continue;
        SCOPED_TRACE(f.name);
        NewFunctionNames links;
        // more than the function takes, or than the token can count (a count over 127
        // would set the high bit, which reads as a prompt flag and no arguments at all)
        EXPECT_THROW(xl::biff::encodeFormula(call(f.name, largestWritableCall(f) + 1), links, 0,
                                             xl::biff::FormulaUse::Cell),
                     xl::Error);
        if (f.minArgs > 0) {
            EXPECT_THROW(xl::biff::encodeFormula(call(f.name, f.minArgs - 1u), links, 0, xl::biff::FormulaUse::Cell),
                         xl::Error);
        }
    }
}

// Functions the reader knows only by name: a file using them still reads, but the
// writer refuses them rather than guess how their operands are passed.
TEST(BiffFunctionTable, ReadOnlyFunctionsAreReadButNotWritten)
{
    size_t readOnly = 0;
    for (const FunctionInfo &f : xl::biff::kFunctions) {
        if (f.writable())
            continue;
        ++readOnly;
        SCOPED_TRACE(f.name);
        EXPECT_FALSE(xl::biff::isKnownFunction(f.name));
        NewFunctionNames links;
        EXPECT_THROW(xl::biff::encodeFormula(call(f.name, f.minArgs), links, 0, xl::biff::FormulaUse::Cell),
                     xl::Error);

        // tInt 1, 2, ... then tFuncV (fixed count) or tFuncVarV (count in the token)
        std::string tokens;
        for (size_t i = 0; i < f.minArgs; ++i)
            tokens += {char(0x1E), char(i + 1), 0};
        if (f.fixedArgs())
            tokens += {char(0x41), char(f.index & 0xFF), char(f.index >> 8)};
        else
            tokens += {char(0x42), char(f.minArgs), char(f.index & 0xFF), char(f.index >> 8)};
        EXPECT_EQ(xl::decodeBiffFormula(tokens, {}, {}, {}), callText(f.name, f.minArgs));
    }
    EXPECT_GT(readOnly, 0u);
}

TEST(BiffFunctionTable, IndexesAndNamesFindTheirEntries)
{
    for (const FunctionInfo &f : xl::biff::kFunctions) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(xl::biff::functionByName(f.name), &f);
        if (f.index != xl::biff::kFuncExternal) {
            EXPECT_EQ(xl::biff::functionByIndex(f.index), &f);
        }
    }
    // the index of newer functions stands for "name in the first argument"
    EXPECT_EQ(xl::biff::functionByIndex(xl::biff::kFuncExternal), nullptr);
    EXPECT_EQ(xl::biff::functionByIndex(0xFFFF), nullptr);
    EXPECT_EQ(xl::biff::functionByName("NOSUCHFUNCTION"), nullptr);
}

} // namespace
