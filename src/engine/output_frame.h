#pragma once
// What the summary writers share: workbooks and sheets created, named and saved the
// same way, the header frame, one row per report with a link to its file, the totals
// row, the grid, the amount format and the progress fields. The layout and the items'
// amounts come from the output's row; a writer gives only the header below the frame's.

#include "engine/itemamounts.h"
#include "engine/output_writers.h"
#include "sheets/outputsheet.h"

#include <QString>

#include <optional>
#include <vector>

namespace engine::output {

namespace ax = xl::automation;

// The sheet helpers every output shares, named here as the writers always call them.
using sheets::cellRef;
using sheets::drawGrid;
using sheets::fitColumns;
using sheets::mergeRange;
using sheets::quotedSheetName;
using sheets::rangeRef;
using sheets::relativeReportName;
using sheets::saveAndClose;
using sheets::setUniqueSheetName;
using sheets::uniqueSheetName;

// The header block bold and centred, A2 and B2 (and `alsoVCenter`) centred
// vertically, the spacer columns narrow.
void headerEnd(const ax::ExcelWorksheet &sheet, const QString &boldRange, const std::vector<int> &spacerColumns,
               const QStringList &alsoVCenter = {});
// "ДТ" and "КТ" in turn along `row` under the block.
void sideCaptions(const ax::ExcelWorksheet &sheet, int row, const SummaryBlock &block);
class SummaryFrame;
// The header of a summary whose blocks have "ДТ" and "КТ" under their captions.
void sidesHeader(SummaryFrame &frame, ax::ExcelWorksheet &sheet, const QString &title);
// The same for an output of the run: what the save had to change becomes findings, and
// a run the user stopped saves nothing (RunStopped).
void saveAndClose(const OutputContext &ctx, ax::ExcelWorkbook &book, const QString &fileName);

// Optional steps of a writer around the frame (the account balances' contents sheet).
class SummaryHooks {
public:
    virtual ~SummaryHooks() = default;
    // One-file mode: the workbook was just created.
    virtual void bookStarted(ax::ExcelWorkbook &) {}
    // The code's sheet has its final name; `known` is false for a code not in the template.
    virtual void sheetNamed(int, ax::ExcelWorksheet &, bool) {}
    virtual void totalsWritten(int, ax::ExcelWorksheet &, int) {}
    // One-file mode: the last code is written, the workbook is about to be saved.
    virtual void bookFinishing(ax::ExcelWorkbook &, int) {}
};

// One run of one summary writer; writeSummary below drives it.
class SummaryFrame {
public:
    SummaryFrame(const OutputContext &ctx, const SummaryLayout &layout, const SummaryOutput &out);

    const OutputContext &context() const { return m_ctx; }
    const SummaryLayout &layout() const { return m_layout; }
    const ax::ExcelApplication &app() const { return m_ctx.app; }

    void begin(int codeCount, SummaryHooks &hooks);
    ax::ExcelWorksheet addCodeSheet(int index, const QString &code);
    void markMissing(ax::ExcelWorksheet &sheet);
    QString title(const QString &code, const QString &name) const;
    // Title in `titleCell`, "Наименование" and "Файл" merged down the header rows,
    // the title row merged from the title cell to the last column, A1 three points
    // larger than the sheet's default.
    void headerStart(ax::ExcelWorksheet &sheet, const QString &titleCell, const QString &titleText) const;
    void beginItems(int count);
    // Organisation, relative file name with the link to the report, progress.
    void itemRow(ax::ExcelWorksheet &sheet, int codeIndex, int itemIndex, const QString &org,
                 const QString &fileName);
    void itemDone(int itemIndex);
    // Totals row, bold totals, grid and amount format; returns the totals row.
    int finishSheet(ax::ExcelWorksheet &sheet, int codeIndex, int itemCount, SummaryHooks &hooks);
    void codeDone(const QString &code, const ax::ExcelWorksheet &sheet);
    void end(SummaryHooks &hooks);

private:
    const OutputContext &m_ctx;
    const SummaryLayout &m_layout;
    const SummaryOutput &m_out;
    std::optional<ax::ExcelWorkbook> m_book;
    int m_codeCount = 0;
};

// Writes amounts into consecutive cells of one row: values[k] into columns[k].
void writeAmounts(ax::ExcelWorksheet &sheet, int row, const std::vector<int> &columns,
                  const std::vector<xl::Money> &values);

// The summary of `output` with its layout and its items' amounts (engine/itemamounts.h);
// `header` writes the header below the frame's.
template <class Item, class Header>
void writeSummary(const OutputContext &ctx, Output output, const SummaryOutput &out, const TSelection<Item> &selection,
                  Header &&header, SummaryHooks &hooks)
{
    const SummaryLayout &layout = summaryLayout(output);
    const ItemShape shape = outputKind(output).items;
    SummaryFrame frame(ctx, layout, out);
    frame.begin(static_cast<int>(selection.codes.size()), hooks);
    for (size_t i = 0; i < selection.codes.size(); ++i) {
        const auto &code = selection.codes[i];
        const int index = static_cast<int>(i);
        ax::ExcelWorksheet sheet = frame.addCodeSheet(index, code.code);
        if (!code.entry) {
            frame.markMissing(sheet);
            hooks.sheetNamed(index, sheet, false);
        } else {
            hooks.sheetNamed(index, sheet, true);
            header(frame, sheet, frame.title(code.code, code.entry->name));
            const auto &items = code.entry->items;
            frame.beginItems(static_cast<int>(items.size()));
            for (size_t j = 0; j < items.size(); ++j) {
                const int row = layout.firstItemRow + static_cast<int>(j);
                frame.itemRow(sheet, index, static_cast<int>(j), items[j]->Org, items[j]->Filename);
                writeAmounts(sheet, row, layout.amountColumns, itemAmounts(*items[j], shape));
                frame.itemDone(static_cast<int>(j));
            }
            frame.finishSheet(sheet, index, static_cast<int>(items.size()), hooks);
        }
        frame.codeDone(code.code, sheet);
    }
    frame.end(hooks);
}

template <class Item, class Header>
void writeSummary(const OutputContext &ctx, Output output, const SummaryOutput &out, const TSelection<Item> &selection,
                  Header &&header)
{
    SummaryHooks none;
    writeSummary(ctx, output, out, selection, std::forward<Header>(header), none);
}

} // namespace engine::output
