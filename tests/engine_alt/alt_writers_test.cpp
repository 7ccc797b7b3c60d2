// The alternative engines' control document, summaries and off-balance reconciliation,
// read back by xlrd (.xls) and openpyxl (.xlsx).
#include "common/money.h"
#include "common/peers.h"
#include "engine_alt/alt_writers.h"
#include "engine_alt/altvariant.h"
#include "engine_testutil.h"
#include "model/filehelpers.h"
#include "xl/facade/io.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace enginetest;
using xl::Money;

namespace {

using testmoney::money;

QStringList sheetNames(const QString &workbook)
{
    const QByteArray json = testpeers::runPython(
        QStringLiteral("import sys, json, xlrd, openpyxl\n"
                       "p = sys.argv[1]\n"
                       "names = xlrd.open_workbook(p).sheet_names() if p.lower().endswith('.xls') "
                       "else openpyxl.load_workbook(p).sheetnames\n"
                       "print(json.dumps(names))\n"),
        {workbook});
    QStringList names;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        names.append(v.toString());
    return names;
}

class AltWriters : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.filePath(name); }
    engine_alt::AltOutputContext context()
    {
        return {dir.path() + QStringLiteral("/reports/"), status, findings,
                engine_alt::altVariant(engine_alt::AltEngine::NativeExcel).run};
    }

    QTemporaryDir dir;
    engine::KeptReportStatus status;
    model::FindingsRecorder findings;
};

template <class Item>
engine::TSelection<Item> selectionOf(std::vector<std::pair<QString, int>> codes)
{
    engine::TSelection<Item> selection;
    for (const auto &[code, items] : codes) {
        typename engine::TSelection<Item>::Code entry{code, nullptr};
        if (items >= 0) {
            entry.entry = std::make_unique<model::TIndexEntry<Item>>();
            entry.entry->name = QStringLiteral("Име ") + code;
        }
        selection.codes.push_back(std::move(entry));
    }
    return selection;
}

struct Cells {
    std::map<InputCell, QJsonValue> cells;
    QJsonValue at(const QString &sheet, int row, int col) const
    {
        const auto found = cells.find({sheet, row, col});
        return found == cells.end() ? QJsonValue() : found->second;
    }
};

} // namespace

