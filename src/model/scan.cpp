#include "model/scan.h"

#include "model/error.h"
#include "model/filehelpers.h"
#include "model/orderedpool.h"
#include "model/readbudget.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <vector>


namespace model {

namespace {

const QString kCaptionSearching = QStringLiteral("Търсене на файлове");
// The caption has always been written with a Latin "o" after the "т"; kept as users know it.
const QString kCaptionScanning = QStringLiteral("Сканиране на директoрия");
const QString kCaptionChecking = QStringLiteral("Проверка на файлове");
const QString kCheckedOf = QStringLiteral("Проверени файлове %1 от %2");
const QString kRejectedCaption = QStringLiteral("Отхвърлени/неравнени отчети");

struct FileCheck {
    CheckOutcome outcome;
    FindingsRecorder findings;
    std::unique_ptr<ReportIntake::Reading> reading; // what the run took from an accepted file
};

// Reports of one organisation, in file order, for each organisation with more than one:
// a corrected report kept beside the first would count the entity twice. Names are
// compared as a person reads them (case and runs of spaces aside); a report whose
// organisation was not read has none to share.
std::vector<QStringList> reportsOfOneOrganisation(const TReportFiles &files, QStringList *organisations)
{
    std::map<QString, QStringList> byOrganisation;
    std::map<QString, QString> shownName;
    for (int i = 0; i < files.Count(); ++i) {
        const TReportFile &item = files.Items(i);
        const QString key = item.OrgName.simplified().toCaseFolded();
        if (item.ReportStatus == TReportStatus::rsInvalid || key.isEmpty())
            continue;
        byOrganisation[key] << item.FileName;
        shownName.try_emplace(key, item.OrgName.simplified());
    }
    std::vector<QStringList> groups;
    for (const auto &[key, reports] : byOrganisation)
        if (reports.size() > 1) {
            groups.push_back(reports);
            *organisations << shownName[key];
        }
    return groups;
}

} // namespace

FolderScan::FolderScan(const PeriodSettings &settings, const CheckOptions &options, QString formFolder,
                       QString reportFolderText, IFindingsSink &findings, IStatusSink &status)
    : m_settings(settings), m_options(options), m_formFolder(std::move(formFolder)),
      m_reportFolderText(std::move(reportFolderText)), m_findings(findings), m_status(status)
{
}

void FolderScan::Run()
{
    m_status.BeginRun(kCaptionSearching);
    try {
        m_state = {.statusHead = m_formFolder, .statusFoot = kCaptionSearching,
                   .groupBoxCaption = kCaptionScanning, .progressMax = 0, .progress = 0};
        refresh();
        // A wrong address would reject every report as unreadable.
        if (const std::optional<Error> problem = CheckListProblem(m_settings))
            throw *problem;
        // A pipe or a device in the folder's place has no reports: listed empty, it would
        // give a consolidation of nothing.
        const QFileInfo folder(QDir::cleanPath(m_formFolder));
        if (!folder.isDir())
            throw Error(folder.exists() ? Fault::ReportFolderNotFolder : Fault::ReportFolderMissing, {m_formFolder});
        collectFiles();
        refresh();
        if (!cancelRequested())
            checkFiles();
        // A stop confirmed while the last file was checked still counts: the user asked
        // for no list.
        m_completed = m_filesChecked && !cancelRequested();
    } catch (...) {
        m_failure = exceptionText();
    }
    // Nothing may leave the thread's run, which would end the program.
    try {
        scanDone();
    } catch (...) {
        if (m_failure.isEmpty())
            m_failure = exceptionText();
    }
}

void FolderScan::setOwnOutputs(const QStringList &files)
{
    m_ownOutputs = OwnOutputs(files, m_formFolder);
}

void FolderScan::collectFiles()
{
    m_found = FindFiles(m_formFolder, QStringLiteral("*.xls*"), true, &m_reportNamedFolders);
    m_found.removeDuplicates();
    // An output written into the report folder matches the mask, and a filled template
    // of balanced reports balances: it would be summed again on every run.
    m_outputsLeftOut.clear();
    m_found.removeIf([this](const QString &file) {
        if (!m_ownOutputs.contains(file))
            return false;
        m_outputsLeftOut << QDir::toNativeSeparators(file);
        return true;
    });
    m_state.groupBoxCaption = kCaptionChecking;
    m_state.statusHead = QStringLiteral("Намерени файлове: %1").arg(m_found.size());
    refresh();
}

void FolderScan::checkFiles()
{
    m_filesChecked = true;
    m_sameOrganisation = false;
    m_files.Clear();
    m_findings.Clear();
    // A period made with empty settings would pass unbalanced reports without a word.
    m_withoutControlCells = m_options.checkForProblems && !AnyControlCellSet(m_settings);
    if (m_withoutControlCells)
        m_findings.AddLine(errorText(Fault::ScanWithoutControlCells));
    // A folder named like a report is searched as the reports' folders are; when it holds
    // none, the user who took it for a report learns that it is none.
    for (const QString &folder : m_reportNamedFolders)
        AddFileFinding(m_findings, folder, errorText(Fault::FolderNamedLikeReport));
    if (!m_outputsLeftOut.isEmpty())
        m_findings.AddLine(errorText(Fault::ScanLeftOutOutputs, {m_outputsLeftOut.join(QStringLiteral(", "))}));
    const int count = static_cast<int>(m_found.size());
    m_state.statusFoot.clear();
    m_state.statusHead.clear();
    m_state.progressMax = count;
    m_state.progress = 0;
    refresh();

    OrderedPool<FileCheck> checks(
        count, m_threads,
        [this](int index) {
            FileCheck result;
            try {
                AcceptedWorkbook readForRun;
                if (m_intake)
                    readForRun = [&](xl::Workbook &workbook, const CheckOutcome &outcome) {
                        if (outcome.active())
                            result.reading = m_intake->read(m_found[index], workbook);
                    };
                result.outcome = m_checkFile(m_found[index], m_settings, m_options, result.findings, readForRun);
            } catch (...) {
                // Out of memory or a fault of ours: the file counts as rejected, the scan
                // goes on, and the user learns which file it was and what went wrong.
                result = {};
                AddFileFinding(result.findings, m_found[index], errorText(Fault::FileCheckFailed, {exceptionText()}));
            }
            return result;
        },
        [this](int index) { return WorkbookReadCost(m_found[index]); }, WorkbookReadBudget());

    const QDir base(m_reportFolderText.isEmpty() ? m_formFolder : m_reportFolderText);
    QStringList markedOutputs;
    for (int i = 0; i < count; ++i) {
        // A cancel takes effect between files: the file on hand is always finished.
        if (cancelRequested())
            break;
        const QString &file = m_found[i];
        m_state.groupBoxCaption = kCheckedOf.arg(i).arg(count);
        m_state.progress = i;
        m_state.statusHead = base.relativeFilePath(file);
        m_state.statusFoot = QStringLiteral("Проверка");
        refresh();

        FileCheck result = checks.take(i);
        // A workbook the program made from this folder, under whatever name: its
        // outputs of an earlier run renamed, copied or kept by the user.
        if (m_ownOutputs.madeHere(result.outcome.madeFrom)) {
            markedOutputs << QDir::toNativeSeparators(file);
        } else {
            result.findings.replay(m_findings);
            AddCheckedFile(m_files, file, result.outcome);
            m_status.SetStatusFoot(reportStatusWord(result.outcome.status));
            if (m_intake && result.outcome.active())
                m_intake->take(file, std::move(result.reading));
        }

        m_state.progress = i + 1;
        m_state.groupBoxCaption = kCheckedOf.arg(i + 1).arg(count);
        refresh();
    }
    if (!markedOutputs.isEmpty())
        m_findings.AddLine(errorText(Fault::ScanLeftOutMarkedOutputs, {markedOutputs.join(QStringLiteral(", "))}));
    if (!cancelRequested())
        reportSameOrganisation();
}

void FolderScan::reportSameOrganisation()
{
    QStringList organisations;
    const std::vector<QStringList> groups = reportsOfOneOrganisation(m_files, &organisations);
    m_sameOrganisation = !groups.empty();
    for (size_t i = 0; i < groups.size(); ++i) {
        m_findings.AddLine(QString());
        m_findings.AddLine(errorText(Fault::ScanReportsOfOneOrganisation, {organisations[static_cast<qsizetype>(i)]}),
                           {.bold = true});
        for (const QString &file : groups[i])
            m_findings.AddLine(file, kBulletLine);
    }
}

void FolderScan::scanDone()
{
    m_files.RecheckActive();
    m_state = {};
    m_status.RefreshStatus(m_state);
    m_status.EndRun();
}

void TakeScanResults(const FolderScan &scan, TReportFiles &target)
{
    target.Clear();
    if (scan.completed()) {
        const TReportFiles &found = scan.ReportFiles();
        for (int i = 0; i < found.Count(); ++i) {
            const TReportFile &from = found.Items(i);
            TReportFile &to = target.AddFile(from.FileName);
            to = from;
        }
    }
    target.RecheckActive();
}

TScanThread::TScanThread(const PeriodSettings &settings, const CheckOptions &options, const QString &formFolder,
                         const QString &reportFolderText, TReportFiles &target, IFindingsSink &findings,
                         IStatusSink &status, QObject *parent)
    : QThread(parent), m_scan(settings, options, formFolder, reportFolderText, findings, status),
      m_target(target), m_findings(findings)
{
    connect(this, &QThread::finished, this, &TScanThread::whenFinished);
}

TScanThread::~TScanThread()
{
    wait();
}

void TScanThread::run()
{
    m_scan.Run();
}

void TScanThread::abandon()
{
    m_abandoned = true;
    m_scan.requestCancel();
}

void TScanThread::whenFinished()
{
    TakeScanResults(m_scan, m_target);
    emit scanDone();
    const bool acceptedUnchecked = m_scan.checkedWithoutControlCells() && m_target.Count() > 0;
    if (!m_abandoned && (m_target.InvalidCount() > 0 || m_target.ErrorCount() > 0 || m_scan.sameOrganisationFound()
                         || acceptedUnchecked)) {
        m_findings.SetCaption(kRejectedCaption);
        m_findings.ShowModal();
    }
}

} // namespace model
