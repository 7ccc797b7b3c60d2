#pragma once
// A number shown as a spreadsheet shows it under a number format ("0.00", "# ##0,0",
// literal text); the windows use it where a format is a setting.

#include <QString>

namespace model {

// An empty format is the general format.
QString FormatNumber(double value, const QString &format);

} // namespace model
