#include "engine/convertoptions.h"
#include "engine/report_writers.h"
#include "model/textfile.h"

namespace engine {

std::vector<OutputOutcome> WriteAllReports(const ConsolidationResult &result, const ConvertOptions &options,
                                           const xl::automation::ExcelApplication &app, ReportStatus &status)
{
    const ReportContext ctx{app, options.settings, options.formsFolder, status};
    std::vector<OutputOutcome> outcomes;
    for (const ReportKind &kind : reportKinds()) {
        if (!kind.write || !options.writes(kind.output))
            continue;
        OutputOutcome outcome{kind.output, options.output(kind.output).file, {}};
        try {
            kind.write(ctx, result, options);
        } catch (const model::Error &e) {
            outcome.failure = e.message();
        } catch (const std::exception &e) {
            outcome.failure = QString::fromUtf8(e.what());
            if (outcome.failure.isEmpty())
                outcome.failure = QStringLiteral("Неочаквана грешка.");
        } catch (...) {
            outcome.failure = QStringLiteral("Неочаквана грешка.");
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

} // namespace engine
