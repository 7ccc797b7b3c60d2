#pragma once
// Helpers of the model tests: files in temporary folders and the peer programs that
// make fixtures nobody here wrote.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace model::testutil {

QByteArray readAll(const QString &path);
void writeAll(const QString &path, const QByteArray &bytes);
// Text in Windows-1251.
QByteArray cp1251(const QString &text);
// Runs /usr/bin/python3 with `script` and `args`; returns false (and prints its output)
// when it fails.
bool runPython(const QString &script, const QStringList &args = {});

} // namespace model::testutil
