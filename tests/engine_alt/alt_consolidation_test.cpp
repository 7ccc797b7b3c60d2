// The three engines on one generated report folder: workbooks written by openpyxl,
// xlwt and LibreOffice in sub-folders, beside an unbalanced, a corrupt and a
// missing-sheet report that the scan leaves out. The alternative engines fill the
// template with the main engine's sums to the cent and write their own outputs.
#include "alt_fixtures.h"
#include "engine_alt/convertthread_alt.h"
#include "engine_testutil.h"
#include "model/reportfiles.h"
#include "model/scan.h"
#include "model/sinks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

using namespace enginetest;
using namespace altfixtures;
using engine::Output;

namespace {

model::PeriodSettings corpusSettings()
{
    model::PeriodSettings s = idranfSettings();
    s.lines(model::CellList::TSCheck) = {QStringLiteral("E5")};
    s.lines(model::CellList::NFSum) = {QStringLiteral("O14"), QStringLiteral("T16")};
    s.CorrectNS = true;
    return s;
}

// Amounts of the reports: every input of the trial balance's first block gets
// `base` + row/100 + column/10000, so that each report and cell adds something of its own.
void fillAmounts(BookPlan &book, double base)
{
    for (int row = 14; row <= 19; ++row)
        for (int col = 15; col <= 20; ++col)
            book.sheet(kTB).set(row, col, base + row / 100.0 + col / 10000.0);
    book.sheet(kRE).set(14, 15, base * 2);
    book.sheet(kRE).set(14, 16, 0.5);
    book.sheet(kRA).set(16, 17, base); // a row without an account: summed, not reconciled
}

class Corpus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dirHolder = new QTemporaryDir;
        const QString dir = dirHolder->path();
        QDir(dir).mkpath(QStringLiteral("reports/obl.xls/deep.xlsx"));
        const QString r = dir + QStringLiteral("/reports/");
        std::vector<BookPlan> books = {idranfTemplate(dir + QStringLiteral("/template.xlsx"))};
        const struct {
            const char *path;
            const char *format;
            double ra;
        } reports[] = {{"a.xlsx", "xlsx", 10},
                       {"obl.xls/b.xls", "xls", 10},
                       {"obl.xls/deep.xlsx/c.xls", "lo-xls", 10},
                       {"d.xlsx", "lo-xlsx", 9.99},
                       {"unbalanced.xlsx", "lo-xlsx", 10},
                       {"missing.xlsx", "xlsx", 10}};
        int k = 0;
        for (const auto &report : reports) {
            BookPlan book = idranfReport(r + QString::fromLatin1(report.path), QString::fromLatin1(report.format),
                                         QStringLiteral("Община %1").arg(++k), report.ra);
            fillAmounts(book, 1000.0 * k + 0.005 * k);
            book.sheet(kTB).set(20, 15, QStringLiteral("=SUM(O14:O19)"));
            book.sheet(kTB).set(20, 16, QStringLiteral("=SUM(P14:P19)"));
            book.sheet(kTB).set(5, 5, QStringLiteral("=IF(O20=O20,\"O K\",\"НЕРАВНЕНИЕ !\")"));
            if (QString::fromLatin1(report.path).startsWith(u"unbalanced"))
                book.sheet(kTB).set(5, 5, QStringLiteral("НЕРАВНЕНИЕ !"));
            if (QString::fromLatin1(report.path).startsWith(u"missing"))
                std::erase_if(book.sheets, [](const SheetPlan &s) { return s.name == kDMP; });
            books.push_back(book);
        }
        books[1].sheet(kNF).set(15, 16, QStringLiteral("#N/A")); // a.xlsx: a bad input cell
        // a.xlsx: a formula without a stored result, computed on reading with the decimal comma
        books[1].sheet(kTB).set(14, 18, QStringLiteral("=\"2,5\"*1"));
        writeWorkbooks(books, dir);
        QFile corrupt(r + QStringLiteral("corrupt.xls"));
        corrupt.open(QIODevice::WriteOnly);
        corrupt.write(QByteArray(3000, 'x'));
    }
    static void TearDownTestSuite()
    {
        delete dirHolder;
        dirHolder = nullptr;
    }

    QString dir() const { return dirHolder->path(); }

    QStringList activeReports()
    {
        model::FindingsRecorder scanFindings;
        model::SilentStatus status;
        const QString forms = dir() + QStringLiteral("/reports/");
        model::FolderScan scan(corpusSettings(), {}, forms, forms, scanFindings, status);
        scan.setThreadCount(1);
        scan.Run();
        model::TReportFiles files;
        model::TakeScanResults(scan, files);
        return files.GetActive();
    }

    engine::ConvertOptions options(const QString &engine, const QStringList &reports)
    {
        engine::ConvertOptions o = baseOptions(dir(), reports);
        o.settings = corpusSettings();
        o.templateFile = dir() + QStringLiteral("/template.xlsx");
        o.dataDir = dir() + QStringLiteral("/period-%1/").arg(engine);
        QDir().mkpath(o.dataDir);
        const QString out = dir() + QStringLiteral("/out-%1/").arg(engine);
        const auto set = [&](Output output, const QString &file, const QString &codes = {}) {
            o.output(output).write = true;
            o.output(output).file = out + file;
            o.output(output).codes = codes;
        };
        set(Output::Consolidated, QStringLiteral("consolidated.xls"));
        set(Output::Control, QStringLiteral("control.xls"));
        set(Output::Salda, QStringLiteral("salda.xls"), QStringLiteral("1011,1012"));
        set(Output::NF, QStringLiteral("nf.xls"), QStringLiteral("1011,1012"));
        return o;
    }

    static inline QTemporaryDir *dirHolder = nullptr;
};

