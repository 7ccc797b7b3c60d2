#pragma once
// The document's own text properties in a compound file: the user-defined section of the
// "\005DocumentSummaryInformation" stream (a property set), as spreadsheet programs show
// them under the file's custom properties.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xl {

using TextProperties = std::vector<std::pair<std::string, std::string>>; // name, value; UTF-8

// The stream's content: an empty document summary section and a user-defined section
// holding the properties as Unicode texts.
std::string writeDocumentSummaryStream(const TextProperties &properties);
// The text properties of the stream's user-defined section; none where the stream has no
// such section or it is damaged (the properties only describe the file: a workbook is
// read whatever they hold).
TextProperties readDocumentSummaryStream(std::string_view stream);

inline constexpr std::string_view kDocumentSummaryStream = "\005DocumentSummaryInformation";

} // namespace xl
