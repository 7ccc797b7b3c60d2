// The off-balance reconciliation: one row per report with the result of every check
// of zadbcheck.xml under its group, "OK" or "НЕРАВНЕН" and the counts of both.
#include "engine/output_frame.h"

#include "model/cellhelpers.h"

namespace engine {

using namespace output;

namespace {

constexpr int kRed = 255;

void captionCell(const OutputContext &ctx, const ax::ExcelWorksheet &sheet, const QString &range, const QString &text,
                 double sizeDelta)
{
    mergeRange(ctx.app, sheet, range);
    ax::ExcelRange cells = sheet.Range(range);
    cells.Font().setSize(cells.Font().Size() + sizeDelta);
    // the merged area shows its first cell; the others stay empty
    cells.Cells(1, 1).setValue(text);
}

} // namespace

void WriteZadBReport(const OutputContext &ctx, const model::TZadBData &zadbData, const QString &zadbFile)
{
    const int reportCount = static_cast<int>(zadbData.Reports.size());
    startWriterStatus(ctx.status, QStringLiteral("Попълване Задбалансови сметки - А и П"), reportCount);

    ax::ExcelWorkbook book = ctx.app.Workbooks().Add();
    ax::ExcelSheets sheets = book.Worksheets();
    while (sheets.Count() > 1)
        sheets(sheets.Count()).Delete();
    ax::ExcelWorksheet sheet = sheets.Count() > 0 ? sheets(1) : sheets.Add();
    sheet.setName(QStringLiteral("Отчети"));

    // header: the groups over their checks from column C, then file and status
    int column = 3;
    captionCell(ctx, sheet, QStringLiteral("B2:B3"), QStringLiteral("Наименование"), 1);
    const model::IXMLSecZadbcheckType &checks = zadbData.Checks;
    for (const model::IXMLSecGroupType &group : checks.groups()) {
        const std::vector<model::IXMLSecCheckType> groupChecks = group.checks();
        const int count = static_cast<int>(groupChecks.size());
        // a group without checks has no columns to stand above
        if (count == 0)
            continue;
        captionCell(ctx, sheet, rangeRef(column, 2, column + count - 1, 2), group.name(), 1);
        for (int c = 0; c < count; ++c)
            sheet.Cells(3, column + c).setValue(groupChecks[static_cast<size_t>(c)].name());
        column += count;
    }
    const int checkCount = column - 3;
    const int fileColumn = column;
    const int statusColumn = column + 1;
    captionCell(ctx, sheet, rangeRef(2, 1, statusColumn, 1), QStringLiteral("Равнение на задбалансови сметки"), 2);
    captionCell(ctx, sheet, rangeRef(fileColumn, 2, fileColumn, 3), QStringLiteral("Файл"), 1);
    captionCell(ctx, sheet, rangeRef(statusColumn, 2, statusColumn, 3), QStringLiteral("Статус"), 1);
    ax::ExcelRange header = sheet.Range(rangeRef(2, 1, statusColumn, 3));
    header.Font().setBold(true);
    header.setHorizontalAlignment(xl::excel::xlCenter);
    header.setVerticalAlignment(xl::excel::xlCenter);

    for (int r = 0; r < reportCount; ++r) {
        const model::TZadBItem &report = *zadbData.Reports[static_cast<size_t>(r)];
        const int row = 4 + r;
        ctx.status.Update([&](model::LargeStatus &s) {
            s.progress = r;
            s.subProgress = 0;
            s.statusMiddle.clear();
            s.statusBottom.clear();
            s.statusTop = relativeReportName(ctx.formsFolder, report.filename);
        });
        for (const auto &[number, value] : report.CheckValues)
            if (number >= 0 && number < checkCount)
                sheet.Cells(row, 3 + number).setValue(value);
        sheet.Cells(row, 2).setValue(report.org);
        sheet.Cells(row, fileColumn).Select();
        sheet.Hyperlinks().Add(ctx.app.Selection(), report.filename);
        ax::ExcelRange status = sheet.Cells(row, statusColumn);
        if (report.IsValid()) {
            status.setValue(QStringLiteral("OK"));
            status.setHorizontalAlignment(xl::excel::xlCenter);
        } else {
            status.setValue(QStringLiteral("НЕРАВНЕН"));
            status.setHorizontalAlignment(xl::excel::xlCenter);
            status.Font().setBold(true);
            status.Font().setColor(kRed);
        }
        ctx.status.Update([&](model::LargeStatus &s) { s.progress = r + 1; });
    }
    sheet.Activate();
    ctx.status.Update([&](model::LargeStatus &s) { s.progress = reportCount + 1; });
    ctx.status.Refresh();

    drawGrid(sheet.Range(rangeRef(2, 1, statusColumn, reportCount + 4)));
    if (checkCount > 0)
        sheet.Range(rangeRef(3, 4, checkCount + 2, reportCount + 6)).setNumberFormat(model::AmountNumberFormat());
    const QString statusLetters = model::ColumnLetters(statusColumn);
    const auto countFormula = [&](const QString &word) {
        return QStringLiteral("=COUNTIF(%1%2:%3%4, \"%5\")")
            .arg(statusLetters)
            .arg(4)
            .arg(statusLetters)
            .arg(reportCount + 4)
            .arg(word);
    };
    sheet.Cells(reportCount + 5, 2).setValue(QStringLiteral("Равнени"));
    sheet.Cells(reportCount + 5, 1).setFormula(countFormula(QStringLiteral("OK")));
    sheet.Cells(reportCount + 6, 2).setValue(QStringLiteral("Неравнени"));
    sheet.Cells(reportCount + 6, 1).setFormula(countFormula(QStringLiteral("НЕРАВНЕН")));
    fitColumns(sheet);
    saveAndClose(ctx, book, zadbFile);
}

} // namespace engine
