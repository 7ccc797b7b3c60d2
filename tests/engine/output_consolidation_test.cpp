// A whole consolidation with every output switched on: a generated template and
// reports written by openpyxl, xlwt and LibreOffice, the outputs written in one file
// (.xls) and one file per code (.xlsx), read back by xlrd / openpyxl; the amounts are
// those this test puts into the reports.
#include "common/workbook_dump.h"
#include "engine/output_frame.h"
#include "engine/output_writers.h"
#include "engine_testutil.h"
#include "model/filehelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringConverter>

using namespace enginetest;
using testpeers::Dump;

namespace {

// The run that writes its outputs, as the thread's writing step does: the writers'
// progress goes to the run's own status fields; their refreshes are counted.
class WritingRun final {
public:
    WritingRun(engine::ConvertOptions options, model::IFindingsSink &findings) : m_run(std::move(options), findings)
    {
        m_run.setOutputWriter([this, &findings](engine::ConsolidationResult &result, engine::ReportStatus &runStatus) {
            struct Status final : engine::ReportStatus {
                Status(engine::ReportStatus &r, WritingRun &w) : run(r), writing(w) {}
                void Update(const std::function<void(model::LargeStatus &)> &c) override { run.Update(c); }
                void Refresh() override { ++writing.refreshes; }
                bool StopRequested() override { return run.StopRequested(); }
                void Saved(const QString &fileName) override
                {
                    run.Saved(fileName);
                    if (writing.afterSave)
                        writing.afterSave(++writing.saves);
                }
                engine::ReportStatus &run;
                WritingRun &writing;
            } status(runStatus, *this);
            return engine::WriteAllOutputs(result, m_run.Options(), status,
                                           findings);
        });
    }
    void Execute() { m_run.Execute(); }
    void RequestCancel() { m_run.RequestCancel(); }
    const QString &errorMessage() const { return m_run.errorMessage(); }
    model::LargeStatus StatusSnapshot() const { return m_run.StatusSnapshot(); }
    int refreshes = 0;
    // Called after each file a writer saved, with their count so far.
    std::function<void(int saves)> afterSave;
    int saves = 0;

private:
    engine::TConvertThread m_run;
};

const QString kIntra = QStringLiteral("Intra-Balances-2015");
const QStringList kFormats = {"xlsx", "xls", "lo-xls", "lo-xlsx"};
constexpr int kReports = 5;
constexpr int kUnbalanced = 3;

// The amount a report holds in a cell of the test layout.
double amountAt(int report, int row, int col) { return (report + 1) * 1000 + row * 10 + (col - 3) * 0.25; }

QString ref(int col, int row) { return sheets::cellRef(col, row); }

class ConsolidationOutputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = tmp.path();
        QDir().mkpath(dir + "/reports/Юг");
        std::vector<BookPlan> books{templatePlan(dir + "/template.xlsx")};
        SheetPlan &intra = books.front().sheet(kIntra);
        intra.set(14, 1, QStringLiteral("4610"));
        intra.set(14, 2, QStringLiteral("Разчети с бюджета"));
        intra.set(15, 1, QStringLiteral("4620"));
        intra.unlock(14, 15, 15, 19);
        for (int i = 0; i < kReports; ++i) {
            const QString format = kFormats[i % kFormats.size()];
            const QString ext = format.endsWith(QStringLiteral("xls")) ? ".xls" : ".xlsx";
            reports << dir + (i % 2 ? "/reports/Юг/" : "/reports/") + QStringLiteral("Отчет %1").arg(i) + ext;
            orgs << QStringLiteral("Община %1").arg(i);
            BookPlan book = reportPlan(reports.back(), format, orgs.back());
            for (int row = 14; row <= 19; ++row)
                for (int col = 15; col <= 34; ++col)
                    if (col != 21 && col != 28)
                        book.sheet(kTB).set(row, col, amountAt(i, row, col));
            double o = 0, p = 0;
            for (int row = 14; row <= 19; ++row) {
                o += amountAt(i, row, 15);
                p += amountAt(i, row, 16);
            }
            book.sheet(kTB).set(20, 15, o);
            book.sheet(kTB).set(20, 16, p);
            for (int row = 14; row <= 16; ++row) {
                for (int col : {15, 16, 18, 19, 21, 22})
                    book.sheet(kRE).set(row, col, amountAt(i, row, col));
                for (int col = 15; col <= 20; ++col)
                    book.sheet(kNF).set(row, col, amountAt(i, row, col));
            }
            // account 4610 on two rows (two counterparts) of the internal settlements
            for (int row : {14, 20}) {
                book.sheet(kIntra).set(row, 1, QStringLiteral("4610"));
                for (int col = 15; col <= 19; ++col)
                    book.sheet(kIntra).set(row, col, amountAt(i, row, col));
            }
            for (int row = 13; row <= 15; ++row)
                for (int col : {4, 5, 7, 8, 10, 11, 13, 14})
                    book.sheet(kBal).set(row, col, amountAt(i, row, col));
            // what the off-balance checks compare with the trial balance
            double nf = 0;
            for (int row = 14; row <= 16; ++row)
                nf += amountAt(i, row, 15) + amountAt(i, row, 16);
            book.sheet(kRE).set(5, 3, o + (i == kUnbalanced ? 0.01 : 0));
            book.sheet(kRE).set(6, 3, nf);
            books.push_back(std::move(book));
        }
        writeWorkbooks(books, dir);
        QFile xml(dir + "/zadbcheck.xml");
        ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
        QStringEncoder cp1251("windows-1251");
        xml.write(cp1251.encode(QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<zadbcheck>\n"
            "<group name=\"Сметки\"><check name=\"ДТ\" description=\"\" "
            "formula=\"=SUM('TRIAL-BALANCE'!O14:O19)-'R &amp; E data-2014'!C5\"/></group>\n"
            "<group name=\"Фондове\"><check name=\"НФ\" description=\"\" "
            "formula=\"=SUM('NF-KSF-TRIAL-BAL-2015'!O14:P16)-'R &amp; E data-2014'!C6\"/>"
            "<check name=\"Нула\" description=\"\" formula=\"=ROUND(O14,0)*0\"/></group>\n</zadbcheck>\n")));
    }

    // Every output on, .xls in one file or .xlsx one file per code.
    engine::ConvertOptions options(const QString &ext, bool sep)
    {
        using engine::Output;
        engine::ConvertOptions o = baseOptions(dir, reports);
        o.settings.sheet(model::SheetKind::IntraBalances).use = true;
        o.output(Output::Consolidated).file = dir + "/out/Консолидиран." + ext;
        const QString out = dir + "/out/" + (sep ? "поотделно/" : "");
        const auto set = [&](Output kind, const char *base, const char *codes = nullptr) {
            engine::OutputOptions &x = o.output(kind);
            x.write = true;
            x.file = out + QString::fromUtf8(base) + "." + ext;
            if (codes) {
                x.separateFiles = sep;
                x.codes = QString::fromUtf8(codes);
            }
        };
        set(Output::Control, "Контрола");
        set(Output::Salda, "Салда", "1012,1016,9999");
        set(Output::Bal, "Баланс", "0021");
        set(Output::Retain, "СалдаПГ", "2013");
        set(Output::Intra, "Вътрешни", "4610");
        set(Output::Municipality, "Общини", "4620");
        set(Output::Income, "ОПР", "0100");
        set(Output::RA, "РА", "3012");
        set(Output::NF, "НФ", "3012");
        set(Output::DES, "ДЕС", "3012");
        set(Output::DMP, "ДМП", "3012");
        set(Output::ZadB, "Задбалансови");
        return o;
    }

    QString relative(int i) const { return reports[i].mid((dir + "/reports/").size()); }

    QTemporaryDir tmp;
    QString dir;
    QStringList reports, orgs;
};

