#pragma once
// The result workbooks of a comparison: a summary sheet with one row per pair and one
// sheet per unbalanced pair (turnover, previous-year closing balances or rule check).

#include "compare/backend.h"
#include "xl/core/error.h"

#include <QString>

#include <functional>

namespace compare {

class TCompareReports;
class TReportPair;

// Whether a pair is unbalanced in the result workbook of that kind.
bool pairUnbalanced(const TReportPair &pair, ResultKind kind);

// Builds the workbook of `kind` through the back-end's workbook model and saves it as
// `fileName`; `progress(n)` comes before pair n is written and once more with the number
// of pairs after the last (the summary's last touches and the save follow), `beforeCommit` is called once the new file is whole, right
// before it replaces the old one (what it throws leaves the old file and reaches the
// caller). Throws xl::Error or model::Error when the workbook cannot be written or saved;
// returns what the save had to change.
[[nodiscard]] xl::SaveWarnings writeResultWorkbook(const TCompareReports &reports, ResultKind kind,
                                                   const QString &fileName, const std::function<void(int)> &progress,
                                                   const std::function<void()> &beforeCommit = {});

} // namespace compare
