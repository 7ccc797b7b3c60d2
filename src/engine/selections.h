#pragma once
// Where the template carries the codes chosen for each summary.

#include "engine/outputkinds.h"
#include "engine/selection.h"
#include "model/layout.h"
#include "model/settings.h"
#include "xl/facade/automation.h"

#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace engine {

// The rows the codes of a summary are looked for on (the income statement's are fixed).
std::pair<int, int> selectionRows(const model::PeriodSettings &settings, const OutputKind &kind);

// A code of the template row `row` as it is compared with the selection.
QString templateRowCode(const xl::automation::ExcelWorksheet &sheet, int row, const OutputKind &kind);
// The name a code's entry takes from the template row.
QString templateRowName(const xl::automation::ExcelWorksheet &sheet, int row, const OutputKind &kind);

// Finds the template rows of the selected codes: the last row carrying a code wins.
template <class Item>
void indexSelection(TSelection<Item> &selection, const xl::automation::ExcelWorkbook &templateBook,
                    const model::PeriodSettings &settings, const OutputKind &kind)
{
    const xl::automation::ExcelWorksheet sheet = templateBook.Worksheets()(settings.sheet(*kind.sheet).name);
    const auto [first, last] = selectionRows(settings, kind);
    for (int row = first; row <= last; ++row) {
        typename TSelection<Item>::Code *code = selection.find(templateRowCode(sheet, row, kind));
        if (!code)
            continue;
        auto entry = std::make_unique<model::TIndexEntry<Item>>();
        entry->row = row;
        entry->name = templateRowName(sheet, row, kind);
        code->entry = std::move(entry);
    }
}

} // namespace engine