TEST_F(ConsolidationOutputs, EveryOutputInOneFile)
{
    const engine::ConvertOptions o = options(QStringLiteral("xls"), false);
    model::FindingsRecorder findings;
    WritingRun run(o, findings);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());
    QStringList files;
    for (const engine::OutputKind &kind : engine::outputKinds())
        if (kind.output != engine::Output::Consolidated)
            files << o.output(kind.output).file;
    auto dumps = testpeers::dumpWorkbooks(files);
    for (const QString &file : files)
        EXPECT_TRUE(dumps[file].error().isEmpty()) << file.toStdString() << dumps[file].error().toStdString();

    // the control document: result row, then every report in order
    const Dump &control = dumps[o.output(engine::Output::Control).file];
    EXPECT_EQ(control.sheetNames(), (QStringList{kTB, kIntra, kRE, kNF}));
    EXPECT_EQ(control.text(kTB, "A1"), "Резултат");
    EXPECT_EQ(control.text(kTB, "B1"), o.output(engine::Output::Consolidated).file);
    double totalO = 0;
    for (int i = 0; i < kReports; ++i) {
        double sum = 0;
        for (int row = 14; row <= 19; ++row)
            sum += amountAt(i, row, 15);
        totalO += sum;
        EXPECT_EQ(control.text(kTB, ref(1, 4 + i)), orgs[i]);
        EXPECT_EQ(control.text(kTB, ref(2, 4 + i)), reports[i]);
        EXPECT_NEAR(control.value(kTB, ref(3, 4 + i)).toDouble(), sum, 1e-6);
        EXPECT_EQ(control.text(kNF, ref(1, 4 + i)), orgs[i]) << "a kind without cells lists its reports";
    }
    EXPECT_NEAR(control.value(kTB, "C1").toDouble(), totalO, 1e-6);

    // account balances: contents, one row per report with the account's three blocks
    const Dump &salda = dumps[o.output(engine::Output::Salda).file];
    EXPECT_EQ(salda.sheetNames(), (QStringList{"Грешна сметка - Сметка 9999", "Сметка 1016", "Сметка 1012", "Сметки",
                                               "Sheet1"}));
    EXPECT_EQ(salda.text("Сметка 1012", "B1"), "Сметка 1012-Сметка 1012");
    const int amountColumns[] = {3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22};
    const int reportColumns[] = {15, 16, 17, 18, 19, 20, 22, 23, 24, 25, 26, 27, 29, 30, 31, 32, 33, 34};
    for (int k = 0; k < 18; ++k) {
        double total = 0;
        for (int i = 0; i < kReports; ++i) {
            total += amountAt(i, 15, reportColumns[k]);
            EXPECT_NEAR(salda.value("Сметка 1012", ref(amountColumns[k], 5 + i)).toDouble(),
                        amountAt(i, 15, reportColumns[k]), 1e-6);
        }
        EXPECT_NEAR(salda.value("Сметка 1012", ref(amountColumns[k], 5 + kReports + 1)).toDouble(), total, 1e-6);
        EXPECT_NEAR(salda.value("Сметки", ref(amountColumns[k], 5)).toDouble(), total, 1e-6);
    }
    for (int i = 0; i < kReports; ++i) {
        EXPECT_EQ(salda.text("Сметка 1016", ref(1, 5 + i)), orgs[i]);
        EXPECT_EQ(salda.text("Сметка 1016", ref(2, 5 + i)), relative(i));
        EXPECT_EQ(salda.link("Сметка 1016", ref(2, 5 + i)).value("target").toString(), reports[i]);
    }

    // previous-year balances, balance-sheet codes and the NF fund
    const Dump &ret = dumps[o.output(engine::Output::Retain).file];
    const Dump &bal = dumps[o.output(engine::Output::Bal).file];
    const Dump &nf = dumps[o.output(engine::Output::NF).file];
    for (int i = 0; i < kReports; ++i) {
        const int retColumns[][2] = {{3, 15}, {4, 16}, {6, 18}, {7, 19}, {9, 21}, {10, 22}};
        for (const auto &[shown, read] : retColumns)
            EXPECT_NEAR(ret.value("Сметка 2013", ref(shown, 4 + i)).toDouble(), amountAt(i, 16, read), 1e-6);
        const int balColumns[][2] = {{3, 4}, {4, 5}, {6, 7}, {7, 8}, {9, 10}, {10, 11}, {12, 13}, {13, 14}};
        for (const auto &[shown, read] : balColumns)
            EXPECT_NEAR(bal.value("Баланс шиф. 0021", ref(shown, 5 + i)).toDouble(), amountAt(i, 13, read), 1e-6);
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(nf.value("Сметка 3012", ref(3 + k, 5 + i)).toDouble(), amountAt(i, 15, 15 + k), 1e-6);
    }
    EXPECT_EQ(bal.text("Баланс шиф. 0021", "A1"), "Баланс шиф. 0021-Дълготрайни активи");

    // the kinds switched off in the settings know none of their codes
    const std::pair<QString, QString> unknown[] = {
        {o.output(engine::Output::Income).file, "Грешен шифър - ОПР шиф. 0100"}, {o.output(engine::Output::RA).file, "Грешна сметка - Сметка 3012"},
        {o.output(engine::Output::DES).file, "Грешна сметка - Сметка 3012"},     {o.output(engine::Output::DMP).file, "Грешна сметка - Сметка 3012"},
        {o.output(engine::Output::Municipality).file, "Грешна сметка - Сметка 4620"},
    };
    for (const auto &[file, sheet] : unknown)
        EXPECT_EQ(dumps[file].sheetNames(), (QStringList{sheet, "Sheet1"})) << file.toStdString();

    // internal settlements: opening and closing balances of both rows of the account
    const Dump &ib = dumps[o.output(engine::Output::Intra).file];
    EXPECT_EQ(ib.sheetNames(), (QStringList{"Сметка 4610", "Sheet1"}));
    EXPECT_EQ(ib.text("Сметка 4610", "A1"), "Сметка 4610-Разчети с бюджета");
    const int ibColumns[][2] = {{3, 15}, {4, 16}, {6, 18}, {7, 19}};
    for (const auto &[shown, read] : ibColumns) {
        double total = 0;
        for (int i = 0; i < kReports; ++i) {
            const double both = amountAt(i, 14, read) + amountAt(i, 20, read);
            total += both;
            EXPECT_NEAR(ib.value("Сметка 4610", ref(shown, 4 + i)).toDouble(), both, 1e-6);
            EXPECT_EQ(ib.text("Сметка 4610", ref(1, 4 + i)), orgs[i]);
        }
        EXPECT_NEAR(ib.value("Сметка 4610", ref(shown, 4 + kReports + 1)).toDouble(), total, 1e-6);
    }

    // off-balance reconciliation: the perturbed report alone is unbalanced
    const Dump &zadb = dumps[o.output(engine::Output::ZadB).file];
    for (int i = 0; i < kReports; ++i) {
        EXPECT_EQ(zadb.text("Отчети", ref(2, 4 + i)), orgs[i]);
        EXPECT_EQ(zadb.text("Отчети", ref(7, 4 + i)), i == kUnbalanced ? "НЕРАВНЕН" : "OK");
        EXPECT_NEAR(zadb.value("Отчети", ref(3, 4 + i)).toDouble(), i == kUnbalanced ? -0.01 : 0, 1e-9);
    }
    EXPECT_DOUBLE_EQ(zadb.value("Отчети", ref(1, kReports + 5)).toDouble(), kReports - 1);
    EXPECT_DOUBLE_EQ(zadb.value("Отчети", ref(1, kReports + 6)).toDouble(), 1);
    EXPECT_EQ(run.StatusSnapshot().groupBoxCaption, QStringLiteral("Попълване Задбалансови сметки - А и П"));
    EXPECT_EQ(run.StatusSnapshot().progress, kReports + 1);
    EXPECT_GE(run.refreshes, 12);
}