TEST_F(AltWriters, FundSummaryAppendsSheetsInSelectionOrderWithTotalsBelowAnEmptyRow)
{
    auto nf = selectionOf<model::TActItem>({{QStringLiteral("3011"), 2}, {QStringLiteral("9999"), -1},
                                            {QStringLiteral("3012"), 0}});
    for (int k = 0; k < 2; ++k) {
        auto item = std::make_unique<model::TActItem>();
        item->Org = QStringLiteral("Орг %1").arg(k);
        item->Filename = dir.path() + QStringLiteral("/reports/sub/r%1.xls").arg(k);
        item->Act = {money("1.25"), money("2"), Money(), money("-4"), money("5.5"), money("6")};
        nf.codes[0].entry->items.push_back(std::move(item));
    }
    const QString out = path(QStringLiteral("out/nf.xls"));
    engine_alt::writeSummary(context(), engine::Output::NF, nf, {out, false});
    EXPECT_EQ(status.status().groupBoxCaption, QStringLiteral("Попълване на НФ - КСФ"));
    const QStringList names = sheetNames(out);
    ASSERT_EQ(names, (QStringList{QStringLiteral("Сметка 3011"), QStringLiteral("Грешна сметка - Сметка 9999"),
                                  QStringLiteral("Сметка 3012")}));
    const Cells c{peerCells(out, names)};
    const QString s = names[0];
    EXPECT_EQ(c.at(s, 1, 1).toString(), QStringLiteral("Сметка 3011-Име 3011"));
    EXPECT_EQ(c.at(s, 2, 3).toString(), QStringLiteral("НФ - Кохезионен и структурни фондове"));
    EXPECT_EQ(c.at(s, 3, 5).toString(), QStringLiteral("Обороти"));
    EXPECT_EQ(c.at(s, 4, 4).toString(), QStringLiteral("КТ"));
    EXPECT_EQ(c.at(s, 5, 1).toString(), QStringLiteral("Орг 0"));
    EXPECT_EQ(c.at(s, 6, 2).toString(), QStringLiteral("sub/r1.xls"));
    EXPECT_DOUBLE_EQ(c.at(s, 6, 3).toDouble(), 1.25);
    EXPECT_DOUBLE_EQ(c.at(s, 6, 5).toDouble(), 0); // zero amounts are written too
    EXPECT_TRUE(c.at(s, 7, 3).isNull());
    EXPECT_DOUBLE_EQ(c.at(s, 8, 3).toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(c.at(s, 8, 6).toDouble(), -8);
    EXPECT_TRUE(c.at(names[1], 1, 1).isNull());
    // an account without items: totals in row 6 summing nothing
    EXPECT_DOUBLE_EQ(c.at(names[2], 6, 3).toDouble(), 0);
}

TEST_F(AltWriters, AccountsInOneWorkbookHaveAnIndexSheetWithTheTotalsOfEveryAccount)
{
    auto smetki = selectionOf<model::TSmItem>({{QStringLiteral("1011"), 1}, {QStringLiteral("1099"), -1}});
    auto item = std::make_unique<model::TSmItem>();
    item->Org = QStringLiteral("Орг");
    item->Filename = dir.path() + QStringLiteral("/reports/a.xlsx");
    item->BD[model::nsDT] = money("10");
    item->ID[model::obKT] = money("3.5");
    item->DD[model::ksKT] = money("7");
    smetki.codes[0].entry->items.push_back(std::move(item));
    const QString out = path(QStringLiteral("salda.xls"));
    engine_alt::writeSummary(context(), engine::Output::Salda, smetki, {out, false});
    const QStringList names = sheetNames(out);
    ASSERT_EQ(names, (QStringList{QStringLiteral("Сметки"), QStringLiteral("Сметка 1011"),
                                  QStringLiteral("Грешна сметка - Сметка 1099")}));
    const Cells c{peerCells(out, names)};
    EXPECT_EQ(c.at(QStringLiteral("Сметки"), 1, 1).toString(), QStringLiteral("Салда по сметки"));
    EXPECT_EQ(c.at(QStringLiteral("Сметки"), 2, 2).toString(), QStringLiteral("Сметка"));
    EXPECT_EQ(c.at(QStringLiteral("Сметки"), 5, 1).toString(), QStringLiteral("Избор..."));
    EXPECT_EQ(c.at(QStringLiteral("Сметки"), 5, 2).toString(), QStringLiteral("Сметка 1011"));
    EXPECT_DOUBLE_EQ(c.at(QStringLiteral("Сметки"), 5, 3).toDouble(), 10);
    EXPECT_DOUBLE_EQ(c.at(QStringLiteral("Сметки"), 5, 13).toDouble(), 3.5);
    EXPECT_DOUBLE_EQ(c.at(QStringLiteral("Сметки"), 5, 22).toDouble(), 7);
    EXPECT_EQ(c.at(QStringLiteral("Сметки"), 6, 2).toString(), QStringLiteral("Грешна сметка - Сметка 1099"));
    EXPECT_TRUE(c.at(QStringLiteral("Сметки"), 6, 1).isNull());
    EXPECT_EQ(c.at(QStringLiteral("Сметка 1011"), 1, 1).toString(), QStringLiteral("Начало..."));
    EXPECT_EQ(c.at(QStringLiteral("Сметка 1011"), 1, 2).toString(), QStringLiteral("Сметка 1011-Име 1011"));
    EXPECT_EQ(c.at(QStringLiteral("Сметка 1011"), 2, 10).toString(), QStringLiteral("Извънбюджетна дейност"));
    EXPECT_DOUBLE_EQ(c.at(QStringLiteral("Сметка 1011"), 7, 13).toDouble(), 3.5);
}

// An organisation named "=Община" is data to the native library's writers too: a text
// in the binary file, with nothing the save had to change.
TEST_F(AltWriters, AnOrganisationBeginningWithEqualsStaysAText)
{
    auto smetki = selectionOf<model::TSmItem>({{QStringLiteral("1011"), 1}});
    auto item = std::make_unique<model::TSmItem>();
    item->Org = QStringLiteral("=Община");
    item->Filename = dir.path() + QStringLiteral("/reports/a.xlsx");
    smetki.codes[0].entry->items.push_back(std::move(item));
    const QString out = path(QStringLiteral("salda.xls"));
    engine_alt::writeSummary(context(), engine::Output::Salda, smetki, {out, false});
    EXPECT_TRUE(findings.entries().empty());
    Cells c{peerCells(out, {QStringLiteral("Сметка 1011")})};
    EXPECT_EQ(c.at(QStringLiteral("Сметка 1011"), 5, 1).toString(), QStringLiteral("=Община"));
}

TEST_F(AltWriters, PreviousYearAndBalanceCodesKeepTheirOwnRowsAndOneFilePerCode)
{
    auto ret = selectionOf<model::TRetItem>({{QStringLiteral("2011"), 1}});
    auto retItem = std::make_unique<model::TRetItem>();
    retItem->Org = QStringLiteral("Орг");
    retItem->Filename = dir.path() + QStringLiteral("/reports/a.xls");
    retItem->ID[model::reKT] = money("4.75");
    ret.codes[0].entry->items.push_back(std::move(retItem));
    engine_alt::writeSummary(context(), engine::Output::Retain, ret, {path(QStringLiteral("ret.xls")), true});
    const QString retFile = path(QStringLiteral("ret-2011.xls"));
    ASSERT_TRUE(QFileInfo::exists(retFile));
    Cells c{peerCells(retFile, {QStringLiteral("Сметка 2011")})};
    EXPECT_EQ(c.at(QStringLiteral("Сметка 2011"), 2, 9).toString(), QStringLiteral("ДсД"));
    EXPECT_EQ(c.at(QStringLiteral("Сметка 2011"), 3, 7).toString(), QStringLiteral("КТ"));
    EXPECT_DOUBLE_EQ(c.at(QStringLiteral("Сметка 2011"), 4, 7).toDouble(), 4.75);
    EXPECT_DOUBLE_EQ(c.at(QStringLiteral("Сметка 2011"), 6, 7).toDouble(), 4.75); // totals: n + 5

    auto bal = selectionOf<model::TBalItem>({{QStringLiteral("0021"), 1}});
    auto balItem = std::make_unique<model::TBalItem>();
    balItem->Org = QStringLiteral("Орг");
    balItem->Filename = dir.path() + QStringLiteral("/reports/a.xls");
    balItem->TOTAL[model::bePY] = money("9");
    bal.codes[0].entry->items.push_back(std::move(balItem));
    const QString balFile = path(QStringLiteral("bal.xlsx"));
    engine_alt::writeSummary(context(), engine::Output::Bal, bal, {balFile, false});
    c = {peerCells(balFile, {QStringLiteral("Баланс шиф. 0021")})};
    EXPECT_EQ(c.at(QStringLiteral("Баланс шиф. 0021"), 2, 12).toString(), QStringLiteral("Общо"));
    EXPECT_TRUE(c.at(QStringLiteral("Баланс шиф. 0021"), 4, 1).isNull());
    EXPECT_EQ(c.at(QStringLiteral("Баланс шиф. 0021"), 5, 1).toString(), QStringLiteral("Орг"));
    EXPECT_DOUBLE_EQ(c.at(QStringLiteral("Баланс шиф. 0021"), 5, 13).toDouble(), 9);
    EXPECT_DOUBLE_EQ(c.at(QStringLiteral("Баланс шиф. 0021"), 7, 13).toDouble(), 9);
}

TEST_F(AltWriters, ControlDocumentHasTheResultAboveEveryReport)
{
    model::PeriodSettings settings = testSettings();
    settings.lines(model::CellList::NFSum) = {QStringLiteral("O20")};
    std::vector<std::unique_ptr<model::TControlData>> reports;
    for (int k = 0; k < 2; ++k) {
        auto data = std::make_unique<model::TControlData>();
        data->OrgName = QStringLiteral("Орг %1").arg(k);
        data->filename = QStringLiteral("/r%1.xls").arg(k);
        data->TB = {money("1"), Money(), money("0.5")};
        data->NF = {money("2")};
        reports.push_back(std::move(data));
    }
    model::TControlData result;
    result.OrgName = QStringLiteral("Резултат");
    result.filename = QStringLiteral("/out.xls");
    result.TB = {money("2"), Money(), money("1")};
    result.NF = {money("4")};
    const QString out = path(QStringLiteral("control.xls"));
    engine_alt::WriteControlFile(context(), settings, reports, result, out);
    const QStringList names = sheetNames(out);
    ASSERT_EQ(names, (QStringList{kTB, kRE, kNF}));
    const Cells c{peerCells(out, names)};
    EXPECT_EQ(c.at(kTB, 1, 1).toString(), QStringLiteral("Резултат"));
    EXPECT_DOUBLE_EQ(c.at(kTB, 1, 5).toDouble(), 1);
    EXPECT_TRUE(c.at(kTB, 2, 1).isNull());
    EXPECT_EQ(c.at(kTB, 5, 1).toString(), QStringLiteral("Орг 1"));
    EXPECT_EQ(c.at(kTB, 5, 2).toString(), QStringLiteral("/r1.xls"));
    EXPECT_DOUBLE_EQ(c.at(kTB, 5, 4).toDouble(), 0);
    EXPECT_DOUBLE_EQ(c.at(kNF, 4, 3).toDouble(), 2);
    EXPECT_TRUE(c.at(kNF, 4, 4).isNull());
    EXPECT_TRUE(c.at(kRE, 4, 3).isNull()); // an empty sum list: names only
}

// The header follows the document; the link (W), the status (X), the totals (C-K, M-U)
// and the counts over X keep the places they have under two groups of nine checks.
TEST_F(AltWriters, OffBalanceHeaderFollowsTheChecksWhileLinkStatusAndTotalsKeepTheirColumns)
{
    QFile xml(path(QStringLiteral("zadbcheck.xml")));
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><zadbcheck>"
              "<group name=\"Активи\"><check name=\"А1\" formula=\"=1\"/><check name=\"А2\" formula=\"=2\"/></group>"
              "<group name=\"Пасиви\"><check name=\"П1\" formula=\"=3\"/></group></zadbcheck>");
    xml.close();
    model::TZadBData data(dir.path() + u'/');
    const std::vector<std::vector<xl::automation::Variant>> values = {
        {xl::automation::Variant(0.0), xl::automation::Variant(0.0), xl::automation::Variant(0.0)},
        {xl::automation::Variant(0.0), xl::automation::Variant(0.5), xl::automation::Variant(0.0)}};
    for (size_t k = 0; k < values.size(); ++k) {
        auto item = std::make_unique<model::TZadBItem>(&data);
        item->org = QStringLiteral("Орг %1").arg(k);
        item->filename = dir.path() + QStringLiteral("/reports/r%1.xls").arg(k);
        for (size_t v = 0; v < values[k].size(); ++v)
            item->CheckValues[static_cast<int>(v)] = values[k][v];
        data.Reports.push_back(std::move(item));
    }
    const QString out = path(QStringLiteral("zadb.xls"));
    engine_alt::WriteZadBReport(context(), data, out);
    const QString s = QStringLiteral("Отчети");
    const Cells c{peerCells(out, {s})};
    EXPECT_EQ(c.at(s, 2, 3).toString(), QStringLiteral("Активи"));
    EXPECT_EQ(c.at(s, 3, 4).toString(), QStringLiteral("А2"));
    EXPECT_EQ(c.at(s, 2, 6).toString(), QStringLiteral("Пасиви")); // E stays empty between the groups
    EXPECT_EQ(c.at(s, 2, 8).toString(), QStringLiteral("Файл"));
    EXPECT_EQ(c.at(s, 2, 9).toString(), QStringLiteral("Статус"));
    EXPECT_EQ(c.at(s, 5, 2).toString(), QStringLiteral("Орг 0"));
    EXPECT_TRUE(c.at(s, 5, 8).isNull());
    EXPECT_EQ(c.at(s, 5, 23).toString(), QStringLiteral("r0.xls"));
    EXPECT_EQ(c.at(s, 5, 24).toString(), QStringLiteral("OK"));
    EXPECT_EQ(c.at(s, 6, 24).toString(), QStringLiteral("НЕРАВНЕН"));
    EXPECT_DOUBLE_EQ(c.at(s, 7, 4).toDouble(), 0.5);
    for (int column : {3, 11, 13, 21})
        EXPECT_DOUBLE_EQ(c.at(s, 7, column).toDouble(), 0) << column;
    EXPECT_TRUE(c.at(s, 7, 12).isNull());
    EXPECT_DOUBLE_EQ(c.at(s, 8, 1).toDouble(), 1);
    EXPECT_EQ(c.at(s, 8, 2).toString(), QStringLiteral("Равнени"));
    EXPECT_DOUBLE_EQ(c.at(s, 9, 1).toDouble(), 1);
    // the counts take the empty row 4 above the reports down to the totals row
    const auto book = xl::loadWorkbook(out.toStdString());
    const int32_t sheet = book->sheetIndex(s.toStdString());
    for (int32_t row : {7, 8})
        EXPECT_NE(book->formulaText(sheet, row, 0).find("X4:X7"), std::string::npos) << book->formulaText(sheet, row, 0);
}

