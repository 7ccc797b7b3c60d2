#pragma once
// Small XML helpers shared by the .xlsx reader and writer.

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace xl::xlsx {

// Parse options for package parts: entities decoded, whitespace-only text kept where it
// is an element's only content (<t xml:space="preserve"> </t>), nothing else.
constexpr unsigned kParseOptions = pugi::parse_minimal | pugi::parse_escapes | pugi::parse_eol |
                                   pugi::parse_ws_pcdata_single;

// Element or attribute name without its namespace prefix ("x:row" -> "row").
std::string_view localName(const char *name);
// True when an element or attribute name is `local`, with or without a prefix; cheap
// enough for the per-cell loop.
inline bool hasLocalName(const char *name, std::string_view local)
{
    size_t i = 0;
    while (i < local.size() && name[i] == local[i])
        ++i;
    if (i == local.size() && name[i] == 0)
        return true;
    return localName(name) == local;
}
// First child element with that local name; an empty handle when none.
pugi::xml_node child(pugi::xml_node parent, std::string_view local);
// Attribute by local name (r:id, x:id, id...); an empty handle when none.
pugi::xml_attribute attribute(pugi::xml_node node, std::string_view local);
// The element printed verbatim (attributes and children as read).
std::string rawXml(pugi::xml_node node);
// Every attribute of the element as ` name="value"`, escaped.
std::string rawAttributes(pugi::xml_node node);
// Attributes for the root element of a regenerated part: the kept ones, plus the main
// namespace as the default (a source may have bound it to a prefix) and, when asked
// for, the relationship namespace.
std::string rootAttributes(std::string_view kept, bool withRelationships);
// Parses the first element of a raw fragment into `doc`; an empty handle on failure.
pugi::xml_node parseFragment(pugi::xml_document &doc, std::string_view xml);

bool parseBool(const char *text, bool fallback = false);
double parseDouble(const char *text, double fallback = 0);
int64_t parseInt(const char *text, int64_t fallback = 0);

// Cell text as OOXML stores it: _xHHHH_ stands for a character XML cannot hold.
std::string decodeEscapedText(std::string_view text);

// Appends text escaped for element content or an attribute value: characters XML 1.0
// cannot hold are dropped, and a literal _xHHHH_ is protected so that it reads back as
// written.
void appendEscaped(std::string &out, std::string_view text, bool attribute = false);
// Shortest text that reads back as the same double.
void appendNumber(std::string &out, double value);

// Column widths: the file stores characters plus cell padding (Excel's 9.140625 for a
// standard column of a 7-pixel digit font); the model keeps the width a user sets and
// sees (8.43).
double fileWidthToChars(double fileWidth);
double charsToFileWidth(double chars);

// Package paths: "xl/worksheets/" of "xl/worksheets/sheet1.xml", the .rels part of a
// part, and a relationship target resolved against its source part's folder (percent
// escapes decoded, "." and ".." removed, no leading '/').
std::string directoryOf(std::string_view path);
std::string relsPathOf(std::string_view part);
std::string resolveTarget(std::string_view sourceDir, std::string_view target);
std::string percentDecoded(std::string_view s);

} // namespace xl::xlsx
