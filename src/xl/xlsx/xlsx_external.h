#pragma once
// The external-link parts of an .xlsx package: the other workbooks formulas refer to and
// the values the package keeps of their cells.

#include "xl/core/workbook.h"
#include "xl/xlsx/xlsx_extras.h"

namespace xl::xlsx {

// Fills Workbook::externalBooks from the kept <externalReferences> element and its
// externalLink parts, one book per reference in order ([1] first). A part that is
// missing or damaged gives a book without values: its references then show #REF!.
void readExternalLinks(Workbook &wb, const XlsxWorkbookExtras &extras);

} // namespace xl::xlsx
