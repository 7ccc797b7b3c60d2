// Account balances: per account, the opening balance, turnover and closing balance of
// the three activities of each report's trial balance; in one file a contents sheet
// lists every account with a link to its sheet and the sheet's totals.
#include "engine/output_frame.h"

namespace engine {

using namespace output;

namespace {

const QString kContentsSheet = QStringLiteral("Сметки");
constexpr int kFirstContentsRow = 5;

const SummaryLayout &accountLayout()
{
    static const SummaryLayout layout{QStringLiteral("Попълване на салда"),
                                      QStringLiteral("Сметка %1"),
                                      QStringLiteral("Грешна сметка - %1"),
                                      4,
                                      5,
                                      22,
                                      {3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22}};
    return layout;
}

// Everything of the header below the title and the two left captions: the three
// activity blocks, bold and centred, the spacers narrow.
void accountHeaderRest(const ax::ExcelApplication &app, ax::ExcelWorksheet &sheet)
{
    const struct {
        int column;
        const char *caption;
    } blocks[] = {{3, "Бюджетна дейност"}, {10, "Извънбюджетна дейност"}, {17, "Други сметки и дейности"}};
    for (const auto &block : blocks) {
        for (int k = 0; k < 6; ++k)
            sheet.Cells(4, block.column + k).setValue(k % 2 == 0 ? QStringLiteral("ДТ") : QStringLiteral("КТ"));
        ax::ExcelRange caption = sheet.Cells(2, block.column);
        caption.setValue(QString::fromUtf8(block.caption));
        caption.Font().setBold(true);
        sheet.Cells(3, block.column).setValue(QStringLiteral("Начално салдо"));
        sheet.Cells(3, block.column + 2).setValue(QStringLiteral("Обороти"));
        sheet.Cells(3, block.column + 4).setValue(QStringLiteral("Крайно салдо"));
        caption.Font().setSize(caption.Font().Size() + 5);
        mergeRange(app, sheet, rangeRef(block.column, 2, block.column + 5, 2));
        for (int pair = 0; pair < 3; ++pair)
            mergeRange(app, sheet, rangeRef(block.column + 2 * pair, 3, block.column + 2 * pair + 1, 3));
    }
    headerEnd(sheet, QStringLiteral("A1:V4"), {9, 16});
}

// The contents sheet of the one-file workbook.
class ContentsSheet final : public SummaryHooks {
public:
    explicit ContentsSheet(const OutputContext &ctx) : m_ctx(ctx) {}

    void bookStarted(ax::ExcelWorkbook &book) override
    {
        m_contents = book.Worksheets().Add();
        m_contents->setName(kContentsSheet);
        ax::ExcelWorksheet &sheet = *m_contents;
        const double defaultSize = sheet.Range(QStringLiteral("C2")).Font().Size();
        sheet.Range(QStringLiteral("A1")).setValue(QStringLiteral("Салда по сметки"));
        sheet.Range(QStringLiteral("B2")).setValue(QStringLiteral("Сметка"));
        mergeRange(m_ctx.app, sheet, QStringLiteral("A1:V1"));
        sheet.Range(QStringLiteral("A1")).Font().setSize(defaultSize + 3);
        mergeRange(m_ctx.app, sheet, QStringLiteral("A2:A4"));
        mergeRange(m_ctx.app, sheet, QStringLiteral("B2:B4"));
        accountHeaderRest(m_ctx.app, sheet);
    }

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
                               quotedSheetName(kContentsSheet) + QStringLiteral("!A") + QString::number(row), {},
                               QStringLiteral("Начало..."));
        m_ctx.app.Selection().setValue(QStringLiteral("Начало..."));
    }

    void totalsWritten(int index, ax::ExcelWorksheet &sheet, int totalsRow) override
    {
        const QString prefix = u'=' + quotedSheetName(sheet.Name()) + u'!';
        for (int column : accountLayout().amountColumns)
            m_contents->Cells(kFirstContentsRow + index, column).setFormula(prefix + cellRef(column, totalsRow));
    }

    void bookFinishing(ax::ExcelWorkbook &, int codeCount) override
    {
        ax::ExcelWorksheet &sheet = *m_contents;
        const int lastRow = codeCount + 4;
        sheet.Range(rangeRef(3, 4, 22, lastRow)).setNumberFormat(model::AmountNumberFormat());
        fitColumns(sheet);
        drawGrid(sheet.Range(rangeRef(1, 1, 22, lastRow)));
        sheet.Activate();
        sheet.Range(QStringLiteral("A1")).Activate();
    }

private:
    const OutputContext &m_ctx;
    std::optional<ax::ExcelWorksheet> m_contents;
};

} // namespace

void WriteSaldaReport(const OutputContext &ctx, const TSelection<model::TSmItem> &smetki, const SummaryOutput &out)
{
    const SummaryLayout &layout = accountLayout();
    const auto header = [](SummaryFrame &frame, ax::ExcelWorksheet &sheet, const QString &title) {
        frame.headerStart(sheet, QStringLiteral("B1"), title);
        accountHeaderRest(frame.app(), sheet);
    };
    const auto amounts = [&layout](ax::ExcelWorksheet &sheet, int row, const model::TSmItem &item) {
        std::vector<int>::const_iterator column = layout.amountColumns.begin();
        for (const model::arOB *block : {&item.BD, &item.ID, &item.DD})
            for (const xl::Money &amount : *block)
                sheet.Cells(row, *column++).setValue(ax::Variant(amount));
    };
    if (out.sepFiles) {
        writeSummary(ctx, layout, out, smetki, header, amounts);
        return;
    }
    ContentsSheet contents(ctx);
    writeSummary(ctx, layout, out, smetki, header, amounts, contents);
}

} // namespace engine
