#include "engine/convertoptions.h"
#include "engine/report_writers.h"
#include "model/textfile.h"

namespace engine {

std::vector<OutputOutcome> WriteAllReports(const ConsolidationResult &result, const ConvertOptions &options,
                                           const xl::automation::ExcelApplication &app, ReportStatus &status,
                                           model::IFindingsSink &findings)
{
    const ReportContext ctx{app, options.settings, options.formsFolder, status, findings};
    std::vector<OutputOutcome> outcomes;
    for (const ReportKind &kind : reportKinds()) {
        if (!kind.write || !options.writes(kind.output))
            continue;
        outcomes.push_back(writeOutput(kind.output, options.output(kind.output).file,
                                       [&] { kind.write(ctx, result, options); }));
    }
    return outcomes;
}

OutputOutcome writeOutput(std::optional<Output> output, const QString &file, const std::function<void()> &write)
{
    const QString unexpected = QStringLiteral("Неочаквана грешка.");
    OutputOutcome outcome{output, file, {}};
    try {
        write();
    } catch (const model::Error &e) {
        outcome.failure = e.message();
    } catch (const std::exception &e) {
        outcome.failure = QString::fromUtf8(e.what());
        if (outcome.failure.isEmpty())
            outcome.failure = unexpected;
    } catch (...) {
        outcome.failure = unexpected;
    }
    return outcome;
}

} // namespace engine
