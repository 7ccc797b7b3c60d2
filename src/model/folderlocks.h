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

// The lock a program holds on the period folder it has open. Two programs on one period
// would each write the settings, the lists and the profiles at exit, the last one over
// the other's changes: a second program is refused the period.
class PeriodLock final {
public:
    // Throws Error(PeriodInUse) naming the folder and who holds it (the program, its
    // process, its computer) when a live program does; a lock its ended process left
    // behind is taken over. A lock that cannot be taken over for another reason is
    // refused as the output folders' is, told as what it is. A folder that cannot hold
    // a lock (not writable, with no lock there or an ended program's) is opened without
    // one: nothing of it can be written over then.
    explicit PeriodLock(const QString &periodFolder);
    PeriodLock(const PeriodLock &) = delete;
    PeriodLock &operator=(const PeriodLock &) = delete;

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace model
