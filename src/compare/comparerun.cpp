// The comparison run: scan both sides, pair, read, check, write the result workbooks.

#include "compare/comparereports.h"
#include "compare/messages.h"
#include "compare/resultsheets.h"
#include "model/error.h"
#include "model/filehelpers.h"
#include "model/folderlocks.h"
#include "model/orderedpool.h"
#include "model/scopeend.h"
#include "model/settingschange.h"
#include "model/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <system_error>

namespace compare {

// The balances the scan read ahead, until the run hands them to their file.
struct TCompareReports::Pending {
    std::map<const TReportFile *, ComparedReport> reports;
};

QString resultFolderFor(Backend backend, const QString &periodDataDir, const QString &programFolder)
{
    QString folder = backendInfo(backend).resultsInProgramFolder ? programFolder : periodDataDir;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

TCompareReports::TCompareReports(const model::PeriodSettings &settings, Backend backend, CompareFolders folders)
    : m_settings(settings), m_backend(backend), m_folders(std::move(folders)),
      m_this(std::make_unique<TReportFiles>(this, true, settings)),
      m_other(std::make_unique<TReportFiles>(this, false, settings)), m_pending(std::make_unique<Pending>())
{
}

TCompareReports::~TCompareReports() = default;

void TCompareReports::prepareRun()
{
    // Nothing of an earlier run survives: its pairs point into lists the scan replaces.
    ReportPairs.clear();
    MatchFiles.Items.clear();
    retcheck.reset();
    retcheckskip.clear();
    m_pending->reports.clear();
    // The period's settings are the comparison's too: compared on defaults, every account
    // differs; a wrong organisation cell would reject every report of both sides.
    if (const std::optional<model::Error> problem = model::SettingsProblem(m_settings))
        throw *problem;
    // a wrong expression is told before thousands of reports are scanned for it
    checkPairingExpressions();
    if (!CheckKSRet())
        return;
    const QString rulesFile = model::FileInFolder(m_folders.periodDataDir, QStringLiteral("retcheck.xml"));
    if (!QFileInfo(rulesFile).isFile())
        throw model::Error(model::Fault::ComparisonRulesNotFound, {}, {.file = rulesFile});
    // The rules' own message names the file and what is wrong in it.
    try {
        retcheck = std::make_unique<TRetCheckData>(rulesFile);
    } catch (...) {
        retcheck.reset();
        const QString fault = model::exceptionText();
        if (fault.contains(rulesFile))
            throw model::Error(model::Fault::ComparisonRulesBroken, {fault});
        throw model::Error(model::Fault::ComparisonRulesBrokenIn, {fault}, {.file = rulesFile});
    }
    retcheckskip = LoadRetCheckSkip(model::FileInFolder(m_folders.periodDataDir, model::kRetCheckSkipFileName));
}

SideReadPlan TCompareReports::readPlan(const TReportFiles &side) const
{
    const TSalCheckProps &p = side.CheckProps();
    SideReadPlan plan;
    plan.backend = m_backend;
    plan.tbSheet = p.TBSheet;
    plan.orgAddr = p.OrgAddr;
    plan.retainSheet = p.RetainSheet;
    plan.needsRetainSheet = side.needsRetainSheet();
    plan.firstRow = p.FirstRow;
    plan.lastRow = p.LastRow;
    plan.codeColumn = p.SmetkaCol;
    const int kind = static_cast<int>(p.CheckSal());
    for (int b = 0; b < kBlockCount; ++b) {
        const auto &columns = p.blockColumns.at(static_cast<size_t>(b));
        plan.tbColumns.at(static_cast<size_t>(2 * b)) = columns.at(static_cast<size_t>(2 * kind));
        plan.tbColumns.at(static_cast<size_t>(2 * b + 1)) = columns.at(static_cast<size_t>(2 * kind + 1));
    }
    plan.readRetData = CheckRetain();
    plan.readRetItems = CheckKSRet() && side.isThis();
    plan.retainFirstRow = p.RetainFirstRow;
    plan.retainLastRow = p.RetainLastRow;
    plan.retainCodeColumn = p.RetainSmCol;
    plan.retColumns = p.RetCols;
    if (CheckKSRet() && !side.isThis() && retcheck)
        plan.rules = &retcheck->rules();
    return plan;
}

void stopIfAsked(const model::IStatusSink &status)
{
    if (status.CancelRequested())
        throw RunStopped();
}

void TCompareReports::checkFolder(const TReportFiles &side)
{
    const QString &dir = side.CheckProps().DataDir();
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        // An empty field names no folder: the message says which side's field it is.
        if (dir.isEmpty())
            throw model::Error(model::Fault::ComparisonFolderNotSet, {side.isThis() ? msg::kThisSide : msg::kOtherSide});
        // A file or a pipe in the folder's place is there: told as what it is, as the scan does.
        const QString path = QDir::cleanPath(dir);
        if (!model::isAbsent(path))
            throw model::Error(model::Fault::ReportFolderNotFolder, {path});
        throw model::Error(model::Fault::FolderNotFound, {dir});
    }
}

void TCompareReports::ScanFiles(TReportFiles &side, model::IStatusSink &status)
{
    const BackendInfo &info = backendInfo(m_backend);
    // The frame names the side, so that the two scans of a run are told apart.
    const QString sideName = side.isThis() ? msg::kThisSide : msg::kOtherSide;
    model::ScanStatus shown;
    shown.statusHead = msg::kSearching;
    shown.groupBoxCaption = sideName;
    status.BeginRun(msg::kScanCaption);
    const model::ScopeEnd endStatus([&status] { status.EndRun(); });
    status.RefreshStatus(shown);

    for (const auto &file : side.List)
        m_pending->reports.erase(file.get());
    side.List.clear();
    side.IncorrectFiles.clear();
    checkFolder(side);
    const QString &dir = side.CheckProps().DataDir();
    const QStringList files = model::FindFiles(dir, FileMask, true);
    shown.progressMax = static_cast<int>(files.size());
    status.RefreshStatus(shown);

    const SideReadPlan plan = readPlan(side);
    model::OrderedPool<ComparedReport> pool(static_cast<int>(files.size()), threads,
                                            [&](int i) { return readComparedReport(files.at(i), plan); });
    for (int i = 0; i < static_cast<int>(files.size()); ++i) {
        ComparedReport report = pool.take(i);
        const QString &path = files.at(i);
        const QString name = QFileInfo(path).fileName();
        if (info.fileNameInStatusFoot)
            shown.statusFoot = name;
        else
            shown.statusHead = name;
        if (report.outcome == ComparedReport::Outcome::Accepted) {
            TReportFile *file = side.AddFile(path, report.orgName);
            m_pending->reports.emplace(file, std::move(report));
        } else {
            side.IncorrectFiles.push_back({path, report.failure});
        }
        shown.progress = i + 1;
        shown.groupBoxCaption = msg::kSideCount.arg(sideName, msg::kCountOf.arg(i + 1).arg(files.size()));
        status.RefreshStatus(shown);
        stopIfAsked(status);
    }
}

void TCompareReports::ReadData(TReportFile &file, model::IFindingsSink &findings)
{
    const auto at = m_pending->reports.find(&file);
    if (at == m_pending->reports.end() || file.dataRead)
        return;
    ComparedReport &report = at->second;
    file.Data = std::move(report.data);
    file.RetData = std::move(report.retData);
    file.RetDataItem = std::move(report.retItems);
    file.dataRead = true;
    report.findings.replay(findings);
    m_pending->reports.erase(at);
}

void TCompareReports::buildPairs(const std::function<void(int, const TReportPair *)> &fileDone)
{
    ReportPairs.clear();
    for (size_t i = 0; i < This().List.size(); ++i) {
        TReportFile *file = This().List[i].get();
        const TReportPair *pair = nullptr;
        if (file->Active) {
            ReportPairs.push_back(std::make_unique<TReportPair>(this, file, MatchFiles.Items.at(i)));
            ReportPairs.back()->Check();
            pair = ReportPairs.back().get();
        }
        if (fileDone)
            fileDone(static_cast<int>(i), pair);
    }
}

namespace {

// The lines of the window of rejected files for one side.
void incorrectLines(const TReportFiles &side, model::FindingsRecorder &lines)
{
    for (const IncorrectFile &file : side.IncorrectFiles) {
        lines.AddLine(QString());
        lines.AddLine(file.fileName, {.bold = true, .sizeDelta = 4});
        lines.AddLine(side.isThis() ? msg::kThisReport : msg::kOtherReport, {.italic = true, .sizeDelta = 2});
        lines.AddLine(msg::kErrorHeading, {.bold = true, .underline = true, .sizeDelta = 1});
        lines.AddLine(side.rejectionText(file), {.bullet = true, .indent = 10});
    }
}

// Counts what reaches the result window, to know at the end whether to show it.
class CountingSink final : public model::IFindingsSink {
public:
    explicit CountingSink(model::IFindingsSink &inner) : m_inner(inner) {}
    void AddError(const QString &f, const QString &o, const QString &s, const QString &m) override
    {
        ++m_count;
        m_inner.AddError(f, o, s, m);
    }
    void AddLine(const QString &text, const model::LineStyle &style) override
    {
        ++m_count;
        m_inner.AddLine(text, style);
    }
    void Clear() override
    {
        m_count = 0;
        m_inner.Clear();
    }
    void SetCaption(const QString &caption) override { m_inner.SetCaption(caption); }
    void ShowModal() override { m_inner.ShowModal(); }
    int count() const { return m_count; }

private:
    model::IFindingsSink &m_inner;
    int m_count = 0;
};

// The MD5 of every result workbook as the last run wrote it, kept beside them: a
// workbook that differs was changed by the user since, and is not deleted unasked. The
// list is replaced whole or not at all; a list that cannot be written is said once, since
// the next run would then ask about its own workbooks.
class Fingerprints final {
public:
    Fingerprints(const QString &folder, model::IFindingsSink &results)
        : m_file(folder + QStringLiteral("CompareResults.md5")), m_results(results)
    {
        // Read as any file of ours: a pipe or a device in its place is refused, not waited
        // on, and a list that is there but cannot be read is said (every result of an
        // earlier run then counts as changed by the user).
        QByteArray text;
        try {
            text = model::readFileBytes(m_file, kMaxBytes);
        } catch (const model::Error &e) {
            if (!model::isAbsent(m_file))
                m_results.AddError(m_file, QString(), msg::kResultsCategory, e.message());
            return;
        }
        for (const QByteArray &line : text.split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space > 0)
                m_prints[QString::fromUtf8(line.mid(space + 1)).trimmed()] = QString::fromLatin1(line.left(space));
        }
    }
    bool asWritten(const QString &fileName) const
    {
        const auto print = m_prints.find(QFileInfo(fileName).fileName());
        try {
            return print != m_prints.end() && print->second == model::FileMD5(fileName);
        } catch (const model::Error &) {
            return false;
        }
    }
    void forget(const QString &fileName) { update(fileName, {}); }
    void written(const QString &fileName) { update(fileName, model::FileMD5(fileName)); }

private:
    void update(const QString &fileName, const QString &md5)
    {
        const QString name = QFileInfo(fileName).fileName();
        if (md5.isEmpty())
            m_prints.erase(name);
        else
            m_prints[name] = md5;
        QByteArray text;
        for (const auto &[file, print] : m_prints)
            text += print.toLatin1() + ' ' + file.toUtf8() + '\n';
        try {
            model::writeFileBytes(m_file, text);
        } catch (const model::Error &e) {
            if (!std::exchange(m_failureTold, true))
                m_results.AddError(m_file, QString(), msg::kResultsCategory, e.message());
        }
    }

