#pragma once
// How a summary by code is laid out: its texts, where its header blocks and amounts
// stand. The main engine and the alternative engines write the same summaries from the
// same rows (engine/outputkinds.cpp); where their writing differs, the engines' variant
// tables say so.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace engine {

// What stands in the header under a block's caption.
enum class BlockRows : uint8_t {
    BalancesAndSides, // row 3 "Начално салдо", "Обороти", "Крайно салдо" over pairs; row 4 "ДТ"/"КТ"
    Sides,            // row 3 "ДТ"/"КТ" under every pair
    Years,            // row 3 "Текуща година"/"Предх. година" under every pair
};

// A caption in row 2 over `width` columns from `column`.
struct SummaryBlock {
    int column;
    QString caption;
    int width;
};

struct SummaryLayout {
    QString statusCaption;
    QString sheetPattern;   // with %1 for the code; also the title before "-" and the name
    QString missingPattern; // with %1 for the sheet's name
    int headerRows = 3;     // the rows "Наименование" and "Файл" reach down to
    int firstItemRow = 4;
    int lastColumn = 7;
    std::vector<int> amountColumns; // the columns that get totals, in item order
    std::vector<SummaryBlock> blocks;
    BlockRows blockRows = BlockRows::Sides;
    double blockCaptionGrowth = 0; // points the block captions stand larger than the sheet's default
    std::vector<int> spacerColumns; // narrow, between the blocks
    bool titleInB = false;          // A1 is left to the link back to the contents sheet
    // The header's bold, centred block reaches this column (0: the last one).
    int boldLastColumn = 0;
    // In one workbook, a first sheet with every code, a link to its sheet and its totals
    // (empty name: none).
    QString contentsSheet;
    QString contentsTitle;
    QString contentsCaption; // over the sheet names, in B2
    // Centred vertically besides A2 and B2 (the main engine's fund summaries centre J2).
    QStringList moreVerticalCentres;
};

} // namespace engine
