// A consolidation of the list an earlier scan made (F5, then F9): a report edited in
// between is checked again as it is read, and one that no longer passes is left out
// and named; a report added in between stays out. Reports written by openpyxl and xlwt.

#include "engine_testutil.h"

#include "model/scan.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// F5 over the period's report folder, with the checks on: the list F9 is given.
struct ScannedReports {
    ScannedReports(const TestPeriod &period, const model::PeriodSettings &settings)
        : scan(settings, checks, period.dir + "/reports/", period.dir + "/reports/", findings, status)
    {
        scan.Run();
    }
    const model::CheckOptions checks{.checkForProblems = true};
    model::FindingsRecorder findings;
    model::SilentStatus status;
    model::FolderScan scan;
};

TEST(ChangedAfterScan, AReportThatNoLongerPassesIsLeftOutAndNamedAndANewOneStaysOut)
{
    TestPeriod period;
    BookPlan &first = period.addReport("a.xlsx", "xlsx", QStringLiteral("Община Първа"));
    first.sheet(kTB).set(14, 15, 100);
    first.sheet(kTB).set(5, 5, QStringLiteral("O K"));
    BookPlan &second = period.addReport("b.xls", "xls", QStringLiteral("Община Втора"));
    second.sheet(kTB).set(14, 15, 25);
    second.sheet(kTB).set(5, 5, QStringLiteral("O K"));
    period.write();

    engine::ConvertOptions o = period.options();
    o.settings.lines(model::CellList::TSCheck) = {QStringLiteral("E5=Равнение на оборотната ведомост")};
    o.output(engine::Output::Control).write = true;
    ScannedReports scanned(period, o.settings);
    ASSERT_EQ(scanned.scan.ReportFiles().ActiveCount(), 2);

    // Between the scan and the consolidation: the second report made unbalanced and given
    // another organisation, and a third report put beside them.
    second.sheet(kTB).set(5, 5, QStringLiteral("НЕРАВНЕНИЕ !"));
    second.sheet(kTB).set(2, 5, QStringLiteral("Община Друга"));
    period.addReport("c.xlsx", "xlsx", QStringLiteral("Община Нова")).sheet(kTB).set(14, 15, 7);
    period.write();

    o.takeScannedList(scanned.scan.ReportFiles(), scanned.checks);
    model::FindingsRecorder findings;
    CapturingRun run(o, findings);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());
    ASSERT_EQ(run.controlData.size(), 1u);
    EXPECT_EQ(run.controlData[0].OrgName, QStringLiteral("Община Първа"));
    const QString changed = period.reportPaths()[1];
    const std::vector<model::FindingsRecorder::Error> want = {
        {changed, QStringLiteral("Община Друга"), QStringLiteral("Проверка"),
         QStringLiteral("Отчетът е променен след сканирането и вече не преминава проверката: не е включен в "
                        "обединяването. Сканирайте папката отново (F5).")}};
    EXPECT_EQ(errorsOf(findings), want);
    // Why, in the words of the scan's own check.
    EXPECT_EQ(linesUnder(findings, kTB), QStringList{QStringLiteral("Равнение на оборотната ведомост")});
    EXPECT_TRUE(plainLines(findings).contains(QStringLiteral("Отчети в списъка от сканирането: 2, обединени: 1")));
    EXPECT_EQ(peerCells(o.output(engine::Output::Consolidated).file, {kTB}).at({kTB, 14, 15}).toDouble(), 100)
        << "only the report that still passes is summed";
}

// A report replaced by another entity's balanced report between the scan and the
// consolidation still passes its check; summed, that entity counted twice and the
// scanned one was gone without a word. It is left out, named with both organisations.
TEST(ChangedAfterScan, AReportOfAnotherOrganisationThanTheScanListedIsLeftOutAndNamed)
{
    TestPeriod period;
    period.addReport("a.xlsx", "xlsx", QStringLiteral("Община Първа")).sheet(kTB).set(14, 15, 100);
    BookPlan &second = period.addReport("b.xls", "xls", QStringLiteral("Община Втора"));
    second.sheet(kTB).set(14, 15, 25);
    period.write();

    engine::ConvertOptions o = period.options();
    o.output(engine::Output::Control).write = true;
    ScannedReports scanned(period, o.settings);
    ASSERT_EQ(scanned.scan.ReportFiles().ActiveCount(), 2);

    // b.xls is now the report of the first entity, balanced as before
    second.sheet(kTB).set(2, 5, QStringLiteral("Община Първа"));
    second.sheet(kTB).set(14, 15, 100);
    period.write();

    o.takeScannedList(scanned.scan.ReportFiles(), scanned.checks);
    model::FindingsRecorder findings;
    CapturingRun run(o, findings);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());
    ASSERT_EQ(run.controlData.size(), 1u);
    EXPECT_EQ(run.controlData[0].OrgName, QStringLiteral("Община Първа"));
    const std::vector<model::FindingsRecorder::Error> want = {
        {period.reportPaths()[1], QStringLiteral("Община Първа"), QStringLiteral("Проверка"),
         QStringLiteral("Отчетът е подменен след сканирането: сканирането го прие като отчет на „Община Втора“, а сега "
                        "е на „Община Първа“. Не е включен в обединяването. Сканирайте папката отново (F5).")}};
    EXPECT_EQ(errorsOf(findings), want);
    EXPECT_TRUE(plainLines(findings).contains(QStringLiteral("Отчети в списъка от сканирането: 2, обединени: 1")));
    EXPECT_EQ(peerCells(o.output(engine::Output::Consolidated).file, {kTB}).at({kTB, 14, 15}).toDouble(), 100)
        << "the first entity counted once";
}

} // namespace
