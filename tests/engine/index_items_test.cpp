// The template index and its cache in the period folder, and the items of the selected
// codes gathered from every report.

#include "engine_testutil.h"

#include "model/error.h"
#include "model/filehelpers.h"
#include "model/textfile.h"
#include "common/small_disk.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/mount.h>

#include <cerrno>

using namespace enginetest;

namespace {

QStringList linesOf(const QString &path) { return model::readTextLines(path).lines; }

void dropLine(const QString &path, const QString &line)
{
    QStringList lines = linesOf(path);
    ASSERT_TRUE(lines.removeOne(line));
    model::writeTextLines(path, lines, model::TextEncoding::Windows1251);
}

} // namespace

TEST(TemplateIndexCache, IsWrittenReusedAndRebuilt)
{
    TestPeriod period;
    const QString &dir = period.dir;
    BookPlan &templ = period.templ;
    BookPlan &report = period.addReport("a.xlsx", "xlsx", QStringLiteral("А"));
    report.sheet(kTB).set(14, 15, 111);
    report.sheet(kNF).set(14, 15, 222);
    period.write();
    const QString bal = dir + "/bal.idx";
    const QString nf = dir + "/nf.idx";
    const QString stamp = dir + "/template.md5";

    const auto consolidate = [&](const model::PeriodSettings &settings) {
        engine::ConvertOptions options = baseOptions(dir, {report.path});
        options.settings = settings;
        model::FindingsRecorder findings;
        CapturingRun run(options, findings);
        run.Execute();
        EXPECT_EQ(run.errorMessage(), QString());
        return peerCells(options.output(engine::Output::Consolidated).file, {kTB, kNF});
    };
    const InputCell o14{kTB, 14, 15}, nf14{kNF, 14, 15};

    // First run: every switched-on kind scanned column by column, then the digest.
    auto cells = consolidate(testSettings());
    const QStringList scanned = linesOf(bal);
    ASSERT_EQ(scanned.size(), 6 * 18 - 1);
    EXPECT_EQ(scanned.mid(0, 7), (QStringList{"$O$14", "$O$15", "$O$16", "$O$17", "$O$18", "$O$19", "$P$14"}));
    EXPECT_FALSE(scanned.contains("$V$19")) << "locked cell";
    EXPECT_EQ(linesOf(dir + "/retear.idx").size(), 18);
    EXPECT_FALSE(QFileInfo::exists(dir + "/ib.idx")) << "switched off";
    ASSERT_TRUE(QFileInfo::exists(stamp));
    EXPECT_EQ(linesOf(stamp).value(0), model::FileMD5(templ.path));
    EXPECT_EQ(cells.at(o14).toDouble(), 111);
    QFile raw(bal);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().startsWith("$O$14\r\n$O$15\r\n"));
    raw.close();

    // Same template: the lists are taken from the files, as they are.
    dropLine(bal, "$O$14");
    cells = consolidate(testSettings());
    EXPECT_EQ(cells.count(o14), 0u) << "a reused list without O14 leaves it unwritten";

    // A data block moved in the settings: that list is scanned again.
    model::PeriodSettings shorter = testSettings();
    shorter.sheet(model::SheetKind::TrialBalance).range.BY = 18;
    cells = consolidate(shorter);
    EXPECT_TRUE(linesOf(bal).contains("$O$14"));
    EXPECT_FALSE(linesOf(bal).contains("$O$19"));
    EXPECT_EQ(cells.at(o14).toDouble(), 111);

    // A deleted list alone is scanned again; the digest, its text the same, is not
    // written again.
    const testfiles::FileIdentity stampBefore = testfiles::identityOf(stamp);
    QFile::remove(nf);
    dropLine(bal, "$O$14");
    cells = consolidate(shorter);
    EXPECT_EQ(linesOf(nf).size(), 18);
    EXPECT_EQ(cells.at(nf14).toDouble(), 222);
    EXPECT_EQ(cells.count(o14), 0u);
    EXPECT_EQ(testfiles::identityOf(stamp), stampBefore);

    // A changed template: every list is scanned again and the digest rewritten.
    templ.sheet(kTB).set(3, 1, QStringLiteral("редакция 2"));
    writeWorkbooks({templ}, dir);
    cells = consolidate(shorter);
    EXPECT_TRUE(linesOf(bal).contains("$O$14"));
    EXPECT_EQ(cells.at(o14).toDouble(), 111);
    EXPECT_EQ(linesOf(stamp).value(0), model::FileMD5(templ.path));
}

