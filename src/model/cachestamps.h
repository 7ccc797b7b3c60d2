#pragma once
// The stamps of a period folder's template caches. The digest file ("template.md5",
// "template_s.md5") holds one line, the MD5 of the template the caches were built
// from, as every copy of the program writes and reads it. What each cache was built
// with goes into a file of our own beside it ("template.stamps"): one line
// "<cache file>=..." per cache, so a cache is reused only while its line still matches.

#include <QString>
#include <QStringList>

#include <map>

namespace model {

struct CacheStamps {
    bool exists = false; // the digest file was there
    QString templateMd5;
    std::map<QString, QString> byFile; // cache file name -> its whole stamp line

    bool operator==(const CacheStamps &) const = default;
};

// The file of per-cache stamps that goes with a digest file: "x/template_s.md5" ->
// "x/template_s.stamps".
QString cacheStampsFileOf(const QString &digestPath);

// A missing digest file gives empty stamps. Throws Error when a file exists but cannot
// be read.
CacheStamps readCacheStamps(const QString &digestPath);
// The stamp lines of the files of `fileOrder` that have one, after the MD5.
QStringList cacheStampLines(const CacheStamps &stamps, const QStringList &fileOrder);
// Writes the digest file (the MD5 alone) and the stamps file beside it, each only when
// its text changes.
void writeCacheStamps(const QString &digestPath, const CacheStamps &stamps, const QStringList &fileOrder);
// Removes both files, so that every cache goes stale.
void dropCacheStamps(const QString &digestPath);

} // namespace model
