// A whole consolidation with every output switched on: a generated template and
// reports written by openpyxl, xlwt and LibreOffice, the outputs written in one file
// (.xls) and one file per code (.xlsx), read back by xlrd / openpyxl; the amounts are
// those this test puts into the reports.
#include "engine/report_frame.h"
#include "engine/report_writers.h"
#include "engine_testutil.h"
#include "model/filehelpers.h"
#include "report_test_peer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringConverter>

using namespace enginetest;
using reporttest::Dump;

namespace {

// The run that writes its outputs, as the thread's writing step does: the writers'
// progress goes to the run's own status fields.
class WritingRun final : public engine::TConvertThread {
public:
    using engine::TConvertThread::TConvertThread;
    int refreshes = 0;

protected:
    void WriteReports() override
    {
        struct Status final : engine::ReportStatus {
            explicit Status(WritingRun &r) : run(r) {}
            void Update(const std::function<void(model::LargeStatus &)> &c) override { run.updateStatus(c); }
            void Refresh() override { ++run.refreshes; }
            WritingRun &run;
        } status(*this);
        engine::WriteAllReports(*this, xl::automation::ExcelApplication(), status);
    }
};

const QString kIntra = QStringLiteral("Intra-Balances-2015");
const QStringList kFormats = {"xlsx", "xls", "lo-xls", "lo-xlsx"};
constexpr int kReports = 5;
constexpr int kUnbalanced = 3;

// The amount a report holds in a cell of the test layout.
double amountAt(int report, int row, int col) { return (report + 1) * 1000 + row * 10 + (col - 3) * 0.25; }

QString ref(int col, int row) { return engine::report::cellRef(col, row); }

class ConsolidationOutputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = tmp.path();
        QDir().mkpath(dir + "/reports/Юг");
        std::vector<BookSpec> books{templateSpec(dir + "/template.xlsx")};
        SheetSpec &intra = books.front().sheet(kIntra);
        intra.set(14, 1, QStringLiteral("4610"));
        intra.set(14, 2, QStringLiteral("Разчети с бюджета"));
        intra.set(15, 1, QStringLiteral("4620"));
        intra.unlock(14, 15, 15, 19);
        for (int i = 0; i < kReports; ++i) {
            const QString format = kFormats[i % kFormats.size()];
            const QString ext = format.endsWith(QStringLiteral("xls")) ? ".xls" : ".xlsx";
            reports << dir + (i % 2 ? "/reports/Юг/" : "/reports/") + QStringLiteral("Отчет %1").arg(i) + ext;
            orgs << QStringLiteral("Община %1").arg(i);
            BookSpec book = reportSpec(reports.back(), format, orgs.back());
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
        engine::ConvertOptions o = baseOptions(dir, reports);
        o.settings.sheet(model::SheetKind::IntraBalances).use = true;
        o.OutputFile = dir + "/out/Консолидиран." + ext;
        o.UseControl = o.UseSmed = o.BalShif = o.IncomeShif = o.UseRet = o.UseRa = o.UseMB = o.UseIB = o.UseNF =
            o.UseDES = o.UseDMP = o.UseZadB = true;
        o.BalSepFiles = o.IncomeSepFiles = o.IBSepFiles = o.MBSepFiles = o.SmSepFiles = o.RetSepFiles =
            o.RaSepFiles = o.NfSepFiles = o.DESSepFiles = o.DMPSepFiles = sep;
        const QString out = dir + "/out/" + (sep ? "поотделно/" : "");
        const auto name = [&](const char *base) { return out + QString::fromUtf8(base) + "." + ext; };
        o.ControlFile = name("Контрола");
        o.SalFile = name("Салда");
        o.BalFile = name("Баланс");
        o.RetFile = name("СалдаПГ");
        o.IBFile = name("Вътрешни");
        o.MBFile = name("Общини");
        o.IncomeFile = name("ОПР");
        o.RaFile = name("РА");
        o.NfFile = name("НФ");
        o.DESFile = name("ДЕС");
        o.DMPFile = name("ДМП");
        o.ZadBFile = name("Задбалансови");
        using engine::SelectionKind;
        const auto codes = [&](SelectionKind kind, const char *list) {
            o.codeLists[static_cast<size_t>(kind)] = QString::fromUtf8(list);
        };
        codes(SelectionKind::Smetki, "1012,1016,9999");
        codes(SelectionKind::Ret, "2013");
        codes(SelectionKind::Bal, "0021");
        codes(SelectionKind::Income, "0100");
        codes(SelectionKind::Nf, "3012");
        codes(SelectionKind::Ra, "3012");
        codes(SelectionKind::DES, "3012");
        codes(SelectionKind::DMP, "3012");
        codes(SelectionKind::IB, "4610");
        codes(SelectionKind::MB, "4620");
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
    ASSERT_EQ(run.ErrorMessage(), QString());
    const QStringList files = {o.ControlFile, o.SalFile, o.BalFile, o.RetFile, o.IBFile, o.MBFile,
                               o.IncomeFile,  o.RaFile,  o.NfFile,  o.DESFile, o.DMPFile, o.ZadBFile};
    auto dumps = reporttest::dumpWorkbooks(files);
    for (const QString &file : files)
        EXPECT_TRUE(dumps[file].error().isEmpty()) << file.toStdString() << dumps[file].error().toStdString();

    // the control document: result row, then every report in order
    const Dump &control = dumps[o.ControlFile];
    EXPECT_EQ(control.sheetNames(), (QStringList{kTB, kIntra, kRE, kNF}));
    EXPECT_EQ(control.text(kTB, "A1"), "Резултат");
    EXPECT_EQ(control.text(kTB, "B1"), o.OutputFile);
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
    const Dump &salda = dumps[o.SalFile];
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
    const Dump &ret = dumps[o.RetFile];
    const Dump &bal = dumps[o.BalFile];
    const Dump &nf = dumps[o.NfFile];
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
        {o.IncomeFile, "Грешен шифър - ОПР шиф. 0100"}, {o.RaFile, "Грешна сметка - Сметка 3012"},
        {o.DESFile, "Грешна сметка - Сметка 3012"},     {o.DMPFile, "Грешна сметка - Сметка 3012"},
        {o.MBFile, "Грешна сметка - Сметка 4620"},
    };
    for (const auto &[file, sheet] : unknown)
        EXPECT_EQ(dumps[file].sheetNames(), (QStringList{sheet, "Sheet1"})) << file.toStdString();

