#pragma once
// The in-memory workbook every reader fills and every writer saves. It is format
// neutral: what one file format carries that the model does not interpret is kept in
// the format's own extras (see FormatExtras) so that a template saved again in its
// own format loses nothing.

#include "xl/core/address.h"
#include "xl/core/error.h"
#include "xl/core/row_info_map.h"
#include "xl/core/string_pool.h"
#include "xl/core/value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xl {

struct FormulaNode; // formula_ast.h

// ---------------------------------------------------------------- styles

struct Color {
    enum class Kind : uint8_t { Auto, Indexed, Rgb, Theme };
    Kind kind = Kind::Auto;
    uint32_t value = 0; // palette index (Indexed), 0xAARRGGBB (Rgb), theme number (Theme)
    double tint = 0;
    static Color automatic() { return {}; }
    static Color indexed(uint32_t i) { return {Kind::Indexed, i, 0}; }
    static Color rgb(uint32_t argb) { return {Kind::Rgb, argb, 0}; }
    bool operator==(const Color &) const = default;
};

struct Font {
    std::string name = "Arial";
    double size = 10; // points
    bool bold = false;
    bool italic = false;
    bool strike = false;
    uint8_t underline = 0; // 0 none, 1 single, 2 double, 0x21 single accounting, 0x22 double accounting
    uint8_t family = 0;
    uint8_t charset = 0; // 204 = Cyrillic
    uint8_t script = 0;  // 0 none, 1 superscript, 2 subscript
    Color color;
    bool operator==(const Font &) const = default;
};

// Line styles share BIFF8's numbering, which OOXML names one to one:
// 0 none, 1 thin, 2 medium, 3 dashed, 4 dotted, 5 thick, 6 double, 7 hair,
// 8 mediumDashed, 9 dashDot, 10 mediumDashDot, 11 dashDotDot, 12 mediumDashDotDot, 13 slantDashDot.
struct BorderLine {
    uint8_t style = 0;
    Color color;
    bool operator==(const BorderLine &) const = default;
};

struct Border {
    BorderLine left, right, top, bottom, diagonal;
    bool diagonalUp = false;
    bool diagonalDown = false;
    bool operator==(const Border &) const = default;
};

// Pattern numbering as BIFF8 (0 none, 1 solid, 2 mediumGray, ...), OOXML names map one to one.
struct Fill {
    uint8_t pattern = 0;
    Color fg;
    Color bg;
    bool operator==(const Fill &) const = default;
};

enum class HAlign : uint8_t { General, Left, Center, Right, Fill, Justify, CenterAcross, Distributed };
enum class VAlign : uint8_t { Top, Center, Bottom, Justify, Distributed };

// One cell format (an XF). Index 0 of Workbook::formats is the default cell format.
struct CellFormat {
    uint32_t font = 0;     // index into Workbook::fonts
    uint32_t numFmt = 0;   // number format id: < 164 built-in, otherwise Workbook::numFmts
    uint32_t border = 0;   // index into Workbook::borders
    uint32_t fill = 0;     // index into Workbook::fills
    HAlign hAlign = HAlign::General;
    VAlign vAlign = VAlign::Bottom;
    bool wrap = false;
    bool shrink = false;
    uint8_t indent = 0;
    uint8_t rotation = 0;  // as OOXML textRotation (0-180, 255 vertical)
    bool locked = true;
    bool hidden = false;
    uint32_t parentStyle = 0; // index into Workbook::cellStyleFormats, 0 = Normal
    bool operator==(const CellFormat &) const = default;
};

// ---------------------------------------------------------------- cells

