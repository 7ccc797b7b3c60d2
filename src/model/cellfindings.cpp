#include "model/cellfindings.h"

namespace model {

QString badValueMessage(const QString &address, const QString &errorText)
{
    return QStringLiteral("Грешна стойност в клетка %1: %2").arg(address, errorText);
}

QString outOfRangeMessage(const QString &address, double value)
{
    return QStringLiteral("Стойност извън допустимия обхват в клетка %1: %2 (приета за 0)")
        .arg(address, QString::number(value, 'g', 17));
}

QString textInsteadOfAmountMessage(const QString &address, const QString &text)
{
    return QStringLiteral("Текст вместо сума в клетка %1: \"%2\" (приет за 0)").arg(address, text);
}

} // namespace model
