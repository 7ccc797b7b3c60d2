#include "engine_alt/alt_outputs.h"

namespace engine_alt {

using engine::Output;
using C = AltOutputContext;
using R = AltRunResult;

using engine::summaryOutput;

const std::array<AltOutput, kAltOutputCount> &altOutputs()
{
    static const std::array<AltOutput, kAltOutputCount> outputs = {{
        {.output = Output::Consolidated, .savedByRun = true},
        {.output = Output::Control,
         .write =
             [](const C &c, const R &r) {
                 if (r.result.OutControl)
                     WriteControlFile(c, r.options.settings, r.result.ControlData, *r.result.OutControl,
                                      r.options.output(Output::Control).file);
             }},
        {.output = Output::Salda,
         .write = [](const C &c, const R &r) { WriteSaldaReport(c, r.result.Smetki, summaryOutput(r.options, Output::Salda)); }},
        {.output = Output::Retain,
         .write = [](const C &c, const R &r) { WriteRetReport(c, r.result.RetData, summaryOutput(r.options, Output::Retain)); }},
        {.output = Output::Bal,
         .write = [](const C &c, const R &r) { WriteBalanceReport(c, r.result.BalData, summaryOutput(r.options, Output::Bal)); }},
        {.output = Output::Income, .notProduced = true},
        {.output = Output::Intra, .notProduced = true},
        {.output = Output::Municipality, .notProduced = true},
        {.output = Output::NF,
         .write = [](const C &c, const R &r) { WriteNfReport(c, r.result.NfData, summaryOutput(r.options, Output::NF)); },
         .indexStepOnlyWhenWritten = true},
        {.output = Output::RA,
         .write = [](const C &c, const R &r) { WriteRaReport(c, r.result.RaData, summaryOutput(r.options, Output::RA)); },
         .indexStepOnlyWhenWritten = true},
        {.output = Output::DES,
         .write = [](const C &c, const R &r) { WriteDESReport(c, r.result.DESData, summaryOutput(r.options, Output::DES)); },
         .indexStepOnlyWhenWritten = true},
        {.output = Output::DMP,
         .write = [](const C &c, const R &r) { WriteDMPReport(c, r.result.DMPData, summaryOutput(r.options, Output::DMP)); },
         .indexStepOnlyWhenWritten = true},
        {.output = Output::ZadB,
         .write =
             [](const C &c, const R &r) {
                 if (r.result.ZadBData)
                     WriteZadBReport(c, *r.result.ZadBData, r.options.output(Output::ZadB).file);
             }},
        {.output = std::nullopt,
         .write = [](const C &c, const R &r) { WriteIDRANFReport(c, *r.idranf, r.idranfFile); }},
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