TEST_F(ConsolidationOutputs, EveryOutputOneFilePerCode)
{
    const engine::ConvertOptions o = options(QStringLiteral("xlsx"), true);
    model::FindingsRecorder findings;
    WritingRun run(o, findings);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());
    const QString s1012 = model::PerCodeFileName(o.output(engine::Output::Salda).file, "1012");
    const QString s9999 = model::PerCodeFileName(o.output(engine::Output::Salda).file, "9999");
    const QString nf = model::PerCodeFileName(o.output(engine::Output::NF).file, "3012");
    const QString ib = model::PerCodeFileName(o.output(engine::Output::Intra).file, "4610");
    auto dumps = testpeers::dumpWorkbooks({s1012, s9999, nf, ib, o.output(engine::Output::Control).file, o.output(engine::Output::ZadB).file});
    EXPECT_EQ(dumps[s1012].sheetNames(), (QStringList{"Сметка 1012", "Sheet1"}));
    EXPECT_EQ(dumps[s9999].sheetNames(), (QStringList{"Грешна сметка - Сметка 9999", "Sheet1"}));
    EXPECT_EQ(dumps[ib].sheetNames(), (QStringList{"Сметка 4610", "Sheet1"}));
    EXPECT_EQ(dumps[ib].text("Сметка 4610", ref(2, 5)), relative(1));
    double total = 0;
    for (int i = 0; i < kReports; ++i)
        total += amountAt(i, 15, 20);
    EXPECT_NEAR(dumps[nf].value("Сметка 3012", "H11").toDouble(), total, 1e-6);
    EXPECT_EQ(dumps[nf].cell("Сметка 3012", "H11").value("f").toString(), "=SUM(H5:H10)");
    EXPECT_EQ(dumps[o.output(engine::Output::Control).file].sheetNames(), (QStringList{kTB, kIntra, kRE, kNF}));
    EXPECT_EQ(dumps[o.output(engine::Output::ZadB).file].text("Отчети", ref(7, 4 + kUnbalanced)), "НЕРАВНЕН");
    EXPECT_FALSE(QFileInfo::exists(o.output(engine::Output::Salda).file)) << "no workbook under the output name itself";
}

} // namespace

