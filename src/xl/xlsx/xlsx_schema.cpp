/*
 * Maps child element local names of the worksheet, workbook and styles parts to their position in
 * a fixed order list, so callers can compare ranks to place elements, with -1 for unknown names.
 * It also extracts the last path segment of a relationship type string.
 */
#include "xl/xlsx/xlsx_schema.h"

#include <array>

namespace xl::xlsx {

namespace {

// A linear scan that returns the first index whose entry equals name, or -1 when nothing matches.
template <size_t N>
int rankIn(const std::array<std::string_view, N> &order, std::string_view name)
{
    for (size_t i = 0; i < N; ++i) {
        if (order[i] == name)
            return static_cast<int>(i);
    }
    return -1;
}

// The trailing empty entry is never matched, because worksheetChildRank rejects empty names before
// searching.
constexpr std::array<std::string_view, 40> kWorksheetOrder = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
    "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
    "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations",
    "hyperlinks", "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks",
    "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing",
    "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls", "webPublishItems", "tableParts",
    "extLst", "",
};

constexpr std::array<std::string_view, 19> kWorkbookOrder = {
    "fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews", "sheets",
    "functionGroups", "externalReferences", "definedNames", "calcPr", "oleSize", "customWorkbookViews",
    "pivotCaches", "smartTagPr", "smartTagTypes", "webPublishing", "fileRecoveryPr", "webPublishObjects",
    "extLst",
};

constexpr std::array<std::string_view, 11> kStylesOrder = {
    "numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs", "cellStyles", "dxfs",
    "tableStyles", "colors", "extLst",
};

} // namespace

std::string_view relTypeSuffix(std::string_view type)
{
    // With no slash the whole type is returned, and a trailing slash yields an empty view, so
    // "a/b/" gives "".
    const auto slash = type.rfind('/');
    return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

int worksheetChildRank(std::string_view localName)
{
    // Without this check an empty name would rank 39 by matching the final empty entry.
    return localName.empty() ? -1 : rankIn(kWorksheetOrder, localName);
}
int workbookChildRank(std::string_view localName) { return rankIn(kWorkbookOrder, localName); }
int stylesChildRank(std::string_view localName) { return rankIn(kStylesOrder, localName); }

} // namespace xl::xlsx
