#include "model/reportworkbook.h"

#include "xl/formula/formula.h"
#include "xl/facade/io.h"

namespace model {

void completeReportWorkbook(xl::Workbook &workbook)
{
    xl::recalculateIfNeeded(workbook, xl::FormulaLocale::bulgarian());
}

std::unique_ptr<xl::Workbook> openReportWorkbook(const QString &fileName)
{
    std::unique_ptr<xl::Workbook> workbook = xl::loadWorkbook(fileName.toStdString());
    completeReportWorkbook(*workbook);
    return workbook;
}

} // namespace model
