#pragma once
// The test layout of the consolidation tests (engine_testutil.h) with the four fund
// sheets of the extra-budgetary reconciliation.

#include "engine_testutil.h"

namespace altfixtures {

inline const QString kRA = QStringLiteral("RA-TRIAL-BAL-2015");
inline const QString kDES = QStringLiteral("DES-KSF-TRIAL-BAL-2015");
inline const QString kDMP = QStringLiteral("DMP-TRIAL-BAL-2015");

// The test settings with the RA, DES and DMP sheets on, rows 14-16.
model::PeriodSettings idranfSettings();
// Trial balance accounts 1011-1016 on rows 14-19 (row 18 padded with blanks, row 19
// no account); the fund sheets list some of them, NF 1011 twice.
enginetest::BookPlan idranfTemplate(const QString &path);
// A report whose extra-budgetary amounts of 1011 (100 opening debit, 7.25 closing
// credit) are NF 60 + DES 40 and 7.25 on NF, of 1012 (12.5 turnover credit) NF 2.5 +
// RA `raOf1012` (10 balances it), of 1014 DMP 3 closing debit; totals row 13 with
// differences of their own.
enginetest::BookPlan idranfReport(const QString &path, const QString &format, const QString &org, double raOf1012);

} // namespace altfixtures
