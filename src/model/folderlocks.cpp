#include "model/folderlocks.h"

#include "model/error.h"
#include "model/filehelpers.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace model {

namespace {

// Hidden by its leading dot from the scan and from folder views.
const QString kLockName = QStringLiteral(".TarselX.lock");

} // namespace

FolderLocks::FolderLocks(const QStringList &files)
{
    QStringList folders;
    for (const QString &file : files)
        if (!file.isEmpty())
            folders << SameFileKey(QFileInfo(file).absolutePath());
    folders.removeDuplicates();
    // The folders that are there first: a run refused by one of them has made no folder.
    std::stable_partition(folders.begin(), folders.end(), [](const QString &f) { return QFileInfo(f).isDir(); });
    for (const QString &folder : folders) {
        if (!QDir().mkpath(folder))
            continue;
        auto lock = std::make_unique<QLockFile>(folder + u'/' + kLockName);
        // A lock left by a run that ended without removing it (its process is gone) is
        // taken over; one of a live process is never.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            m_locks.push_back(std::move(lock));
            continue;
        }
        if (lock->error() != QLockFile::LockFailedError)
            continue;
        qint64 pid = 0;
        QString host, program;
        lock->getLockInfo(&pid, &host, &program);
        m_locks.clear();
        throw Error(Fault::OutputFolderInUse,
                    {QDir::toNativeSeparators(folder), program.isEmpty() ? QStringLiteral("?") : program,
                     QString::number(pid)});
    }
}

} // namespace model
