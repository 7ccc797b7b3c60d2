// The program's own outputs written into the report folder are no reports: a filled
// template of balanced reports passes the check, and was summed once more on each run
// (the trial balance's Q14 went 125, 250, 375). Reports written by openpyxl and xlwt;
// the totals are the test's own arithmetic (100 + 25).

#include "engine_testutil.h"

#include "model/filehelpers.h"
#include "model/scan.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

class OwnOutputsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        period.addReport("a.xlsx", "xlsx", QStringLiteral("Община Първа")).sheet(kTB).set(14, 15, 100);
        period.addReport("b.xls", "xls", QStringLiteral("Община Втора")).sheet(kTB).set(14, 15, 25);
        period.write();
        o = period.options();
        o.output(engine::Output::Consolidated).file = reports + "Result.xls";
        engine::OutputOptions &salda = o.output(engine::Output::Salda);
        salda = {.write = true, .file = reports + "Salda.xls", .separateFiles = true, .codes = "1011,1012"};
    }

    // F9 in one pass: the scan of the report folder and the consolidation of what it
    // accepts, which must end without a failure.
    struct ScanCounts {
        int listed = 0; // the files the scan listed
        int found = 0;  // the files it found named like reports
    };
    ScanCounts scanAndConsolidate(model::FindingsRecorder &findings)
    {
        model::SilentStatus status;
        model::FolderScan scan(o.settings, checks, reports, reports, findings, status);
        engine::TConvertThread consolidation(o, findings);
        consolidation.ExecuteWithScan(scan);
        EXPECT_EQ(consolidation.errorMessage(), QString());
        return {scan.ReportFiles().Count(), scan.foundCount()};
    }

    double summedQ14() const
    {
        return peerCells(o.output(engine::Output::Consolidated).file, {kTB}).at({kTB, 14, 15}).toDouble();
    }

    TestPeriod period;
    const QString reports = period.dir + "/reports/";
    engine::ConvertOptions o;
    const model::CheckOptions checks{.checkForProblems = true};
};

QString outputsLine(const QStringList &files)
{
    return model::errorText(model::Fault::OutputsInReportFolder, {files.join(QStringLiteral(", "))});
}

// Scan and consolidation in one pass, three times over: the outputs of the run before,
// the filled template and a summary's file of each code, are left out of the scan and
// named in one line, and the totals stay.
TEST_F(OwnOutputsTest, OutputsInTheReportFolderAreNeverSummedAgain)
{
    const QStringList written = {reports + "Result.xls", reports + "Salda-1011.xls", reports + "Salda-1012.xls"};
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        model::FindingsRecorder findings;
        const ScanCounts counts = scanAndConsolidate(findings);
        EXPECT_EQ(counts.listed, 2);
        EXPECT_EQ(counts.found, 2);
        EXPECT_EQ(summedQ14(), 125);
        const QStringList lines = plainLines(findings);
        EXPECT_TRUE(lines.contains(outputsLine(written))) << lines.join('\n').toStdString();
        const QString scanLine =
            model::errorText(model::Fault::ScanLeftOutOutputs, {written.join(QStringLiteral(", "))});
        EXPECT_EQ(lines.contains(scanLine), run > 1) << lines.join('\n').toStdString();
        for (const QString &file : written)
            EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    }

    // F9 over a list a scan made before the outputs were put in the report folder (the
    // template filled into another folder, then the path changed): the list names the
    // filled template as a report; the run leaves it out.
    o.sourceFiles = period.reportPaths() << reports + "Result.xls";
    o.recheck = true;
    model::FindingsRecorder findings;
    engine::TConvertThread consolidation(o, findings);
    consolidation.Execute();
    ASSERT_EQ(consolidation.errorMessage(), QString());
    EXPECT_EQ(summedQ14(), 125);
    EXPECT_TRUE(plainLines(findings).contains(outputsLine(written)));
    EXPECT_TRUE(plainLines(findings).contains(QStringLiteral("Отчети в списъка от сканирането: 2, обединени: 2")));
}

