#pragma once
// The input cells of the template: on each summed sheet, every unlocked cell of the
// sheet's data block, column by column, each with the running sum of that cell over
// the report workbooks. Scanning a template is slow enough to be cached in the period
// folder: one "<kind>.idx" file per kind (one "$O$14" address per line) and
// "template.md5", whose one line is the template's MD5, with "template.stamps" beside
// it stamping each ".idx" file with the sheet name and data block it was scanned with,
// so a list is reused only for the same template and the same settings.

#include "engine/summedkinds.h"
#include "model/cachestamps.h"
#include "model/settings.h"
#include "xl/address.h"
#include "xl/automation.h"
#include "xl/money.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace engine {

struct IndexEntry {
    QString address;   // "$O$14", as the cache file holds it
    xl::CellAddr cell; // the same cell, 0-based
    // The running sum over the reports; set by the first amount that is not zero to the cent.
    std::optional<xl::Money> sum;
};
using IndexList = std::vector<IndexEntry>;
using IndexLists = std::array<IndexList, kSummedKindCount>;

inline const QString kTemplateIndexStampFile = QStringLiteral("template.md5");

// What "template.md5" and "template.stamps" say: the template's digest and the stamp of each ".idx" file
// ("bal.idx" -> "bal.idx=<sheet>;TY;TX;BY;BX").
using IndexStamps = model::CacheStamps;
IndexStamps readIndexStamps(const QString &dataDir);
void writeIndexStamps(const QString &dataDir, const IndexStamps &stamps);
// The stamp of a kind's cache as the settings place its block now.
QString indexStampOf(const SummedKind &kind, const model::PeriodSettings &settings);

// Entries of a list from address texts; an address that is no cell reference throws model::Error.
IndexList indexListFromAddresses(const QStringList &addresses, const QString &source);
QStringList indexListAddresses(const IndexList &list);

// The unlocked cells of the kind's block on its sheet of `book`, column by column.
// `progress` gets the 1-based position of every cell; a true `stop()` before a cell
// abandons the scan (the result is then empty and `stopped` set).
IndexList scanIndexList(const xl::automation::ExcelWorkbook &book, const model::PeriodSettings &settings,
                        const SummedKind &kind, const std::function<void(int)> &progress,
                        const std::function<bool()> &stop, bool &stopped);

} // namespace engine