TEST_F(AltWriters, OffBalanceWithoutChecksOrReports)
{
    model::TZadBData data(dir.path() + u'/');
    const QString out = path(QStringLiteral("zadb-empty.xls"));
    engine_alt::WriteZadBReport(context(), data, out);
    const QString s = QStringLiteral("Отчети");
    const Cells c{peerCells(out, {s})};
    EXPECT_EQ(c.at(s, 2, 3).toString(), QStringLiteral("Файл"));
    EXPECT_EQ(c.at(s, 2, 4).toString(), QStringLiteral("Статус"));
    EXPECT_EQ(c.at(s, 6, 2).toString(), QStringLiteral("Равнени"));
    EXPECT_DOUBLE_EQ(c.at(s, 6, 1).toDouble(), 0);
    const auto book = xl::loadWorkbook(out.toStdString());
    const int32_t sheet = book->sheetIndex(s.toStdString());
    for (int32_t row : {5, 6})
        EXPECT_NE(book->formulaText(sheet, row, 0).find("X4:X5"), std::string::npos) << book->formulaText(sheet, row, 0);
}

TEST_F(AltWriters, EmptySelectionStillGivesAWorkbookInOneFileModeAndNoneWithAFilePerCode)
{
    const engine::TSelection<model::TActItem> none;
    engine_alt::writeSummary(context(), engine::Output::DMP, none, {path(QStringLiteral("dmp.xls")), false});
    engine_alt::writeSummary(context(), engine::Output::DES, none, {path(QStringLiteral("des.xls")), true});
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("dmp.xls"))));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("des*")}, QDir::Files), QStringList());
}

