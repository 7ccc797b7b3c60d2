#pragma once
// Text made of pieces, such as an address out of its column letters and row number.
//
// Joined here rather than by "$" + std::to_string(row): GCC 12 warns of an overlap
// (-Wrestrict, GCC bug 105329) wherever it inlines a literal put before a temporary
// string, a false positive that would bury real warnings of a Release build.

#include <initializer_list>
#include <string>
#include <string_view>

namespace xl {

inline std::string joined(std::initializer_list<std::string_view> pieces)
{
    size_t size = 0;
    for (const std::string_view piece : pieces)
        size += piece.size();
    std::string text;
    text.reserve(size);
    for (const std::string_view piece : pieces)
        text.append(piece);
    return text;
}

} // namespace xl