namespace {

// Hands every finding on and lets a test act on a line the run adds.
class WatchedFindings final : public model::IFindingsSink {
public:
    explicit WatchedFindings(model::FindingsRecorder &recorder) : m_recorder(recorder) {}
    std::function<void(const QString &line)> onLine;
    void AddError(const QString &file, const QString &org, const QString &category, const QString &message) override
    {
        m_recorder.AddError(file, org, category, message);
    }
    void AddLine(const QString &text, const model::LineStyle &style) override
    {
        m_recorder.AddLine(text, style);
        if (onLine)
            onLine(text);
    }
    void Clear() override { m_recorder.Clear(); }
    void SetCaption(const QString &caption) override { m_recorder.SetCaption(caption); }
    void ShowModal() override { m_recorder.ShowModal(); }

private:
    model::FindingsRecorder &m_recorder;
};

QStringList filesUnder(const QString &folder)
{
    QStringList files;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
        files << f.filePath();
    return files;
}

} // namespace

// A stop that comes after the last report was read, while the template is filled or the
// outputs are written: what was saved before it stays and is listed, nothing after it is
// written, and the result window says that the run was stopped and the rest were kept.
// (Before, such a stop still replaced most of the outputs and said nothing.)
TEST_F(ConsolidationOutputs, AStopAfterTheLastReportWritesNothingAfterIt)
{
    engine::ConvertOptions o = options(QStringLiteral("xlsx"), true);
    o.writerThreads = 1; // one output after the other: the stop falls between two known saves
    const QString consolidated = o.output(engine::Output::Consolidated).file;
    const QString control = o.output(engine::Output::Control).file;
    const QString salda1012 = model::PerCodeFileName(o.output(engine::Output::Salda).file, "1012");
    const struct Case {
        const char *what;
        const char *stopAtLine; // the run's line after which the user stops it
        int stopAfterSaves;     // or: the number of summary files saved before the stop
        QStringList written;
    } cases[] = {
        {"the cells summed", "Клетките са сумирани...", 0, {}},
        {"the template filled", "Бланката е попълнена...", 0, {}},
        {"the control document saved", nullptr, 1, {consolidated, control}},
        {"the first account of a set saved", nullptr, 2, {consolidated, control, salda1012}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir + "/out").removeRecursively();
        model::FindingsRecorder recorder;
        WatchedFindings findings(recorder);
        WritingRun run(o, findings);
        findings.onLine = [&](const QString &line) {
            if (c.stopAtLine && line == QString::fromUtf8(c.stopAtLine))
                run.RequestCancel();
        };
        run.afterSave = [&](int saves) {
            if (saves == c.stopAfterSaves)
                run.RequestCancel();
        };
        run.Execute();
        EXPECT_EQ(run.errorMessage(), QString());
        QStringList onDisk = filesUnder(dir + "/out") + filesUnder(dir + "/out/поотделно");
        QStringList expected = c.written;
        onDisk.sort();
        expected.sort();
        EXPECT_EQ(onDisk, expected);
        const QStringList listed = linesUnder(recorder, QStringLiteral("Записани преди прекъсването:"));
        EXPECT_EQ(listed, c.written);
        EXPECT_TRUE(linesUnder(recorder, QStringLiteral("Записани файлове:")).isEmpty());
        const QStringList lines = plainLines(recorder);
        if (c.written.isEmpty()) {
            EXPECT_TRUE(lines.contains(QStringLiteral("Обработката е прекъсната: нито един изходен файл не е променен.")));
        } else {
            EXPECT_TRUE(lines.contains(QStringLiteral("Обработката е прекъсната.")));
            EXPECT_TRUE(lines.contains(
                QStringLiteral("Останалите изходни файлове не са променени: предишните им версии са запазени.")));
        }
    }
}

