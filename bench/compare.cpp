// Runs a comparison of two report folders without windows, as the comparison dialog
// starts it, and prints what it found:
//
//   compare --period DIR --this DIR --other DIR --type 1..6 --backend excel|native
//           --out DIR [--pair-by name|file|regex:PATTERN] [--status-gaps]
//
// --type is the dialog's comparison kind counted from 1 ("Начални салда 1 ↔ Крайни
// салда 2" is 1, "Обороти 1 ↔ Обороти 2" is 6). The result workbooks are written into
// --out. Output, tab-separated, one line each:
//   pair  THIS-FILE  OTHER-FILE  KIND: OK | KIND: НЕРАВНЕН CODE CODE ...  (per compared kind)
//   unpaired  this|other  FILE
//   rejected  this|other  FILE  REASON
//   finding  FILE  CATEGORY  MESSAGE
//   written  FILE
//   time  SECONDS
// With --status-gaps, also per step of the status window (its title):
//   unchanged  STEP  SECONDS   the longest time the window showed the same
// Exits with 1 when the run failed or saved no result, 2 on wrong arguments.

#include "compare/comparereports.h"
#include "compare/resultsheets.h"
#include "model/filehelpers.h"
#include "model/settings.h"
#include "model/sinks.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <map>
#include <cstdio>

namespace {

void printLine(const QStringList &fields)
{
    std::printf("%s\n", qPrintable(fields.join(u'\t')));
}

// Follows what the status window would show and keeps, per step, the longest time the
// window stood unchanged: the same title, caption and lines, and its bar on the same
// pixel (a bar without a maximum moves by itself, so it never stands).
class StatusGaps final : public model::IStatusSink {
public:
    StatusGaps() { m_clock.start(); }
    void BeginRun(const QString &caption) override
    {
        m_title = caption;
        note();
    }
    void RefreshStatus(const model::ScanStatus &status) override
    {
        m_status = status;
        note();
    }
    void SetStatusFoot(const QString &text) override
    {
        m_status.statusFoot = text;
        note();
    }
    bool CancelRequested() const override { return false; }
    void EndRun() override {}
    // The run is over: the last screen's time counts too.
    void finish() { note(true); }
    const std::map<QString, double> &longestBySteps() const { return m_longest; }

private:
    // The width of the window's bar in pixels.
    static constexpr int kBarPixels = 380;
    struct Shown {
        QString title, caption, head, foot;
        int bar = -1; // -1: moving by itself
        bool operator==(const Shown &) const = default;
    };
    void note(bool last = false)
    {
        const qint64 now = m_clock.nsecsElapsed();
        Shown shown{m_title, m_status.groupBoxCaption, m_status.statusHead, m_status.statusFoot,
                    m_status.progressMax > 0 ? static_cast<int>(qint64(m_status.progress) * kBarPixels / m_status.progressMax)
                                             : -1};
        if (m_shown.bar == -1)
            m_changedAt = now;
        if (shown == m_shown && !last)
            return;
        if (!m_shown.title.isEmpty()) {
            double &longest = m_longest[m_shown.title];
            longest = std::max(longest, static_cast<double>(now - m_changedAt) / 1e9);
        }
        m_shown = shown;
        m_changedAt = now;
    }

