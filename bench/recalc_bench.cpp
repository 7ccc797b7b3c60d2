// Recalculates a workbook of the size of a full report (13 sheets of ~900 rows with row
// formulas, column totals and control cells) and prints the time of each pass.
//
//   recalc_bench [--repeat N]
//
// Output: one line per pass, "formulas F ms X", then "median ms X".

#include "xl/formula/formula.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace xl;

int main(int argc, char **argv)
{
    int repeat = 10;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));

    Workbook wb;
    int formulas = 0;
    for (int s = 0; s < 13; ++s)
        wb.addSheet("Sheet" + std::to_string(s + 1));
    for (int s = 0; s < 13; ++s) {
        for (int r = 13; r < 887; ++r) {
            const std::string row = std::to_string(r + 1);
            for (int c = 2; c < 8; ++c)
                wb.setValue(s, r, c, Value::num((r * 7 + c * 13) % 1000 + 0.25));
            wb.setFormula(s, r, 8, "C" + row + "+D" + row + "-E" + row);
            wb.setFormula(s, r, 9, "IF(I" + row + "-F" + row + "=0,\"O K\",\"НЕРАВНЕНИЕ !\")");
            formulas += 2;
        }
        for (int c = 2; c < 9; ++c) {
            const std::string col = columnLetters(c + 1);
            wb.setFormula(s, 888, c, "SUM(" + col + "14:" + col + "887)");
            ++formulas;
        }
        wb.setFormula(s, 889, 2, "IF(C889-'Sheet1'!C889=0,\"O K\",\"НЕРАВНЕНИЕ !\")");
        ++formulas;
    }
    recalculate(wb); // the first pass also parses every formula
    std::vector<double> times;
    for (int i = 0; i < repeat; ++i) {
        wb.needsRecalc = true;
        const auto start = std::chrono::steady_clock::now();
        recalculate(wb);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        std::printf("formulas %d ms %.2f\n", formulas, times.back());
    }
    std::sort(times.begin(), times.end());
    std::printf("median ms %.2f\n", times[times.size() / 2]);
    return 0;
}
