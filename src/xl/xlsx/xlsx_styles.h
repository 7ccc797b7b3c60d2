#pragma once
// styles.xml: number formats, fonts, fills, borders and cell formats.

#include "xl/core/workbook.h"
#include "xl/xlsx/xlsx_extras.h"

#include <pugixml.hpp>

#include <string>
#include <vector>

namespace xl::xlsx {

// Replaces the workbook's style tables with those of <styleSheet>, index for index, and
// keeps the elements the model does not own (dxfs, cellStyles, ...) in `extras`.
void readStyles(pugi::xml_node styleSheet, Workbook &wb, XlsxWorkbookExtras &extras);

struct StylesOutput {
    std::string xml;
    std::vector<uint32_t> formatIndex; // model cell format -> xf index written
};

// Writes the workbook's styles with equal fonts, fills, borders, number formats and
// cell formats merged; `extras` (may be null) supplies the kept elements.
StylesOutput writeStyles(const Workbook &wb, const XlsxWorkbookExtras *extras);

} // namespace xl::xlsx
