// Two runs writing into one folder at once left a set of outputs from both: a run
// holds a lock on each output folder while it lasts, and a second run (another
// process) is refused, naming the folder and the process, before anything is read or
// written. Reports written by openpyxl; the total is the test's own arithmetic.

#include "engine_testutil.h"

#include "model/error.h"

#include "common/testfiles.h"

#include <QFileInfo>
#include <QDir>
#include <QLockFile>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace enginetest;

namespace {

// Another process that takes the folder's lock and holds it until told to end, then
// ends without giving it back, as a run that was killed would.
class LockingProcess {
public:
    explicit LockingProcess(const QString &lockFile)
    {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            QLockFile lock(lockFile);
            const char locked = lock.tryLock(0) ? 'y' : 'n';
            (void)!::write(ready[1], &locked, 1);
            char done = 0;
            (void)!::read(release[0], &done, 1);
            ::_exit(0); // the lock file stays behind
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char locked = 0;
        m_locked = ::read(ready[0], &locked, 1) == 1 && locked == 'y';
        ::close(ready[0]);
    }
    ~LockingProcess() { end(); }
    bool locked() const { return m_locked; }
    pid_t pid() const { return m_pid; }
    void end()
    {
        if (m_release >= 0) {
            ::close(m_release);
            m_release = -1;
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_locked = false;
};

TEST(OutputFolderLock, ASecondRunIntoAFolderAnotherProcessWritesIsRefusedAndChangesNothing)
{
    TestPeriod period;
    period.addReport("a.xlsx", "xlsx", QStringLiteral("Община Първа")).sheet(kTB).set(14, 15, 100);
    period.write();
    engine::ConvertOptions o = period.options();
    const QString out = period.dir + "/out";
    o.output(engine::Output::Control) = {.write = true, .file = out + "/control.xls"};
    ASSERT_TRUE(QDir().mkpath(out));
    testfiles::writeAll(o.output(engine::Output::Consolidated).file, "the run before");
    LockingProcess other(out + "/.TarselX.lock");
    ASSERT_TRUE(other.locked());
    const QStringList before = testfiles::everythingUnder(out);
    {
        model::FindingsRecorder findings;
        engine::TConvertThread run(o, findings);
        run.Execute();
        // Qt names the program by its file when it was given no name
        const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', -1);
        EXPECT_EQ(run.errorMessage().toStdString(),
                  model::errorText(model::Fault::OutputFolderInUse,
                                   {out, program, QString::number(other.pid())})
                      .toStdString());
        EXPECT_EQ(testfiles::everythingUnder(out), before);
        EXPECT_EQ(testfiles::readAll(o.output(engine::Output::Consolidated).file), "the run before");
    }

    // The other process ended without giving the lock back: its lock is taken over.
    other.end();
    model::FindingsRecorder findings;
    engine::TConvertThread run(o, findings);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());
    EXPECT_EQ(peerCells(o.output(engine::Output::Consolidated).file, {kTB}).at({kTB, 14, 15}).toDouble(), 100);
    // and given back at the end
    EXPECT_EQ(testfiles::everythingUnder(out), (QStringList{"consolidated.xls", "control.xls"}));
}

} // namespace
