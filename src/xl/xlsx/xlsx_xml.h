#pragma once
// Small XML helpers shared by the .xlsx reader and writer.

#include "xl/core/error.h"

#include <pugixml.hpp>

#include <array>
#include <bit>
#include <cstring>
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

// s == literal, compared in line: the per-cell loops compare many short names (a
// comparison of a known length becomes a few word comparisons).
template <size_t N>
inline bool equalsLiteral(std::string_view s, const char (&literal)[N])
{
    return s.size() == N - 1 && std::memcmp(s.data(), literal, N - 1) == 0;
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
// there is none. parseDouble takes this way first. (In line, below: the cell reader
// calls it for nearly every value.)
inline const char *parsePlainDecimal(const char *s, const char *end, double &out);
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

    // The text must stay as it is while the cursor reads it; a zero after it (as a
    // string has) ends the scanning loops without a bounds check per character.
    explicit XmlCursor(const std::string &xml) : XmlCursor(std::string_view(xml)) {}
    explicit XmlCursor(std::string_view zeroTerminated)
        : m_begin(zeroTerminated.data()), m_pos(m_begin), m_end(m_begin + zeroTerminated.size())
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

namespace detail {

// The decimal digits at the start of [s, end) appended to `value` (wrapping around when
// there are too many, which the caller refuses); the position after them. Eight at a
// time where eight bytes can be read: report texts hold numbers of up to a dozen digits,
// and a loop per digit stalls on guessing where each run of digits ends.
[[gnu::always_inline]] inline const char *appendDigits(const char *s, const char *end, uint64_t &value)
{
    static constexpr uint64_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    constexpr uint64_t kZeros = 0x3030303030303030;
    static_assert(std::endian::native == std::endian::little, "the first character is the lowest byte");
    while (end - s >= 8) {
        uint64_t chunk;
        std::memcpy(&chunk, s, 8);
        // Byte by byte, first character lowest: each byte minus '0' is below 10 for a
        // digit; the first byte that is not a digit gets its top bit set in `other`
        // (the bytes after it may be wrong, but before it nothing borrows or carries).
        const uint64_t digits = chunk - kZeros;
        const uint64_t other = (digits | (digits + 0x7676767676767676)) & 0x8080808080808080;
        const int count = other ? std::countr_zero(other) / 8 : 8;
        if (count == 0)
            return s;
        // The digits moved to the top, zeros before them: an eight-digit number, its
        // pairs, fours and eights joined by multiplication.
        uint64_t v = digits << (8 * (8 - count));
        v = v * 10 + (v >> 8);
        v = (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
             (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
            32;
        value = value * kPowers[count] + (v & 0xFFFFFFFF);
        s += count;
        if (count < 8)
            return s;
    }
    while (s != end && static_cast<unsigned>(*s - '0') < 10)
        value = value * 10 + static_cast<uint64_t>(*s++ - '0');
    return s;
}

} // namespace detail

// The digits as an integer divided by a power of ten is exact before the one rounding
// of the division, so the result is the correctly rounded double, as from_chars would
// give, at a fraction of the cost.
[[gnu::always_inline]] inline const char *parsePlainDecimal(const char *s, const char *end, double &out)
{
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                         1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = s != end && *s == '-';
    if (negative)
        ++s;
    // Too many digits wrap the integer around; such a text is refused below.
    uint64_t mantissa = 0;
    const char *const intStart = s;
    s = detail::appendDigits(s, end, mantissa);
    const auto intDigits = s - intStart;
    ptrdiff_t decimals = 0;
    if (s != end && *s == '.') {
        const char *const fractionStart = ++s;
        s = detail::appendDigits(s, end, mantissa);
        decimals = s - fractionStart;
    }
    if (intDigits + decimals == 0 || intDigits + decimals > 15)
        return nullptr;
    const double v = static_cast<double>(mantissa) / kPowers[decimals];
    out = negative ? -v : v;
    return s;
}

} // namespace xl::xlsx
