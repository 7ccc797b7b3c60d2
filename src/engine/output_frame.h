#pragma once
// What the output writers share: the sheet helpers, the header's end and the side
// captions, the amounts of a row, and the saves of both workbook models.

#include "engine/enginevariant.h"
#include "engine/itemamounts.h"
#include "engine/output_writers.h"
#include "sheets/outputsheet.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace xl::native {
class NativeWorkbook;
}

namespace engine::output {

namespace ax = xl::automation;

// The sheet helpers every output shares, named here as the writers always call them.
using sheets::cellRef;
using sheets::drawGrid;
using sheets::fitColumns;
using sheets::mergeRange;
using sheets::quotedSheetName;
using sheets::rangeRef;
using sheets::relativeReportName;
using sheets::saveAndClose;
using sheets::setUniqueSheetName;
using sheets::uniqueSheetName;

// The header block bold and centred, A2 and B2 (and `alsoVCenter`) centred
// vertically, the spacer columns narrow.
void headerEnd(const ax::ExcelWorksheet &sheet, const QString &boldRange, const std::vector<int> &spacerColumns,
               const QStringList &alsoVCenter = {});
// "ДТ" and "КТ" in turn along `row` under the block.
void sideCaptions(const ax::ExcelWorksheet &sheet, int row, const SummaryBlock &block);
// The same for an output of the run: what the save had to change becomes findings, and
// a run the user stopped saves nothing (RunStopped).
void saveAndClose(ReportStatus &status, model::IFindingsSink &findings, ax::ExcelWorkbook &book,
                  const QString &fileName, const QString &madeFrom);
void saveAndClose(const OutputContext &ctx, ax::ExcelWorkbook &book, const QString &fileName);

// Writes amounts into consecutive cells of one row: values[k] into columns[k].
void writeAmounts(ax::ExcelWorksheet &sheet, int row, const std::vector<int> &columns,
                  const std::vector<xl::Money> &values);

// Where an output is written and how: the engine's variant says by which workbook model.
struct OutputTarget {
    const EngineVariant &variant;
    const ax::ExcelApplication *app; // the automation model's; null with the native library
    QString formsFolder;             // the report folder, ending in '/': base of the relative names
    ReportStatus &status;
    model::IFindingsSink &findings; // what a save had to change in the file it wrote

    bool native() const { return variant.books == WorkbookModel::Native; }
};

// The main engine's target of an output context.
OutputTarget outputTarget(const OutputContext &ctx);

// One new workbook of the target's model, until it is saved.
class OutputBook {
public:
    explicit OutputBook(const OutputTarget &target);
    ~OutputBook();
    OutputBook(const OutputBook &) = delete;
    OutputBook &operator=(const OutputBook &) = delete;

    ax::ExcelWorksheet addSheet();
    // The workbook's only sheet: the automation model's own first one, others deleted.
    ax::ExcelWorksheet soleSheet();
    // Saves and closes (see saveAndClose and saveNativeWorkbook).
    void save(const QString &fileName);

private:
    const OutputTarget &m_target;
    std::unique_ptr<xl::native::NativeWorkbook> m_native;
    std::optional<ax::ExcelWorkbook> m_book;
};

// The off-balance reconciliation (WriteZadBReport) laid out and written as the target's
// engine does it.
void writeOffBalance(const OutputTarget &target, const model::TZadBData &zadbData, const QString &zadbFile);

// Saves a workbook of the native library: .xlsx or .xlsm as named, any other name as
// .xls (as the library's own SaveAs does), an empty workbook with one empty sheet. What
// the save had to change becomes findings; a failed save throws its reason.
// Marked as made from the report folder `madeFrom` (model::MarkOutput). `beforeCommit`: as
// the workbook engine's save's (unlessStopped for a run's output).
void saveNativeWorkbook(model::IFindingsSink &findings, xl::native::NativeWorkbook &book, const QString &fileName,
                        const QString &madeFrom, const std::function<void()> &beforeCommit = {});

} // namespace engine::output
