#pragma once
// Names and orders the OOXML schemas fix: relationship and content types, and the
// order of the children of <worksheet>, <workbook> and <styleSheet>.

#include <string_view>

namespace xl::xlsx {

// Relationship types are compared by their last segment so that both the transitional
// (http://schemas.openxmlformats.org/...) and the strict (http://purl.oclc.org/...) forms match.
std::string_view relTypeSuffix(std::string_view type);

inline constexpr std::string_view kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view kRelWorksheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr std::string_view kRelStyles =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr std::string_view kRelSharedStrings =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr std::string_view kRelSheetMetadata =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sheetMetadata";
inline constexpr std::string_view kRelHyperlink =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
inline constexpr std::string_view kNsMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kNsRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

inline constexpr std::string_view kTypeWorkbook =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr std::string_view kTypeWorkbookMacro = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
inline constexpr std::string_view kTypeWorksheet =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr std::string_view kTypeStyles =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr std::string_view kTypeSharedStrings =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr std::string_view kTypeSheetMetadata =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml";
inline constexpr std::string_view kTypeRelationships = "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr std::string_view kRelCustomProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties";
inline constexpr std::string_view kTypeCustomProperties =
    "application/vnd.openxmlformats-officedocument.custom-properties+xml";
inline constexpr std::string_view kNamespaceCustomProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
inline constexpr std::string_view kNamespaceDocPropsVTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
// The format id every user-defined property carries.
inline constexpr std::string_view kUserDefinedPropertiesId = "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}";
inline constexpr std::string_view kTypeVbaProject = "application/vnd.ms-office.vbaProject";

// Position of a child element in its parent's schema order; -1 for names the schema
// does not list there (extension wrappers such as mc:AlternateContent).
int worksheetChildRank(std::string_view localName);
int workbookChildRank(std::string_view localName);
int stylesChildRank(std::string_view localName);

} // namespace xl::xlsx
