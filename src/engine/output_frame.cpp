#include "engine/output_frame.h"

#include "model/cellhelpers.h"
#include "model/filehelpers.h"
#include "model/ownoutputs.h"
#include "model/settings.h"
#include "xl/core/format_edit.h"
#include "xl/facade/io.h"
#include "xl/facade/native.h"

#include <QStringList>

namespace engine::output {

namespace ex = xl::excel;

void saveAndClose(ReportStatus &status, model::IFindingsSink &findings, ax::ExcelWorkbook &book,
                  const QString &fileName, const QString &madeFrom)
{
    if (status.StopRequested())
        throw RunStopped();
    model::ReportSaveWarnings(findings, fileName, model::kOutputFileHeading,
                              saveAndClose(book, fileName, madeFrom, unlessStopped(status)));
    status.Saved(fileName);
}

void saveAndClose(const OutputContext &ctx, ax::ExcelWorkbook &book, const QString &fileName)
{
    saveAndClose(ctx.status, ctx.findings, book, fileName, ctx.formsFolder);
}

void writeAmounts(ax::ExcelWorksheet &sheet, int row, const std::vector<int> &columns,
                  const std::vector<xl::Money> &values)
{
    size_t k = 0;
    for (const xl::Money &value : values)
        sheet.Cells(row, columns.at(k++)).setValue(ax::Variant(value));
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

void saveNativeWorkbook(model::IFindingsSink &findings, xl::native::NativeWorkbook &book, const QString &fileName,
                        const QString &madeFrom, const std::function<void()> &beforeCommit)
{
    model::MarkOutput(book.workbook(), madeFrom);
    model::EnsureFileFolder(fileName);
    if (book.Sheets().Count() == 0)
        book.Sheets().Add().setName(QStringLiteral("Лист1"));
    const QString lower = fileName.toLower();
    const bool openXml = lower.endsWith(u".xlsx") || lower.endsWith(u".xlsm");
    const xl::SaveWarnings warnings =
        xl::saveWorkbook(book.workbook(), fileName.toStdString(),
                         openXml ? xl::FileFormat::FromExtension : xl::FileFormat::Biff8, beforeCommit);
    model::ReportSaveWarnings(findings, fileName, model::kOutputFileHeading, warnings);
}

OutputTarget outputTarget(const OutputContext &ctx)
{
    return {kMainEngine, &ctx.app, ctx.formsFolder, ctx.status, ctx.findings};
}

OutputBook::OutputBook(const OutputTarget &target) : m_target(target)
{
    if (target.native())
        m_native = std::make_unique<xl::native::NativeWorkbook>();
    else
        m_book = target.app->Workbooks().Add();
}

OutputBook::~OutputBook() = default;

ax::ExcelWorksheet OutputBook::addSheet()
{
    if (m_native)
        return m_native->Sheets().Add().automationSheet();
    return m_book->Worksheets().Add();
}

ax::ExcelWorksheet OutputBook::soleSheet()
{
    if (m_native)
        return addSheet();
    ax::ExcelSheets sheets = m_book->Worksheets();
    while (sheets.Count() > 1)
        sheets(sheets.Count()).Delete();
    return sheets.Count() > 0 ? sheets(1) : sheets.Add();
}

void OutputBook::save(const QString &fileName)
{
    if (m_native) {
        saveNativeWorkbook(m_target.findings, *m_native, fileName, m_target.formsFolder, unlessStopped(m_target.status));
        m_native->Close();
        m_native.reset();
        return;
    }
    saveAndClose(m_target.status, m_target.findings, *m_book, fileName, m_target.formsFolder);
    m_book.reset();
}

} // namespace engine::output

namespace engine {

std::function<void()> unlessStopped(ReportStatus &status)
{
    return [&status] {
        if (status.StopRequested())
            throw RunStopped();
    };
}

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
