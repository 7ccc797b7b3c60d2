// What a run does with reports and settings that are not as they should be: the
// organisation read with its sheet switched off, blank and bad lines in a sum list,
// amounts the money type cannot hold, in the reports and in the template itself.
// Reports written by openpyxl and xlwt.

#include "engine_testutil.h"

#include "common/cpu_time_limit.h"
#include "common/testfiles.h"
#include "model/scan.h"
#include "xl/xlsx/xlsx_zip.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using namespace enginetest;

namespace {

class ReadingFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        BookPlan &first = period.addReport("a.xlsx", "xlsx", QStringLiteral("Община Първа"));
        first.sheet(kTB).set(14, 15, 100);
        first.sheet(kTB).set(20, 15, 100);
        first.sheet(kNF).set(14, 15, 7);
        BookPlan &second = period.addReport("b.xls", "xls", QStringLiteral("Община Втора"));
        second.sheet(kTB).set(14, 15, 1e20); // beyond the money type
        second.sheet(kTB).set(15, 15, 25);
        second.sheet(kTB).set(20, 15, -1e19);
        second.sheet(kNF).set(14, 15, 3);
        reports = period.reportPaths();
        period.write();
    }

    engine::ConvertOptions options() const
    {
        engine::ConvertOptions o = baseOptions(dir, reports);
        o.output(engine::Output::Control).write = true;
        return o;
    }

    TestPeriod period;
    const QString &dir = period.dir;
    QStringList reports;
};

// The settlement sheet switched on with the code 4610 on the template's first row, and
// a run that writes the settlements summary of that code.
class AmountsBeyondTheMoneyType : public ::testing::Test {
protected:
    AmountsBeyondTheMoneyType()
    {
        settings.sheet(model::SheetKind::IntraBalances).use = true;
        period.templ.sheet(intra).set(14, 1, QStringLiteral("4610"));
    }

    engine::ConvertOptions options() const
    {
        engine::ConvertOptions o = period.options();
        o.settings = settings;
        o.output(engine::Output::Intra).write = true;
        o.output(engine::Output::Intra).file = dir + "/out/intra.xls";
        o.output(engine::Output::Intra).codes = QStringLiteral("4610");
        return o;
    }

    TestPeriod period;
    const QString &dir = period.dir;
    model::PeriodSettings settings = testSettings();
    const QString intra = settings.sheet(model::SheetKind::IntraBalances).name;
};

} // namespace

TEST_F(ReadingFaults, OrganisationIsReadWithTheTrialBalanceSwitchedOff)
{
    engine::ConvertOptions o = options();
    o.settings.sheet(model::SheetKind::TrialBalance).use = false;
    model::FindingsRecorder findings;
    CapturingRun run(o, findings);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());
    ASSERT_EQ(run.controlData.size(), 2u);
    EXPECT_EQ(run.controlData[0].OrgName, QStringLiteral("Община Първа"));
    EXPECT_EQ(run.controlData[1].OrgName, QStringLiteral("Община Втора"));
    EXPECT_EQ(errorsOf(findings), std::vector<model::FindingsRecorder::Error>{});
    EXPECT_EQ(peerCells(o.output(engine::Output::Consolidated).file, {kNF}).at({kNF, 14, 15}).toDouble(), 10) << "the other sheets are summed";
}

TEST_F(ReadingFaults, AmountBeyondTheMoneyTypeIsAFindingNotASilentZero)
{
    model::FindingsRecorder findings;
    CapturingRun run(options(), findings);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());
    const std::vector<model::FindingsRecorder::Error> want = {
        {reports[1], QStringLiteral("Община Втора"), kTB,
         QStringLiteral("Стойност извън допустимия обхват в клетка $O$14: 1e+20 (приета за 0)")},
        {reports[1], QStringLiteral("Община Втора"), kTB,
         QStringLiteral("Стойност извън допустимия обхват в клетка O20: -1e+19 (приета за 0)")},
    };
    EXPECT_EQ(errorsOf(findings), want);
    // The other cells of the same report still count.
    const auto cells = peerCells(run.Options().output(engine::Output::Consolidated).file, {kTB});
    EXPECT_EQ(cells.at({kTB, 14, 15}).toDouble(), 100);
    EXPECT_EQ(cells.at({kTB, 15, 15}).toDouble(), 25);
    ASSERT_EQ(run.controlData.size(), 2u);
    EXPECT_EQ(run.controlData[1].TB.at(0), xl::Money());
}

