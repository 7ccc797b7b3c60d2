// A folder lock that cannot be taken over is told as what it is, with what to do: a run
// on another computer (its host named), a dead run's lock in a folder that cannot be
// written, or something else at the lock's name. All were told as a live run of
// "програма ?, процес 0", or as a live run of a process that was long gone; a pipe at the
// lock's name held the run for ever. The lock a program holds on its period is told the
// same way (it was told as a live program of the period in all but the folder, the link
// and the pipe). Expected texts are the catalogue's; the locks of other runs are written
// as Qt writes them (pid, program, host, one a line).

#include "model/error.h"
#include "model/folderlocks.h"

#include "common/error_of.h"
#include "common/small_disk.h"
#include "common/testfiles.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The number of a process that has ended.
qint64 endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

QByteArray qtLock(qint64 pid, const QString &program, const QString &host)
{
    return QByteArray::number(pid) + '\n' + program.toUtf8() + '\n' + host.toUtf8() + '\n';
}

TEST(FolderLocks, ALockThatCannotBeTakenOverIsToldAsWhatItIsAndNothingIsHeld)
{
    const qint64 ended = endedProcess();
    struct Case {
        const char *what;
        // Puts what stands at the lock's name into `folder`; false where the system does not let it.
        std::function<bool(const QString &folder, const QString &lock)> make;
        // `elsewhere`: the lock's own words for a live holder on another computer; `period`:
        // whether the period's lock is the one taken
        std::function<QString(const QString &folder, const QString &lock, model::Fault elsewhere, bool period)> told;
    } cases[] = {
        {"a run on another computer",
         [](const QString &, const QString &lock) {
             testfiles::writeAll(lock, qtLock(4242, "consolidate", "счетоводство-2"));
             return true;
         },
         [](const QString &folder, const QString &lock, model::Fault elsewhere, bool) {
             return model::errorText(elsewhere, {folder, "consolidate", "4242", QStringLiteral("счетоводство-2"), lock});
         }},
        {"a run that ended, in a folder that cannot be written",
         [ended](const QString &folder, const QString &lock) {
             testfiles::writeAll(lock, qtLock(ended, "tarselx", QSysInfo::machineHostName()));
             return ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
         },
         // A period nobody can write needs no lock: it opens as one without a lock does. A
         // run into such a folder is told why it cannot write before it reads anything.
         [ended](const QString &folder, const QString &lock, model::Fault, bool period) {
             if (period)
                 return QString();
             return model::errorText(model::Fault::OutputFolderLockStale,
                                     {folder, "tarselx", QString::number(ended), model::systemReasonText(EROFS), lock});
         }},
        {"a folder",
         [](const QString &, const QString &lock) { return QDir().mkdir(lock); },
         [](const QString &folder, const QString &lock, model::Fault, bool) {
             return model::errorText(model::Fault::OutputFolderLockNotALock,
                                     {folder, model::errorText(model::Fault::ReasonIsFolder), lock});
         }},
        {"a link to nothing",
         [](const QString &folder, const QString &lock) { return QFile::link(folder + "/gone", lock); },
         [](const QString &folder, const QString &lock, model::Fault, bool) {
             return model::errorText(model::Fault::OutputFolderLockNotALock,
                                     {folder, model::errorText(model::Fault::ReasonDanglingLink), lock});
         }},
        {"a pipe",
         [](const QString &, const QString &lock) { return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0; },
         [](const QString &folder, const QString &lock, model::Fault, bool) {
             return model::errorText(model::Fault::OutputFolderLockNotALock,
                                     {folder, model::errorText(model::Fault::LockNameNotPlainFile), lock});
         }},
        {"a file that is no lock",
         [](const QString &, const QString &lock) {
             testfiles::writeAll(lock, "");
             return true;
         },
         [](const QString &folder, const QString &lock, model::Fault, bool) {
             return model::errorText(model::Fault::OutputFolderLockNotALock,
                                     {folder, model::errorText(model::Fault::LockNameNotALock), lock});
         }},
    };
    struct Lock {
        const char *what;
        const char *name;
        std::function<void(const QString &folder)> take;
        model::Fault elsewhere;
        bool period;
    } locks[] = {
        {"the output folders' lock", ".TarselX.lock",
         [](const QString &folder) { model::FolderLocks held({folder + "/out/consolidated.xls", folder + "/a.xls"}); },
         model::Fault::OutputFolderInUseElsewhere, false},
        {"the period's lock", ".TarselX.period.lock", [](const QString &folder) { model::PeriodLock held(folder); },
         model::Fault::PeriodInUseElsewhere, true},
    };
    for (const Lock &l : locks) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(l.what) + ", " + c.what);
            testfiles::SmallDisk disk("size=64k");
            if (!disk.mounted())
                GTEST_SKIP() << "a disk of the test's own needs root";
            const QString folder = disk.path();
            const QString lock = folder + u'/' + QString::fromLatin1(l.name);
            if (!c.make(folder, lock)) {
                ADD_FAILURE() << "the case could not be made";
                continue;
            }
            const QStringList before = testfiles::everythingUnder(folder);
            EXPECT_EQ(testfiles::errorOf([&] { l.take(folder); }).toStdString(),
                      c.told(folder, lock, l.elsewhere, l.period).toStdString());
            EXPECT_EQ(testfiles::everythingUnder(folder), before) << "nothing made, nothing left locked";
        }
    }
}

} // namespace