// One stored cell. Text lives in the workbook's string pool. A formula cell keeps its
// last computed (cached) result in kind/number/text/error and its formula in the sheet.
struct Cell {
    int32_t col = 0;
    CellKind kind = CellKind::Empty;
    ErrorCode error = ErrorCode::Null;
    // The last recalculation found this formula in a circular reference (without
    // iteration): its result is 0, as the spreadsheet leaves such cells, and the program
    // reports the cell as circular from this mark.
    bool circular = false;
    // The file stored a number here whose text is not a number ("1,5"): the cell reads as
    // #NUM!, and the program names it as a number it could not read, not as an error
    // value the file holds.
    bool unreadableNumber = false;
    // A value a dynamic-array formula spilled here: the formula may write it again, where
    // any other value in its way blocks it (#SPILL!).
    bool spilled = false;
    uint32_t format = 0;   // index into Workbook::formats
    int32_t formula = -1;  // index into Sheet::formulas, -1 when none
    uint32_t text = 0;     // index into Workbook::strings when kind == Text
    double number = 0;     // Number; Bool as 0/1

    bool inCircularReference() const { return circular && formula >= 0; }
    bool storedNumberUnreadable() const { return unreadableNumber && kind == CellKind::Error && error == ErrorCode::Num; }
};

// Formulas a reader keeps as the file holds them, their text written when it is asked
// for: the .xls reader keeps each sheet's formula tokens, as writing out every formula of
// a workbook read for its values was a fifth of reading it. The reader has checked that
// each one it keeps decodes.
class FormulaSource {
public:
    virtual ~FormulaSource() = default;
    // The text of the formula kept under `key`, its relative references from `base`.
    virtual std::string text(uint32_t key, CellAddr base) const = 0;
};

// A formula's text in A1 notation without the leading '=' (e.g. SUM(A1:A3)+'R & E
// data'!B2), or a formula a source keeps, decoded anew each time it is read: reading
// it from several threads at once is safe, as it is for a text.
class FormulaText {
public:
    FormulaText() = default;
    FormulaText(std::string text) : m_text(std::move(text)) {}
    // `size` is the length of the text the source gives (the budgets of formula text
    // count it without writing the text).
    FormulaText(std::shared_ptr<const FormulaSource> source, uint32_t key, CellAddr base, size_t size)
        : m_source(std::move(source)), m_key(key), m_size(static_cast<uint32_t>(size)), m_base(base)
    {
    }
    FormulaText &operator=(std::string text)
    {
        m_text = std::move(text);
        m_source.reset();
        return *this;
    }
    std::string str() const { return m_source ? m_source->text(m_key, m_base) : m_text; }
    size_t size() const { return m_source ? m_size : m_text.size(); }

private:
    std::string m_text;
    std::shared_ptr<const FormulaSource> m_source;
    uint32_t m_key = 0;
    uint32_t m_size = 0;
    CellAddr m_base{};
};

struct Formula {
    FormulaText text;
    bool array = false;    // the anchor of an array formula over arrayRange
    CellRange arrayRange{};
    // A dynamic-array formula (Excel 365's): `array` is set, arrayRange is the range its
    // last result spilled into, and the recalculation moves it with the result's size.
    // Its other cells hold values only, as the file keeps them.
    bool dynamic = false;
    // The file held a formula here that could not be read (its text is "#REF!"): the
    // recalculation names the cell among the bounds it met.
    bool unreadable = false;
    // Parsed lazily by the evaluator; reset whenever text changes.
    mutable std::shared_ptr<const FormulaNode> parsed;
};

struct ColumnInfo {
    int32_t first = 0;     // 0-based, inclusive
    int32_t last = 0;
    double width = -1;     // in characters of the default font's digit; -1 = default
    bool customWidth = false;
    bool hidden = false;
    int32_t format = -1;   // column default format, -1 when none
    uint8_t outlineLevel = 0;
};

struct Hyperlink {
    CellRange range;
    std::string target;    // file or URL; empty for a place in this workbook
    std::string location;  // sub-address such as 'Сметка 6010'!A1
    std::string tooltip;
    std::string display;
};

struct SheetProtection {
    bool enabled = false;
    std::string passwordHash; // 16-bit legacy hash as four hex digits, empty when none
    // OOXML attributes of <sheetProtection> beyond sheet/password (objects, scenarios, ...)
    std::map<std::string, std::string> options;
};

