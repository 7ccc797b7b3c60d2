// The alternative engines' off-balance reconciliation: the checks of every group of
// zadbcheck.xml side by side with an empty narrow column between groups, then the
// link to the report and its status; the reports from row 5, totals, and the counts.
// Only the header follows the document: the link, the status, the totals and the
// counts keep the places they have under the usual two groups of nine checks.
#include "engine_alt/alt_cells.h"
#include "engine_alt/alt_writers.h"
#include "model/cellhelpers.h"
#include "sheets/outputsheet.h"
#include "xl/core/format_edit.h"

namespace engine_alt {

using sheets::rangeRef;
using namespace cells;

namespace {
constexpr int kLinkColumn = 23;   // W
constexpr int kStatusColumn = 24; // X
// C to K and M to U: the two groups' check columns.
constexpr std::pair<int, int> kTotalColumns[] = {{3, 11}, {13, 21}};
} // namespace

void WriteZadBReport(const AltOutputContext &ctx, const model::TZadBData &zadbData, const QString &zadbFile)
{
    const int n = static_cast<int>(zadbData.Reports.size());
    engine::startWriterStatus(ctx.status, QStringLiteral("Попълване Задбалансови сметки - А и П"), n);

    xl::native::NativeWorkbook book;
    xl::native::NativeWorksheet sheet = book.Sheets().Add();
    sheet.setName(QStringLiteral("Отчети"));
    merged(sheet, QStringLiteral("B2:B3"), QStringLiteral("Наименование"), 1);

    // the column of every check by its running number, in document order
    const model::IXMLSecZadbcheckType &checks = zadbData.Checks;
    std::vector<int> checkColumns;
    int c = 2;
    bool firstGroup = true;
    for (const model::IXMLSecGroupType &group : checks.groups()) {
        const std::vector<model::IXMLSecCheckType> groupChecks = group.checks();
        const int count = static_cast<int>(groupChecks.size());
        if (count > 0)
            merged(sheet, rangeRef(c + 1, 2, c + count, 2), group.name(), 1);
        for (int k = 0; k < count; ++k) {
            sheet.Cells(3, c + 1 + k).setValue(groupChecks[static_cast<size_t>(k)].name());
            checkColumns.push_back(c + 1 + k);
        }
        if (!firstGroup)
            narrowColumn(sheet, c);
        firstGroup = false;
        c += count + 1;
    }
    c += 2;
    const int fileColumn = c - 1;
    const int statusColumn = c;
    merged(sheet, rangeRef(1, 1, statusColumn, 1), QStringLiteral("Равнение на задбалансови сметки"), 2);
    merged(sheet, rangeRef(fileColumn, 2, fileColumn, 3), QStringLiteral("Файл"), 1);
    merged(sheet, rangeRef(statusColumn, 2, statusColumn, 3), QStringLiteral("Статус"), 1);
    xl::native::NativeRange header = sheet.Range(rangeRef(1, 1, statusColumn, 3));
    header.Font().setBold(true);
    header.setHorizontalAlignment(xl::excel::xlCenter);
    header.setVerticalAlignment(xl::excel::xlCenter);

    for (int k = 0; k < n; ++k) {
        const model::TZadBItem &report = *zadbData.Reports[static_cast<size_t>(k)];
        const int row = k + 5;
        ctx.status.Update([&](model::LargeStatus &s) {
            s.progress = k;
            s.subProgress = 0;
            s.statusMiddle.clear();
            s.statusBottom.clear();
            s.statusTop = sheets::relativeReportName(ctx.formsFolder, report.filename);
        });
        for (const auto &[number, value] : report.CheckValues)
            if (number >= 0 && number < static_cast<int>(checkColumns.size()))
                sheet.Cells(row, checkColumns[static_cast<size_t>(number)])
                    .setValue(xl::native::NativeValue::fromValue(value.toValue()));
        sheet.Cells(row, 2).setValue(report.org);
        reportLink(sheet, row, kLinkColumn, ctx.formsFolder, report.filename, QString());
        statusCell(sheet, row, kStatusColumn, report.IsValid());
        ctx.status.Update([&](model::LargeStatus &s) { s.progress = k + 1; });
    }

    const int t = n + 5;
    grid(sheet, rangeRef(1, 1, statusColumn, t));
    for (const auto &[first, last] : kTotalColumns)
        for (int column = first; column <= last; ++column)
            totalCell(sheet, t, column, 5);
    sheet.Range(rangeRef(kTotalColumns[0].first, 5, kTotalColumns[1].second, t + 2))
        .setNumberFormat(model::AmountNumberFormat());
    countRows(sheet, t, kStatusColumn);
    fit(sheet);
    saveAltWorkbook(ctx, book, zadbFile);
    book.Close();
}

} // namespace engine_alt
