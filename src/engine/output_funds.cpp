// The four fund summaries: per account, each report's opening balance, turnover and
// closing balance on the fund's own trial balance.
#include "engine/output_frame.h"

namespace engine {

using namespace output;

namespace {

void writeFundSummary(const OutputContext &ctx, const TSelection<model::TActItem> &selection, const SummaryOutput &out,
                      Output output)
{
    const SummaryLayout &layout = summaryLayout(output);
    const SummaryBlock &fund = layout.blocks.front();
    const auto header = [&](SummaryFrame &frame, ax::ExcelWorksheet &sheet, const QString &title) {
        frame.headerStart(sheet, QStringLiteral("A1"), title);
        sideCaptions(sheet, 4, fund);
        ax::ExcelRange caption = sheet.Cells(2, fund.column);
        caption.setValue(fund.caption);
        caption.Font().setBold(true);
        sheet.Cells(3, fund.column).setValue(QStringLiteral("Начално салдо"));
        sheet.Cells(3, fund.column + 2).setValue(QStringLiteral("Обороти"));
        sheet.Cells(3, fund.column + 4).setValue(QStringLiteral("Крайно салдо"));
        caption.Font().setSize(caption.Font().Size() + layout.blockCaptionGrowth);
        mergeRange(frame.app(), sheet, rangeRef(fund.column, 2, fund.column + fund.width - 1, 2));
        for (int pair = 0; pair < 3; ++pair)
            mergeRange(frame.app(), sheet, rangeRef(fund.column + 2 * pair, 3, fund.column + 2 * pair + 1, 3));
        const int boldLastColumn = layout.boldLastColumn != 0 ? layout.boldLastColumn : layout.lastColumn;
        headerEnd(sheet, rangeRef(1, 1, boldLastColumn, layout.headerRows), layout.spacerColumns,
                  {QStringLiteral("J2")});
    };
    writeSummary(ctx, output, out, selection, header);
}

} // namespace

void WriteNfReport(const OutputContext &ctx, const TSelection<model::TActItem> &nfData, const SummaryOutput &out)
{
    writeFundSummary(ctx, nfData, out, Output::NF);
}

void WriteRaReport(const OutputContext &ctx, const TSelection<model::TActItem> &raData, const SummaryOutput &out)
{
    writeFundSummary(ctx, raData, out, Output::RA);
}

void WriteDESReport(const OutputContext &ctx, const TSelection<model::TActItem> &desData, const SummaryOutput &out)
{
    writeFundSummary(ctx, desData, out, Output::DES);
}

void WriteDMPReport(const OutputContext &ctx, const TSelection<model::TActItem> &dmpData, const SummaryOutput &out)
{
    writeFundSummary(ctx, dmpData, out, Output::DMP);
}

} // namespace engine
