#pragma once
// The codes chosen for each summary and where the template carries them: a selection
// lists the codes in the order the user gave them, each with its index entry (its
// template row and name, and later one item per report), or none when no template row
// carries the code.

#include "model/convdata.h"
#include "model/layout.h"
#include "model/settings.h"
#include "xl/automation.h"

#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace engine {

template <class Item>
struct TSelection {
    struct Code {
        QString code;
        std::unique_ptr<model::TIndexEntry<Item>> entry; // null: the template has no row for it
    };
    std::vector<Code> codes;

    // The first code equal to `code` without regard to letter case, or null.
    Code *find(const QString &code)
    {
        for (Code &c : codes)
            if (c.code.compare(code, Qt::CaseInsensitive) == 0)
                return &c;
        return nullptr;
    }
};

// The ten summaries that list codes, in the order their selections are loaded.
enum class SelectionKind { Smetki, Bal, Ret, Ra, Nf, DES, DMP, IB, MB, Income };
constexpr int kSelectionKindCount = 10;

struct SelectionKindInfo {
    SelectionKind selection;
    model::SheetKind sheet;     // the sheet its codes stand on
    int codeColumn;             // 1-based
    bool padded;                // codes shorter than four characters take leading zeros
};
const SelectionKindInfo &selectionKindInfo(SelectionKind kind);
// The rows the codes of a selection are looked for on (the income statement's are fixed).
std::pair<int, int> selectionRows(const model::PeriodSettings &settings, SelectionKind kind);

// Comma text as the main window keeps a code list; a code given twice is kept once,
// since the summaries name sheets and files after the code.
QStringList selectionCodes(const QString &commaText);

template <class Item>
TSelection<Item> makeSelection(const QString &commaText)
{
    TSelection<Item> selection;
    for (const QString &code : selectionCodes(commaText))
        selection.codes.push_back({code, nullptr});
    return selection;
}

// A code of the template row `row` as it is compared with the selection.
QString templateRowCode(const xl::automation::ExcelWorksheet &sheet, int row, const SelectionKindInfo &info);
// The name a code's entry takes from the template row.
QString templateRowName(const xl::automation::ExcelWorksheet &sheet, int row, SelectionKind kind);

// Finds the template rows of the selected codes: the last row carrying a code wins.
template <class Item>
void indexSelection(TSelection<Item> &selection, const xl::automation::ExcelWorkbook &templateBook,
                    const model::PeriodSettings &settings, SelectionKind kind)
{
    const SelectionKindInfo &info = selectionKindInfo(kind);
    const xl::automation::ExcelWorksheet sheet = templateBook.Worksheets()(settings.sheet(info.sheet).name);
    const auto [first, last] = selectionRows(settings, kind);
    for (int row = first; row <= last; ++row) {
        typename TSelection<Item>::Code *code = selection.find(templateRowCode(sheet, row, info));
        if (!code)
            continue;
        auto entry = std::make_unique<model::TIndexEntry<Item>>();
        entry->row = row;
        entry->name = templateRowName(sheet, row, kind);
        code->entry = std::move(entry);
    }
}

} // namespace engine