TEST(CodeItems, EverySelectedCodeGetsOneItemPerReportInFileOrder)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    QDir().mkpath(dir + "/reports");
    std::vector<BookPlan> books{templatePlan(dir + "/template.xlsx")};
    QStringList reports;
    const QStringList formats = {"xlsx", "xls", "lo-xlsx"};
    for (int i = 0; i < 3; ++i) {
        const QString path = dir + QStringLiteral("/reports/r%1.%2").arg(i).arg(i == 1 ? "xls" : "xlsx");
        BookPlan book = reportPlan(path, formats[i], QStringLiteral("Орг %1").arg(i));
        for (int k = 0; k < 6; ++k) {
            book.sheet(kTB).set(15, 15 + k, 10 * (i + 1) + k);  // account 1012, budget activity
            book.sheet(kTB).set(15, 29 + k, 100 * (i + 1) + k); // other activities
        }
        book.sheet(kBal).set(13, 4, 5 + i);
        book.sheet(kBal).set(13, 14, 7 + i);
        reports << path;
        books.push_back(book);
    }
    books[1].sheet(kTB).set(15, 17, QStringLiteral("#N/A"));  // report 0
    books[2].sheet(kTB).set(15, 18, QStringLiteral("12,50")); // report 1
    writeWorkbooks(books, dir);

    engine::ConvertOptions options = baseOptions(dir, reports);
    options.output(engine::Output::Consolidated).write = false;
    options.output(engine::Output::Salda).write = true;
    options.output(engine::Output::Bal).write = true;
    options.output(engine::Output::Salda).codes = QStringLiteral("1012, 1014 9999 1012");
    options.output(engine::Output::Bal).codes = QStringLiteral("0021,0023,0000,21");
    model::FindingsRecorder findings;
    CapturingRun run(options, findings);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());

    const auto &smetki = run.smetki.codes;
    ASSERT_EQ(smetki.size(), 3u) << "a code given twice is kept once";
    EXPECT_EQ(smetki[0].code, "1012");
    EXPECT_EQ(smetki[2].code, "9999");
    EXPECT_EQ(smetki[2].entry, nullptr) << "not in the template";
    ASSERT_TRUE(smetki[0].entry && smetki[1].entry);
    EXPECT_EQ(smetki[0].entry->row, 15);
    EXPECT_EQ(smetki[0].entry->name, QStringLiteral("Сметка 1012"));
    const auto money = [](int64_t units) { return xl::Money::fromUnits(units); };
    for (size_t code = 0; code < 2; ++code) {
        const auto &items = smetki[code].entry->items;
        ASSERT_EQ(items.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const model::TSmItem &item = *items[static_cast<size_t>(i)];
            EXPECT_EQ(item.Org, QStringLiteral("Орг %1").arg(i));
            EXPECT_EQ(item.Filename, reports[i]);
            if (code == 1) {
                EXPECT_EQ(item.BD, model::arOB{}) << "a row of zeros still gives an item";
                continue;
            }
            model::arOB budget, other;
            for (int k = 0; k < 6; ++k) {
                budget[static_cast<size_t>(k)] = money(10 * (i + 1) + k);
                other[static_cast<size_t>(k)] = money(100 * (i + 1) + k);
            }
            if (i == 0)
                budget[model::obDT] = {}; // #N/A
            if (i == 1)
                budget[model::obKT] = {}; // text
            EXPECT_EQ(item.BD, budget);
            EXPECT_EQ(item.ID, model::arOB{});
            EXPECT_EQ(item.DD, other);
        }
    }

    const auto &bal = run.balData.codes;
    ASSERT_EQ(bal.size(), 4u);
    ASSERT_TRUE(bal[0].entry && bal[1].entry && bal[2].entry);
    EXPECT_EQ(bal[0].entry->row, 13) << "the number 21 reads as 0021";
    EXPECT_EQ(bal[0].entry->name, QStringLiteral("Дълготрайни активи"));
    EXPECT_EQ(bal[1].entry->row, 14) << "the text ' 23 ' reads as 0023";
    EXPECT_EQ(bal[2].entry->row, 15) << "an empty code cell reads as 0000";
    EXPECT_EQ(bal[3].entry, nullptr) << "only the template side is padded";
    ASSERT_EQ(bal[0].entry->items.size(), 3u);
    EXPECT_EQ(bal[0].entry->items[2]->BD, (model::arBal{{money(7), xl::Money()}}));
    EXPECT_EQ(bal[0].entry->items[2]->TOTAL, (model::arBal{{xl::Money(), money(9)}}));

    const std::vector<model::FindingsRecorder::Error> want = {
        {reports[0], QStringLiteral("Орг 0"), QStringLiteral("Сметки"),
         QStringLiteral("Грешна стойност в клетка $Q$15: #N/A")},
    };
    EXPECT_EQ(errorsOf(findings), want);
}

