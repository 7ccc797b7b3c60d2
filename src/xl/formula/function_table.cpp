#include "xl/formula/function_table.h"

#include "xl/formula/formula_syntax.h"
#include "xl/formula/formula_syntax_p.h"
#include "xl/core/workbook.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_set>
#include <vector>

namespace xl::biff {

const FunctionInfo *functionByIndex(uint16_t index)
{
    static const auto byIndex = [] {
        std::array<const FunctionInfo *, 512> table{};
        for (const FunctionInfo &f : kFunctions) {
            if (f.index != kFuncExternal)
                table[f.index] = &f;
        }
        return table;
    }();
    return index < byIndex.size() ? byIndex[index] : nullptr;
}

namespace {

bool startsWithNoCase(std::string_view text, std::string_view lowerPrefix)
{
    return text.size() > lowerPrefix.size() &&
           std::equal(lowerPrefix.begin(), lowerPrefix.end(), text.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

} // namespace

std::string_view unprefixedFunctionName(std::string_view name)
{
    for (const std::string_view prefix : {std::string_view("_xlfn."), std::string_view("_xlws.")}) {
        if (startsWithNoCase(name, prefix))
            name.remove_prefix(prefix.size());
    }
    return name;
}

const FunctionInfo *functionByName(std::string_view name)
{
    name = unprefixedFunctionName(name);
    for (const FunctionInfo &f : kFunctions) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

namespace {

// Newer than BIFF8, yet named without the prefix in .xlsx files: Excel 2007's own functions and
// those the file format's function list holds.
constexpr std::string_view kPlainInXlsx[] = {"IFERROR",    "SUMIFS",           "COUNTIFS",     "AVERAGEIF",
                                             "AVERAGEIFS", "NETWORKDAYS.INTL", "WORKDAY.INTL", "ISO.CEILING"};

// Whether .xlsx files name the function (upper case, without prefix) with "_xlfn.".
bool prefixedInXlsx(std::string_view name)
{
    static const std::unordered_set<std::string_view> prefixed = [] {
        std::unordered_set<std::string_view> names;
        for (const FunctionInfo &f : kFunctions) {
            if (f.index == kFuncExternal && !f.addIn &&
                std::find(std::begin(kPlainInXlsx), std::end(kPlainInXlsx), f.name) == std::end(kPlainInXlsx))
                names.insert(f.name);
        }
        return names;
    }();
    return prefixed.contains(name);
}

// Functions Excel 365 files name "_xlfn._xlws." (those of its worksheet-only list).
bool worksheetOnly(std::string_view name) { return name == "SORT" || name == "FILTER"; }

// Where the reference that ends `out` begins, with its sheet: what A1# turns into a call.
size_t referenceStart(const std::string &out)
{
    size_t start = out.size();
    while (start > 0 && (detail::isNameByte(out[start - 1]) || out[start - 1] == '$'))
        --start;
    if (start == 0 || out[start - 1] != '!')
        return start;
    size_t sheet = start - 1;
    if (sheet > 0 && out[sheet - 1] == '\'') {
        const size_t open = sheet >= 2 ? out.rfind('\'', sheet - 2) : std::string::npos;
        return open == std::string::npos ? start : open;
    }
    while (sheet > 0 && detail::isNameByte(out[sheet - 1]))
        --sheet;
    return sheet;
}

// The names a LET defines, as files write them ("_xlpm.x"), in the calls that define
// them and wherever their scope uses them.
void markLetNames(FormulaNode &n, std::vector<std::string> &scope)
{
    const auto inScope = [&](const std::string &name) {
        return std::any_of(scope.begin(), scope.end(), [&](const std::string &s) { return equalsNoCase(s, name); });
    };
    if (n.kind == FormulaNode::Kind::Name && n.sheet.empty() && n.book.empty()) {
        if (inScope(n.text))
            n.text = "_xlpm." + n.text;
        return;
    }
    // the tree names functions in capitals, prefixes too: those the writer prefixes lose theirs
    if (n.kind == FormulaNode::Kind::Func && prefixedInXlsx(unprefixedFunctionName(n.text)))
        n.text = std::string(unprefixedFunctionName(n.text));
    const bool let = n.kind == FormulaNode::Kind::Func && unprefixedFunctionName(n.text) == "LET";
    const size_t outer = scope.size();
    for (size_t i = 0; i < n.args.size(); ++i) {
        FormulaNode &arg = *n.args[i];
        if (let && i % 2 == 0 && i + 1 < n.args.size() && arg.kind == FormulaNode::Kind::Name) {
            if (!startsWithNoCase(arg.text, "_xlpm.")) {
                scope.push_back(arg.text);
                arg.text = "_xlpm." + arg.text;
            }
            continue;
        }
        markLetNames(arg, scope);
    }
    scope.resize(outer);
}

std::string withLetNames(std::string_view formula)
{
    std::string upper(formula);
    for (char &ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (upper.find("LET(") == std::string::npos)
        return std::string(formula);
    ParseResult parsed = parseFormula(formula);
    if (!parsed.ok())
        return std::string(formula);
    std::vector<std::string> scope;
    markLetNames(*parsed.node, scope);
    return formulaToText(*parsed.node);
}

} // namespace

std::string withFilePrefixes(std::string_view text)
{
    const std::string withNames = withLetNames(text);
    const std::string_view formula = withNames;
    std::string out;
    out.reserve(formula.size() + 12);
    for (size_t i = 0; i < formula.size();) {
        const char c = formula[i];
        if (c == '#' && !out.empty() && (detail::isNameByte(out.back()) || out.back() == '$') &&
            (i + 1 >= formula.size() || !detail::isNameByte(formula[i + 1]))) { // A1#
            out.insert(referenceStart(out), "_xlfn.ANCHORARRAY(");
            out += ')';
            ++i;
            continue;
        }
        if (c == '"' || c == '\'' || c == '[') { // text, a quoted sheet name, a table's or book's brackets
            size_t end = c == '[' ? detail::closingTableBracket(formula, i) : formula.find(c, i + 1);
            end = end == std::string_view::npos ? formula.size() : end + 1;
            out.append(formula, i, end - i);
            i = end;
            continue;
        }
        if (!detail::isNameByte(c)) {
            out += c;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < formula.size() && detail::isNameByte(formula[end]))
            ++end;
        const std::string_view name = formula.substr(i, end - i);
        if (end < formula.size() && formula[end] == '(') {
            std::string upper(name);
            for (char &ch : upper)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (prefixedInXlsx(upper))
                out += worksheetOnly(upper) ? "_xlfn._xlws." : "_xlfn.";
        }
        out += name;
        i = end;
    }
    return out;
}

} // namespace xl::biff
