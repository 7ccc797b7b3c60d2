#pragma once
// The amounts one report gives a summary by code, in the order of the summary's amount
// columns (SummaryLayout::amountColumns). Every engine's summary writers take them from here.

#include "engine/outputkinds.h"
#include "model/convdata.h"
#include "xl/core/money.h"

#include <vector>

namespace engine {

// Accounts: opening balance, turnover and closing balance of the three activities;
// Settlement: opening and closing debit and credit.
std::vector<xl::Money> itemAmounts(const model::TSmItem &item, ItemShape shape);
// Debit and credit of the three activities.
std::vector<xl::Money> itemAmounts(const model::TRetItem &item, ItemShape shape);
// Current and previous year of the four activity blocks.
std::vector<xl::Money> itemAmounts(const model::TBalItem &item, ItemShape shape);
// Opening balance, turnover and closing balance of the fund.
std::vector<xl::Money> itemAmounts(const model::TActItem &item, ItemShape shape);

} // namespace engine
