#include "model/cellfindings.h"

#include "model/cellhelpers.h"
#include "model/error.h"
#include "xl/core/address.h"

#include <cmath>

namespace model {

QString badValueMessage(const QString &address, const QString &errorText)
{
    return model::errorText(Fault::CellValueBad, {address, errorText});
}

QString numberText(double value)
{
    if (std::isnan(value))
        return errorText(Fault::ValueNotANumber);
    if (std::isinf(value))
        return errorText(value > 0 ? Fault::ValueInfinite : Fault::ValueMinusInfinite);
    return QString::number(value, 'g', 17);
}

QString outOfRangeMessage(const QString &address, double value)
{
    return errorText(Fault::CellValueOutOfRange, {address, numberText(value)});
}

QString textInsteadOfAmountMessage(const QString &address, const QString &text)
{
    return errorText(Fault::CellTextInsteadOfAmount, {address, text});
}

QString amountsOutOfRangeMessage(const QString &what, const QString &outcome)
{
    return errorText(Fault::AmountsOutOfRange, {what, outcome});
}

std::optional<QString> amountFinding(const xl::automation::ReportCellReader::Amount &amount, const QString &address,
                                     ErrorTexts texts)
{
    if (amount.unreadableNumber)
        return errorText(Fault::CellNumberUnreadable, {address});
    if (amount.error)
        return badValueMessage(address, texts == ErrorTexts::Native
                                            ? model::NativeErrorText(xl::native::NativeValue::fromValue(
                                                  xl::Value::err(amount.code)))
                                            : model::ExcelErrorText(amount.errorValue()));
    if (amount.outOfRange)
        return outOfRangeMessage(address, *amount.outOfRange);
    return std::nullopt;
}

std::optional<QString> amountFinding(const xl::automation::ReportCellReader::Amount &amount, xl::CellAddr at)
{
    // Most cells count: their address is not worth formatting.
    if (!amount.error && !amount.outOfRange)
        return std::nullopt;
    return amountFinding(amount, QString::fromStdString(xl::formatA1(at, true)));
}

std::optional<QString> amountFinding(const xl::automation::ReportCellReader::Amount &amount,
                                     const xl::native::NativeRange &cell)
{
    return amountFinding(amount, model::NativeCellAddress(cell), ErrorTexts::Native);
}

} // namespace model
