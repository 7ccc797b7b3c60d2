#pragma once
// The cells of a report workbook read straight from the engine's model, the way an
// automation client reads Range.Value: a number shown with a date format is a date, not
// an amount. The report check and the consolidation read tens of thousands of cells that
// share a handful of formats, so the reader remembers which formats are dates, and they
// read them in lists that go down columns or along rows, so it remembers where each
// row's last look-up ended. One reader per workbook and thread.

#include "xl/facade/automation.h"
#include "xl/core/money.h"
#include "xl/core/workbook.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace xl::automation {

class ReportCellReader final {
public:
    explicit ReportCellReader(const Workbook &workbook);

    const Workbook &workbook() const { return m_workbook; }
    // The sheet of that name (any letter case), or -1.
    int sheetIndex(const QString &name) const { return m_workbook.sheetIndex(name.toStdString()); }

    // The cell's value; empty for a cell that is not there.
    Variant value(int sheet, CellAddr at) const;

    struct Amount {
        Money amount;
        bool error = false;
        ErrorCode code = ErrorCode::Null;
        std::optional<double> outOfRange; // a number the money type cannot hold (counts 0)
        bool unreadableNumber = false;    // the #NUM! of a number the file stored as a text that is none
        // The error as the cell's value gives it (for its text).
        Variant errorValue() const { return Variant::fromValue(Value::err(code)); }
    };
    // Which values of a cell count as amounts. Every reader counts numbers and currency
    // and gives an error value and a number beyond the money type 0 with a flag; text
    // and empty cells count 0.
    enum class Rule : uint8_t {
        automation,                // a Boolean counts (True is -1), a date does not
        automationWithoutBooleans, // neither a Boolean nor a date counts
        native,                    // a date counts as its serial number, a Boolean does not
    };
    Amount amount(int sheet, CellAddr at, Rule rule = Rule::automation) const;

private:
    bool isDate(uint32_t format) const;
    const Cell *find(int sheet, CellAddr at) const;

    const Workbook &m_workbook;
    mutable std::vector<int8_t> m_dateFormat; // per format: -1 not known yet, 0 no, 1 a date format
    // Per sheet and row (up to the last row asked for): the position in the row's stored
    // cells where its last look-up ended. A list of cells in order passes over each row
    // once, where a search per cell cost most of reading a report's amounts.
    mutable std::vector<std::vector<uint32_t>> m_rowPosition;
};

} // namespace xl::automation
