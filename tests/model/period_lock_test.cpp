// One program per period: the program holds a lock on the period folder while it has the
// period open, a second one is refused naming who holds it, and a lock left by a program
// that ended without giving it back (killed) is taken over.

#include "model/error.h"
#include "model/folderlocks.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(PeriodLock, ASecondProgramIsRefusedNamingTheHolderAndAKilledOnesLockIsTakenOver)
{
    QTemporaryDir programFolder;
    const QString period = QDir(programFolder.path()).filePath(QStringLiteral("2015"));
    {
        const model::PeriodLock first(period);
        try {
            const model::PeriodLock second(period);
            FAIL() << "two programs on one period";
        } catch (const model::Error &e) {
            EXPECT_EQ(e.fault(), model::Fault::PeriodInUse);
            const QString message = e.message();
            EXPECT_TRUE(message.contains(period)) << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("процес %1").arg(::getpid()))) << message.toStdString();
            EXPECT_TRUE(message.contains(QSysInfo::machineHostName())) << message.toStdString();
        }
        // Another period is another folder.
        EXPECT_NO_THROW(model::PeriodLock(QDir(programFolder.path()).filePath(QStringLiteral("2016"))));
    }
    EXPECT_NO_THROW(model::PeriodLock{period}) << "the lock outlived its program";

    // A program killed with the period open leaves its lock behind.
    const pid_t killed = ::fork();
    if (killed == 0) {
        QLockFile lock(QDir(period).filePath(QStringLiteral(".TarselX.period.lock")));
        ::_exit(lock.tryLock(0) ? 0 : 1); // the lock file stays behind
    }
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NO_THROW(model::PeriodLock{period}) << "a dead program's lock was not taken over";
}

} // namespace

// A pipe at the lock's name held the program's start for ever: Qt's lock reads it.
TEST(PeriodLock, APipeAtTheLocksNameIsRefusedNotWaitedOn)
{
    QTemporaryDir dir;
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral(".TarselX.period.lock"))).constData(), 0600), 0);
    try {
        model::PeriodLock lock(dir.path());
        FAIL() << "a pipe was taken for a lock";
    } catch (const model::Error &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("не може да бъде заключена"))) << e.message().toStdString();
    }
}
