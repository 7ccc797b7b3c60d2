// The extra-budgetary reconciliation on reports written by openpyxl, xlwt and
// LibreOffice: the accounts found on the template, each report's amounts, the status
// of balanced and perturbed reports, and the workbook read back by xlrd.
#include "alt_fixtures.h"
#include "common/money.h"
#include "engine_alt/alt_writers.h"
#include "engine_alt/altvariant.h"
#include "engine_alt/idranfreader.h"
#include "engine_testutil.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace enginetest;
using namespace altfixtures;
using model::SheetKind;
using xl::Money;

namespace {

// The reconciliation is written alike by both alternative engines.
const engine::EngineVariant &altRun()
{
    return engine_alt::altVariant(engine_alt::AltEngine::NativeExcel).run;
}

using testmoney::money;

// The workbooks are written once for the suite: LibreOffice starts once.
class IDRANF : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dirHolder = new QTemporaryDir;
        QTemporaryDir &dir = *dirHolder;
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("reports/obl"));
        const QString reports = dir.path() + QStringLiteral("/reports/");
        std::vector<BookPlan> books = {idranfTemplate(dir.path() + QStringLiteral("/template.xls"))};
        books.front().format = QStringLiteral("xls");
        books.push_back(idranfReport(reports + QStringLiteral("a.xlsx"), QStringLiteral("xlsx"),
                                     QStringLiteral("Община А"), 10));
        books.push_back(idranfReport(reports + QStringLiteral("obl/b.xls"), QStringLiteral("xls"),
                                     QStringLiteral("Община Б"), 9.99));
        BookPlan c = idranfReport(reports + QStringLiteral("c.xlsx"), QStringLiteral("lo-xlsx"),
                                  QStringLiteral("Община В"), 10);
        c.sheet(kRA).set(13, 20, QStringLiteral("#REF!"));
        c.sheet(kNF).set(13, 20, QStringLiteral("#N/A"));
        c.sheet(kDES).set(13, 17, 1e20); // beyond the money type, in a column no other test reads
        books.push_back(c);
        writeWorkbooks(books, dir.path());
        files = {reports + QStringLiteral("a.xlsx"), reports + QStringLiteral("obl/b.xls"),
                 reports + QStringLiteral("c.xlsx")};
    }
    static void TearDownTestSuite()
    {
        delete dirHolder;
        dirHolder = nullptr;
    }

    void readAll(const model::PeriodSettings &settings)
    {
        xl::native::NativeWorkbook templ;
        ASSERT_EQ(templ.Open(dir.path() + QStringLiteral("/template.xls")), 0);
        data.Addresses = engine_alt::indexIDRANF(templ, settings);
        for (const QString &file : files) {
            xl::native::NativeWorkbook report;
            ASSERT_EQ(report.Open(file), 0) << file.toStdString();
            data.Reports.push_back(engine_alt::readIDRANFItem(report, QStringLiteral("org"), file, settings, data,
                                                              findings));
        }
    }

    static inline QTemporaryDir *dirHolder = nullptr;
    static inline QStringList files;
    QTemporaryDir &dir = *dirHolder;
    model::TIDRANFData data;
    std::vector<engine::ReportFinding> findings;
};

} // namespace

TEST_F(IDRANF, AccountsOfTheTrialBalanceWithTheirFirstRowOnEachFundSheet)
{
    readAll(idranfSettings());
    ASSERT_EQ(data.Addresses.size(), 5u);
    struct Expected {
        const char *code;
        int rowID, rowNF, rowRA, rowDES, rowDMP;
    };
    const Expected expected[] = {{"1011", 14, 14, -1, 14, -1},
                                 {"1012", 15, 15, 14, -1, -1},
                                 {"1013", 16, -1, 15, -1, -1},
                                 {"1014", 17, -1, -1, -1, 15},
                                 {"1015", 18, -1, -1, -1, -1}};
    for (size_t i = 0; i < 5; ++i) {
        const model::TIDRANFAddress &a = data.Addresses[i];
        EXPECT_EQ(a.code, QString::fromLatin1(expected[i].code));
        EXPECT_EQ(a.rows.rowID, expected[i].rowID) << i;
        EXPECT_EQ(a.rows.rowNF, expected[i].rowNF) << i;
        EXPECT_EQ(a.rows.rowRA, expected[i].rowRA) << i;
        EXPECT_EQ(a.rows.rowDES, expected[i].rowDES) << i;
        EXPECT_EQ(a.rows.rowDMP, expected[i].rowDMP) << i;
    }
    EXPECT_EQ(data.Addresses[0].rows.name, QStringLiteral("Сметка 1011"));
}

