#include "xl/core/format_edit.h"

#include "xl/core/error.h"
#include "xl/core/numfmt.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <array>
#include <cmath>
#include <map>

namespace xl {

using namespace excel;

uint32_t effectiveFormat(const Sheet &sheet, int32_t row, int32_t col)
{
    if (const Cell *c = sheet.find(row, col))
        return c->format;
    return sheet.defaultFormatAt(row, col);
}

const CellFormat &effectiveCellFormat(const Workbook &wb, const Sheet &sheet, int32_t row, int32_t col)
{
    const uint32_t f = effectiveFormat(sheet, row, col);
    return f < wb.formats.size() ? wb.formats[f] : wb.formats.front();
}

bool coversAllRows(const CellRange &r) { return r.first.row == 0 && r.last.row >= kMaxRows - 1; }
bool coversAllColumns(const CellRange &r) { return r.first.col == 0 && r.last.col >= kMaxCols - 1; }

namespace {

class Remapper {
public:
    Remapper(Workbook &wb, const FormatChange &change) : m_workbook(wb), m_change(change) {}
    uint32_t operator()(uint32_t old)
    {
        auto it = m_done.find(old);
        if (it != m_done.end())
            return it->second;
        CellFormat f = old < m_workbook.formats.size() ? m_workbook.formats[old] : CellFormat{};
        m_change(m_workbook, f);
        const uint32_t now = m_workbook.internFormat(f);
        m_done.emplace(old, now);
        return now;
    }

private:
    Workbook &m_workbook;
    const FormatChange &m_change;
    std::map<uint32_t, uint32_t> m_done;
};

} // namespace

void changeFormat(Workbook &wb, Sheet &sheet, const CellRange &range, const FormatChange &change)
{
    Remapper remap(wb, change);
    if (coversAllRows(range)) {
        sheet.isolateColumns(range.first.col, range.last.col);
        for (ColumnInfo &c : sheet.columns) {
            if (c.first >= range.first.col && c.last <= range.last.col)
                c.format = static_cast<int32_t>(remap(c.format >= 0 ? static_cast<uint32_t>(c.format) : 0));
        }
        const bool wholeSheet = coversAllColumns(range);
        for (int32_t r = sheet.rowInfo.next(0); r < kMaxRows; r = sheet.rowInfo.next(r + 1)) {
            RowInfo &info = *sheet.rowInfo.find(r);
            if (info.format < 0)
                continue;
            if (wholeSheet) {
                info.format = static_cast<int32_t>(remap(static_cast<uint32_t>(info.format)));
                continue;
            }
            // a formatted row outranks the column default: its cells in the range change
            for (int32_t col = range.first.col; col <= range.last.col; ++col)
                sheet.at(r, col);
        }
        for (int32_t r = 0; r < sheet.rowCount(); ++r) {
            for (Cell &c : sheet.cellsIn(r)) {
                if (c.col >= range.first.col && c.col <= range.last.col)
                    c.format = remap(c.format);
            }
        }
        return;
    }
    if (coversAllColumns(range)) {
        for (int32_t r = range.first.row; r <= range.last.row; ++r) {
            RowInfo &info = sheet.rowInfo[r];
            info.format = static_cast<int32_t>(remap(info.format >= 0 ? static_cast<uint32_t>(info.format) : 0));
            if (r < sheet.rowCount()) {
                for (Cell &c : sheet.cellsIn(r))
                    c.format = remap(c.format);
            }
        }
        return;
    }
    for (int32_t r = range.first.row; r <= range.last.row; ++r) {
        for (int32_t col = range.first.col; col <= range.last.col; ++col) {
            Cell &c = sheet.at(r, col);
            c.format = remap(c.format);
        }
    }
}

// ---------------------------------------------------------------- alignment

HAlign hAlignFromExcel(int32_t value)
{
    switch (value) {
    case xlGeneral: return HAlign::General;
    case 2: case xlLeft: return HAlign::Left;
    case 3: case xlCenter: return HAlign::Center;
    case 4: case xlRight: return HAlign::Right;
    case xlFill: return HAlign::Fill;
    case 6: case xlJustify: return HAlign::Justify;
    case xlCenterAcrossSelection: return HAlign::CenterAcross;
    case 8: case xlDistributed: return HAlign::Distributed;
    }
    throw Error(Problem::HorizontalAlignmentInvalid, std::to_string(value));
}

VAlign vAlignFromExcel(int32_t value)
{
    switch (value) {
    case 1: case xlTop: return VAlign::Top;
    case 2: case xlCenter: return VAlign::Center;
    case 3: case xlBottom: return VAlign::Bottom;
    case 4: case xlJustify: return VAlign::Justify;
    case 5: case xlDistributed: return VAlign::Distributed;
    }
    throw Error(Problem::VerticalAlignmentInvalid, std::to_string(value));
}

int32_t hAlignToExcel(HAlign a)
{
    switch (a) {
    case HAlign::General: return xlGeneral;
    case HAlign::Left: return xlLeft;
    case HAlign::Center: return xlCenter;
    case HAlign::Right: return xlRight;
    case HAlign::Fill: return xlFill;
    case HAlign::Justify: return xlJustify;
    case HAlign::CenterAcross: return xlCenterAcrossSelection;
    case HAlign::Distributed: return xlDistributed;
    }
    return xlGeneral;
}

int32_t vAlignToExcel(VAlign a)
{
    switch (a) {
    case VAlign::Top: return xlTop;
    case VAlign::Center: return xlCenter;
    case VAlign::Bottom: return xlBottom;
    case VAlign::Justify: return xlJustify;
    case VAlign::Distributed: return xlDistributed;
    }
    return xlBottom;
}

// ---------------------------------------------------------------- colours

Color colorFromIndex(int32_t colorIndex)
{
    if (colorIndex == xlAutomatic || colorIndex == xlNone || colorIndex == 0)
        return Color::automatic();
    if (colorIndex < 1 || colorIndex > 56)
        throw Error(Problem::ColorIndexInvalid, std::to_string(colorIndex));
    return Color::indexed(static_cast<uint32_t>(colorIndex) + 7);
}

int32_t colorToIndex(const Workbook &wb, const Color &c)
{
    switch (c.kind) {
    case Color::Kind::Auto:
    case Color::Kind::Theme:
        return xlAutomatic;
    case Color::Kind::Indexed:
        if (c.value >= 8 && c.value <= 63)
            return static_cast<int32_t>(c.value) - 7;
        return xlAutomatic;
    case Color::Kind::Rgb: {
        // the nearest palette colour, as Excel reports it
        std::array<uint32_t, 56> palette{};
        for (uint32_t i = 0; i < palette.size(); ++i)
            palette[i] = paletteRgb(wb, i + 8);
        return static_cast<int32_t>(nearestColor(palette, c.value & 0xFFFFFF)) + 1;
    }
    }
    return xlAutomatic;
}

Color colorFromBgr(int32_t bgr)
{
    const auto v = static_cast<uint32_t>(bgr);
    const uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF;
    return Color::rgb(0xFF000000u | (r << 16) | (g << 8) | b);
}

int32_t colorToBgr(const Workbook &wb, const Color &c)
{
    uint32_t rgb = 0;
    if (c.kind == Color::Kind::Rgb)
        rgb = c.value & 0xFFFFFF;
    else if (c.kind == Color::Kind::Indexed)
        rgb = paletteRgb(wb, c.value);
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return static_cast<int32_t>((b << 16) | (g << 8) | r);
}

// ---------------------------------------------------------------- borders

namespace {

struct LineKind {
    int32_t lineStyle;
    int32_t weight;
};

LineKind describe(uint8_t style)
{
    switch (style) {
    case 1: return {xlContinuous, xlThin};
    case 2: return {xlContinuous, xlMedium};
    case 3: return {xlDash, xlThin};
    case 4: return {xlDot, xlThin};
    case 5: return {xlContinuous, xlThick};
    case 6: return {xlDouble, xlThick};
    case 7: return {xlContinuous, xlHairline};
    case 8: return {xlDash, xlMedium};
    case 9: return {xlDashDot, xlThin};
    case 10: return {xlDashDot, xlMedium};
    case 11: return {xlDashDotDot, xlThin};
    case 12: return {xlDashDotDot, xlMedium};
    case 13: return {xlSlantDashDot, xlMedium};
    }
    return {xlLineStyleNone, xlThin};
}

bool heavy(int32_t weight) { return weight == xlMedium || weight == xlThick; }

} // namespace

uint8_t borderStyleFromExcel(int32_t lineStyle, int32_t weight)
{
    if (weight != xlHairline && weight != xlThin && weight != xlMedium && weight != xlThick)
        throw Error(Problem::LineWeightInvalid, std::to_string(weight));
    switch (lineStyle) {
    case xlLineStyleNone: return 0;
    case 0:
    case xlContinuous:
        return weight == xlHairline ? 7 : weight == xlThin ? 1 : weight == xlMedium ? 2 : 5;
    case xlDash: return heavy(weight) ? 8 : 3;
    case xlDot: return weight == xlHairline ? 7 : 4;
    case xlDouble: return 6;
    case xlDashDot: return heavy(weight) ? 10 : 9;
    case xlDashDotDot: return heavy(weight) ? 12 : 11;
    case xlSlantDashDot: return 13;
    }
    throw Error(Problem::LineStyleInvalid, std::to_string(lineStyle));
}

int32_t borderLineStyleToExcel(uint8_t style) { return describe(style).lineStyle; }
int32_t borderWeightToExcel(uint8_t style) { return describe(style).weight; }

namespace {

enum class Side : uint8_t { Left, Right, Top, Bottom, Diagonal };

BorderLine &sideOf(Border &b, Side s)
{
    switch (s) {
    case Side::Left: return b.left;
    case Side::Right: return b.right;
    case Side::Top: return b.top;
    case Side::Bottom: return b.bottom;
    case Side::Diagonal: return b.diagonal;
    }
    return b.left;
}

void editLine(BorderLine &line, BorderProperty property, int32_t value)
{
    switch (property) {
    case BorderProperty::LineStyle: {
        const int32_t weight = line.style ? describe(line.style).weight : xlThin;
        line.style = borderStyleFromExcel(value, weight);
        break;
    }
    case BorderProperty::Weight: {
        const int32_t lineStyle = line.style ? describe(line.style).lineStyle : xlContinuous;
        line.style = borderStyleFromExcel(lineStyle, value);
        break;
    }
    case BorderProperty::ColorIndex:
        line.color = colorFromIndex(value);
        break;
    }
}

void editSide(Workbook &wb, Sheet &sheet, const CellRange &r, Side side, BorderProperty property, int32_t value,
              int32_t diagonal = 0)
{
    if (r.first.row > r.last.row || r.first.col > r.last.col)
        return;
    changeFormat(wb, sheet, r, [&](Workbook &w, CellFormat &f) {
        Border b = f.border < w.borders.size() ? w.borders[f.border] : Border{};
        BorderLine &line = sideOf(b, side);
        if (side == Side::Diagonal) {
            bool &flag = diagonal == xlDiagonalDown ? b.diagonalDown : b.diagonalUp;
            const bool other = diagonal == xlDiagonalDown ? b.diagonalUp : b.diagonalDown;
            if (property == BorderProperty::LineStyle && value == xlLineStyleNone) {
                flag = false;
                if (!other)
                    line = BorderLine{};
            } else {
                editLine(line, property, value);
                flag = line.style != 0;
            }
        } else {
            editLine(line, property, value);
        }
        f.border = w.internBorder(b);
    });
}

} // namespace

void setRangeBorder(Workbook &wb, Sheet &sheet, const CellRange &range, int32_t index, BorderProperty property,
                    int32_t value)
{
    const CellRange &r = range;
    auto rows = [&](int32_t a, int32_t b) { return CellRange{{a, r.first.col}, {b, r.last.col}}; };
    auto cols = [&](int32_t a, int32_t b) { return CellRange{{r.first.row, a}, {r.last.row, b}}; };
    switch (index) {
    case xlEdgeLeft: editSide(wb, sheet, cols(r.first.col, r.first.col), Side::Left, property, value); return;
    // the last row and column of the sheet are never shown: edges there would only
    // create a million-row sheet
    case xlEdgeRight:
        if (!coversAllColumns(r))
            editSide(wb, sheet, cols(r.last.col, r.last.col), Side::Right, property, value);
        return;
    case xlEdgeTop: editSide(wb, sheet, rows(r.first.row, r.first.row), Side::Top, property, value); return;
    case xlEdgeBottom:
        if (!coversAllRows(r))
            editSide(wb, sheet, rows(r.last.row, r.last.row), Side::Bottom, property, value);
        return;
    case xlInsideVertical:
        if (coversAllColumns(r)) { // whole rows: the row defaults carry it, the outer edges included
            editSide(wb, sheet, r, Side::Right, property, value);
            editSide(wb, sheet, r, Side::Left, property, value);
            return;
        }
        // both neighbours carry the line, so each cell shows it whoever reads it
        editSide(wb, sheet, cols(r.first.col, r.last.col - 1), Side::Right, property, value);
        editSide(wb, sheet, cols(r.first.col + 1, r.last.col), Side::Left, property, value);
        return;
    case xlInsideHorizontal:
        if (coversAllRows(r)) { // whole columns: the column defaults carry it
            editSide(wb, sheet, r, Side::Bottom, property, value);
            editSide(wb, sheet, r, Side::Top, property, value);
            return;
        }
        editSide(wb, sheet, rows(r.first.row, r.last.row - 1), Side::Bottom, property, value);
        editSide(wb, sheet, rows(r.first.row + 1, r.last.row), Side::Top, property, value);
        return;
    case xlDiagonalDown:
    case xlDiagonalUp:
        editSide(wb, sheet, r, Side::Diagonal, property, value, index);
        return;
    }
    throw Error(Problem::BorderIndexInvalid, std::to_string(index));
}

BorderLine rangeBorder(const Workbook &wb, const Sheet &sheet, const CellRange &r, int32_t index)
{
    auto border = [&](int32_t row, int32_t col) -> const Border & {
        const CellFormat &f = effectiveCellFormat(wb, sheet, row, col);
        return f.border < wb.borders.size() ? wb.borders[f.border] : wb.borders.front();
    };
    switch (index) {
    case xlEdgeLeft: return border(r.first.row, r.first.col).left;
    case xlEdgeRight: return border(r.first.row, r.last.col).right;
    case xlEdgeTop: return border(r.first.row, r.first.col).top;
    case xlEdgeBottom: return border(r.last.row, r.first.col).bottom;
    case xlInsideVertical: return r.first.col < r.last.col ? border(r.first.row, r.first.col).right : BorderLine{};
    case xlInsideHorizontal:
        return r.first.row < r.last.row ? border(r.first.row, r.first.col).bottom : BorderLine{};
    case xlDiagonalDown:
    case xlDiagonalUp: {
        const Border &b = border(r.first.row, r.first.col);
        const bool on = index == xlDiagonalDown ? b.diagonalDown : b.diagonalUp;
        return on ? b.diagonal : BorderLine{};
    }
    }
    throw Error(Problem::BorderIndexInvalid, std::to_string(index));
}

// ---------------------------------------------------------------- merges

namespace {
bool overlaps(const CellRange &a, const CellRange &b)
{
    return a.first.row <= b.last.row && b.first.row <= a.last.row && a.first.col <= b.last.col &&
           b.first.col <= a.last.col;
}
} // namespace

void mergeRange(Workbook &wb, Sheet &sheet, const CellRange &range)
{
    if (range.isSingle())
        return;
    std::erase_if(sheet.merges, [&](const CellRange &m) { return overlaps(m, range); });
    sheet.merges.push_back(range);
    // a merged area shows its top-left cell only; the others lose their values
    const int32_t lastRow = std::min(range.last.row, sheet.rowCount() - 1);
    for (int32_t r = range.first.row; r <= lastRow; ++r) {
        for (Cell &c : sheet.cellsIn(r)) {
            if (c.col < range.first.col || c.col > range.last.col || (r == range.first.row && c.col == range.first.col))
                continue;
            if (c.kind != CellKind::Empty || c.formula >= 0) {
                c.kind = CellKind::Empty;
                c.formula = -1;
                c.number = 0;
                c.text = 0;
                wb.needsRecalc = true;
            }
        }
    }
}

// ---------------------------------------------------------------- auto-fit

std::string displayText(const Workbook &wb, const Value &v, uint32_t formatIndex)
{
    switch (v.kind) {
    case CellKind::Empty: return {};
    case CellKind::Text: return v.text;
    case CellKind::Bool: return v.number != 0 ? "TRUE" : "FALSE";
    case CellKind::Error: return std::string(errorText(v.error));
    case CellKind::Number: {
        const uint32_t fmt = formatIndex < wb.formats.size() ? wb.formats[formatIndex].numFmt : 0;
        return formatNumber(v.number, wb.numFmtCode(fmt), wb.date1904);
    }
    }
    return {};
}

std::string displayText(const Workbook &wb, const Cell &cell)
{
    return displayText(wb, wb.cellValue(cell), cell.format);
}

namespace {

// Width in characters of the default font's digits, as column widths are counted.
double textWidth(const QString &text, const Font &font, const Font &defaultFont)
{
    double units = 0;
    for (QChar ch : text) {
        if (ch.isSpace())
            units += 0.5;
        else if (ch == u'.' || ch == u',' || ch == u'\'' || ch == u'|' || ch == u'i' || ch == u'l' || ch == u'!')
            units += 0.45;
        else if (ch.isUpper())
            units += 1.2;
        else
            units += 1.0;
    }
    double scale = defaultFont.size > 0 ? font.size / defaultFont.size : 1.0;
    if (font.bold)
        scale *= 1.1;
    return units * scale;
}

// Under a format with fixed decimals, the widest text of a column comes from its
// largest and its most negative number; only "General" and dates need every value.
bool widthFollowsMagnitude(std::string_view code)
{
    return toLowerUtf8(code).find("general") == std::string::npos && !isDateFormatCode(code);
}

struct NumberExtremes {
    double largest = 0;
    double smallest = 0;
    bool any = false;
};

} // namespace

void autoFitColumns(const Workbook &wb, Sheet &sheet, int32_t first, int32_t last, const FormulaValue &formulaValue)
{
    std::map<int32_t, double> widest;
    // (column, format) -> extremes, for numbers measured by magnitude
    std::map<std::pair<int32_t, uint32_t>, NumberExtremes> extremes;
    const Font &defaultFont = wb.fonts.front();
    auto fontOf = [&](uint32_t format) -> const Font & {
        const CellFormat &f = format < wb.formats.size() ? wb.formats[format] : wb.formats.front();
        return f.font < wb.fonts.size() ? wb.fonts[f.font] : defaultFont;
    };
    auto measure = [&](int32_t col, const Value &v, uint32_t format) {
        std::string shown;
        try {
            shown = displayText(wb, v, format);
        } catch (const std::exception &) {
            return;
        }
        if (shown.empty())
            return;
        double w = 0;
        for (const QString &line : QString::fromStdString(shown).split(u'\n'))
            w = std::max(w, textWidth(line, fontOf(format), defaultFont));
        double &best = widest[col];
        best = std::max(best, w);
    };
    std::map<uint32_t, bool> magnitudeFormats;
    auto byMagnitude = [&](uint32_t format) {
        auto it = magnitudeFormats.find(format);
        if (it == magnitudeFormats.end()) {
            const uint32_t numFmt = format < wb.formats.size() ? wb.formats[format].numFmt : 0;
            it = magnitudeFormats.emplace(format, widthFollowsMagnitude(wb.numFmtCode(numFmt))).first;
        }
        return it->second;
    };
    for (int32_t r = 0; r < sheet.rowCount(); ++r) {
        const auto &cells = std::as_const(sheet).row(r);
        if (cells.empty())
            continue;
        std::vector<const CellRange *> rowMerges;
        for (const CellRange &m : sheet.merges) {
            if (!m.isSingle() && r >= m.first.row && r <= m.last.row)
                rowMerges.push_back(&m);
        }
        for (const Cell &c : cells) {
            if (c.col < first || c.col > last || (c.kind == CellKind::Empty && c.formula < 0))
                continue;
            if (std::any_of(rowMerges.begin(), rowMerges.end(),
                            [&](const CellRange *m) { return c.col >= m->first.col && c.col <= m->last.col; }))
                continue;
            Value v = wb.cellValue(c);
            if (c.formula >= 0 && formulaValue)
                v = formulaValue(r, c);
            if (v.kind == CellKind::Number && byMagnitude(c.format)) {
                NumberExtremes &e = extremes[{c.col, c.format}];
                e.largest = e.any ? std::max(e.largest, v.number) : v.number;
                e.smallest = e.any ? std::min(e.smallest, v.number) : v.number;
                e.any = true;
                continue;
            }
            measure(c.col, v, c.format);
        }
    }
    for (const auto &[key, e] : extremes) {
        measure(key.first, Value::num(e.largest), key.second);
        if (e.smallest != e.largest)
            measure(key.first, Value::num(e.smallest), key.second);
    }
    // The cell's own padding, and the room LibreOffice needs beyond the text's width:
    // with less, it prints a six-digit amount under the accounting format as "###".
    constexpr double kPadding = 2.0;
    for (const auto &[col, w] : widest) {
        const double width = std::min(255.0, std::ceil((w + kPadding) * 100) / 100);
        sheet.setColumnWidth(col, col, width);
    }
}

} // namespace xl
