#pragma once
// Files of the tests: whole files read and written, and what a folder holds.

#include "precondition.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

// A temporary folder removed with all it holds, names outside UTF-8 too (a Windows-1251
// name as a Windows archive leaves it): QTemporaryDir cannot name those to remove them,
// and leaves the whole folder behind.
class ByteNamedTemporaryDir {
public:
    ByteNamedTemporaryDir() { m_dir.setAutoRemove(false); }
    ByteNamedTemporaryDir(const ByteNamedTemporaryDir &) = delete;
    ByteNamedTemporaryDir &operator=(const ByteNamedTemporaryDir &) = delete;
    ~ByteNamedTemporaryDir() { remove(); }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Whether the folder is gone.
    bool remove();

private:
    QTemporaryDir m_dir;
};

} // namespace testfiles