TEST_F(IDRANF, BalancedReportsPassAndAPerturbedOneIsMarked)
{
    readAll(idranfSettings());
    ASSERT_EQ(data.Reports.size(), 3u);
    EXPECT_TRUE(data.Reports[0]->IsValid());
    EXPECT_FALSE(data.Reports[1]->IsValid());
    EXPECT_TRUE(data.Reports[2]->IsValid());
    EXPECT_FALSE(data.Reports[1]->ValidAcctRow(QStringLiteral("1012")));
    EXPECT_TRUE(data.Reports[1]->ValidAcctRow(QStringLiteral("1011")));
    EXPECT_EQ(data.Reports[1]->GetAcctRowDiff(QStringLiteral("1012"), model::obKT), money("0.01"));
    // the totals' differences are shown, not judged: 111 − 11 − 40 and −0.5
    EXPECT_EQ(data.Reports[0]->GetSumRowDiff(model::nsDT), money("60"));
    EXPECT_EQ(data.Reports[0]->GetSumRowDiff(model::ksDT), money("-0.5"));

    // the errors and the number beyond the money type of the total rows count 0, each
    // under its sub-category
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(findings[0].category, QStringLiteral("ИД = НФ + РА + ДЕС + ДМП"));
    EXPECT_EQ(findings[0].message, QStringLiteral("Грешна стойност в клетка T13: #N/A"));
    EXPECT_EQ(findings[1].category, QStringLiteral("ИД = НФ + РА"));
    EXPECT_EQ(findings[1].message, QStringLiteral("Грешна стойност в клетка T13: #REF"));
    EXPECT_EQ(findings[2].category, QStringLiteral("ИД = НФ + РА + ДЕС + ДМП"));
    EXPECT_EQ(findings[2].message, QStringLiteral("Стойност извън допустимия обхват в клетка Q13: 1e+20 (приета за 0)"));
    EXPECT_EQ(data.Reports[2]->SumRow.DES[model::obDT], Money());
}

TEST_F(IDRANF, SwitchedOffFundSheetIsNotReadAndOffNFLeavesNoAccounts)
{
    model::PeriodSettings settings = idranfSettings();
    settings.sheet(SheetKind::DESTB).use = false;
    readAll(settings);
    EXPECT_EQ(data.Addresses[0].rows.rowDES, -1);
    // 1011 now misses its DES part in every report, while the DES total is still read
    for (const auto &item : data.Reports) {
        EXPECT_FALSE(item->ValidAcctRow(0));
        EXPECT_EQ(item->SumRow.DES[model::nsDT], money(40));
    }

    settings.sheet(SheetKind::NFTB).use = false;
    EXPECT_FALSE(engine_alt::idranfIndexed(settings));
}