std::map<InputCell, QJsonValue> filled(const QString &workbook)
{
    return peerCells(workbook, {kTB, kRE, kNF, kRA, kDES, kDMP});
}

} // namespace

TEST_F(Corpus, AlternativeEnginesFillTheTemplateWithTheMainEnginesSumsToTheCent)
{
    const QStringList reports = activeReports();
    ASSERT_EQ(reports.size(), 4) << reports.join(u' ').toStdString();
    for (const QString &left : {QStringLiteral("corrupt"), QStringLiteral("missing"), QStringLiteral("unbalanced")})
        EXPECT_FALSE(reports.join(u' ').contains(left));

    model::FindingsRecorder mainFindings;
    engine::TConvertThread main(options(QStringLiteral("main"), reports), mainFindings);
    main.Execute();
    ASSERT_TRUE(main.errorMessage().isEmpty()) << main.errorMessage().toStdString();
    const auto expected = filled(dir() + QStringLiteral("/out-main/consolidated.xls"));
    // the main engine's sums are the test's own arithmetic: Q14 (no netting pair) of the four reports
    const double q14 = 1000 + 2000 + 3000 + 4000 + 0.005 * (1 + 2 + 3 + 4) + 4 * (0.14 + 0.0017);
    ASSERT_NEAR(expected.at({kTB, 14, 17}).toDouble(), q14, 0.00005);
    const double r14 = 2.5 + 2000 + 3000 + 4000 + 0.005 * (2 + 3 + 4) + 3 * (0.14 + 0.0018);
    ASSERT_NEAR(expected.at({kTB, 14, 18}).toDouble(), r14, 0.00005);

    for (const QString &name : {QStringLiteral("native"), QStringLiteral("combined")}) {
        SCOPED_TRACE(name.toStdString());
        model::FindingsRecorder findings;
        engine_alt::AltConvertOptions alt{true, dir() + QStringLiteral("/out-%1/idranf.xls").arg(name)};
        // the account balances cannot be written (a file stands where their folder should)
        engine::ConvertOptions o = options(name, reports);
        const QString blocker = dir() + QStringLiteral("/blocker-%1").arg(name);
        QFile(blocker).open(QIODevice::WriteOnly);
        o.output(Output::Salda).file = blocker + QStringLiteral("/salda.xls");
        std::unique_ptr<engine_alt::TConvertThreadAlt> run;
        if (name == u"native")
            run = std::make_unique<engine_alt::TConvertThreadNE>(o, alt, findings);
        else
            run = std::make_unique<engine_alt::TConvertThreadHybrid>(o, alt, findings);
        run->Execute();
        const QString out = dir() + QStringLiteral("/out-%1/").arg(name);
        const QString salda = blocker + QStringLiteral("/salda.xls");

        // every output saved is listed, the one that was not with its reason, as the main engine lists them
        EXPECT_EQ(linesUnder(findings, QStringLiteral("Записани файлове:")),
                  (QStringList{out + QStringLiteral("consolidated.xls"), out + QStringLiteral("control.xls"),
                               out + QStringLiteral("nf.xls"), out + QStringLiteral("idranf.xls")}));
        const QStringList unsaved =
            linesUnder(findings, QStringLiteral("Незаписани файлове (предишните им версии са запазени):"));
        ASSERT_EQ(unsaved.size(), 1);
        EXPECT_TRUE(unsaved[0].startsWith(salda + QStringLiteral(" - "))) << unsaved[0].toStdString();
        EXPECT_GT(unsaved[0].size(), salda.size() + 3) << "the reason follows the name";
        EXPECT_TRUE(run->errorMessage().startsWith(QStringLiteral("Не всички изходни файлове са записани:\n") + salda
                                                   + QStringLiteral(": ")))
            << run->errorMessage().toStdString();

        const auto got = filled(dir() + QStringLiteral("/out-%1/consolidated.xls").arg(name));
        for (const auto &[cell, value] : expected) {
            const auto other = got.find(cell);
            ASSERT_NE(other, got.end()) << cell.sheet.toStdString() << cell.row << "," << cell.col;
            if (value.isDouble())
                EXPECT_EQ(std::llround(value.toDouble() * 100), std::llround(other->second.toDouble() * 100))
                    << cell.sheet.toStdString() << " " << cell.row << "," << cell.col;
            else
                EXPECT_EQ(value, other->second);
        }
        EXPECT_EQ(got.size(), expected.size());

        // its own cache, its own outputs
        EXPECT_TRUE(QFileInfo::exists(dir() + QStringLiteral("/period-%1/bal_%2.idx")
                                                  .arg(name, name == u"native" ? u"nx" : u"nh")));
        const auto reconciliation = peerCells(out + QStringLiteral("idranf.xls"), {QStringLiteral("Отчети")});
        std::map<QString, QString> statuses; // by the report's relative name
        for (int row = 4; row < 8; ++row)
            statuses[reconciliation.at({QStringLiteral("Отчети"), row, 10}).toString()] =
                reconciliation.at({QStringLiteral("Отчети"), row, 11}).toString();
        EXPECT_EQ(statuses, (std::map<QString, QString>{{"a.xlsx", "OK"},
                                                        {"obl.xls/b.xls", "OK"},
                                                        {"obl.xls/deep.xlsx/c.xls", "OK"},
                                                        {"d.xlsx", "НЕРАВНЕН"}}));
        const auto control = peerCells(out + QStringLiteral("control.xls"), {kNF});
        EXPECT_EQ(control.at({kNF, 1, 1}).toString(), QStringLiteral("Резултат"));
        EXPECT_NEAR(control.at({kNF, 1, 3}).toDouble(), expected.at({kNF, 14, 15}).toDouble(), 0.00005);
        const auto nf = peerCells(out + QStringLiteral("nf.xls"), {QStringLiteral("Сметка 1011")});
        // the summary takes the lower of the template's two 1011 rows, the reconciliation the upper
        EXPECT_NEAR(nf.at({QStringLiteral("Сметка 1011"), 10, 3}).toDouble(), 4 * 999, 0.00005);

        // the bad input cell: named as each engine names it, under the sheet
        const auto errors = errorsOf(findings);
        const auto bad = std::find_if(errors.begin(), errors.end(), [](const auto &e) {
            return e.message.contains(u"#N/A") && e.subCat == kNF;
        });
        ASSERT_NE(bad, errors.end());
        EXPECT_EQ(bad->message, QStringLiteral("Грешна стойност в клетка P15: #N/A"));
    }
    const auto mainErrors = errorsOf(mainFindings);
    EXPECT_TRUE(std::any_of(mainErrors.begin(), mainErrors.end(), [](const auto &e) {
        return e.message == QStringLiteral("Грешна стойност в клетка $P$15: #N/A");
    }));
}

