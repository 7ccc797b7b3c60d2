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

// What a lock guards, in the words that refuse it to a live holder: on this computer
// (details: the folder, the program, its process, its computer) and on another one (the
// same and the lock file). `freeWhereUnwritable`: a folder that cannot be written needs
// no lock, nothing in it can be written over; a run into it, though, would only fail
// later, so its refusal tells why now.
struct LockUse {
    Fault inUse;
    Fault inUseElsewhere;
    bool freeWhereUnwritable;
};
const LockUse kOutputFolderUse{Fault::OutputFolderInUse, Fault::OutputFolderInUseElsewhere, false};
const LockUse kPeriodUse{Fault::PeriodInUse, Fault::PeriodInUseElsewhere, true};

// What stands at the lock's name when it is no plain file.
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

// A lock left on this computer by a program that no longer runs.
bool leftByEndedProgram(const QLockFile &lock)
{
    qint64 pid = 0;
    QString host, program;
    return lock.getLockInfo(&pid, &host, &program) && (host.isEmpty() || host == QSysInfo::machineHostName())
        && !processRuns(pid);
}

// The lock of `folder` at `file` that was not taken, told as what it is: another run's
// here or on another computer, a dead run's that cannot be removed, or no lock at all.
[[noreturn]] void refuse(const QString &folder, const QString &file, const QLockFile &lock, const LockUse &use)
{
    const QString shownFolder = QDir::toNativeSeparators(folder);
    const QString shownFile = QDir::toNativeSeparators(file);
    qint64 pid = 0;
    QString host, program;
    if (!lock.getLockInfo(&pid, &host, &program))
        throw Error(Fault::OutputFolderLockNotALock, {shownFolder, errorText(Fault::LockNameNotALock), shownFile});
    const QStringList who{shownFolder, program.isEmpty() ? QStringLiteral("?") : program, QString::number(pid)};
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        throw Error(use.inUseElsewhere, who + QStringList{host, shownFile});
    if (!processRuns(pid)) {
        // Qt takes over a dead run's lock by removing it: that failed, so the folder
        // cannot be written.
        const int why = ::access(QFile::encodeName(folder).constData(), W_OK) == 0 ? EPERM : errno;
        throw Error(Fault::OutputFolderLockStale, who + QStringList{systemReasonText(why), shownFile});
    }
    throw Error(use.inUse, who + QStringList{QSysInfo::machineHostName()});
}

// Takes the lock `name` of `folder`. A lock left by a process that ended without removing
// it is taken over; one of a live process never. Null when no lock can be made there (a
// folder that cannot be written); anything else that keeps the lock is refused.
std::unique_ptr<QLockFile> takeLock(const QString &folder, const QString &name, const LockUse &use)
{
    const QString file = QDir(folder).filePath(name);
    // Qt's lock would take a folder or a link there for a lock no run ever gives back,
    // and would wait for ever reading a pipe.
    if (const std::optional<QString> what = notAPlainFile(file))
        throw Error(Fault::OutputFolderLockNotALock,
                    {QDir::toNativeSeparators(folder), *what, QDir::toNativeSeparators(file)});
    auto lock = std::make_unique<QLockFile>(file);
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return lock;
    if (lock->error() != QLockFile::LockFailedError)
        return nullptr;
    // Qt removes an ended program's lock to take it over: that failed, so the folder cannot
    // be written, as where no lock can be made at all.
    if (use.freeWhereUnwritable && leftByEndedProgram(*lock))
        return nullptr;
    refuse(folder, file, *lock, use);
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
    // A refusal leaves the constructor, which gives back every lock taken so far.
    for (const QString &folder : folders) {
        if (!QDir().mkpath(folder))
            continue;
        if (auto lock = takeLock(folder, kLockName, kOutputFolderUse))
            m_locks.push_back(std::move(lock));
    }
}

PeriodLock::PeriodLock(const QString &periodFolder)
{
    if (QDir().mkpath(periodFolder))
        m_lock = takeLock(periodFolder, kPeriodLockName, kPeriodUse);
}

} // namespace model
