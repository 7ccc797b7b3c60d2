#pragma once
// The input cells of the template: on each summed sheet, every unlocked cell of the
// sheet's data block, column by column, each with the running sum of that cell over
// the report workbooks. Scanning a template is slow enough to be cached in the period
// folder, each engine in files of its own: one "<kind>.idx" file per kind (one address
// per line) and "template.md5", whose one line is the template's MD5, with
// "template.stamps" beside it stamping each ".idx" file with the sheet name and data
// block it was scanned with, so a list is reused only for the same template and the
// same settings. The alternative engines name their files "bal_nx.idx",
// "template_nx.md5" (or "_nh"), write "O14" without dollar signs and keep no list of
// the intra-system and municipal sheets.

#include "engine/output_writers.h"
#include "engine/summedkinds.h"
#include "model/settings.h"
#include "xl/core/address.h"
#include "xl/core/money.h"
#include "xl/core/workbook.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace engine {

struct IndexEntry {
    QString address;   // "$O$14" or "O14", as the cache file holds it
    xl::CellAddr cell; // the same cell, 0-based
};
using IndexList = std::vector<IndexEntry>;
using IndexLists = std::array<IndexList, kSummedKindCount>;

// The positions of a list's entries in the order a sheet stores its cells: row by row,
// left to right within a row.
std::vector<uint32_t> inRowOrder(const IndexList &list);

// What one engine's template caches are called and hold.
struct IndexCache {
    const char *suffix;   // "" for the main engine; "bal.idx" becomes "bal_nx.idx", "template.md5" "template_nx.md5"
    bool settlementSheets; // the intra-system and municipal sheets are read and have a list
    bool dollarAddresses; // "$O$14" rather than "O14"
};
inline constexpr IndexCache kMainIndexCache{"", true, true};

// A cache file's name in the engine's suffix: "bal.idx" -> "bal_nx.idx".
QString indexCacheFile(const char *mainName, const IndexCache &cache);
bool hasIndexList(const SummedKind &kind, const IndexCache &cache);

struct IndexRequest {
    const model::PeriodSettings &settings;
    QString dataDir;      // the period data folder, where the caches live
    QString templateFile; // its MD5 decides whether the caches are current
    int progressMax = 0;  // the step's progress bar, as the engine counts it
    bool refreshAtEnd = true;
};

struct IndexResult {
    std::unique_ptr<IndexLists> lists;                    // null when stopped
    std::array<bool, kSummedKindCount> scanned{};         // rebuilt in this run (else loaded or off)
    bool stopped = false;
    std::optional<QString> cachesNotWritten;              // why, when the lists were not all saved
};

// Builds or loads the list of every kind in use that has one. A list is loaded when the
// digest names the template's MD5 and the list's stamp still matches its sheet and data
// block; otherwise the sheet of `templateBook` is scanned and the list saved. A list is
// saved only with the stamps withdrawn from it first and given back once it is whole,
// so a run that fails or is stopped half way never leaves a list marked as built from
// a template it was not built from. A folder where the lists cannot be saved leaves
// them to this run alone (cachesNotWritten says why). A request to stop (checked before
// every cell) leaves the list being scanned unsaved. A template without the sheet of a
// kind in use throws model::Error.
IndexResult indexTemplate(const xl::Workbook &templateBook, const IndexRequest &request, const IndexCache &cache,
                          ReportStatus &status, const std::function<bool()> &stop);

} // namespace engine
