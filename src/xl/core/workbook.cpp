#include "xl/core/workbook.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace xl {

namespace {

const std::vector<Cell> kNoCells;

auto findCol(std::vector<Cell> &cells, int32_t col)
{
    return std::lower_bound(cells.begin(), cells.end(), col,
                            [](const Cell &c, int32_t v) { return c.col < v; });
}

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace

// ---------------------------------------------------------------- text helpers

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() == b.size()) {
        bool ascii = true;
        for (size_t i = 0; i < a.size(); ++i) {
            const auto ca = static_cast<unsigned char>(a[i]);
            const auto cb = static_cast<unsigned char>(b[i]);
            if (ca >= 0x80 || cb >= 0x80) {
                ascii = false;
                break;
            }
            if (std::tolower(ca) != std::tolower(cb))
                return false;
        }
        if (ascii)
            return true;
    }
    return qs(a).compare(qs(b), Qt::CaseInsensitive) == 0;
}

std::string cellName(const Sheet &s, int32_t row, int32_t col)
{
    return "\"" + s.name() + "\"!" + formatA1({row, col});
}

std::string toUpperUtf8(std::string_view s) { return qs(s).toUpper().toStdString(); }
std::string toLowerUtf8(std::string_view s) { return qs(s).toLower().toStdString(); }

// ---------------------------------------------------------------- Sheet

const Cell *Sheet::find(int32_t row, int32_t col) const
{
    return const_cast<Sheet *>(this)->find(row, col);
}

std::vector<Cell> *Sheet::existingRow(int32_t row)
{
    if (row < 0 || row >= m_rowCount)
        return nullptr;
    RowBlock *block = m_blocks[static_cast<size_t>(row / kRowsPerBlock)].get();
    return block ? &block->rows[row % kRowsPerBlock] : nullptr;
}

Cell *Sheet::find(int32_t row, int32_t col)
{
    std::vector<Cell> *cells = existingRow(row);
    if (!cells)
        return nullptr;
    auto it = findCol(*cells, col);
    if (it == cells->end() || it->col != col)
        return nullptr;
    return &*it;
}

Cell &Sheet::at(int32_t row, int32_t col)
{
    // A guard against a programming error, not a message: the readers refuse a cell
    // beyond the sheet and the facades a bad address (CellInvalid) before they get here.
    if (row < 0 || row >= kMaxRows || col < 0 || col >= kMaxCols)
        throw std::out_of_range("cell address outside the sheet");
    auto &cells = this->row(row);
    if (!cells.empty() && cells.back().col < col) {
        cells.push_back(Cell{});
    } else {
        auto it = findCol(cells, col);
        if (it != cells.end() && it->col == col)
            return *it;
        it = cells.insert(it, Cell{});
        it->col = col;
        it->format = defaultFormatAt(row, col);
        return *it;
    }
    Cell &c = cells.back();
    c.col = col;
    c.format = defaultFormatAt(row, col);
    return c;
}

void Sheet::erase(int32_t row, int32_t col)
{
    std::vector<Cell> *cells = existingRow(row);
    if (!cells)
        return;
    auto it = findCol(*cells, col);
    if (it != cells->end() && it->col == col)
        cells->erase(it);
}

const std::vector<Cell> &Sheet::row(int32_t r) const
{
    const std::vector<Cell> *cells = const_cast<Sheet *>(this)->existingRow(r);
    return cells ? *cells : kNoCells;
}

std::span<Cell> Sheet::cellsIn(int32_t r)
{
    std::vector<Cell> *cells = existingRow(r);
    return cells ? std::span<Cell>(*cells) : std::span<Cell>();
}

std::vector<Cell> &Sheet::row(int32_t r)
{
    if (r < 0 || r >= kMaxRows)
        throw std::out_of_range("row outside the sheet");
    if (r >= m_rowCount) {
        m_rowCount = r + 1;
        m_blocks.resize(static_cast<size_t>((m_rowCount + kRowsPerBlock - 1) / kRowsPerBlock));
    }
    auto &block = m_blocks[static_cast<size_t>(r / kRowsPerBlock)];
    if (!block)
        block = std::make_unique<RowBlock>();
    return block->rows[r % kRowsPerBlock];
}

