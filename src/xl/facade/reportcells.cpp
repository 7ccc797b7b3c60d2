#include "xl/facade/reportcells.h"

#include <algorithm>

namespace xl::automation {

ReportCellReader::ReportCellReader(const Workbook &workbook)
    : m_workbook(workbook), m_dateFormat(workbook.formats.size(), -1)
{
}

Variant ReportCellReader::value(int sheet, CellAddr at) const
{
    const Cell *c = find(sheet, at);
    if (!c)
        return {};
    return Variant::fromValue(m_workbook.reportedValue(*c), c->kind == CellKind::Number && isDate(c->format));
}

ReportCellReader::Amount ReportCellReader::amount(int sheet, CellAddr at, Rule rule) const
{
    const Cell *c = find(sheet, at);
    if (!c)
        return {};
    if (c->inCircularReference())
        return {.error = true, .code = ErrorCode::Circular};
    switch (c->kind) {
    case CellKind::Number: {
        if (rule != Rule::native && isDate(c->format))
            return {};
        const std::optional<Money> money = Money::fromDouble(c->number);
        if (!money)
            return {.outOfRange = c->number};
        return {.amount = *money};
    }
    case CellKind::Bool:
        if (rule != Rule::automation)
            return {};
        return {.amount = c->number != 0 ? Money::fromUnits(-1) : Money()};
    case CellKind::Error: return {.error = true, .code = c->error, .unreadableNumber = c->storedNumberUnreadable()};
    default: return {};
    }
}

const Cell *ReportCellReader::find(int sheet, CellAddr at) const
{
    const Sheet &cells = m_workbook.sheet(sheet);
    if (at.row < 0 || at.row >= cells.rowCount())
        return nullptr;
    const std::vector<Cell> &row = cells.row(at.row);
    if (row.empty())
        return nullptr;
    if (static_cast<size_t>(sheet) >= m_rowPosition.size())
        m_rowPosition.resize(static_cast<size_t>(m_workbook.sheetCount()));
    std::vector<uint32_t> &positions = m_rowPosition[static_cast<size_t>(sheet)];
    if (static_cast<size_t>(at.row) >= positions.size())
        positions.resize(static_cast<size_t>(at.row) + 1, 0);
    // Every cell before the position is left of the last cell asked for; a cell further
    // left, or a row changed since, is searched for from the start.
    uint32_t &i = positions[static_cast<size_t>(at.row)];
    if (i > row.size() || (i > 0 && row[i - 1].col >= at.col))
        i = 0;
    // a few steps forward, as a list in order needs, then a search
    constexpr uint32_t kSteps = 8;
    for (const uint32_t stop = std::min<uint32_t>(i + kSteps, static_cast<uint32_t>(row.size()));
         i < stop && row[i].col < at.col;)
        ++i;
    if (i < row.size() && row[i].col < at.col) {
        const auto it = std::lower_bound(row.begin() + i, row.end(), at.col,
                                         [](const Cell &c, int32_t col) { return c.col < col; });
        i = static_cast<uint32_t>(it - row.begin());
    }
    return i < row.size() && row[i].col == at.col ? &row[i] : nullptr;
}

bool ReportCellReader::isDate(uint32_t format) const
{
    if (format >= m_dateFormat.size())
        m_dateFormat.resize(format + 1, -1);
    int8_t &known = m_dateFormat[format];
    if (known < 0)
        known = m_workbook.isDateFormat(format) ? 1 : 0;
    return known == 1;
}

} // namespace xl::automation