// Outputs elsewhere are not named; one named by another path of the same file (a link
// to the report folder) is still the output.
TEST_F(OwnOutputsTest, AnOutputIsKnownByItsFileNotByHowItsPathIsWritten)
{
    o.output(engine::Output::Salda).write = false;
    const QString elsewhere = period.dir + "/out/";
    QDir().mkpath(elsewhere);
    ASSERT_TRUE(QFile::link(reports, period.dir + "/link"));
    struct Case {
        QString output;
        bool inReportFolder;
    } cases[] = {
        {elsewhere + "Result.xls", false},
        {period.dir + "/link/Result.xls", true},
        {period.dir + "/out/../reports/./Result.xls", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        QFile::remove(reports + "Result.xls");
        for (int run = 1; run <= 2; ++run) {
            o.output(engine::Output::Consolidated).file = c.output;
            model::FindingsRecorder findings;
            scanAndConsolidate(findings);
            EXPECT_EQ(summedQ14(), 125);
            EXPECT_EQ(plainLines(findings).contains(outputsLine({c.output})), c.inReportFolder);
        }
    }
}

// An earlier run's output under another name of the same file, and what a killed save
// of one left beside it, are the output: the scan leaves them out and names them, the
// total stays the reports' own. (A file system without unnamed files, a Windows share,
// left the old save's "Result.xls.XXXXXX", which matches "*.xls*".)
TEST_F(OwnOutputsTest, AnotherNameOfTheOutputOrALeftoverOfItsSaveIsNoReport)
{
    o.output(engine::Output::Salda).write = false;
    const QString output = reports + "Result.xls";
    const struct Case {
        const char *what;
        QString name;
        void (*make)(const QString &output, const QString &name);
    } cases[] = {
        {"a hard link", reports + QStringLiteral("Стар резултат.xls"), [](const QString &output, const QString &name) {
             ASSERT_EQ(::link(QFile::encodeName(output).constData(), QFile::encodeName(name).constData()), 0);
         }},
        {"a leftover of a save", reports + "Result.xls.a1B2c3", [](const QString &output, const QString &name) {
             ASSERT_TRUE(QFile::copy(output, name));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(output);
        {
            model::FindingsRecorder first;
            scanAndConsolidate(first);
        }
        c.make(output, c.name);
        model::FindingsRecorder findings;
        const ScanCounts counts = scanAndConsolidate(findings);
        EXPECT_EQ(counts.listed, 2);
        EXPECT_EQ(summedQ14(), 125);
        const QString named = QDir::toNativeSeparators(c.name);
        EXPECT_TRUE(plainLines(findings).join('\n').contains(named)) << plainLines(findings).join('\n').toStdString();
        QFile::remove(c.name);
    }
}

// An earlier run's output kept under another name (renamed, copied, of another case or
// extension) carries the program's mark naming this report folder: it is left out and
// named on every run, the total stays the reports' own. A consolidated report made from
// another folder (sent up for a consolidation of a higher level) carries the other
// folder's name and is summed as a report.
TEST_F(OwnOutputsTest, AnEarlierOutputUnderAnyNameIsNoReportOneMadeFromAnotherFolderIs)
{
    o.output(engine::Output::Salda).write = false;
    const QString output = reports + "Result.xls";
    const struct Case {
        const char *what;
        QString name;
        bool (*keep)(const QString &output, const QString &name);
    } cases[] = {
        {"a copy the user kept", reports + QStringLiteral("Стар резултат.xls"), &QFile::copy},
        {"renamed, another case", reports + "RESULT.XLS", &QFile::rename},
        {"renamed, another extension", reports + "Result.xlsx", &QFile::rename},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(output);
        {
            model::FindingsRecorder first;
            scanAndConsolidate(first);
        }
        ASSERT_TRUE(c.keep(output, c.name));
        for (int run = 2; run <= 3; ++run) {
            SCOPED_TRACE(run);
            model::FindingsRecorder findings;
            EXPECT_EQ(scanAndConsolidate(findings).listed, 2);
            EXPECT_EQ(summedQ14(), 125);
            EXPECT_TRUE(plainLines(findings).contains(
                model::errorText(model::Fault::ScanLeftOutMarkedOutputs, {QDir::toNativeSeparators(c.name)})))
                << plainLines(findings).join('\n').toStdString();
        }
        QFile::remove(c.name);
    }

    // Another folder's consolidation written into this one: a report of 1000.
    TestPeriod region;
    region.addReport("c.xls", "xls", QStringLiteral("Община Трета")).sheet(kTB).set(14, 15, 1000);
    region.write();
    engine::ConvertOptions up = region.options();
    up.output(engine::Output::Consolidated).file = reports + QStringLiteral("Областна.xls");
    {
        model::FindingsRecorder findings;
        model::SilentStatus status;
        model::FolderScan scan(up.settings, checks, region.dir + "/reports/", region.dir + "/reports/", findings, status);
        engine::TConvertThread consolidation(up, findings);
        consolidation.ExecuteWithScan(scan);
        ASSERT_EQ(consolidation.errorMessage(), QString());
    }
    model::FindingsRecorder findings;
    EXPECT_EQ(scanAndConsolidate(findings).listed, 3);
    EXPECT_EQ(summedQ14(), 1125);
}

} // namespace
