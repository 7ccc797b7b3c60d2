#pragma once
// What read_limit_bench times beside the engine's read, each for one file:
//
//   limit  a floor to compare the read with, not a proof that no reader can do less:
//          .xlsx, read the file, inflate every part and count its value tags; .xls,
//          read the file, assemble the Workbook stream and walk its records. A reader
//          that skipped parts (the styles, the shared strings) could go below it.
//   bare   the limit plus keeping each cell's row, column, format and value (a number,
//          a string's index, a formula's text as the file holds it: .xlsx XML text with
//          its entities, .xls token bytes) in one flat array reserved beforehand,
//          checking nothing. It leaves out the shared strings of .xlsx (that part, as
//          every part but the worksheets, is only scanned as the limit scans it), the
//          SST continuations of .xls, the styles, and all a workbook holds besides cells.
//
// Each returns a count that the caller sums, so that no work is left out by the compiler.

#include <cstddef>
#include <string>

size_t xlsxLimit(const std::string &path);
size_t xlsLimit(const std::string &path);
size_t xlsxBare(const std::string &path);
size_t xlsBare(const std::string &path);
