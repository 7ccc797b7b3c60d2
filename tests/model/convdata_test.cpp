#include "model/convdata.h"

#include <QElapsedTimer>

#include <atomic>
#include <functional>

#include <gtest/gtest.h>

using namespace model;

namespace {

// Writes the status fields in pairs that must always be seen together.
class CountingRun final : public TCustomConvertThread {
public:
    void RefreshStatus() override {}

protected:
    void run() override
    {
        for (int i = 1; i <= 20000 && !Terminated(); ++i)
            updateStatus([i](LargeStatus &s) {
                s.progress = i;
                s.subProgress = i;
                s.statusTop = QString::number(i);
            });
    }
};

} // namespace

TEST(ConvertThread, StatusIsReadAsAConsistentSnapshot)
{
    CountingRun run;
    run.start();
    int torn = 0;
    while (!run.isFinished()) {
        const LargeStatus s = run.StatusSnapshot();
        if (s.progress != s.subProgress || (s.progress != 0 && s.statusTop != QString::number(s.progress)))
            ++torn;
    }
    run.wait();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(run.StatusSnapshot().progress, 20000);
}

TEST(ConvertThread, CancelAsksTheRunToStop)
{
    CountingRun run;
    run.RequestCancel();
    EXPECT_TRUE(run.Terminated());
    run.start();
    run.wait();
    EXPECT_EQ(run.StatusSnapshot().progress, 0) << "a run cancelled before it started does no step";
}

namespace {

// Counts on, as an output writer does, without testing whether it should stop.
class WritingRun final : public TCustomConvertThread {
public:
    void RefreshStatus() override {}
    std::atomic_bool done = false;

protected:
    void run() override
    {
        while (!done)
            updateStatus([](LargeStatus &s) { ++s.progress; });
    }
};

bool waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 20000)
            return false;
        QThread::msleep(1);
    }
    return true;
}

} // namespace

// While "Да се прекъсне ли обработката?" is open a step that only shows its progress waits
// too: its counter stands still until the answer (the run waits for it), and the time
// the question was open on the run's clock is kept, to be left out of the run's time.
TEST(ConvertThread, ACounterStandsStillWhileTheStopQuestionIsOpen)
{
    std::atomic<qint64> clock = 0;
    WritingRun run;
    run.setClock([&clock] { return clock.load(); });
    run.start();
    ASSERT_TRUE(waitFor([&] { return run.StatusSnapshot().progress > 0; }));
    run.HoldForAnswer(true);
    const bool held = waitFor([&] { return run.waiting(); });
    const int shown = run.StatusSnapshot().progress;
    clock += 30;
    EXPECT_EQ(run.msecsAsked(), 30) << "the question open now counts";
    const int later = run.StatusSnapshot().progress;
    run.HoldForAnswer(false); // "Не"
    EXPECT_TRUE(held) << "the run did not wait for the answer";
    EXPECT_EQ(later, shown) << "the counter went on behind the question";
    EXPECT_TRUE(waitFor([&] { return run.StatusSnapshot().progress > later; })) << "the run did not go on after \"Не\"";
    clock += 1000;
    run.done = true;
    run.wait();
    EXPECT_EQ(run.msecsAsked(), 30);
}
