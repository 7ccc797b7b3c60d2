#pragma once
// Compiles a parsed formula into BIFF8 tokens (the rgce of FORMULA, ARRAY and NAME records).

#include "xl/formula/formula_ast.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xl::biff {

// What a formula refers to outside its own cell; the workbook writer answers and
// collects the EXTERNSHEET entries and NAME records the tokens point at.
class FormulaLinks {
public:
    virtual ~FormulaLinks() = default;
    // EXTERNSHEET index of the sheets `first` to `last` (equal for one sheet);
    // nullopt when a sheet does not exist.
    virtual std::optional<uint16_t> externSheet(std::string_view first, std::string_view last) = 0;
    // EXTERNSHEET index of a sheet by its position in the workbook.
    virtual uint16_t externSheet(int32_t sheetIndex) = 0;
    // 1-based NAME record index of a defined name visible from `sheetIndex` (sheet
    // scope first, then workbook scope); `qualifier` is an explicit sheet or "".
    virtual std::optional<uint16_t> definedName(std::string_view name, std::string_view qualifier,
                                                int32_t sheetIndex) = 0;
    // 1-based NAME record index of the hidden "_xlfn." name that stands for a function
    // newer than the file format (IFERROR, SUMIFS, ...).
    virtual uint16_t newFunctionName(std::string_view prefixedName) = 0;
    // The EXTERNSHEET index of the add-in and the 1-based index of its external name
    // that stand for an Analysis ToolPak function (EDATE, HEX2DEC, ...).
    struct AddInName {
        uint16_t externSheet;
        uint16_t name;
    };
    virtual AddInName addInFunction(std::string_view name) = 0;
};

enum class FormulaUse : uint8_t {
    Cell,      // a FORMULA record: the result is a value
    ArrayCell, // the ARRAY record of an array formula: operands keep their arrays
    Name,      // a NAME record: every reference is 3-D, the result is a reference
};

struct EncodedFormula {
    std::string tokens;    // rgce
    std::string extra;     // rgcb: constant arrays of tArray tokens
    bool volatileFunctions = false; // NOW, TODAY, RAND, OFFSET, INDIRECT, ...
};

// Throws xl::Error (Unsupported) for what BIFF8 cannot hold or Excel would not know:
// unknown functions, wrong argument counts, references to other workbooks, strings
// over 255 characters, cell references beyond 65536 rows or 256 columns.
EncodedFormula encodeFormula(const FormulaNode &root, FormulaLinks &links, int32_t ownSheet, FormulaUse use);

// Whether the engine's function name (upper case) has a BIFF8 encoding.
bool isKnownFunction(std::string_view name);

} // namespace xl::biff
