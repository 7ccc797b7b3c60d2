// Previous-year closing balances: per account, the debit and credit of the three
// activities as each report's previous-year sheet gives them.
#include "engine/output_frame.h"

namespace engine {

using namespace output;

void WriteRetReport(const OutputContext &ctx, const TSelection<model::TRetItem> &retData, const SummaryOutput &out)
{
    const SummaryLayout &layout = summaryLayout(Output::Retain);
    const auto amounts = [&layout](ax::ExcelWorksheet &sheet, int row, const model::TRetItem &item) {
        writeAmounts(sheet, row, layout.amountColumns,
                     {item.BD[model::reDT], item.BD[model::reKT], item.ID[model::reDT], item.ID[model::reKT],
                      item.DD[model::reDT], item.DD[model::reKT]});
    };
    writeSummary(ctx, layout, out, retData, sidesHeader, amounts);
}

} // namespace engine
