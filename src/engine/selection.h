#pragma once
// The codes chosen for a summary: a selection lists the codes in the order the user
// gave them, each with its index entry (its template row and name, and later one item
// per report), or none when no template row carries the code.

#include "model/convdata.h"

#include <QString>
#include <QStringList>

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

} // namespace engine
