#pragma once
// The two workbook back-ends of the comparison and everything in which they differ:
// the Excel-automation style ("Microsoft Excel" and "Комбинирано") and the workbook
// library style ("Native Excel"). The run is one; it asks this table wherever the two
// behave differently, and reads every workbook through readComparedReport.

#include "compare/comparetypes.h"
#include "compare/retcheck.h"
#include "model/reportfiles.h"
#include "model/sinks.h"

#include <QString>

#include <array>
#include <vector>

namespace compare {

enum class Backend { Excel, Native };

Backend backendFor(model::TTxDataReader reader);

// The three result workbooks: turnover, previous-year closing balances, rule check.
enum class ResultKind { Turnover, Retain, RuleCheck };
constexpr int kResultKindCount = 3;

struct ResultKindInfo {
    ResultKind kind;
    const char *title;         // A1 of the summary
    const char *statusCaption; // the status window's caption while it is written
};
const ResultKindInfo &resultKindInfo(ResultKind kind);

struct BackendInfo {
    Backend backend;
    // Summary sheet names and result file names by ResultKind.
    std::array<const char *, kResultKindCount> summarySheet;
    std::array<const char *, kResultKindCount> resultFile;
    bool resultsInProgramFolder; // else in the period's data folder
    const char *spacerText;      // row 1 of the spacer columns of a pair sheet
    int headerAlignment;         // rows 1-3 of a pair sheet, from its third column
    int lineStyle;               // edges and inside lines of every grid
    const char *retainCaption;   // row 3 over the R & E values of a rule-check sheet
    bool pairSheetsBeforeSummary;
    bool totalsInR1C1;           // else A1 sums
    bool ruleDifferenceAsFormula; // else the computed amount
    const char *countArgumentSeparator;
    bool fitSummaryAfterCounts;  // else before the borders and the counts
    bool fileLinksAsCellValue;   // else a link whose text to display is the name, with a tip
    bool fileNameInStatusFoot;   // the scan's status: else in the head
    bool rulesOnTrialBalance;    // rules evaluated with the trial balance active
    bool ruleErrorWithReason;    // "formula - reason"; else the formula alone
};
const BackendInfo &backendInfo(Backend backend);

// What one side reads of each of its workbooks.
struct SideReadPlan {
    Backend backend = Backend::Excel;
    QString tbSheet;
    QString orgAddr;
    QString retainSheet;
    bool needsRetainSheet = false; // a workbook without it is rejected
    int firstRow = 0;
    int lastRow = 0;
    int codeColumn = 1;
    std::array<int, kPositionCount> tbColumns{}; // the side's kind, debit and credit per block
    bool readRetData = false;                    // R & E rows into RetData
    bool readRetItems = false;                   // R & E rows as rule inputs
    int retainFirstRow = 0;
    int retainLastRow = 0;
    int retainCodeColumn = 1;
    std::array<int, kPositionCount> retColumns{};
    const std::vector<RetRule> *rules = nullptr; // evaluated when set
};

struct ComparedReport {
    enum class Outcome { Accepted, MissingSheet, Unreadable };
    Outcome outcome = Outcome::Unreadable;
    QString orgName;
    QString failure;
    std::vector<std::pair<QString, TRowData>> data;
    std::vector<std::pair<QString, TRetainRowData>> retData;
    TDataItems retItems;
    // The rule formulas that failed, to be shown when the file is read.
    model::FindingsRecorder findings;
};

// Opens the workbook once, decides whether it is accepted and, when it is, reads what
// the plan asks for. Never throws: a workbook that cannot be read is Unreadable with
// the reason.
ComparedReport readComparedReport(const QString &fileName, const SideReadPlan &plan);

} // namespace compare