// xlwt never calculates: every formula's stored result is an empty text. A report whose
// formulas could all give an empty text (=IF(1=1,7,B3)) is computed on reading like one
// whose formula cannot (=7+8), on every engine, so neither counts 0.
TEST(UncalculatedXls, ReportsOfAWriterThatNeverCalculatesCountTheirFormulasOnEveryEngine)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    const QString r = dir + QStringLiteral("/reports/");
    QDir().mkpath(r);
    BookPlan mayGiveEmpty = idranfReport(r + QStringLiteral("may.xls"), QStringLiteral("xls"), QStringLiteral("Община 1"), 10);
    mayGiveEmpty.sheet(kTB).set(14, 15, QStringLiteral("=IF(1=1,7,B3)"));
    BookPlan cannot = idranfReport(r + QStringLiteral("cannot.xls"), QStringLiteral("xls"), QStringLiteral("Община 2"), 10);
    cannot.sheet(kTB).set(14, 15, QStringLiteral("=7+8"));
    writeWorkbooks({idranfTemplate(dir + QStringLiteral("/template.xlsx")), mayGiveEmpty, cannot}, dir);

    for (const QString &name : {QStringLiteral("main"), QStringLiteral("native"), QStringLiteral("combined")}) {
        SCOPED_TRACE(name.toStdString());
        engine::ConvertOptions o = baseOptions(dir, {r + QStringLiteral("may.xls"), r + QStringLiteral("cannot.xls")});
        o.settings = idranfSettings();
        o.dataDir = dir + QStringLiteral("/period-%1/").arg(name);
        QDir().mkpath(o.dataDir);
        const QString out = dir + QStringLiteral("/out-%1.xls").arg(name);
        o.output(Output::Consolidated).file = out;
        model::FindingsRecorder findings;
        std::unique_ptr<engine::TConvertThread> run;
        if (name == u"main")
            run = std::make_unique<engine::TConvertThread>(o, findings);
        else if (name == u"native")
            run = std::make_unique<engine_alt::TConvertThreadNE>(o, engine_alt::AltConvertOptions{}, findings);
        else
            run = std::make_unique<engine_alt::TConvertThreadHybrid>(o, engine_alt::AltConvertOptions{}, findings);
        run->Execute();
        ASSERT_TRUE(run->errorMessage().isEmpty()) << run->errorMessage().toStdString();
        EXPECT_DOUBLE_EQ(peerCells(out, {kTB}).at({kTB, 14, 15}).toDouble(), 7 + 15);
    }
}

