#pragma once
// What the steps of a consolidation run do differently in each of the three engines.
// The main engine's row is here; the alternative engines carry theirs in their own
// table (engine_alt/altvariant.h) with what only they need.

#include "engine/templateindex.h"

namespace engine {

// How an engine writes the summaries by code. Their sheets, rows and amounts are the
// same in every engine; the steps that make them differ, and show in the files' bytes.
enum class SummaryBooks : uint8_t {
    // As a spreadsheet program is driven: a new workbook comes with a sheet of its own,
    // a sheet is added before the active one, merges and links go through the selection,
    // the header is written in passes over the blocks, and a save first asks whether
    // the run was stopped.
    Automation,
    // The in-memory library: a new workbook has no sheets, sheets are appended, cells are
    // merged and linked directly, the header is written block by block without the
    // years under the codes' blocks, and a link shows its text and a tip.
    Native,
};

enum class SummaryTotals : uint8_t {
    RowRelative, // =SUM(R[-n]C:R[-1]C), from the first report row to the empty row
    ColumnRange, // =SUM(C5:C9) over the report rows
};

struct SummaryWriting {
    SummaryBooks books;
    SummaryTotals totals;
};

struct EngineVariant {
    // Also says whether the intra-system and municipal sheets are read at all (their
    // sums, control cells and the findings about them).
    IndexCache indexCache;
    // A bad control cell of the filled template is named "$AC$5" rather than as the sum
    // list writes it.
    bool resultControlsAbsolute;
    // Without the filled template the result's control values are not read: the
    // control document's result row holds empty texts and zeros.
    bool resultRowOnlyWhenFilled;
    // The control document writes 0 where a row has fewer values than the kind's sum
    // list (else those cells stay empty).
    bool controlRowsPadded;
    SummaryWriting summaries;
};

inline constexpr EngineVariant kMainEngine{kMainIndexCache, false, false, false,
                                          {SummaryBooks::Automation, SummaryTotals::RowRelative}};

} // namespace engine
