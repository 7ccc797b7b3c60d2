#pragma once
// The findings about one cell of a report that the check and the consolidation both give,
// worded once so that a user sees the same sentence from either.

#include "xl/facade/native.h"
#include "xl/facade/reportcells.h"

#include <QString>

#include <optional>

namespace model {

// "Грешна стойност в клетка $P$20: #DIV/0!"
QString badValueMessage(const QString &address, const QString &errorText);
// A number as findings show it: all its digits, or what an infinity or a NaN is in words.
QString numberText(double value);
// "Стойност извън допустимия обхват в клетка $O$15: 1e+20 (приета за 0)": a number the
// money type cannot hold.
QString outOfRangeMessage(const QString &address, double value);
// "Текст вместо сума в клетка $O$15: "-" (приет за 0)"
QString textInsteadOfAmountMessage(const QString &address, const QString &text);

// "Сборът в клетка $O$14: 500000000000000 + 500000000000000 излиза извън допустимия
// обхват на сумите (стойността от файла не е прибавена)": a sum or difference of amounts
// the money type cannot hold, with what became of it.
QString amountsOutOfRangeMessage(const QString &what, const QString &outcome);

// The finding for a cell the report-cell reader flagged (an error value, a number beyond
// the money type), none for a cell that counts. The cell is named the automation way
// ("$P$20", "#DIV/0") ...
std::optional<QString> amountFinding(const xl::automation::ReportCellReader::Amount &amount, xl::CellAddr at);
// ... by the address given, with the error text of the facade that read the cell ...
enum class ErrorTexts { Automation, Native };
std::optional<QString> amountFinding(const xl::automation::ReportCellReader::Amount &amount, const QString &address,
                                     ErrorTexts texts = ErrorTexts::Automation);
// ... or the native library's way ("P20", its error text).
std::optional<QString> amountFinding(const xl::automation::ReportCellReader::Amount &amount,
                                     const xl::native::NativeRange &cell);

} // namespace model
