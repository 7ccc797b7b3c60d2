// The alternative engines' summaries: per selected code one sheet, appended in
// selection order, with one row per report (organisation, link, amounts), an empty
// row and a totals row. The seven summaries differ only in the table below and in
// which amounts of an item go where; the accounts add an index sheet.
#include "engine_alt/alt_cells.h"
#include "engine_alt/alt_writers.h"
#include "model/cellhelpers.h"
#include "model/filehelpers.h"
#include "sheets/outputsheet.h"
#include "xl/core/format_edit.h"

#include <optional>

namespace engine_alt {

using sheets::rangeRef;
using xl::Money;
using xl::native::NativeWorkbook;
using xl::native::NativeWorksheet;
using namespace cells;

namespace {

// What stands under a block caption.
enum class BlockRows {
    BalancesAndSides, // row 3 "Начално салдо", "Обороти", "Крайно салдо" over pairs; row 4 "ДТ"/"КТ"
    Sides,            // row 3 "ДТ"/"КТ"
    None,             // nothing: current and previous year
};

struct AltBlock {
    int column;
    const char *caption;
    int width; // columns under the caption
};

struct AltSummaryLayout {
    const char *statusCaption;
    const char *sheetPattern;   // "Сметка %1"
    const char *missingPattern; // "Грешна сметка - %1", of the sheet's name
    int headerRows;             // "Наименование" and "Файл" reach down to it
    int firstItemRow;
    int lastColumn;
    bool titleInB; // the accounts keep A1 for the link back to the index
    double blockCaptionGrowth;
    BlockRows blockRows;
    std::vector<AltBlock> blocks;
    std::vector<int> spacerColumns;
    std::vector<int> amountColumns; // the item's amounts in order, and the totals
};

const AltSummaryLayout kAccounts{
    .statusCaption = "Попълване на салда",
    .sheetPattern = "Сметка %1",
    .missingPattern = "Грешна сметка - %1",
    .headerRows = 4,
    .firstItemRow = 5,
    .lastColumn = 22,
    .titleInB = true,
    .blockCaptionGrowth = 5,
    .blockRows = BlockRows::BalancesAndSides,
    .blocks = {{3, "Бюджетна дейност", 6}, {10, "Извънбюджетна дейност", 6}, {17, "Други сметки и дейности", 6}},
    .spacerColumns = {9, 16},
    .amountColumns = {3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22},
};

const AltSummaryLayout kBalanceCodes{
    .statusCaption = "Попълване на справка: Баланс",
    .sheetPattern = "Баланс шиф. %1",
    .missingPattern = "Грешен шифър - %1",
    .headerRows = 3,
    .firstItemRow = 5,
    .lastColumn = 13,
    .titleInB = false,
    .blockCaptionGrowth = 1,
    .blockRows = BlockRows::None,
    .blocks = {{3, "БД", 2}, {6, "ИД", 2}, {9, "ДСД", 2}, {12, "Общо", 2}},
    .spacerColumns = {5, 8, 11},
    .amountColumns = {3, 4, 6, 7, 9, 10, 12, 13},
};

const AltSummaryLayout kPreviousYear{
    .statusCaption = "Крайни салда предишна година",
    .sheetPattern = "Сметка %1",
    .missingPattern = "Грешна сметка - %1",
    .headerRows = 3,
    .firstItemRow = 4,
    .lastColumn = 10,
    .titleInB = false,
    .blockCaptionGrowth = 0,
    .blockRows = BlockRows::Sides,
    .blocks = {{3, "БД", 2}, {6, "ИД", 2}, {9, "ДсД", 2}},
    .spacerColumns = {5, 8},
    .amountColumns = {3, 4, 6, 7, 9, 10},
};

AltSummaryLayout fundLayout(const char *statusCaption, const char *fundCaption)
{
    return {
        .statusCaption = statusCaption,
        .sheetPattern = "Сметка %1",
        .missingPattern = "Грешна сметка - %1",
        .headerRows = 4,
        .firstItemRow = 5,
        .lastColumn = 8,
        .titleInB = false,
        .blockCaptionGrowth = 5,
        .blockRows = BlockRows::BalancesAndSides,
        .blocks = {{3, fundCaption, 6}},
        .spacerColumns = {},
        .amountColumns = {3, 4, 5, 6, 7, 8},
    };
}

// The index sheet of the accounts in one workbook: a link to every account's sheet
// and its totals by formula, a link back on the account's sheet.
struct IndexSheet {
    NativeWorksheet sheet;
    QString name;
};

// `titleInB`: the title leaves A1 to the link back to the index sheet.
void writeHeader(const AltSummaryLayout &layout, const NativeWorksheet &sheet, const QString &title,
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
    const auto sides = [&](int row, int column, int width) {
        for (int k = 0; k < width; ++k)
            sheet.Cells(row, column + k).setValue(k % 2 == 0 ? QStringLiteral("ДТ") : QStringLiteral("КТ"));
    };
    for (const AltBlock &block : layout.blocks) {
        const int c = block.column;
        xl::native::NativeRange caption = sheet.Cells(2, c);
        caption.setValue(QString::fromUtf8(block.caption));
        caption.Font().setBold(true);
        if (layout.blockRows == BlockRows::BalancesAndSides) {
            sides(4, c, block.width);
            sheet.Cells(3, c).setValue(QStringLiteral("Начално салдо"));
            sheet.Cells(3, c + 2).setValue(QStringLiteral("Обороти"));
            sheet.Cells(3, c + 4).setValue(QStringLiteral("Крайно салдо"));
            for (int pair = 0; pair < 3; ++pair)
                sheet.Range(rangeRef(c + 2 * pair, 3, c + 2 * pair + 1, 3)).Merge();
        } else if (layout.blockRows == BlockRows::Sides) {
            sides(3, c, block.width);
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

template <class Item, class Amounts>
void writeAltSummary(const AltOutputContext &ctx, const AltSummaryLayout &layout, const engine::SummaryOutput &out,
                     const engine::TSelection<Item> &selection, Amounts &&amounts, bool withIndex = false)
{
    const int codeCount = static_cast<int>(selection.codes.size());
    startWriterStatus(ctx.status, QString::fromUtf8(layout.statusCaption), codeCount);

    std::optional<NativeWorkbook> book;
    std::optional<IndexSheet> index;
    if (!out.sepFiles) {
        book.emplace();
        if (withIndex) {
            index = IndexSheet{book->Sheets().Add(), QStringLiteral("Сметки")};
            index->sheet.setName(index->name);
            writeHeader(layout, index->sheet, QStringLiteral("Салда по сметки"), QString(),
                        QStringLiteral("Сметка"), false);
        }
    }
    for (int i = 0; i < codeCount; ++i) {
        const auto &code = selection.codes[static_cast<size_t>(i)];
        if (out.sepFiles)
            book.emplace();
        NativeWorksheet sheet = book->Sheets().Add();
        auto named = sheet.automationSheet();
        QString name = sheets::setUniqueSheetName(named, QString::fromUtf8(layout.sheetPattern).arg(code.code));
        ctx.status.Update([&](model::LargeStatus &s) {
            s.progress = i;
            s.subProgress = 0;
            s.statusMiddle.clear();
            s.statusBottom.clear();
            s.statusTop = code.code;
        });
        const int indexRow = i + 5;
        if (!code.entry) {
            name = sheets::setUniqueSheetName(named, QString::fromUtf8(layout.missingPattern).arg(name));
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
            const QString title = QString::fromUtf8(layout.sheetPattern).arg(code.code) + u'-' + code.entry->name;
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
                const std::vector<Money> values = amounts(item);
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

std::vector<Money> activity(const model::arOB &a)
{
    return {a[model::nsDT], a[model::nsKT], a[model::obDT], a[model::obKT], a[model::ksDT], a[model::ksKT]};
}

void writeFund(const AltOutputContext &ctx, const engine::TSelection<model::TActItem> &selection,
               const engine::SummaryOutput &out, const char *statusCaption, const char *fundCaption)
{
    const AltSummaryLayout layout = fundLayout(statusCaption, fundCaption);
    writeAltSummary(ctx, layout, out, selection, [](const model::TActItem &item) { return activity(item.Act); });
}

} // namespace

void WriteSaldaReport(const AltOutputContext &ctx, const engine::TSelection<model::TSmItem> &smetki,
                      const engine::SummaryOutput &out)
{
    writeAltSummary(
        ctx, kAccounts, out, smetki,
        [](const model::TSmItem &item) {
            std::vector<Money> values = activity(item.BD);
            for (const model::arOB *block : {&item.ID, &item.DD})
                for (Money m : activity(*block))
                    values.push_back(m);
            return values;
        },
        true);
}

void WriteRetReport(const AltOutputContext &ctx, const engine::TSelection<model::TRetItem> &retData,
                    const engine::SummaryOutput &out)
{
    writeAltSummary(ctx, kPreviousYear, out, retData, [](const model::TRetItem &item) {
        return std::vector<Money>{item.BD[model::reDT], item.BD[model::reKT], item.ID[model::reDT],
                                  item.ID[model::reKT], item.DD[model::reDT], item.DD[model::reKT]};
    });
}

void WriteBalanceReport(const AltOutputContext &ctx, const engine::TSelection<model::TBalItem> &balData,
                        const engine::SummaryOutput &out)
{
    writeAltSummary(ctx, kBalanceCodes, out, balData, [](const model::TBalItem &item) {
        std::vector<Money> values;
        for (const model::arBal *pair : {&item.BD, &item.ID, &item.DSD, &item.TOTAL}) {
            values.push_back((*pair)[model::beCY]);
            values.push_back((*pair)[model::bePY]);
        }
        return values;
    });
}

void WriteNfReport(const AltOutputContext &ctx, const engine::TSelection<model::TActItem> &nfData,
                   const engine::SummaryOutput &out)
{
    writeFund(ctx, nfData, out, "Попълване на НФ - КСФ", "НФ - Кохезионен и структурни фондове");
}

void WriteRaReport(const AltOutputContext &ctx, const engine::TSelection<model::TActItem> &raData,
                   const engine::SummaryOutput &out)
{
    writeFund(ctx, raData, out, "Попълване на РА", "Разплащателна агенция");
}

void WriteDESReport(const AltOutputContext &ctx, const engine::TSelection<model::TActItem> &desData,
                    const engine::SummaryOutput &out)
{
    writeFund(ctx, desData, out, "Попълване на други средства ЕС", "Други средства ЕС");
}

void WriteDMPReport(const AltOutputContext &ctx, const engine::TSelection<model::TActItem> &dmpData,
                    const engine::SummaryOutput &out)
{
    writeFund(ctx, dmpData, out, "Попълване на други средства МП", "Други средства МП");
}

} // namespace engine_alt
