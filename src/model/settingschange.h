#pragma once
// What confirming the settings dialog does on disk: the skip list of the closing-balance
// reconciliation, the template caches built for other sheets, and the period's settings
// and lists, saved at once so that a program killed afterwards has not lost them.

#include "model/settings.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace model {

inline const QString kRetCheckSkipFileName = QStringLiteral("retcheckskip.txt");

// Whether the template caches were built for other sheets than `after` reads: a sheet
// switched on or off, renamed, or its data block moved.
bool TemplateCachesStale(const PeriodSettings &before, const PeriodSettings &after);

// Replaces retcheckskip.txt in `dataDir` with each account once, in order, in UTF-8 with
// its byte-order mark. Throws Error naming the file.
void SaveRetCheckSkip(const QString &dataDir, const QStringList &accounts);

// Takes confirmed settings over: `skipAccounts`, when given, are written first (when they
// cannot be, Error is thrown and nothing is taken over); then the stale template caches
// are dropped, `current` becomes `next` and is saved. A save that fails leaves `current`
// holding `next` (the program's exit saves again) and returns the message naming the file.
std::optional<QString> ConfirmSettings(PeriodSettings &current, const PeriodSettings &next, const QString &dataDir,
                                       const std::optional<QStringList> &skipAccounts);

} // namespace model
