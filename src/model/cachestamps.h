#pragma once
// The stamp file of a period folder's template caches: its first line is the MD5 of
// the template the caches were built from, each further line "<cache file>=..." says
// what one cache was built with, so a cache is reused only while its line still matches.

#include <QString>
#include <QStringList>

#include <map>

namespace model {

struct CacheStamps {
    bool exists = false; // the file was there
    QString templateMd5;
    std::map<QString, QString> byFile; // cache file name -> its whole stamp line
};

// A missing file gives empty stamps. Throws Error when the file exists but cannot be read.
CacheStamps readCacheStamps(const QString &path);
// The file's lines: the MD5, then the stamps of the files of `fileOrder` that have one.
QStringList cacheStampLines(const CacheStamps &stamps, const QStringList &fileOrder);
void writeCacheStamps(const QString &path, const CacheStamps &stamps, const QStringList &fileOrder);

} // namespace model
