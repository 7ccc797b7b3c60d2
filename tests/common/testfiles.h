#pragma once
// Files of the tests: whole files read and written, and what a folder holds.

#include "precondition.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>

namespace testfiles {

// The file's bytes; empty when it cannot be read.
QByteArray readAll(const QString &path);
// Writes the file whole; when it cannot, the current test ends there.
void writeAll(const QString &path, const QByteArray &bytes,
              const precondition::Where &where = precondition::Where::current());
// Every entry below `folder` (links and special files too), relative to it, sorted.
QStringList everythingUnder(const QString &folder);
// The files directly in `folder` (not below) with their bytes, by name.
std::map<QString, QByteArray> filesOf(const QString &folder);

} // namespace testfiles
