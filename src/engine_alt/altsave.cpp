#include "engine_alt/alt_writers.h"

#include "model/filehelpers.h"
#include "xl/io.h"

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

void reportUnwritten(model::IFindingsSink &findings, const QString &fileName, const QString &reason)
{
    findings.AddError(fileName, QString(), QStringLiteral("Записване"),
                      QStringLiteral("Файлът не може да бъде записан: %1").arg(reason));
}

bool saveAltWorkbook(xl::native::NativeWorkbook &book, const QString &fileName, model::IFindingsSink &findings)
{
    model::EnsureFileFolder(fileName);
    // A workbook file holds at least one sheet: an empty selection leaves an empty one.
    if (book.Sheets().Count() == 0)
        book.Sheets().Add().setName(QStringLiteral("Лист1"));
    QString reason;
    const QString lower = fileName.toLower();
    if (lower.endsWith(u".xlsx") || lower.endsWith(u".xlsm")) {
        try {
            xl::saveWorkbook(book.workbook(), fileName.toStdString());
        } catch (const std::exception &e) {
            reason = QString::fromUtf8(e.what());
        }
    } else if (book.SaveAs(fileName) != 0) {
        reason = book.LastError();
    }
    if (reason.isEmpty())
        return true;
    reportUnwritten(findings, fileName, reason);
    return false;
}

} // namespace engine_alt
