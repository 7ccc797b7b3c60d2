#include "xl/cfb/property_set.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace xl {

namespace {

using Guid = std::array<uint8_t, 16>;
// {D5CDD502-2E9C-101B-9397-08002B2CF9AE}, {D5CDD505-2E9C-101B-9397-08002B2CF9AE}, as stored
constexpr Guid kDocumentSummary = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                   0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};
constexpr Guid kUserDefined = {0x05, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                               0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};
constexpr uint32_t kDictionary = 0, kCodePage = 1;
constexpr uint16_t kTypeI2 = 0x0002, kTypeUnicode = 0x001F;
constexpr uint16_t kUnicodeCodePage = 1200, kUtf8CodePage = 65001;
// Bounds a damaged stream cannot pass: properties of a section, characters of a text.
constexpr uint32_t kMaxProperties = 4096, kMaxTextLength = 1 << 20;

void put16(std::string &out, uint16_t v)
{
    out += char(v & 0xFF);
    out += char(v >> 8);
}
void put32(std::string &out, uint32_t v)
{
    put16(out, uint16_t(v & 0xFFFF));
    put16(out, uint16_t(v >> 16));
}
void padTo4(std::string &out)
{
    while (out.size() % 4)
        out += '\0';
}
// A Unicode text as property sets store it: its length in characters with the ending
// NUL, the characters, padding to four bytes.
void putText(std::string &out, const std::string &utf8)
{
    const QString text = QString::fromUtf8(utf8);
    put32(out, uint32_t(text.size() + 1));
    for (const QChar c : text)
        put16(out, c.unicode());
    put16(out, 0);
    padTo4(out);
}

struct Property {
    uint32_t id;
    std::string bytes; // type and value, padded
};

std::string section(const std::vector<Property> &properties)
{
    std::string out;
    const uint32_t headerSize = 8 + 8 * uint32_t(properties.size());
    put32(out, 0); // size, set below
    put32(out, uint32_t(properties.size()));
    uint32_t offset = headerSize;
    for (const Property &p : properties) {
        put32(out, p.id);
        put32(out, offset);
        offset += uint32_t(p.bytes.size());
    }
    for (const Property &p : properties)
        out += p.bytes;
    const uint32_t size = uint32_t(out.size());
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = char((size >> (8 * i)) & 0xFF);
    return out;
}

Property codePage()
{
    std::string bytes;
    put16(bytes, kTypeI2);
    put16(bytes, 0);
    put16(bytes, kUnicodeCodePage);
    put16(bytes, 0);
    return {kCodePage, bytes};
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
    std::optional<uint32_t> u32(size_t at) const
    {
        if (at > m_bytes.size() || m_bytes.size() - at < 4)
            return std::nullopt;
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | uint8_t(m_bytes[at + size_t(i)]);
        return v;
    }
    std::optional<uint16_t> u16(size_t at) const
    {
        if (at > m_bytes.size() || m_bytes.size() - at < 2)
            return std::nullopt;
        return uint16_t(uint8_t(m_bytes[at]) | uint8_t(m_bytes[at + 1]) << 8);
    }
    // A text of `chars` characters (the ending NUL among them) at `at`: Unicode, or in
    // the section's code page (UTF-8 as LibreOffice writes it; any other read as Latin-1).
    std::optional<std::string> text(size_t at, uint32_t chars, bool unicode, uint16_t codePage = 0) const
    {
        if (chars == 0 || chars > kMaxTextLength)
            return std::nullopt;
        const size_t bytes = size_t(chars) * (unicode ? 2 : 1);
        if (at > m_bytes.size() || m_bytes.size() - at < bytes)
            return std::nullopt;
        QString value;
        if (unicode) {
            for (uint32_t i = 0; i + 1 < chars; ++i)
                value += QChar(*u16(at + 2 * size_t(i)));
        } else if (codePage == kUtf8CodePage) {
            value = QString::fromUtf8(m_bytes.data() + at, qsizetype(chars - 1));
        } else {
            value = QString::fromLatin1(m_bytes.data() + at, qsizetype(chars - 1));
        }
        return value.toStdString();
    }
    Guid guid(size_t at) const
    {
        Guid g{};
        for (size_t i = 0; i < g.size() && at + i < m_bytes.size(); ++i)
            g[i] = uint8_t(m_bytes[at + i]);
        return g;
    }

private:
    std::string_view m_bytes;
};

} // namespace

