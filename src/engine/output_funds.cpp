// The four fund summaries: per account, each report's opening balance, turnover and
// closing balance on the fund's own trial balance.
#include "engine/output_frame.h"

namespace engine {

using namespace output;

namespace {

void writeFundSummary(const OutputContext &ctx, const TSelection<model::TActItem> &selection, const SummaryOutput &out,
                      const SummaryLayout &layout, const QString &fundCaption, const QString &boldRange)
{
    const auto header = [&](SummaryFrame &frame, ax::ExcelWorksheet &sheet, const QString &title) {
        frame.headerStart(sheet, QStringLiteral("A1"), title);
        for (int pair = 0; pair < 3; ++pair) {
            sheet.Cells(4, 3 + 2 * pair).setValue(QStringLiteral("ДТ"));
            sheet.Cells(4, 4 + 2 * pair).setValue(QStringLiteral("КТ"));
        }
        ax::ExcelRange caption = sheet.Range(QStringLiteral("C2"));
        caption.setValue(fundCaption);
        caption.Font().setBold(true);
        sheet.Range(QStringLiteral("C3")).setValue(QStringLiteral("Начално салдо"));
        sheet.Range(QStringLiteral("E3")).setValue(QStringLiteral("Обороти"));
        sheet.Range(QStringLiteral("G3")).setValue(QStringLiteral("Крайно салдо"));
        caption.Font().setSize(caption.Font().Size() + 5);
        for (const char *range : {"C2:H2", "C3:D3", "E3:F3", "G3:H3"})
            mergeRange(frame.app(), sheet, QString::fromLatin1(range));
        headerEnd(sheet, boldRange, {}, {QStringLiteral("J2")});
    };
    const auto amounts = [&layout](ax::ExcelWorksheet &sheet, int row, const model::TActItem &item) {
        using namespace model;
        writeAmounts(sheet, row, layout.amountColumns,
                     {item.Act[nsDT], item.Act[nsKT], item.Act[obDT], item.Act[obKT], item.Act[ksDT], item.Act[ksKT]});
    };
    writeSummary(ctx, layout, out, selection, header, amounts);
}

SummaryLayout fundLayout(const QString &statusCaption)
{
    return {statusCaption, QStringLiteral("Сметка %1"), QStringLiteral("Грешна сметка - %1"), 4, 5, 8, {3, 4, 5, 6, 7, 8}};
}

} // namespace

void WriteNfReport(const OutputContext &ctx, const TSelection<model::TActItem> &nfData, const SummaryOutput &out)
{
    static const SummaryLayout layout = fundLayout(QStringLiteral("Попълване на НФ - КСФ"));
    writeFundSummary(ctx, nfData, out, layout, QStringLiteral("НФ - Кохезионен и структурни фондове"),
                     QStringLiteral("A1:H4"));
}

void WriteRaReport(const OutputContext &ctx, const TSelection<model::TActItem> &raData, const SummaryOutput &out)
{
    static const SummaryLayout layout = fundLayout(QStringLiteral("Попълване на РА"));
    writeFundSummary(ctx, raData, out, layout, QStringLiteral("Разплащателна агенция"), QStringLiteral("A1:J4"));
}

void WriteDESReport(const OutputContext &ctx, const TSelection<model::TActItem> &desData, const SummaryOutput &out)
{
    static const SummaryLayout layout = fundLayout(QStringLiteral("Попълване на други средства ЕС"));
    writeFundSummary(ctx, desData, out, layout, QStringLiteral("Други средства ЕС"), QStringLiteral("A1:H4"));
}

void WriteDMPReport(const OutputContext &ctx, const TSelection<model::TActItem> &dmpData, const SummaryOutput &out)
{
    static const SummaryLayout layout = fundLayout(QStringLiteral("Попълване на други средства МП"));
    writeFundSummary(ctx, dmpData, out, layout, QStringLiteral("Други средства МП"), QStringLiteral("A1:H4"));
}

} // namespace engine
