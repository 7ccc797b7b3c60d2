#include "model/cachestamps.h"

#include "model/textfile.h"

#include <QFileInfo>

namespace model {

CacheStamps readCacheStamps(const QString &path)
{
    CacheStamps stamps;
    if (!QFileInfo::exists(path))
        return stamps;
    stamps.exists = true;
    const QStringList lines = readTextLines(path).lines;
    if (lines.isEmpty())
        return stamps;
    stamps.templateMd5 = lines.front().trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            stamps.byFile[line.left(eq)] = line;
    }
    return stamps;
}

QStringList cacheStampLines(const CacheStamps &stamps, const QStringList &fileOrder)
{
    QStringList lines{stamps.templateMd5};
    for (const QString &file : fileOrder) {
        const auto it = stamps.byFile.find(file);
        if (it != stamps.byFile.end())
            lines.append(it->second);
    }
    return lines;
}

void writeCacheStamps(const QString &path, const CacheStamps &stamps, const QStringList &fileOrder)
{
    writeTextLines(path, cacheStampLines(stamps, fileOrder), TextEncoding::Windows1251);
}

} // namespace model
