#include "model/convdata.h"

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
