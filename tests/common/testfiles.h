#pragma once
// Files of the tests: whole files read and written, and what a folder holds.

#include "precondition.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <ostream>

namespace testfiles {

// The file's bytes; empty when it cannot be read.
QByteArray readAll(const QString &path);
// Writes the file whole; when it cannot, the current test ends there.
void writeAll(const QString &path, const QByteArray &bytes,
              const precondition::Where &where = precondition::Where::current());
// Every entry below `folder` (links and special files too), relative to it, sorted.
QStringList everythingUnder(const QString &folder);
// The files directly in `folder` (not below) with their bytes, by name.
std::map<QString, QByteArray> filesOf(const QString &folder);

// A file as it stands on disk: any write, even of the same bytes and even one that puts
// a new file in its place, gives another identity. All zero when there is no file.
struct FileIdentity {
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileIdentity &) const = default;
};
FileIdentity identityOf(const QString &path);
inline void PrintTo(const FileIdentity &id, std::ostream *os)
{
    *os << "inode " << id.inode << ", modified " << id.modifiedNs << " ns";
}

} // namespace testfiles
