#pragma once
// The locks a run holds on the folders it writes into, so that two runs (two programs,
// or the program and a command-line run) never leave a set of outputs made of both.

#include <QLockFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace model {

class FolderLocks final {
public:
    // Locks the folder of each of `files`, making a folder that is not there yet. Throws
    // Error(OutputFolderInUse) naming the folder and the process that holds it when
    // another run holds one; nothing is held then. A folder that cannot be locked for
    // another reason (it cannot be written) is left to the save to report.
    explicit FolderLocks(const QStringList &files);
    FolderLocks(const FolderLocks &) = delete;
    FolderLocks &operator=(const FolderLocks &) = delete;

private:
    std::vector<std::unique_ptr<QLockFile>> m_locks;
};

} // namespace model
