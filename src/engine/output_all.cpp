#include "engine/convertoptions.h"
#include "engine/output_writers.h"
#include "model/textfile.h"

namespace engine {

std::vector<OutputOutcome> WriteAllOutputs(const ConsolidationResult &result, const ConvertOptions &options,
                                           const xl::automation::ExcelApplication &app, ReportStatus &status,
                                           model::IFindingsSink &findings)
{
    // Passes everything on to the run's status and keeps the files one output saved.
    struct OutputStatus final : ReportStatus {
        explicit OutputStatus(ReportStatus &run) : run(run) {}
        void Update(const std::function<void(model::LargeStatus &)> &change) override { run.Update(change); }
        void Refresh() override { run.Refresh(); }
        bool StopRequested() override { return run.StopRequested(); }
        void Saved(const QString &fileName) override
        {
            saved << fileName;
            run.Saved(fileName);
        }
        ReportStatus &run;
        QStringList saved;
    };
    std::vector<OutputOutcome> outcomes;
    for (const OutputKind &kind : outputKinds()) {
        if (!kind.write || !options.writes(kind.output))
            continue;
        const QString &file = options.output(kind.output).file;
        if (status.StopRequested()) {
            outcomes.push_back({.output = kind.output, .file = file, .written = QStringList(), .stopped = true});
            continue;
        }
        OutputStatus outputStatus(status);
        const OutputContext ctx{app, options.settings, options.formsFolder, outputStatus, findings};
        OutputOutcome outcome = writeOutput(kind.output, file, [&] { kind.write(ctx, kind.output, result, options); });
        outcome.written = outputStatus.saved;
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

OutputOutcome writeOutput(std::optional<Output> output, const QString &file, const std::function<void()> &write)
{
    OutputOutcome outcome{output, file, {}};
    try {
        write();
    } catch (const RunStopped &) {
        outcome.stopped = true;
    } catch (...) {
        outcome.failure = model::exceptionText();
    }
    return outcome;
}

} // namespace engine
