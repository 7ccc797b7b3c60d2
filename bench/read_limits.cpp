#include "read_limits.h"

#include "xl/cfb/cfb_reader.h"
#include "xl/xlsx/xlsx_xml.h"

#include <libdeflate.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The file's bytes, read as the engine reads them: one read into a buffer not cleared
// first. Copying through a stream iterator took as long as the rest of the .xls limit.
class FileBytes {
public:
    explicit FileBytes(const std::string &path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0)
                ::close(fd);
            throw std::runtime_error("cannot open " + path);
        }
        m_data.reset(new char[static_cast<size_t>(st.st_size)]);
        while (m_size < static_cast<size_t>(st.st_size)) {
            const ssize_t n = ::read(fd, m_data.get() + m_size, static_cast<size_t>(st.st_size) - m_size);
            if (n <= 0)
                break;
            m_size += static_cast<size_t>(n);
        }
        ::close(fd);
        if (m_size != static_cast<size_t>(st.st_size))
            throw std::runtime_error("cannot read " + path);
    }
    const char *data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    std::string_view view() const { return {m_data.get(), m_size}; }

private:
    std::unique_ptr<char[]> m_data;
    size_t m_size = 0;
};

size_t countValueTags(const char *p, const char *end)
{
    size_t count = 0;
    while ((p = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p))))) {
        if (end - p > 2 && p[1] == 'v' && (p[2] == '>' || p[2] == ' '))
            ++count;
        ++p;
    }
    return count;
}

// Every part of the package inflated into one reused buffer, each given to `take` with
// its name.
template <class Take>
void forEachPart(const std::string &path, Take take)
{
    const FileBytes bytes(path);
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    zip_t *archive = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
    zip_error_fini(&err);
    if (!archive) {
        zip_source_free(src);
        throw std::runtime_error("not a zip: " + path);
    }
    libdeflate_decompressor *inflater = libdeflate_alloc_decompressor();
    std::vector<char> packed, unpacked;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || st.size == 0)
            continue;
        zip_file_t *file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
        if (!file)
            continue;
        packed.resize(st.comp_size);
        const zip_int64_t got = zip_fread(file, packed.data(), packed.size());
        zip_fclose(file);
        if (got != static_cast<zip_int64_t>(st.comp_size))
            continue;
        const char *xml = packed.data();
        if (st.comp_method == ZIP_CM_DEFLATE) {
            unpacked.resize(st.size);
            size_t produced = 0;
            if (libdeflate_deflate_decompress(inflater, packed.data(), packed.size(), unpacked.data(), unpacked.size(),
                                              &produced) != LIBDEFLATE_SUCCESS)
                continue;
            xml = unpacked.data();
        }
        take(std::string_view(st.name), xml, xml + st.size);
    }
    libdeflate_free_decompressor(inflater);
    zip_discard(archive);
}

// The Workbook stream out of its container.
std::string workbookStream(const std::string &path)
{
    const FileBytes bytes(path);
    const xl::CompoundFileReader cfb(bytes.view());
    std::optional<std::string> stream = cfb.readRootStream("Workbook");
    if (!stream)
        stream = cfb.readRootStream("Book");
    if (!stream)
        throw std::runtime_error("no Workbook stream: " + path);
    return std::move(*stream);
}

struct BareCell {
    int32_t row = 0;
    int32_t col = 0;
    uint32_t format = 0;
    char kind = 'n';
    uint32_t index = 0; // a string's, or where a formula's text starts
    double number = 0;
};

// The cells of one worksheet part: <c> tags, their r, s and t, a formula's text and the
// value. Everything else is passed over.
void bareSheetCells(const char *p, const char *end, std::vector<BareCell> &cells, std::string &formulas)
{
    while ((p = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p))))) {
        if (end - p < 3 || p[1] != 'c' || p[2] != ' ') {
            ++p;
            continue;
        }
        BareCell cell;
        const char *q = p + 2;
        while (q < end && *q != '>' && *q != '/') {
            while (*q == ' ')
                ++q;
            const char name = q[0];
            const char *value = static_cast<const char *>(std::memchr(q, '"', static_cast<size_t>(end - q)));
            if (!value)
                return;
            ++value;
            const char *valueEnd = static_cast<const char *>(std::memchr(value, '"', static_cast<size_t>(end - value)));
            if (!valueEnd)
                return;
            if (name == 'r') {
                const char *d = value;
                while (d < valueEnd && *d >= 'A')
                    cell.col = cell.col * 26 + (*d++ - 'A' + 1);
                std::from_chars(d, valueEnd, cell.row);
            } else if (name == 's') {
                std::from_chars(value, valueEnd, cell.format);
            } else if (name == 't') {
                cell.kind = valueEnd - value == 1 ? *value : 'o'; // s, n, b, e; o for str and inlineStr
            }
            q = valueEnd + 1;
        }
        if (q >= end)
            return;
        p = *q == '/' ? q + 2 : q + 1;
        if (*q == '>') {
            if (p[0] == '<' && p[1] == 'f') {
                const char *text = static_cast<const char *>(std::memchr(p, '>', static_cast<size_t>(end - p)));
                const char *textEnd = text ? static_cast<const char *>(std::memchr(text, '<', static_cast<size_t>(end - text))) : nullptr;
                if (!textEnd)
                    return;
                cell.index = static_cast<uint32_t>(formulas.size());
                formulas.append(text + 1, textEnd);
                p = textEnd;
            }
            if (p[0] == '<' && p[1] == 'v' && p[2] == '>') {
                const char *text = p + 3;
                if (cell.kind == 'n')
                    xl::xlsx::parsePlainDecimal(text, end, cell.number);
                else if (cell.kind == 's')
                    std::from_chars(text, end, cell.index);
            }
        }
        cells.push_back(cell);
    }
}

uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

double rkNumber(uint32_t rk)
{
    double d;
    if (rk & 2) {
        d = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&d, &bits, 8);
    }
    return rk & 1 ? d / 100 : d;
}

// The strings of an SST record, without the continuations, as UTF-8 into one block.
void bareSst(const unsigned char *b, size_t len, std::string &strings)
{
    for (size_t q = 8; q + 3 <= len;) {
        const size_t chars = le16(b + q);
        const uint8_t flags = b[q + 2];
        q += 3 + (flags & 8 ? 2 : 0) + (flags & 4 ? 4 : 0);
        const size_t bytes = flags & 1 ? chars * 2 : chars;
        if (q + bytes > len)
            return;
        if (!(flags & 1)) {
            strings.append(reinterpret_cast<const char *>(b + q), chars);
        } else {
            for (size_t i = 0; i < chars; ++i) {
                const uint16_t ch = le16(b + q + 2 * i);
                if (ch < 0x80) {
                    strings += static_cast<char>(ch);
                } else if (ch < 0x800) {
                    strings += static_cast<char>(0xC0 | ch >> 6);
                    strings += static_cast<char>(0x80 | (ch & 0x3F));
                } else {
                    strings += static_cast<char>(0xE0 | ch >> 12);
                    strings += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
                    strings += static_cast<char>(0x80 | (ch & 0x3F));
                }
            }
        }
        q += bytes;
    }
}

// Every cell the array may hold, reserved once: growing it is not what is measured.
constexpr size_t kBareCells = 1 << 17;

} // namespace

size_t xlsxLimit(const std::string &path)
{
    size_t tags = 0;
    forEachPart(path, [&](std::string_view, const char *xml, const char *end) { tags += countValueTags(xml, end); });
    return tags;
}

size_t xlsLimit(const std::string &path)
{
    const std::string stream = workbookStream(path);
    size_t records = 0;
    for (size_t pos = 0; pos + 4 <= stream.size(); ++records) {
        const auto *p = reinterpret_cast<const unsigned char *>(stream.data() + pos);
        pos += 4 + (p[2] | p[3] << 8);
    }
    return records;
}

size_t xlsxBare(const std::string &path)
{
    std::vector<BareCell> cells;
    cells.reserve(kBareCells);
    std::string formulas;
    size_t tags = 0;
    forEachPart(path, [&](std::string_view name, const char *xml, const char *end) {
        if (name.starts_with("xl/worksheets/"))
            bareSheetCells(xml, end, cells, formulas);
        else
            tags += countValueTags(xml, end);
    });
    return tags + cells.size() + formulas.size();
}

size_t xlsBare(const std::string &path)
{
    const std::string stream = workbookStream(path);
    std::vector<BareCell> cells;
    cells.reserve(kBareCells);
    std::string strings, formulas;
    const auto *data = reinterpret_cast<const unsigned char *>(stream.data());
    for (size_t pos = 0; pos + 4 <= stream.size();) {
        const uint16_t id = le16(data + pos);
        const size_t len = std::min<size_t>(le16(data + pos + 2), stream.size() - pos - 4);
        const unsigned char *b = data + pos + 4;
        pos += 4 + len;
        const auto cell = [&](char kind) -> BareCell & {
            BareCell &c = cells.emplace_back();
            c.row = le16(b);
            c.col = le16(b + 2);
            c.format = le16(b + 4);
            c.kind = kind;
            return c;
        };
        switch (len < 6 ? 0 : id) {
        case 0x0203: // NUMBER
            if (len >= 14)
                std::memcpy(&cell('n').number, b + 6, 8);
            break;
        case 0x027E: // RK
            if (len >= 10)
                cell('n').number = rkNumber(le32(b + 6));
            break;
        case 0x00BD: // MULRK
            for (size_t i = 0; 6 + 6 * i + 6 <= len; ++i) {
                BareCell &c = cell('n');
                c.col += static_cast<int32_t>(i);
                c.format = le16(b + 4 + 6 * i);
                c.number = rkNumber(le32(b + 6 + 6 * i));
            }
            break;
        case 0x00FD: // LABELSST
            if (len >= 10)
                cell('s').index = le32(b + 6);
            break;
        case 0x0006: // FORMULA: its result, its tokens kept
            if (len >= 22) {
                BareCell &c = cell('f');
                std::memcpy(&c.number, b + 6, 8);
                c.index = static_cast<uint32_t>(formulas.size());
                formulas.append(reinterpret_cast<const char *>(b + 22), std::min<size_t>(le16(b + 20), len - 22));
            }
            break;
        case 0x00FC: // SST
            bareSst(b, len, strings);
            break;
        default:
            break;
        }
    }
    return cells.size() + strings.size() + formulas.size();
}
