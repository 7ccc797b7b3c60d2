#include "engine/output_frame.h"

#include "model/cellhelpers.h"
#include "model/filehelpers.h"
#include "model/settings.h"
#include "xl/core/format_edit.h"

#include <QStringList>

namespace engine::output {

namespace ex = xl::excel;

void saveAndClose(const OutputContext &ctx, ax::ExcelWorkbook &book, const QString &fileName)
{
    if (ctx.status.StopRequested())
        throw RunStopped();
    model::ReportSaveWarnings(ctx.findings, fileName, model::kOutputFileHeading, saveAndClose(book, fileName));
    ctx.status.Saved(fileName);
}

void writeAmounts(ax::ExcelWorksheet &sheet, int row, const std::vector<int> &columns,
                  const std::vector<xl::Money> &values)
{
    size_t k = 0;
    for (const xl::Money &value : values)
        sheet.Cells(row, columns.at(k++)).setValue(ax::Variant(value));
}

// ---------------------------------------------------------------- SummaryFrame

SummaryFrame::SummaryFrame(const OutputContext &ctx, const SummaryLayout &layout, const SummaryOutput &out)
    : m_ctx(ctx), m_layout(layout), m_out(out)
{
}

void SummaryFrame::begin(int codeCount, SummaryHooks &hooks)
{
    m_codeCount = codeCount;
    startWriterStatus(m_ctx.status, m_layout.statusCaption, codeCount);
    if (!m_out.sepFiles) {
        m_book = m_ctx.app.Workbooks().Add();
        hooks.bookStarted(*m_book);
    }
}

ax::ExcelWorksheet SummaryFrame::addCodeSheet(int index, const QString &code)
{
    if (m_out.sepFiles)
        m_book = m_ctx.app.Workbooks().Add();
    ax::ExcelWorksheet sheet = m_book->Worksheets().Add();
    setUniqueSheetName(sheet, QString(m_layout.sheetPattern).arg(code));
    m_ctx.status.Update([&](model::LargeStatus &s) {
        s.progress = index;
        s.subProgress = 0;
        s.statusMiddle.clear();
        s.statusBottom.clear();
        s.statusTop = code;
    });
    return sheet;
}

void SummaryFrame::markMissing(ax::ExcelWorksheet &sheet)
{
    setUniqueSheetName(sheet, QString(m_layout.missingPattern).arg(sheet.Name()));
}

QString SummaryFrame::title(const QString &code, const QString &name) const
{
    return QString(m_layout.sheetPattern).arg(code) + u'-' + name;
}

void SummaryFrame::headerStart(ax::ExcelWorksheet &sheet, const QString &titleCell, const QString &titleText) const
{
    const int titleColumn = sheet.Range(titleCell).Column();
    const double defaultSize = sheet.Range(QStringLiteral("C2")).Font().Size();
    sheet.Range(titleCell).setValue(titleText);
    sheet.Range(QStringLiteral("A2")).setValue(QStringLiteral("Наименование"));
    sheet.Range(QStringLiteral("B2")).setValue(QStringLiteral("Файл"));
    mergeRange(m_ctx.app, sheet, rangeRef(titleColumn, 1, m_layout.lastColumn, 1));
    sheet.Range(QStringLiteral("A1")).Font().setSize(defaultSize + 3);
    mergeRange(m_ctx.app, sheet, rangeRef(1, 2, 1, m_layout.headerRows));
    mergeRange(m_ctx.app, sheet, rangeRef(2, 2, 2, m_layout.headerRows));
}

void headerEnd(const ax::ExcelWorksheet &sheet, const QString &boldRange, const std::vector<int> &spacerColumns,
               const QStringList &alsoVCenter)
{
    ax::ExcelRange block = sheet.Range(boldRange);
    block.Font().setBold(true);
    block.setHorizontalAlignment(3);
    for (const QString &cell : QStringList{QStringLiteral("A2"), QStringLiteral("B2")} + alsoVCenter)
        sheet.Range(cell).setVerticalAlignment(2);
    for (int column : spacerColumns)
        sheet.Columns(column).setColumnWidth(1);
}

void sideCaptions(const ax::ExcelWorksheet &sheet, int row, const SummaryBlock &block)
{
    for (int k = 0; k < block.width; ++k)
        sheet.Cells(row, block.column + k).setValue(k % 2 == 0 ? QStringLiteral("ДТ") : QStringLiteral("КТ"));
}

void sidesHeader(SummaryFrame &frame, ax::ExcelWorksheet &sheet, const QString &title)
{
    const SummaryLayout &layout = frame.layout();
    frame.headerStart(sheet, QStringLiteral("A1"), title);
    for (const SummaryBlock &block : layout.blocks)
        sideCaptions(sheet, 3, block);
    for (const SummaryBlock &block : layout.blocks)
        sheet.Cells(2, block.column).setValue(block.caption);
    for (const SummaryBlock &block : layout.blocks)
        mergeRange(frame.app(), sheet, rangeRef(block.column, 2, block.column + block.width - 1, 2));
    headerEnd(sheet, rangeRef(1, 1, layout.lastColumn, layout.headerRows), layout.spacerColumns);
}

void SummaryFrame::beginItems(int count)
{
    m_ctx.status.Update([&](model::LargeStatus &s) { s.subProgressMax = count; });
}

void SummaryFrame::itemRow(ax::ExcelWorksheet &sheet, int codeIndex, int itemIndex, const QString &org,
                           const QString &fileName)
{
    const int row = m_layout.firstItemRow + itemIndex;
    sheet.Cells(row, 1).setValue(org);
    ax::ExcelRange file = sheet.Cells(row, 2);
    file.setValue(relativeReportName(m_ctx.formsFolder, fileName));
    file.Select();
    sheet.Hyperlinks().Add(m_ctx.app.Selection(), fileName);
    m_ctx.status.Update([&](model::LargeStatus &s) {
        s.progress = codeIndex;
        s.subProgress = itemIndex;
        s.statusMiddle = org;
        s.statusBottom.clear();
    });
}

void SummaryFrame::itemDone(int itemIndex)
{
    m_ctx.status.Update([&](model::LargeStatus &s) { s.subProgress = itemIndex + 1; });
}

int SummaryFrame::finishSheet(ax::ExcelWorksheet &sheet, int codeIndex, int itemCount, SummaryHooks &hooks)
{
    const int totalsRow = m_layout.firstItemRow + itemCount + 1;
    const QString sum = QStringLiteral("=SUM(R[-%1]C:R[-1]C)").arg(itemCount + 1);
    for (int column : m_layout.amountColumns)
        sheet.Cells(totalsRow, column).setFormulaR1C1(sum);
    hooks.totalsWritten(codeIndex, sheet, totalsRow);
    sheet.Range(rangeRef(3, totalsRow, m_layout.lastColumn, totalsRow)).Font().setBold(true);
    drawGrid(sheet.Range(rangeRef(1, 1, m_layout.lastColumn, totalsRow)));
    sheet.Range(rangeRef(3, 4, m_layout.lastColumn, totalsRow + 2)).setNumberFormat(model::AmountNumberFormat());
    m_ctx.status.Update([&](model::LargeStatus &s) { s.progress = codeIndex + 1; });
    return totalsRow;
}

void SummaryFrame::codeDone(const QString &code, const ax::ExcelWorksheet &sheet)
{
    fitColumns(sheet);
    if (m_out.sepFiles) {
        saveAndClose(m_ctx, *m_book, model::PerCodeFileName(m_out.fileName, code));
        m_book.reset();
    }
}

void SummaryFrame::end(SummaryHooks &hooks)
{
    if (m_out.sepFiles)
        return;
    hooks.bookFinishing(*m_book, m_codeCount);
    saveAndClose(m_ctx, *m_book, m_out.fileName);
    m_book.reset();
}

} // namespace engine::output

namespace engine {

void startWriterStatus(ReportStatus &status, const QString &caption, int count)
{
    status.Update([&](model::LargeStatus &s) {
        s.groupBoxCaption = caption;
        s.statusTop.clear();
        s.statusMiddle.clear();
        s.statusBottom.clear();
        s.progressMax = count;
        s.progress = 0;
        s.subProgress = 0;
        s.subProgressMax = 0;
    });
    status.Refresh();
}

} // namespace engine
