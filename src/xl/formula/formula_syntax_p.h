#pragma once
// Lexical helpers shared by the formula parser and printer.

#include <cstddef>
#include <string_view>

namespace xl::detail {

// Bytes that may appear in an unquoted name (sheet, defined name, function): ASCII
// letters, digits, '_', '.', '\\' and any byte of a multi-byte UTF-8 sequence.
inline bool isNameByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '.' ||
           u == '\\' || u >= 0x80;
}

// True when `text` as a whole reads as an A1 cell reference ("A1", "XFD1048576")
// or an R1C1 one ("R1C1", "R", "C5"); such a sheet name must be quoted.
bool looksLikeReference(std::string_view text);

// In a table reference ("Sales[[#This Row],[Qty]]"): the ']' that closes the '[' at
// `open` (brackets nest, a quote escapes the next character), or npos.
inline size_t closingTableBracket(std::string_view text, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '\'') {
            ++i;
        } else if (text[i] == '[') {
            ++depth;
        } else if (text[i] == ']' && --depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

} // namespace xl::detail
