#pragma once
// Text rules of the report check.

#include <QString>

namespace model {

// Without blanks and control characters at both ends.
QString TrimControl(const QString &text);
// Only the Latin capitals A to Z become small letters; Cyrillic stays as it is.
QString LowerLatinCapitals(const QString &text);

} // namespace model