    QElapsedTimer m_clock;
    QString m_title;
    model::ScanStatus m_status;
    Shown m_shown;
    qint64 m_changedAt = 0;
    std::map<QString, double> m_longest;
};

class Headless final : public compare::CompareHost {
public:
    explicit Headless(model::IStatusSink &status) : m_status(status) {}
    model::IFindingsSink &results() override { return m_findings; }
    model::IStatusSink &status() override { return m_status; }
    void showIncorrectFiles(const model::FindingsRecorder &) override {}
    bool editPairing(compare::TCompareReports &) override { return true; }
    void showResults() override {}
    void openResult(const QString &) override {}
    // Run by hand into a folder of its own: earlier results are always replaced.
    bool confirm(const QString &) override { return true; }
    void tell(const QString &) override {}
    const model::FindingsRecorder &findings() const { return m_findings; }

private:
    model::IStatusSink &m_status;
    model::FindingsRecorder m_findings;
};

QString sideName(const compare::TReportFiles &side)
{
    return side.isThis() ? QStringLiteral("this") : QStringLiteral("other");
}

void printPairs(const compare::TCompareReports &reports)
{
    using compare::ResultKind;
    for (const auto &pair : reports.ReportPairs) {
        QStringList fields{QStringLiteral("pair"), pair->This->relativeName(),
                           pair->Other ? pair->Other->relativeName() : QString()};
        const auto kindField = [&](ResultKind kind, const QStringList &codes) {
            const QString sheet = QString::fromUtf8(
                compare::backendInfo(reports.backend()).summarySheet.at(static_cast<size_t>(kind)));
            fields.append(codes.isEmpty() ? sheet + QStringLiteral(": OK")
                                          : sheet + QStringLiteral(": НЕРАВНЕН ") + codes.join(u' '));
        };
        QStringList codes;
        for (const auto &entry : pair->CheckList)
            codes.append(entry.first);
        kindField(ResultKind::Turnover, codes);
        if (reports.CheckRetain()) {
            codes.clear();
            for (const auto &entry : pair->RetCheckList)
                codes.append(entry.first);
            kindField(ResultKind::Retain, codes);
        }
        if (reports.CheckKSRet()) {
            codes.clear();
            for (const auto &[key, item] : pair->RetCheckItems.items)
                if (item.HasDiffs())
                    codes.append(key);
            kindField(ResultKind::RuleCheck, codes);
        }
        printLine(fields);
    }
    // A run that stopped before the pairing (a bad expression, a missing folder) has no match list.
    const auto &matched = reports.MatchFiles.Items;
    for (size_t i = 0; i < std::min(reports.This().List.size(), matched.size()); ++i)
        if (!matched.at(i))
            printLine({QStringLiteral("unpaired"), QStringLiteral("this"), reports.This().List[i]->relativeName()});
    for (const auto &file : reports.Other().List) {
        const auto &items = reports.MatchFiles.Items;
        if (std::find(items.begin(), items.end(), file.get()) == items.end())
            printLine({QStringLiteral("unpaired"), QStringLiteral("other"), file->relativeName()});
    }
    for (const compare::TReportFiles *side : {&reports.This(), &reports.Other()})
        for (const compare::IncorrectFile &file : side->IncorrectFiles)
            printLine({QStringLiteral("rejected"), sideName(*side), file.fileName, side->rejectionText(file)});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("compare"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Compares two folders of report workbooks."));
    parser.addHelpOption();
    const QCommandLineOption period(QStringLiteral("period"), QStringLiteral("Period data folder (TarselX.dat, retcheck.xml, retcheckskip.txt)."), QStringLiteral("DIR"));
    const QCommandLineOption thisDir(QStringLiteral("this"), QStringLiteral("Folder of the reports of side 1."), QStringLiteral("DIR"));
    const QCommandLineOption otherDir(QStringLiteral("other"), QStringLiteral("Folder of the reports of side 2."), QStringLiteral("DIR"));
    const QCommandLineOption type(QStringLiteral("type"), QStringLiteral("Kind of comparison, 1 to 6 in the dialog's order."), QStringLiteral("N"));
    const QCommandLineOption backend(QStringLiteral("backend"), QStringLiteral("excel or native."), QStringLiteral("NAME"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Folder of the result workbooks."), QStringLiteral("DIR"));
    const QCommandLineOption pairBy(QStringLiteral("pair-by"), QStringLiteral("name, file (default) or regex:PATTERN."), QStringLiteral("HOW"), QStringLiteral("file"));
    const QCommandLineOption statusGaps(QStringLiteral("status-gaps"), QStringLiteral("Print the longest time each step of the status window showed the same."));
    parser.addOptions({period, thisDir, otherDir, type, backend, out, pairBy, statusGaps});
    parser.process(app);

    bool typeOk = false;
    const int typeNumber = parser.value(type).toInt(&typeOk);
    compare::TCompareType compareType{};
    const QString backendName = parser.value(backend);
    const QString how = parser.value(pairBy);
    if (!parser.isSet(period) || !parser.isSet(thisDir) || !parser.isSet(otherDir) || !parser.isSet(out) || !typeOk ||
        !compare::compareTypeFromOrdinal(typeNumber - 1, compareType) ||
        (backendName != u"excel" && backendName != u"native") ||
        (how != u"name" && how != u"file" && !how.startsWith(u"regex:"))) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.helpText()));
        return 2;
    }

    model::PeriodSettings settings;
    const QString dataDir = QDir(parser.value(period)).absolutePath() + u'/';
    for (const QString &problem : model::LoadPeriodSettings(settings, dataDir))
        std::fprintf(stderr, "%s\n", qPrintable(problem));
    const QString outDir = QDir(parser.value(out)).absolutePath() + u'/';
    QDir().mkpath(outDir);
    const compare::Backend chosen = backendName == u"native" ? compare::Backend::Native : compare::Backend::Excel;
    compare::TCompareReports reports(settings, chosen, {.periodDataDir = dataDir, .resultFolder = outDir});
    reports.CompareType = compareType;
    reports.FileMask = QStringLiteral("*.xls*");
    reports.This().CheckProps().setDataDir(QDir(parser.value(thisDir)).absolutePath());
    reports.Other().CheckProps().setDataDir(QDir(parser.value(otherDir)).absolutePath());
    if (how == u"name") {
        reports.MatchFiles.MatchFirst = compare::TMatchFirst::mfName;
    } else if (how.startsWith(u"regex:")) {
        reports.UseRE = true;
        reports.This().RE = reports.Other().RE = how.mid(6);
    }

    model::SilentStatus silent;
    StatusGaps gaps;
    Headless host(parser.isSet(statusGaps) ? static_cast<model::IStatusSink &>(gaps) : silent);
    QElapsedTimer timer;
    timer.start();
    QStringList written;
    int exitCode = 0;
    try {
        written = reports.DoCheck(host);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        exitCode = 1;
    }
    // A comparison that saved no result did not do its job, whatever the reason.
    if (exitCode == 0 && written.isEmpty()) {
        std::fprintf(stderr, "compare: no result was saved\n");
        exitCode = 1;
    }
    const double seconds = static_cast<double>(timer.elapsed()) / 1000.0;
    gaps.finish();
    printPairs(reports);
    for (const auto &entry : host.findings().entries())
        if (const auto *error = std::get_if<model::FindingsRecorder::Error>(&entry))
            printLine({QStringLiteral("finding"), error->reportFile, error->subCat, error->message});
    for (const QString &file : written)
        printLine({QStringLiteral("written"), file});
    printLine({QStringLiteral("time"), QString::number(seconds, 'f', 2)});
    if (parser.isSet(statusGaps)) {
        for (const auto &[step, longest] : gaps.longestBySteps())
            printLine({QStringLiteral("unchanged"), step, QString::number(longest, 'f', 2)});
    }
    return exitCode;
}