TEST_F(IDRANF, WorkbookListsEveryReportAndDetailsTheUnbalancedOne)
{
    readAll(idranfSettings());
    engine::KeptReportStatus status;
    model::FindingsRecorder findings;
    const QString out = dir.path() + QStringLiteral("/out/idranf.xls");
    engine_alt::WriteIDRANFReport({dir.path() + QStringLiteral("/reports/"), status, findings, altRun()}, data, out);
    EXPECT_EQ(status.status().groupBoxCaption, QStringLiteral("Попълване ИД = РА + НФ КСФ"));

    const auto cells = peerCells(out, {QStringLiteral("Отчети"), QStringLiteral("obl_b.xls")});
    const auto at = [&](const QString &sheet, int row, int col) {
        const auto found = cells.find({sheet, row, col});
        return found == cells.end() ? QJsonValue() : found->second;
    };
    const QString sum = QStringLiteral("Отчети");
    EXPECT_EQ(at(sum, 1, 1).toString(), QStringLiteral("Равнение: ИД = НФ КСФ + РА"));
    EXPECT_EQ(at(sum, 2, 7).toString(), QStringLiteral("Крайнос салдо"));
    EXPECT_EQ(at(sum, 4, 2).toString(), QStringLiteral("org"));
    EXPECT_EQ(at(sum, 4, 10).toString(), QStringLiteral("a.xlsx"));
    EXPECT_EQ(at(sum, 5, 10).toString(), QStringLiteral("obl/b.xls"));
    EXPECT_EQ(at(sum, 4, 11).toString(), QStringLiteral("OK"));
    EXPECT_EQ(at(sum, 5, 11).toString(), QStringLiteral("НЕРАВНЕН"));
    EXPECT_EQ(at(sum, 6, 11).toString(), QStringLiteral("OK"));
    EXPECT_EQ(at(sum, 5, 1).toString(), QStringLiteral("избор..."));
    EXPECT_DOUBLE_EQ(at(sum, 4, 3).toDouble(), 60);
    EXPECT_DOUBLE_EQ(at(sum, 7, 3).toDouble(), 180); // the totals' cached sums
    EXPECT_DOUBLE_EQ(at(sum, 7, 7).toDouble(), -1.5);
    EXPECT_DOUBLE_EQ(at(sum, 8, 1).toDouble(), 2); // Равнени
    EXPECT_DOUBLE_EQ(at(sum, 9, 1).toDouble(), 1); // Неравнени
    EXPECT_EQ(at(sum, 8, 2).toString(), QStringLiteral("Равнени"));

    // the detail sheet: only account 1012, its five activities side by side
    const QString detail = QStringLiteral("obl_b.xls");
    EXPECT_EQ(at(detail, 5, 1).toString(), QStringLiteral("1012"));
    EXPECT_EQ(at(detail, 5, 2).toString(), QStringLiteral("Сметка 1012"));
    EXPECT_DOUBLE_EQ(at(detail, 5, 6).toDouble(), 12.5);  // ID turnover credit
    EXPECT_DOUBLE_EQ(at(detail, 5, 13).toDouble(), 2.5);  // NF
    EXPECT_DOUBLE_EQ(at(detail, 5, 20).toDouble(), 9.99); // RA
    EXPECT_TRUE(at(detail, 6, 1).isNull());
    EXPECT_DOUBLE_EQ(at(detail, 6, 20).toDouble(), 9.99); // the totals row
    EXPECT_EQ(at(detail, 2, 17).toString(), QStringLiteral("Разплащателна агенция"));
}

TEST_F(IDRANF, EmptyReportListGivesZeroTotalsAndAFailedSaveThrowsItsReason)
{
    engine::KeptReportStatus status;
    model::FindingsRecorder findings;
    const QString out = dir.path() + QStringLiteral("/empty.xlsx");
    engine_alt::WriteIDRANFReport({dir.path() + QStringLiteral("/reports/"), status, findings, altRun()}, data, out);
    const auto cells = peerCells(out, {QStringLiteral("Отчети")});
    const auto total = cells.find({QStringLiteral("Отчети"), 4, 3});
    ASSERT_NE(total, cells.end());
    EXPECT_DOUBLE_EQ(total->second.toDouble(), 0);
    EXPECT_EQ(cells.at({QStringLiteral("Отчети"), 5, 2}).toString(), QStringLiteral("Равнени"));

    // a file stands where the output's folder should be: the run lists the reason
    QFile blocker(dir.path() + QStringLiteral("/blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const char *extension : {".xls", ".xlsx"}) {
        const QString target = blocker.fileName() + QStringLiteral("/x") + QString::fromLatin1(extension);
        try {
            engine_alt::WriteIDRANFReport({QString(), status, findings, altRun()}, data, target);
            ADD_FAILURE() << "saved into a file's place: " << extension;
        } catch (const std::exception &e) {
            EXPECT_NE(std::string(e.what()), "") << extension;
        }
    }
}
