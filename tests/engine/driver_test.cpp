// The command-line driver: scan and consolidation of a period folder, end to end.

#include "engine_testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

using namespace enginetest;

namespace {

struct DriverRun {
    int exitCode = -1;
    QString out;
    QString err;
};

DriverRun runDriver(const QStringList &args)
{
    const QString driver = QStringLiteral(TARSELX_BINARY_DIR "/bench/consolidate");
    EXPECT_TRUE(QFileInfo::exists(driver)) << "build the consolidate target first";
    QProcess process;
    process.start(driver, args);
    process.waitForFinished(300000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

TEST(ConsolidateDriver, ScansConsolidatesAndPrintsTheFindings)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    QDir().mkpath(dir + "/reports/sub");
    model::PeriodSettings settings = testSettings();
    model::SavePeriodSettings(settings, dir + "/");
    BookSpec a = reportSpec(dir + "/reports/a.xlsx", "xlsx", QStringLiteral("Община А"));
    a.sheet(kTB).set(14, 15, 1500);
    a.sheet(kTB).set(14, 16, 400);
    a.sheet(kTB).set(16, 17, QStringLiteral("#N/A"));
    BookSpec b = reportSpec(dir + "/reports/b.xls", "xls", QStringLiteral("Община Б"));
    b.sheet(kTB).set(14, 15, 0.5);
    writeWorkbooks({templateSpec(dir + "/template.xlsx"), a, b}, dir);

    const QStringList common = {"--period", dir, "--template", dir + "/template.xlsx", "--reports", dir + "/reports",
                                "--no-check"};
    DriverRun run = runDriver(common + QStringList{"--output", dir + "/out.xls"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(dir + QStringLiteral("/reports/a.xlsx\tОбщина А\t") + kTB
                                 + QStringLiteral("\tГрешна стойност в клетка $Q$16: #N/A\n")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("files/s"))) << run.out.toStdString();
    auto cells = peerCells(dir + "/out.xls", {kTB});
    EXPECT_DOUBLE_EQ(cells.at({kTB, 14, 15}).toDouble(), 1500.5);
    EXPECT_DOUBLE_EQ(cells.at({kTB, 14, 16}).toDouble(), 400);

    // netting as the period says, unless switched off
    settings.CorrectNS = true;
    model::SavePeriodSettings(settings, dir + "/");
    run = runDriver(common + QStringList{"--output", dir + "/netted.xls"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    cells = peerCells(dir + "/netted.xls", {kTB});
    EXPECT_DOUBLE_EQ(cells.at({kTB, 14, 15}).toDouble(), 1100.5);
    EXPECT_DOUBLE_EQ(cells.at({kTB, 14, 16}).toDouble(), 0);
    run = runDriver(common + QStringList{"--output", dir + "/plain.xls", "--no-netting"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_DOUBLE_EQ(peerCells(dir + "/plain.xls", {kTB}).at({kTB, 14, 16}).toDouble(), 400);

    // a run that fails says so
    run = runDriver({"--period", dir, "--template", dir + "/missing.xlsx", "--reports", dir + "/reports", "--output",
                     dir + "/never.xls", "--no-check"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("missing.xlsx"))) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir + "/never.xls"));
}
