#pragma once
// Formula text without a workbook: parsing (A1 and R1C1), printing back and moving
// relative references. The file codecs need only this; evaluation lives in formula.h.

#include "xl/core/address.h"
#include "xl/formula/formula_ast.h"

#include <optional>
#include <string>
#include <string_view>

namespace xl {

enum class RefStyle : uint8_t { A1, R1C1 };

// Spreadsheets stop a formula at 8,192 characters; the readers refuse a file storing a
// longer one (it is damaged or made to hurt).
constexpr size_t kMaxFormulaCharacters = 8192;
// What formula text may grow to when it is moved (B1 becoming B1048576) or decoded from
// a .xls file's tokens; the parser refuses longer text.
constexpr size_t kMaxFormulaTextBytes = 4 * kMaxFormulaCharacters;
// The formula text of a whole workbook, beyond which a reader refuses it: each cell keeps
// its own text, and a small file can make thousands of cells share one long formula.
// A workbook of a million ordinary formulas holds a fifth of this.
constexpr size_t kMaxWorkbookFormulaBytes = 256ull << 20;
// The characters of UTF-8 text (its code points).
size_t formulaCharacters(std::string_view text);
// A number as formula text shows it: in decimals from 1E-9 to below 1E+15 (1000000, not
// 1E+06), else in its shortest scientific form with a capital E; always as it reads back.
std::string formulaNumberText(double d);

struct ParseResult {
    FormulaPtr node;          // null on failure
    std::string error;        // what went wrong, empty on success
    size_t errorOffset = 0;   // byte offset into the text
    // A bound of the parser that refused the text (as against a fault in it).
    enum class Limit : uint8_t { None, Length, Nesting } limit = Limit::None;
    bool ok() const { return node != nullptr; }
};

// Parses formula text with or without the leading '='. R1C1 relative references
// (R[-1]C) are resolved against `base`, the cell that holds the formula.
ParseResult parseFormula(std::string_view text, RefStyle style = RefStyle::A1, CellAddr base = {});
// A defined name's formula: as parseFormula, and a list of references at the top level
// ("Sheet1!$A$1,Sheet1!$C$3", a union name) is their union.
ParseResult parseNameFormula(std::string_view text);
// A1 text without the leading '='; moved by (dRow, dCol) as shiftFormula moves text.
std::string formulaToText(const FormulaNode &node, int32_t dRow = 0, int32_t dCol = 0);
// The same formula copied by (dRow, dCol): relative references move, absolute ones stay
// (shared formulas of both file formats). Unparseable text comes back unchanged.
std::string shiftFormula(std::string_view a1Text, int32_t dRow, int32_t dCol);
// "=SUM(R[-3]C:R[-1]C)" in C10 -> "SUM(C7:C9)"; nullopt when the text does not parse.
std::optional<std::string> r1c1ToA1(std::string_view text, CellAddr base);

} // namespace xl
