#pragma once
// The check of one report workbook: are its sheets there, do its control cells show
// a problem, and (on request) does every account row's closing balance agree with its
// opening balance and turnover. Findings go to a findings sink; nothing here touches a
// window, so files may be checked on several threads at once.

#include "model/reportfiles.h"
#include "model/settings.h"
#include "model/sinks.h"

#include <QString>

#include <functional>
#include <optional>

namespace xl {
class Workbook;
}

namespace model {

// The outcome of one file, enough to append its item to the list of scanned files.
struct CheckOutcome {
    TReportStatus status = TReportStatus::rsInvalid;
    QString orgName;
    CheckOptions checkedWith;
    // The file was not there when it was to be opened.
    bool missing = false;
    // A workbook the program wrote: the report folder it was made from (OutputMadeFrom).
    std::optional<QString> madeFrom;
    bool active() const { return status == TReportStatus::rsOK; }
};

// What a run that goes on to consolidate the reports does with a workbook the check
// could read (accepted or unbalanced: the user may include the latter) while the check
// still holds it, so that no report is parsed twice.
using AcceptedWorkbook = std::function<void(xl::Workbook &workbook, const CheckOutcome &outcome)>;

// Reads and checks the workbook `fileName`; when it is readable, `accepted` (if any)
// gets it as the check leaves it. Never throws for the check: a file that cannot be
// opened or read is rejected with a finding that names the file and the reason.
CheckOutcome CheckReportFile(const QString &fileName, const PeriodSettings &settings, const CheckOptions &options,
                             IFindingsSink &findings, const AcceptedWorkbook &accepted = {});
// The same for a workbook already in memory (`fileName` names it in the findings).
CheckOutcome CheckReportWorkbookData(xl::Workbook &workbook, const QString &fileName,
                                     const PeriodSettings &settings, const CheckOptions &options,
                                     IFindingsSink &findings);

// What stops any run (SettingsProblem), else the first line of a check list of a sheet in use whose address is neither a cell nor a range, as the
// error that stops a scan before any report is read; none when every address is sound.
std::optional<Error> CheckListProblem(const PeriodSettings &settings);

// True when a check list of a sheet in use names a control cell: without one, the check
// accepts every report that has its sheets.
bool AnyControlCellSet(const PeriodSettings &settings);

// Appends the file's item to `files` with the outcome.
void AddCheckedFile(TReportFiles &files, const QString &fileName, const CheckOutcome &outcome);

// The check of one chosen file: the item goes into `files`, the findings into
// `findings`, the outcome word into the status window's lower line. True when accepted.
bool CheckReportWorkbook(TReportFiles &files, const QString &fileName, const PeriodSettings &settings,
                         const CheckOptions &options, IFindingsSink &findings, IStatusSink *status = nullptr);

} // namespace model
