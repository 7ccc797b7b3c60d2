#include "model/folderlocks.h"

#include "model/error.h"
#include "model/filehelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace model {

namespace {

// Hidden by their leading dot from the scan and from folder views. The period's lock has
// a name of its own: a run writing into the period folder locks it beside the program's.
const QString kLockName = QStringLiteral(".TarselX.lock");
const QString kPeriodLockName = QStringLiteral(".TarselX.period.lock");

struct LockHolder {
    QString program;
    qint64 pid = 0;
    QString host;
};

// Takes the lock `lockFile`. A lock left by a process that ended without removing it is
// taken over; one of a live process never: nullptr then, with who holds it. Also nullptr,
// without a holder, when the lock cannot be made at all (a folder that cannot be written).
std::unique_ptr<QLockFile> takeLock(const QString &lockFile, std::optional<LockHolder> &holder)
{
    auto lock = std::make_unique<QLockFile>(lockFile);
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return lock;
    if (lock->error() == QLockFile::LockFailedError) {
        LockHolder who;
        lock->getLockInfo(&who.pid, &who.host, &who.program);
        if (who.program.isEmpty())
            who.program = QStringLiteral("?");
        holder = who;
    }
    return nullptr;
}

// What stands at the lock's name when it is no plain file: Qt's lock would take a folder
// or a link there for another run's lock that no run ever gives back, and would wait
// for ever reading a pipe.
std::optional<QString> notAPlainFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || S_ISREG(st.st_mode))
        return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return errorText(Fault::ReasonIsFolder);
    if (S_ISLNK(st.st_mode) && ::stat(name.constData(), &st) != 0 && errno == ENOENT)
        return errorText(Fault::ReasonDanglingLink);
    return errorText(Fault::LockNameNotPlainFile);
}

bool processRuns(qint64 pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The lock of `folder` at `file` that was not taken, told as what it is: another run's
// here or on another computer, a dead run's that cannot be removed, or no lock at all.
[[noreturn]] void refuse(const QString &folder, const QString &file, const QLockFile &lock)
{
    const QString shownFolder = QDir::toNativeSeparators(folder);
    const QString shownFile = QDir::toNativeSeparators(file);
    qint64 pid = 0;
    QString host, program;
    if (!lock.getLockInfo(&pid, &host, &program))
        throw Error(Fault::OutputFolderLockNotALock, {shownFolder, errorText(Fault::LockNameNotALock), shownFile});
    const QStringList who{shownFolder, program.isEmpty() ? QStringLiteral("?") : program, QString::number(pid)};
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        throw Error(Fault::OutputFolderInUseElsewhere, who + QStringList{host, shownFile});
    if (!processRuns(pid)) {
        // Qt takes over a dead run's lock by removing it: that failed, so the folder
        // cannot be written.
        const int why = ::access(QFile::encodeName(folder).constData(), W_OK) == 0 ? EPERM : errno;
        throw Error(Fault::OutputFolderLockStale, who + QStringList{systemReasonText(why), shownFile});
    }
    throw Error(Fault::OutputFolderInUse, who);
}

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
        const QString file = folder + u'/' + kLockName;
        if (const std::optional<QString> what = notAPlainFile(file)) {
            m_locks.clear();
            throw Error(Fault::OutputFolderLockNotALock,
                        {QDir::toNativeSeparators(folder), *what, QDir::toNativeSeparators(file)});
        }
        auto lock = std::make_unique<QLockFile>(file);
        // A lock left by a run that ended without removing it (its process is gone) is
        // taken over; one of a live process is never.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            m_locks.push_back(std::move(lock));
            continue;
        }
        if (lock->error() != QLockFile::LockFailedError)
            continue;
        m_locks.clear();
        refuse(folder, file, *lock);
    }
}

PeriodLock::PeriodLock(const QString &periodFolder)
{
    if (!QDir().mkpath(periodFolder))
        return;
    // The same guard as the output folders': Qt would wait for ever reading a pipe there.
    const QString file = QDir(periodFolder).filePath(kPeriodLockName);
    if (const std::optional<QString> what = notAPlainFile(file))
        throw Error(Fault::OutputFolderLockNotALock,
                    {QDir::toNativeSeparators(periodFolder), *what, QDir::toNativeSeparators(file)});
    std::optional<LockHolder> holder;
    m_lock = takeLock(file, holder);
    if (holder)
        throw Error(Fault::PeriodInUse, {QDir::toNativeSeparators(periodFolder), holder->program,
                                         QString::number(holder->pid), holder->host});
}

} // namespace model
