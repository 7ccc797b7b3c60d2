#include "engine/convertoptions.h"

#include "engine/selection.h"
#include "model/filehelpers.h"

namespace engine {

void ConvertOptions::takeScannedList(const model::TReportFiles &list)
{
    sourceFiles = list.GetActive();
    recheck = true;
    scanned.clear();
    for (int i = 0; i < list.Count(); ++i) {
        const model::TReportFile &item = list.Items(i);
        if (item.Active())
            scanned[item.FileName] = {.status = item.ReportStatus, .orgName = item.OrgName, .checks = item.CheckedWith};
    }
}

QStringList ConvertOptions::filesToWrite() const
{
    QStringList files;
    for (const OutputOptions &output : outputs)
        if (output.write)
            files << outputFileNames(output);
    return files;
}

QStringList outputFileNames(const OutputOptions &output)
{
    if (!output.separateFiles)
        return {output.file};
    QStringList files;
    for (const QString &code : selectionCodes(output.codes))
        files << model::PerCodeFileName(output.file, code);
    return files;
}

} // namespace engine
