// Runs a whole consolidation without windows, the same way the main window starts one:
// scans the report folder and consolidates the reports it accepts into the filled
// template, in one pass (each report is parsed once, checked and read together).
//
//   consolidate --period DIR --template FILE --reports DIR --output FILE [--control FILE]
//               [--no-check] [--no-netting] [--threads N]
//               [--intra FILE] [--municipal FILE] [--accounts LIST]
//               [--engine main|native|combined] [--idranf FILE]
//               [--all-outputs DIR [--ext xls|xlsx] [--separate] [--codes LIST]]
//               [--between COMMAND] [--include NAME]...
//
// --all-outputs writes every output (control document, the ten summaries by code and
// the off-balance reconciliation) into DIR, each summary listing the codes of --codes;
// it is how a change to the engine is checked to leave every output byte for byte as it was.
//
// --between runs the two steps apart, as F5 and then F9 in the main window: the scan,
// then COMMAND (a shell command that may change the reports), then the consolidation of
// the reports the scan accepted, each checked again as it is read.
//
// --include NAME (the file's path under --reports, or its name) includes a report the scan
// listed as unbalanced, as a tick in "Приети/неравнени" does; it runs the two steps apart
// as --between does. It may be given more than once.
//
// Prints what the result window would show: the lines of the scan and of the run as they
// are, and each finding on one line: file, organisation, category and message, separated
// by tabs. The last line counts the files found, the active ones and the ones summed.
// Exits with 1 when the run failed (also when an output could not be written, or no
// report was left to sum), 2 on wrong arguments.

#include "engine/convertthread.h"
#include "engine_alt/convertthread_alt.h"
#include "model/check.h"
#include "model/filehelpers.h"
#include "model/presets.h"
#include "model/scan.h"
#include "model/settings.h"
#include "model/sinks.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

class PrintedFindings final : public model::IFindingsSink {
public:
    void AddError(const QString &reportFile, const QString &orgName, const QString &subCat,
                  const QString &message) override
    {
        std::printf("%s\t%s\t%s\t%s\n", qPrintable(reportFile), qPrintable(orgName), qPrintable(subCat),
                    qPrintable(message));
    }
    // Every line the result window shows, the scan's included; a bullet line is indented.
    void AddLine(const QString &text, const model::LineStyle &style) override
    {
        std::printf("%s%s\n", style.bullet ? "    " : "", qPrintable(text));
    }
    void Clear() override {}
    void SetCaption(const QString &) override {}
    void ShowModal() override {}
};

long peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Ticks each named report of the list as "Приети/неравнени" does; false (and why, on
// stderr) when one is not listed as unbalanced.
bool includeUnbalanced(model::TReportFiles &listed, const QString &formsFolder, const QStringList &names)
{
    const QDir forms(formsFolder);
    for (const QString &name : names) {
        bool found = false;
        for (int i = 0; i < listed.Count(); ++i) {
            model::TReportFile &item = listed.Items(i);
            if (forms.relativeFilePath(item.FileName) != name && QFileInfo(item.FileName).fileName() != name)
                continue;
            found = item.ReportStatus == model::TReportStatus::rsErrors;
            if (found)
                item.setActive(true);
            break;
        }
        if (!found) {
            std::fprintf(stderr, "consolidate: --include %s: the scan listed no such unbalanced report\n", qPrintable(name));
            return false;
        }
    }
    listed.RecheckActive();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("consolidate"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Consolidates the report workbooks of a folder into the filled template."));
    parser.addHelpOption();
    const QCommandLineOption period(QStringLiteral("period"), QStringLiteral("Period data folder (TarselX.dat, cell lists, index cache)."), QStringLiteral("DIR"));
    const QCommandLineOption templ(QStringLiteral("template"), QStringLiteral("Template workbook (default: the period's template)."), QStringLiteral("FILE"));
    const QCommandLineOption reports(QStringLiteral("reports"), QStringLiteral("Folder of the report workbooks."), QStringLiteral("DIR"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("Consolidated workbook to write."), QStringLiteral("FILE"));
    const QCommandLineOption control(QStringLiteral("control"), QStringLiteral("Control document: gathers the control values of every report."), QStringLiteral("FILE"));
    const QCommandLineOption noCheck(QStringLiteral("no-check"), QStringLiteral("Scan without checking control cells."));
    const QCommandLineOption noNetting(QStringLiteral("no-netting"), QStringLiteral("Do not net debit against credit."));
    const QCommandLineOption threads(QStringLiteral("threads"), QStringLiteral("Reports read side by side (0: every core)."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption intra(QStringLiteral("intra"), QStringLiteral("Internal settlements summary to write."), QStringLiteral("FILE"));
    const QCommandLineOption municipal(QStringLiteral("municipal"), QStringLiteral("Municipal settlements summary to write."), QStringLiteral("FILE"));
    const QCommandLineOption accounts(QStringLiteral("accounts"), QStringLiteral("Accounts of the settlement summaries, comma separated."), QStringLiteral("LIST"), QStringLiteral("1,2,3,4,5,6,7,8,9,10"));
    const QCommandLineOption allOutputs(QStringLiteral("all-outputs"), QStringLiteral("Write every output into this folder."), QStringLiteral("DIR"));
    const QCommandLineOption ext(QStringLiteral("ext"), QStringLiteral("Extension of the outputs of --all-outputs."), QStringLiteral("EXT"), QStringLiteral("xls"));
    const QCommandLineOption separate(QStringLiteral("separate"), QStringLiteral("One file per code for the summaries of --all-outputs."));
    const QCommandLineOption codes(QStringLiteral("codes"), QStringLiteral("Codes of every summary of --all-outputs, comma separated."), QStringLiteral("LIST"), QStringLiteral("1000,1007,2001,1,2,5,0001,0003"));
    const QCommandLineOption engineOption(QStringLiteral("engine"), QStringLiteral("Consolidation engine: main, native (NativeExcel) or combined."), QStringLiteral("NAME"), QStringLiteral("main"));
    const QCommandLineOption between(QStringLiteral("between"), QStringLiteral("Scan, run this shell command, then consolidate the scanned list as F9 does."), QStringLiteral("COMMAND"));
    const QCommandLineOption idranf(QStringLiteral("idranf"), QStringLiteral("Reconciliation of the extra-budgetary activity to write (native and combined engines)."), QStringLiteral("FILE"));
    const QCommandLineOption include(QStringLiteral("include"), QStringLiteral("Include this report the scan listed as unbalanced (two steps, as --between)."), QStringLiteral("NAME"));
    parser.addOptions({period, templ, reports, output, control, noCheck, noNetting, threads, intra, municipal, accounts,
                       allOutputs, ext, separate, codes, engineOption, idranf, between, include});
    parser.process(app);
    const QString engineName = parser.value(engineOption);
    if (engineName != u"main" && engineName != u"native" && engineName != u"combined") {
        std::fprintf(stderr, "consolidate: --engine is main, native or combined\n");
        return 2;
    }
    if (!parser.isSet(period) || !parser.isSet(reports) || (!parser.isSet(output) && !parser.isSet(control))) {
        std::fprintf(stderr, "consolidate: --period, --reports and --output (or --control) are required\n");
        return 2;
    }

    QElapsedTimer timer;
    timer.start();
    const QString dataDir = QDir(parser.value(period)).absolutePath() + u'/';
    model::PeriodSettings settings;
    // The period's template is named in its profiles file, as the main window reads it.
    model::PresetOptions presetOptions;
    const QString presetProblem =
        model::TPresets().Load(model::PresetsFileName(dataDir), presetOptions, model::TPresetItem());
    if (!presetProblem.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(presetProblem));
    settings.TemplateFileName = presetOptions.TemplateFileName;
    for (const QString &message : model::LoadPeriodSettings(settings, dataDir))
        std::fprintf(stderr, "%s\n", qPrintable(message));
    if (parser.isSet(noNetting))
        settings.CorrectNS = false;

    PrintedFindings findings;
    model::SilentStatus status;
    const QString formsFolder = QDir(parser.value(reports)).absolutePath() + u'/';
    model::CheckOptions checkOptions;
    checkOptions.checkForProblems = !parser.isSet(noCheck);
    // A wrong check-list address stops the scan before it reads anything, and so the run.
    if (const std::optional<model::Error> problem = model::CheckListProblem(settings)) {
        std::fprintf(stderr, "consolidate: %s\n", qPrintable(problem->message()));
        return 1;
    }
    model::FolderScan scan(settings, checkOptions, formsFolder, formsFolder, findings, status);
    scan.setThreadCount(parser.value(threads).toInt());

    engine::ConvertOptions options;
    options.settings = settings;
    options.dataDir = dataDir;
    options.templateFile = parser.isSet(templ) ? QFileInfo(parser.value(templ)).absoluteFilePath()
                                               : model::ResolveDataFileName(settings.TemplateFileName, dataDir);
    options.formsFolder = formsFolder;
    options.readerThreads = parser.value(threads).toInt();
    using engine::Output;
    const bool anySummed = engine::anySummedSheetOn(settings);
    const auto set = [&](Output out, bool write, const QString &file) {
        options.output(out).write = write;
        options.output(out).file = QFileInfo(file).absoluteFilePath();
    };
    set(Output::Consolidated, parser.isSet(output) && anySummed, parser.value(output));
    set(Output::Control, parser.isSet(control) && anySummed, parser.value(control));
    set(Output::Intra, parser.isSet(intra), parser.value(intra));
    set(Output::Municipality, parser.isSet(municipal), parser.value(municipal));
    options.output(Output::Intra).codes = parser.value(accounts);
    options.output(Output::Municipality).codes = parser.value(accounts);
    if (parser.isSet(allOutputs)) {
        const QDir out(QDir(parser.value(allOutputs)).absolutePath());
        QDir().mkpath(out.path());
        for (const engine::OutputKind &kind : engine::outputKinds()) {
            if (kind.output == Output::Consolidated)
                continue;
            engine::OutputOptions &o = options.output(kind.output);
            o.write = kind.output != Output::Control || anySummed;
            o.file = out.filePath(QString::fromLatin1(kind.name) + u'.' + parser.value(ext));
            o.separateFiles = kind.byCode() && parser.isSet(separate);
            o.codes = kind.byCode() ? parser.value(codes) : QString();
        }
    }

    const bool twoSteps = parser.isSet(between) || parser.isSet(include);
    model::TReportFiles listed; // the scan's list, with what --include ticked
    if (twoSteps) {
        // as F5 does: the profile's outputs are no reports
        scan.setOwnOutputs(options.filesToWrite());
        scan.Run();
        if (!scan.failureText().isEmpty()) {
            std::fprintf(stderr, "consolidate: %s\n", qPrintable(scan.failureText()));
            return 1;
        }
        model::TakeScanResults(scan, listed);
        if (!includeUnbalanced(listed, formsFolder, parser.values(include)))
            return 2;
        std::fflush(stdout);
        if (parser.isSet(between) && std::system(parser.value(between).toLocal8Bit().constData()) != 0)
            std::fprintf(stderr, "consolidate: the command of --between failed\n");
        options.takeScannedList(listed);
    }

    engine_alt::AltConvertOptions alt;
    alt.UseIDRANF = parser.isSet(idranf);
    alt.IDRANFFile = QFileInfo(parser.value(idranf)).absoluteFilePath();
    std::unique_ptr<engine::TConvertThread> engineRun;
    if (engineName == u"native")
        engineRun = std::make_unique<engine_alt::TConvertThreadNE>(options, alt, findings);
    else if (engineName == u"combined")
        engineRun = std::make_unique<engine_alt::TConvertThreadHybrid>(options, alt, findings);
    else
        engineRun = std::make_unique<engine::TConvertThread>(options, findings);
    engine::TConvertThread &run = *engineRun;
    // The scan checks the reports and the run reads the accepted ones in the same pass.
    if (twoSteps)
        run.Execute();
    else
        run.ExecuteWithScan(scan);
    if (!scan.failureText().isEmpty()) {
        std::fprintf(stderr, "consolidate: %s\n", qPrintable(scan.failureText()));
        return 1;
    }
    if (!twoSteps)
        model::TakeScanResults(scan, listed);
    const qint64 elapsedMs = timer.elapsed();
    const int n = run.summedCount();
    std::printf("scanned %d files (%d active) and consolidated %lld files in %.2f s (%.1f files/s); "
                "peak memory %ld MiB\n",
                scan.foundCount(), listed.ActiveCount(), static_cast<long long>(n), elapsedMs / 1000.0,
                elapsedMs > 0 ? n * 1000.0 / elapsedMs : 0.0, peakMemoryMiB());
    if (!run.errorMessage().isEmpty()) {
        std::fprintf(stderr, "consolidate: %s\n", qPrintable(run.errorMessage()));
        return 1;
    }
    return 0;
}