    static constexpr qint64 kMaxBytes = 4 << 20; // a line of about 50 bytes per result workbook

    QString m_file;
    model::IFindingsSink &m_results;
    std::map<QString, QString> m_prints;
    bool m_failureTold = false;
};

// A pair as the status window names it: the two files, relative to their folders.
QString pairShown(const TReportPair &pair)
{
    QString shown = pair.This->relativeName();
    if (pair.Other)
        shown += msg::kPairSeparator + pair.Other->relativeName();
    return shown;
}

QString shownPath(const QString &fileName)
{
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

} // namespace

namespace {

QString resultFileName(const QString &folder, const BackendInfo &info, ResultKind kind)
{
    return folder + QString::fromUtf8(info.resultFile.at(static_cast<size_t>(kind)));
}

// A result workbook the user changed since a run wrote it is replaced only when the user
// agrees; false when the user keeps one (the run does not start then).
bool mayReplaceResults(CompareHost &host, const QString &folder, const BackendInfo &info, const Fingerprints &prints,
                       model::IFindingsSink &results)
{
    for (int k = 0; k < kResultKindCount; ++k) {
        const QString old = resultFileName(folder, info, static_cast<ResultKind>(k));
        if (QFileInfo(old).isFile() && !prints.asWritten(old) && !host.confirm(model::errorText(model::Fault::ComparisonResultChanged, {shownPath(old)}))) {
            results.AddLine(model::errorText(model::Fault::ComparisonResultKept, {shownPath(old)}), {});
            return false;
        }
    }
    return true;
}

// After a run that saved every result it was to write, only its own results are there:
// an earlier run's that this one did not save goes, never before this run's are saved,
// so that a run that stops keeps them. A run that could not save one of its results
// removes nothing: the old result of that kind is all the user has of it.
void removeOtherResults(const QStringList &saved, const QString &folder, const BackendInfo &info, Fingerprints &prints,
                        model::IFindingsSink &results)
{
    for (int k = 0; k < kResultKindCount; ++k) {
        const QString old = resultFileName(folder, info, static_cast<ResultKind>(k));
        if (saved.contains(old) || !QFileInfo::exists(old))
            continue;
        std::error_code failure;
        if (std::filesystem::remove(QFile::encodeName(old).toStdString(), failure))
            prints.forget(old);
        else if (failure)
            results.AddError(old, QString(), msg::kResultsCategory,
                             model::errorText(model::Fault::FileNotDeleted, {model::systemReasonText(failure.value())}, {.file = old}));
    }
}

// A result this run did not write that is still there (its save failed, or the earlier
// run's could not be removed) is named as the earlier run's: beside this run's results
// and with its fingerprint kept, it would pass for one of them.
void tellEarlierResults(const QStringList &written, const QString &folder, const BackendInfo &info,
                        model::IFindingsSink &results)
{
    for (int k = 0; k < kResultKindCount; ++k) {
        const QString old = resultFileName(folder, info, static_cast<ResultKind>(k));
        if (!written.contains(old) && QFileInfo::exists(old))
            results.AddLine(model::errorText(model::Fault::ComparisonResultFromEarlierRun, {shownPath(old)}),
                            {.bold = true});
    }
}

} // namespace

QStringList TCompareReports::DoCheck(CompareHost &host)
{
    const BackendInfo &info = backendInfo(m_backend);
    CountingSink results(host.results());
    results.Clear();
    results.SetCaption(msg::kResultsCaption);
    prepareRun();
    // The first folder may hold thousands of reports: a missing second one is told
    // before anything is scanned or asked.
    checkFolder(This());
    checkFolder(Other());
    // Another comparison saving into the same folder now is refused before anything is read;
    // the folder is free again once this run has saved, while the user reads its results.
    std::optional<model::FolderLocks> resultFolderLock;
    resultFolderLock.emplace(QStringList{model::FileInFolder(m_folders.resultFolder, QStringLiteral("CompareResults.md5"))});

    // A result file of an earlier run must never be taken for this run's.
    Fingerprints prints(m_folders.resultFolder, results);
    if (!mayReplaceResults(host, m_folders.resultFolder, info, prints, results)) {
        resultFolderLock.reset();
        host.showResults();
        return {};
    }

    QStringList saved;
    bool allSaved = true;
    // Whatever way the run ends, the workbooks it saved are shown.
    const auto openSaved = [&host, &saved] {
        for (const QString &file : std::exchange(saved, {}))
            host.openResult(file);
    };
    const model::ScopeEnd openLeftOver(openSaved);

    try {
        ScanFiles(This(), host.status());
        ScanFiles(Other(), host.status());
        if (!This().IncorrectFiles.empty() || !Other().IncorrectFiles.empty()) {
            model::FindingsRecorder lines;
            incorrectLines(This(), lines);
            incorrectLines(Other(), lines);
            host.showIncorrectFiles(lines);
        }

        GetThis();
        if (!host.editPairing(*this))
            return {};

        model::IStatusSink &status = host.status();
        const model::ScopeEnd endStatus([&status] { status.EndRun(); });
        const auto step = [&](const QString &caption, int max) {
            status.BeginRun(caption);
            status.RefreshStatus({.groupBoxCaption = caption, .progressMax = max});
        };
        const auto readSide = [&](TReportFiles &side, const QString &caption, auto &&wanted) {
            const int count = static_cast<int>(side.List.size());
            step(caption, count);
            for (int i = 0; i < count; ++i) {
                TReportFile &file = *side.List.at(static_cast<size_t>(i));
                if (wanted(file))
                    ReadData(file, results);
                status.RefreshStatus({.statusHead = QFileInfo(file.FileName).fileName(),
                                      .statusFoot = msg::kCountOf.arg(i + 1).arg(count),
                                      .groupBoxCaption = caption,
                                      .progressMax = count,
                                      .progress = i + 1});
                stopIfAsked(status);
            }
        };
        readSide(This(), msg::kReading1, [](const TReportFile &f) { return f.Active; });
        readSide(Other(), msg::kReading2, [this](const TReportFile &f) { return IsMatchedToActive(&f); });

        const int fileCount = static_cast<int>(This().List.size());
        step(msg::kComparing, fileCount);
        buildPairs([&](int i, const TReportPair *pair) {
            const TReportFile &file = *This().List.at(static_cast<size_t>(i));
            status.RefreshStatus({.statusHead = pair ? pairShown(*pair) : file.relativeName(),
                                  .statusFoot = msg::kCountOf.arg(i + 1).arg(fileCount),
                                  .groupBoxCaption = msg::kComparing,
                                  .progressMax = fileCount,
                                  .progress = i + 1});
            stopIfAsked(status);
        });
        for (const auto &pair : ReportPairs)
            pair->reportDifferencesOutOfRange(results);

        const int pairCount = static_cast<int>(ReportPairs.size());
        for (int k = 0; k < kResultKindCount; ++k) {
            const auto kind = static_cast<ResultKind>(k);
            if ((kind == ResultKind::Retain && !CheckRetain()) || (kind == ResultKind::RuleCheck && !CheckKSRet()))
                continue;
            const QString caption = QString::fromUtf8(resultKindInfo(kind).statusCaption);
            step(caption, pairCount);
            const QString fileName = resultFileName(m_folders.resultFolder, info, kind);
            const auto filling = [&](int done) {
                // The pair being written and how far the fill is, so that thousands of pairs
                // never leave the window standing still. After the last pair the summary is
                // finished and the workbook saved, which counts nothing: the bar goes busy
                // under the file's name.
                if (done < pairCount)
                    status.RefreshStatus({.statusHead = pairShown(*ReportPairs.at(static_cast<size_t>(done))),
                                          .statusFoot = msg::kCountOf.arg(done + 1).arg(pairCount),
                                          .groupBoxCaption = caption,
                                          .progressMax = pairCount,
                                          .progress = done});
                else
                    status.RefreshStatus({.statusHead = QFileInfo(fileName).fileName(), .groupBoxCaption = caption});
                stopIfAsked(status);
            };
            try {
                const xl::SaveWarnings warnings =
                    writeResultWorkbook(*this, kind, fileName, filling, [&status] { stopIfAsked(status); });
                model::ReportSaveWarnings(results, fileName, model::kOutputFileHeading, warnings);
                saved.append(fileName);
                prints.written(fileName);
            } catch (const RunStopped &) {
                throw;
            } catch (...) {
                // the workbook engine's error names the file and the reason already
                results.AddError(fileName, QString(), msg::kResultsCategory, model::exceptionText());
                allSaved = false;
            }
        }
    } catch (const RunStopped &) {
        // stopped by the user: the old results stay, what this run saved is shown, and
        // the user is told which is which
        const QStringList savedBeforeStop = saved;
        openSaved();
        QStringList shown;
        for (const QString &file : savedBeforeStop)
            shown.append(shownPath(file));
        resultFolderLock.reset();
        host.tell(shown.isEmpty() ? model::errorText(model::Fault::ComparisonStopped)
                                  : model::errorText(model::Fault::ComparisonStoppedAfterSaving, {shown.join(u'\n')}));
        return {};
    }
    if (allSaved)
        removeOtherResults(saved, m_folders.resultFolder, info, prints, results);

    const QStringList written = saved;
    // The folder of the results may be hidden from the user: their whole paths are told.
    if (!written.isEmpty()) {
        results.AddLine(QString(), {});
        results.AddLine(msg::kResultsSaved, {.bold = true});
        for (const QString &file : written)
            results.AddLine(shownPath(file), {.bullet = true, .indent = 10});
    }
    tellEarlierResults(written, m_folders.resultFolder, info, results);
    openSaved();
    resultFolderLock.reset();
    if (results.count() > 0)
        host.showResults();
    return written;
}

} // namespace compare
