#pragma once
// The two alternative consolidation engines are the main engine's run with a few
// steps done another way. Everything in which they differ from the main engine, and
// from each other, is in this one table; the steps look their difference up here.

#include "engine/enginevariant.h"
#include "engine/outputkinds.h"
#include "engine/reportreader.h"

#include <QString>

#include <array>

namespace engine_alt {

enum class AltEngine { NativeExcel, Combined };

struct AltVariant {
    AltEngine engine;
    const char *name;        // for messages and the benchmark
    // The run's steps: the template index's own cache files ("bal_nx.idx",
    // "template_nx.md5"), no intra-system and municipal sheets, the result's control
    // cells named with dollar signs and read only from the filled template.
    engine::EngineVariant run;
    // The index step counts the intra-system and municipal sheets in its progress
    // bar although it has no list for them, and refreshes the window after the last sheet.
    bool indexCountsSettlementSheets;
    bool indexRefreshesAtEnd;
    // Control values and item readers: on the copy opened through the native library
    // (its own idea of a number, cells named without dollar signs) or on the copy
    // opened through automation, as the main engine reads them.
    bool nativeControlAndItems;
    // Sub-category of the item readers' findings, by engine::Output (null for the outputs
    // without items read from a sheet's code rows).
    std::array<const char *, engine::kOutputCount> itemCategories;
    // What the status window says while a report's items of that output are read
    // (the off-balance checks included); null where nothing is read.
    std::array<const char *, engine::kOutputCount> itemStatusTexts;
};

const AltVariant &altVariant(AltEngine engine);

} // namespace engine_alt
