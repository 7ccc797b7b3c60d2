#include "engine_alt/alt_outputs.h"

#include "engine/output_summary.h"

namespace engine_alt {

using engine::Output;
using C = AltOutputContext;
using R = AltRunResult;

namespace {

// A summary by code, as the main engine's row lays it out; the documented writers of
// these engines' seven summaries are this one writer with their output.
template <Output O>
void summary(const C &c, const AltOutput &, const R &r)
{
    engine::writeSummaryOf(outputTarget(c), O, r.result, r.options);
}
constexpr auto WriteSaldaReport = &summary<Output::Salda>;
constexpr auto WriteRetReport = &summary<Output::Retain>;
constexpr auto WriteBalanceReport = &summary<Output::Bal>;
constexpr auto WriteNfReport = &summary<Output::NF>;
constexpr auto WriteRaReport = &summary<Output::RA>;
constexpr auto WriteDESReport = &summary<Output::DES>;
constexpr auto WriteDMPReport = &summary<Output::DMP>;

} // namespace

const std::array<AltOutput, kAltOutputCount> &altOutputs()
{
    static const std::array<AltOutput, kAltOutputCount> outputs = {{
        {.output = Output::Consolidated, .savedByRun = true},
        {.output = Output::Control,
         .write =
             [](const C &c, const AltOutput &, const R &r) {
                 if (r.result.OutControl)
                     WriteControlFile(c, r.options.settings, r.result.ControlData, *r.result.OutControl,
                                      r.options.output(Output::Control).file);
             }},
        {.output = Output::Salda, .write = WriteSaldaReport},
        {.output = Output::Retain, .write = WriteRetReport},
        {.output = Output::Bal, .write = WriteBalanceReport},
        {.output = Output::Income, .notProduced = true},
        {.output = Output::Intra, .notProduced = true},
        {.output = Output::Municipality, .notProduced = true},
        {.output = Output::NF, .write = WriteNfReport, .indexStepOnlyWhenWritten = true},
        {.output = Output::RA, .write = WriteRaReport, .indexStepOnlyWhenWritten = true},
        {.output = Output::DES, .write = WriteDESReport, .indexStepOnlyWhenWritten = true},
        {.output = Output::DMP, .write = WriteDMPReport, .indexStepOnlyWhenWritten = true},
        {.output = Output::ZadB,
         .write =
             [](const C &c, const AltOutput &, const R &r) {
                 if (r.result.ZadBData)
                     WriteZadBReport(c, *r.result.ZadBData, r.options.output(Output::ZadB).file);
             }},
        {.output = std::nullopt,
         .write = [](const C &c, const AltOutput &, const R &r) { WriteIDRANFReport(c, *r.idranf, r.idranfFile); }},
    }};
    return outputs;
}

const AltOutput &altOutput(Output output)
{
    return altOutputs().at(engine::outputIndex(output));
}

engine::ConvertOptions withoutUnproducedOutputs(engine::ConvertOptions options)
{
    for (const AltOutput &row : altOutputs())
        if (row.notProduced)
            options.output(*row.output).write = false;
    return options;
}

} // namespace engine_alt
