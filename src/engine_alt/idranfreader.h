#pragma once
// The extra-budgetary reconciliation's two readers: the accounts of the template's
// trial balance with their rows on the four fund sheets, and one report's amounts of
// those accounts and of the sheets' total rows.

#include "engine/reportreader.h"
#include "model/idranf.h"
#include "model/settings.h"
#include "xl/facade/native.h"

#include <memory>
#include <vector>

namespace engine_alt {

// The row of the sheets' totals, the same on the trial balance and the fund sheets.
constexpr int kIDRANFSumRow = 13;

// Whether the run reconciles at all: the accounts need the trial balance and the NF
// and RA sheets.
bool idranfIndexed(const model::PeriodSettings &settings);
// Whether any of the four fund sheets is on: a report's item has something to read.
bool anyFundSheetOn(const model::PeriodSettings &settings);

// Every four-digit account of the trial balance's rows, in row order (an account on two
// rows is listed twice), with the first row of the same account on each fund sheet in
// use (-1 elsewhere). Throws model::Error when the template lacks a sheet it reads.
std::vector<model::TIDRANFAddress> indexIDRANF(const xl::native::NativeWorkbook &templateBook,
                                               const model::PeriodSettings &settings);

// One report's item: the extra-budgetary block of the trial balance (columns 22-27)
// and the block of each fund sheet (columns 15-20), at the total row of every fund
// sheet whatever the settings say, and at every account's row of the fund sheets in
// use (zeros on a fund sheet switched off). Bad cells count 0 and are added to
// `findings`. Throws model::Error when the report lacks a sheet it reads.
std::unique_ptr<model::TIDRANFItem> readIDRANFItem(const xl::native::NativeWorkbook &report, const QString &org,
                                                   const QString &fileName, const model::PeriodSettings &settings,
                                                   const model::TIDRANFData &data,
                                                   std::vector<engine::ReportFinding> &findings);

} // namespace engine_alt
