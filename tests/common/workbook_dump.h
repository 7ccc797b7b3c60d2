#pragma once
// Output workbooks read back by independent readers: /usr/bin/python3 with xlrd (.xls)
// or openpyxl (.xlsx, formulas and cached values), through report_dump.py.

#include "precondition.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>

namespace testpeers {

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

// The workbooks as report_dump.py reads them, one interpreter start for them all; when
// the script fails, the current test ends there.
std::map<QString, Dump> dumpWorkbooks(const QStringList &paths,
                                      const precondition::Where &where = precondition::Where::current());

} // namespace testpeers