namespace {

// The hyperlinks of a sheet as openpyxl reads them: cell -> target | location | tooltip.
std::map<QString, QString> peerLinks(const QString &workbook, const QString &sheet)
{
    const QByteArray json = testpeers::runPython(
        QStringLiteral("import sys, json, openpyxl\n"
                       "ws = openpyxl.load_workbook(sys.argv[1])[sys.argv[2]]\n"
                       "print(json.dumps({c.coordinate: '%s|%s|%s' % (c.hyperlink.target or '', "
                       "c.hyperlink.location or '', c.hyperlink.tooltip or '') "
                       "for row in ws.iter_rows() for c in row if c.hyperlink}))\n"),
        {workbook, sheet});
    std::map<QString, QString> links;
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        links[it.key()] = it.value().toString();
    return links;
}

} // namespace

TEST_F(AltWriters, LinksOpenTheReportFileAndMoveBetweenIndexAndAccountSheets)
{
    auto smetki = selectionOf<model::TSmItem>({{QStringLiteral("1011"), 1}});
    auto item = std::make_unique<model::TSmItem>();
    item->Org = QStringLiteral("Орг");
    item->Filename = dir.path() + QStringLiteral("/reports/obl/a.xls");
    smetki.codes[0].entry->items.push_back(std::move(item));
    const QString out = path(QStringLiteral("salda.xlsx"));
    engine_alt::writeSummary(context(), engine::Output::Salda, smetki, {out, false});
    const auto index = peerLinks(out, QStringLiteral("Сметки"));
    EXPECT_EQ(index.at(QStringLiteral("A5")), QStringLiteral("|'Сметка 1011'!A1|"));
    const auto account = peerLinks(out, QStringLiteral("Сметка 1011"));
    EXPECT_EQ(account.at(QStringLiteral("A1")), QStringLiteral("|'Сметки'!A5|"));
    EXPECT_EQ(account.at(QStringLiteral("B5")),
              dir.path() + QStringLiteral("/reports/obl/a.xls||Отваряне на файла"));
}

