// Previous-year closing balances: per account, the debit and credit of the three
// activities as each report's previous-year sheet gives them.
#include "engine/output_frame.h"

namespace engine {

using namespace output;

void WriteRetReport(const OutputContext &ctx, const TSelection<model::TRetItem> &retData, const SummaryOutput &out)
{
    writeSummary(ctx, Output::Retain, out, retData, sidesHeader);
}

} // namespace engine
