#pragma once
// Cell values as the engine keeps them, independent of any file format or facade.

#include <cstdint>
#include <string>
#include <string_view>

namespace xl {

// Error values carry the codes the file formats store (BIFF8 BOOLERR, OOXML t="e").
// Facades map them to their own numbering (2000 + code for automation, the code
// itself or their own negatives for the native facade).
enum class ErrorCode : uint8_t {
    Null = 0x00,     // #NULL!
    Div0 = 0x07,     // #DIV/0!
    Value = 0x0F,    // #VALUE!
    Ref = 0x17,      // #REF!
    Name = 0x1D,     // #NAME?
    Num = 0x24,      // #NUM!
    NA = 0x2A,       // #N/A
    // Newer kinds, numbered as Excel's automation numbers them (2000 + code); a .xls
    // stores #GETTING_DATA, an .xlsx stores them by name.
    GettingData = 0x2B, // #GETTING_DATA
    Busy = 0x2C,        // #BUSY!
    Spill = 0x2D,       // #SPILL!
    Connect = 0x2E,     // #CONNECT!
    Blocked = 0x2F,     // #BLOCKED!
    Unknown = 0x30,     // #UNKNOWN!
    Field = 0x31,       // #FIELD!
    Calc = 0x32,        // #CALC!
    Circular = 0xF0,    // our own: a formula that depends on itself
    Unnamed = 0xFF,     // our own: an error text no kind above has (kept as an error, not as #N/A)
};

// "#DIV/0!" style text as a spreadsheet shows it; Circular shows as "#CIRCULAR!", a code
// without a name as "#VALUE!".
std::string_view errorText(ErrorCode e);
// Parses "#DIV/0!", "#N/A", "#SPILL!", ... (case-insensitive); false when not an error literal.
bool parseErrorText(std::string_view text, ErrorCode &out);
// The length of the error literal a formula may hold at the start of `text` (case aside):
// one of the seven errors every file format can store in a formula; 0 when none is there.
std::size_t formulaErrorLiteralAt(std::string_view text, ErrorCode &out);
// The error a stored cell value names: the kind of that name, or Unnamed.
ErrorCode storedErrorFromText(std::string_view text);

enum class CellKind : uint8_t { Empty, Number, Text, Bool, Error };

// A self-contained value (used by the evaluator, facades and tests).
struct Value {
    CellKind kind = CellKind::Empty;
    double number = 0;      // Number; Bool as 0/1
    std::string text;       // Text
    ErrorCode error = ErrorCode::Null;

    static Value empty() { return {}; }
    static Value num(double d) { Value v; v.kind = CellKind::Number; v.number = d; return v; }
    static Value str(std::string s) { Value v; v.kind = CellKind::Text; v.text = std::move(s); return v; }
    static Value boolean(bool b) { Value v; v.kind = CellKind::Bool; v.number = b ? 1 : 0; return v; }
    static Value err(ErrorCode e) { Value v; v.kind = CellKind::Error; v.error = e; return v; }

    bool isEmpty() const { return kind == CellKind::Empty; }
    bool isNumber() const { return kind == CellKind::Number; }
    bool isText() const { return kind == CellKind::Text; }
    bool isBool() const { return kind == CellKind::Bool; }
    bool isError() const { return kind == CellKind::Error; }
    bool boolValue() const { return number != 0; }
    bool operator==(const Value &) const = default;
};

} // namespace xl
