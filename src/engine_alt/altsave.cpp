#include "engine/output_frame.h"
#include "engine_alt/alt_writers.h"

namespace engine_alt {

void saveAltWorkbook(const AltOutputContext &ctx, xl::native::NativeWorkbook &book, const QString &fileName)
{
    engine::output::saveNativeWorkbook(ctx.findings, book, fileName);
}

} // namespace engine_alt
