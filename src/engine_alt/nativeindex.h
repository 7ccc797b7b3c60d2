#pragma once
// The template's input cells as the alternative engines index them: the same unlocked
// cells of the same data blocks, column by column, as the main engine (engine/
// templateindex.h), read through the native library and cached in files of each
// engine's own ("bal_nx.idx" with "template_nx.md5", "bal_nh.idx" with
// "template_nh.md5"), one "O14" address per line. The intra-system and municipal
// sheets have no list here.

#include "engine/report_writers.h"
#include "engine/templateindex.h"
#include "engine_alt/altvariant.h"
#include "model/settings.h"
#include "xl/native.h"

#include <functional>
#include <memory>

namespace engine_alt {

// Whether the kind has a list in the alternative engines.
bool hasAltList(const engine::SummedKind &kind);

struct AltIndexResult {
    std::unique_ptr<engine::IndexLists> lists; // null when not asked for, or stopped
    std::array<bool, engine::kSummedKindCount> scanned{}; // rebuilt in this run (else loaded or off)
    bool stopped = false;
};

struct AltIndexRequest {
    const model::PeriodSettings &settings;
    QString dataDir;      // the period data folder, where the caches live
    QString templateFile; // its MD5 decides whether the caches are current
    bool createOutputFile = false;
    int progressMax = 0; // the step's progress bar, as the engine counts it
};

// The cache name of a kind's list and of the stamp file, in the variant's suffix.
QString altIndexFile(const engine::SummedKind &kind, const AltVariant &variant);
QString altStampFile(const AltVariant &variant);

// Builds or loads the lists of the kinds in use. A list is loaded when the stamp file
// names the template's MD5 and the list's own line still matches its sheet and data
// block; otherwise the sheet is scanned and the list saved. The stamp file is written
// only when a list was rebuilt, so a run that builds no list never marks old lists
// current. A request to stop (checked before every cell) leaves the list being built
// and the stamp file unwritten. A template without the sheet of a kind in use throws.
AltIndexResult indexTemplateAlt(const xl::native::NativeWorkbook &templateBook, const AltIndexRequest &request,
                                const AltVariant &variant, engine::ReportStatus &status,
                                const std::function<bool()> &stop);

} // namespace engine_alt
