#include "xl/xlsx/xlsx_zip.h"
#include "xl/core/text_join.h"

#include "xl/core/error.h"

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace xl {

namespace {

// A package unpacking to more than this is not a workbook but a damaged or hostile
// archive: a sheet filled to the spreadsheet's own limits unpacks to less, and a report
// workbook to a few megabytes. Checked against the sizes the directory declares, before
// anything is unpacked.
constexpr zip_uint64_t kMaxUnpackedSize = 512ull * 1024 * 1024;
constexpr zip_int64_t kMaxEntries = 100000;

[[noreturn]] void fail(Problem problem, const std::string &part = {})
{
    throw Error(problem, part, {.part = part});
}

// libzip's own texts are English; the user reads Bulgarian.
Problem problemOf(int zipError)
{
    switch (zipError) {
    case ZIP_ER_CRC: return Problem::PartChecksum;
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK: return Problem::PartTruncated;
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_ZLIB: return Problem::PartCompressedData;
    case ZIP_ER_COMPNOTSUPP: return Problem::PartCompressionMethod;
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return Problem::PackageEncrypted;
    case ZIP_ER_MEMORY: return Problem::TooLargeForMemory;
    default: return Problem::PartUnreadable;
    }
}

// Why libzip refused the archive as a whole.
Problem archiveProblem(int zipError)
{
    switch (zipError) {
    case ZIP_ER_NOZIP: return Problem::PackageNotZip;
    case ZIP_ER_INCONS: return Problem::PackageInconsistent;
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK: return Problem::PackageTruncated;
    default: return Problem::PackageUnreadable;
    }
}

// Part names compare without regard to ASCII case in a package.
std::string lowerAscii(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

struct ArchiveCloser {
    void operator()(zip_t *z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};
struct DecompressorFree {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

} // namespace

ZipContents zipUnpackAll(std::string_view bytes)
{
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (!src) {
        zip_error_fini(&err);
        fail(Problem::TooLargeForMemory);
    }
    // No whole-archive consistency check: it refuses packages written in streaming mode
    // (sizes and checksums in data descriptors after each entry), which every other reader
    // opens. Each entry's sizes and checksum are still checked below, against the central
    // directory, and two entries of one name are refused here.
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(src, ZIP_RDONLY, &err));
    if (!archive) {
        zip_source_free(src);
        const int code = zip_error_code_zip(&err);
        zip_error_fini(&err);
        const Problem problem = archiveProblem(code);
        throw Error(problem, problem == Problem::PackageUnreadable ? std::to_string(code) : std::string());
    }
    zip_error_fini(&err);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || count > kMaxEntries)
        fail(Problem::PartCount);
    // The directory is checked as a whole before anything is unpacked.
    std::vector<std::pair<zip_uint64_t, zip_stat_t>> parts;
    std::unordered_set<std::string> names;
    zip_uint64_t unpacked = 0;
    zip_uint64_t packed = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            fail(Problem::PartUnreadable, joined({"#", std::to_string(i)}));
        const std::string name = st.name;
        if (!name.empty() && name.back() == '/')
            continue; // a folder entry
        if (!names.insert(lowerAscii(name.starts_with('/') ? name.substr(1) : name)).second)
            fail(Problem::PartDuplicate, name);
        constexpr zip_uint64_t kSizes = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
        if ((st.valid & kSizes) != kSizes)
            fail(Problem::PartUnreadable, name);
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            fail(Problem::PackageEncrypted, name);
        if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
            fail(Problem::PartCompressionMethod, name);
        // Deflate shrinks at most about 1032 to 1: a larger declared size is a lie that
        // would only make us allocate memory.
        const zip_uint64_t maxExpanded =
            st.comp_method == ZIP_CM_STORE ? st.comp_size : st.comp_size * 1032 + 1024;
        if (st.size > kMaxUnpackedSize || st.comp_size > bytes.size() || st.size > maxExpanded)
            fail(Problem::PartTooLarge, name);
        // Entries of a real archive each have data of their own, so together they fit in
        // the file; more means entries point at the same data, each unpacking it again.
        packed += st.comp_size;
        if (packed > bytes.size())
            fail(Problem::PartsOverlap, name);
        unpacked += st.size;
        if (unpacked > kMaxUnpackedSize)
            throw Error(Problem::PackageTooLarge, std::to_string(kMaxUnpackedSize >> 20), {.part = name});
        parts.emplace_back(index, st);
    }

    ZipContents out;
    out.parts.reserve(parts.size());
    // Each part and its final zero; the sizes were checked against the limit above.
    out.block = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(unpacked) + parts.size());
    char *next = out.block.get();
    // libzip finds the entries and checks the directory; libdeflate inflates them, several
    // times faster than libzip's zlib stream, which matters for reading many reports.
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
    if (!inflater)
        fail(Problem::TooLargeForMemory);
    std::string compressed;
    for (const auto &[index, st] : parts) {
        std::string name = st.name;
        std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), index, ZIP_FL_COMPRESSED));
        if (!file)
            fail(problemOf(zip_error_code_zip(zip_get_error(archive.get()))), name);
        compressed.resize(static_cast<size_t>(st.comp_size));
        size_t used = 0;
        while (used < compressed.size()) {
            const zip_int64_t n = zip_fread(file.get(), compressed.data() + used, compressed.size() - used);
            if (n < 0)
                fail(problemOf(zip_error_code_zip(zip_file_get_error(file.get()))), name);
            if (n == 0)
                fail(Problem::PartTruncated, name);
            used += static_cast<size_t>(n);
        }

        char *const data = next;
        const auto size = static_cast<size_t>(st.size);
        if (st.comp_method == ZIP_CM_STORE) {
            if (st.comp_size != st.size)
                fail(Problem::PartTruncated, name);
            std::memcpy(data, compressed.data(), size);
        } else {
            size_t produced = 0;
            const libdeflate_result r =
                libdeflate_deflate_decompress(inflater.get(), compressed.data(), compressed.size(), data, size, &produced);
            if (r != LIBDEFLATE_SUCCESS || produced != size)
                fail(Problem::PartCompressedData, name);
        }
        if ((st.valid & ZIP_STAT_CRC) && libdeflate_crc32(0, data, size) != st.crc)
            fail(Problem::PartChecksum, name);
        data[size] = 0;
        next += size + 1;
        if (name.starts_with('/'))
            name.erase(0, 1);
        out.parts.push_back({std::move(name), data, size});
    }
    return out;
}

