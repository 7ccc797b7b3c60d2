#include "workbook_dump.h"

#include "peers.h"

#include <QJsonDocument>

namespace testpeers {

std::map<QString, Dump> dumpWorkbooks(const QStringList &paths, const precondition::Where &where)
{
    std::map<QString, Dump> dumps;
    if (paths.isEmpty())
        return dumps;
    const QJsonObject all =
        QJsonDocument::fromJson(runPythonFile(QStringLiteral(TARSELX_SOURCE_DIR "/tests/common/report_dump.py"), paths, where))
            .object();
    for (auto it = all.begin(); it != all.end(); ++it)
        dumps[it.key()] = Dump(it.value().toObject());
    return dumps;
}

} // namespace testpeers