// The input cells go down columns while a report keeps its cells row by row: the
// findings and the sums still follow the columns, whatever order the cells are taken in.
TEST(ReadingOrder, UnreadableInputCellsAreToldDownTheColumnsAndTheRestIsSummed)
{
    TestPeriod period;
    BookPlan &report = period.addReport("a.xlsx", "xlsx", QStringLiteral("Община"));
    report.sheet(kTB).set(14, 17, 3e20); // Q14
    report.sheet(kTB).set(14, 15, 11);   // O14
    report.sheet(kTB).set(16, 16, 2e20); // P16
    report.sheet(kTB).set(16, 18, 13);   // R16
    report.sheet(kTB).set(18, 15, 1e20); // O18
    report.sheet(kTB).set(18, 20, 17);   // T18
    const QStringList reports = period.reportPaths();
    period.write();
    model::FindingsRecorder findings;
    CapturingRun run(baseOptions(period.dir, reports), findings);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());
    const auto outOfRange = [&](const char *address, const char *value) {
        return model::FindingsRecorder::Error{
            reports[0], QStringLiteral("Община"), kTB,
            QStringLiteral("Стойност извън допустимия обхват в клетка %1: %2 (приета за 0)").arg(address, value)};
    };
    EXPECT_EQ(errorsOf(findings), (std::vector<model::FindingsRecorder::Error>{
                                      outOfRange("$O$18", "1e+20"), outOfRange("$P$16", "2e+20"),
                                      outOfRange("$Q$14", "3e+20")}));
    const auto cells = peerCells(run.Options().output(engine::Output::Consolidated).file, {kTB});
    EXPECT_EQ(cells.at({kTB, 14, 15}).toDouble(), 11);
    EXPECT_EQ(cells.at({kTB, 16, 18}).toDouble(), 13);
    EXPECT_EQ(cells.at({kTB, 18, 20}).toDouble(), 17);
}

TEST_F(ReadingFaults, BlankLinesOfASumListAreSkippedAndABadLineStopsBeforeWriting)
{
    engine::ConvertOptions o = options();
    o.settings.lines(model::CellList::TSSum) = {QStringLiteral("O20=Общо дебит"), QString(), QStringLiteral("  "),
                                                QStringLiteral("P20=Общо кредит")};
    o.settings.lines(model::CellList::NFSum) = {QString(), QStringLiteral("O14")};
    {
        model::FindingsRecorder findings;
        CapturingRun run(o, findings);
        run.Execute();
        ASSERT_EQ(run.errorMessage(), QString());
        ASSERT_EQ(run.controlData.size(), 2u);
        EXPECT_EQ(run.controlData[0].TB, (std::vector<xl::Money>{*xl::Money::fromDouble(100), xl::Money()}));
        EXPECT_EQ(run.controlData[0].NF, (std::vector<xl::Money>{*xl::Money::fromDouble(7)}));
        ASSERT_TRUE(run.outControl);
        EXPECT_EQ(run.outControl->TB.size(), 2u);
    }

    QFile::remove(o.output(engine::Output::Consolidated).file);
    o.settings.lines(model::CellList::NFSum) = {QStringLiteral("O14"), QString(), QStringLiteral("О15=кирилско О")};
    model::FindingsRecorder findings;
    CapturingRun run(o, findings);
    run.Execute();
    EXPECT_EQ(run.errorMessage(),
              QStringLiteral("Невалиден адрес на клетка в списъка NFSum.dat (ред 3): „О15=кирилско О“"));
    EXPECT_FALSE(QFileInfo::exists(o.output(engine::Output::Consolidated).file)) << "nothing is written";
    EXPECT_TRUE(run.controlData.empty());

    // A bad line in the list of a sheet that is switched off stops nothing.
    o.settings.sheet(model::SheetKind::NFTB).use = false;
    CapturingRun unaffected(o, findings);
    unaffected.Execute();
    EXPECT_EQ(unaffected.errorMessage(), QString());

    // Nor is anything read with an organisation cell that is no address.
    QFile::remove(o.output(engine::Output::Consolidated).file);
    o.settings.tsOrgName = QStringLiteral("Е2");
    CapturingRun wrongOrgCell(o, findings);
    wrongOrgCell.Execute();
    EXPECT_EQ(wrongOrgCell.errorMessage(),
              QStringLiteral("Невалиден адрес на клетка в настройката „Организация“ (tsOrgName) на TarselX.dat: „Е2“"));
    EXPECT_FALSE(QFileInfo::exists(o.output(engine::Output::Consolidated).file));
    EXPECT_TRUE(wrongOrgCell.controlData.empty());
}

