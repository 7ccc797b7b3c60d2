// Two runs writing into one folder at once left a set of outputs from both: a run
// holds a lock on each output folder while it lasts, and a second run (another
// process) is refused, naming the folder and the process, before anything is read or
// written. Reports written by openpyxl; the total is the test's own arithmetic.

#include "engine_testutil.h"

#include "engine/output_writers.h"
#include "model/error.h"
#include "model/folderlocks.h"

#include "common/testfiles.h"
#include "common/workbook_dump.h"

#include <QCoreApplication>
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

// Qt names the program by its file when it was given no name.
QString thisProgram()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', -1);
}

// A period of one report whose trial balance holds `amount`, written into `out`.
engine::ConvertOptions oneReportInto(TestPeriod &period, const QString &org, double amount, const QString &out)
{
    period.addReport("a.xlsx", "xlsx", org).sheet(kTB).set(14, 15, amount);
    period.write();
    engine::ConvertOptions o = period.options();
    o.output(engine::Output::Consolidated).file = out + "/consolidated.xls";
    o.output(engine::Output::Control) = {.write = true, .file = out + "/control.xls"};
    return o;
}

// The folder is locked while the run writes, not only checked when it starts: a second
// run started while the first writes (here between the filled template and the control
// document) is refused and writes nothing, and the outputs are all the first run's.
TEST(OutputFolderLock, ASecondRunWhileTheFirstWritesIsRefusedAndTheOutputsAreAllTheFirsts)
{
    TestPeriod firstPeriod, secondPeriod;
    QTemporaryDir outDir;
    const QString out = outDir.path();
    const engine::ConvertOptions first = oneReportInto(firstPeriod, QStringLiteral("Община Първа"), 100, out);
    const engine::ConvertOptions second = oneReportInto(secondPeriod, QStringLiteral("Община Втора"), 7, out);

    model::FindingsRecorder findings, secondFindings;
    engine::TConvertThread run(first, findings);
    engine::TConvertThread secondRun(second, secondFindings);
    bool secondTried = false;
    run.setOutputWriter([&](engine::ConsolidationResult &result, engine::ReportStatus &status) {
        const QStringList before = testfiles::everythingUnder(out);
        EXPECT_EQ(before, (QStringList{".TarselX.lock", "consolidated.xls"}));
        secondRun.Execute();
        secondTried = true;
        EXPECT_EQ(testfiles::everythingUnder(out), before);
        return engine::WriteAllOutputs(result, first, status, findings);
    });
    run.Execute();
    ASSERT_TRUE(secondTried);
    EXPECT_EQ(secondRun.errorMessage().toStdString(),
              model::errorText(model::Fault::OutputFolderInUse,
                               {out, thisProgram(), QString::number(QCoreApplication::applicationPid())})
                  .toStdString());
    ASSERT_EQ(run.errorMessage(), QString());
    EXPECT_EQ(testfiles::everythingUnder(out), (QStringList{"consolidated.xls", "control.xls"}));
    EXPECT_EQ(peerCells(first.output(engine::Output::Consolidated).file, {kTB}).at({kTB, 14, 15}).toDouble(), 100);
    const QString control = first.output(engine::Output::Control).file;
    const testpeers::Dump dump = testpeers::dumpWorkbooks({control})[control];
    const QString tb = first.settings.sheet(model::SheetKind::TrialBalance).name;
    QStringList texts;
    for (const QString &cell : dump.filledCells(tb))
        texts << dump.text(tb, cell);
    EXPECT_TRUE(texts.contains(QStringLiteral("Община Първа"))) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Община Втора"))) << texts.join(" | ").toStdString();
}

// A finished run leaves its folders free while the user reads its findings: another run
// (another program, or the next F9) was refused with "в момента записва друга обработка"
// while nothing ran.
TEST(OutputFolderLock, TheFoldersAreFreeOnceTheRunHasWrittenWhileItsFindingsAreShown)
{
    TestPeriod firstPeriod, secondPeriod;
    QTemporaryDir outDir;
    const QString out = outDir.path();
    const engine::ConvertOptions first = oneReportInto(firstPeriod, QStringLiteral("Община Първа"), 100, out);
    const engine::ConvertOptions second = oneReportInto(secondPeriod, QStringLiteral("Община Втора"), 7, out);

    class FindingsWindow final : public engine::IConvertHost {
    public:
        void ShowStatus(model::ILargeStatusSource &, const QString &) override {}
        void FinishConversion() override { whileShown(); }
        QString AskOutputFileName(const QString &) override { return {}; }
        std::function<void()> whileShown;
    } host;
    QString secondError = QStringLiteral("not run");
    host.whileShown = [&] {
        model::FindingsRecorder findings;
        engine::TConvertThread next(second, findings);
        next.Execute();
        secondError = next.errorMessage();
    };
    model::FindingsRecorder findings;
    engine::TConvertThread run(first, findings, nullptr, &host);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());
    EXPECT_EQ(secondError.toStdString(), "");
    EXPECT_EQ(peerCells(first.output(engine::Output::Consolidated).file, {kTB}).at({kTB, 14, 15}).toDouble(), 7);
}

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
        EXPECT_EQ(run.errorMessage().toStdString(),
                  model::errorText(model::Fault::OutputFolderInUse,
                                   {out, thisProgram(), QString::number(other.pid())})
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
