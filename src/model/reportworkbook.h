#pragma once
// Every reader of report workbooks (the folder scan and check, the three consolidation
// engines, both back-ends of the comparison) takes a report the same way: the formulas
// stored without a result are computed, as a spreadsheet program computes them when it
// opens the file, in the Bulgarian locale the reports are written in ("2,5" reads as a
// number). Results a spreadsheet program stored stay as they are, unless the file asks
// for its formulas to be computed on opening: then they are, and what was stale is told.

#include "xl/core/workbook.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace model {

// For a workbook a facade has just opened.
void completeReportWorkbook(xl::Workbook &workbook);
// Loads and completes; throws what loading throws.
std::unique_ptr<xl::Workbook> openReportWorkbook(const QString &fileName);

// The bounds the completed workbook's formulas met (an array or a text too large, a
// formula nested too deeply...), one finding each naming its cell: the cell shows only an
// error value, and the user must learn why. The check and the consolidation write them
// under the same heading, in the same words.
QStringList recalculationLimitFindings(const xl::Workbook &workbook);
// The stored results a workbook computed on opening replaced, as the scan tells them:
// none, or one finding.
QStringList staleResultFindings(const xl::Workbook &workbook);
QString recalculationFindingsHeading();

} // namespace model