// What one file format carries that the model does not interpret. Each reader
// derives its own; a writer of the same format uses it, other writers ignore it.
struct FormatExtras {
    virtual ~FormatExtras() = default;
    virtual std::string_view format() const = 0; // "xlsx" or "biff8"
};

class Workbook;

class Sheet {
public:
    explicit Sheet(std::string name) : m_name(std::move(name)) {}

    const std::string &name() const { return m_name; }
    void setNameUnchecked(std::string name) { m_name = std::move(name); }

    // Lookup without creating; nullptr when absent.
    const Cell *find(int32_t row, int32_t col) const;
    Cell *find(int32_t row, int32_t col);
    // Creates an empty cell (format from row/column default) when absent.
    Cell &at(int32_t row, int32_t col);
    // Removes the cell record entirely (value, format and formula).
    void erase(int32_t row, int32_t col);

    // Rows in ascending order; each row's cells sorted by column. rowCount() is one past
    // the highest row ever asked for; rows without cells cost (almost) nothing.
    int32_t rowCount() const { return m_rowCount; }
    const std::vector<Cell> &row(int32_t r) const;
    // Makes the row when it does not exist yet: for adding cells. To change the cells a
    // row has, cellsIn does not make rows (walking every row of a sheet must not make them).
    std::vector<Cell> &row(int32_t r);
    std::span<Cell> cellsIn(int32_t r);
    // Smallest range holding every stored cell; nullopt for an empty sheet.
    std::optional<CellRange> usedRange() const;

    // Format index a new cell at (row, col) takes: row default, then column default, then 0.
    uint32_t defaultFormatAt(int32_t row, int32_t col) const;

    std::vector<Formula> formulas;
    RowInfoMap rowInfo;                        // by 0-based row
    std::vector<ColumnInfo> columns;           // sorted, non-overlapping
    double defaultColumnWidth = -1;            // characters; -1 = format default (8.43)
    double defaultRowHeight = -1;              // points; -1 = format default
    std::vector<CellRange> merges;
    std::vector<Hyperlink> hyperlinks;
    SheetProtection protection;
    enum class Visibility : uint8_t { Visible, Hidden, VeryHidden } visibility = Visibility::Visible;
    bool selected = false;                     // tab selected in the window
    CellAddr activeCell{};
    std::shared_ptr<const FormatExtras> extras; // per-sheet parts/records not interpreted

    // Width of a 0-based column in characters (ColumnInfo, else default).
    double columnWidth(int32_t col) const;
    // Sets widths of columns [first, last], splitting existing ColumnInfo as needed.
    void setColumnWidth(int32_t first, int32_t last, double width);
    // Splits the column records so that [first, last] is covered by records of its own;
    // columns without a record get one with default properties.
    void isolateColumns(int32_t first, int32_t last);
    const ColumnInfo *columnInfo(int32_t col) const;
    // An AutoFilter over `range` that filters (it has criteria) hides its hidden rows below
    // the header row: they are marked as filtered.
    void markFilteredRows(const CellRange &range);
    // The values of the ranges its dynamic-array formulas spilled into, as a file keeps
    // them, are marked as spilled.
    void markSpilledCells();

private:
    // Rows are kept in blocks of kRowsPerBlock, a block made when one of its rows is: the
    // memory follows the cells present, not the number of the last row (a file with one
    // cell in the sheet's last row must not cost a vector for each row above it).
    static constexpr int32_t kRowsPerBlock = 16;
    struct RowBlock {
        std::vector<Cell> rows[kRowsPerBlock];
    };
    std::string m_name;
    std::vector<std::unique_ptr<RowBlock>> m_blocks;
    int32_t m_rowCount = 0;

    std::vector<Cell> *existingRow(int32_t row);
};

// A row's cells in column order again, for a reader that appended them as they came:
// inserting each cell in its place costs the length of the row per cell, and a row
// written last column first would take minutes. Of cells of one column the one appended
// last stays, as a later record of a cell replaces an earlier one.
void sortRowCells(std::vector<Cell> &cells);