TEST(OffBalanceChecks, AreEvaluatedOnEveryReportInFileOrder)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    QDir().mkpath(dir + "/reports");
    QFile xml(dir + "/zadbcheck.xml");
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.write(R"XML(<?xml version="1.0" encoding="UTF-8"?>
<zadbcheck>
  <group name="Първа"><check name="разлика" description="" formula="='TRIAL-BALANCE'!O14-'TRIAL-BALANCE'!P14"/>
    <check name="на листа" description="" formula="=O14+1"/></group>
  <group name="Втора"><check name="непозната" description="" formula="=NOSUCH(1)"/></group>
</zadbcheck>
)XML");
    xml.close();
    std::vector<BookPlan> books{templatePlan(dir + "/template.xlsx")};
    QStringList reports;
    for (int i = 0; i < 2; ++i) {
        BookPlan book = reportPlan(dir + QStringLiteral("/reports/r%1.xlsx").arg(i), "xlsx", QStringLiteral("Орг %1").arg(i));
        book.sheet(kTB).set(14, 15, 100 * (i + 1));
        book.sheet(kTB).set(14, 16, 100);
        reports << book.path;
        books.push_back(book);
    }
    writeWorkbooks(books, dir);

    engine::ConvertOptions options = baseOptions(dir, reports);
    options.output(engine::Output::ZadB).write = true;
    model::FindingsRecorder findings;
    CapturingRun run(options, findings);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());
    using xl::automation::Variant;
    ASSERT_EQ(run.zadb.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const auto &[org, values] = run.zadb[static_cast<size_t>(i)];
        EXPECT_EQ(org, QStringLiteral("Орг %1").arg(i));
        ASSERT_EQ(values.size(), 3u);
        EXPECT_EQ(values.at(0).toDouble(), 100.0 * i);
        EXPECT_EQ(values.at(1).toDouble(), 100.0 * (i + 1) + 1) << "evaluated on the trial balance";
        EXPECT_TRUE(values.at(2).isError());
    }
}

// A block over the limit (a whole sheet took minutes) stops the run before any cell of
// the template is looked at, naming the sheet; no index of it is written.
TEST(TemplateIndexCache, ADataBlockPastTheLimitStopsTheRunNamingTheSheet)
{
    TestPeriod period;
    period.addReport("a.xlsx", "xlsx", QStringLiteral("А"));
    period.write();
    engine::ConvertOptions options = period.options();
    options.settings = testSettings();
    model::SheetRange &block = options.settings.sheet(model::SheetKind::TrialBalance).range;
    block = {14, 15, 14 + 65'536, 34};
    model::FindingsRecorder findings;
    CapturingRun run(options, findings);
    run.Execute();
    EXPECT_TRUE(run.errorMessage().startsWith(
        QStringLiteral("Блокът с данни на лист \"%1\" (редове 14 - 65550, колони 15 - 34) е твърде голям: 1310740 клетки")
            .arg(options.settings.sheet(model::SheetKind::TrialBalance).name)))
        << run.errorMessage().toStdString();
    EXPECT_FALSE(QFileInfo::exists(period.dir + "/bal.idx"));
}

// The caches only spare the next run a scan of the template. A period folder that cannot
// be written (a read-only disk here) whose caches were built from another template is
// consolidated without them, from the lists built in memory, into the same workbook as
// in a folder that can be written; the run says so and leaves the old caches alone.
TEST(TemplateIndexCache, AFolderThatCannotBeWrittenIsConsolidatedWithoutThemAndSaysSo)
{
    TestPeriod period;
    BookPlan &report = period.addReport("a.xlsx", "xlsx", QStringLiteral("А"));
    report.sheet(kTB).set(14, 15, 111);
    report.sheet(kNF).set(14, 15, 222);
    period.write();
    testfiles::SmallDisk readOnly("size=4m");
    if (!readOnly.mounted())
        GTEST_SKIP() << "a disk of the test's own needs root";
    const QString templateFile = readOnly.filePath("template.xlsx");
    ASSERT_TRUE(QFile::copy(period.templ.path, templateFile));
    const QByteArray staleDigest = "0123456789abcdef0123456789abcdef\r\n";
    testfiles::writeAll(readOnly.filePath("template.md5"), staleDigest);
    testfiles::writeAll(readOnly.filePath("bal.idx"), "$A$1\r\n");
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(readOnly.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

    const auto consolidate = [&](const QString &dataDir, const QString &templ, const QString &output,
                                 model::FindingsRecorder &findings) {
        engine::ConvertOptions options = period.options();
        options.dataDir = dataDir + u'/';
        options.templateFile = templ;
        options.output(engine::Output::Consolidated).file = output;
        CapturingRun run(options, findings);
        run.Execute();
        return run.errorMessage();
    };
    model::FindingsRecorder writableFindings, readOnlyFindings;
    const QString writableOutput = period.dir + "/out/writable.xls";
    const QString readOnlyOutput = period.dir + "/out/read-only.xls";
    ASSERT_EQ(consolidate(period.dir, period.templ.path, writableOutput, writableFindings), QString());
    EXPECT_EQ(consolidate(readOnly.path(), templateFile, readOnlyOutput, readOnlyFindings), QString());

    const QString notWritten = model::Error(model::Fault::FileNotWrittenBecause, {model::systemReasonText(EROFS)},
                                            {.file = readOnly.filePath("template.stamps")})
                                   .message();
    EXPECT_TRUE(plainLines(readOnlyFindings).contains(model::errorText(model::Fault::RunWithoutTemplateCaches, {notWritten})))
        << plainLines(readOnlyFindings).join(u'\n').toStdString();
    EXPECT_EQ(testfiles::readAll(readOnlyOutput), testfiles::readAll(writableOutput));
    EXPECT_EQ(peerCells(readOnlyOutput, {kTB, kNF}).at({kTB, 14, 15}).toDouble(), 111);
    EXPECT_EQ(testfiles::readAll(readOnly.filePath("template.md5")), staleDigest);
}
