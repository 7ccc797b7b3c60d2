// The data block of the settings is one rule for the settings reader, the settings dialog
// and the run: a run on a block the reader would refuse stops before anything is read or
// written, and a block of one row is a block, summed like any other. Reports written by
// openpyxl.

#include "engine_testutil.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

TEST(DataBlocks, ARefusedBlockStopsTheRunAndAOneRowBlockIsSummed)
{
    TestPeriod period;
    BookPlan &report = period.addReport("a.xlsx", "xlsx", QStringLiteral("Община А"));
    report.sheet(kTB).set(14, 15, 100);
    report.sheet(kTB).set(15, 15, 7);
    period.write();

    struct Case {
        const char *what;
        model::SheetRange block;
        const char *refusal; // "" where the run goes on
    } cases[] = {
        {"reversed rows", {900, 15, 14, 34},
         "Блокът с данни на лист \"TRIAL-BALANCE\" (редове 900 - 14, колони 15 - 34) не може да бъде използван: "
         "bsTrialBalanceBY = 14 е преди bsTrialBalanceTY = 900."},
        {"a zero top", {0, 15, 19, 34},
         "Блокът с данни на лист \"TRIAL-BALANCE\" (редове 0 - 19, колони 15 - 34) не може да бъде използван: "
         "bsTrialBalanceTY = 0 е извън листа"},
        {"a negative right edge", {14, 15, 19, -5},
         "Блокът с данни на лист \"TRIAL-BALANCE\" (редове 14 - 19, колони 15 - -5) не може да бъде използван: "
         "bsTrialBalanceBX = -5 е извън листа"},
        {"one row", {14, 15, 14, 34}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        engine::ConvertOptions o = period.options();
        o.settings.sheet(model::SheetKind::TrialBalance).range = c.block;
        QDir(period.dir + "/out").removeRecursively();
        model::FindingsRecorder findings;
        engine::TConvertThread run(o, findings);
        run.Execute();
        const QString consolidated = o.output(engine::Output::Consolidated).file;
        if (*c.refusal) {
            EXPECT_TRUE(run.errorMessage().startsWith(QString::fromUtf8(c.refusal))) << run.errorMessage().toStdString();
            EXPECT_FALSE(QFileInfo::exists(consolidated)) << "something was summed";
            continue;
        }
        ASSERT_EQ(run.errorMessage(), QString());
        const auto cells = peerCells(consolidated, {kTB});
        EXPECT_EQ(cells.at({kTB, 14, 15}).toDouble(), 100);
        const auto below = cells.find({kTB, 15, 15});
        EXPECT_TRUE(below == cells.end() || below->second.toDouble() != 7) << "a row below the block was summed";
    }
}

} // namespace
