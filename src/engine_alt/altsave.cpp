#include "engine_alt/alt_writers.h"

#include "model/error.h"
#include "model/filehelpers.h"
#include "xl/facade/io.h"

namespace engine_alt {

void startWriterStatus(engine::ReportStatus &status, const QString &caption, int count)
{
    status.Update([&](model::LargeStatus &s) {
        s.groupBoxCaption = caption;
        s.statusTop.clear();
        s.statusMiddle.clear();
        s.statusBottom.clear();
        s.progressMax = count;
        s.progress = 0;
        s.subProgress = 0;
        s.subProgressMax = 0;
    });
    status.Refresh();
}

void saveAltWorkbook(const AltOutputContext &ctx, xl::native::NativeWorkbook &book, const QString &fileName)
{
    model::EnsureFileFolder(fileName);
    // A workbook file holds at least one sheet: an empty selection leaves an empty one.
    if (book.Sheets().Count() == 0)
        book.Sheets().Add().setName(QStringLiteral("Лист1"));
    const QString lower = fileName.toLower();
    xl::SaveWarnings warnings;
    if (lower.endsWith(u".xlsx") || lower.endsWith(u".xlsm")) {
        warnings = xl::saveWorkbook(book.workbook(), fileName.toStdString());
    } else if (book.SaveAs(fileName) != 0) {
        const QString reason = book.LastError();
        throw model::Error(reason.isEmpty() ? QStringLiteral("Неочаквана грешка.") : reason);
    } else {
        warnings = book.LastSaveWarnings();
    }
    model::ReportSaveWarnings(ctx.findings, fileName, model::kOutputFileHeading, warnings);
}

} // namespace engine_alt
