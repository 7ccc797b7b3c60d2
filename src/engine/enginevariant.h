#pragma once
// What the steps of a consolidation run do differently in each of the three engines.
// The main engine's row is here; the alternative engines carry theirs in their own
// table (engine_alt/altvariant.h) with what only they need.

#include "engine/templateindex.h"

namespace engine {

// How an engine builds the workbooks it writes besides the filled template. The sheets,
// rows and amounts are the same in every engine; the steps that make them differ, and
// show in the files' bytes.
enum class WorkbookModel : uint8_t {
    // As a spreadsheet program is driven: a new workbook comes with a sheet of its own,
    // a sheet is added before the active one, merges and links go through the selection,
    // a summary's header is written in passes over the blocks, and a save first asks
    // whether the run was stopped.
    Automation,
    // The in-memory library: a new workbook has no sheets, sheets are appended, cells are
    // merged and linked directly (a link shows its text), a summary's header is written
    // block by block without the years under the codes' blocks, and values pass through
    // the library's own value type.
    Native,
};

// The totals row of a summary by code.
enum class SummaryTotals : uint8_t {
    RowRelative, // =SUM(R[-n]C:R[-1]C), from the first report row to the empty row
    ColumnRange, // =SUM(C5:C9) over the report rows
};

// Where the off-balance reconciliation puts its parts. The header always follows the
// checks of zadbcheck.xml; with `fixedGroups` the report rows' link and status, the
// totals and the amount format keep the places they have under that many groups of
// `fixedGroupChecks` checks.
struct OffBalanceLayout {
    int titleColumn;    // the title and the grid start there
    int groupGap;       // empty narrow columns between groups and before the file column
    int firstReportRow;
    bool totalsRow;     // a totals row right under the reports
    int fixedGroups;    // 0: everything follows the document
    int fixedGroupChecks;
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
    WorkbookModel books;
    SummaryTotals summaryTotals;
    OffBalanceLayout offBalance;
};

inline constexpr EngineVariant kMainEngine{.indexCache = kMainIndexCache,
                                          .resultControlsAbsolute = false,
                                          .resultRowOnlyWhenFilled = false,
                                          .controlRowsPadded = false,
                                          .books = WorkbookModel::Automation,
                                          .summaryTotals = SummaryTotals::RowRelative,
                                          .offBalance = {.titleColumn = 2,
                                                         .groupGap = 0,
                                                         .firstReportRow = 4,
                                                         .totalsRow = false,
                                                         .fixedGroups = 0,
                                                         .fixedGroupChecks = 0}};

} // namespace engine
