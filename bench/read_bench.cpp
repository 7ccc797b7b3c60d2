// Reads report workbooks with the workbook engine and prints the time per file.
//
//   read_bench [--repeat N] FILE...
//
// Output (one line, for run_read_bench.sh): "files N cells C ms_per_file X".

#include "xl/facade/io.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    int repeat = 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(a);
    }
    if (files.empty()) {
        std::cerr << "usage: read_bench [--repeat N] FILE...\n";
        return 2;
    }
    size_t cells = 0;
    try {
        (void)xl::loadWorkbook(files.front()); // warm-up: first-use page faults are not reading
    } catch (const std::exception &) {
        // reported by the timed loop
    }
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repeat; ++r) {
        for (const std::string &f : files) {
            try {
                auto wb = xl::loadWorkbook(f);
                // touch every value, as a reader of the report does
                for (int32_t s = 0; s < wb->sheetCount(); ++s) {
                    const xl::Sheet &sheet = wb->sheet(s);
                    for (int32_t row = 0; row < sheet.rowCount(); ++row)
                        cells += sheet.row(row).size();
                }
            } catch (const std::exception &e) {
                std::cerr << "read_bench: " << e.what() << '\n';
                return 1;
            }
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const size_t n = files.size() * static_cast<size_t>(repeat);
    std::cout << "files " << n << " cells " << cells / static_cast<size_t>(repeat) / files.size() << " ms_per_file "
              << ms / static_cast<double>(n) << '\n';
    return 0;
}
