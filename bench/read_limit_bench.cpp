// Reading report workbooks against the least any reader must do with the same files:
//
//   .xlsx  read the file, inflate every part with libdeflate (the zip directory read
//          by libzip, as the engine reads it) and count the value tags (<v>)
//   .xls   read the file, assemble the Workbook stream out of the compound file and
//          walk its records
//
// Both are timed in one run, round after round, the engine first in one round and the
// limit first in the next; the medians per file and their ratio are printed per kind.
//
//   read_limit_bench [--rounds N] FILE...
//
// Output: one line per kind, "KIND files N engine_ms X limit_ms Y ratio Z".

#include "xl/cfb/cfb_reader.h"
#include "xl/facade/io.h"

#include <libdeflate.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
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

// Every part inflated into one reused buffer; the value tags counted.
size_t xlsxLimit(const std::string &path)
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
    size_t tags = 0;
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
        tags += countValueTags(xml, xml + st.size);
    }
    libdeflate_free_decompressor(inflater);
    zip_discard(archive);
    return tags;
}

// The Workbook stream out of its container, its records walked.
size_t xlsLimit(const std::string &path)
{
    const FileBytes bytes(path);
    const xl::CompoundFileReader cfb(bytes.view());
    std::optional<std::string> stream = cfb.readRootStream("Workbook");
    if (!stream)
        stream = cfb.readRootStream("Book");
    if (!stream)
        throw std::runtime_error("no Workbook stream: " + path);
    size_t records = 0;
    size_t pos = 0;
    while (pos + 4 <= stream->size()) {
        const auto *p = reinterpret_cast<const unsigned char *>(stream->data() + pos);
        pos += 4 + (p[2] | p[3] << 8);
        ++records;
    }
    return records;
}

// The engine's whole read: every value, and the model freed again, as a reader of the
// report has it.
size_t engineRead(const std::string &path)
{
    const auto wb = xl::loadWorkbook(path);
    size_t cells = 0;
    for (int32_t s = 0; s < wb->sheetCount(); ++s) {
        const xl::Sheet &sheet = wb->sheet(s);
        for (int32_t row = 0; row < sheet.rowCount(); ++row)
            cells += sheet.row(row).size();
    }
    return cells;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Kind {
    std::vector<std::string> files;
    size_t (*limit)(const std::string &);
    std::vector<double> engineMs, limitMs; // per file, one entry per round
};

// Milliseconds per file of `read` over every file of the kind.
double timePerFile(const Kind &kind, size_t (*read)(const std::string &), size_t &sink)
{
    const auto start = std::chrono::steady_clock::now();
    for (const std::string &f : kind.files)
        sink += read(f);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return ms / static_cast<double>(kind.files.size());
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 21;
    std::map<std::string, Kind> kinds;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        const bool xls = a.size() > 4 && a.compare(a.size() - 4, 4, ".xls") == 0;
        Kind &kind = kinds[xls ? ".xls" : ".xlsx"];
        kind.limit = xls ? xlsLimit : xlsxLimit;
        kind.files.push_back(a);
    }
    if (kinds.empty()) {
        std::cerr << "usage: read_limit_bench [--rounds N] FILE...\n";
        return 2;
    }
    size_t sink = 0;
    try {
        for (auto &[name, kind] : kinds) { // warm-up: first-use page faults are not reading
            sink += engineRead(kind.files.front()) + kind.limit(kind.files.front());
        }
        for (int r = 0; r < rounds; ++r) {
            for (auto &[name, kind] : kinds) {
                if (r % 2 == 0) {
                    kind.engineMs.push_back(timePerFile(kind, engineRead, sink));
                    kind.limitMs.push_back(timePerFile(kind, kind.limit, sink));
                } else {
                    kind.limitMs.push_back(timePerFile(kind, kind.limit, sink));
                    kind.engineMs.push_back(timePerFile(kind, engineRead, sink));
                }
            }
        }
    } catch (const std::exception &e) {
        std::cerr << "read_limit_bench: " << e.what() << '\n';
        return 1;
    }
    for (const auto &[name, kind] : kinds) {
        const double engine = median(kind.engineMs), limit = median(kind.limitMs);
        std::printf("%-5s files %zu engine_ms %.3f limit_ms %.3f ratio %.2f\n", name.c_str(), kind.files.size(), engine,
                    limit, engine / limit);
    }
    return sink == 0 ? 1 : 0;
}
