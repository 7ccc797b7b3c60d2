#pragma once
// Runs the independent readers (xlrd, openpyxl, LibreOffice) over what the .xls writer
// produced and hands their findings back as JSON.

#include "xl/io.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <string>

namespace biffpeer {

inline std::string saveTemp(const QTemporaryDir &dir, const std::string &name, const std::string &bytes)
{
    const QString path = dir.filePath(QString::fromStdString(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path.toStdString();
}

// Runs a Python script with Debian's interpreter; the script prints one JSON document.
inline QJsonDocument runPython(const std::string &script, const QStringList &args, std::string *errors = nullptr)
{
    QProcess p;
    QStringList all{"-c", QString::fromStdString(script)};
    all += args;
    p.start("/usr/bin/python3", all);
    p.waitForFinished(120000);
    const QByteArray out = p.readAllStandardOutput();
    if (errors)
        *errors = p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(out);
}

// Converts files with LibreOffice into `dir` as `format` (xlsx, ...); returns false on failure.
inline bool convertWithLibreOffice(const QString &file, const QString &outDir, const QString &format)
{
    const QString profile = QDir::temp().filePath("tarselx-lo-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
    QProcess p;
    p.start("soffice", {"-env:UserInstallation=file://" + profile, "--headless", "--norestore", "--convert-to",
                        format, "--outdir", outDir, file});
    const bool ok = p.waitForFinished(180000) && p.exitCode() == 0;
    QDir(profile).removeRecursively();
    return ok;
}

// Opens a workbook in LibreOffice through UNO and prints, per sheet, every non-empty
// cell: its formula as LibreOffice decoded it, the value LibreOffice shows from the
// file, and the value after LibreOffice recalculated everything itself.
inline const char *kLibreOfficeDump = R"PY(
import sys, os, json, time, subprocess, uno
from com.sun.star.beans import PropertyValue
path, profile = sys.argv[1], sys.argv[2]
pipe = "tarselx%d" % os.getpid()
proc = subprocess.Popen(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                         "--invisible", "--accept=pipe,name=%s;urp;" % pipe],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
ctx = None
for i in range(300):
    try:
        ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        break
    except Exception:
        time.sleep(0.1)
def value(cell):
    t = cell.Type.value
    if t == "EMPTY":
        return None
    if cell.getError():
        return "#ERR%d" % cell.getError()
    if t == "TEXT" or (t == "FORMULA" and cell.FormulaResultType2 == 2):
        return cell.getString()
    return cell.getValue()
def dump():
    sheets = []
    for i in range(doc.Sheets.Count):
        sh = doc.Sheets.getByIndex(i)
        cur = sh.createCursor(); cur.gotoEndOfUsedArea(False)
        end = cur.RangeAddress
        cells = {}
        for r in range(end.EndRow + 1):
            for c in range(end.EndColumn + 1):
                cell = sh.getCellByPosition(c, r)
                if cell.Type.value == "EMPTY":
                    continue
                d = {"value": value(cell), "locked": cell.CellProtection.IsLocked}
                if cell.Type.value == "FORMULA":
                    d["formula"] = cell.getFormula()
                fmt = doc.NumberFormats.getByKey(cell.NumberFormat)
                d["format"] = fmt.FormatString if fmt else ""
                d["bold"] = cell.CharWeight > 100
                urls = []
                e = cell.getTextFields().createEnumeration()
                while e.hasMoreElements():
                    urls.append(e.nextElement().URL)
                if urls:
                    d["urls"] = urls
                cur = sh.createCursorByRange(cell)
                cur.collapseToMergedArea()
                a = cur.RangeAddress
                if a.EndRow > a.StartRow or a.EndColumn > a.StartColumn:
                    d["merge"] = [a.StartRow, a.StartColumn, a.EndRow, a.EndColumn]
                cells["%d,%d" % (r, c)] = d
        widths = [sh.Columns.getByIndex(c).Width for c in range(8)]
        ps = doc.StyleFamilies.getByName("PageStyles").getByName(sh.PageStyle)
        content = ps.RightPageHeaderContent
        header = content.getCenterText().getString() if ps.HeaderIsOn else ""
        sheets.append({"name": sh.Name, "cells": cells, "protected": sh.isProtected(), "widths": widths,
                       "header": header, "landscape": ps.IsLandscape})
    return sheets
desktop = None
try:
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    hidden = PropertyValue(); hidden.Name = "Hidden"; hidden.Value = True
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0, (hidden,))
    out = {"asLoaded": dump()}
    doc.calculateAll()
    out["recalculated"] = dump()
    doc.close(True)
finally:
    # the office started here never outlives the script
    try:
        desktop.terminate()
    except Exception:
        pass
    try:
        proc.wait(timeout=30)
    except Exception:
        proc.kill()
print(json.dumps(out))
)PY";

inline QJsonObject libreOfficeDump(const std::string &path, std::string *errors = nullptr)
{
    QTemporaryDir profile;
    return runPython(kLibreOfficeDump, {QString::fromStdString(path), profile.path()}, errors).object();
}

} // namespace biffpeer
