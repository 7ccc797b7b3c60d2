#include "engine/outputkinds.h"

#include "engine/convertoptions.h"
#include "engine/output_writers.h"
#include "engine/summedkinds.h"

namespace engine {

using model::GroupName;
using model::SheetKind;
using R = ConsolidationResult;
using O = ConvertOptions;
using C = OutputContext;

SummaryOutput summaryOutput(const O &o, Output output)
{
    return {o.output(output).file, o.output(output).separateFiles};
}

const std::array<OutputKind, kOutputCount> &outputKinds()
{
    static const std::array<OutputKind, kOutputCount> kinds = {{
        {.output = Output::Consolidated, .name = "consolidated", .sheet = std::nullopt, .group = GroupName::grpOut},
        {.output = Output::Control,
         .name = "control",
         .sheet = std::nullopt,
         .group = GroupName::grpCheck,
         .write =
             [](const C &c, const R &r, const O &o) {
                 if (r.OutControl)
                     WriteControlFile(c, r.ControlData, *r.OutControl, o.output(Output::Consolidated).file,
                                      o.output(Output::Control).file);
             }},
        {.output = Output::Salda,
         .name = "salda",
         .sheet = SheetKind::TrialBalance,
         .group = GroupName::grpSalda,
         .selection = &R::Smetki,
         .items = ItemShape::Accounts,
         .findingCategory = "Сметки",
         .write = [](const C &c, const R &r, const O &o) { WriteSaldaReport(c, r.Smetki, summaryOutput(o, Output::Salda)); }},
        {.output = Output::Retain,
         .name = "retain",
         .sheet = SheetKind::RetainEarnings,
         .group = GroupName::grpRetain,
         .selection = &R::RetData,
         .items = ItemShape::Retained,
         .findingCategory = "Крайни салда",
         .write = [](const C &c, const R &r, const O &o) { WriteRetReport(c, r.RetData, summaryOutput(o, Output::Retain)); }},
        {.output = Output::Bal,
         .name = "balance",
         .sheet = SheetKind::BalanceLV,
         .group = GroupName::grpBal,
         .selection = &R::BalData,
         .paddedCodes = true,
         .items = ItemShape::Balance,
         .findingCategory = "Баланс",
         .write = [](const C &c, const R &r, const O &o) { WriteBalanceReport(c, r.BalData, summaryOutput(o, Output::Bal)); }},
        {.output = Output::Income,
         .name = "income",
         .sheet = SheetKind::IncomeLV,
         .group = GroupName::grpIncome,
         .selection = &R::IncomeData,
         .paddedCodes = true,
         .items = ItemShape::Balance,
         .findingCategory = "Баланс",
         .write = [](const C &c, const R &r, const O &o) { WriteIncomeReport(c, r.IncomeData, summaryOutput(o, Output::Income)); }},
        {.output = Output::Intra,
         .name = "intra",
         .sheet = SheetKind::IntraBalances,
         .group = GroupName::grpIntra,
         .selection = &R::IBData,
         .items = ItemShape::Settlement,
         .write = [](const C &c, const R &r, const O &o) { WriteIntraReport(c, r.IBData, summaryOutput(o, Output::Intra)); }},
        {.output = Output::Municipality,
         .name = "municipal",
         .sheet = SheetKind::MunicipalityBalances,
         .group = GroupName::grpMunicipality,
         .selection = &R::MBData,
         .nameWithColumnBefore = true,
         .items = ItemShape::Settlement,
         .write =
             [](const C &c, const R &r, const O &o) {
                 WriteMunicipalityReport(c, r.MBData, summaryOutput(o, Output::Municipality));
             }},
        {.output = Output::NF,
         .name = "nf",
         .sheet = SheetKind::NFTB,
         .group = GroupName::grpNFKSF,
         .selection = &R::NfData,
         .items = ItemShape::Fund,
         .findingCategory = "Сметки",
         .write = [](const C &c, const R &r, const O &o) { WriteNfReport(c, r.NfData, summaryOutput(o, Output::NF)); }},
        {.output = Output::RA,
         .name = "ra",
         .sheet = SheetKind::RATB,
         .group = GroupName::grpRA,
         .selection = &R::RaData,
         .items = ItemShape::Fund,
         .findingCategory = "Сметки",
         .write = [](const C &c, const R &r, const O &o) { WriteRaReport(c, r.RaData, summaryOutput(o, Output::RA)); }},
        {.output = Output::DES,
         .name = "des",
         .sheet = SheetKind::DESTB,
         .group = GroupName::grpDES,
         .selection = &R::DESData,
         .items = ItemShape::Fund,
         .findingCategory = "Сметки",
         .write = [](const C &c, const R &r, const O &o) { WriteDESReport(c, r.DESData, summaryOutput(o, Output::DES)); }},
        {.output = Output::DMP,
         .name = "dmp",
         .sheet = SheetKind::DMPTB,
         .group = GroupName::grpDMP,
         .selection = &R::DMPData,
         .items = ItemShape::Fund,
         .findingCategory = "Сметки",
         .write = [](const C &c, const R &r, const O &o) { WriteDMPReport(c, r.DMPData, summaryOutput(o, Output::DMP)); }},
        {.output = Output::ZadB,
         .name = "zadb",
         .sheet = SheetKind::TrialBalance,
         .group = GroupName::grpZadB,
         .write =
             [](const C &c, const R &r, const O &o) {
                 if (r.ZadBData)
                     WriteZadBReport(c, *r.ZadBData, o.output(Output::ZadB).file);
             }},
    }};
    return kinds;
}

const OutputKind &outputKind(Output output)
{
    return outputKinds().at(outputIndex(output));
}

bool anySummedSheetOn(const model::PeriodSettings &settings)
{
    for (const SummedKind &kind : summedKinds())
        if (settings.sheet(kind.kind).use)
            return true;
    return false;
}

bool anySheetToProcess(const model::PeriodSettings &settings)
{
    return anySummedSheetOn(settings) || settings.sheet(SheetKind::BalanceLV).use
           || settings.sheet(SheetKind::IncomeLV).use;
}

bool sheetOn(const OutputKind &kind, const model::PeriodSettings &settings)
{
    return kind.sheet ? settings.sheet(*kind.sheet).use : anySummedSheetOn(settings);
}

std::array<bool, kOutputCount> outputsToWrite(const model::PeriodSettings &settings,
                                              const std::array<bool, kOutputCount> &asked)
{
    std::array<bool, kOutputCount> writes{};
    for (const OutputKind &kind : outputKinds())
        writes[outputIndex(kind.output)] = asked[outputIndex(kind.output)] && sheetOn(kind, settings);
    return writes;
}

} // namespace engine
