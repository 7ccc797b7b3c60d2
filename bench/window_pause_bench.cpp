// How long the main window's thread is kept from its events while a consolidation of N
// full-size reports runs from the window (F5, then F9): a 10 ms timer ticks throughout
// the run and the longest gap between two ticks is printed with the run's time. The
// window should never stall for long (a second is already noticed by the user). The
// CPU time the window's thread spent during the run is printed per report as well.
//
// Usage: window_pause_bench [N]   (default 500; the reports are written by
//        bench/make_report.py, .xls and .xlsx as LibreOffice saves them)
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "app/mainwindow.h"
#include "model/presets.h"
#include "model/settings.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Every question is answered Yes; messages are printed, since a run that shows one did
// not measure what it should.
class YesPrompter final : public model::Prompter {
public:
    void showMessage(Icon, const QString &text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    Answer ask(const QString &, const QString &, bool) override { return Answer::Yes; }
};

// CPU time of the calling thread, in ms.
double threadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

bool waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 3'600'000)
            return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool makeReports(const QString &work, const QString &reports, int count)
{
    for (int seed : {1, 2}) {
        QProcess gen;
        gen.setProcessChannelMode(QProcess::ForwardedChannels);
        gen.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(TARSELX_SOURCE_DIR "/bench/make_report.py"), work + QStringLiteral("/gen%1").arg(seed),
                   QStringLiteral("--seed"), QString::number(seed), QStringLiteral("--org"),
                   QStringLiteral("Организация %1").arg(seed)});
        if (!gen.waitForFinished(-1) || gen.exitCode() != 0)
            return false;
    }
    QDir().mkpath(reports);
    for (int i = 0; i < count; ++i) {
        const QString gen = work + QStringLiteral("/gen%1/").arg(i % 2 + 1);
        const bool xls = i / 2 % 2 == 0;
        if (!QFile::copy(gen + (xls ? QStringLiteral("report.xls") : QStringLiteral("report-lo.xlsx")),
                         reports + QStringLiteral("/r%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(xls ? "xls" : "xlsx")))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;

    QTemporaryDir root;
    const QString period = root.filePath(QStringLiteral("2015/")), reports = root.filePath(QStringLiteral("reports")),
                  out = root.filePath(QStringLiteral("out/"));
    QDir().mkpath(period);
    QDir().mkpath(out);
    if (!makeReports(root.path(), reports, count)) {
        std::fprintf(stderr, "generating the reports failed\n");
        return 1;
    }
    QFile::copy(root.filePath(QStringLiteral("gen1/report.xlsx")), period + QStringLiteral("template.xlsx"));
    model::PeriodSettings settings;
    settings.AskDataFolderCreation = false;
    model::SavePeriodSettings(settings, period);
    model::TPresets presets;
    model::TPresetItem profile;
    profile.Name = QStringLiteral("Профил");
    profile.CheckForProblems = true;
    profile.DataFolder = reports;
    profile.OutputFile = out + QStringLiteral("<Група>.xls");
    profile.CreateOutputFile = true;
    presets.Add(profile);
    presets.Save(period + QStringLiteral("tarsel.xml"), {model::TTxDataReader::drExcel, QStringLiteral("template.xlsx")});

    YesPrompter prompter;
    app::MainContext context;
    context.programFolder = root.path();
    context.prompter = &prompter;
    app::TMain window(context);
    // The findings windows a run brings up are closed as they come.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        }
    });
    closer.start(50);

    window.action(QStringLiteral("acScanFiles"))->trigger();
    waitUntil([&] { return !window.isRunning(); });
    const int active = window.ReportFiles().ActiveCount();

    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    // The thread's own CPU time within the longest pause: a pause much longer than it
    // was spent waiting for a core (a busy machine), not working.
    double lastCpu = threadCpuMs(), longestCpu = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const double cpu = threadCpuMs();
        if (now - last > longest) {
            longest = now - last;
            longestCpu = cpu - lastCpu;
        }
        last = now;
        lastCpu = cpu;
    });
    const double cpuBefore = threadCpuMs();
    lastCpu = cpuBefore;
    clock.start();
    tick.start();
    window.action(QStringLiteral("acConvert"))->trigger();
    if (!waitUntil([&] { return !window.isRunning(); })) {
        std::fprintf(stderr, "the consolidation did not end\n");
        return 1;
    }
    const qint64 whole = clock.elapsed();
    const double cpu = threadCpuMs() - cpuBefore;
    tick.stop();
    std::printf("consolidation of %d accepted reports (of %d) from the window: %lld ms, longest pause of the window's "
                "thread: %lld ms (%.0f ms of it working), its CPU time: %.0f ms (%.3f ms per report)\n",
                active, count, static_cast<long long>(whole), static_cast<long long>(longest), longestCpu, cpu,
                active > 0 ? cpu / active : 0.0);
    return QFile::exists(out + QStringLiteral("Result.xls")) ? 0 : 1;
}
