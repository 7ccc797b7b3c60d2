/*
 * Helpers for reading and writing spreadsheet XML parts: pugixml lookups that ignore namespace
 * prefixes, lenient bool and number parsing, text escaping for output (including the _xHHHH_
 * convention), package path and relationship target resolution, and XmlCursor, a streaming
 * tokenizer over a zero-terminated buffer. XmlCursor::next yields start tags, end tags and text
 * one at a time, keeping open element names on m_open so each end tag must match the innermost
 * one. After fail records a problem and moves m_pos to m_end, every later next returns Error.
 * readText and skipElement are meant to be called right after a StartTag, and consume through that
 * element's end tag.
 */
#include "xl/xlsx/xlsx_xml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstring>
#include <vector>

namespace xl::xlsx {

namespace {

// A pugixml writer that appends every chunk pugixml prints onto the referenced string; it holds a
// reference, so the string must outlive it.
struct StringWriter final : pugi::xml_writer {
    std::string &out;
    explicit StringWriter(std::string &o) : out(o) {}
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

// ASCII hex digits only, either case.
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True when the seven characters at i form _xHHHH_ with four hex digits, e.g. "_x000D_"; the
// length check comes first, so no index past the end is read.
bool isEscapeAt(std::string_view text, size_t i)
{
    return i + 7 <= text.size() && text[i] == '_' && text[i + 1] == 'x' && isHex(text[i + 2]) &&
           isHex(text[i + 3]) && isHex(text[i + 4]) && isHex(text[i + 5]) && text[i + 6] == '_';
}

// The UTF-8 bytes of a code point written at `w`; the position after them.
char *writeUtf8(char *w, uint32_t cp)
{
    // Picks one to four bytes by range; e.g. 0x44F takes the two-byte branch and becomes 0xD1
    // 0x8F. The value is encoded as given, so callers filter what they pass, and `w` needs room
    // for four bytes.
    if (cp < 0x80) {
        *w++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *w++ = static_cast<char>(0xC0 | (cp >> 6));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *w++ = static_cast<char>(0xE0 | (cp >> 12));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | (cp >> 18));
        *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return w;
}

void appendUtf8(std::string &out, uint32_t cp)
{
    // Four bytes hold the longest sequence writeUtf8 produces.
    char bytes[4];
    out.append(bytes, writeUtf8(bytes, cp));
}

// Length of a valid UTF-8 sequence of a character XML 1.0 allows at s[i]; 0 when the
// bytes there are not such a character.
size_t xmlCharLength(std::string_view s, size_t i)
{
    // In ASCII only tab, LF, CR and 0x20 upward pass; other control bytes, including zero, give 0.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80)
        return (b0 >= 0x20 || b0 == 0x09 || b0 == 0x0A || b0 == 0x0D) ? 1 : 0;
    size_t len = 0;
    uint32_t cp = 0;
    // The lead byte fixes the length and the first payload bits; a lone continuation byte
    // (10xxxxxx) or a byte from 0xF8 up falls to the final else.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected rather than read past it.
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects longer forms of short values, e.g. C0 80 decodes to 0 with length 2, and so does
    // everything above 0x10FFFF, surrogates, and U+FFFE and U+FFFF.
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return len;
}

} // namespace

// The part after the first colon: "x:sheet" gives "sheet", a name without one comes back whole.
// The name must be zero-terminated.
std::string_view localName(const char *name)
{
    const char *colon = std::strchr(name, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(name);
}

// The first element child whose local name matches, whatever its prefix; text and other node types
// are passed over, and an empty node comes back when none matches.
pugi::xml_node child(pugi::xml_node parent, std::string_view local)
{
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && localName(n.name()) == local)
            return n;
    }
    return {};
}

// Matches on the local part too, so "r:id" is found by "id"; an empty attribute when none matches.
pugi::xml_attribute attribute(pugi::xml_node node, std::string_view local)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (localName(a.name()) == local)
            return a;
    }
    return {};
}

// The node and its subtree printed without indentation and without an XML declaration.
std::string rawXml(pugi::xml_node node)
{
    std::string out;
    StringWriter w(out);
    node.print(w, "", pugi::format_raw | pugi::format_no_declaration);
    return out;
}

