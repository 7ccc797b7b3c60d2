#include "engine_alt/alt_writers.h"

#include "model/filehelpers.h"
#include "xl/facade/io.h"

namespace engine_alt {

void saveAltWorkbook(const AltOutputContext &ctx, xl::native::NativeWorkbook &book, const QString &fileName)
{
    model::EnsureFileFolder(fileName);
    // A workbook file holds at least one sheet: an empty selection leaves an empty one.
    if (book.Sheets().Count() == 0)
        book.Sheets().Add().setName(QStringLiteral("Лист1"));
    // Any other name is written as .xls, as the native workbook's own SaveAs does; the
    // engine's error, which names the file and the reason, reaches the run as it is.
    const QString lower = fileName.toLower();
    const bool openXml = lower.endsWith(u".xlsx") || lower.endsWith(u".xlsm");
    const xl::SaveWarnings warnings = xl::saveWorkbook(book.workbook(), fileName.toStdString(),
                                                       openXml ? xl::FileFormat::FromExtension : xl::FileFormat::Biff8);
    model::ReportSaveWarnings(ctx.findings, fileName, model::kOutputFileHeading, warnings);
}

} // namespace engine_alt
