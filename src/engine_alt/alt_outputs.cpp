#include "engine_alt/alt_outputs.h"

namespace engine_alt {

using engine::Output;
using C = AltOutputContext;
using R = engine::ConsolidationResult;
using O = engine::ConvertOptions;

using engine::summaryOutput;

const std::array<AltOutput, engine::kOutputCount> &altOutputs()
{
    static const std::array<AltOutput, engine::kOutputCount> outputs = {{
        {.output = Output::Consolidated, .savedByRun = true},
        {.output = Output::Control,
         .write =
             [](const C &c, const R &r, const O &o) {
                 if (r.OutControl)
                     WriteControlFile(c, o.settings, r.ControlData, *r.OutControl, o.output(Output::Control).file);
             }},
        {.output = Output::Salda,
         .write = [](const C &c, const R &r, const O &o) { WriteSaldaReport(c, r.Smetki, summaryOutput(o, Output::Salda)); }},
        {.output = Output::Retain,
         .write = [](const C &c, const R &r, const O &o) { WriteRetReport(c, r.RetData, summaryOutput(o, Output::Retain)); }},
        {.output = Output::Bal,
         .write = [](const C &c, const R &r, const O &o) { WriteBalanceReport(c, r.BalData, summaryOutput(o, Output::Bal)); }},
        {.output = Output::Income, .notProduced = true},
        {.output = Output::Intra, .notProduced = true},
        {.output = Output::Municipality, .notProduced = true},
        {.output = Output::NF,
         .write = [](const C &c, const R &r, const O &o) { WriteNfReport(c, r.NfData, summaryOutput(o, Output::NF)); },
         .indexStepOnlyWhenWritten = true},
        {.output = Output::RA,
         .write = [](const C &c, const R &r, const O &o) { WriteRaReport(c, r.RaData, summaryOutput(o, Output::RA)); },
         .indexStepOnlyWhenWritten = true},
        {.output = Output::DES,
         .write = [](const C &c, const R &r, const O &o) { WriteDESReport(c, r.DESData, summaryOutput(o, Output::DES)); },
         .indexStepOnlyWhenWritten = true},
        {.output = Output::DMP,
         .write = [](const C &c, const R &r, const O &o) { WriteDMPReport(c, r.DMPData, summaryOutput(o, Output::DMP)); },
         .indexStepOnlyWhenWritten = true},
        {.output = Output::ZadB,
         .write =
             [](const C &c, const R &r, const O &o) {
                 if (r.ZadBData)
                     WriteZadBReport(c, *r.ZadBData, o.output(Output::ZadB).file);
             }},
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
            options.output(row.output).write = false;
    return options;
}

} // namespace engine_alt
