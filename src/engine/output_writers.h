#pragma once
// The workbooks a consolidation writes besides the filled template: the control
// document, the ten summaries (one sheet per selected account or code, one row per
// report with a link back to its file, a totals row) and the off-balance
// reconciliation. Each writer takes the run's lists, the output name and a context;
// it writes through the automation model and saves .xls or .xlsx by the name's
// extension. Failures throw (xl::Error, model::Error) and end the run.

#include "engine/consolidationresult.h"
#include "engine/outputkinds.h"
#include "engine/selection.h"
#include "model/convdata.h"
#include "model/settings.h"
#include "model/sinks.h"
#include "model/zadbcheck.h"
#include "xl/facade/automation.h"

#include <QString>

#include <exception>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace engine {

struct ConvertOptions;
struct ReportFinding;

// Where a writer shows its progress: the run's large status fields.
class ReportStatus {
public:
    virtual ~ReportStatus() = default;
    virtual void Update(const std::function<void(model::LargeStatus &)> &change) = 0;
    // Lets the status window take over the current fields.
    virtual void Refresh() = 0;
    // Whether the user stopped the run: a writer then saves nothing more. Asked right
    // before every save, where a run also waits while the user is asked whether to stop.
    virtual bool StopRequested() { return false; }
    // A file was saved whole.
    virtual void Saved(const QString &fileName) { (void)fileName; }
};

// Thrown by a writer that finds the run stopped before a save; the file keeps its old
// contents.
struct RunStopped final : std::exception {
    const char *what() const noexcept override { return "stopped"; }
};

// What a save of the run does once its new file is complete and before that replaces
// the old one: a stop asked for while the file was being written is waited for, and
// once the run is stopped the new file is dropped (RunStopped), the old one kept.
std::function<void()> unlessStopped(ReportStatus &status);

// A writer's start: its caption over the status window, `count` steps to go, the other
// fields cleared, the window refreshed.
void startWriterStatus(ReportStatus &status, const QString &caption, int count);

// A status that only keeps the fields (tests, benchmarks, callers without a window).
class KeptReportStatus final : public ReportStatus {
public:
    void Update(const std::function<void(model::LargeStatus &)> &change) override { change(m_status); }
    void Refresh() override {}
    const model::LargeStatus &status() const { return m_status; }

private:
    model::LargeStatus m_status;
};

struct OutputContext {
    xl::automation::ExcelApplication app;
    const model::PeriodSettings &settings;
    QString formsFolder; // the report folder, ending in '/': base of the relative names
    ReportStatus &status;
    model::IFindingsSink &findings; // what a save had to change in the file it wrote
};

// One output of the ten summaries: its file and whether each code gets a file of its own.
struct SummaryOutput {
    QString fileName;
    bool sepFiles = false;
};
struct ConvertOptions;
// The summary's file and file mode as the run's options give them.
SummaryOutput summaryOutput(const ConvertOptions &options, Output output);

// The control values of every report (one row each, from row 4) under the result row.
// A result that was never read (the run was cancelled before it, its OrgName still
// empty) shows "Резултат" and `outputFile` with no amounts.
void WriteControlFile(const OutputContext &ctx, const std::vector<std::unique_ptr<model::TControlData>> &controlData,
                      const model::TControlData &outControl, const QString &outputFile, const QString &controlFile);

struct EngineVariant;
struct SummedKind;
// The control document of every engine, one sheet per summed sheet kind in use that the
// engine reads (controlKinds): each report's control values from row 4 and the result's
// in row 1. The engines make, name and save the workbook their own way: `sheetAt(k)`
// gives the sheet of kinds[k], named after it.
std::vector<const SummedKind *> controlKinds(const model::PeriodSettings &settings, const EngineVariant &variant);
void writeControlSheets(ReportStatus &status, const model::PeriodSettings &settings, const EngineVariant &variant,
                        const std::vector<const SummedKind *> &kinds,
                        const std::vector<std::unique_ptr<model::TControlData>> &controlData,
                        const model::TControlData &outControl, const QString &outputFile, const QString &controlFile,
                        const std::function<xl::automation::ExcelWorksheet(int)> &sheetAt);

// The ten summaries by code: writeSummary (engine/output_summary.h) with the output's row.
void WriteZadBReport(const OutputContext &ctx, const model::TZadBData &zadbData, const QString &zadbFile);

// Every output the options switch on, in the order of outputKinds(): control document,
// account balances, previous-year balances, balance-sheet codes, income codes,
// internal and municipal settlements, NF, RA, DES, DMP, off-balance reconciliation.
// One that cannot be written does not stop the others: each output replaces its old
// file only once it is saved whole, so a failed one leaves its old file as it was.
// Once the user stopped the run, no further file is saved: the outputs not reached are
// marked stopped. The outputs are written side by side (ConvertOptions::writerThreads);
// their outcomes and findings come in the order above.
std::vector<OutputOutcome> WriteAllOutputs(const ConsolidationResult &result, const ConvertOptions &options,
                                           ReportStatus &status, model::IFindingsSink &findings);

// Writes `count` outputs side by side on `threads` threads (as ConvertOptions::writerThreads),
// output `index` by `write(index, status, findings)`, which is called on several threads
// at once and returns what became of it. Each output gets a status and findings of its
// own: the run's status window follows the first output in order that is not done yet,
// and each output's findings reach `findings` in order. With `savesListed` (writers that
// report each file they save, ReportStatus::Saved) each outcome lists the files its
// output saved. The outcomes come in order.
using SideBySideWrite = std::function<OutputOutcome(int index, ReportStatus &status, model::IFindingsSink &findings)>;
std::vector<OutputOutcome> writeSideBySide(int count, int threads, bool savesListed, ReportStatus &status,
                                           model::IFindingsSink &findings, const SideBySideWrite &write);

// Runs one output's writer and keeps what became of it: whatever the writer throws is
// the reason the output was not written (RunStopped: it was stopped), and does not reach
// the caller.
OutputOutcome writeOutput(std::optional<Output> output, const QString &file, const std::function<void()> &write);

} // namespace engine