struct DefinedName {
    std::string name;
    std::string formula;    // without '='
    int32_t localSheet = -1; // sheet index for sheet-scoped names
    bool hidden = false;
    bool builtin = false;   // _xlnm.Print_Area and friends
};

// Another workbook that formulas refer to ([1]Sheet1!A1, '[C:\\dir\\book.xls]Sheet1'!A1),
// with the values of its cells the file keeps from when it was last saved. Formulas use
// those values: the other workbook is never opened.
struct ExternalBook {
    std::string target; // its path or file name, as the file names it
    std::vector<std::string> sheetNames;
    struct CachedCell {
        int32_t row = 0;
        int32_t col = 0;
        Value value;
    };
    std::vector<std::vector<CachedCell>> cells; // by sheet, sorted by (row, col)
    // The names of that workbook the formulas use ([1]!Costs): each formula names cells
    // of its sheets ("Costs!$A$1:$B$3"), whose kept values are the name's value, or is
    // "#REF!" when the file knows no cells for it; localSheet indexes sheetNames.
    std::vector<DefinedName> names;
};

// A table of an .xlsx sheet (xl/tables/tableN.xml), for the formulas that refer to it
// by its name and column names ("Sales[Value]", "Sales[[#This Row],[Qty]]").
struct Table {
    std::string name;
    int32_t sheet = 0;
    CellRange range;          // the whole table: header row, data rows, totals row
    int32_t headerRows = 1;   // 0 or 1
    int32_t totalsRows = 0;   // 0 or 1
    std::vector<std::string> columns;
};

class Workbook {
public:
    Workbook();

    // ---- sheets
    int32_t sheetCount() const { return static_cast<int32_t>(m_sheets.size()); }
    Sheet &sheet(int32_t index) { return *m_sheets.at(static_cast<size_t>(index)); }
    const Sheet &sheet(int32_t index) const { return *m_sheets.at(static_cast<size_t>(index)); }
    // Case-insensitive (Unicode-aware for Cyrillic) lookup; -1 when absent.
    int32_t sheetIndex(std::string_view name) const;
    // Appends (or inserts before `before`) a sheet; the caller checks the name.
    Sheet &addSheet(std::string name, int32_t before = -1);
    void removeSheet(int32_t index);
    // Excel's rules: 1..31 characters, none of / \ [ ] : * ?, not starting or ending
    // with an apostrophe, unique without regard to case. Returns the rule broken, if any.
    std::optional<Problem> checkSheetName(std::string_view name, int32_t ignoreIndex = -1) const;
    int32_t activeSheet = 0;
    int32_t firstVisibleTab = 0;

    // ---- strings
    uint32_t addString(std::string_view s) { return m_strings.add(s); }
    // Good until the next text is added.
    std::string_view string(uint32_t index) const { return m_strings.at(index); }
    size_t stringCount() const { return m_strings.size(); }

    // ---- values (cell content convenience; formulas are left untouched unless stated)
    Value value(int32_t sheet, int32_t row, int32_t col) const;
    Value cellValue(const Cell &c) const;
    // The value as the program reports it: a formula in a circular reference is the
    // circular-reference error (ErrorCode::Circular), whatever result it keeps.
    Value reportedValue(const Cell &c) const;
    // Writes a constant, dropping any formula of that cell, and marks the workbook dirty.
    void setValue(int32_t sheet, int32_t row, int32_t col, const Value &v);
    // Sets A1 formula text (without '='); the cached result becomes empty until recalculated.
    void setFormula(int32_t sheet, int32_t row, int32_t col, std::string text);
    // The same as a dynamic-array formula: its array result spills right and down.
    void setSpillingFormula(int32_t sheet, int32_t row, int32_t col, std::string text);
    std::string formulaText(int32_t sheet, int32_t row, int32_t col) const; // "" when none

