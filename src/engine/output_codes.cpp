// Balance-sheet and income-statement codes: per code, the current- and previous-year
// amounts of the four activity blocks of each report.
#include "engine/output_frame.h"

namespace engine {

using namespace output;

namespace {

// Serves both the balance and the income outputs, which differ only in the layout summaryLayout
// gives for the output passed in.
void writeCodeSummary(const OutputContext &ctx, const TSelection<model::TBalItem> &selection, const SummaryOutput &out,
                      Output output)
{
    const SummaryLayout &layout = summaryLayout(output);
    const auto header = [&layout](SummaryFrame &frame, ax::ExcelWorksheet &sheet, const QString &title) {
        frame.headerStart(sheet, QStringLiteral("A1"), title);
        for (const SummaryBlock &block : layout.blocks) {
            // Row 3 names the first two columns of each block, current year first, then previous
            // year.
            sheet.Cells(3, block.column).setValue(QStringLiteral("Текуща година"));
            sheet.Cells(3, block.column + 1).setValue(QStringLiteral("Предх. година"));
        }
        // The default size is read once from C2 before any caption's font changes, so every block
        // caption ends up the same size, the default plus the layout's growth.
        const double defaultSize = sheet.Range(QStringLiteral("C2")).Font().Size();
        for (const SummaryBlock &block : layout.blocks) {
            ax::ExcelRange caption = sheet.Cells(2, block.column);
            caption.setValue(block.caption);
            caption.Font().setBold(true);
            caption.Font().setSize(defaultSize + layout.blockCaptionGrowth);
        }
        // The row-2 block captions are merged only after all of them have been written and sized.
        for (const SummaryBlock &block : layout.blocks)
            mergeRange(frame.app(), sheet, rangeRef(block.column, 2, block.column + block.width - 1, 2));
        headerEnd(sheet, rangeRef(1, 1, layout.lastColumn, layout.headerRows), layout.spacerColumns);
    };
    writeSummary(ctx, output, out, selection, header);
}

} // namespace

void WriteBalanceReport(const OutputContext &ctx, const TSelection<model::TBalItem> &balData, const SummaryOutput &out)
{
    writeCodeSummary(ctx, balData, out, Output::Bal);
}

// The income summary names its report in the status caption like the other writers.
void WriteIncomeReport(const OutputContext &ctx, const TSelection<model::TBalItem> &incomeData,
                       const SummaryOutput &out)
{
    writeCodeSummary(ctx, incomeData, out, Output::Income);
}

} // namespace engine
