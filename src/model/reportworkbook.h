#pragma once
// Every reader of report workbooks (the folder scan and check, the three consolidation
// engines, both back-ends of the comparison) takes a report the same way: the formulas
// stored without a result are computed, as a spreadsheet program computes them when it
// opens the file, in the Bulgarian locale the reports are written in ("2,5" reads as a
// number). Results a spreadsheet program stored stay as they are.

#include "xl/core/workbook.h"

#include <QString>

#include <memory>

namespace model {

// For a workbook a facade has just opened.
void completeReportWorkbook(xl::Workbook &workbook);
// Loads and completes; throws what loading throws.
std::unique_ptr<xl::Workbook> openReportWorkbook(const QString &fileName);

} // namespace model
