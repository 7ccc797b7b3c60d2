// A consolidation of the list an earlier scan made (F5, then F9): a report edited in
// between is checked again as it is read, and one that no longer passes is left out
// and named; a report added in between stays out. Reports written by openpyxl and xlwt.

#include "engine_testutil.h"

#include "model/scan.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// F5 over the period's report folder, with the checks on unless told: the list F9 is given.
struct ScannedReports {
    ScannedReports(const TestPeriod &period, const model::PeriodSettings &settings,
                   model::CheckOptions scanChecks = {.checkForProblems = true})
        : checks(scanChecks), scan(settings, checks, period.dir + "/reports/", period.dir + "/reports/", findings, status)
    {
        scan.Run();
    }
    const model::CheckOptions checks;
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

    o.takeScannedList(scanned.scan.ReportFiles());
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

    o.takeScannedList(scanned.scan.ReportFiles());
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

// F9 sums the reports active when it is pressed, judged by the checks the scan used: an
// unbalanced report the user ticked in "Приети/неравнени" is summed while it is what the
// scan saw, a box changed between F5 and F9 changes nothing, a report gone since is named
// once as not found, and a run left with no report writes nothing at all.
TEST(ChangedAfterScan, TheUsersChoicesAtTheScanAreWhatTheConsolidationSums)
{
    const QString unbalancedText = QStringLiteral("НЕРАВНЕНИЕ !");
    const QString oldOutput = QStringLiteral("the last run's output");
    struct Case {
        const char *name;
        model::CheckOptions scanChecks;
        bool tickUnbalanced; // in "Приети/неравнени"
        // what happens between F5 and F9
        std::function<void(TestPeriod &, BookPlan &balanced, BookPlan &unbalanced)> between;
        std::optional<double> summed; // none: nothing written
        QStringList leftOutWhy;       // the "Проверка" findings, in file order
        QStringList linesAlso;        // lines the result window shows besides
    };
    const auto remove = [](TestPeriod &period, int index) { ASSERT_TRUE(QFile::remove(period.reportPaths()[index])); };
    const QString notFound = QStringLiteral("не е намерен");
    const std::vector<Case> cases = {
        {"the ticked unbalanced report is summed", {.checkForProblems = true}, true, {}, 125, {},
         {QStringLiteral("Отчети в списъка от сканирането: 2, обединени: 2")}},
        {"unticked it stays out", {.checkForProblems = true}, false, {}, 100, {},
         {QStringLiteral("Отчети в списъка от сканирането: 1, обединени: 1")}},
        {"scanned with the checks off, both are summed", {.checkForProblems = false}, false, {}, 125, {}, {}},
        {"the ticked report now another entity's is left out", {.checkForProblems = true}, true,
         [](TestPeriod &period, BookPlan &, BookPlan &unbalanced) {
             unbalanced.sheet(kTB).set(2, 5, QStringLiteral("Община Друга"));
             period.write();
         },
         100,
         {QStringLiteral("Отчетът е подменен след сканирането: сканирането го прие като отчет на „Община Втора“, а сега "
                         "е на „Община Друга“. Не е включен в обединяването. Сканирайте папката отново (F5).")},
         {}},
        {"a balanced report now unbalanced is left out", {.checkForProblems = true}, true,
         [&](TestPeriod &period, BookPlan &balanced, BookPlan &) {
             balanced.sheet(kTB).set(5, 5, unbalancedText);
             period.write();
         },
         25,
         {QStringLiteral("Отчетът е променен след сканирането и вече не преминава проверката: не е включен в "
                         "обединяването. Сканирайте папката отново (F5).")},
         {}},
        {"a report deleted since is told only as not found", {.checkForProblems = true}, true,
         [&](TestPeriod &period, BookPlan &, BookPlan &) { remove(period, 0); }, 25, {}, {notFound}},
        {"every report gone: nothing is written", {.checkForProblems = true}, true,
         [&](TestPeriod &period, BookPlan &, BookPlan &) {
             remove(period, 0);
             remove(period, 1);
         },
         std::nullopt, {}, {QStringLiteral("Отчети в списъка от сканирането: 2, обединени: 0")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestPeriod period;
        BookPlan &balanced = period.addReport("a.xlsx", "xlsx", QStringLiteral("Община Първа"));
        balanced.sheet(kTB).set(14, 15, 100);
        balanced.sheet(kTB).set(5, 5, QStringLiteral("O K"));
        BookPlan &unbalanced = period.addReport("b.xls", "xls", QStringLiteral("Община Втора"));
        unbalanced.sheet(kTB).set(14, 15, 25);
        unbalanced.sheet(kTB).set(5, 5, unbalancedText);
        period.write();
        engine::ConvertOptions o = period.options();
        o.settings.lines(model::CellList::TSCheck) = {QStringLiteral("E5=Равнение на оборотната ведомост")};
        const QString output = o.output(engine::Output::Consolidated).file;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(output).path()));
        {
            QFile old(output);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(oldOutput.toUtf8());
        }

        ScannedReports scanned(period, o.settings, c.scanChecks);
        model::TReportFiles list;
        model::TakeScanResults(scanned.scan, list);
        ASSERT_EQ(list.Count(), 2);
        if (c.tickUnbalanced) {
            list.Items(1).setActive(true);
            list.RecheckActive();
        }
        if (c.between)
            c.between(period, balanced, unbalanced);
        o.takeScannedList(list);

        model::FindingsRecorder findings;
        CapturingRun run(o, findings);
        run.Execute();
        QStringList why;
        for (const model::FindingsRecorder::Error &e : errorsOf(findings))
            if (e.subCat == QStringLiteral("Проверка"))
                why << e.message;
        EXPECT_EQ(why, c.leftOutWhy);
        const QString shown = plainLines(findings).join(u'\n');
        for (const QString &line : c.linesAlso)
            EXPECT_TRUE(shown.contains(line)) << line.toStdString() << "\n" << shown.toStdString();
        if (c.summed) {
            ASSERT_EQ(run.errorMessage(), QString());
            EXPECT_EQ(peerCells(output, {kTB}).at({kTB, 14, 15}).toDouble(), *c.summed);
            continue;
        }
        EXPECT_EQ(run.errorMessage(), model::errorText(model::Fault::RunNothingSummed));
        QFile old(output);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), oldOutput.toUtf8()) << "the last run's output stays as it was";
    }
}

} // namespace
