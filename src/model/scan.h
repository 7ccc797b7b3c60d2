#pragma once
// The folder scan: finds every report workbook under the report folder, checks each
// one and gathers them into a fresh list of scanned files. Files are read on several
// threads at once, but findings, status and list entries come out in the sorted order
// of the files, as if they were checked one by one.

#include "model/check.h"
#include "model/ownoutputs.h"
#include "model/reportfiles.h"
#include "model/settings.h"
#include "model/sinks.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace model {

// A run that consolidates the reports the scan accepts, in the same pass: each accepted
// report is read for the run while its check holds it, so that it is parsed once.
class ReportIntake {
public:
    // What the run took from one report, until it is handed over.
    struct Reading {
        virtual ~Reading() = default;
    };
    virtual ~ReportIntake() = default;
    // On the checking threads, for every accepted file, with its workbook as the check
    // left it; must be safe to call from several threads at once.
    virtual std::unique_ptr<Reading> read(const QString &fileName, xl::Workbook &workbook) = 0;
    // On the scan's thread, in the order of the files, right after the file's own check
    // was reported; `reading` is what read() gave.
    virtual void take(const QString &fileName, std::unique_ptr<Reading> reading) = 0;
};

class FolderScan final {
public:
    // `formFolder`: the folder to search; `reportFolderText`: the report folder as the
    // main window shows it, the base of the relative paths in the status window.
    // The settings are copied: the scan sees them as they were when it started.
    FolderScan(const PeriodSettings &settings, const CheckOptions &options, QString formFolder,
               QString reportFolderText, IFindingsSink &findings, IStatusSink &status);

    // 0 (the default) uses every core; 1 checks file after file on the calling thread.
    void setThreadCount(int threads) { m_threads = threads; }

    // How one file is checked: CheckReportFile, or a stand-in that fails as the real one
    // could only through a fault of ours.
    using FileChecker =
        std::function<CheckOutcome(const QString &fileName, const PeriodSettings &settings,
                                   const CheckOptions &options, IFindingsSink &findings, const AcceptedWorkbook &)>;
    void setFileChecker(FileChecker checker) { m_checkFile = std::move(checker); }
    // The run that takes every accepted report (none: the scan only checks).
    void setReportIntake(ReportIntake *intake) { m_intake = intake; }
    // The files the current profile writes as its outputs: never taken for reports, even
    // where they lie in the report folder and balance.
    void setOwnOutputs(const QStringList &files);

    // Stops the scan after the file on hand, as the status window's cancel does, but
    // holds also when it comes before the scan began. Safe from any thread.
    void requestCancel() { m_cancelled = true; }

    // The whole scan, start to end, on the calling thread. Never throws.
    void Run();

    // True when the checks began (the search was not cancelled).
    bool filesChecked() const { return m_filesChecked; }
    // True when every file found was checked and no stop was asked for up to the end:
    // only then is ReportFiles() a whole folder's list.
    bool completed() const { return m_completed; }
    const TReportFiles &ReportFiles() const { return m_files; }
    int foundCount() const { return static_cast<int>(m_found.size()); }
    // The problem check was on, yet no control cell is set: every report with its sheets
    // was accepted unchecked (the findings begin by saying so).
    bool checkedWithoutControlCells() const { return m_withoutControlCells; }
    // Two or more reports of the list name one organisation (each such group is in the findings).
    bool sameOrganisationFound() const { return m_sameOrganisation; }
    // An unexpected failure that ended the scan early (empty when none).
    const QString &failureText() const { return m_failure; }

private:
    void refresh() { m_status.RefreshStatus(m_state); }
    bool cancelRequested() const { return m_cancelled.load() || m_status.CancelRequested(); }
    void collectFiles();
    void checkFiles();
    void scanDone();
    // Names the reports that share an organisation; all of them stay active, for the user
    // to decide in "Приети/неравнени" (two schools of one name in two towns are two).
    void reportSameOrganisation();

    PeriodSettings m_settings;
    CheckOptions m_options;
    QString m_formFolder;
    QString m_reportFolderText;
    IFindingsSink &m_findings;
    IStatusSink &m_status;
    int m_threads = 0;
    FileChecker m_checkFile = CheckReportFile;
    ReportIntake *m_intake = nullptr;
    ScanStatus m_state;
    QStringList m_found;
    QStringList m_reportNamedFolders; // sub-folders named like reports that hold none
    OwnOutputs m_ownOutputs;
    QStringList m_outputsLeftOut;
    TReportFiles m_files;
    bool m_filesChecked = false;
    bool m_completed = false;
    bool m_sameOrganisation = false;
    bool m_withoutControlCells = false;
    QString m_failure;
    std::atomic<bool> m_cancelled{false};
};

// Replaces `target`'s items by the scan's when it completed; a scan that was refused,
// failed or was stopped empties `target`, so that no list of another folder, or part of
// one, is left for a consolidation.
void TakeScanResults(const FolderScan &scan, TReportFiles &target);

// Runs a FolderScan on its own thread. When the thread has finished, the slot that runs
// in the thread owning this object fills `target`, emits scanDone() (the main window
// reads the counts there) and, when some files were rejected or unbalanced or were
// checked without control cells, shows the findings with the caption
// "Отхвърлени/неравнени отчети".
class TScanThread final : public QThread {
    Q_OBJECT
public:
    TScanThread(const PeriodSettings &settings, const CheckOptions &options, const QString &formFolder,
                const QString &reportFolderText, TReportFiles &target, IFindingsSink &findings,
                IStatusSink &status, QObject *parent = nullptr);
    ~TScanThread() override;

    FolderScan &scan() { return m_scan; }

    // For an owner that is going away (the main window being closed): the scan stops
    // after the file on hand, its results are taken as usual, but no findings window
    // is shown at its end.
    void abandon();

signals:
    void scanDone();

protected:
    void run() override;

private:
    void whenFinished();

    FolderScan m_scan;
    TReportFiles &m_target;
    IFindingsSink &m_findings;
    bool m_abandoned = false;
};

} // namespace model
