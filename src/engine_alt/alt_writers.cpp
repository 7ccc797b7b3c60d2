// The alternative engines' summaries and off-balance reconciliation are the main
// engine's writers, laid out and written the way their variant says.
#include "engine_alt/alt_writers.h"

#include "engine/output_frame.h"
#include "xl/facade/native.h"

namespace engine_alt {

using engine::Output;

engine::output::OutputTarget outputTarget(const AltOutputContext &ctx)
{
    return {ctx.run, nullptr, ctx.formsFolder, ctx.status, ctx.findings};
}

void saveAltWorkbook(const AltOutputContext &ctx, xl::native::NativeWorkbook &book, const QString &fileName)
{
    engine::output::saveNativeWorkbook(ctx.findings, book, fileName, ctx.formsFolder, engine::unlessStopped(ctx.status));
}

void WriteZadBReport(const AltOutputContext &ctx, const model::TZadBData &zadbData, const QString &zadbFile)
{
    engine::output::writeOffBalance(outputTarget(ctx), zadbData, zadbFile);
}

} // namespace engine_alt
