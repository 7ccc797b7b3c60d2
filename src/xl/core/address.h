#pragma once
// Cell and range addresses. Rows and columns are 0-based inside the engine;
// facades that speak 1-based numbers convert at their edge.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xl {

constexpr int32_t kMaxRows = 1048576;   // OOXML; BIFF8 files hold 65536
constexpr int32_t kMaxCols = 16384;     // OOXML; BIFF8 files hold 256
constexpr int32_t kBiffMaxRows = 65536;
constexpr int32_t kBiffMaxCols = 256;

struct CellAddr {
    int32_t row = 0;
    int32_t col = 0;
    bool operator==(const CellAddr &) const = default;
    auto operator<=>(const CellAddr &) const = default;
};

struct CellRange {
    CellAddr first;
    CellAddr last;
    bool contains(CellAddr a) const
    {
        return a.row >= first.row && a.row <= last.row && a.col >= first.col && a.col <= last.col;
    }
    bool isSingle() const { return first == last; }
    bool operator==(const CellRange &) const = default;
};

// 1-based column number in bijective base 26 (1 -> A, 27 -> AA, 16384 -> XFD).
std::string columnLetters(int32_t column1);
// "AA" -> 27; nullopt when not letters or beyond XFD.
std::optional<int32_t> parseColumnLetters(std::string_view letters);
// "O14" / "$O$14" -> {13, 14}; nullopt when not a single A1 reference.
std::optional<CellAddr> parseA1(std::string_view text);
// "A1:B2", "B2", "E:E" (whole columns), "3:5" (whole rows), with or without '$'.
std::optional<CellRange> parseA1Range(std::string_view text);
// "O14" or "$O$14".
std::string formatA1(CellAddr a, bool absolute = false);
// "A1:B2"; a single cell gives "A1".
std::string formatA1Range(const CellRange &r, bool absolute = false);

} // namespace xl
