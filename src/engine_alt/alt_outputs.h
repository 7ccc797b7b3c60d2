#pragma once
// What the alternative engines do with each output of the main engine's table, one row
// per engine::Output in its order: write it with their own writer, leave it to the run
// (the filled template), or not produce it at all; then their own output, the
// reconciliation of the extra-budgetary activity. An output these engines do not
// produce is switched off before the run, so it is neither read nor listed as unsaved;
// a row without a writer that is not marked so would be read and merged, then lost.

#include "engine/convertoptions.h"
#include "engine/outputkinds.h"
#include "engine_alt/alt_writers.h"

#include <array>
#include <optional>

namespace engine_alt {

// What the writers are given: the main engine's result and options, and the reconciliation.
struct AltRunResult {
    const engine::ConsolidationResult &result;
    const engine::ConvertOptions &options;
    const model::TIDRANFData *idranf; // null unless asked for
    const QString &idranfFile;
};

struct AltOutput {
    // None: the reconciliation, which only these engines write (when it is asked for).
    std::optional<engine::Output> output;
    // Writes the output from the run's result; null for the outputs below that are not written here.
    void (*write)(const AltOutputContext &ctx, const AltOutput &row, const AltRunResult &run) = nullptr;
    bool savedByRun = false;  // the filled template: the run saves it itself
    bool notProduced = false; // these engines have no summary of it: a request for it is ignored
    // The template index counts the output's sheet as a step only when the output is
    // written (the fund sheets); other sheets count whenever they are on.
    bool indexStepOnlyWhenWritten = false;
};

constexpr size_t kAltOutputCount = engine::kOutputCount + 1;

const std::array<AltOutput, kAltOutputCount> &altOutputs();
const AltOutput &altOutput(engine::Output output);

// The main engine's options without the outputs these engines do not produce.
engine::ConvertOptions withoutUnproducedOutputs(engine::ConvertOptions options);

} // namespace engine_alt