std::string writeDocumentSummaryStream(const TextProperties &properties)
{
    std::vector<Property> user{codePage()};
    std::string dictionary;
    put32(dictionary, uint32_t(properties.size()));
    uint32_t id = 2;
    for (const auto &[name, value] : properties) {
        put32(dictionary, id);
        putText(dictionary, name);
        std::string bytes;
        put16(bytes, kTypeUnicode);
        put16(bytes, 0);
        putText(bytes, value);
        user.push_back({id++, bytes});
    }
    user.insert(user.begin(), {kDictionary, dictionary});
    const std::string first = section({codePage()});
    const std::string second = section(user);

    std::string out;
    put16(out, 0xFFFE); // byte order
    put16(out, 0);      // version
    put32(out, 0x00020006); // the system that wrote it, as a current one does
    out.append(16, '\0');   // class
    put32(out, 2);
    const uint32_t firstAt = 28 + 2 * 20;
    out.append(reinterpret_cast<const char *>(kDocumentSummary.data()), kDocumentSummary.size());
    put32(out, firstAt);
    out.append(reinterpret_cast<const char *>(kUserDefined.data()), kUserDefined.size());
    put32(out, firstAt + uint32_t(first.size()));
    return out + first + second;
}

TextProperties readDocumentSummaryStream(std::string_view stream)
{
    const Reader r(stream);
    const std::optional<uint32_t> sections = r.u32(24);
    if (r.u16(0) != 0xFFFE || !sections || *sections > 16)
        return {};
    for (uint32_t s = 0; s < *sections; ++s) {
        const size_t entry = 28 + 20 * size_t(s);
        const std::optional<uint32_t> start = r.u32(entry + 16);
        if (!start || r.guid(entry) != kUserDefined)
            continue;
        const std::optional<uint32_t> count = r.u32(*start + 4);
        if (!count || *count > kMaxProperties)
            return {};
        std::map<uint32_t, uint32_t> offsets; // property id -> offset in the section
        for (uint32_t i = 0; i < *count; ++i) {
            const std::optional<uint32_t> id = r.u32(*start + 8 + 8 * size_t(i));
            const std::optional<uint32_t> offset = r.u32(*start + 12 + 8 * size_t(i));
            if (!id || !offset)
                return {};
            offsets[*id] = *offset;
        }
        uint16_t codePage = 0;
        if (const auto cp = offsets.find(kCodePage); cp != offsets.end())
            codePage = r.u16(*start + cp->second + 4).value_or(0);
        const bool unicode = codePage == kUnicodeCodePage;
        const auto dictionary = offsets.find(kDictionary);
        if (dictionary == offsets.end())
            return {};
        size_t at = *start + dictionary->second;
        const std::optional<uint32_t> names = r.u32(at);
        if (!names || *names > kMaxProperties)
            return {};
        at += 4;
        TextProperties properties;
        for (uint32_t i = 0; i < *names; ++i) {
            const std::optional<uint32_t> id = r.u32(at), chars = r.u32(at + 4);
            if (!id || !chars)
                return {};
            const std::optional<std::string> name = r.text(at + 8, *chars, unicode, codePage);
            if (!name)
                return {};
            at += 8 + size_t(*chars) * (unicode ? 2 : 1);
            if (unicode)
                at = (at + 3) / 4 * 4;
            const auto value = offsets.find(*id);
            if (value == offsets.end())
                continue;
            const size_t valueAt = *start + value->second;
            const std::optional<uint16_t> type = r.u16(valueAt);
            const std::optional<uint32_t> length = r.u32(valueAt + 4);
            if (!type || !length)
                continue;
            std::optional<std::string> text;
            if (*type == kTypeUnicode)
                text = r.text(valueAt + 8, *length, true);
            else if (*type == 0x001E) // a text in the section's code page
                text = r.text(valueAt + 8, *length, unicode, codePage);
            if (text)
                properties.emplace_back(*name, *text);
        }
        return properties;
    }
    return {};
}

} // namespace xl