TEST_F(AmountsBeyondTheMoneyType, SettlementCellsAndTheTemplatesOwnControlValuesAreFindingsToo)
{
    settings.lines(model::CellList::TSSum).append(QStringLiteral("Q25=Собствена на бланката"));
    period.templ.sheet(kTB).set(25, 17, -1e19);
    BookPlan &report = period.addReport("a.xls", "xls", QStringLiteral("Община А"));
    report.sheet(intra).set(14, 1, QStringLiteral("4610"));
    report.sheet(intra).set(14, 15, 1e20);
    report.sheet(intra).set(14, 16, 12.5);
    period.write();

    engine::ConvertOptions o = options();
    o.output(engine::Output::Control).write = true;
    model::FindingsRecorder findings;
    CapturingRun run(o, findings);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());
    const std::vector<model::FindingsRecorder::Error> want = {
        {report.path, QStringLiteral("Община А"), intra,
         QStringLiteral("Стойност извън допустимия обхват в клетка $O$14: 1e+20 (приета за 0)")},
        {o.output(engine::Output::Consolidated).file, QStringLiteral("<консолидиран файл>"),
         QStringLiteral("контроли - ") + kTB,
         QStringLiteral("Стойност извън допустимия обхват в клетка Q25: -1e+19 (приета за 0)")},
    };
    EXPECT_EQ(errorsOf(findings), want);
    ASSERT_TRUE(run.outControl);
    ASSERT_EQ(run.outControl->TB.size(), 4u);
    EXPECT_EQ(run.outControl->TB[3], xl::Money());
}

// Sums the money type cannot hold: two reports of 500 000 000 000 000 in one cell, an
// opening debit of 900 000 000 000 000 against a credit of -900 000 000 000 000 to net,
// and a settlement code on two rows of 500 000 000 000 000. Each is a finding naming the
// file, the sheet and the cell; the cell keeps what it held before, never a wrapped sum.
TEST_F(AmountsBeyondTheMoneyType, SumsAndNettingBeyondItAreFindingsNotWrappedNumbers)
{
    settings.CorrectNS = true;
    BookPlan &first = period.addReport("a.xlsx", "xlsx", QStringLiteral("Община Първа"));
    first.sheet(kTB).set(14, 15, 5e14);
    first.sheet(kTB).set(16, 15, 9e14);
    first.sheet(intra).set(14, 1, QStringLiteral("4610"));
    BookPlan &second = period.addReport("b.xls", "xls", QStringLiteral("Община Втора"));
    second.sheet(kTB).set(14, 15, 5e14);
    second.sheet(kTB).set(16, 16, -9e14);
    for (int row : {14, 15}) {
        second.sheet(intra).set(row, 1, QStringLiteral("4610"));
        second.sheet(intra).set(row, 15, 5e14);
    }
    period.write();

    const engine::ConvertOptions o = options();
    model::FindingsRecorder findings;
    CapturingRun run(o, findings);
    run.Execute();
    ASSERT_EQ(run.errorMessage().toStdString(), "");
    const QString beyond = QStringLiteral(" излиза извън допустимия обхват на сумите (%1)");
    const QString consolidated = o.output(engine::Output::Consolidated).file;
    const std::vector<model::FindingsRecorder::Error> want = {
        {second.path, QStringLiteral("Община Втора"), intra,
         QStringLiteral("Сборът на 4610 с клетка $O$15: 500000000000000 + 500000000000000") +
             beyond.arg(QStringLiteral("стойността от реда не е прибавена"))},
        {second.path, QStringLiteral("Община Втора"), kTB,
         QStringLiteral("Сборът в клетка $O$14: 500000000000000 + 500000000000000") +
             beyond.arg(QStringLiteral("стойността от файла не е прибавена"))},
        {consolidated, QStringLiteral("<консолидиран файл>"), QStringLiteral("Корекция на ДТ и КТ в НС"),
         QStringLiteral("Нетирането на клетки $O$16 и $P$16: 900000000000000 - -900000000000000") +
             beyond.arg(QStringLiteral("клетките не са нетирани"))},
    };
    EXPECT_EQ(errorsOf(findings), want);
    const auto cells = peerCells(consolidated, {kTB});
    EXPECT_EQ(cells.at({kTB, 14, 15}).toDouble(), 5e14);
    EXPECT_EQ(cells.at({kTB, 16, 15}).toDouble(), 9e14);
    EXPECT_EQ(cells.at({kTB, 16, 16}).toDouble(), -9e14);
}

