#pragma once
// What the alternative engines do with each output of the main engine's table, one row
// per engine::Output in its order: write it with their own writer, leave it to the run
// (the filled template), or not produce it at all. An output these engines do not
// produce is switched off before the run, so it is neither read nor listed as unsaved;
// a row without a writer that is not marked so would be read and merged, then lost.

#include "engine/convertoptions.h"
#include "engine/outputkinds.h"
#include "engine_alt/alt_writers.h"

#include <array>

namespace engine_alt {

struct AltOutput {
    engine::Output output;
    // Writes the output from the run's result; null for the outputs below that are not written here.
    void (*write)(const AltOutputContext &ctx, const engine::ConsolidationResult &result,
                  const engine::ConvertOptions &options) = nullptr;
    bool savedByRun = false;  // the filled template: the run saves it itself
    bool notProduced = false; // these engines have no summary of it: a request for it is ignored
    // The template index counts the output's sheet as a step only when the output is
    // written (the fund sheets); other sheets count whenever they are on.
    bool indexStepOnlyWhenWritten = false;
};

const std::array<AltOutput, engine::kOutputCount> &altOutputs();
const AltOutput &altOutput(engine::Output output);

// The main engine's options without the outputs these engines do not produce.
engine::ConvertOptions withoutUnproducedOutputs(engine::ConvertOptions options);

} // namespace engine_alt
