#include "model/scan.h"

#include "model/filehelpers.h"

#include <QDir>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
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
};

// Checks files on worker threads a bounded distance ahead of the consumer, which takes
// the results strictly in file order. Memory stays flat: at most `window` results wait.
class OrderedChecks final {
public:
    OrderedChecks(const QStringList &files, const PeriodSettings &settings, const CheckOptions &options,
                  int threads)
        : m_files(files), m_settings(settings), m_options(options), m_window(2 * threads),
          m_results(static_cast<size_t>(files.size()))
    {
        for (int t = 0; t < threads; ++t)
            m_workers.emplace_back([this] { work(); });
    }

    ~OrderedChecks()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        for (std::thread &t : m_workers)
            t.join();
    }

    FileCheck take(int index)
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_results[static_cast<size_t>(index)].has_value(); });
        FileCheck result = std::move(*m_results[static_cast<size_t>(index)]);
        m_results[static_cast<size_t>(index)].reset();
        m_taken = index + 1;
        lock.unlock();
        m_cv.notify_all();
        return result;
    }

private:
    void work()
    {
        for (;;) {
            int index;
            {
                std::unique_lock lock(m_mutex);
                m_cv.wait(lock, [&] { return m_stop || m_next >= m_files.size() || m_next < m_taken + m_window; });
                if (m_stop || m_next >= m_files.size())
                    return;
                index = static_cast<int>(m_next++);
            }
            FileCheck result;
            try {
                result.outcome = CheckReportFile(m_files[index], m_settings, m_options, result.findings);
            } catch (...) {
                // Out of memory or worse: the file counts as rejected, the scan goes on.
                result.outcome = {};
            }
            {
                std::lock_guard lock(m_mutex);
                m_results[static_cast<size_t>(index)] = std::move(result);
            }
            m_cv.notify_all();
        }
    }

    const QStringList &m_files;
    const PeriodSettings &m_settings;
    const CheckOptions &m_options;
    const int m_window;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::optional<FileCheck>> m_results;
    qsizetype m_next = 0;
    int m_taken = 0;
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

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
        collectFiles();
        refresh();
        if (!cancelRequested())
            checkFiles();
    } catch (const std::exception &e) {
        m_failure = QString::fromUtf8(e.what());
    } catch (...) {
        m_failure = QStringLiteral("Неочаквана грешка при сканирането");
    }
    scanDone();
}

void FolderScan::collectFiles()
{
    m_found = FindFiles(m_formFolder, QStringLiteral("*.xls*"), true);
    m_found.removeDuplicates();
    m_state.groupBoxCaption = kCaptionChecking;
    m_state.statusHead = QStringLiteral("Намерени файлове: %1").arg(m_found.size());
    refresh();
}

void FolderScan::checkFiles()
{
    m_filesChecked = true;
    m_files.Clear();
    m_findings.Clear();
    const int count = static_cast<int>(m_found.size());
    m_state.statusFoot.clear();
    m_state.statusHead.clear();
    m_state.progressMax = count;
    m_state.progress = 0;
    refresh();

    int threads = m_threads > 0 ? m_threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    threads = std::min(threads, count);
    std::optional<OrderedChecks> parallel;
    if (threads > 1)
        parallel.emplace(m_found, m_settings, m_options, threads);

    const QDir base(m_reportFolderText.isEmpty() ? m_formFolder : m_reportFolderText);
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

        FileCheck result;
        if (parallel)
            result = parallel->take(i);
        else
            result.outcome = CheckReportFile(file, m_settings, m_options, result.findings);
        result.findings.Replay(m_findings);
        AddCheckedFile(m_files, file, result.outcome);
        m_status.SetStatusFoot(reportStatusWord(result.outcome.status));

        m_state.progress = i + 1;
        m_state.groupBoxCaption = kCheckedOf.arg(i + 1).arg(count);
        refresh();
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
    if (scan.FilesChecked()) {
        target.Clear();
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

void TScanThread::Abandon()
{
    m_abandoned = true;
    m_scan.RequestCancel();
}

void TScanThread::whenFinished()
{
    TakeScanResults(m_scan, m_target);
    emit scanDone();
    if (!m_abandoned && (m_target.InvalidCount() > 0 || m_target.ErrorCount() > 0)) {
        m_findings.SetCaption(kRejectedCaption);
        m_findings.ShowModal();
    }
}

} // namespace model
