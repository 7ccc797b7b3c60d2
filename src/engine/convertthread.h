#pragma once
// One consolidation run: the active report workbooks summed cell by cell into a filled
// copy of the template, debit netted against credit, the control values kept per file
// and for the result, and the items of every selected code gathered for the summaries.
// The run owns no widget: it reports through the findings sink, the prompter and the
// host, and takes copies of everything it needs when it is created.

#include "engine/consolidationresult.h"
#include "engine/convertoptions.h"
#include "engine/enginevariant.h"
#include "engine/reportreader.h"
#include "engine/templateindex.h"
#include "model/convdata.h"
#include "model/prompter.h"
#include "model/settings.h"
#include "model/sinks.h"
#include "model/zadbcheck.h"
#include "xl/facade/automation.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace model {
class FolderScan;
class FolderLocks;
}

namespace engine {

// What the windows do for a run; the main window implements it, tests and the
// command-line driver leave it out. Every call comes from the run's own thread (but
// RefreshStatus, below) and returns when the window has done its part (the modal ones
// when the user closed them).
class IConvertHost {
public:
    virtual ~IConvertHost() = default;
    // The large status window follows `run` under `caption`.
    virtual void ShowStatus(model::ILargeStatusSource &run, const QString &caption) = 0;
    // The run is over: the status window hides, the main window recounts its active
    // files and the findings are shown until the user closes them.
    virtual void FinishConversion() = 0;
    // The save dialog for the consolidated workbook; empty when the user cancels.
    virtual QString AskOutputFileName(const QString &proposed) = 0;
    // The status window takes over the run's current fields now instead of at its next
    // tick. Unlike the calls above it returns at once: the run never waits for a repaint.
    // It also comes from the thread reading the report the run waits for, never from two
    // threads at once. A host without a status window has nothing to do.
    virtual void RefreshStatus() {}
};

class ReportStatus;

// The step that writes the outputs from the run's result: by default WriteAllOutputs.
// It returns what became of every output it tried, which the run lists with the filled
// template's. The result may be taken apart; the run releases it afterwards.
using OutputWriter = std::function<std::vector<OutputOutcome>(ConsolidationResult &result, ReportStatus &status)>;

class TConvertThread : public model::TCustomConvertThread {
public:
    TConvertThread(ConvertOptions options, model::IFindingsSink &findings, model::Prompter *prompter = nullptr,
                   IConvertHost *host = nullptr, QObject *parent = nullptr);
    // Replaces the writing step (before the run starts).
    void setOutputWriter(OutputWriter writer) { m_writer = std::move(writer); }
    ~TConvertThread() override;

    // The whole run on the calling thread; run() calls it. Never throws.
    void Execute();
    // The whole run with the folder scan in the same pass (the command-line driver checks
    // and consolidates at once): `scan` checks every report it finds, and each one it
    // accepts is read for the run while the check holds it, so that no report is parsed
    // twice. The run consolidates the accepted reports in the order of the files (its
    // sourceFiles are replaced by them) and gives its findings after all of the scan's.
    void ExecuteWithScan(model::FolderScan &scan);
    void RefreshStatus() override;

    // How the run ended: empty when it did not fail, else the message shown to the user.
    const QString &errorMessage() const { return m_errormsg; }
    bool outputSaved() const { return m_outputSaved; }
    // Reports taken into the sums.
    int summedCount() const { return m_summedCount; }
    // Each output the run tried to write, in writing order, with the reason of a failure.
    const std::vector<OutputOutcome> &outputOutcomes() const { return m_outcomes; }

    const ConvertOptions &Options() const { return m_options; }

protected:
    void run() override { Execute(); }

    // A run of another engine (the alternative engines).
    TConvertThread(const EngineVariant &variant, ConvertOptions options, model::IFindingsSink &findings,
                   model::Prompter *prompter, IConvertHost *host, QObject *parent);