    // ---- styles
    std::vector<Font> fonts;              // index 0 is the default font
    std::vector<Fill> fills;              // 0 none, 1 gray125 (OOXML requires both)
    std::vector<Border> borders;          // 0 none
    std::map<uint32_t, std::string> numFmts; // custom formats by id (>= 164)
    std::vector<CellFormat> formats;      // cell XFs; 0 is the default
    std::vector<CellFormat> cellStyleFormats; // style XFs; 0 is Normal
    uint32_t internFont(const Font &f);
    uint32_t internFill(const Fill &f);
    uint32_t internBorder(const Border &b);
    uint32_t internNumFmt(std::string_view code); // built-in id when the code is built in
    uint32_t internFormat(const CellFormat &f);
    // The number format code of a format id ("General" for 0, built-ins by table).
    std::string numFmtCode(uint32_t id) const;
    bool isDateFormat(uint32_t formatIndex) const;
    std::vector<uint32_t> palette;        // 56 colours (0xFFRRGGBB) for indices 8..63; empty = default

    // ---- names and workbook-level properties
    std::vector<DefinedName> names;
    std::vector<Table> tables; // read from .xlsx table parts; the parts themselves are kept as read
    std::vector<ExternalBook> externalBooks; // [1] is externalBooks[0]
    bool date1904 = false;
    uint16_t codepage = 1200;
    std::shared_ptr<const FormatExtras> extras; // package parts / global records not interpreted
    // The document's own text properties (its custom properties), name and value in
    // UTF-8: written into the file and read back from it in both formats.
    std::vector<std::pair<std::string, std::string>> textProperties;

    // ---- calculation
    // Set by any change of a value or formula; cleared by recalculate (formula_eval.h).
    bool needsRecalc = false;
    // The file asks for its formulas to be computed on opening (.xlsx fullCalcOnLoad, .xls
    // formulas flagged so), as the spreadsheet program then does: set by the readers.
    // Whoever takes the stored results for the file's own (a report read) computes it
    // first and clears the mark; a template keeps what it stores until it is changed.
    bool calculateOnLoad = false;
    // Of such a file, computed on opening: how many formulas held a stored result other
    // than the one they give, and the first of them ("Лист1!C10"). Whoever opens it counts.
    struct StaleResults {
        size_t count = 0;
        std::string first;
    } staleResults;
    // Iterative calculation as the workbook enables it: circular references are computed
    // again and again, up to maxIterations times or until no value moves by maxChange.
    // A file may ask for any count; the spreadsheet's own limit is kMaxIterations.
    struct Iteration {
        static constexpr int kMaxIterations = 32767;
        bool enabled = false;
        int maxIterations = 100;
        double maxChange = 0.001;
    } iteration;
    // The bounds the last recalculation met, one per cell (an array or a text too large
    // for its formula, which then gives an error value): what the program tells the user
    // about the file beside the error values themselves.
    std::vector<Error> evaluationLimits;

private:
    std::vector<std::unique_ptr<Sheet>> m_sheets;
    StringPool m_strings;
};

// Built-in number format code of an id, "" when the id is not built in.
std::string_view builtinNumFmt(uint32_t id);
// True when a number format code shows a date or time.
bool isDateFormatCode(std::string_view code);
// Case-insensitive comparison of UTF-8 texts as spreadsheets do it (Latin and Cyrillic).
// Column widths: both file formats store characters plus cell padding (Excel's 9.140625
// for a standard column of a 7-pixel digit font); the model keeps the width a user sets
// and sees (8.43).
double fileWidthToChars(double fileWidth);
double charsToFileWidth(double chars);

// The colour of a palette index (8..63) as 0xRRGGBB: the workbook's own palette where it
// has one, else the standard one.
uint32_t paletteRgb(const Workbook &wb, uint32_t paletteIndex);
// The position in `colors` (0xRRGGBB) of the colour nearest to `rgb`; the first of equals.
size_t nearestColor(std::span<const uint32_t> colors, uint32_t rgb);

bool equalsNoCase(std::string_view a, std::string_view b);
// A cell as messages name it: "Sheet"!A1.
std::string cellName(const Sheet &s, int32_t row, int32_t col);
std::string toUpperUtf8(std::string_view s);
std::string toLowerUtf8(std::string_view s);

} // namespace xl
