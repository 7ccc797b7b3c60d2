// The alternative engines' summaries and off-balance reconciliation are the main
// engine's writers, laid out and written the way their variant says.
#include "engine_alt/alt_writers.h"

#include "engine/output_frame.h"
#include "engine/output_summary.h"
#include "xl/facade/native.h"

namespace engine_alt {

using engine::Output;

namespace {

engine::output::OutputTarget target(const AltOutputContext &ctx)
{
    return {ctx.run, nullptr, ctx.formsFolder, ctx.status, ctx.findings};
}

} // namespace

void saveAltWorkbook(const AltOutputContext &ctx, xl::native::NativeWorkbook &book, const QString &fileName)
{
    engine::output::saveNativeWorkbook(ctx.findings, book, fileName);
}

void WriteZadBReport(const AltOutputContext &ctx, const model::TZadBData &zadbData, const QString &zadbFile)
{
    engine::output::writeOffBalance(target(ctx), zadbData, zadbFile);
}

void WriteSaldaReport(const AltOutputContext &ctx, const engine::TSelection<model::TSmItem> &smetki,
                      const engine::SummaryOutput &out)
{
    engine::writeSummary(target(ctx), Output::Salda, out, smetki);
}

void WriteRetReport(const AltOutputContext &ctx, const engine::TSelection<model::TRetItem> &retData,
                    const engine::SummaryOutput &out)
{
    engine::writeSummary(target(ctx), Output::Retain, out, retData);
}

void WriteBalanceReport(const AltOutputContext &ctx, const engine::TSelection<model::TBalItem> &balData,
                        const engine::SummaryOutput &out)
{
    engine::writeSummary(target(ctx), Output::Bal, out, balData);
}

void WriteNfReport(const AltOutputContext &ctx, const engine::TSelection<model::TActItem> &nfData,
                   const engine::SummaryOutput &out)
{
    engine::writeSummary(target(ctx), Output::NF, out, nfData);
}

void WriteRaReport(const AltOutputContext &ctx, const engine::TSelection<model::TActItem> &raData,
                   const engine::SummaryOutput &out)
{
    engine::writeSummary(target(ctx), Output::RA, out, raData);
}

void WriteDESReport(const AltOutputContext &ctx, const engine::TSelection<model::TActItem> &desData,
                    const engine::SummaryOutput &out)
{
    engine::writeSummary(target(ctx), Output::DES, out, desData);
}

void WriteDMPReport(const AltOutputContext &ctx, const engine::TSelection<model::TActItem> &dmpData,
                    const engine::SummaryOutput &out)
{
    engine::writeSummary(target(ctx), Output::DMP, out, dmpData);
}

} // namespace engine_alt
