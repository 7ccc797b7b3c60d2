#pragma once
// What read_limit_bench times beside the engine's read, each for one file:
//
//   limit  the least any reader must do: .xlsx, read the file, inflate every part and
//          count its value tags; .xls, read the file, assemble the Workbook stream and
//          walk its records.
//   bare   a reader that keeps nothing but each cell's row, column, format and value (a
//          number, a string's index, a formula's text) in one flat array and checks
//          nothing: what any reader that keeps the values costs above the limit. It
//          leaves out work a reader must do (shared strings of .xlsx, SST continuations
//          of .xls), so it is cheaper than a reader can be.
//
// Each returns a count that the caller sums, so that no work is left out by the compiler.

#include <cstddef>
#include <string>

size_t xlsxLimit(const std::string &path);
size_t xlsLimit(const std::string &path);
size_t xlsxBare(const std::string &path);
size_t xlsBare(const std::string &path);