    // internal settlements: opening and closing balances of both rows of the account
    const Dump &ib = dumps[o.IBFile];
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
    const Dump &zadb = dumps[o.ZadBFile];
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
    ASSERT_EQ(run.ErrorMessage(), QString());
    const QString s1012 = model::PerCodeFileName(o.SalFile, "1012");
    const QString s9999 = model::PerCodeFileName(o.SalFile, "9999");
    const QString nf = model::PerCodeFileName(o.NfFile, "3012");
    const QString ib = model::PerCodeFileName(o.IBFile, "4610");
    auto dumps = reporttest::dumpWorkbooks({s1012, s9999, nf, ib, o.ControlFile, o.ZadBFile});
    EXPECT_EQ(dumps[s1012].sheetNames(), (QStringList{"Сметка 1012", "Sheet1"}));
    EXPECT_EQ(dumps[s9999].sheetNames(), (QStringList{"Грешна сметка - Сметка 9999", "Sheet1"}));
    EXPECT_EQ(dumps[ib].sheetNames(), (QStringList{"Сметка 4610", "Sheet1"}));
    EXPECT_EQ(dumps[ib].text("Сметка 4610", ref(2, 5)), relative(1));
    double total = 0;
    for (int i = 0; i < kReports; ++i)
        total += amountAt(i, 15, 20);
    EXPECT_NEAR(dumps[nf].value("Сметка 3012", "H11").toDouble(), total, 1e-6);
    EXPECT_EQ(dumps[nf].cell("Сметка 3012", "H11").value("f").toString(), "=SUM(H5:H10)");
    EXPECT_EQ(dumps[o.ControlFile].sheetNames(), (QStringList{kTB, kIntra, kRE, kNF}));
    EXPECT_EQ(dumps[o.ZadBFile].text("Отчети", ref(7, 4 + kUnbalanced)), "НЕРАВНЕН");
    EXPECT_FALSE(QFileInfo::exists(o.SalFile)) << "no workbook under the output name itself";
}

} // namespace