// Rebuilds the attribute list as ` name="value"` pairs, each with a leading space and its value
// escaped in attribute mode; the result fits the `kept` argument of rootAttributes.
std::string rawAttributes(pugi::xml_node node)
{
    std::string out;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        out += ' ';
        out += a.name();
        out += "=\"";
        appendEscaped(out, a.value(), true);
        out += '"';
    }
    return out;
}

// Adds the default namespace, and the relationships namespace when asked, only if `kept` does not
// already declare it; the searches include the leading space that rawAttributes writes.
std::string rootAttributes(std::string_view kept, bool withRelationships)
{
    std::string out(kept);
    if (out.find(" xmlns=\"") == std::string::npos)
        out += " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    if (withRelationships && out.find(" xmlns:r=\"") == std::string::npos)
        out += " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    return out;
}

// Parses into the caller's document, which owns the nodes, so the returned node is valid only
// while `doc` lives; a parse failure gives an empty node.
pugi::xml_node parseFragment(pugi::xml_document &doc, std::string_view xml)
{
    if (!doc.load_buffer(xml.data(), xml.size(), kParseOptions, pugi::encoding_utf8))
        return {};
    return doc.first_child();
}

// Only the first character counts: "true", "T1" and "10" give true, "false" and "0" give false,
// anything else such as "yes" gives the fallback.
bool parseBool(std::string_view text, bool fallback)
{
    if (text.empty())
        return fallback;
    if (text[0] == '1' || text[0] == 't' || text[0] == 'T')
        return true;
    if (text[0] == '0' || text[0] == 'f' || text[0] == 'F')
        return false;
    return fallback;
}

// The fast path is taken only when parsePlainDecimal consumes the whole text. Otherwise leading
// whitespace and a '+' are skipped, since from_chars accepts neither; from_chars then stops at the
// first character it cannot use, so "3.5abc" gives 3.5, while infinities, NaN and unparsable text
// give the fallback.
double parseDouble(std::string_view text, double fallback)
{
    const char *const end = text.data() + text.size();
    double quick = 0;
    if (const char *stop = parsePlainDecimal(text.data(), end, quick); stop && stop == end)
        return quick;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    double v = 0;
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v))
        return fallback;
    return v;
}

// Eighteen digits at most stay below the int64 limit (about 9.22e18), so the fast loop cannot
// overflow. from_chars accepts a leading '-' and stops at the first non-digit, so "-5" gives -5
// and "3.0" gives 3. Only text with no leading digits or out of range goes on to parseDouble,
// whose result is truncated toward zero: "+7" gives 7, " 2.9" gives 2, and "99999999999999999999"
// gives the fallback.
int64_t parseInt(std::string_view text, int64_t fallback)
{
    // Cell references and indices: plain digits, read without the generality of from_chars.
    if (!text.empty() && text.size() <= 18) {
        int64_t v = 0;
        size_t i = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            v = v * 10 + (text[i++] - '0');
        if (i == text.size())
            return v;
    }
    int64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc()) {
        // Some writers put "3.0" where an integer belongs.
        const double d = parseDouble(text, static_cast<double>(fallback));
        // The 9e18 bound keeps the conversion inside the int64 range.
        return std::fabs(d) < 9e18 ? static_cast<int64_t>(d) : fallback;
    }
    return v;
}

// A null pointer gives the fallback; otherwise the string_view overload decides.
bool parseBool(const char *text, bool fallback)
{
    return text ? parseBool(std::string_view(text), fallback) : fallback;
}

double parseDouble(const char *text, double fallback)
{
    return text ? parseDouble(std::string_view(text), fallback) : fallback;
}

int64_t parseInt(const char *text, int64_t fallback)
{
    return text ? parseInt(std::string_view(text), fallback) : fallback;
}