std::optional<CellRange> Sheet::usedRange() const
{
    std::optional<CellRange> r;
    for (int32_t i = 0; i < rowCount(); ++i) {
        const auto &cells = row(i);
        if (cells.empty())
            continue;
        if (!r) {
            r = CellRange{{i, cells.front().col}, {i, cells.back().col}};
        } else {
            r->last.row = i;
            r->first.col = std::min(r->first.col, cells.front().col);
            r->last.col = std::max(r->last.col, cells.back().col);
        }
    }
    return r;
}

void sortRowCells(std::vector<Cell> &cells)
{
    std::stable_sort(cells.begin(), cells.end(), [](const Cell &a, const Cell &b) { return a.col < b.col; });
    // keep the last of each run of one column
    auto out = cells.begin();
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        if (std::next(it) != cells.end() && std::next(it)->col == it->col)
            continue;
        if (out != it)
            *out = *it;
        ++out;
    }
    cells.erase(out, cells.end());
}

uint32_t Sheet::defaultFormatAt(int32_t row, int32_t col) const
{
    if (const RowInfo *ri = rowInfo.find(row); ri && ri->format >= 0)
        return static_cast<uint32_t>(ri->format);
    if (const ColumnInfo *ci = columnInfo(col); ci && ci->format >= 0)
        return static_cast<uint32_t>(ci->format);
    return 0;
}

const ColumnInfo *Sheet::columnInfo(int32_t col) const
{
    auto it = std::upper_bound(columns.begin(), columns.end(), col,
                               [](int32_t v, const ColumnInfo &c) { return v < c.first; });
    if (it == columns.begin())
        return nullptr;
    --it;
    return col <= it->last ? &*it : nullptr;
}

void Sheet::markSpilledCells()
{
    for (const Formula &f : formulas) {
        if (!f.dynamic)
            continue;
        const CellRange &range = f.arrayRange;
        for (int32_t r = range.first.row; r <= std::min(range.last.row, rowCount() - 1); ++r) {
            for (Cell &c : cellsIn(r)) {
                if (c.col >= range.first.col && c.col <= range.last.col && c.formula < 0)
                    c.spilled = true;
            }
        }
    }
}

void Sheet::markFilteredRows(const CellRange &range)
{
    const int32_t last = std::min(range.last.row, kMaxRows - 1);
    for (int32_t r = rowInfo.next(range.first.row + 1); r <= last; r = rowInfo.next(r + 1)) {
        if (RowInfo *info = rowInfo.find(r); info->hidden)
            info->filtered = true;
    }
}

double Sheet::columnWidth(int32_t col) const
{
    if (const ColumnInfo *ci = columnInfo(col); ci && ci->width >= 0)
        return ci->width;
    return defaultColumnWidth >= 0 ? defaultColumnWidth : 8.43;
}

void Sheet::isolateColumns(int32_t first, int32_t last)
{
    std::vector<ColumnInfo> out;
    int32_t next = first;
    auto gapUpTo = [&](int32_t end) {
        if (next <= end) {
            ColumnInfo g;
            g.first = next;
            g.last = end;
            out.push_back(g);
        }
    };
    for (const ColumnInfo &c : columns) {
        if (c.last < first || c.first > last) {
            if (c.first > last) {
                gapUpTo(last);
                next = last + 1;
            }
            out.push_back(c);
            continue;
        }
        if (c.first < first) {
            ColumnInfo left = c;
            left.last = first - 1;
            out.push_back(left);
        }
        gapUpTo(std::max(c.first, first) - 1);
        ColumnInfo mid = c;
        mid.first = std::max(c.first, first);
        mid.last = std::min(c.last, last);
        out.push_back(mid);
        next = mid.last + 1;
        if (c.last > last) {
            ColumnInfo right = c;
            right.first = last + 1;
            out.push_back(right);
        }
    }
    gapUpTo(last);
    std::sort(out.begin(), out.end(), [](const ColumnInfo &a, const ColumnInfo &b) { return a.first < b.first; });
    columns = std::move(out);
}