namespace {

// Every file of a folder with its bytes.
std::map<QString, QByteArray> folderBytes(const QString &folder)
{
    std::map<QString, QByteArray> files;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files)) {
        QFile f(info.filePath());
        f.open(QIODevice::ReadOnly);
        files[info.fileName()] = f.readAll();
    }
    return files;
}

// The findings without the line of the elapsed time, which differs from run to run.
std::vector<model::FindingsRecorder::Entry> withoutElapsedTime(const model::FindingsRecorder &recorder)
{
    std::vector<model::FindingsRecorder::Entry> entries = recorder.entries();
    std::erase_if(entries, [](const model::FindingsRecorder::Entry &e) {
        const auto *line = std::get_if<model::FindingsRecorder::Line>(&e);
        return line && line->text.startsWith(QStringLiteral("Време за обработка: "));
    });
    return entries;
}

// The main engine's run, counting the reports it opens itself.
class CountingRun final : public engine::TConvertThread {
public:
    using engine::TConvertThread::TConvertThread;
    mutable std::atomic<int> opened = 0;

protected:
    engine::ReportData readReportFile(const QString &fileName, const engine::ReadPlan &plan,
                                      engine::ReadProgress *progress) const override
    {
        ++opened;
        return engine::TConvertThread::readReportFile(fileName, plan, progress);
    }
};

} // namespace