// Outputs written side by side and a stop after the first of their files is saved: no
// file is put in place after the stop, and the files on disk are exactly those listed as
// saved before it.
TEST_F(ConsolidationOutputs, AStopWhileOutputsAreWrittenSideBySideListsExactlyWhatWasSaved)
{
    engine::ConvertOptions o = options(QStringLiteral("xlsx"), true);
    o.writerThreads = 4;
    QDir(dir + "/out").removeRecursively();
    model::FindingsRecorder findings;
    WritingRun run(o, findings);
    run.afterSave = [&](int saves) {
        if (saves == 1)
            run.RequestCancel();
    };
    run.Execute();
    EXPECT_EQ(run.errorMessage(), QString());
    QStringList onDisk = filesUnder(dir + "/out") + filesUnder(dir + "/out/поотделно");
    QStringList listed = linesUnder(findings, QStringLiteral("Записани преди прекъсването:"));
    onDisk.sort();
    listed.sort();
    EXPECT_EQ(onDisk, listed);
    EXPECT_TRUE(listed.contains(o.output(engine::Output::Consolidated).file));

}

// A set of one file per code is listed by the files it wrote, never by the output's own
// name; when one of its files cannot be saved, the files saved before it are listed as
// written and the message claims old versions only for the files it did not replace.
TEST_F(ConsolidationOutputs, OneFilePerCodeIsListedByTheFilesWritten)
{
    const engine::ConvertOptions o = options(QStringLiteral("xlsx"), true);
    const QString salda = o.output(engine::Output::Salda).file;
    const QString s1012 = model::PerCodeFileName(salda, "1012");
    const QString s1016 = model::PerCodeFileName(salda, "1016");
    const QString s9999 = model::PerCodeFileName(salda, "9999");
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "the second file of the set cannot be saved" : "every file saved");
        QDir(dir + "/out").removeRecursively();
        if (blocked) {
            ASSERT_TRUE(QDir().mkpath(s1016)); // a folder where the file should go
        }
        model::FindingsRecorder findings;
        WritingRun run(o, findings);
        run.Execute();
        const QStringList written = linesUnder(findings, QStringLiteral("Записани файлове:"));
        EXPECT_FALSE(written.contains(salda)) << "the output's own name is never written";
        EXPECT_TRUE(written.contains(s1012));
        EXPECT_EQ(written.contains(s1016), !blocked);
        EXPECT_EQ(written.contains(s9999), !blocked) << "the set stops at its failed file";
        if (!blocked) {
            EXPECT_EQ(run.errorMessage(), QString());
            continue;
        }
        EXPECT_TRUE(linesUnder(findings, QStringLiteral("Незаписани файлове (предишните им версии са запазени):"))
                        .isEmpty())
            << "no claim that the set's replaced files kept their old versions";
        const QStringList failed = linesUnder(findings, QStringLiteral("Незаписани файлове:"));
        ASSERT_EQ(failed.size(), 1);
        EXPECT_TRUE(failed[0].startsWith(salda + QStringLiteral(" (по един файл за всеки код, записани от тях: 1) - ")))
            << failed[0].toStdString();
        EXPECT_TRUE(failed[0].contains(s1016)) << "the reason names the file: " << failed[0].toStdString();
        EXPECT_TRUE(plainLines(findings).contains(
            QStringLiteral("Файловете, които не са изброени като записани, са запазени с предишните им версии.")));
        EXPECT_TRUE(run.errorMessage().startsWith(QStringLiteral("Не всички изходни файлове са записани:\n")));
    }
}