void Sheet::setColumnWidth(int32_t first, int32_t last, double width)
{
    isolateColumns(first, last);
    for (ColumnInfo &c : columns) {
        if (c.first >= first && c.last <= last) {
            c.width = width;
            c.customWidth = true;
        }
    }
}

// ---------------------------------------------------------------- Workbook

Workbook::Workbook()
{
    fonts.push_back(Font{});
    fills.push_back(Fill{});
    Fill gray;
    gray.pattern = 17; // gray125, required second fill of OOXML
    fills.push_back(gray);
    borders.push_back(Border{});
    formats.push_back(CellFormat{});
    cellStyleFormats.push_back(CellFormat{});
}

int32_t Workbook::sheetIndex(std::string_view name) const
{
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        if (equalsNoCase(m_sheets[i]->name(), name))
            return static_cast<int32_t>(i);
    }
    return -1;
}

Sheet &Workbook::addSheet(std::string name, int32_t before)
{
    auto s = std::make_unique<Sheet>(std::move(name));
    Sheet &ref = *s;
    if (before < 0 || before >= sheetCount()) {
        m_sheets.push_back(std::move(s));
    } else {
        m_sheets.insert(m_sheets.begin() + before, std::move(s));
        if (activeSheet >= before)
            ++activeSheet;
        for (DefinedName &n : names) {
            if (n.localSheet >= before)
                ++n.localSheet;
        }
    }
    return ref;
}

void Workbook::removeSheet(int32_t index)
{
    // A guard against a programming error: the facade deletes only a sheet it holds.
    if (index < 0 || index >= sheetCount())
        throw std::out_of_range("sheet index");
    m_sheets.erase(m_sheets.begin() + index);
    for (auto it = names.begin(); it != names.end();) {
        if (it->localSheet == index) {
            it = names.erase(it);
            continue;
        }
        if (it->localSheet > index)
            --it->localSheet;
        ++it;
    }
    if (activeSheet >= sheetCount())
        activeSheet = std::max(0, sheetCount() - 1);
    needsRecalc = true;
}

std::optional<Problem> Workbook::checkSheetName(std::string_view name, int32_t ignoreIndex) const
{
    const QString q = qs(name);
    if (q.isEmpty())
        return Problem::SheetNameEmpty;
    if (q.size() > 31)
        return Problem::SheetNameTooLong;
    for (QChar c : q) {
        if (QStringView(u"/\\[]:*?").contains(c))
            return Problem::SheetNameBadCharacter;
    }
    if (q.startsWith(u'\'') || q.endsWith(u'\''))
        return Problem::SheetNameApostrophe;
    for (int32_t i = 0; i < sheetCount(); ++i) {
        if (i != ignoreIndex && equalsNoCase(m_sheets[static_cast<size_t>(i)]->name(), name))
            return Problem::SheetNameTaken;
    }
    return std::nullopt;
}

Value Workbook::cellValue(const Cell &c) const
{
    switch (c.kind) {
    case CellKind::Empty: return Value::empty();
    case CellKind::Number: return Value::num(c.number);
    case CellKind::Text: return Value::str(std::string(string(c.text)));
    case CellKind::Bool: return Value::boolean(c.number != 0);
    case CellKind::Error: return Value::err(c.error);
    }
    return {};
}

Value Workbook::reportedValue(const Cell &c) const
{
    if (c.inCircularReference())
        return Value::err(ErrorCode::Circular);
    return cellValue(c);
}

Value Workbook::value(int32_t sheetIdx, int32_t row, int32_t col) const
{
    const Cell *c = sheet(sheetIdx).find(row, col);
    return c ? cellValue(*c) : Value{};
}

