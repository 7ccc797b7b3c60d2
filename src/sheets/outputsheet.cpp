#include "sheets/outputsheet.h"

#include "model/cellhelpers.h"
#include "model/filehelpers.h"

#include <QStringList>

namespace sheets {

namespace ex = xl::excel;

QString cellRef(int column, int row)
{
    return model::ColumnLetters(column) + QString::number(row);
}

QString rangeRef(int firstColumn, int firstRow, int lastColumn, int lastRow)
{
    return cellRef(firstColumn, firstRow) + u':' + cellRef(lastColumn, lastRow);
}

QString relativeReportName(const QString &formsFolder, const QString &fileName)
{
    if (formsFolder.isEmpty())
        return fileName;
    QStringList base = formsFolder.split(u'/');
    if (base.last().isEmpty()) // the folder's closing delimiter
        base.removeLast();
    const QStringList target = fileName.split(u'/');
    // "/a" and "b/c" share no root: nothing to leave out
    if (base.isEmpty() || target.size() < 2 || base.first() != target.first())
        return fileName;
    qsizetype common = 0;
    while (common < base.size() && common < target.size() - 1 && base[common] == target[common])
        ++common;
    QString relative;
    for (qsizetype k = common; k < base.size(); ++k)
        relative += QStringLiteral("../");
    return relative + target.mid(common).join(u'/');
}

QString quotedSheetName(const QString &sheetName)
{
    QString doubled = sheetName;
    doubled.replace(u'\'', QStringLiteral("''"));
    return u'\'' + doubled + u'\'';
}

namespace {

// Excel refuses a name that begins or ends with an apostrophe.
QString validSheetName(const QString &wanted)
{
    QString name = model::ExcelSafeSheetName(wanted);
    if (name.isEmpty())
        return QStringLiteral("_");
    if (name.front() == u'\'')
        name.front() = u'_';
    if (name.back() == u'\'')
        name.back() = u'_';
    return name;
}

bool nameTaken(const xl::Workbook &book, int selfIndex, const QString &name)
{
    const int32_t at = book.sheetIndex(name.toStdString());
    return at >= 0 && at != selfIndex;
}

} // namespace

QString uniqueSheetName(const xl::Workbook &book, int selfIndex, const QString &wanted)
{
    const QString valid = validSheetName(wanted);
    QString name = valid;
    for (int n = 2; nameTaken(book, selfIndex, name); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        name = valid.left(31 - suffix.size()) + suffix;
    }
    return name;
}

QString setUniqueSheetName(ax::ExcelWorksheet &sheet, const QString &wanted)
{
    const QString name = uniqueSheetName(sheet.Parent().workbook(), sheet.Index() - 1, wanted);
    sheet.setName(name);
    return name;
}

void mergeRange(const ax::ExcelApplication &app, const ax::ExcelWorksheet &sheet, const QString &range)
{
    sheet.Range(range).Select();
    app.Selection().Merge();
}

void drawGrid(const ax::ExcelRange &range, int lineStyle)
{
    range.Borders(ex::xlDiagonalDown).setLineStyle(ex::xlNone);
    range.Borders(ex::xlDiagonalUp).setLineStyle(ex::xlNone);
    for (int edge : {ex::xlEdgeTop, ex::xlEdgeLeft, ex::xlEdgeBottom, ex::xlEdgeRight, ex::xlInsideVertical,
                     ex::xlInsideHorizontal}) {
        ax::ExcelBorder border = range.Borders(edge);
        border.setLineStyle(lineStyle);
        border.setWeight(ex::xlThin);
        border.setColorIndex(ex::xlAutomatic);
    }
}

void fitColumns(const ax::ExcelWorksheet &sheet)
{
    sheet.Cells().EntireColumn().AutoFit();
}

xl::SaveWarnings saveAndClose(ax::ExcelWorkbook &book, const QString &fileName, const QString &madeFrom,
                              const std::function<void()> &beforeCommit)
{
    model::EnsureFileFolder(fileName);
    xl::SaveWarnings warnings = model::SaveWorkbookAs(book, fileName, madeFrom, beforeCommit);
    book.Close(false);
    return warnings;
}

} // namespace sheets