// A workbook whose names each use the one below twice (2^29 uses of the first when each
// use is computed again) lies in the report folder beside two good reports: the scan
// names it and accepts the good ones, and they are consolidated, all within seconds of
// processor time, instead of the scan never reaching the next report.
TEST_F(ReadingFaults, ANameChainReportDoesNotHoldUpTheRun)
{
    std::string names = "<definedName name=\"lvl_1\">1</definedName>";
    for (int i = 2; i <= 30; ++i)
        names += "<definedName name=\"lvl_" + std::to_string(i) + "\">lvl_" + std::to_string(i - 1) + "+lvl_" +
                 std::to_string(i - 1) + "</definedName>";
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const std::string rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string zip = xl::zipWriteAll({
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" + rels + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook " + ns + " xmlns:r=\"" + rels + "\"><sheets><sheet name=\"" + kTB.toStdString() +
                                "\" sheetId=\"1\" r:id=\"rId1\"/></sheets><definedNames>" + names + "</definedNames></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                       "<Relationship Id=\"rId1\" Type=\"" + rels + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", "<worksheet " + ns + "><sheetData><row r=\"1\"><c r=\"A1\"><f>lvl_30</f></c></row></sheetData></worksheet>"},
    });
    const QString chain = QFileInfo(reports[0]).absolutePath() + "/names.xlsx";
    testfiles::writeAll(chain, QByteArray::fromStdString(zip));
    engine::ConvertOptions o = options();
    // the scan of the folder: the reports it accepts
    const auto scanned = [&](model::FindingsRecorder &findings) {
        model::SilentStatus status;
        model::FolderScan scan(o.settings, {}, QFileInfo(chain).absolutePath() + u'/', {}, findings, status);
        scan.Run();
        QStringList accepted;
        for (int i = 0; scan.filesChecked() && i < scan.ReportFiles().Count(); ++i) {
            const model::TReportFile &item = scan.ReportFiles().Items(i);
            if (item.Active())
                accepted.append(item.FileName);
        }
        return accepted;
    };
    // 2^29 evaluations of the chain take hours of processor time, each name once moments
    ASSERT_TRUE(testfiles::finishesWithinCpuSeconds(20, [&] {
        model::FindingsRecorder findings;
        engine::ConvertOptions accepted = o;
        accepted.sourceFiles = scanned(findings);
        CapturingRun run(accepted, findings);
        run.Execute();
        return run.controlData.size() == 2;
    }));
    model::FindingsRecorder findings;
    const QStringList accepted = scanned(findings);
    ASSERT_EQ(accepted.size(), 2) << accepted.join(u' ').toStdString();
    EXPECT_FALSE(accepted.contains(chain));
    EXPECT_TRUE(plainLines(findings).contains(chain)) << plainLines(findings).join('\n').toStdString();
    o.sourceFiles = accepted;
    model::FindingsRecorder runFindings;
    CapturingRun run(o, runFindings);
    run.Execute();
    ASSERT_EQ(run.errorMessage().toStdString(), "");
    ASSERT_EQ(run.controlData.size(), 2u);
    EXPECT_EQ(run.controlData[0].OrgName, QStringLiteral("Община Първа"));
    EXPECT_EQ(run.controlData[1].OrgName, QStringLiteral("Община Втора"));
}

// Formulas that meet a bound of the recalculation (an array of a whole sheet, functions
// nested past 64 levels) leave only an error value in their cells: the scan's check and
// the consolidation each name the file, the cell and the bound, in the same words.
TEST(RecalculationLimits, AreFindingsOfTheScanAndOfTheConsolidation)
{
    TestPeriod period;
    BookPlan &report = period.addReport("limits.xlsx", "xlsx", QStringLiteral("Община Предел"));
    report.sheet(kTB).set(30, 26, QStringLiteral("=SUMPRODUCT(ROW(A:A)*COLUMN(1:1))"));
    QString nested = QStringLiteral("1");
    for (int i = 0; i < 70; ++i)
        nested = "ABS(" + nested + ")";
    report.sheet(kTB).set(31, 26, "=" + nested);
    report.sheet(kTB).set(32, 26, QStringLiteral("=ABS(ABS(-1))"));
    period.write();
    const QString file = period.reportPaths().at(0);
    const QString lead = QStringLiteral("При преизчисляването на формулите е достигнато ограничение: формулата в ");
    const std::vector<model::FindingsRecorder::Error> want = {
        {file, QStringLiteral("Община Предел"), QStringLiteral("Формули"),
         lead + "\"TRIAL-BALANCE\"!Z30 изгражда масив, по-голям от 64 MiB, и дава #NUM!"},
        {file, QStringLiteral("Община Предел"), QStringLiteral("Формули"),
         lead + "\"TRIAL-BALANCE\"!Z31 влага функции на повече от 64 нива и дава #NAME?"},
    };

    engine::ConvertOptions o = period.options();
    model::FindingsRecorder scanFindings;
    model::SilentStatus status;
    model::FolderScan scan(o.settings, {}, QFileInfo(file).absolutePath() + u'/', {}, scanFindings, status);
    scan.Run();
    ASSERT_TRUE(scan.filesChecked());
    EXPECT_EQ(errorsOf(scanFindings), want);

    model::FindingsRecorder runFindings;
    CapturingRun run(o, runFindings);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());
    EXPECT_EQ(errorsOf(runFindings), want);
}
