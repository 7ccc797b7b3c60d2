// The alternative engines' summaries: per selected code one sheet, appended in
// selection order, with one row per report (organisation, link, amounts), an empty
// row and a totals row. The seven summaries differ only in their layouts and their
// items' amounts, both the main engine's (engine/outputkinds.cpp, engine/itemamounts.h);
// the accounts add an index sheet.
#include "engine/itemamounts.h"
#include "engine/output_frame.h"
#include "engine_alt/alt_cells.h"
#include "engine_alt/alt_writers.h"
#include "model/cellhelpers.h"
#include "model/filehelpers.h"
#include "sheets/outputsheet.h"
#include "xl/core/format_edit.h"

#include <optional>

namespace engine_alt {

using engine::BlockRows;
using engine::Output;
using engine::SummaryLayout;
using engine::summaryLayout;
using sheets::rangeRef;
using xl::Money;
using xl::native::NativeWorkbook;
using xl::native::NativeWorksheet;
using namespace cells;

namespace {

// The index sheet of the accounts in one workbook: a link to every account's sheet
// and its totals by formula, a link back on the account's sheet.
struct IndexSheet {
    NativeWorksheet sheet;
    QString name;
};

// `titleInB`: the title leaves A1 to the link back to the index sheet. Unlike the main
// engine, these engines write no year captions under the code summaries' blocks.
void writeHeader(const SummaryLayout &layout, const NativeWorksheet &sheet, const QString &title,
                 const QString &firstCaption, const QString &secondCaption, bool titleInB)
{
    const QString titleCell = titleInB ? QStringLiteral("B1") : QStringLiteral("A1");
    const double defaultSize = sheet.Range(QStringLiteral("A1")).Font().Size();
    sheet.Range(titleCell).setValue(title);
    sheet.Range(QStringLiteral("A2")).setValue(firstCaption);
    sheet.Range(QStringLiteral("B2")).setValue(secondCaption);
    sheet.Range(rangeRef(titleInB ? 2 : 1, 1, layout.lastColumn, 1)).Merge();
    sheet.Range(QStringLiteral("A1")).Font().setSize(defaultSize + 3);
    sheet.Range(rangeRef(1, 2, 1, layout.headerRows)).Merge();
    sheet.Range(rangeRef(2, 2, 2, layout.headerRows)).Merge();
    for (const engine::SummaryBlock &block : layout.blocks) {
        const int c = block.column;
        xl::native::NativeRange caption = sheet.Cells(2, c);
        caption.setValue(block.caption);
        caption.Font().setBold(true);
        if (layout.blockRows == BlockRows::BalancesAndSides) {
            engine::output::sideCaptions(sheet.automationSheet(), 4, block);
            sheet.Cells(3, c).setValue(QStringLiteral("Начално салдо"));
            sheet.Cells(3, c + 2).setValue(QStringLiteral("Обороти"));
            sheet.Cells(3, c + 4).setValue(QStringLiteral("Крайно салдо"));
            for (int pair = 0; pair < 3; ++pair)
                sheet.Range(rangeRef(c + 2 * pair, 3, c + 2 * pair + 1, 3)).Merge();
        } else if (layout.blockRows == BlockRows::Sides) {
            engine::output::sideCaptions(sheet.automationSheet(), 3, block);
        }
        if (layout.blockCaptionGrowth != 0)
            caption.Font().setSize(defaultSize + layout.blockCaptionGrowth);
        sheet.Range(rangeRef(c, 2, c + block.width - 1, 2)).Merge();
    }
    xl::native::NativeRange header = sheet.Range(rangeRef(1, 1, layout.lastColumn, layout.headerRows));
    header.Font().setBold(true);
    header.setHorizontalAlignment(xl::excel::xlCenter);
    sheet.Range(QStringLiteral("A2")).setVerticalAlignment(xl::excel::xlCenter);
    sheet.Range(QStringLiteral("B2")).setVerticalAlignment(xl::excel::xlCenter);
    for (int column : layout.spacerColumns)
        narrowColumn(sheet, column);
}

template <class Item>
void writeAltSummary(const AltOutputContext &ctx, Output output, const engine::SummaryOutput &out,
                     const engine::TSelection<Item> &selection)
{
    const SummaryLayout &layout = summaryLayout(output);
    const engine::ItemShape shape = engine::outputKind(output).items;
    const int codeCount = static_cast<int>(selection.codes.size());
    engine::startWriterStatus(ctx.status, layout.statusCaption, codeCount);

    std::optional<NativeWorkbook> book;
    std::optional<IndexSheet> index;
    if (!out.sepFiles) {
        book.emplace();
        if (!layout.contentsSheet.isEmpty()) {
            index = IndexSheet{book->Sheets().Add(), layout.contentsSheet};
            index->sheet.setName(index->name);
            writeHeader(layout, index->sheet, layout.contentsTitle, QString(), layout.contentsCaption, false);
        }
    }
    for (int i = 0; i < codeCount; ++i) {
        const auto &code = selection.codes[static_cast<size_t>(i)];
        if (out.sepFiles)
            book.emplace();
        NativeWorksheet sheet = book->Sheets().Add();
        auto named = sheet.automationSheet();
        QString name = sheets::setUniqueSheetName(named, layout.sheetPattern.arg(code.code));
        ctx.status.Update([&](model::LargeStatus &s) {
            s.progress = i;
            s.subProgress = 0;
            s.statusMiddle.clear();
            s.statusBottom.clear();
            s.statusTop = code.code;
        });
        const int indexRow = i + 5;
        if (!code.entry) {
            name = sheets::setUniqueSheetName(named, layout.missingPattern.arg(name));
            if (index)
                index->sheet.Cells(indexRow, 2).setValue(name);
        } else {
            if (index) {
                index->sheet.Cells(indexRow, 2).setValue(name);
                index->sheet.Hyperlinks().Add(index->sheet.Cells(indexRow, 1), {},
                                              sheets::quotedSheetName(name) + QStringLiteral("!A1"), {},
                                              QStringLiteral("Избор..."));
                sheet.Hyperlinks().Add(sheet.Cells(1, 1), {},
                                       sheets::quotedSheetName(index->name)
                                           + QStringLiteral("!A%1").arg(indexRow),
                                       {}, QStringLiteral("Начало..."));
            }
            const QString title = layout.sheetPattern.arg(code.code) + u'-' + code.entry->name;
            writeHeader(layout, sheet, title, QStringLiteral("Наименование"), QStringLiteral("Файл"), layout.titleInB);
            const auto &items = code.entry->items;
            const int n = static_cast<int>(items.size());
            ctx.status.Update([&](model::LargeStatus &s) { s.subProgressMax = n; });
            for (int j = 0; j < n; ++j) {
                const Item &item = *items[static_cast<size_t>(j)];
                const int row = layout.firstItemRow + j;
                sheet.Cells(row, 1).setValue(item.Org);
                reportLink(sheet, row, 2, ctx.formsFolder, item.Filename, QStringLiteral("Отваряне на файла"));
                ctx.status.Update([&](model::LargeStatus &s) {
                    s.progress = i;
                    s.subProgress = j;
                    s.statusMiddle = item.Org;
                    s.statusBottom.clear();
                });
                const std::vector<Money> values = engine::itemAmounts(item, shape);
                for (size_t k = 0; k < values.size(); ++k)
                    setAmount(sheet, row, layout.amountColumns.at(k), values[k]);
                ctx.status.Update([&](model::LargeStatus &s) { s.subProgress = j + 1; });
            }
            const int t = n + layout.firstItemRow + 1;
            for (int column : layout.amountColumns) {
                totalCell(sheet, t, column, layout.firstItemRow, 1);
                if (index)
                    index->sheet.Cells(indexRow, column)
                        .setValue(QStringLiteral("=%1!%2%3")
                                      .arg(sheets::quotedSheetName(name), model::ColumnLetters(column))
                                      .arg(t));
            }
            sheet.Range(rangeRef(3, t, layout.lastColumn, t)).Font().setBold(true);
            grid(sheet, rangeRef(1, 1, layout.lastColumn, t));
            sheet.Range(rangeRef(3, 4, layout.lastColumn, t + 2)).setNumberFormat(model::AmountNumberFormat());
            ctx.status.Update([&](model::LargeStatus &s) { s.progress = i + 1; });
        }
        fit(sheet);
        if (out.sepFiles) {
            saveAltWorkbook(ctx, *book, model::PerCodeFileName(out.fileName, code.code));
            book->Close();
            book.reset();
        }
    }
    if (out.sepFiles)
        return;
    if (index) {
        index->sheet.Range(rangeRef(3, 4, layout.lastColumn, codeCount + 4))
            .setNumberFormat(model::AmountNumberFormat());
        fit(index->sheet);
        grid(index->sheet, rangeRef(1, 1, layout.lastColumn, codeCount + 4));
        index->sheet.Activate();
    }
    saveAltWorkbook(ctx, *book, out.fileName);
    book->Close();
}

} // namespace

void WriteSaldaReport(const AltOutputContext &ctx, const engine::TSelection<model::TSmItem> &smetki,
                      const engine::SummaryOutput &out)
{
    writeAltSummary(ctx, Output::Salda, out, smetki);
}

void WriteRetReport(const AltOutputContext &ctx, const engine::TSelection<model::TRetItem> &retData,
                    const engine::SummaryOutput &out)
{
    writeAltSummary(ctx, Output::Retain, out, retData);
}

void WriteBalanceReport(const AltOutputContext &ctx, const engine::TSelection<model::TBalItem> &balData,
                        const engine::SummaryOutput &out)
{
    writeAltSummary(ctx, Output::Bal, out, balData);
}

void WriteNfReport(const AltOutputContext &ctx, const engine::TSelection<model::TActItem> &nfData,
                   const engine::SummaryOutput &out)
{
    writeAltSummary(ctx, Output::NF, out, nfData);
}

void WriteRaReport(const AltOutputContext &ctx, const engine::TSelection<model::TActItem> &raData,
                   const engine::SummaryOutput &out)
{
    writeAltSummary(ctx, Output::RA, out, raData);
}

void WriteDESReport(const AltOutputContext &ctx, const engine::TSelection<model::TActItem> &desData,
                    const engine::SummaryOutput &out)
{
    writeAltSummary(ctx, Output::DES, out, desData);
}

void WriteDMPReport(const AltOutputContext &ctx, const engine::TSelection<model::TActItem> &dmpData,
                    const engine::SummaryOutput &out)
{
    writeAltSummary(ctx, Output::DMP, out, dmpData);
}

} // namespace engine_alt