void Workbook::setValue(int32_t sheetIdx, int32_t row, int32_t col, const Value &v)
{
    Sheet &s = sheet(sheetIdx);
    Cell &c = s.at(row, col);
    c.formula = -1; // the formula slot stays in Sheet::formulas; writers skip unreferenced slots
    c.unreadableNumber = false;
    c.spilled = false;
    c.kind = v.kind;
    c.number = v.number;
    c.error = v.error;
    c.text = v.kind == CellKind::Text ? addString(v.text) : 0;
    needsRecalc = true;
}

void Workbook::setFormula(int32_t sheetIdx, int32_t row, int32_t col, std::string text)
{
    Sheet &s = sheet(sheetIdx);
    Cell &c = s.at(row, col);
    if (c.formula >= 0 && !s.formulas[static_cast<size_t>(c.formula)].array) {
        Formula &f = s.formulas[static_cast<size_t>(c.formula)];
        f.text = std::move(text);
        f.parsed.reset();
        f.unreadable = false;
    } else {
        Formula f;
        f.text = std::move(text);
        c.formula = static_cast<int32_t>(s.formulas.size());
        s.formulas.push_back(std::move(f));
    }
    c.kind = CellKind::Empty;
    c.unreadableNumber = false;
    c.spilled = false;
    c.number = 0;
    c.text = 0;
    needsRecalc = true;
}

void Workbook::setSpillingFormula(int32_t sheetIdx, int32_t row, int32_t col, std::string text)
{
    setFormula(sheetIdx, row, col, std::move(text));
    Sheet &s = sheet(sheetIdx);
    Formula &f = s.formulas[static_cast<size_t>(s.find(row, col)->formula)];
    f.array = f.dynamic = true;
    f.arrayRange = {{row, col}, {row, col}};
}

std::string Workbook::formulaText(int32_t sheetIdx, int32_t row, int32_t col) const
{
    const Sheet &s = sheet(sheetIdx);
    const Cell *c = s.find(row, col);
    if (!c || c->formula < 0)
        return {};
    return s.formulas.at(static_cast<size_t>(c->formula)).text.str();
}

template <typename T>
static uint32_t internIn(std::vector<T> &v, const T &item)
{
    auto it = std::find(v.begin(), v.end(), item);
    if (it != v.end())
        return static_cast<uint32_t>(it - v.begin());
    v.push_back(item);
    return static_cast<uint32_t>(v.size() - 1);
}

uint32_t Workbook::internFont(const Font &f) { return internIn(fonts, f); }
uint32_t Workbook::internFill(const Fill &f) { return internIn(fills, f); }
uint32_t Workbook::internBorder(const Border &b) { return internIn(borders, b); }
uint32_t Workbook::internFormat(const CellFormat &f) { return internIn(formats, f); }

uint32_t Workbook::internNumFmt(std::string_view code)
{
    for (uint32_t id = 0; id < 164; ++id) {
        const auto b = builtinNumFmt(id);
        if (!b.empty() && b == code)
            return id;
    }
    for (const auto &[id, c] : numFmts) {
        if (c == code)
            return id;
    }
    uint32_t id = 164;
    if (!numFmts.empty())
        id = std::max<uint32_t>(164, numFmts.rbegin()->first + 1);
    numFmts.emplace(id, std::string(code));
    return id;
}

std::string Workbook::numFmtCode(uint32_t id) const
{
    auto it = numFmts.find(id);
    if (it != numFmts.end())
        return it->second;
    auto b = builtinNumFmt(id);
    return b.empty() ? std::string("General") : std::string(b);
}

bool Workbook::isDateFormat(uint32_t formatIndex) const
{
    if (formatIndex >= formats.size())
        return false;
    const uint32_t id = formats[formatIndex].numFmt;
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47))
        return true;
    if (id < 164 && numFmts.find(id) == numFmts.end())
        return false;
    return isDateFormatCode(numFmtCode(id));
}

