#include "engine_alt/nativecells.h"

#include "model/cellfindings.h"
#include "model/cellhelpers.h"

namespace engine_alt {

NativeCells::Amount NativeCells::amount(int32_t sheet, int row, int column) const
{
    const xl::Workbook &wb = m_book.workbook();
    const xl::Cell *cell = wb.sheet(sheet - 1).find(row - 1, column - 1);
    if (!cell)
        return {};
    switch (cell->kind) {
    case xl::CellKind::Number: {
        if (const std::optional<xl::Money> money = xl::Money::fromDouble(cell->number))
            return {*money, std::nullopt};
        const xl::native::NativeRange range = m_book.Sheets().Item(sheet).Cells(row, column);
        return {xl::Money(), model::outOfRangeMessage(tx::NativeCellAddress(range), cell->number)};
    }
    case xl::CellKind::Error: {
        const xl::native::NativeRange range = m_book.Sheets().Item(sheet).Cells(row, column);
        return {xl::Money(), model::badValueMessage(tx::NativeCellAddress(range), tx::NativeCellErrorText(range))};
    }
    default: return {};
    }
}

} // namespace engine_alt
