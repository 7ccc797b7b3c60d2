#include "xl/facade/automation.h"
#include "xl/core/text_join.h"

#include "xl/facade/automation_p.h"
#include "xl/core/error.h"
#include "xl/formula/formula.h"

namespace xl::automation {

using detail::qstr;
using detail::utf8;

namespace {

// Every cell of a range, row by row; whole columns stop at the last stored row, since
// writing a value into a million empty cells is never what a caller means.
template <typename F>
void forEachCell(const Sheet &sheet, const CellRange &r, F &&f)
{
    int32_t lastRow = r.last.row;
    if (coversAllRows(r))
        lastRow = std::min(lastRow, std::max(r.first.row, sheet.rowCount() - 1));
    int32_t lastCol = r.last.col;
    if (coversAllColumns(r)) {
        const auto used = sheet.usedRange();
        lastCol = used ? std::max(r.first.col, used->last.col) : r.first.col;
    }
    for (int32_t row = r.first.row; row <= lastRow; ++row) {
        for (int32_t col = r.first.col; col <= lastCol; ++col)
            f(row, col);
    }
}

std::string wholeAddress(const CellRange &r)
{
    if (coversAllRows(r) && !coversAllColumns(r))
        return joined({"$", columnLetters(r.first.col + 1), ":$", columnLetters(r.last.col + 1)});
    if (coversAllColumns(r) && !coversAllRows(r))
        return joined({"$", std::to_string(r.first.row + 1), ":$", std::to_string(r.last.row + 1)});
    return formatA1Range(r, true);
}

std::string checkedFormula(std::string_view text, RefStyle style, CellAddr base)
{
    const ParseResult p = parseFormula(text, style, base);
    if (!p.ok())
        throw Error(Problem::FormulaInvalid, std::string(text), {.offset = static_cast<int64_t>(p.errorOffset)});
    return formulaToText(*p.node);
}

} // namespace

Workbook &ExcelRange::book() const { return m_book->book(); }
int32_t ExcelRange::sheetIndex() const { return m_book->indexOf(m_sheet); }

Variant ExcelRange::Value() const
{
    Workbook &wb = book();
    const Sheet &s = wb.sheet(sheetIndex());
    const Cell *c = s.find(m_range.first.row, m_range.first.col);
    if (!c)
        return {};
    if (c->formula >= 0 && wb.needsRecalc) {
        recalculate(wb, FormulaLocale::bulgarian());
        c = s.find(m_range.first.row, m_range.first.col);
    }
    return Variant::fromValue(wb.reportedValue(*c), c->kind == CellKind::Number && wb.isDateFormat(c->format));
}

void ExcelRange::setValue(const Variant &v)
{
    if (v.isText() && v.text().startsWith(u'=') && v.text().size() > 1) {
        setFormula(v.text());
        return;
    }
    setLiteral(v);
}

void ExcelRange::setLiteral(const Variant &v)
{
    Workbook &wb = book();
    const int32_t si = sheetIndex();
    const xl::Value value = v.isText() && v.text().isEmpty() ? xl::Value::empty() : v.toValue();
    forEachCell(wb.sheet(si), m_range, [&](int32_t row, int32_t col) { wb.setValue(si, row, col, value); });
    if (v.isDate()) {
        // a date written into a General cell takes a date format, as it would in Excel
        changeFormat(wb, wb.sheet(si), m_range, [](Workbook &, CellFormat &f) {
            if (f.numFmt == 0)
                f.numFmt = 14;
        });
    }
    m_book->dirty = true;
}

QString ExcelRange::Formula() const
{
    Workbook &wb = book();
    const int32_t si = sheetIndex();
    const std::string f = wb.formulaText(si, m_range.first.row, m_range.first.col);
    if (!f.empty())
        return u'=' + qstr(f);
    const Variant v = Value();
    if (v.isText())
        return v.text();
    if (v.isEmpty())
        return {};
    return qstr(displayText(wb, *wb.sheet(si).find(m_range.first.row, m_range.first.col)));
}

void ExcelRange::setFormula(const QString &a1)
{
    if (!a1.startsWith(u'=')) {
        setValue(Variant(a1));
        return;
    }
    Workbook &wb = book();
    const int32_t si = sheetIndex();
    const std::string base = checkedFormula(utf8(a1), RefStyle::A1, m_range.first);
    forEachCell(wb.sheet(si), m_range, [&](int32_t row, int32_t col) {
        const int32_t dr = row - m_range.first.row, dc = col - m_range.first.col;
        wb.setFormula(si, row, col, dr == 0 && dc == 0 ? base : shiftFormula(base, dr, dc));
    });
    m_book->dirty = true;
}

void ExcelRange::setFormulaR1C1(const QString &r1c1)
{
    if (!r1c1.startsWith(u'=')) {
        setValue(Variant(r1c1));
        return;
    }
    Workbook &wb = book();
    const int32_t si = sheetIndex();
    const std::string text = utf8(r1c1);
    forEachCell(wb.sheet(si), m_range, [&](int32_t row, int32_t col) {
        wb.setFormula(si, row, col, checkedFormula(text, RefStyle::R1C1, {row, col}));
    });
    m_book->dirty = true;
}

QString ExcelRange::Address() const
{
    book();
    return qstr(wholeAddress(m_range));
}

QString ExcelRange::Text() const
{
    Workbook &wb = book();
    Value(); // brings formula results up to date
    const Cell *c = wb.sheet(sheetIndex()).find(m_range.first.row, m_range.first.col);
    return c ? qstr(displayText(wb, *c)) : QString();
}

bool ExcelRange::Locked() const
{
    Workbook &wb = book();
    return effectiveCellFormat(wb, wb.sheet(sheetIndex()), m_range.first.row, m_range.first.col).locked;
}

void ExcelRange::setLocked(bool locked)
{
    Workbook &wb = book();
    changeFormat(wb, wb.sheet(sheetIndex()), m_range, [&](Workbook &, CellFormat &f) { f.locked = locked; });
    m_book->dirty = true;
}

QString ExcelRange::NumberFormat() const
{
    Workbook &wb = book();
    return qstr(wb.numFmtCode(effectiveCellFormat(wb, wb.sheet(sheetIndex()), m_range.first.row, m_range.first.col).numFmt));
}

void ExcelRange::setNumberFormat(const QString &code)
{
    Workbook &wb = book();
    const std::string c = utf8(code);
    const uint32_t id = c.empty() || equalsNoCase(c, "General") ? 0 : wb.internNumFmt(c);
    changeFormat(wb, wb.sheet(sheetIndex()), m_range, [&](Workbook &, CellFormat &f) { f.numFmt = id; });
    m_book->dirty = true;
}

int32_t ExcelRange::HorizontalAlignment() const
{
    Workbook &wb = book();
    return hAlignToExcel(effectiveCellFormat(wb, wb.sheet(sheetIndex()), m_range.first.row, m_range.first.col).hAlign);
}

void ExcelRange::setHorizontalAlignment(int32_t align)
{
    Workbook &wb = book();
    const HAlign a = hAlignFromExcel(align);
    changeFormat(wb, wb.sheet(sheetIndex()), m_range, [&](Workbook &, CellFormat &f) { f.hAlign = a; });
    m_book->dirty = true;
}

int32_t ExcelRange::VerticalAlignment() const
{
    Workbook &wb = book();
    return vAlignToExcel(effectiveCellFormat(wb, wb.sheet(sheetIndex()), m_range.first.row, m_range.first.col).vAlign);
}

void ExcelRange::setVerticalAlignment(int32_t align)
{
    Workbook &wb = book();
    const VAlign a = vAlignFromExcel(align);
    changeFormat(wb, wb.sheet(sheetIndex()), m_range, [&](Workbook &, CellFormat &f) { f.vAlign = a; });
    m_book->dirty = true;
}

void ExcelRange::Merge()
{
    Workbook &wb = book();
    mergeRange(wb, wb.sheet(sheetIndex()), m_range);
    m_book->dirty = true;
}

bool ExcelRange::MergeCells() const
{
    Workbook &wb = book();
    for (const CellRange &m : wb.sheet(sheetIndex()).merges) {
        if (m.contains(m_range.first) && m.contains(m_range.last))
            return true;
    }
    return false;
}

void ExcelRange::Select()
{
    book();
    ExcelWorksheet(m_book, m_sheet).Activate();
    if (auto app = m_book->app.lock())
        app->selection = *this;
    book().sheet(sheetIndex()).activeCell = m_range.first;
}

ExcelFont ExcelRange::Font() const
{
    book();
    return ExcelFont(*this);
}

ExcelBorder ExcelRange::Borders(int32_t index) const
{
    book();
    if (index < excel::xlDiagonalDown || index > excel::xlInsideHorizontal)
        throw Error(Problem::BorderIndexInvalid, std::to_string(index));
    return ExcelBorder(*this, index);
}

double ExcelRange::ColumnWidth() const
{
    Workbook &wb = book();
    return wb.sheet(sheetIndex()).columnWidth(m_range.first.col);
}

void ExcelRange::setColumnWidth(double characters)
{
    Workbook &wb = book();
    if (characters < 0 || characters > 255)
        throw Error(Problem::ColumnWidthInvalid, std::to_string(characters));
    wb.sheet(sheetIndex()).setColumnWidth(m_range.first.col, m_range.last.col, characters);
    m_book->dirty = true;
}

ExcelRange ExcelRange::EntireColumn() const
{
    book();
    return ExcelRange(m_book, m_sheet, {{0, m_range.first.col}, {kMaxRows - 1, m_range.last.col}});
}

void ExcelRange::AutoFit()
{
    Workbook &wb = book();
    const int32_t si = sheetIndex();
    Sheet &s = wb.sheet(si);
    FormulaValue fresh;
    // A formula reaching into another sheet (a contents sheet showing each sheet's
    // totals) would read that sheet's stale results; such a sheet is fitted once, after
    // the others, so recalculating the whole workbook for it stays linear.
    if (wb.needsRecalc && std::any_of(s.formulas.begin(), s.formulas.end(), [](const auto &f) {
            return f.text.str().find('!') != std::string::npos;
        }))
        recalculate(wb, FormulaLocale::bulgarian());
    if (wb.needsRecalc) {
        // Widths follow what formula cells show. Recalculating the whole workbook for
        // every fitted sheet would make a many-sheet summary quadratic; the formulas of
        // this sheet are evaluated on their own instead (their inputs are the values
        // just written), and the workbook still recalculates before it is read or saved.
        fresh = [&](int32_t row, const Cell &c) {
            struct StillStale {
                Workbook &wb;
                ~StillStale() { wb.needsRecalc = true; }
            } restore{wb};
            wb.needsRecalc = false;
            return evaluateFormula(wb, si, s.formulas.at(static_cast<size_t>(c.formula)).text.str(), {row, c.col},
                                   FormulaLocale::bulgarian());
        };
    }
    autoFitColumns(wb, s, m_range.first.col, m_range.last.col, fresh);
    m_book->dirty = true;
}

int64_t ExcelRange::Count() const
{
    return int64_t(m_range.last.row - m_range.first.row + 1) * int64_t(m_range.last.col - m_range.first.col + 1);
}

ExcelRange ExcelRange::Cells(int32_t row, int32_t column) const
{
    book();
    const int32_t r = m_range.first.row + row - 1, c = m_range.first.col + column - 1;
    if (r < 0 || r >= kMaxRows || c < 0 || c >= kMaxCols)
        throw Error(Problem::CellOutsideRange, std::to_string(row) + ", " + std::to_string(column));
    return ExcelRange(m_book, m_sheet, {{r, c}, {r, c}});
}

// ---------------------------------------------------------------- Font

namespace {

const xl::Font &fontAt(const Workbook &wb, const Sheet &s, CellAddr a)
{
    const CellFormat &f = effectiveCellFormat(wb, s, a.row, a.col);
    return f.font < wb.fonts.size() ? wb.fonts[f.font] : wb.fonts.front();
}

void changeFont(Workbook &wb, Sheet &s, const CellRange &r, const std::function<void(xl::Font &)> &change)
{
    changeFormat(wb, s, r, [&](Workbook &w, CellFormat &f) {
        xl::Font font = f.font < w.fonts.size() ? w.fonts[f.font] : w.fonts.front();
        change(font);
        f.font = w.internFont(font);
    });
}

} // namespace

bool ExcelFont::Bold() const
{
    Workbook &wb = m_range.book();
    return fontAt(wb, wb.sheet(m_range.sheetIndex()), m_range.m_range.first).bold;
}

void ExcelFont::setBold(bool bold)
{
    Workbook &wb = m_range.book();
    changeFont(wb, wb.sheet(m_range.sheetIndex()), m_range.m_range, [&](xl::Font &f) { f.bold = bold; });
}

double ExcelFont::Size() const
{
    Workbook &wb = m_range.book();
    return fontAt(wb, wb.sheet(m_range.sheetIndex()), m_range.m_range.first).size;
}

void ExcelFont::setSize(double points)
{
    if (points < 1 || points > 409)
        throw Error(Problem::FontSizeInvalid, std::to_string(points));
    Workbook &wb = m_range.book();
    changeFont(wb, wb.sheet(m_range.sheetIndex()), m_range.m_range, [&](xl::Font &f) { f.size = points; });
}

int32_t ExcelFont::ColorIndex() const
{
    Workbook &wb = m_range.book();
    return colorToIndex(wb, fontAt(wb, wb.sheet(m_range.sheetIndex()), m_range.m_range.first).color);
}

void ExcelFont::setColorIndex(int32_t index)
{
    Workbook &wb = m_range.book();
    const xl::Color c = colorFromIndex(index);
    changeFont(wb, wb.sheet(m_range.sheetIndex()), m_range.m_range, [&](xl::Font &f) { f.color = c; });
}

int32_t ExcelFont::Color() const
{
    Workbook &wb = m_range.book();
    return colorToBgr(wb, fontAt(wb, wb.sheet(m_range.sheetIndex()), m_range.m_range.first).color);
}

void ExcelFont::setColor(int32_t bgr)
{
    Workbook &wb = m_range.book();
    const xl::Color c = colorFromBgr(bgr);
    changeFont(wb, wb.sheet(m_range.sheetIndex()), m_range.m_range, [&](xl::Font &f) { f.color = c; });
}

// ---------------------------------------------------------------- Borders

int32_t ExcelBorder::LineStyle() const
{
    Workbook &wb = m_range.book();
    return borderLineStyleToExcel(rangeBorder(wb, wb.sheet(m_range.sheetIndex()), m_range.m_range, m_index).style);
}

void ExcelBorder::setLineStyle(int32_t style)
{
    Workbook &wb = m_range.book();
    setRangeBorder(wb, wb.sheet(m_range.sheetIndex()), m_range.m_range, m_index, BorderProperty::LineStyle, style);
}

int32_t ExcelBorder::Weight() const
{
    Workbook &wb = m_range.book();
    return borderWeightToExcel(rangeBorder(wb, wb.sheet(m_range.sheetIndex()), m_range.m_range, m_index).style);
}

void ExcelBorder::setWeight(int32_t weight)
{
    Workbook &wb = m_range.book();
    setRangeBorder(wb, wb.sheet(m_range.sheetIndex()), m_range.m_range, m_index, BorderProperty::Weight, weight);
}

int32_t ExcelBorder::ColorIndex() const
{
    Workbook &wb = m_range.book();
    return colorToIndex(wb, rangeBorder(wb, wb.sheet(m_range.sheetIndex()), m_range.m_range, m_index).color);
}

void ExcelBorder::setColorIndex(int32_t index)
{
    Workbook &wb = m_range.book();
    setRangeBorder(wb, wb.sheet(m_range.sheetIndex()), m_range.m_range, m_index, BorderProperty::ColorIndex, index);
}

} // namespace xl::automation