TEST_F(Corpus, ScanningAndConsolidatingInOnePassOpensEachReportOnceAndGivesWhatTwoPassesGive)
{
    const QString forms = dir() + QStringLiteral("/reports/");
    for (const QString &name : {QStringLiteral("main"), QStringLiteral("native"), QStringLiteral("combined")}) {
        SCOPED_TRACE(name.toStdString());
        const QString out = dir() + QStringLiteral("/out-%1/").arg(name);
        const auto makeRun = [&](const QStringList &reports,
                                 model::IFindingsSink &findings) -> std::unique_ptr<engine::TConvertThread> {
            const engine::ConvertOptions o = options(name, reports);
            const engine_alt::AltConvertOptions alt{true, out + QStringLiteral("idranf.xls")};
            if (name == u"native")
                return std::make_unique<engine_alt::TConvertThreadNE>(o, alt, findings);
            if (name == u"combined")
                return std::make_unique<engine_alt::TConvertThreadHybrid>(o, alt, findings);
            return std::make_unique<CountingRun>(o, findings);
        };

        // the scan first, then the run on the reports it accepted, each with its own findings
        QDir(out).removeRecursively();
        model::FindingsRecorder scanFindings, runFindings;
        model::SilentStatus status;
        model::FolderScan scan(corpusSettings(), {}, forms, forms, scanFindings, status);
        scan.Run();
        model::TReportFiles files;
        model::TakeScanResults(scan, files);
        const std::unique_ptr<engine::TConvertThread> twoPasses = makeRun(files.GetActive(), runFindings);
        twoPasses->Execute();
        ASSERT_TRUE(twoPasses->errorMessage().isEmpty()) << twoPasses->errorMessage().toStdString();
        const std::map<QString, QByteArray> expected = folderBytes(out);
        ASSERT_GE(expected.size(), 4u);

        // one pass, both into one sink as the command-line driver prints them
        QDir(out).removeRecursively();
        model::FindingsRecorder findings;
        model::FolderScan oneScan(corpusSettings(), {}, forms, forms, findings, status);
        oneScan.setThreadCount(3);
        std::map<QString, int> checked;
        std::mutex checkedMutex;
        oneScan.setFileChecker([&](const QString &file, const model::PeriodSettings &s, const model::CheckOptions &o,
                                   model::IFindingsSink &sink, const model::AcceptedWorkbook &accepted) {
            {
                const std::lock_guard lock(checkedMutex);
                ++checked[file];
            }
            return model::CheckReportFile(file, s, o, sink, accepted);
        });
        const std::unique_ptr<engine::TConvertThread> onePass = makeRun({}, findings);
        onePass->ExecuteWithScan(oneScan);
        ASSERT_TRUE(onePass->errorMessage().isEmpty()) << onePass->errorMessage().toStdString();

        EXPECT_EQ(onePass->Options().sourceFiles, files.GetActive());
        EXPECT_EQ(checked.size(), 7u);
        for (const auto &[file, times] : checked)
            EXPECT_EQ(times, 1) << file.toStdString();
        if (const auto *counting = dynamic_cast<const CountingRun *>(onePass.get())) {
            EXPECT_EQ(counting->opened.load(), 0) << "the run opened reports the check had open";
        }

        model::FindingsRecorder twoPassFindings;
        scanFindings.replay(twoPassFindings);
        runFindings.replay(twoPassFindings);
        EXPECT_EQ(withoutElapsedTime(findings), withoutElapsedTime(twoPassFindings));
        const std::map<QString, QByteArray> got = folderBytes(out);
        ASSERT_EQ(got.size(), expected.size());
        for (const auto &[file, bytes] : expected)
            EXPECT_TRUE(got.at(file) == bytes) << file.toStdString() << " differs";
    }
}
