#pragma once
// The outputs of a consolidation, one row each: the sheet it comes from (whose row of
// the model's sheet table says where the template carries its codes and their names),
// how a report's items are read for it, the member of the run's result it fills, the
// group of its file name and its writer. Every step of a
// run (loading the code lists, indexing the template, reading and merging each report,
// writing) and the main window loop over this table.

#include "engine/consolidationresult.h"
#include "engine/summarylayout.h"
#include "model/layout.h"
#include "model/settings.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <variant>

namespace engine {

// In the order a run writes them.
enum class Output : uint8_t {
    Consolidated, Control, Salda, Retain, Bal, Income, Intra, Municipality, NF, RA, DES, DMP, ZadB,
};
constexpr int kOutputCount = 13;
inline size_t outputIndex(Output output) { return static_cast<size_t>(output); }

// What became of one output of a run.
struct OutputOutcome {
    // None: an output no row of the table below stands for (the alternative engines'
    // reconciliation of the extra-budgetary activity).
    std::optional<Output> output;
    QString file;
    QString failure; // empty: written, unless stopped
    // The files saved whole, in order: the output's file, or one per code of a summary
    // written one file per code. None: the writer does not say (the alternative engines),
    // and a success stands for its file.
    std::optional<QStringList> written;
    bool stopped = false; // the user stopped the run before the output was complete

    QStringList filesWritten() const
    {
        if (written)
            return *written;
        return failure.isEmpty() && !stopped ? QStringList{file} : QStringList{};
    }
    bool complete() const { return failure.isEmpty() && !stopped; }
};

// How a report's row of a selected code becomes an item.
enum class ItemShape : uint8_t {
    None,
    Accounts,   // TSmItem: three blocks of six columns (15, 22, 29)
    Retained,   // TRetItem: three debit/credit pairs (15, 18, 21)
    Balance,    // TBalItem: four current/previous pairs (4, 7, 10, 13)
    Fund,       // TActItem: one block of six columns (15)
    Settlement, // TSmItem: opening and closing debit/credit of every row carrying the code
};

// The result's code list of a summary by code.
using SelectionMember = std::variant<std::monostate,                          //
                                     TSelection<model::TSmItem> ConsolidationResult::*,  //
                                     TSelection<model::TRetItem> ConsolidationResult::*, //
                                     TSelection<model::TBalItem> ConsolidationResult::*, //
                                     TSelection<model::TActItem> ConsolidationResult::*>;

struct ConvertOptions;
struct OutputContext;

struct OutputKind {
    Output output;
    const char *name;                      // "salda": a stem for files named after the output
    std::optional<model::SheetKind> sheet; // the sheet it comes from; none: every summed sheet
    model::GroupName group;                // the "<Група>" of its file name
    SelectionMember selection;             // monostate: no code list
    bool paddedCodes = false;              // codes shorter than four characters take leading zeros
    // A code's name starts in the column before the sheet's name column: both joined and trimmed.
    bool nameWithColumnBefore = false;
    ItemShape items = ItemShape::None;
    const char *findingCategory = nullptr; // of the findings of that reading
    const char *readingStatus = nullptr;   // the status window's lower line during that reading
    std::optional<SummaryLayout> layout;   // a summary by code: its texts and columns
    // Writes the output from the result (a summary by code: writeSummaryOutputOf); null for
    // the consolidated workbook, which the run saves itself.
    void (*write)(const OutputContext &ctx, Output output, const ConsolidationResult &result,
                  const ConvertOptions &options) = nullptr;

    bool byCode() const { return !std::holds_alternative<std::monostate>(selection); }
    // 1-based columns of the template's codes and their names: the sheet's own (summaries by code only).
    int codeColumn() const { return model::sheetKindInfo(*sheet).codeColumn; }
    int nameColumn() const { return model::sheetKindInfo(*sheet).nameColumn; }
};

const std::array<OutputKind, kOutputCount> &outputKinds();
const OutputKind &outputKind(Output output);
// The layout of a summary by code (every output with a code list has one).
const SummaryLayout &summaryLayout(Output output);

// Whether any of the nine summed sheets is on: the consolidated workbook and the control
// document need one.
bool anySummedSheetOn(const model::PeriodSettings &settings);
// Whether a run has anything to read: a summed sheet, the balance sheet or the income statement.
bool anySheetToProcess(const model::PeriodSettings &settings);
// Whether the output's sheet is on (for the consolidated workbook and the control document: any summed sheet).
bool sheetOn(const OutputKind &kind, const model::PeriodSettings &settings);
// The outputs a run writes: those asked for whose sheet is on.
std::array<bool, kOutputCount> outputsToWrite(const model::PeriodSettings &settings,
                                              const std::array<bool, kOutputCount> &asked);

// Calls f(result.*member) with the code list of a summary by code; nothing for the others.
template <class Result, class F>
void withSelection(const OutputKind &kind, Result &result, F &&f)
{
    std::visit(
        [&](auto member) {
            if constexpr (!std::is_same_v<decltype(member), std::monostate>)
                f(result.*member);
        },
        kind.selection);
}

} // namespace engine
