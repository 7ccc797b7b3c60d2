// Reading report workbooks against a floor of work on the same files (the limit: the
// file read and its parts unpacked and walked once), and against a bare reader that keeps the values and nothing else (see
// read_limits.h):
//
//   .xlsx  limit: read the file, inflate every part with libdeflate (the zip directory
//          read by libzip, as the engine reads it) and count the value tags (<v>)
//   .xls   limit: read the file, assemble the Workbook stream out of the compound file
//          and walk its records
//
// The three are timed in one run, round after round, each round starting with the next
// of them; the medians per file and the ratios to the limit are printed per kind.
//
//   read_limit_bench [--rounds N] FILE...
//
// Output: one line per kind,
// "KIND files N engine_ms X limit_ms Y ratio Z bare_ms B bare_ratio W".

#include "read_limits.h"

#include "xl/facade/io.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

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

using Reader = size_t (*)(const std::string &);

// The readers of one kind of file, in the order of the output.
struct Kind {
    std::vector<std::string> files;
    Reader readers[3] = {engineRead, nullptr, nullptr}; // the engine, the limit, the bare reader
    std::vector<double> ms[3];                          // per file, one entry per round
};

// Milliseconds per file of `read` over every file of the kind.
double timePerFile(const Kind &kind, Reader read, size_t &sink)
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
        kind.readers[1] = xls ? xlsLimit : xlsxLimit;
        kind.readers[2] = xls ? xlsBare : xlsxBare;
        kind.files.push_back(a);
    }
    if (kinds.empty()) {
        std::cerr << "usage: read_limit_bench [--rounds N] FILE...\n";
        return 2;
    }
    size_t sink = 0;
    try {
        for (auto &[name, kind] : kinds) { // warm-up: first-use page faults are not reading
            for (const Reader read : kind.readers)
                sink += read(kind.files.front());
        }
        for (int r = 0; r < rounds; ++r) {
            for (auto &[name, kind] : kinds) {
                for (int k = 0; k < 3; ++k) {
                    const int reader = (r + k) % 3;
                    kind.ms[reader].push_back(timePerFile(kind, kind.readers[reader], sink));
                }
            }
        }
    } catch (const std::exception &e) {
        std::cerr << "read_limit_bench: " << e.what() << '\n';
        return 1;
    }
    for (const auto &[name, kind] : kinds) {
        const double engine = median(kind.ms[0]), limit = median(kind.ms[1]), bare = median(kind.ms[2]);
        std::printf("%-5s files %zu engine_ms %.3f limit_ms %.3f ratio %.2f bare_ms %.3f bare_ratio %.2f\n", name.c_str(),
                    kind.files.size(), engine, limit, engine / limit, bare, bare / limit);
    }
    return sink == 0 ? 1 : 0;
}
