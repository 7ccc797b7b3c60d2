#pragma once
// The workbooks the alternative engines write besides the filled template. They are
// built through the native library; a workbook is saved as .xlsx when its name says
// so and as a binary .xls otherwise, and a save that fails is a finding, not the end
// of the run.

#include "engine/report_writers.h"
#include "model/idranf.h"
#include "model/sinks.h"
#include "xl/native.h"

#include <QString>

namespace engine_alt {

struct AltReportContext {
    QString FormsFolder; // the report folder, ending in '/': base of the relative names
    engine::ReportStatus &status;
    model::IFindingsSink &findings;
};

// Creates the output's folder and saves; false (with a finding under the file's name)
// when the workbook could not be written.
bool saveAltWorkbook(xl::native::NativeWorkbook &book, const QString &fileName, model::IFindingsSink &findings);

// The reconciliation of the extra-budgetary activity against the funds: the sheet
// "Отчети" with every report's total-row differences and status, and a sheet of the
// unbalanced accounts of every report that does not reconcile.
void WriteIDRANFReport(const AltReportContext &ctx, const model::TIDRANFData &data, const QString &fileName);

} // namespace engine_alt
