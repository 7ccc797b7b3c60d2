#include "model/reportworkbook.h"

#include "model/error.h"
#include "model/filehelpers.h"

#include "xl/formula/formula.h"
#include "xl/facade/io.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace model {

namespace {

struct StoredResult {
    int32_t sheet;
    int32_t row;
    int32_t col;
    xl::Value value;
};

// The results the file stores for its formulas (a formula stored without one has none).
std::vector<StoredResult> storedResults(const xl::Workbook &workbook)
{
    std::vector<StoredResult> out;
    for (int32_t s = 0; s < workbook.sheetCount(); ++s) {
        const xl::Sheet &sheet = workbook.sheet(s);
        for (int32_t r = 0; r < sheet.rowCount(); ++r)
            for (const xl::Cell &c : sheet.row(r))
                if (c.formula >= 0 && c.kind != xl::CellKind::Empty)
                    out.push_back({s, r, c.col, workbook.value(s, r, c.col)});
    }
    return out;
}

// Numbers as far as another program's stored result can agree with ours.
bool sameResult(const xl::Value &a, const xl::Value &b)
{
    if (a.isNumber() && b.isNumber())
        return std::fabs(a.number - b.number) <= 1e-12 * std::max(std::fabs(a.number), std::fabs(b.number));
    return a == b;
}

} // namespace

void completeReportWorkbook(xl::Workbook &workbook)
{
    if (!workbook.needsRecalc && !workbook.calculateOnLoad)
        return;
    const std::vector<StoredResult> stored = workbook.calculateOnLoad ? storedResults(workbook) : std::vector<StoredResult>();
    xl::recalculate(workbook, xl::FormulaLocale::bulgarian());
    workbook.calculateOnLoad = false; // done
    workbook.staleResults = {};
    for (const StoredResult &s : stored) {
        if (sameResult(s.value, workbook.value(s.sheet, s.row, s.col)))
            continue;
        if (workbook.staleResults.count++ == 0)
            workbook.staleResults.first = xl::cellName(workbook.sheet(s.sheet), s.row, s.col);
    }
}

std::unique_ptr<xl::Workbook> openReportWorkbook(const QString &fileName)
{
    std::unique_ptr<xl::Workbook> workbook = xl::loadWorkbook(FileSystemName(fileName).toStdString());
    completeReportWorkbook(*workbook);
    return workbook;
}

QStringList recalculationLimitFindings(const xl::Workbook &workbook)
{
    QStringList findings;
    for (const xl::Error &limit : workbook.evaluationLimits)
        findings << errorText(Fault::RecalculationLimitMet,
                              {QString::fromStdString(xl::problemText(limit.problem(), limit.detail()))});
    return findings;
}

QStringList staleResultFindings(const xl::Workbook &workbook)
{
    const xl::Workbook::StaleResults &stale = workbook.staleResults;
    if (stale.count == 0)
        return {};
    return {errorText(Fault::StaleResultsComputed, {QString::number(stale.count), QString::fromStdString(stale.first)})};
}

QString recalculationFindingsHeading() { return QStringLiteral("Формули"); }

} // namespace model
