#pragma once
// The template code caches: per sheet kind, the codes of the template's rows with
// their names ("1011=Name"), so that the code picker need not open the template.
// They live in the period data folder beside "template_s.md5", whose one line is the
// MD5 of the template they were built from; "template_s.stamps" stamps each cache with
// the template and the sheet name and rows it was built with, so a cache also goes
// stale when the settings move its sheet or rows.

#include "model/prompter.h"
#include "model/settings.h"

#include <QString>

#include <optional>
#include <vector>

namespace model {

inline const QString kTemplateCacheStampFile = QStringLiteral("template_s.md5");

// The kinds that have a code cache, in the order they are rebuilt.
const std::vector<SheetKind> &codeCacheKinds();

// Brings the caches of every enabled kind up to date with the template named by the
// settings (a bare name is looked up in `dataDir`). False, touching nothing, when
// nothing stands under the template's name. A template that cannot be read (a folder, a
// pipe, a link to nothing included: TemplateProblem) throws Error, leaving
// the caches written so far and the stamps as they were, so the next call tries again.
bool RefreshTemplateCellMaps(const PeriodSettings &settings, const QString &dataDir,
                             BusyIndicator *busy = nullptr);

// Where the code picker reads the caches. The caches only spare the next pick a read of
// the template: a period folder that cannot take them (a read-only disk, a full one) has
// them built into `scratchFolder` instead, and `notSaved` says why the period's were not.
struct PickerCaches {
    bool found = false; // false: nothing stands under the template's name
    QString folder;
    std::optional<QString> notSaved;
};
PickerCaches RefreshCachesForPicker(const PeriodSettings &settings, const QString &dataDir,
                                    const QString &scratchFolder, BusyIndicator *busy = nullptr);

// Makes every template cache stale (the code caches and the engines' template
// indexes), so that each is rebuilt on its next use. The settings dialog calls it when
// a sheet's switch, name or data block changes.
void DropTemplateCacheStamps(const QString &dataDir);

struct CodeEntry {
    QString code;
    QString name;
    bool operator==(const CodeEntry &) const = default;
};
// The entries of a cache file (or of any "code=name" list), in file order; a missing
// file gives none. Throws Error when the file exists but cannot be read.
std::vector<CodeEntry> LoadCodeCache(const QString &fileName);

} // namespace model
