#include "model/numberformat.h"

#include "xl/core/numfmt.h"

namespace model {

QString FormatNumber(double value, const QString &format)
{
    const QByteArray code = (format.isEmpty() ? QStringLiteral("General") : format).toUtf8();
    return QString::fromStdString(xl::formatNumber(value, std::string_view(code.constData(), code.size())));
}

} // namespace model
