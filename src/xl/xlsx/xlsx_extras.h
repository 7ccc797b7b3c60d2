#pragma once
// What an .xlsx package carries that the workbook model does not interpret, kept so
// that a template read and written again loses nothing: the package parts we do not
// regenerate (theme, drawings, comments, printer settings, document properties, VBA
// project, ...) with their relationships and content types, and the raw XML of the
// workbook, sheet and style elements the model does not own, in document order.

#include "xl/core/workbook.h"

#include <string>
#include <string_view>
#include <vector>

namespace xl {

struct XlsxRelationship {
    std::string id;
    std::string type;      // full relationship type URI
    std::string target;    // as written in the source part's .rels
    bool external = false;
    // The absolute package path of an internal target, without a leading '/'; lets a
    // writer that moves the source part point to the same target.
    std::string resolved;
};

struct XlsxPart {
    std::string path;        // package path without a leading '/'
    std::string contentType; // empty when the extension's default applies
    std::string data;
};

// A child element of a regenerated part kept verbatim. `rank` is its position in the
// schema's order of children, so the writer can put it back between the elements it
// writes itself; elements the schema does not name (mc:AlternateContent) take the rank
// of the element before them.
struct XlsxRawElement {
    int rank = 0;
    std::string xml;
};

struct XlsxSheetExtras final : FormatExtras {
    std::string_view format() const override { return "xlsx"; }
    std::string rootAttributes;             // namespace declarations and mc:Ignorable, raw
    std::vector<XlsxRawElement> elements;   // sheetPr, printOptions, pageSetup, drawing, ...
    std::string sheetViews;                 // raw <sheetViews>; the writer sets selection and tabSelected
    std::string sheetFormatPr;              // raw <sheetFormatPr>; the writer sets the defaults
    std::vector<XlsxRelationship> relationships; // of the kept elements (drawing, comments, ...)
    std::string activeCellAsRead;           // lets the writer tell whether the selection moved
};

struct XlsxWorkbookExtras final : FormatExtras {
    std::string_view format() const override { return "xlsx"; }
    std::vector<XlsxPart> parts;                       // kept parts, .rels parts of kept parts included
    std::vector<std::pair<std::string, std::string>> defaultContentTypes; // extension, type
    std::vector<XlsxRelationship> packageRelationships;  // _rels/.rels without the main document
    std::vector<XlsxRelationship> workbookRelationships; // theme, VBA project, external links, ...
    // workbook.xml
    std::string workbookRootAttributes;
    std::vector<XlsxRawElement> workbookElements;      // fileVersion, workbookProtection, extLst, ...
    std::string workbookPr;                            // raw; the writer sets date1904
    std::string bookViews;                             // raw; the writer sets activeTab and firstSheet
    std::string calcPr;                                // raw; the writer asks for a full calculation
    // The cell metadata record (cm, from 1) of the kept metadata part that marks a
    // dynamic-array formula; 0 when the part has none.
    uint32_t dynamicArrayCellMetadata = 0;
    // styles.xml
    std::string stylesRootAttributes;
    std::vector<XlsxRawElement> styleElements;         // dxfs, tableStyles, extLst (after cellStyles)
    std::string cellStyles;                            // raw <cellStyles> (names of the style XFs)
};

} // namespace xl
