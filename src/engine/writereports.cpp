#include "engine/convertthread.h"
#include "engine/report_writers.h"

namespace engine {

// The writers of the control document, the summaries and the off-balance
// reconciliation take the run's lists from here, in this order: control document,
// account balances, previous-year balances, balance-sheet codes, income codes,
// internal and municipal settlements, the four funds, off-balance reconciliation.
void TConvertThread::WriteReports()
{
    // Declared here so that it may reach the run's protected status fields.
    struct RunStatus final : ReportStatus {
        explicit RunStatus(TConvertThread &r) : run(r) {}
        void Update(const std::function<void(model::LargeStatus &)> &change) override { run.updateStatus(change); }
        void Refresh() override { run.RefreshStatus(); }
        TConvertThread &run;
    } status(*this);
    WriteAllReports(*this, m_xa, status);
}

} // namespace engine
