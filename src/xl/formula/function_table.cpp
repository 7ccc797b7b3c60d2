#include "xl/formula/function_table.h"

#include <algorithm>
#include <array>
#include <cctype>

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

std::string_view unprefixedFunctionName(std::string_view name)
{
    constexpr std::string_view prefix = "_xlfn.";
    if (name.size() > prefix.size() &&
        std::equal(prefix.begin(), prefix.end(), name.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        name.remove_prefix(prefix.size());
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

} // namespace xl::biff
