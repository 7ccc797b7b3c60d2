#include "xl/xlsx_xml.h"

#include <charconv>
#include <cmath>
#include <cctype>
#include <cstring>
#include <vector>

namespace xl::xlsx {

namespace {

struct StringWriter final : pugi::xml_writer {
    std::string &out;
    explicit StringWriter(std::string &o) : out(o) {}
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isEscapeAt(std::string_view text, size_t i)
{
    return i + 7 <= text.size() && text[i] == '_' && text[i + 1] == 'x' && isHex(text[i + 2]) &&
           isHex(text[i + 3]) && isHex(text[i + 4]) && isHex(text[i + 5]) && text[i + 6] == '_';
}

void appendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of a valid UTF-8 sequence of a character XML 1.0 allows at s[i]; 0 when the
// bytes there are not such a character.
size_t xmlCharLength(std::string_view s, size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80)
        return (b0 >= 0x20 || b0 == 0x09 || b0 == 0x0A || b0 == 0x0D) ? 1 : 0;
    size_t len = 0;
    uint32_t cp = 0;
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
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return len;
}

} // namespace

std::string_view localName(const char *name)
{
    const char *colon = std::strchr(name, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(name);
}

pugi::xml_node child(pugi::xml_node parent, std::string_view local)
{
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && localName(n.name()) == local)
            return n;
    }
    return {};
}

pugi::xml_attribute attribute(pugi::xml_node node, std::string_view local)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (localName(a.name()) == local)
            return a;
    }
    return {};
}

std::string rawXml(pugi::xml_node node)
{
    std::string out;
    StringWriter w(out);
    node.print(w, "", pugi::format_raw | pugi::format_no_declaration);
    return out;
}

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

std::string rootAttributes(std::string_view kept, bool withRelationships)
{
    std::string out(kept);
    if (out.find(" xmlns=\"") == std::string::npos)
        out += " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    if (withRelationships && out.find(" xmlns:r=\"") == std::string::npos)
        out += " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    return out;
}

pugi::xml_node parseFragment(pugi::xml_document &doc, std::string_view xml)
{
    if (!doc.load_buffer(xml.data(), xml.size(), kParseOptions, pugi::encoding_utf8))
        return {};
    return doc.first_child();
}

bool parseBool(const char *text, bool fallback)
{
    if (!text || !*text)
        return fallback;
    if (text[0] == '1' || text[0] == 't' || text[0] == 'T')
        return true;
    if (text[0] == '0' || text[0] == 'f' || text[0] == 'F')
        return false;
    return fallback;
}

namespace {

// Plain decimals ("-1234.56", "42") with at most 15 digits: the digits as an integer
// divided by a power of ten is exact before the one rounding of the division, so the
// result is the correctly rounded double, as from_chars would give, at a fraction of the cost.
bool parseSimpleDecimal(const char *s, double &out)
{
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                         1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = *s == '-';
    if (negative)
        ++s;
    uint64_t mantissa = 0;
    int digits = 0;
    int decimals = 0;
    bool point = false;
    for (;; ++s) {
        const char c = *s;
        if (c >= '0' && c <= '9') {
            if (++digits > 15)
                return false;
            mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            decimals += point;
        } else if (c == '.' && !point) {
            point = true;
        } else if (c == 0) {
            break;
        } else {
            return false;
        }
    }
    if (digits == 0)
        return false;
    const double v = static_cast<double>(mantissa) / kPowers[decimals];
    out = negative ? -v : v;
    return true;
}

} // namespace

double parseDouble(const char *text, double fallback)
{
    if (!text)
        return fallback;
    if (double quick = 0; parseSimpleDecimal(text, quick))
        return quick;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    if (*text == '+')
        ++text;
    const char *end = text + std::strlen(text);
    double v = 0;
    const auto r = std::from_chars(text, end, v);
    if (r.ec != std::errc() || !std::isfinite(v))
        return fallback;
    return v;
}

int64_t parseInt(const char *text, int64_t fallback)
{
    if (!text)
        return fallback;
    const char *end = text + std::strlen(text);
    int64_t v = 0;
    const auto r = std::from_chars(text, end, v);
    if (r.ec != std::errc()) {
        // Some writers put "3.0" where an integer belongs.
        const double d = parseDouble(text, static_cast<double>(fallback));
        return std::fabs(d) < 9e18 ? static_cast<int64_t>(d) : fallback;
    }
    return v;
}

std::string decodeEscapedText(std::string_view text)
{
    if (text.find("_x") == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (isEscapeAt(text, i)) {
            uint32_t cp = 0;
            std::from_chars(text.data() + i + 2, text.data() + i + 6, cp, 16);
            appendUtf8(out, cp);
            i += 7;
        } else {
            out += text[i++];
        }
    }
    return out;
}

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
            if (!attribute && isEscapeAt(text, i)) {
                out += "_x005F_";
                ++i;
                continue;
            }
            break;
        default: break;
        }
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

namespace {
constexpr double kDigitPixels = 7;  // maximum digit width of Arial 10 and Calibri 11
constexpr double kPaddingPixels = 5;
} // namespace

double fileWidthToChars(double fileWidth)
{
    if (fileWidth <= 0)
        return 0;
    const double padding = kPaddingPixels / kDigitPixels;
    const double chars = fileWidth < 1 + padding ? fileWidth * kDigitPixels / (kDigitPixels + kPaddingPixels)
                                                 : fileWidth - padding;
    return std::round(chars * 100) / 100;
}

double charsToFileWidth(double chars)
{
    if (chars <= 0)
        return 0;
    const double pixels = chars < 1 ? chars * (kDigitPixels + kPaddingPixels) : chars * kDigitPixels + kPaddingPixels;
    return std::trunc(pixels / kDigitPixels * 256) / 256;
}

std::string directoryOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string relsPathOf(std::string_view part)
{
    const auto slash = part.rfind('/');
    if (slash == std::string_view::npos)
        return "_rels/" + std::string(part) + ".rels";
    return std::string(part.substr(0, slash + 1)) + "_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

std::string percentDecoded(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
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
    std::string t = percentDecoded(target);
    const auto hash = t.find('#');
    if (hash != std::string::npos)
        t.erase(hash);
    std::string joined = t.starts_with('/') ? t.substr(1) : std::string(sourceDir) + t;
    std::vector<std::string> segments;
    size_t start = 0;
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

} // namespace xl::xlsx
