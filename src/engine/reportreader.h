#pragma once
// Reading one report workbook for a consolidation: everything the run takes from a
// report (the amounts of the template's input cells, the control values, the rows of
// the selected codes, the off-balance check results and the findings) is gathered
// into a ReportData without touching anything shared, so that several reports can be
// read side by side and merged afterwards in the order of the files.

#include "engine/outputkinds.h"
#include "engine/selection.h"
#include "engine/summedkinds.h"
#include "engine/templateindex.h"
#include "model/convdata.h"
#include "model/idranf.h"
#include "model/settings.h"
#include "model/sinks.h"
#include "xl/facade/automation.h"
#include "xl/facade/reportcells.h"

#include <QString>
#include <QStringList>

#include <array>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace engine {

// The accounts a settlement summary (internal or municipal) takes from every report:
// the settlement sheet with its data block, and per selected code the code, or none
// where the template carries no row for it (no item then).
struct SettlementPlan {
    bool on = false;
    model::SheetSettings sheet;
    int codeColumn = 1; // 1-based
    std::vector<std::optional<QString>> codes;
};

// How the cells of a report are taken. The alternative engines read some steps as the
// native workbook library does: a date is a number, a Boolean is not, and a bad cell is
// named without dollar signs ("O14").
struct CellDialect {
    bool nativeSums = false;            // the input cells
    bool nativeControlAndItems = false; // the control values and the items of the summaries
    // Per summary by code: the findings' sub-category when it is not the kind's own.
    std::array<QString, kOutputCount> itemCategories;
};

// What every report is read for; built once per run and only read while reports are read.
struct ReadPlan {
    std::array<QString, model::kSheetKindCount> sheetNames;
    std::array<bool, model::kSheetKindCount> use{};
    QString orgCell = QStringLiteral("E2");
    bool createOutputFile = false;
    bool useControl = false;
    bool useZadB = false;
    // The input cells of each summed kind (present with createOutputFile), and the
    // positions of each list's entries in row order (inRowOrder), the order a report
    // sheet keeps its cells in.
    const IndexLists *index = nullptr;
    std::array<std::vector<uint32_t>, kSummedKindCount> indexInRowOrder;
    // The control cells of each summed kind, as the sum lists give them.
    std::array<QStringList, kSummedKindCount> sumLists;
    // Per summary by code: whether its items are read and the template row of every
    // selected code (0: none); the settlement summaries take their plan instead.
    std::array<bool, kOutputCount> readerOn{};
    std::array<std::vector<int>, kOutputCount> readerRows;
    std::array<SettlementPlan, kOutputCount> settlements;
    // The off-balance check formulas, in running-number order.
    QStringList zadbFormulas;
    CellDialect dialect;
    // Per output: what the status window says while a report's items of it (or the
    // off-balance checks) are read; empty: the window's lower line stays as it is.
    std::array<QString, kOutputCount> readingTexts;

    const QString &sheetName(model::SheetKind kind) const { return sheetNames.at(static_cast<size_t>(kind)); }
    bool uses(model::SheetKind kind) const { return use.at(static_cast<size_t>(kind)); }
};

// Where a finding arose, so that a cancelled run can leave out what it would not have read.
struct ReadStep {
    enum class Part : uint8_t { Org, Sum, Control, Reader };
    Part part = Part::Org;
    int summedKind = -1; // index into summedKinds() for Sum and Control
    bool operator==(const ReadStep &) const = default;
};

struct ReportFinding {
    ReadStep step;
    QString category;
    QString message;
    bool operator==(const ReportFinding &) const = default;
};

template <class Item>
using ItemList = std::vector<std::unique_ptr<Item>>;
using ReportItems = std::variant<std::monostate, ItemList<model::TSmItem>, ItemList<model::TRetItem>,
                                 ItemList<model::TBalItem>, ItemList<model::TActItem>>;

struct ReportData {
    QString fileName;
    std::exception_ptr failure; // set: the report could not be read; the run ends with this error
    QString org;
    std::vector<ReportFinding> findings; // in the order a one-by-one reading gives them
    size_t trialBalanceFindings = 0;     // how many of them the organisation and the trial-balance sheet gave
    // Per summed kind: (entry index, amount) of every input cell not zero to the cent.
    std::array<std::vector<std::pair<uint32_t, xl::Money>>, kSummedKindCount> amounts;
    model::TControlData control;
    // Per summary by code: one item per selected code, null where the template has no row.
    std::array<ReportItems, kOutputCount> items;
    bool zadbRead = false;
    std::map<int, xl::automation::Variant> zadbValues;
    // The alternative engines' reconciliation of the extra-budgetary activity, when read.
    std::unique_ptr<model::TIDRANFItem> idranf;
    // A report checked again as it was read that no longer passes its check, names
    // another organisation than the scan listed (scannedOrg), or is gone: left out of the
    // run, with what its check found.
    bool changedSinceScan = false;
    bool goneSinceScan = false;
    std::optional<QString> scannedOrg;
    model::FindingsRecorder checkFindings;
};

// What the status window says while a report is read.
inline const QString kReadingData = QStringLiteral("Прочитане на данните");

// How far the reading of one report is, for the status window: each step (a sheet's
// input cells, the code rows of a summary, the off-balance checks) with the sheet it
// reads, its status text (empty: the text stays) and the number of things it goes
// through, then now and then how many of them are done. Called on the reading thread.
class ReadProgress {
public:
    virtual ~ReadProgress() = default;
    virtual void step(const QString &sheet, const QString &text, int count) = 0;
    virtual void done(int count) = 0;
};

// Reads the report `fileName` as the plan asks, telling `progress` (when given) how far
// it is. Never throws: a failure is put into ReportData::failure.
ReportData readReport(const QString &fileName, const ReadPlan &plan, ReadProgress *progress = nullptr);
// The same for a workbook already in memory.
ReportData readReportWorkbook(xl::Workbook &workbook, const QString &fileName, const ReadPlan &plan,
                              ReadProgress *progress = nullptr);
// Why a report could not be read when its file could not be opened.
std::exception_ptr reportOpenFailure(const QString &fileName, const QString &reason);

// The plan of the settlement summary `kind` (Output::Intra or Output::Municipality):
// its sheet and code column as the settings give them, the selection's codes; on when
// the template carries any of them.
SettlementPlan settlementPlan(const model::PeriodSettings &settings, const OutputKind &kind,
                              const TSelection<model::TSmItem> &selection);
// The settlement amounts of one report: the rows of the plan's sheet whose code (in
// its code column, rows of its data block) is a selected one give opening debit and
// credit from the first two columns of the block, closing debit and credit from the
// last two (BD[nsDT], BD[nsKT], BD[ksDT], BD[ksKT]); rows that repeat a code add up, a
// report without the row or the sheet gives zeros. One item per code of the plan, null
// where it has none, in the plan's order. A number the money type cannot hold counts 0
// and, given `findings`, is a finding under the sheet's name.
std::vector<std::unique_ptr<model::TSmItem>> readSettlementItems(const xl::Workbook &report, const QString &fileName,
                                                                 const QString &org, const SettlementPlan &plan,
                                                                 std::vector<ReportFinding> *findings = nullptr);
std::vector<std::unique_ptr<model::TSmItem>> readSettlementItems(const xl::automation::ReportCellReader &report,
                                                                 const QString &fileName, const QString &org,
                                                                 const SettlementPlan &plan,
                                                                 std::vector<ReportFinding> *findings = nullptr);

} // namespace engine
