// The control document read back by xlrd / openpyxl: one sheet per summed kind in use,
// the result in row 1 and every report from row 4, one column per listed cell.
#include "common/money.h"
#include "common/workbook_dump.h"
#include "engine/output_frame.h"
#include "engine/output_writers.h"
#include "model/settings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace engine;
using model::SheetKind;
using testpeers::Dump;
using xl::Money;

namespace {

using testmoney::money;

class ControlDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (SheetKind kind : model::kAllSheetKinds)
            settings.sheet(kind).use = false;
        // three kinds in use; the internal balances list no cell at all
        settings.sheet(SheetKind::TrialBalance).use = true;
        settings.sheet(SheetKind::IntraBalances).use = true;
        settings.sheet(SheetKind::NFTB).use = true;
        settings.lines(model::CellList::TSSum) = {"O20=Общо ДТ", "P20=Общо КТ", "E5"};
        settings.lines(model::CellList::NFSum) = {"O30", "P30"};
        settings.lines(model::CellList::MBSum) = {"A1", "A2", "A3", "A4"}; // a kind not in use

        for (int r = 0; r < 2; ++r) {
            auto data = std::make_unique<model::TControlData>();
            data->OrgName = QStringLiteral("Община %1").arg(r + 1);
            data->filename = dir.path() + QStringLiteral("/reports/Отчет %1.xls").arg(r + 1);
            data->TB = {money(100.5 + r), money(-200.25 - r), money(r)};
            data->NF = {money(7 + r), money(0.0001)};
            data->MB = {money(1), money(2), money(3), money(4)};
            controlData.push_back(std::move(data));
        }
        result.OrgName = QStringLiteral("Резултат");
        result.filename = outputFile;
        result.TB = {money(201), money(-401.5), money(1)};
        result.NF = {money(15), money(0.0002)};
        result.MB = {money(4), money(8), money(12), money(16)};
    }

    Dump write(const QString &name, const model::TControlData &out)
    {
        const QString file = dir.path() + QStringLiteral("/out/") + name;
        KeptReportStatus status;
        model::FindingsRecorder findings;
        WriteControlFile({xl::automation::ExcelApplication(), settings, dir.path() + QStringLiteral("/reports/"), status,
                          findings},
                         controlData, out, outputFile, file);
        EXPECT_EQ(status.status().groupBoxCaption, QStringLiteral("Попълване на контролен файл"));
        EXPECT_EQ(status.status().progressMax, 3);
        EXPECT_EQ(status.status().progress, 3);
        EXPECT_EQ(status.status().statusMiddle, settings.sheet(SheetKind::NFTB).name);
        return testpeers::dumpWorkbooks({file})[file];
    }

    QTemporaryDir dir;
    const QString outputFile = dir.path() + QStringLiteral("/out/Консолидиран.xls");
    model::PeriodSettings settings;
    std::vector<std::unique_ptr<model::TControlData>> controlData;
    model::TControlData result;
};

TEST_F(ControlDocument, ResultAboveEveryReportPerKindInUse)
{
    const QString tb = settings.sheet(SheetKind::TrialBalance).name;
    const QString ib = settings.sheet(SheetKind::IntraBalances).name;
    const QString nf = settings.sheet(SheetKind::NFTB).name;
    for (const QString &name : {QStringLiteral("Контрола.xls"), QStringLiteral("Контрола.xlsx")}) {
        SCOPED_TRACE(name.toStdString());
        const Dump d = write(name, result);
        ASSERT_TRUE(d.error().isEmpty()) << d.error().toStdString();
        EXPECT_EQ(d.sheetNames(), (QStringList{tb, ib, nf}));

        const struct {
            QString sheet;
            QStringList filled; // every cell that holds a value
        } expected[] = {
            {tb, {"A1", "A4", "A5", "B1", "B4", "B5", "C1", "C4", "C5", "D1", "D4", "D5", "E1", "E4", "E5"}},
            {ib, {"A1", "A4", "A5", "B1", "B4", "B5"}},
            {nf, {"A1", "A4", "A5", "B1", "B4", "B5", "C1", "C4", "C5", "D1", "D4", "D5"}},
        };
        for (const auto &e : expected) {
            EXPECT_EQ(d.filledCells(e.sheet), e.filled) << e.sheet.toStdString();
            EXPECT_EQ(d.text(e.sheet, "A1"), "Резултат");
            EXPECT_EQ(d.text(e.sheet, "B1"), outputFile);
            EXPECT_EQ(d.text(e.sheet, "A5"), "Община 2");
            EXPECT_EQ(d.text(e.sheet, "B4"), controlData[0]->filename);
            EXPECT_TRUE(d.merges(e.sheet).isEmpty());
        }
        EXPECT_DOUBLE_EQ(d.value(tb, "C1").toDouble(), 201);
        EXPECT_DOUBLE_EQ(d.value(tb, "D1").toDouble(), -401.5);
        EXPECT_DOUBLE_EQ(d.value(tb, "C4").toDouble(), 100.5);
        EXPECT_DOUBLE_EQ(d.value(tb, "D5").toDouble(), -201.25);
        EXPECT_DOUBLE_EQ(d.value(tb, "E4").toDouble(), 0) << "a zero is written, not left out";
        EXPECT_DOUBLE_EQ(d.value(nf, "D1").toDouble(), 0.0002);
        EXPECT_DOUBLE_EQ(d.value(nf, "C5").toDouble(), 8);
    }
}

// A run cancelled before the result was read leaves the result's amounts empty
// instead of showing zeros as the consolidated values.
TEST_F(ControlDocument, UnreadResultShowsNoAmounts)
{
    model::TControlData unread;
    unread.TB.assign(3, Money());
    unread.NF.assign(2, Money());
    const Dump d = write(QStringLiteral("Контрола.xlsx"), unread);
    const QString tb = settings.sheet(SheetKind::TrialBalance).name;
    EXPECT_EQ(d.text(tb, "A1"), "Резултат");
    EXPECT_EQ(d.text(tb, "B1"), outputFile);
    EXPECT_TRUE(d.value(tb, "C1").isNull());
    EXPECT_TRUE(d.value(tb, "E1").isNull());
    EXPECT_DOUBLE_EQ(d.value(tb, "C4").toDouble(), 100.5) << "the reports are written as usual";
}

// Two kinds with the same sheet name in the settings both get their sheet; the run
// does not fail on the refused second name.
TEST_F(ControlDocument, KindsSharingASheetNameEachGetASheet)
{
    settings.setSheetName(SheetKind::NFTB, settings.sheet(SheetKind::TrialBalance).name.toLower());
    const Dump d = write(QStringLiteral("Контрола.xls"), result);
    const QString tb = settings.sheet(SheetKind::TrialBalance).name;
    ASSERT_EQ(d.sheetNames().size(), 3);
    EXPECT_EQ(d.sheetNames()[0], tb);
    EXPECT_EQ(d.sheetNames()[2], settings.sheet(SheetKind::NFTB).name + " (2)");
    EXPECT_DOUBLE_EQ(d.value(d.sheetNames()[0], "C1").toDouble(), 201);
    EXPECT_DOUBLE_EQ(d.value(d.sheetNames()[2], "C1").toDouble(), 15);
}

TEST_F(ControlDocument, NoReportLeavesOnlyTheResultRow)
{
    controlData.clear();
    const Dump d = write(QStringLiteral("Контрола.xlsx"), result);
    const QString nf = settings.sheet(SheetKind::NFTB).name;
    EXPECT_EQ(d.filledCells(nf), (QStringList{"A1", "B1", "C1", "D1"}));
}

} // namespace
