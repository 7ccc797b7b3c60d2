// Balance-sheet and income-statement codes: per code, the current- and previous-year
// amounts of the four activity blocks of each report.
#include "engine/output_frame.h"

namespace engine {

using namespace output;

namespace {

void writeCodeSummary(const OutputContext &ctx, const TSelection<model::TBalItem> &selection, const SummaryOutput &out,
                      const SummaryLayout &layout)
{
    const auto header = [](SummaryFrame &frame, ax::ExcelWorksheet &sheet, const QString &title) {
        frame.headerStart(sheet, QStringLiteral("A1"), title);
        for (int block = 0; block < 4; ++block) {
            sheet.Cells(3, 3 + 3 * block).setValue(QStringLiteral("Текуща година"));
            sheet.Cells(3, 4 + 3 * block).setValue(QStringLiteral("Предх. година"));
        }
        const double defaultSize = sheet.Range(QStringLiteral("C2")).Font().Size();
        const char *captions[] = {"БД", "ИД", "ДСД", "Общо"};
        for (int block = 0; block < 4; ++block) {
            ax::ExcelRange caption = sheet.Cells(2, 3 + 3 * block);
            caption.setValue(QString::fromUtf8(captions[block]));
            caption.Font().setBold(true);
            caption.Font().setSize(defaultSize + 1);
        }
        for (const char *range : {"C2:D2", "F2:G2", "I2:J2", "L2:M2"})
            mergeRange(frame.app(), sheet, QString::fromLatin1(range));
        headerEnd(sheet, QStringLiteral("A1:M3"), {5, 8, 11});
    };
    const auto amounts = [&layout](ax::ExcelWorksheet &sheet, int row, const model::TBalItem &item) {
        using model::beCY, model::bePY;
        writeAmounts(sheet, row, layout.amountColumns,
                     {item.BD[beCY], item.BD[bePY], item.ID[beCY], item.ID[bePY], item.DSD[beCY], item.DSD[bePY],
                      item.TOTAL[beCY], item.TOTAL[bePY]});
    };
    writeSummary(ctx, layout, out, selection, header, amounts);
}

SummaryLayout codeLayout(const QString &statusCaption, const QString &sheetPattern)
{
    return {statusCaption, sheetPattern, QStringLiteral("Грешен шифър - %1"), 3, 5, 13, {3, 4, 6, 7, 9, 10, 12, 13}};
}

} // namespace

void WriteBalanceReport(const OutputContext &ctx, const TSelection<model::TBalItem> &balData, const SummaryOutput &out)
{
    static const SummaryLayout layout =
        codeLayout(QStringLiteral("Попълване на справка: Баланс"), QStringLiteral("Баланс шиф. %1"));
    writeCodeSummary(ctx, balData, out, layout);
}

// The income summary names its report in the status caption like the other writers.
void WriteIncomeReport(const OutputContext &ctx, const TSelection<model::TBalItem> &incomeData,
                       const SummaryOutput &out)
{
    static const SummaryLayout layout =
        codeLayout(QStringLiteral("Попълване на справка: Отчет за приходите и разходите"), QStringLiteral("ОПР шиф. %1"));
    writeCodeSummary(ctx, incomeData, out, layout);
}

} // namespace engine
