#pragma once
// Small XML helpers shared by the .xlsx reader and writer.

#include "xl/core/error.h"

#include <pugixml.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xl::xlsx {

// Parse options for package parts: entities decoded, whitespace-only text kept where it
// is an element's only content (<t xml:space="preserve"> </t>), nothing else.
constexpr unsigned kParseOptions = pugi::parse_minimal | pugi::parse_escapes | pugi::parse_eol |
                                   pugi::parse_ws_pcdata_single;

// Character classes of the XML scanning loops, one table look-up per character.
enum XmlCharClass : uint8_t {
    kSpace = 1,     // white space between markup
    kNameEnd = 2,   // ends an element or attribute name (also a quote, which no name holds)
    kTextStop = 4,  // ends or marks text: '<', a reference, CR, the final zero
    kValueStop = 8, // the same in an attribute value, and the quotes
};

inline constexpr auto kXmlCharClass = [] {
    std::array<uint8_t, 256> t{};
    for (const char c : {' ', '\t', '\n', '\r'})
        t[static_cast<unsigned char>(c)] |= kSpace | kNameEnd;
    for (const char c : {'/', '>', '<', '=', '\0', '"', '\''})
        t[static_cast<unsigned char>(c)] |= kNameEnd;
    for (const char c : {'<', '&', '\r', '\0'})
        t[static_cast<unsigned char>(c)] |= kTextStop | kValueStop;
    for (const char c : {'"', '\''})
        t[static_cast<unsigned char>(c)] |= kValueStop;
    return t;
}();

inline bool hasXmlClass(char c, XmlCharClass cls) { return kXmlCharClass[static_cast<unsigned char>(c)] & cls; }

// s == literal, compared in line: the per-cell loops compare many short names.
template <size_t N>
inline bool equalsLiteral(std::string_view s, const char (&literal)[N])
{
    if (s.size() != N - 1)
        return false;
    for (size_t i = 0; i + 1 < N; ++i) {
        if (s[i] != literal[i])
            return false;
    }
    return true;
}

// Element or attribute name without its namespace prefix ("x:row" -> "row").
std::string_view localName(const char *name);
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

bool parseBool(std::string_view text, bool fallback = false);
double parseDouble(std::string_view text, double fallback = 0);
int64_t parseInt(std::string_view text, int64_t fallback = 0);
// The plain decimal ("-1234.56", "42": at most 15 digits, no exponent) at the start of
// [s, end), exactly as from_chars reads it, and the position after it; nullptr when
// there is none. parseDouble takes this way first.
const char *parsePlainDecimal(const char *s, const char *end, double &out);
// For pugixml's values; a null text gives the fallback.
bool parseBool(const char *text, bool fallback = false);
double parseDouble(const char *text, double fallback = 0);
int64_t parseInt(const char *text, int64_t fallback = 0);

// The value of raw XML text or an attribute value: the predefined and numeric character
// references decoded, CR LF and CR read as LF; an unknown reference stays as written.
// A view of `raw` itself when there is nothing to decode, otherwise of `scratch`.
std::string_view decodeXmlText(std::string_view raw, std::string &scratch);
// Appends the value of raw XML text to `out`.
void appendXmlText(std::string &out, std::string_view raw);

// A forward-only reader of XML for the bulky parts (cells, shared strings), where
// building a document tree costs more than everything else a reader does. Element
// nesting is checked; comments, processing instructions and a document type are passed
// over; CDATA is text. Names are as written, prefix included; texts and attribute
// values are views into the input.
class XmlCursor {
public:
    enum class Token : uint8_t { StartTag, EndTag, Text, End, Error };
    struct Attribute {
        std::string_view name;
        std::string_view raw;
        bool plain; // nothing in `raw` to decode
        std::string_view value(std::string &scratch) const { return plain ? raw : decodeXmlText(raw, scratch); }
    };

    // The text must stay as it is while the cursor reads it; its terminating zero ends
    // the scanning loops without a bounds check per character.
    explicit XmlCursor(const std::string &xml)
        : m_begin(xml.c_str()), m_pos(xml.c_str()), m_end(xml.c_str() + xml.size())
    {
    }

    Token next();
    // Of the last StartTag or EndTag; the local name is without the namespace prefix.
    std::string_view name() const { return m_name; }
    std::string_view localName() const { return m_local; }
    // Of the last StartTag: written as <name/>, so that no EndTag follows.
    bool selfClosing() const { return m_selfClosing; }
    const std::vector<Attribute> &attributes() const { return m_attributes; }
    // Of the last Text: the raw text, or a CDATA section's content verbatim.
    std::string_view text() const { return m_text; }
    bool textIsCdata() const { return m_cdata; }

    // After a StartTag: passes over the element's content and its end tag.
    bool skipElement();
    // After a StartTag: the element's text (of its own text children, decoded), its end
    // tag consumed. `out` is a view into the input or into `scratch`.
    bool readText(std::string_view &out, std::string &scratch);

    // For a reader that takes a form it knows well straight from the input: the unread
    // input (ending with a zero), and moving past what it took, whole elements only.
    // When what it took is the start tag of an element whose content the cursor is to
    // read, `enter` makes that element the open one.
    const char *position() const { return m_pos; }
    const char *inputEnd() const { return m_end; }
    void skipTo(const char *p) { m_pos = p; }
    void enter(std::string_view name) { m_open.push_back(name); }

    // Offset of the last token's first character, and of the character after it.
    size_t tokenStart() const { return static_cast<size_t>(m_tokenStart - m_begin); }
    size_t offset() const { return static_cast<size_t>(m_pos - m_begin); }
    size_t depth() const { return m_open.size(); }
    // What is wrong, after Token::Error.
    std::optional<Problem> error() const { return m_error; }

private:
    Token fail(Problem what);
    Token startTag();
    Token endTag();

    const char *m_begin;
    const char *m_pos;
    const char *m_end;
    const char *m_tokenStart = nullptr;
    std::string_view m_name;
    std::string_view m_local;
    std::string_view m_text;
    bool m_textPlain = true;
    bool m_selfClosing = false;
    bool m_cdata = false;
    std::optional<Problem> m_error;
    std::vector<Attribute> m_attributes;
    std::vector<std::string_view> m_open; // names of the elements not yet closed
};

// Cell text as OOXML stores it: _xHHHH_ stands for a character XML cannot hold.
std::string decodeEscapedText(std::string_view text);

// Appends text escaped for element content or an attribute value: characters XML 1.0
// cannot hold are dropped, and a literal _xHHHH_ is protected so that it reads back as
// written.
void appendEscaped(std::string &out, std::string_view text, bool attribute = false);
// Shortest text that reads back as the same double.
void appendNumber(std::string &out, double value);

// Package paths: "xl/worksheets/" of "xl/worksheets/sheet1.xml", the .rels part of a
// part, and a relationship target resolved against its source part's folder (percent
// escapes decoded, "." and ".." removed, no leading '/').
std::string directoryOf(std::string_view path);
std::string relsPathOf(std::string_view part);
std::string resolveTarget(std::string_view sourceDir, std::string_view target);
std::string percentDecoded(std::string_view s);

} // namespace xl::xlsx
