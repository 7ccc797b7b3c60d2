#pragma once
// The workbooks the alternative engines write besides the filled template. They are
// built through the native library; a workbook is saved as .xlsx when its name says
// so and as a binary .xls otherwise. A save that fails throws its reason; the run
// lists the output as not written and goes on with the others.

#include "engine/enginevariant.h"
#include "engine/output_summary.h"
#include "engine/output_writers.h"
#include "model/idranf.h"
#include "model/sinks.h"
#include "xl/facade/native.h"

#include <QString>

namespace engine_alt {

struct AltOutputContext {
    QString formsFolder; // the report folder, ending in '/': base of the relative names
    engine::ReportStatus &status;
    model::IFindingsSink &findings; // what a save had to change in the file it wrote
    const engine::EngineVariant &run; // where the engine's outputs differ from the main engine's
};

// Where the main engine's writers write for these engines, and how.
engine::output::OutputTarget outputTarget(const AltOutputContext &ctx);

// Creates the output's folder and saves; throws model::Error with the reason when the
// workbook could not be written (an old file of that name stays as it was). What the
// save had to change becomes findings.
void saveAltWorkbook(const AltOutputContext &ctx, xl::native::NativeWorkbook &book, const QString &fileName);

// The reconciliation of the extra-budgetary activity against the funds: the sheet
// "Отчети" with every report's total-row differences and status, and a sheet of the
// unbalanced accounts of every report that does not reconcile.
void WriteIDRANFReport(const AltOutputContext &ctx, const model::TIDRANFData &data, const QString &fileName);

} // namespace engine_alt

#include "engine/selections.h"
#include "model/settings.h"
#include "model/zadbcheck.h"

namespace engine_alt {

// The control document: per summed sheet kind in use (the intra-system and municipal
// sheets have none here) one sheet with the result's control values in row 1 and
// every report's from row 4, as text and numbers only.
void WriteControlFile(const AltOutputContext &ctx, const model::PeriodSettings &settings,
                      const std::vector<std::unique_ptr<model::TControlData>> &controlData,
                      const model::TControlData &outControl, const QString &controlFile);

// The summaries by code: the main engine's writer with these engines' variant.
template <class Item>
void writeSummary(const AltOutputContext &ctx, engine::Output output, const engine::TSelection<Item> &selection,
                  const engine::SummaryOutput &out)
{
    engine::writeSummary(outputTarget(ctx), output, selection, out);
}

// The off-balance reconciliation: every check of zadbcheck.xml under its group (an
// empty narrow column between groups), then the file link and the status.
void WriteZadBReport(const AltOutputContext &ctx, const model::TZadBData &zadbData, const QString &zadbFile);

} // namespace engine_alt