std::string zipWriteAll(const std::vector<std::pair<std::string, std::string>> &entries)
{
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!buffer) {
        zip_error_fini(&err);
        throw Error(Problem::PackageNotWritten);
    }
    zip_source_keep(buffer);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
    zip_error_fini(&err);
    // Only the part being added is worth naming: the rest fails for want of memory.
    auto fail = [&](const std::string &part = {}) {
        if (archive)
            zip_discard(archive);
        zip_source_free(buffer);
        throw Error(Problem::PackageNotWritten, {}, {.part = part});
    };
    if (!archive)
        fail();
    for (const auto &[name, data] : entries) {
        zip_source_t *part = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (!part)
            fail(name);
        const zip_int64_t idx = zip_file_add(archive, name.c_str(), part, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(part);
            fail(name);
        }
        // The fastest deflate level: a saved report is a few percent larger and written
        // several times faster.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
        // Fixed times keep the output reproducible for a given workbook.
        zip_file_set_dostime(archive, static_cast<zip_uint64_t>(idx), 0, (1 << 5) | 1, 0);
    }
    if (zip_close(archive) != 0)
        fail();
    archive = nullptr;
    std::string out;
    if (zip_source_open(buffer) != 0)
        fail();
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    if (size < 0) {
        zip_source_close(buffer);
        fail();
    }
    out.resize(static_cast<size_t>(size));
    const zip_int64_t got = zip_source_read(buffer, out.data(), out.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    if (got != size)
        throw Error(Problem::PackageNotWritten);
    return out;
}

} // namespace xl
