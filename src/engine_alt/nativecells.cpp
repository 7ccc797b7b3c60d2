#include "engine_alt/nativecells.h"

#include "model/cellfindings.h"
#include "model/cellhelpers.h"

namespace engine_alt {

NativeCells::NativeCells(const xl::native::NativeWorkbook &book) : m_book(book), m_cells(book.workbook()) {}

NativeCells::Amount NativeCells::amount(int32_t sheet, int row, int column) const
{
    const xl::automation::ReportCellReader::Amount a =
        m_cells.amount(sheet - 1, {row - 1, column - 1}, /*asNative=*/true);
    if (!a.error && !a.outOfRange)
        return {a.amount, std::nullopt};
    // The finding names the cell the way the native library does ("O14", its error text).
    const xl::native::NativeRange range = m_book.Sheets().Item(sheet).Cells(row, column);
    const QString address = tx::NativeCellAddress(range);
    if (a.error)
        return {xl::Money(), model::badValueMessage(address, tx::NativeCellErrorText(range))};
    return {xl::Money(), model::outOfRangeMessage(address, *a.outOfRange)};
}

} // namespace engine_alt
