#include "model/cachestamps.h"

#include "model/filehelpers.h"
#include "model/textfile.h"

#include <QFile>
#include <QFileInfo>

namespace model {

QString cacheStampsFileOf(const QString &digestPath)
{
    const qsizetype dot = digestPath.lastIndexOf(u'.');
    const qsizetype slash = digestPath.lastIndexOf(u'/');
    const QString base = dot > slash ? digestPath.left(dot) : digestPath;
    const qsizetype nameStart = slash + 1;
    return FileInFolder(base.left(nameStart), base.mid(nameStart) + QStringLiteral(".stamps"));
}

CacheStamps readCacheStamps(const QString &digestPath)
{
    CacheStamps stamps;
    if (!QFileInfo::exists(digestPath))
        return stamps;
    stamps.exists = true;
    const QStringList digest = readTextLines(digestPath).lines;
    if (digest.isEmpty())
        return stamps;
    stamps.templateMd5 = digest.front().trimmed();
    const QString stampsPath = cacheStampsFileOf(digestPath);
    if (!QFileInfo::exists(stampsPath))
        return stamps;
    for (const QString &raw : readTextLines(stampsPath).lines) {
        const QString line = raw.trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            stamps.byFile[line.left(eq)] = line;
    }
    return stamps;
}

namespace {

// A file that already holds these lines is left as it is, its date and all: a copy of the
// program, a backup or a synchronised folder would otherwise take an unchanged digest
// for a new one.
void writeUnlessSame(const QString &path, const QStringList &lines)
{
    if (QFileInfo(path).isFile() && readTextLines(path).lines == lines)
        return;
    writeTextLines(path, lines, encodingHolding(lines));
}

} // namespace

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

void writeCacheStamps(const QString &digestPath, const CacheStamps &stamps, const QStringList &fileOrder)
{
    QStringList lines = cacheStampLines(stamps, fileOrder);
    // The stamps first: a digest written without them would pass caches built for
    // other settings as current.
    writeUnlessSame(cacheStampsFileOf(digestPath), lines.mid(1));
    writeUnlessSame(digestPath, {lines.front()});
}

void dropCacheStamps(const QString &digestPath)
{
    QFile::remove(digestPath);
    QFile::remove(cacheStampsFileOf(digestPath));
}

} // namespace model