std::string_view builtinNumFmt(uint32_t id)
{
    switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 5: return "\"$\"#,##0_);(\"$\"#,##0)";
    case 6: return "\"$\"#,##0_);[Red](\"$\"#,##0)";
    case 7: return "\"$\"#,##0.00_);(\"$\"#,##0.00)";
    case 8: return "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?\?/??";
    case 14: return "m/d/yyyy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "m/d/yyyy h:mm";
    case 37: return "#,##0_);(#,##0)";
    case 38: return "#,##0_);[Red](#,##0)";
    case 39: return "#,##0.00_);(#,##0.00)";
    case 40: return "#,##0.00_);[Red](#,##0.00)";
    case 41: return "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
    case 42: return "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)";
    case 43: return "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
    case 44: return "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mm:ss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return {};
    }
}

bool isDateFormatCode(std::string_view code)
{
    // A date/time format has a d, m, y, h or s outside quotes, escapes and colour or
    // condition brackets ([h] and [mm] elapsed-time brackets count as time).
    bool inQuote = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (!inQuote && equalsNoCase(code.substr(i, 7), "General")) {
            i += 6;
            continue;
        }
        if (inQuote) {
            if (c == '"')
                inQuote = false;
            continue;
        }
        switch (c) {
        case '"': inQuote = true; break;
        case '\\':
        case '_':
        case '*': ++i; break;
        case '[': {
            const auto close = code.find(']', i);
            if (close == std::string_view::npos)
                return false;
            const auto inner = code.substr(i + 1, close - i - 1);
            if (!inner.empty() && (inner[0] == 'h' || inner[0] == 'H' || inner[0] == 'm' || inner[0] == 'M' ||
                                   inner[0] == 's' || inner[0] == 'S'))
                return true;
            i = close;
            break;
        }
        case ';': return false; // only the first (positive) section decides
        case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y':
        case 'h': case 'H': case 's': case 'S':
            return true;
        default: break;
        }
    }
    return false;
}

// ---------------------------------------------------------------- column widths

namespace {
constexpr double kDigitPixels = 7;  // maximum digit width of Arial 10 and Calibri 11
constexpr double kPaddingPixels = 5;
} // namespace

double fileWidthToChars(double fileWidth)
{
    if (fileWidth <= 0)
        return 0;
    const double padding = kPaddingPixels / kDigitPixels;
    const double chars = fileWidth < 1 + padding ? fileWidth * kDigitPixels / (kDigitPixels + kPaddingPixels)
                                                 : fileWidth - padding;
    return std::round(chars * 100) / 100;
}

double charsToFileWidth(double chars)
{
    if (chars <= 0)
        return 0;
    const double pixels = chars < 1 ? chars * (kDigitPixels + kPaddingPixels) : chars * kDigitPixels + kPaddingPixels;
    return std::trunc(pixels / kDigitPixels * 256) / 256;
}

// ---------------------------------------------------------------- colours

namespace {

// The standard palette of indices 8..63 (ColorIndex 1..56).
constexpr std::array<uint32_t, 56> kDefaultPalette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

} // namespace

uint32_t paletteRgb(const Workbook &wb, uint32_t paletteIndex)
{
    if (paletteIndex < 8 || paletteIndex > 63)
        return 0;
    const size_t i = paletteIndex - 8;
    if (i < wb.palette.size())
        return wb.palette[i] & 0xFFFFFF;
    return kDefaultPalette[i];
}

size_t nearestColor(std::span<const uint32_t> colors, uint32_t rgb)
{
    size_t best = 0;
    long bestDist = -1;
    for (size_t i = 0; i < colors.size(); ++i) {
        const long dr = long((colors[i] >> 16) & 0xFF) - long((rgb >> 16) & 0xFF);
        const long dg = long((colors[i] >> 8) & 0xFF) - long((rgb >> 8) & 0xFF);
        const long db = long(colors[i] & 0xFF) - long(rgb & 0xFF);
        const long d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

} // namespace xl
