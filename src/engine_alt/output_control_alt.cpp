// The alternative engines' control document: the main engine's sheets in a workbook of
// the native library, without formatting.
#include "engine/summedkinds.h"
#include "engine_alt/alt_writers.h"
#include "sheets/outputsheet.h"

namespace engine_alt {

void WriteControlFile(const AltOutputContext &ctx, const model::PeriodSettings &settings,
                      const std::vector<std::unique_ptr<model::TControlData>> &controlData,
                      const model::TControlData &outControl, const QString &controlFile)
{
    xl::native::NativeWorkbook book;
    const std::vector<const engine::SummedKind *> kinds = engine::controlKinds(settings, ctx.run);
    engine::writeControlSheets(ctx.status, settings, ctx.run, kinds, controlData, outControl, QString(), controlFile,
                               [&](int k) {
                                   xl::automation::ExcelWorksheet sheet = book.Sheets().Add().automationSheet();
                                   sheets::setUniqueSheetName(sheet, settings.sheet(kinds[static_cast<size_t>(k)]->kind).name);
                                   return sheet;
                               });
    saveAltWorkbook(ctx, book, controlFile);
    book.Close();
}

} // namespace engine_alt
