#pragma once
// Helpers of the model tests: the common file helpers and text in Windows-1251.

#include "common/testfiles.h"

#include <QByteArray>
#include <QString>

namespace model::testutil {

using testfiles::readAll;
using testfiles::writeAll;
// Text in Windows-1251.
QByteArray cp1251(const QString &text);

} // namespace model::testutil
