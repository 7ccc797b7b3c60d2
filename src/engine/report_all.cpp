#include "engine/convertoptions.h"
#include "engine/report_writers.h"

namespace engine {

void WriteAllReports(const ConsolidationResult &result, const ConvertOptions &options,
                     const xl::automation::ExcelApplication &app, ReportStatus &status)
{
    const ReportContext ctx{app, options.settings, options.FormsFolder, status};
    for (const ReportKind &kind : reportKinds())
        if (kind.write && options.writes(kind.output))
            kind.write(ctx, result, options);
}

} // namespace engine
