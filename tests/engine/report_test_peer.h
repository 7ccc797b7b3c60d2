#pragma once
// Reading the output workbooks back through independent readers: /usr/bin/python3 with
// xlrd (.xls) or openpyxl (.xlsx, formulas and cached values), and LibreOffice.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace reporttest {

// One workbook as report_dump.py gives it.
class Dump {
public:
    Dump() = default;
    explicit Dump(QJsonObject root) : m_root(std::move(root)) {}

    QString error() const { return m_root.value("error").toString(); }
    QStringList sheetNames() const
    {
        QStringList names;
        for (const QJsonValue &s : m_root.value("sheets").toArray())
            names.append(s.toObject().value("name").toString());
        return names;
    }
    QString active() const { return m_root.value("active").toString(); }
    QJsonObject sheet(const QString &name) const
    {
        for (const QJsonValue &s : m_root.value("sheets").toArray())
            if (s.toObject().value("name").toString() == name)
                return s.toObject();
        return {};
    }
    bool hasSheet(const QString &name) const { return sheetNames().contains(name); }
    // The cell's entry; empty when the reader has no record of it.
    QJsonObject cell(const QString &sheetName, const QString &ref) const
    {
        return sheet(sheetName).value("cells").toObject().value(ref).toObject();
    }
    // Null for an empty cell and for one the reader has no record of.
    QJsonValue value(const QString &sheetName, const QString &ref) const
    {
        const QJsonValue v = cell(sheetName, ref).value("v");
        return v.isUndefined() ? QJsonValue() : v;
    }
    QString text(const QString &sheetName, const QString &ref) const { return value(sheetName, ref).toString(); }
    QStringList merges(const QString &sheetName) const
    {
        QStringList list;
        for (const QJsonValue &m : sheet(sheetName).value("merges").toArray())
            list.append(m.toString());
        list.sort();
        return list;
    }
    QJsonObject link(const QString &sheetName, const QString &ref) const
    {
        return sheet(sheetName).value("links").toObject().value(ref).toObject();
    }
    // Cells that hold a value (text, number, Boolean, error).
    QStringList filledCells(const QString &sheetName) const
    {
        QStringList refs;
        const QJsonObject cells = sheet(sheetName).value("cells").toObject();
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            const QJsonValue v = it.value().toObject().value("v");
            if (!v.isNull() && !(v.isString() && v.toString().isEmpty()))
                refs.append(it.key());
        }
        refs.sort();
        return refs;
    }

private:
    QJsonObject m_root;
};

inline QString sourceDir() { return QStringLiteral(TARSELX_SOURCE_DIR); }

// Dumps many workbooks in one interpreter start.
inline std::map<QString, Dump> dumpWorkbooks(const QStringList &paths)
{
    std::map<QString, Dump> dumps;
    if (paths.isEmpty())
        return dumps;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{sourceDir() + QStringLiteral("/tests/engine/report_dump.py")} + paths);
    EXPECT_TRUE(python.waitForFinished(600000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject all = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (auto it = all.begin(); it != all.end(); ++it)
        dumps[it.key()] = Dump(it.value().toObject());
    return dumps;
}

// Converts the workbooks to .xlsx with LibreOffice into `outDir` (same base names);
// returns the converted paths in the order given.
inline QStringList convertWithLibreOffice(const QStringList &paths, const QString &outDir)
{
    QDir().mkpath(outDir);
    const QString profile = QDir::temp().filePath(QStringLiteral("tarselx-lo-") + QUuid::createUuid().toString(QUuid::Id128));
    QProcess soffice;
    soffice.start(QStringLiteral("soffice"), QStringList{QStringLiteral("-env:UserInstallation=file://") + profile,
                                                         QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                                         QStringLiteral("--convert-to"), QStringLiteral("xlsx"),
                                                         QStringLiteral("--outdir"), outDir} +
                                                 paths);
    EXPECT_TRUE(soffice.waitForFinished(600000));
    EXPECT_EQ(soffice.exitCode(), 0) << soffice.readAllStandardError().toStdString();
    QDir(profile).removeRecursively();
    QStringList converted;
    for (const QString &path : paths)
        converted.append(QDir(outDir).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".xlsx")));
    return converted;
}

} // namespace reporttest
