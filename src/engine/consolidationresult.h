#pragma once
// What a consolidation run gathers for its outputs besides the filled template: the
// control values of every report and of the result, the items of every selected code
// and the off-balance check results. The run owns one; the report writers read it.

#include "engine/selection.h"
#include "model/convdata.h"
#include "model/zadbcheck.h"

#include <memory>
#include <vector>

namespace engine {

struct ConsolidationResult {
    std::vector<std::unique_ptr<model::TControlData>> ControlData; // one per report, in file order
    std::unique_ptr<model::TControlData> OutControl;               // the consolidated workbook's
    TSelection<model::TSmItem> Smetki;
    TSelection<model::TRetItem> RetData;
    TSelection<model::TBalItem> BalData, IncomeData;
    TSelection<model::TSmItem> IBData, MBData;
    TSelection<model::TActItem> NfData, RaData, DESData, DMPData;
    std::unique_ptr<model::TZadBData> ZadBData;
};

} // namespace engine
