// The items of the internal counter-balances and the municipal settlement accounts: per
// account, each report's opening and closing balances on its settlement sheet.
#include "engine/output_writers.h"
#include "engine/reportreader.h"

namespace engine {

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
