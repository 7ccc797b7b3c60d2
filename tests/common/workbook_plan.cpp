#include "workbook_plan.h"

#include "peers.h"
#include "testfiles.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

namespace testpeers {

SheetPlan &BookPlan::sheet(const QString &name)
{
    for (SheetPlan &s : sheets)
        if (s.name == name)
            return s;
    sheets.push_back({name, {}, {}});
    return sheets.back();
}

void writeWorkbooks(const std::vector<BookPlan> &books, const QString &workDir, const precondition::Where &where)
{
    static std::atomic_int planCounter = 0;
    QJsonArray list;
    for (const BookPlan &book : books) {
        QJsonArray sheets;
        for (const SheetPlan &s : book.sheets)
            sheets.append(QJsonObject{{"name", s.name}, {"cells", s.cells}, {"unlocked", s.unlocked}});
        list.append(QJsonObject{{"path", book.path}, {"format", book.format}, {"sheets", sheets}});
    }
    const QString planPath = QDir(workDir).filePath(QStringLiteral("books-%1.json").arg(++planCounter));
    testfiles::writeAll(planPath, QJsonDocument(QJsonObject{{"workbooks", list}}).toJson(), where);
    runPythonFile(QStringLiteral(TARSELX_SOURCE_DIR "/tests/common/write_workbooks.py"), {planPath}, where);
}

} // namespace testpeers
