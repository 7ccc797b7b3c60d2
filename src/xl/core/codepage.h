#pragma once
// The Windows code pages of single-byte text: the byte strings of .xls files, and the
// characters CHAR and CODE number, which follow the code page of the user's Windows.

#include <cstdint>
#include <optional>

namespace xl {

enum class CodePage : uint8_t { Windows1252, Windows1251 };

// The character byte `byte` stands for; 0 for a byte the code page leaves unassigned.
char16_t codePageChar(CodePage page, uint8_t byte);
// The byte that stands for `c`; nothing when the code page lacks it.
std::optional<uint8_t> codePageByte(CodePage page, char16_t c);

} // namespace xl
