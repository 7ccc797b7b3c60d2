// Internal counter-balances and municipal settlement accounts: per account, each
// report's opening and closing balances on its settlement sheet.
#include "engine/output_frame.h"
#include "engine/reportreader.h"

namespace engine {

using namespace output;

namespace {

void writeSettlementSummary(const OutputContext &ctx, const TSelection<model::TSmItem> &selection,
                            const SummaryOutput &out, const SummaryLayout &layout)
{
    const auto header = [](SummaryFrame &frame, ax::ExcelWorksheet &sheet, const QString &title) {
        frame.headerStart(sheet, QStringLiteral("A1"), title);
        sheet.Range(QStringLiteral("C3")).setValue(QStringLiteral("ДТ"));
        sheet.Range(QStringLiteral("D3")).setValue(QStringLiteral("КТ"));
        sheet.Range(QStringLiteral("F3")).setValue(QStringLiteral("ДТ"));
        sheet.Range(QStringLiteral("G3")).setValue(QStringLiteral("КТ"));
        sheet.Range(QStringLiteral("C2")).setValue(QStringLiteral("Начални салда"));
        sheet.Range(QStringLiteral("F2")).setValue(QStringLiteral("Крайни салда"));
        mergeRange(frame.app(), sheet, QStringLiteral("C2:D2"));
        mergeRange(frame.app(), sheet, QStringLiteral("F2:G2"));
        headerEnd(sheet, QStringLiteral("A1:G3"), {5});
    };
    const auto amounts = [&layout](ax::ExcelWorksheet &sheet, int row, const model::TSmItem &item) {
        using namespace model;
        writeAmounts(sheet, row, layout.amountColumns, {item.BD[nsDT], item.BD[nsKT], item.BD[ksDT], item.BD[ksKT]});
    };
    writeSummary(ctx, layout, out, selection, header, amounts);
}

SummaryLayout settlementLayout(const QString &statusCaption)
{
    return {statusCaption, QStringLiteral("Сметка %1"), QStringLiteral("Грешна сметка - %1"), 3, 4, 7, {3, 4, 6, 7}};
}

} // namespace

void WriteIntraReport(const OutputContext &ctx, const TSelection<model::TSmItem> &ibData, const SummaryOutput &out)
{
    static const SummaryLayout layout = settlementLayout(QStringLiteral("Вътрешни насрещни салда по разчети"));
    writeSettlementSummary(ctx, ibData, out, layout);
}

void WriteMunicipalityReport(const OutputContext &ctx, const TSelection<model::TSmItem> &mbData,
                             const SummaryOutput &out)
{
    static const SummaryLayout layout =
        settlementLayout(QStringLiteral("Годишна справка за разчетни сметки на общините"));
    writeSettlementSummary(ctx, mbData, out, layout);
}

std::vector<std::unique_ptr<model::TSmItem>> readSettlementItems(const xl::Workbook &report, const QString &fileName,
                                                                 const QString &org,
                                                                 const model::PeriodSettings &settings,
                                                                 Output kind,
                                                                 const TSelection<model::TSmItem> &selection,
                                                                 std::vector<ReportFinding> *findings)
{
    return readSettlementItems(report, fileName, org, settlementPlan(settings, outputKind(kind), selection), findings);
}

void appendSettlementItems(TSelection<model::TSmItem> &selection, std::vector<std::unique_ptr<model::TSmItem>> items)
{
    for (size_t i = 0; i < selection.codes.size() && i < items.size(); ++i) {
        if (selection.codes[i].entry && items[i])
            selection.codes[i].entry->items.push_back(std::move(items[i]));
    }
}

} // namespace engine
