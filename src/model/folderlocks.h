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
    // another run holds one, and an error that says what to do when a lock cannot be
    // taken over (another computer's, a dead run's in a folder that cannot be written,
    // something else standing at the lock's name); nothing is held then. A folder that
    // cannot be locked for another reason (it cannot be written) is left to the save.
    explicit FolderLocks(const QStringList &files);
    FolderLocks(const FolderLocks &) = delete;
    FolderLocks &operator=(const FolderLocks &) = delete;

private:
    std::vector<std::unique_ptr<QLockFile>> m_locks;
};

} // namespace model