// Turns each _xHHHH_ into the UTF-8 of that code point, e.g. "a_x000D_b" into a, CR, b; text
// without "_x" is returned as is. Decoding runs left to right without rescanning, so
// "_x005F_x000D_" (what appendEscaped writes for "_x000D_") becomes the literal "_x000D_" again.
std::string decodeEscapedText(std::string_view text)
{
    if (text.find("_x") == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (isEscapeAt(text, i)) {
            uint32_t cp = 0;
            // isEscapeAt has already checked the four hex digits, so this parse takes them all.
            std::from_chars(text.data() + i + 2, text.data() + i + 6, cp, 16);
            appendUtf8(out, cp);
            i += 7;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Escapes &, < and > everywhere. In attribute mode it also writes quote, LF and tab as references
// so that attribute-value normalization does not turn them into spaces; CR is always a reference,
// since a parser would otherwise turn it into LF. Apostrophes are left as they are, as
// rawAttributes quotes with double quotes.
void appendEscaped(std::string &out, std::string_view text, bool attribute)
{
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; ++i; continue;
        case '<': out += "&lt;"; ++i; continue;
        case '>': out += "&gt;"; ++i; continue;
        case '"':
            out += attribute ? "&quot;" : "\"";
            ++i;
            continue;
        case '\n':
            out += attribute ? "&#10;" : "\n";
            ++i;
            continue;
        case '\r':
            out += "&#13;";
            ++i;
            continue;
        case '\t':
            out += attribute ? "&#9;" : "\t";
            ++i;
            continue;
        case '_':
            // In text, an underscore that starts an _xHHHH_ pattern becomes _x005F_, so that
            // decodeEscapedText brings back the literal: "_x0041_" is written as "_x005F_x0041_".
            if (!attribute && isEscapeAt(text, i)) {
                // Only the underscore is replaced; the later iterations copy "x0041_" unchanged.
                out += "_x005F_";
                ++i;
                continue;
            }
            break;
        default: break;
        }
        // Everything else is copied one whole UTF-8 character at a time, after xmlCharLength has
        // checked it.
        const size_t len = xmlCharLength(text, i);
        if (len == 0) {
            ++i; // not a character XML can carry: drop it
            continue;
        }
        out.append(text.data() + i, len);
        i += len;
    }
}

void appendNumber(std::string &out, double value)
{
    if (value == 0) {
        out += '0'; // also for -0
        return;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// The folder with its trailing slash, "xl/worksheets/sheet1.xml" giving "xl/worksheets/"; empty
// without a slash. The result is the form resolveTarget expects as sourceDir.
std::string directoryOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; an empty part name gives "_rels/.rels".
std::string relsPathOf(std::string_view part)
{
    const auto slash = part.rfind('/');
    if (slash == std::string_view::npos)
        return "_rels/" + std::string(part) + ".rels";
    return std::string(part.substr(0, slash + 1)) + "_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

// "%20" becomes a space; a '%' without two hex digits after it is copied as it stands.
std::string percentDecoded(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            // Exactly two hex digits have been checked, so stoi cannot fail here and the value
            // fits one byte.
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A relationship target resolved against the folder of its source part.
std::string resolveTarget(std::string_view sourceDir, std::string_view target)
{
    // Percent escapes are decoded and any '#' fragment dropped. A leading '/' makes the target
    // relative to the package root, otherwise it is joined to sourceDir. The segments are then
    // normalized: "." and empty ones vanish and ".." removes the previous one, so "xl/worksheets/"
    // with "../media/image1.png" gives "xl/media/image1.png", and a ".." with nothing left to
    // remove is ignored ("/../a" gives "a"). The result never starts with a slash.
    std::string t = percentDecoded(target);
    const auto hash = t.find('#');
    if (hash != std::string::npos)
        t.erase(hash);
    std::string joined = t.starts_with('/') ? t.substr(1) : std::string(sourceDir) + t;
    std::vector<std::string> segments;
    size_t start = 0;
    // Every segment, including the one after the last slash, is taken once; the loop ends at the
    // break when no slash is left.
    while (start <= joined.size()) {
        const auto slash = joined.find('/', start);
        const std::string seg = joined.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (seg == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string out;
    for (const auto &s : segments) {
        if (!out.empty())
            out += '/';
        out += s;
    }
    return out;
}


// ---------------------------------------------------------------- XmlCursor

namespace {

// Where `what` starts in [from, end); nullptr when it does not occur.
const char *findText(const char *from, const char *end, std::string_view what)
{
    // A plain substring search over the half-open range.
    const std::string_view hay(from, static_cast<size_t>(end - from));
    const size_t at = hay.find(what);
    return at == std::string_view::npos ? nullptr : from + at;
}

// A code point XML allows a reference to stand for written at `w`; false for any other.
bool writeReferencedCharacter(uint64_t cp, char *&w)
{
    // Rejects zero, values past U+10FFFF and surrogates; other code points, control characters
    // included, are written.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    w = writeUtf8(w, static_cast<uint32_t>(cp));
    return true;
}

// Writers that store every character outside ASCII as a reference give Cyrillic as
// "&#1073;": four decimal digits of a character of two UTF-8 bytes, taken in line.
constexpr ptrdiff_t kTwoByteReferenceLength = 7;

// Such a reference at p ('&'), its two bytes written at `w`: false for anything else.
// Each character is read only past one that is not the final zero.
inline bool takeTwoByteReference(const char *p, char *&w)
{
    // Only values 128 to 2047 written with exactly four digits take this path, so "&#0233;" does
    // while "&#233;" fails at its ';' and is left to decodeReference.
    if (p[1] != '#')
        return false;
    unsigned cp = 0;
    for (int k = 2; k < 6; ++k) {
        const unsigned d = static_cast<unsigned>(p[k] - '0');
        if (d >= 10)
            return false;
        cp = cp * 10 + d;
    }
    if (p[6] != ';' || cp < 0x80 || cp >= 0x800)
        return false;
    *w++ = static_cast<char>(0xC0 | (cp >> 6));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    return true;
}

// The character reference at raw[i] ('&'): its value written at `w`, and its length
// returned, or 0 when it is not one XML knows. The ';' stands at most 12 characters on.
size_t decodeReference(std::string_view raw, size_t i, char *&w)
{
    // The ';' is only looked for within the window up to `last`. A '#' not followed by 'x' takes
    // the decimal branch, so "&#X44F;" fails there, because 'X' is no digit.
    const size_t last = std::min(raw.size(), i + 13);
    if (i + 2 < raw.size() && raw[i + 1] == '#' && raw[i + 2] != 'x') {
        // Decimal, as writers that store every character outside ASCII as a reference
        // write it ("&#1073;"), read in one pass up to the ';': at most ten digits, so the
        // value cannot overflow on the way to the range check.
        size_t k = i + 2;
        uint64_t cp = 0;
        // The loop ends at the first non-digit or at the window's end; k == last means no ';' was
        // within reach.
        for (unsigned d; k < last && (d = static_cast<unsigned>(raw[k] - '0')) < 10; ++k)
            cp = cp * 10 + d;
        if (k == i + 2 || k == last || raw[k] != ';' || !writeReferencedCharacter(cp, w))
            return 0;
        return k - i + 1;
    }
    // Hexadecimal and named references both need the ';' inside the same window.
    size_t semicolon = i + 1;
    while (semicolon < last && raw[semicolon] != ';')
        ++semicolon;
    if (semicolon == last)
        return 0;
    const std::string_view ref = raw.substr(i + 1, semicolon - i - 1);
    // "&#x44F;" gives ref "#x44F", digits "44F" and the code point 0x44F. At most nine digits fit
    // in the window, so the value cannot overflow.
    if (ref.size() >= 2 && ref[0] == '#') {
        // hexadecimal, "&#x44F;" (a decimal one was read above)
        const std::string_view digits = ref.substr(2);
        uint64_t cp = 0;
        for (const char c : digits) {
            unsigned d = static_cast<unsigned>(c - '0');
            if (d >= 10) {
                const unsigned letter = static_cast<unsigned>((c | 0x20) - 'a');
                if (letter >= 6)
                    return 0;
                d = letter + 10;
            }
            cp = cp * 16 + d;
        }
        return !digits.empty() && writeReferencedCharacter(cp, w) ? semicolon - i + 1 : 0;
    }
    // The five predefined entities; any other name, such as "nbsp", gives 0 and the caller copies
    // the '&' unchanged.
    static constexpr struct {
        std::string_view name;
        char c;
    } kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto &n : kNamed) {
        if (ref == n.name) {
            *w++ = n.c;
            return semicolon - i + 1;
        }
    }
    return 0;
}

// True when the text holds a reference or a CR, the only things appendXmlText changes.
bool needsDecoding(std::string_view raw)
{
    for (const char c : raw) {
        if (c == '&' || c == '\r')
            return true;
    }
    return false;
}

} // namespace

// Decodes in place in a buffer grown by raw's length, then shrinks it to what was written.
// "a&amp;b\r\nc" appends "a&b\nc".
void appendXmlText(std::string &out, std::string_view raw)
{
    // The value is never longer than the text: a reference is longer than its
    // character's bytes, CR LF longer than LF.
    const size_t start = out.size();
    out.resize(start + raw.size());
    char *w = out.data() + start;
    const char *p = raw.data();
    const char *const end = p + raw.size();
    while (p < end) {
        // the run up to the next reference or CR, in one piece
        const char *stop = p;
        while (stop < end && *stop != '&' && *stop != '\r')
            ++stop;
        if (stop != p) {
            std::memcpy(w, p, static_cast<size_t>(stop - p));
            w += stop - p;
            p = stop;
            if (p == end)
                break;
        }
        if (*p == '&') {
            // The common four-digit decimal form is tried first, before the general decoding.
            if (end - p >= kTwoByteReferenceLength && takeTwoByteReference(p, w)) {
                p += kTwoByteReferenceLength;
                continue;
            }
            // decodeReference works on indices into raw, so the pointer is turned back into an
            // offset.
            if (const size_t n = decodeReference(raw, static_cast<size_t>(p - raw.data()), w)) {
                p += n;
            } else {
                *w++ = '&'; // not a reference: as written
                ++p;
            }
        } else {
            *w++ = '\n';
            // A CR LF pair, or a CR alone, becomes one LF, as XML line-end handling requires.
            p += p + 1 < end && p[1] == '\n' ? 2 : 1;
        }
    }
    out.resize(static_cast<size_t>(w - out.data()));
}

// The raw view itself when nothing needs decoding, otherwise a view into scratch that stays valid
// only until scratch changes.
std::string_view decodeXmlText(std::string_view raw, std::string &scratch)
{
    if (!needsDecoding(raw))
        return raw;
    scratch.clear();
    appendXmlText(scratch, raw);
    return scratch;
}

namespace {

// Runs to the '<' (or the final zero) that ends character data; `plain` turns false
// when the run holds a reference or a CR and must be decoded.
inline const char *scanTextRun(const char *p, bool &plain)
{
    // The inner loop stops at a kTextStop character. Any stop other than '&' or CR ends the run,
    // while those two are stepped over after clearing `plain`.
    for (;;) {
        while (!hasXmlClass(*p, kTextStop))
            ++p;
        if (*p != '&' && *p != '\r')
            return p;
        plain = false;
        ++p;
    }
}

// The text from `text` decoded into `out` up to the '<' that ends it, when it holds
// nothing but plain runs and references of two-byte characters (takeTwoByteReference);
// its first run ends at `stop`. One pass instead of a scan and then a decoding. The
// position of that '<', or nullptr at anything else (another reference, a CR, the final
// zero), left to the general decoding.
const char *decodeTwoByteReferences(const char *text, const char *stop, std::string &out)
{
    // The first plain run is copied, then each two-byte reference and the run after it;
    // "&#1073;&#1072;" gives four bytes. On nullptr, `out` holds part of the text, and readText
    // rebuilds scratch before using it.
    out.assign(text, stop);
    for (const char *p = stop;;) {
        if (*p == '<')
            return p;
        char bytes[2];
        char *w = bytes;
        if (*p != '&' || !takeTwoByteReference(p, w))
            return nullptr;
        out.append(bytes, 2);
        p += kTwoByteReferenceLength;
        const char *const run = p;
        while (!hasXmlClass(*p, kTextStop))
            ++p;
        out.append(run, static_cast<size_t>(p - run));
    }
}

// The same split as localName, for a string_view.
std::string_view withoutPrefix(std::string_view name)
{
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ':')
            return name.substr(i + 1);
    }
    return name;
}

} // namespace

// Moving m_pos to m_end ends the scan, and m_error makes every later next return Error at once.
XmlCursor::Token XmlCursor::fail(Problem what)
{
    m_error = what;
    m_pos = m_end; // nothing more is read after an error
    return Token::Error;
}

// Each turn of the loop handles one construct at m_pos. Processing instructions, comments and
// DOCTYPE declarations are skipped with continue; text, CDATA and tags are returned. Text between
// elements, whitespace included, comes back as Text. Reading *m_pos and m_pos[1] at the end
// depends on the zero that ends the input.
XmlCursor::Token XmlCursor::next()
{
    if (m_error)
        return Token::Error;
    for (;;) {
        m_tokenStart = m_pos;
        if (*m_pos != '<') {
            if (m_pos == m_end) {
                if (!m_open.empty())
                    return fail(Problem::XmlUnclosedElement);
                return Token::End;
            }
            bool plain = true;
            const char *p = scanTextRun(m_pos, plain);
            // A zero inside the text before m_end is a character XML does not allow.
            if (*p == 0 && p != m_end)
                return fail(Problem::XmlBadCharacter);
            m_text = std::string_view(m_pos, static_cast<size_t>(p - m_pos));
            m_textPlain = plain;
            m_cdata = false;
            m_pos = p;
            return Token::Text;
        }
        // The bytes left bound the memcmp checks for "<!--" and "<![CDATA[".
        const size_t left = static_cast<size_t>(m_end - m_pos);
        if (m_pos[1] == '/')
            return endTag();
        if (m_pos[1] == '?') {
            const char *close = findText(m_pos + 2, m_end, "?>");
            if (!close)
                return fail(Problem::XmlUnfinishedInstruction);
            m_pos = close + 2;
            continue;
        }
        if (m_pos[1] != '!')
            return startTag();
        if (left >= 4 && std::memcmp(m_pos, "<!--", 4) == 0) {
            const char *close = findText(m_pos + 4, m_end, "-->");
            if (!close)
                return fail(Problem::XmlUnfinishedComment);
            m_pos = close + 3;
            continue;
        }
        if (left >= 9 && std::memcmp(m_pos, "<![CDATA[", 9) == 0) {
            const char *close = findText(m_pos + 9, m_end, "]]>");
            if (!close)
                return fail(Problem::XmlUnfinishedCdata);
            // CDATA content is taken verbatim: marked plain, and m_cdata tells readText to copy it
            // without decoding.
            m_text = std::string_view(m_pos + 9, static_cast<size_t>(close - m_pos - 9));
            m_textPlain = true;
            m_cdata = true;
            m_pos = close + 3;
            return Token::Text;
        }
        // <!DOCTYPE ...>, with an internal subset in brackets
        int brackets = 0;
        const char *p = m_pos + 2;
        for (; p != m_end; ++p) {
            if (*p == '[')
                ++brackets;
            else if (*p == ']')
                --brackets;
            else if (*p == '>' && brackets <= 0)
                break;
        }
        if (p == m_end)
            return fail(Problem::XmlUnfinishedDeclaration);
        m_pos = p + 1;
    }
}

// Reads the name and attributes up to '>' or "/>". Names and values are views into the input
// buffer, valid while it lives, and each attribute carries a flag saying whether its value still
// needs decoding. Attributes are kept in order, and a repeated name is kept twice. Only a tag that
// is not self-closing goes onto m_open, so self-closing tags produce no EndTag.
XmlCursor::Token XmlCursor::startTag()
{
    const char *p = m_pos + 1;
    const char *const nameStart = p;
    while (!hasXmlClass(*p, kNameEnd))
        ++p;
    if (p == nameStart)
        return fail(Problem::XmlBadStartTag);
    m_name = std::string_view(nameStart, static_cast<size_t>(p - nameStart));
    m_local = withoutPrefix(m_name);
    m_attributes.clear();
    for (;;) {
        if (*p == ' ')
            ++p; // the usual single space before an attribute
        while (hasXmlClass(*p, kSpace))
            ++p;
        if (*p == '>') {
            m_selfClosing = false;
            ++p;
            break;
        }
        if (*p == '/') {
            if (p[1] != '>')
                return fail(Problem::XmlBadTag);
            m_selfClosing = true;
            p += 2;
            break;
        }
        const char *const attrStart = p;
        while (!hasXmlClass(*p, kNameEnd))
            ++p;
        const std::string_view attrName(attrStart, static_cast<size_t>(p - attrStart));
        // Whitespace is allowed between the name and '=', as in `a = "1"`; a missing name or '='
        // fails, reported as unfinished when the input has run out.
        if (*p != '=' || attrName.empty()) {
            while (hasXmlClass(*p, kSpace))
                ++p;
            if (attrName.empty() || *p != '=')
                return fail(p == m_end ? Problem::XmlUnfinishedTag : Problem::XmlBadAttribute);
        }
        ++p;
        while (hasXmlClass(*p, kSpace))
            ++p;
        const char quote = *p;
        if (quote != '"' && quote != '\'')
            return fail(p == m_end ? Problem::XmlUnfinishedTag : Problem::XmlBadAttribute);
        const char *const valueStart = ++p;
        bool plain = true;
        // The scan stops at kValueStop characters; it ends at the matching quote, fails at '<' or
        // the zero, and steps over the rest, clearing `plain` for '&' or CR.
        for (;;) {
            while (!hasXmlClass(*p, kValueStop))
                ++p;
            const char c = *p;
            if (c == quote)
                break;
            if (c == '<' || c == 0)
                return fail(p == m_end ? Problem::XmlUnfinishedAttribute : Problem::XmlBadAttribute);
            plain &= c != '&' && c != '\r'; // or the other quote
            ++p;
        }
        m_attributes.push_back({attrName, std::string_view(valueStart, static_cast<size_t>(p - valueStart)), plain});
        ++p;
    }
    m_pos = p;
    if (!m_selfClosing)
        m_open.push_back(m_name);
    return Token::StartTag;
}

// The name must equal the innermost open name exactly, prefix included; whitespace may come before
// the '>'. An end tag with nothing open fails.
XmlCursor::Token XmlCursor::endTag()
{
    if (m_open.empty())
        return fail(Problem::XmlEndWithoutStart);
    const std::string_view expected = m_open.back();
    const char *p = m_pos + 2;
    // The input ends with a zero, which no name holds: the comparison stops there.
    for (const char c : expected) {
        if (*p != c)
            return fail(Problem::XmlEndTagMismatch);
        ++p;
    }
    while (hasXmlClass(*p, kSpace))
        ++p;
    if (*p != '>')
        return fail(Problem::XmlEndTagMismatch);
    m_name = expected;
    m_local = withoutPrefix(expected);
    m_open.pop_back();
    m_pos = p + 1;
    return Token::EndTag;
}

// Consumes the current element through its end tag. `level` counts that element itself, so the
// loop stops once m_open shrinks below it. A self-closing element has no content to skip.
bool XmlCursor::skipElement()
{
    if (m_selfClosing)
        return true;
    const size_t level = m_open.size();
    for (;;) {
        const Token t = next();
        if (t == Token::Error || t == Token::End)
            return false;
        if (t == Token::EndTag && m_open.size() < level)
            return true;
    }
}

// Returns the element's text content with child elements skipped, so "<t>a<b/>c</t>" gives "ac".
// `out` is a view into the input or into scratch. A self-closing element gives empty text and
// true.
bool XmlCursor::readText(std::string_view &out, std::string &scratch)
{
    out = {};
    if (m_selfClosing)
        return true;
    // The common cases straight to the end tag: <v>123</v>, and text whose references
    // are all of two-byte characters, decoded on the way.
    const char *p = m_pos;
    while (!hasXmlClass(*p, kTextStop))
        ++p;
    // Stopping at '<' without meeting '&' or CR means the text needs no decoding.
    const bool plain = *p == '<';
    const char *decodedEnd = nullptr;
    if (!plain) {
        decodedEnd = decodeTwoByteReferences(m_pos, p, scratch);
        bool ignored = false;
        // When the fast decoding gives up, scanTextRun still finds where the text ends.
        p = decodedEnd ? decodedEnd : scanTextRun(p, ignored);
    }
    // Text followed straight by an end tag; anything else, such as a child element or a comment,
    // takes the general loop below.
    if (p[0] == '<' && p[1] == '/') {
        const std::string_view text(m_pos, static_cast<size_t>(p - m_pos));
        // endTag reads from m_pos, so both positions are moved to the '<' first.
        m_pos = m_tokenStart = p;
        if (endTag() != Token::EndTag)
            return false;
        if (plain) {
            out = text;
        } else {
            // When decodeTwoByteReferences stopped early, scratch holds partial output and is
            // rebuilt from the whole text.
            if (!decodedEnd) {
                scratch.clear();
                appendXmlText(scratch, text);
            }
            out = scratch;
        }
        return true;
    }
    // `level` includes the current element, whose own end tag brings m_open below it.
    const size_t level = m_open.size();
    bool first = true;
    for (;;) {
        const Token t = next();
        switch (t) {
        case Token::Text:
            // The first text replaces whatever scratch held, later texts are appended, and `out`
            // is refreshed because appending may move scratch's buffer.
            if (first) {
                first = false;
                if (m_cdata)
                    scratch.assign(m_text);
                else
                    scratch.clear(), appendXmlText(scratch, m_text);
                out = scratch;
            } else {
                if (m_cdata)
                    scratch.append(m_text);
                else
                    appendXmlText(scratch, m_text);
                out = scratch;
            }
            break;
        case Token::StartTag:
            if (!skipElement())
                return false;
            break;
        case Token::EndTag:
            // Only the element's own end tag returns; end tags of skipped children are consumed
            // inside skipElement.
            if (m_open.size() < level)
                return true;
            break;
        case Token::End:
        case Token::Error: return false;
        }
    }
}

} // namespace xl::xlsx
