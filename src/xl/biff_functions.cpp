#include "xl/biff_functions.h"

#include <array>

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

const FunctionInfo *functionByName(std::string_view name)
{
    for (const FunctionInfo &f : kFunctions) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

} // namespace xl::biff
