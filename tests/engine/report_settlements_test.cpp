// The amounts of the internal and municipal settlement summaries, read from report
// workbooks written by other programs, and the summary they give.
#include "engine/report_frame.h"
#include "engine/report_writers.h"
#include "engine_testutil.h"
#include "model/settings.h"
#include "xl/io.h"
#include "report_test_peer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace engine;
using model::SheetKind;
using reporttest::Dump;
using xl::Money;

namespace {

Money money(double v) { return *Money::fromDouble(v); }

// One settlement row of a report: code and the five amount columns 15 to 19.
struct Row {
    int row;
    QJsonValue code;
    QJsonValue amounts[5];
};

struct SettlementCase {
    const char *name;
    SelectionKind kind;
    SheetKind sheet;
    int codeColumn;
};

class SettlementItems : public ::testing::TestWithParam<SettlementCase> {};

TEST_P(SettlementItems, OpeningAndClosingBalancesOfTheAccountsRows)
{
    const SettlementCase &c = GetParam();
    QTemporaryDir dir;
    model::PeriodSettings settings;
    const QString sheetName = settings.sheet(c.sheet).name;
    // 4610 twice (the rows add up), 4620 with a text and an error among its amounts,
    // 4630 as a number cell, a row below the block that must not count
    const std::vector<Row> rows = {
        {14, "4610", {100.5, 20, 999, 30.25, 4}},
        {20, " 4610 ", {1, 2, 999, 3, 4.75}},
        {21, "4620", {"текст", 5, 999, "#DIV/0!", 6}},
        {22, 4630, {7, 8, 999, 9, 10}},
        {settings.sheet(c.sheet).range.BY + 1, "4610", {1000, 1000, 1000, 1000, 1000}},
    };
    std::vector<enginetest::BookSpec> books;
    QStringList files;
    for (const QString &format : {QStringLiteral("xlsx"), QStringLiteral("lo-xls")}) {
        files.append(dir.path() + QStringLiteral("/Отчет.") + (format == QStringLiteral("xlsx") ? "xlsx" : "xls"));
        enginetest::BookSpec book{files.back(), format, {}};
        enginetest::SheetSpec &sheet = book.sheet(sheetName);
        for (const Row &r : rows) {
            sheet.set(r.row, c.codeColumn, r.code);
            for (int k = 0; k < 5; ++k)
                sheet.set(r.row, 15 + k, r.amounts[k]);
        }
        books.push_back(book);
    }
    books.push_back({dir.path() + QStringLiteral("/Без лист.xlsx"), QStringLiteral("xlsx"), {}});
    books.back().sheet(QStringLiteral("Друг"));
    enginetest::writeWorkbooks(books, dir.path());

    TSelection<model::TSmItem> selection;
    for (const char *code : {"4610", "4620", "4630", "4699", "4700"}) {
        TSelection<model::TSmItem>::Code entry{QString::fromLatin1(code), nullptr};
        if (entry.code != QStringLiteral("4700")) // not in the template: no item
            entry.entry = std::make_unique<model::TSmData>();
        selection.codes.push_back(std::move(entry));
    }
    using namespace model;
    const std::vector<std::array<double, 4>> expected = {
        {101.5, 22, 33.25, 8.75}, {0, 5, 0, 6}, {7, 8, 9, 10}, {0, 0, 0, 0}};
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const std::unique_ptr<xl::Workbook> report = xl::loadWorkbook(file.toStdString());
        auto items = readSettlementItems(*report, file, QStringLiteral("Орг"), settings, c.kind, selection);
        ASSERT_EQ(items.size(), 5u);
        EXPECT_EQ(items[4], nullptr);
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_NE(items[i], nullptr);
            EXPECT_EQ(items[i]->Org, QStringLiteral("Орг"));
            EXPECT_EQ(items[i]->Filename, file);
            const arOB &bd = items[i]->BD;
            EXPECT_EQ(bd[nsDT], money(expected[i][0])) << i;
            EXPECT_EQ(bd[nsKT], money(expected[i][1])) << i;
            EXPECT_EQ(bd[ksDT], money(expected[i][2])) << i;
            EXPECT_EQ(bd[ksKT], money(expected[i][3])) << i;
            EXPECT_TRUE(bd[obDT].isZero() && bd[obKT].isZero()) << "the middle column is no balance";
        }
        appendSettlementItems(selection, std::move(items));
    }
    // a report without the sheet still gives every account its (zero) row
    const std::unique_ptr<xl::Workbook> bare = xl::loadWorkbook((dir.path() + QStringLiteral("/Без лист.xlsx")).toStdString());
    auto none = readSettlementItems(*bare, QStringLiteral("x"), QStringLiteral("Без"), settings, c.kind, selection);
    ASSERT_NE(none[0], nullptr);
    EXPECT_TRUE(none[0]->BD[nsDT].isZero());
    appendSettlementItems(selection, std::move(none));
    EXPECT_EQ(selection.codes[0].entry->items.size(), 3u);

    // and the summary shows those amounts under opening and closing balances
    KeptReportStatus status;
    const QString out = dir.path() + QStringLiteral("/Разчети.xlsx");
    const ReportContext ctx{xl::automation::ExcelApplication(), settings, dir.path() + u'/', status};
    if (c.kind == SelectionKind::IB)
        WriteIntraReport(ctx, selection, {out, false});
    else
        WriteMunicipalityReport(ctx, selection, {out, false});
    const Dump d = reporttest::dumpWorkbooks({out})[out];
    const QString sheet = QStringLiteral("Сметка 4610");
    EXPECT_DOUBLE_EQ(d.value(sheet, "C4").toDouble(), 101.5);
    EXPECT_DOUBLE_EQ(d.value(sheet, "G5").toDouble(), 8.75);
    EXPECT_DOUBLE_EQ(d.value(sheet, "D8").toDouble(), 44);
    EXPECT_DOUBLE_EQ(d.value(sheet, "F8").toDouble(), 66.5);
    EXPECT_EQ(d.text(sheet, "B6"), QStringLiteral("x"));
}

INSTANTIATE_TEST_SUITE_P(Sheets, SettlementItems,
                         ::testing::Values(SettlementCase{"Intra", SelectionKind::IB, SheetKind::IntraBalances, 1},
                                           SettlementCase{"Municipal", SelectionKind::MB,
                                                          SheetKind::MunicipalityBalances, 14}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
