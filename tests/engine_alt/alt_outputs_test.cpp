// The alternative engines' table of outputs against the main engine's: an output the
// engines read but have no writer for would be summed and then silently neither written
// nor listed as unsaved. Every output must be written, left to the run or switched off.
#include "engine_alt/alt_outputs.h"
#include "engine_alt/convertthread_alt.h"
#include "model/sinks.h"

#include <gtest/gtest.h>

#include <memory>

using engine::Output;
using engine_alt::AltOutput;

TEST(AltOutputs, EveryOutputHasItsRowAndIsWrittenLeftToTheRunOrSwitchedOff)
{
    const auto &rows = engine_alt::altOutputs();
    // after the main engine's outputs, the reconciliation only these engines write
    ASSERT_EQ(rows.size(), engine::kOutputCount + 1);
    EXPECT_FALSE(rows.back().output.has_value());
    EXPECT_NE(rows.back().write, nullptr);
    for (size_t i = 0; i < engine::kOutputCount; ++i) {
        const AltOutput &row = rows[i];
        const engine::OutputKind &kind = engine::outputKinds()[i];
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(row.output.has_value());
        EXPECT_EQ(engine::outputIndex(*row.output), i);
        EXPECT_EQ((row.write ? 1 : 0) + (row.savedByRun ? 1 : 0) + (row.notProduced ? 1 : 0), 1);
        // the run saves only what the main engine's writers leave to it
        EXPECT_EQ(row.savedByRun, kind.write == nullptr);
        if (row.indexStepOnlyWhenWritten) {
            EXPECT_TRUE(row.write && kind.sheet);
        }
    }
}

// Asked for everything, each engine keeps exactly the outputs it has a writer for (and the
// filled template); the item readers of those it reads carry each engine's own category.
TEST(AltOutputs, EnginesReadOnlyWhatTheyWriteAndNameTheFindingsOfEveryItemReader)
{
    engine::ConvertOptions asked;
    for (engine::OutputOptions &output : asked.outputs)
        output.write = true;
    model::FindingsRecorder findings;
    const std::unique_ptr<engine_alt::TConvertThreadAlt> runs[] = {
        std::make_unique<engine_alt::TConvertThreadNE>(asked, engine_alt::AltConvertOptions{}, findings),
        std::make_unique<engine_alt::TConvertThreadHybrid>(asked, engine_alt::AltConvertOptions{}, findings)};
    for (const auto &run : runs) {
        SCOPED_TRACE(run->variant().name);
        for (const engine::OutputKind &kind : engine::outputKinds()) {
            SCOPED_TRACE(kind.name);
            const AltOutput &row = engine_alt::altOutput(kind.output);
            const bool reads = run->Options().writes(kind.output);
            EXPECT_EQ(reads, row.write != nullptr || row.savedByRun);
            if (reads && kind.items != engine::ItemShape::None) {
                EXPECT_NE(run->variant().itemCategories[engine::outputIndex(kind.output)], nullptr);
            }
        }
    }
}
