#pragma once
// The text functions count and cut characters through QString, which holds text in
// UTF-16 units as the spreadsheet counts it.

#include "xl/formula/formula_eval_p.h"

#include <QString>

#include <string>

namespace xl::detail {

inline QString qs(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// A text result built in UTF-16; #VALUE! past kMaxTextLength, as textResult.
inline Operand qtext(const QString &s) { return textResult(s.toStdString()); }

} // namespace xl::detail
