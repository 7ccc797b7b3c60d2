// Internal counter-balances and municipal settlement accounts: per account, each
// report's opening and closing balances on its settlement sheet.
#include "engine/report_frame.h"

#include "model/cellhelpers.h"
#include "model/layout.h"
#include "xl/io.h"

#include <algorithm>

namespace engine {

using namespace report;

namespace {

void writeSettlementSummary(const ReportContext &ctx, const TSelection<model::TSmItem> &selection,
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

xl::Money amountAt(const xl::Workbook &report, int32_t sheet, int row, int column)
{
    const ax::Variant v = ax::Variant::fromValue(report.value(sheet, row - 1, column - 1));
    return tx::ExcelCellInt64(v, xl::Money());
}

} // namespace

void WriteIntraReport(const ReportContext &ctx, const TSelection<model::TSmItem> &ibData, const SummaryOutput &out)
{
    static const SummaryLayout layout = settlementLayout(QStringLiteral("Вътрешни насрещни салда по разчети"));
    writeSettlementSummary(ctx, ibData, out, layout);
}

void WriteMunicipalityReport(const ReportContext &ctx, const TSelection<model::TSmItem> &mbData,
                             const SummaryOutput &out)
{
    static const SummaryLayout layout =
        settlementLayout(QStringLiteral("Годишна справка за разчетни сметки на общините"));
    writeSettlementSummary(ctx, mbData, out, layout);
}

std::vector<std::unique_ptr<model::TSmItem>> readSettlementItems(const xl::Workbook &report, const QString &fileName,
                                                                 const QString &org,
                                                                 const model::PeriodSettings &settings,
                                                                 SelectionKind kind,
                                                                 const TSelection<model::TSmItem> &selection)
{
    const SelectionKindInfo &info = selectionKindInfo(kind);
    const model::SheetSettings &sheetSettings = settings.sheet(info.sheet);
    const model::SheetRange &block = sheetSettings.range;
    const int32_t sheet = report.sheetIndex(sheetSettings.name.toStdString());

    std::vector<std::unique_ptr<model::TSmItem>> items(selection.codes.size());
    for (size_t i = 0; i < selection.codes.size(); ++i) {
        if (!selection.codes[i].entry)
            continue;
        items[i] = std::make_unique<model::TSmItem>();
        items[i]->Org = org;
        items[i]->Filename = fileName;
    }
    if (sheet < 0 || block.BY < block.TY || block.BX - block.TX < 3)
        return items;
    for (int row = block.TY; row <= block.BY; ++row) {
        const ax::Variant codeCell = ax::Variant::fromValue(report.value(sheet, row - 1, info.codeColumn - 1));
        const QString code = model::trimCodeText(tx::ExcelCellText(codeCell));
        if (code.isEmpty())
            continue;
        for (size_t i = 0; i < selection.codes.size(); ++i) {
            if (!items[i] || selection.codes[i].code.compare(code, Qt::CaseInsensitive) != 0)
                continue;
            model::arOB &amounts = items[i]->BD;
            amounts[model::nsDT] += amountAt(report, sheet, row, block.TX);
            amounts[model::nsKT] += amountAt(report, sheet, row, block.TX + 1);
            amounts[model::ksDT] += amountAt(report, sheet, row, block.BX - 1);
            amounts[model::ksKT] += amountAt(report, sheet, row, block.BX);
        }
    }
    return items;
}

void appendSettlementItems(TSelection<model::TSmItem> &selection, std::vector<std::unique_ptr<model::TSmItem>> items)
{
    for (size_t i = 0; i < selection.codes.size() && i < items.size(); ++i) {
        if (selection.codes[i].entry && items[i])
            selection.codes[i].entry->items.push_back(std::move(items[i]));
    }
}

void gatherSettlementItems(TSelection<model::TSmItem> &selection, SelectionKind kind, const QStringList &files,
                           const model::PeriodSettings &settings)
{
    const auto &codes = selection.codes;
    const bool indexed = std::any_of(codes.begin(), codes.end(), [](const auto &c) { return c.entry != nullptr; });
    const bool gathered =
        std::any_of(codes.begin(), codes.end(), [](const auto &c) { return c.entry && !c.entry->items.empty(); });
    if (!indexed || gathered)
        return;
    const model::SheetSettings &trialBalance = settings.sheet(model::SheetKind::TrialBalance);
    const std::optional<xl::CellAddr> orgCell = xl::parseA1(settings.tsOrgName.toStdString());
    for (const QString &file : files) {
        const std::unique_ptr<xl::Workbook> report = xl::loadWorkbook(file.toStdString());
        QString org;
        const int32_t sheet = report->sheetIndex(trialBalance.name.toStdString());
        if (sheet >= 0 && orgCell)
            org = tx::ExcelCellText(ax::Variant::fromValue(report->value(sheet, orgCell->row, orgCell->col)));
        appendSettlementItems(selection, readSettlementItems(*report, file, org, settings, kind, selection));
    }
}

} // namespace engine
