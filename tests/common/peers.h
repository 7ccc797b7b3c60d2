#pragma once
// The peer programs of the tests: /usr/bin/python3 (openpyxl, xlrd, xlwt) and
// LibreOffice (libreoffice.h), which write fixtures and read outputs back independently
// of our code, and the tools a test needs beside them (7z, pdftotext).

#include "precondition.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testpeers {

// Runs a program and returns its standard output; when it fails, the current test ends
// there with how it ended and what it printed.
QByteArray run(const QString &program, const QStringList &args,
               const precondition::Where &where = precondition::Where::current());
// The same with /usr/bin/python3 and a script text; arguments are in sys.argv[1:].
QByteArray runPython(const QString &script, const QStringList &args = {},
                     const precondition::Where &where = precondition::Where::current());
// The same with a script file.
QByteArray runPythonFile(const QString &scriptFile, const QStringList &args = {},
                         const precondition::Where &where = precondition::Where::current());

} // namespace testpeers
