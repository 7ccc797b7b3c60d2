#include "model/settingschange.h"

#include "model/codecaches.h"
#include "model/filehelpers.h"
#include "model/textfile.h"

namespace model {

bool TemplateCachesStale(const PeriodSettings &before, const PeriodSettings &after)
{
    for (const SheetKind kind : kAllSheetKinds) {
        const SheetSettings &was = before.sheet(kind);
        const SheetSettings &is = after.sheet(kind);
        if (was.use != is.use || was.name != is.name || was.range != is.range)
            return true;
    }
    return false;
}

void SaveRetCheckSkip(const QString &dataDir, const QStringList &accounts)
{
    QStringList once;
    for (const QString &account : accounts)
        if (!once.contains(account))
            once << account;
    writeTextLines(FileInFolder(dataDir, kRetCheckSkipFileName), once, TextEncoding::Utf8Bom);
}

std::optional<QString> ConfirmSettings(PeriodSettings &current, const PeriodSettings &next, const QString &dataDir,
                                       const std::optional<QStringList> &skipAccounts)
{
    if (skipAccounts)
        SaveRetCheckSkip(dataDir, *skipAccounts);
    if (TemplateCachesStale(current, next))
        DropTemplateCacheStamps(dataDir);
    current = next;
    try {
        SavePeriodSettings(current, dataDir);
    } catch (const Error &e) {
        return e.message();
    }
    return std::nullopt;
}

} // namespace model
