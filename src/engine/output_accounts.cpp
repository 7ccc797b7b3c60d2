// Account balances: per account, the opening balance, turnover and closing balance of
// the three activities of each report's trial balance; in one file a contents sheet
// lists every account with a link to its sheet and the sheet's totals.
#include "engine/output_frame.h"

namespace engine {

using namespace output;

namespace {

// The contents row of account index i is 5 + i, so with n accounts the last row is n + 4, the row
// bookFinishing formats down to.
constexpr int kFirstContentsRow = 5;

// Everything of the header below the title and the two left captions: the three
// activity blocks, bold and centred, the spacers narrow.
void accountHeaderRest(const ax::ExcelApplication &app, ax::ExcelWorksheet &sheet)
{
    const SummaryLayout &layout = summaryLayout(Output::Salda);
    // Each block gets its caption merged across its whole width in row 2, and three two-column
    // captions in row 3 at its column, column + 2 and column + 4; for a block at column 3 these
    // are C:D, E:F and G:H.
    for (const SummaryBlock &block : layout.blocks) {
        sideCaptions(sheet, 4, block);
        ax::ExcelRange caption = sheet.Cells(2, block.column);
        caption.setValue(block.caption);
        caption.Font().setBold(true);
        sheet.Cells(3, block.column).setValue(QStringLiteral("Начално салдо"));
        sheet.Cells(3, block.column + 2).setValue(QStringLiteral("Обороти"));
        sheet.Cells(3, block.column + 4).setValue(QStringLiteral("Крайно салдо"));
        caption.Font().setSize(caption.Font().Size() + layout.blockCaptionGrowth);
        mergeRange(app, sheet, rangeRef(block.column, 2, block.column + block.width - 1, 2));
        for (int pair = 0; pair < 3; ++pair)
            mergeRange(app, sheet, rangeRef(block.column + 2 * pair, 3, block.column + 2 * pair + 1, 3));
    }
    headerEnd(sheet, rangeRef(1, 1, layout.lastColumn, layout.headerRows), layout.spacerColumns);
}

// The contents sheet of the one-file workbook.
class ContentsSheet final : public SummaryHooks {
public:
    explicit ContentsSheet(const OutputContext &ctx) : m_ctx(ctx) {}

    // m_contents is set only here, and sheetNamed, totalsWritten and bookFinishing all dereference
    // it, so this must run before any of them.
    void bookStarted(ax::ExcelWorkbook &book) override
    {
        m_contents = book.Worksheets().Add();
        m_contents->setName(m_layout.contentsSheet);
        ax::ExcelWorksheet &sheet = *m_contents;
        // The default size is read from C2 before anything is written; the title is then set three
        // points above it.
        const double defaultSize = sheet.Range(QStringLiteral("C2")).Font().Size();
        sheet.Range(QStringLiteral("A1")).setValue(m_layout.contentsTitle);
        sheet.Range(QStringLiteral("B2")).setValue(m_layout.contentsCaption);
        mergeRange(m_ctx.app, sheet, rangeRef(1, 1, m_layout.lastColumn, 1));
        sheet.Range(QStringLiteral("A1")).Font().setSize(defaultSize + 3);
        // The first two captions are each merged down through all the header rows of their column.
        mergeRange(m_ctx.app, sheet, rangeRef(1, 2, 1, m_layout.headerRows));
        mergeRange(m_ctx.app, sheet, rangeRef(2, 2, 2, m_layout.headerRows));
        accountHeaderRest(m_ctx.app, sheet);
    }

    // Every account gets its name in column B. Only a known sheet gets the two links: "Избор..."
    // in column A to that sheet's A1, and "Начало..." in its A1 back to this contents row. Links
    // are added through the selection, so each sheet is activated and its cell selected first. The
    // account's own sheet is left active afterwards.
    void sheetNamed(int index, ax::ExcelWorksheet &sheet, bool known) override
    {
        const int row = kFirstContentsRow + index;
        const QString name = sheet.Name();
        m_contents->Cells(row, 2).setValue(name);
        if (!known)
            return;
        m_contents->Activate();
        m_contents->Cells(row, 1).Select();
        m_contents->Hyperlinks().Add(m_ctx.app.Selection(), QString(), quotedSheetName(name) + QStringLiteral("!A1"),
                                     {}, QStringLiteral("Избор..."));
        m_ctx.app.Selection().setValue(QStringLiteral("Избор..."));
        sheet.Activate();
        sheet.Range(QStringLiteral("A1")).Select();
        sheet.Hyperlinks().Add(m_ctx.app.Selection(), QString(),
                               quotedSheetName(m_layout.contentsSheet) + QStringLiteral("!A") + QString::number(row), {},
                               QStringLiteral("Начало..."));
        m_ctx.app.Selection().setValue(QStringLiteral("Начало..."));
    }

    // Each amount column of the account's contents row becomes a formula pointing at the same
    // column of that sheet's totals row, so the contents shows the sheet's totals rather than
    // copies of them.
    void totalsWritten(int index, ax::ExcelWorksheet &sheet, int totalsRow) override
    {
        const QString prefix = u'=' + quotedSheetName(sheet.Name()) + u'!';
        for (int column : m_layout.amountColumns)
            m_contents->Cells(kFirstContentsRow + index, column).setFormula(prefix + cellRef(column, totalsRow));
    }

    // Amounts are formatted from row 4 and column 3 down to the last account row, and the grid
    // covers the sheet from A1. The contents sheet is left active at A1.
    void bookFinishing(ax::ExcelWorkbook &, int codeCount) override
    {
        ax::ExcelWorksheet &sheet = *m_contents;
        const int lastRow = codeCount + 4;
        sheet.Range(rangeRef(3, 4, m_layout.lastColumn, lastRow)).setNumberFormat(model::AmountNumberFormat());
        fitColumns(sheet);
        drawGrid(sheet.Range(rangeRef(1, 1, m_layout.lastColumn, lastRow)));
        sheet.Activate();
        sheet.Range(QStringLiteral("A1")).Activate();
    }

private:
    const OutputContext &m_ctx;
    const SummaryLayout &m_layout = summaryLayout(Output::Salda);
    std::optional<ax::ExcelWorksheet> m_contents;
};

} // namespace

void WriteSaldaReport(const OutputContext &ctx, const TSelection<model::TSmItem> &smetki, const SummaryOutput &out)
{
    const auto header = [](SummaryFrame &frame, ax::ExcelWorksheet &sheet, const QString &title) {
        frame.headerStart(sheet, QStringLiteral("B1"), title);
        accountHeaderRest(frame.app(), sheet);
    };
    // With separate files each account sheet stands alone and no contents sheet is made; otherwise
    // the contents hooks follow the one workbook.
    if (out.sepFiles) {
        writeSummary(ctx, Output::Salda, out, smetki, header);
        return;
    }
    ContentsSheet contents(ctx);
    writeSummary(ctx, Output::Salda, out, smetki, header, contents);
}

} // namespace engine
