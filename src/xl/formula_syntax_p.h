#pragma once
// Lexical helpers shared by the formula parser and printer.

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

} // namespace xl::detail
