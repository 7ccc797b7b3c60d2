// The folder scan over N full-size report workbooks: file after file and on every
// core, with and without the closing-balance test. The baseline is loading every
// workbook once on one thread, measured in the same run.
//
// Usage: scan_bench [FOLDER] [N]   (without FOLDER, N reports are generated first)

#include "model/filehelpers.h"
#include "model/scan.h"
#include "model/sinks.h"
#include "xl/facade/io.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>

namespace {

struct Measure {
    double seconds;
    int files;
    int accepted;
};

Measure runScan(const QString &folder, const model::PeriodSettings &settings, model::CheckOptions options,
                int threads)
{
    model::FindingsRecorder findings;
    model::SilentStatus status;
    model::FolderScan scan(settings, options, folder, folder, findings, status);
    scan.setThreadCount(threads);
    QElapsedTimer timer;
    timer.start();
    scan.Run();
    const double seconds = timer.nsecsElapsed() / 1e9;
    return {seconds, scan.ReportFiles().Count(), scan.ReportFiles().AcceptedCount()};
}

void print(const char *name, const Measure &m, double baseline)
{
    std::printf("%-40s %8.3f s  %7.2f ms/file  %6.2fx baseline  (%d files, %d accepted)\n", name, m.seconds,
                m.files ? 1000.0 * m.seconds / m.files : 0.0, baseline > 0 ? m.seconds / baseline : 0.0, m.files,
                m.accepted);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir generated;
    QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int count = argc > 2 ? std::atoi(argv[2]) : 500;
    if (folder.isEmpty()) {
        folder = generated.path() + "/reports";
        QProcess gen;
        gen.setProcessChannelMode(QProcess::ForwardedChannels);
        gen.start("/usr/bin/python3", {QStringLiteral(TARSELX_SOURCE_DIR "/bench/make_scan_reports.py"), folder,
                                       QString::number(count)});
        if (!gen.waitForFinished(-1) || gen.exitCode() != 0) {
            std::fprintf(stderr, "generating the reports failed\n");
            return 1;
        }
    }
    folder = QDir(folder).absolutePath() + "/";

    model::PeriodSettings settings;
    for (model::SheetKind kind : model::kAllSheetKinds) {
        if (const auto list = model::sheetKindInfo(kind).checkList)
            settings.lines(*list) = {"C10=Контрола 1", "D10=Контрола 2"};
    }

    const QStringList files = model::FindFiles(folder, "*.xls*", true);
    QElapsedTimer timer;
    timer.start();
    for (const QString &f : files)
        xl::loadWorkbook(f.toStdString());
    const Measure baseline{timer.nsecsElapsed() / 1e9, static_cast<int>(files.size()), 0};
    const int cores = static_cast<int>(std::thread::hardware_concurrency());

    std::printf("%lld report workbooks in %s, %d cores\n", static_cast<long long>(files.size()),
                qPrintable(folder), cores);
    print("baseline: load each, one thread", baseline, baseline.seconds);
    print("scan, one thread", runScan(folder, settings, {}, 1), baseline.seconds);
    print("scan, all cores", runScan(folder, settings, {}, 0), baseline.seconds);
    print("scan with closing balances, one thread", runScan(folder, settings, {.deepCheck = true}, 1),
          baseline.seconds);
    print("scan with closing balances, all cores", runScan(folder, settings, {.deepCheck = true}, 0),
          baseline.seconds);
    print("scan without problem check, all cores", runScan(folder, settings, {.checkForProblems = false}, 0),
          baseline.seconds);
    return 0;
}
