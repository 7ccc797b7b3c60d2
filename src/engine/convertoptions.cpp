#include "engine/convertoptions.h"

#include "engine/selection.h"
#include "model/filehelpers.h"

namespace engine {

void ConvertOptions::takeScannedList(const model::TReportFiles &list, const model::CheckOptions &checks)
{
    sourceFiles = list.GetActive();
    recheck = checks;
    scannedOrgNames.clear();
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i).Active())
            scannedOrgNames[list.Items(i).FileName] = list.Items(i).OrgName;
}

QStringList ConvertOptions::writtenFiles() const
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