TEST_F(AltWriters, FundSheetMergesItsHeaderAndFormatsItsAmounts)
{
    auto ra = selectionOf<model::TActItem>({{QStringLiteral("3011"), 1}});
    auto item = std::make_unique<model::TActItem>();
    item->Org = QStringLiteral("Орг");
    item->Filename = dir.path() + QStringLiteral("/reports/a.xls");
    item->Act[model::ksKT] = money("12.5");
    ra.codes[0].entry->items.push_back(std::move(item));
    const QString out = path(QStringLiteral("ra.xlsx"));
    engine_alt::writeSummary(context(), engine::Output::RA, ra, {out, false});
    const QByteArray json = testpeers::runPython(
        QStringLiteral("import sys, json, openpyxl\n"
                       "ws = openpyxl.load_workbook(sys.argv[1])['Сметка 3011']\n"
                       "print(json.dumps({'merged': sorted(str(r) for r in ws.merged_cells.ranges),\n"
                       "  'format': ws['H5'].number_format, 'boldTotal': ws['H7'].font.b,\n"
                       "  'boldTitle': ws['A1'].font.b, 'total': ws['H7'].value}))\n"),
        {out});
    const QJsonObject peer = QJsonDocument::fromJson(json).object();
    QStringList merged;
    for (const QJsonValue &v : peer.value(QStringLiteral("merged")).toArray())
        merged.append(v.toString());
    EXPECT_EQ(merged, (QStringList{"A1:H1", "A2:A4", "B2:B4", "C2:H2", "C3:D3", "E3:F3", "G3:H3"}));
    EXPECT_EQ(peer.value(QStringLiteral("format")).toString(), model::AmountNumberFormat());
    EXPECT_TRUE(peer.value(QStringLiteral("boldTotal")).toBool());
    EXPECT_TRUE(peer.value(QStringLiteral("boldTitle")).toBool());
    EXPECT_EQ(peer.value(QStringLiteral("total")).toString(), QStringLiteral("=SUM(H5:H5)"));
}