    // ---- the steps a variant of the run (the alternative engines) does its own way
    // The codes of the summaries and the input cells of the template (indexCodes, then
    // the lists with the index cache).
    virtual void IndexTemplate();
    // What every report is read for.
    virtual ReadPlan makeReadPlan() const;
    // Reads a report of the run's list, telling `progress` (when given) how far it is;
    // called on several threads at once.
    virtual ReportData readReportFile(const QString &fileName, const ReadPlan &plan, ReadProgress *progress) const;
    // The same for a report another step has opened (and completed) already.
    virtual ReportData readOpenedReport(xl::Workbook &workbook, const QString &fileName, const ReadPlan &plan,
                                        ReadProgress *progress) const;
    // Takes one report's reading into the sums, the findings and the result, in file order.
    virtual void mergeReport(ReportData &data);

    void indexCodes();
    // The run's status fields as the steps that take a ReportStatus see them.
    ReportStatus &runStatus();
    // The template index, and a sum of zero for each of its entries; a note in the
    // findings when its caches could not be saved.
    void takeIndex(IndexResult index);
    model::IFindingsSink &findings() const { return m_findings; }

private:
    // The control document, the summaries and the off-balance reconciliation.
    void WriteReports();
    // The run's own outputs are never its reports: left out of the list, and those in
    // the report folder named.
    void leaveOutOwnOutputs();
    void loadSelections();
    void CreateControlData();
    void CreateOutputWorkbook();
    void ProcessFiles();
    // A report of a list an earlier scan made, checked again and read in one pass.
    ReportData checkAgainAndRead(const QString &fileName, const ReadPlan &plan, ReadProgress *progress) const;
    // A report that no longer passes its check: named with the reason, not summed.
    void leaveOut(ReportData &data);
    // ProcessFiles with the scan reading the reports for it (ExecuteWithScan).
    void processScannedFiles();
    // Report `position` of `count` read: merged, named in the findings, its control values kept.
    void takeReport(int position, int count, ReportData &data);
    // After the last report: the template filled and the outputs written, unless stopped.
    void finishReading();
    // The template index and the sums kept beside it, freed together.
    void dropIndex();
    void FillTemplate();
    void writeSums(int kindIndex);
    void netDebitCredit(int kindIndex);
    void readResultRow();
    void SaveOutputWorkbook();
    // A formula the output format cannot hold is a finding naming the output, cell and formula.
    void reportSaveWarnings(const QString &fileName, const xl::SaveWarnings &warnings);
    void CloseOutputWorkbook();
    // Which outputs were written and which were not, with the reason, in the findings.
    void reportOutcomes();
    void FinishConversion();
    void releaseLists();
    bool kindOn(int kindIndex) const;
    // The output is written and the sheet it comes from is on.
    bool reads(const OutputKind &kind) const;

    const EngineVariant &m_engine;
    ConvertOptions m_options;
    model::HeldFindings m_heldFindings; // held while the scan of the same pass reports
    model::IFindingsSink &m_findings;
    model::FolderScan *m_scan = nullptr; // ExecuteWithScan's
    std::unique_ptr<model::FolderLocks> m_folderLocks; // on the outputs' folders, until they are written
    bool m_scanDone = false;
    model::Prompter *m_prompter;
    IConvertHost *m_host;
    xl::automation::ExcelApplication m_excel;                // opens the template, and the writers write through it
    std::optional<xl::automation::ExcelWorkbook> m_outputBook; // the template copy filled with the sums
    std::unique_ptr<IndexLists> m_index;
    // The running sum of every index entry over the reports, in the entries' order: kept
    // apart from the entries, so that a report's amounts are added to a dense array.
    std::array<std::vector<xl::Money>, kSummedKindCount> m_sums;
    ConsolidationResult m_result;
    OutputWriter m_writer;
    QString m_errormsg;
    bool m_outputSaved = false;
    std::vector<OutputOutcome> m_outcomes;
    std::unique_ptr<ReportStatus> m_runStatus;
    int m_summedCount = 0; // reports of the list taken into the sums
};

} // namespace engine
