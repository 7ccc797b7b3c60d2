// The off-balance reconciliation of every engine: one row per report with the result of
// every check of zadbcheck.xml under its group, the link to the report, "OK" or
// "НЕРАВНЕН", and the counts of both. Where the parts stand is the engine's
// OffBalanceLayout; how the cells are written, its workbook model.
#include "engine/output_frame.h"

#include "model/cellhelpers.h"
#include "xl/core/format_edit.h"
#include "xl/facade/native.h"

namespace engine {

using namespace output;

namespace {

constexpr int kRed = 255; // blue-green-red order
constexpr int kFirstCheckColumn = 3;
// The counts of reconciled and unreconciled reports start at row 4 in every engine: the
// first report where the reports start there, the empty row above them where they start
// lower, so the status column's header never falls inside the count.
constexpr int kFirstCountedRow = 4;

// Merged, its font enlarged, the text in its first cell.
void captionCell(const OutputTarget &target, const ax::ExcelWorksheet &sheet, const QString &range,
                 const QString &text, double sizeDelta)
{
    ax::ExcelRange cells = sheet.Range(range);
    if (target.native()) {
        cells.Merge();
        cells.Font().setSize(cells.Font().Size() + sizeDelta);
        if (!text.isEmpty())
            sheet.Range(range.section(u':', 0, 0)).setLiteral(text);
        return;
    }
    mergeRange(*target.app, sheet, range);
    cells.Font().setSize(cells.Font().Size() + sizeDelta);
    // the merged area shows its first cell; the others stay empty
    cells.Cells(1, 1).setLiteral(text);
}

void statusCell(const OutputTarget &target, const ax::ExcelWorksheet &sheet, int row, int column, bool valid)
{
    ax::ExcelRange status = sheet.Cells(row, column);
    status.setValue(valid ? QStringLiteral("OK") : QStringLiteral("НЕРАВНЕН"));
    status.setHorizontalAlignment(xl::excel::xlCenter);
    if (valid)
        return;
    if (target.native()) {
        status.Font().setColor(kRed);
        status.Font().setBold(true);
    } else {
        status.Font().setBold(true);
        status.Font().setColor(kRed);
    }
}

} // namespace

namespace {

// Where the header put things: each check's column, by the check's running number in
// document order, and the header's file and status columns.
struct OffBalanceHeader {
    std::vector<int> checkColumns;
    int fileColumn = 0;
    int statusColumn = 0;
};

// Columns of the report rows: the link and status, the last amount column; under the
// fixed groups or after the document's checks.
struct ReportColumns {
    int file = 0;
    int status = 0;
    int lastCheck = 0;
    int groupWidth = 0;
};

// The groups over their checks from column C, then file and status.
OffBalanceHeader writeHeader(const OutputTarget &target, const ax::ExcelWorksheet &sheet, const model::TZadBData &zadbData)
{
    const OffBalanceLayout &layout = target.variant.offBalance;
    OffBalanceHeader header;
    captionCell(target, sheet, QStringLiteral("B2:B3"), QStringLiteral("Наименование"), 1);
    int column = kFirstCheckColumn;
    bool firstGroup = true;
    for (const model::IXMLSecGroupType &group : zadbData.Checks.groups()) {
        const std::vector<model::IXMLSecCheckType> groupChecks = group.checks();
        const int count = static_cast<int>(groupChecks.size());
        // a group without checks has no columns to stand above
        if (count > 0)
            captionCell(target, sheet, rangeRef(column, 2, column + count - 1, 2), group.name(), 1);
        for (int c = 0; c < count; ++c) {
            sheet.Cells(3, column + c).setLiteral(groupChecks[static_cast<size_t>(c)].name());
            header.checkColumns.push_back(column + c);
        }
        if (layout.groupGap > 0 && !firstGroup)
            sheet.Cells(1, column - 1).EntireColumn().setColumnWidth(1);
        firstGroup = false;
        column += count + layout.groupGap;
    }
    header.fileColumn = column;
    header.statusColumn = column + 1;
    captionCell(target, sheet, rangeRef(layout.titleColumn, 1, header.statusColumn, 1),
                QStringLiteral("Равнение на задбалансови сметки"), 2);
    captionCell(target, sheet, rangeRef(header.fileColumn, 2, header.fileColumn, 3), QStringLiteral("Файл"), 1);
    captionCell(target, sheet, rangeRef(header.statusColumn, 2, header.statusColumn, 3), QStringLiteral("Статус"), 1);
    ax::ExcelRange cells = sheet.Range(rangeRef(layout.titleColumn, 1, header.statusColumn, 3));
    cells.Font().setBold(true);
    cells.setHorizontalAlignment(xl::excel::xlCenter);
    cells.setVerticalAlignment(xl::excel::xlCenter);
    return header;
}

ReportColumns reportColumns(const OffBalanceLayout &layout, const OffBalanceHeader &header)
{
    ReportColumns columns;
    columns.groupWidth = layout.fixedGroupChecks + layout.groupGap;
    columns.file = layout.fixedGroups > 0 ? kFirstCheckColumn + layout.fixedGroups * columns.groupWidth : header.fileColumn;
    columns.status = columns.file + 1;
    columns.lastCheck = columns.file - layout.groupGap - 1;
    return columns;
}

// One row: the values of the report's checks, its organisation, the link to it and its status.
void writeReportRow(const OutputTarget &target, const ax::ExcelWorksheet &sheet, const OffBalanceHeader &header,
                    const ReportColumns &columns, const model::TZadBItem &report, int row)
{
    for (const auto &[number, value] : report.CheckValues) {
        if (number < 0 || number >= static_cast<int>(header.checkColumns.size()))
            continue;
        ax::ExcelRange cell = sheet.Cells(row, header.checkColumns[static_cast<size_t>(number)]);
        if (target.native())
            cell.setLiteral(xl::native::toVariant(xl::native::NativeValue::fromValue(value.toValue())));
        else
            cell.setLiteral(value);
    }
    sheet.Cells(row, 2).setLiteral(report.org);
    if (target.native()) {
        sheet.Hyperlinks().Add(sheet.Cells(row, columns.file), report.filename, {}, QString(),
                               relativeReportName(target.formsFolder, report.filename));
    } else {
        sheet.Cells(row, columns.file).Select();
        sheet.Hyperlinks().Add(target.app->Selection(), report.filename);
    }
    statusCell(target, sheet, row, columns.status, report.IsValid());
}

// The row after the reports (the totals row, or the empty row the counts sum to), the
// amount format and the counts of reconciled and unreconciled reports.
void writeTotals(const OutputTarget &target, const ax::ExcelWorksheet &sheet, const OffBalanceHeader &header,
                 const ReportColumns &columns, int reportCount)
{
    const OffBalanceLayout &layout = target.variant.offBalance;
    const int endRow = layout.firstReportRow + reportCount;
    drawGrid(sheet.Range(rangeRef(layout.titleColumn, 1, header.statusColumn, endRow)));
    if (layout.totalsRow) {
        for (int group = 0; group < layout.fixedGroups; ++group) {
            const int first = kFirstCheckColumn + group * columns.groupWidth;
            for (int c = first; c < first + layout.fixedGroupChecks; ++c) {
                if (reportCount == 0) {
                    sheet.Cells(endRow, c).setValue(0);
                    continue;
                }
                const QString letters = model::ColumnLetters(c);
                sheet.Cells(endRow, c).setFormula(
                    QStringLiteral("=SUM(%1%2:%1%3)").arg(letters).arg(layout.firstReportRow).arg(endRow - 1));
            }
        }
    }
    if (columns.lastCheck >= kFirstCheckColumn)
        sheet.Range(rangeRef(kFirstCheckColumn, layout.firstReportRow, columns.lastCheck, endRow + 2))
            .setNumberFormat(model::AmountNumberFormat());
    const QString statusLetters = model::ColumnLetters(columns.status);
    const auto countFormula = [&](const QString &word) {
        return QStringLiteral("=COUNTIF(%1%2:%1%3, \"%4\")").arg(statusLetters).arg(kFirstCountedRow).arg(endRow).arg(word);
    };
    sheet.Cells(endRow + 1, 2).setValue(QStringLiteral("Равнени"));
    sheet.Cells(endRow + 1, 1).setFormula(countFormula(QStringLiteral("OK")));
    sheet.Cells(endRow + 2, 2).setValue(QStringLiteral("Неравнени"));
    sheet.Cells(endRow + 2, 1).setFormula(countFormula(QStringLiteral("НЕРАВНЕН")));
}

} // namespace

void output::writeOffBalance(const OutputTarget &target, const model::TZadBData &zadbData, const QString &zadbFile)
{
    const OffBalanceLayout &layout = target.variant.offBalance;
    const int reportCount = static_cast<int>(zadbData.Reports.size());
    startWriterStatus(target.status, QStringLiteral("Попълване Задбалансови сметки - А и П"), reportCount);

    OutputBook book(target);
    ax::ExcelWorksheet sheet = book.soleSheet();
    sheet.setName(QStringLiteral("Отчети"));
    const OffBalanceHeader header = writeHeader(target, sheet, zadbData);
    const ReportColumns columns = reportColumns(layout, header);
    for (int r = 0; r < reportCount; ++r) {
        const model::TZadBItem &report = *zadbData.Reports[static_cast<size_t>(r)];
        target.status.Update([&](model::LargeStatus &s) {
            s.progress = r;
            s.subProgress = 0;
            s.statusMiddle.clear();
            s.statusBottom.clear();
            s.statusTop = relativeReportName(target.formsFolder, report.filename);
        });
        writeReportRow(target, sheet, header, columns, report, layout.firstReportRow + r);
        target.status.Update([&](model::LargeStatus &s) { s.progress = r + 1; });
    }
    if (!target.native()) {
        sheet.Activate();
        target.status.Update([&](model::LargeStatus &s) { s.progress = reportCount + 1; });
        target.status.Refresh();
    }
    writeTotals(target, sheet, header, columns, reportCount);
    fitColumns(sheet);
    book.save(zadbFile);
}

void WriteZadBReport(const OutputContext &ctx, const model::TZadBData &zadbData, const QString &zadbFile)
{
    writeOffBalance(outputTarget(ctx), zadbData, zadbFile);
}

} // namespace engine
