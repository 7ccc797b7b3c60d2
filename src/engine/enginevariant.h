#pragma once
// What the steps of a consolidation run do differently in each of the three engines.
// The main engine's row is here; the alternative engines carry theirs in their own
// table (engine_alt/altvariant.h) with what only they need.

#include "engine/templateindex.h"

namespace engine {

struct EngineVariant {
    // Also says whether the intra-system and municipal sheets are read at all (their
    // sums, control cells and the findings about them).
    IndexCache indexCache;
    // A bad control cell of the filled template is named "$AC$5" rather than as the sum
    // list writes it.
    bool resultControlsAbsolute;
    // Without the filled template the result's control values are not read: the
    // control document's result row holds empty texts and zeros.
    bool resultRowOnlyWhenFilled;
    // The control document writes 0 where a row has fewer values than the kind's sum
    // list (else those cells stay empty).
    bool controlRowsPadded;
};

inline constexpr EngineVariant kMainEngine{kMainIndexCache, false, false, false};

} // namespace engine
