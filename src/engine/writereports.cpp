#include "engine/convertthread.h"

namespace engine {

// The writers of the control document, the summaries and the off-balance
// reconciliation take the run's lists from here, in this order: control document,
// account balances, previous-year balances, balance-sheet codes, income codes,
// internal and municipal settlements, the four funds, off-balance reconciliation.
void TConvertThread::WriteReports()
{
}

} // namespace engine
