// The amounts of the internal and municipal settlement summaries, read from report
// workbooks written by other programs, and the summary they give.
#include "common/money.h"
#include "common/workbook_dump.h"
#include "engine/output_frame.h"
#include "engine/output_summary.h"
#include "engine/output_writers.h"
#include "engine/reportreader.h"
#include "engine_testutil.h"
#include "model/settings.h"
#include "xl/facade/io.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace engine;

namespace engine {
inline void PrintTo(const ReportFinding &f, std::ostream *os)
{
    *os << "{" << f.category.toStdString() << " | " << f.message.toStdString() << "}";
}
} // namespace engine
using model::SheetKind;
using testpeers::Dump;
using xl::Money;

namespace {

using testmoney::money;

// One settlement row of a report: code and the five amount columns 15 to 19.
struct Row {
    int row;
    QJsonValue code;
    QJsonValue amounts[5];
};

struct SettlementCase {
    const char *name;
    engine::Output kind;
    SheetKind sheet;
    int codeColumn;
};

void PrintTo(const SettlementCase &c, std::ostream *out) { *out << c.name; }

class SettlementItems : public ::testing::TestWithParam<SettlementCase> {};

TEST_P(SettlementItems, OpeningAndClosingBalancesOfTheAccountsRows)
{
    const SettlementCase &c = GetParam();
    QTemporaryDir dir;
    model::PeriodSettings settings;
    const QString sheetName = settings.sheet(c.sheet).name;
    // 4610 twice (the rows add up), 4620 with a text and an error among its amounts,
    // 4630 as a number cell, 4699 with amounts beyond the money type, a row below the
    // block that must not count
    const std::vector<Row> rows = {
        {14, "4610", {100.5, 20, 999, 30.25, 4}},
        {20, " 4610 ", {1, 2, 999, 3, 4.75}},
        {21, "4620", {"текст", 5, 999, "#DIV/0!", 6}},
        {22, 4630, {7, 8, 999, 9, 10}},
        {23, "4699", {1e20, 0, 1e30, 0, -1e19}},
        {settings.sheet(c.sheet).range.BY + 1, "4610", {1000, 1000, 1000, 1000, 1000}},
    };
    std::vector<enginetest::BookPlan> books;
    QStringList files;
    for (const QString &format : {QStringLiteral("xlsx"), QStringLiteral("lo-xls")}) {
        files.append(dir.path() + QStringLiteral("/Отчет.") + (format == QStringLiteral("xlsx") ? "xlsx" : "xls"));
        enginetest::BookPlan book{files.back(), format, {}};
        enginetest::SheetPlan &sheet = book.sheet(sheetName);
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
    const SettlementPlan plan = settlementPlan(settings, outputKind(c.kind), selection);
    // as the run hands each report's items to the selection's entries
    const auto handOver = [&](std::vector<std::unique_ptr<model::TSmItem>> items) {
        for (size_t i = 0; i < items.size(); ++i)
            if (selection.codes[i].entry && items[i])
                selection.codes[i].entry->items.push_back(std::move(items[i]));
    };
    const std::vector<std::array<double, 4>> expected = {
        {101.5, 22, 33.25, 8.75}, {0, 5, 0, 6}, {7, 8, 9, 10}, {0, 0, 0, 0}};
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const std::unique_ptr<xl::Workbook> report = xl::loadWorkbook(file.toStdString());
        std::vector<ReportFinding> findings;
        auto items = readSettlementItems(*report, file, QStringLiteral("Орг"), plan, &findings);
        ASSERT_EQ(items.size(), 5u);
        // a number the money type cannot hold counts 0 but is named; the unread middle column is not
        const QString beyond = QStringLiteral("Стойност извън допустимия обхват в клетка %1 (приета за 0)");
        EXPECT_EQ(findings, (std::vector<ReportFinding>{
                                {{ReadStep::Part::Reader, -1}, sheetName, beyond.arg(QStringLiteral("$O$23: 1e+20"))},
                                {{ReadStep::Part::Reader, -1}, sheetName, beyond.arg(QStringLiteral("$S$23: -1e+19"))},
                            }));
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
        handOver(std::move(items));
    }
    // a report without the sheet still gives every account its (zero) row
    const std::unique_ptr<xl::Workbook> bare = xl::loadWorkbook((dir.path() + QStringLiteral("/Без лист.xlsx")).toStdString());
    auto none = readSettlementItems(*bare, QStringLiteral("x"), QStringLiteral("Без"), plan);
    ASSERT_NE(none[0], nullptr);
    EXPECT_TRUE(none[0]->BD[nsDT].isZero());
    handOver(std::move(none));
    EXPECT_EQ(selection.codes[0].entry->items.size(), 3u);

    // and the summary shows those amounts under opening and closing balances
    KeptReportStatus status;
    const QString out = dir.path() + QStringLiteral("/Разчети.xlsx");
    model::FindingsRecorder findings;
    const OutputContext ctx{xl::automation::ExcelApplication(), settings, dir.path() + u'/', status, findings};
    if (c.kind == engine::Output::Intra)
        writeSummary(ctx, Output::Intra, selection, {out, false});
    else
        writeSummary(ctx, Output::Municipality, selection, {out, false});
    const Dump d = testpeers::dumpWorkbooks({out})[out];
    const QString sheet = QStringLiteral("Сметка 4610");
    EXPECT_DOUBLE_EQ(d.value(sheet, "C4").toDouble(), 101.5);
    EXPECT_DOUBLE_EQ(d.value(sheet, "G5").toDouble(), 8.75);
    EXPECT_DOUBLE_EQ(d.value(sheet, "D8").toDouble(), 44);
    EXPECT_DOUBLE_EQ(d.value(sheet, "F8").toDouble(), 66.5);
    EXPECT_EQ(d.text(sheet, "B6"), QStringLiteral("x"));
}

INSTANTIATE_TEST_SUITE_P(Sheets, SettlementItems,
                         ::testing::Values(SettlementCase{"Intra", engine::Output::Intra, SheetKind::IntraBalances, 1},
                                           SettlementCase{"Municipal", engine::Output::Municipality,
                                                          SheetKind::MunicipalityBalances, 14}),
                         [](const auto &info) { return std::string(info.param.name); });

// The settlement amounts come from the consolidation's single reading of each report:
// the summaries are written after every report file is gone, in file order, and the
// same whether the reports are read one by one or side by side.
struct SettlementLine {
    QString org;
    QString file; // relative to the report folder
    std::array<Money, 4> amounts; // opening debit, credit, closing debit, credit
    bool operator==(const SettlementLine &) const = default;
};
using SettlementLines = std::vector<std::optional<std::vector<SettlementLine>>>; // per code; none: no template row

class ReportsGoneRun final {
public:
    ReportsGoneRun(ConvertOptions options, model::IFindingsSink &findings) : m_run(std::move(options), findings)
    {
        m_run.setOutputWriter([this, &findings](ConsolidationResult &result, ReportStatus &status) {
            for (const QString &file : m_run.Options().sourceFiles)
                EXPECT_TRUE(QFile::remove(file)) << file.toStdString();
            intra = lines(result.IBData);
            municipal = lines(result.MBData);
            return WriteAllOutputs(result, m_run.Options(), status, findings);
        });
    }
    void Execute() { m_run.Execute(); }
    const QString &errorMessage() const { return m_run.errorMessage(); }
    SettlementLines intra, municipal;

private:
    SettlementLines lines(const TSelection<model::TSmItem> &selection) const
    {
        using namespace model;
        SettlementLines out;
        for (const auto &code : selection.codes) {
            out.emplace_back();
            if (!code.entry)
                continue;
            out.back().emplace();
            for (const auto &item : code.entry->items)
                out.back()->push_back({item->Org, QDir(m_run.Options().formsFolder).relativeFilePath(item->Filename),
                                       {item->BD[nsDT], item->BD[nsKT], item->BD[ksDT], item->BD[ksKT]}});
        }
        return out;
    }

    TConvertThread m_run;
};

TEST(SettlementAmounts, GatheredInTheSingleReadingOfTheReports)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    model::PeriodSettings settings = enginetest::testSettings();
    for (SheetKind kind : {SheetKind::IntraBalances, SheetKind::MunicipalityBalances})
        settings.sheet(kind).use = true;
    const QString intraSheet = settings.sheet(SheetKind::IntraBalances).name;
    const QString municipalSheet = settings.sheet(SheetKind::MunicipalityBalances).name;
    const model::SheetRange block = settings.sheet(SheetKind::IntraBalances).range;
    ASSERT_EQ(block.TX, 15);
    ASSERT_EQ(block.BX, 19);

    std::vector<enginetest::BookPlan> books{enginetest::templatePlan(dir + "/template.xlsx")};
    enginetest::SheetPlan &intraTemplate = books.front().sheet(intraSheet);
    intraTemplate.set(14, 1, QStringLiteral("4610"));
    intraTemplate.set(15, 1, QStringLiteral("4620"));
    books.front().sheet(municipalSheet).set(14, 14, QStringLiteral("4610"));

    // per report: 4610 on two rows of the internal sheet, 4620 on one, 4610 once on the
    // municipal one; the openpyxl report has a formula stored without its result
    const auto amount = [](int report, int row, int col) { return (report + 1) * 1000 + row + (col - 14) * 0.25; };
    const QStringList formats = {"xlsx", "xls", "lo-xls", "lo-xlsx"};
    QStringList names;
    for (int i = 0; i < formats.size(); ++i) {
        names << QStringLiteral("Отчет %1").arg(i) + (formats[i].endsWith(QStringLiteral("xls")) ? ".xls" : ".xlsx");
        enginetest::BookPlan book =
            enginetest::reportPlan(dir + "/src/" + names.back(), formats[i], QStringLiteral("Община %1").arg(i));
        enginetest::SheetPlan &intra = book.sheet(intraSheet);
        enginetest::SheetPlan &municipal = book.sheet(municipalSheet);
        for (int row : {14, 30, 31}) {
            const QString code = row == 31 ? QStringLiteral("4620") : QStringLiteral("4610");
            intra.set(row, 1, formats[i] == QStringLiteral("xls") ? QJsonValue(code.toInt()) : QJsonValue(code));
            for (int col = 15; col <= 19; ++col)
                intra.set(row, col, amount(i, row, col));
        }
        if (i == 0)
            intra.set(31, 15, QStringLiteral("=%1+0").arg(amount(i, 31, 15)));
        municipal.set(20, 14, QStringLiteral("4610"));
        for (int col = 15; col <= 19; ++col)
            municipal.set(20, col, amount(i, 20, col) + 0.5);
        books.push_back(std::move(book));
    }
    QDir().mkpath(dir + "/src");
    enginetest::writeWorkbooks(books, dir);

    const auto line = [&](int i, std::initializer_list<int> rows, double extra) {
        SettlementLine l{QStringLiteral("Община %1").arg(i), names[i], {}};
        const int columns[] = {15, 16, 18, 19};
        for (int k = 0; k < 4; ++k)
            for (int row : rows)
                l.amounts[static_cast<size_t>(k)] = *l.amounts[static_cast<size_t>(k)].plus(money(amount(i, row, columns[k]) + extra));
        return l;
    };
    SettlementLines intraWanted(3), municipalWanted(2);
    intraWanted[0].emplace();
    intraWanted[1].emplace();
    municipalWanted[0].emplace();
    for (int i = 0; i < formats.size(); ++i) {
        intraWanted[0]->push_back(line(i, {14, 30}, 0));
        intraWanted[1]->push_back(line(i, {31}, 0));
        municipalWanted[0]->push_back(line(i, {20}, 0.5));
    }

    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const QString run = dir + QStringLiteral("/run%1/").arg(threads);
        QDir().mkpath(run + "reports");
        QStringList reports;
        for (const QString &name : names) {
            reports << run + "reports/" + name;
            ASSERT_TRUE(QFile::copy(dir + "/src/" + name, reports.back()));
        }
        engine::ConvertOptions o = enginetest::baseOptions(dir, reports);
        o.settings = settings;
        o.formsFolder = run + "reports/";
        o.output(engine::Output::Consolidated).file = run + "out/Консолидиран.xls";
        o.readerThreads = threads;
        o.output(engine::Output::Intra).write = o.output(engine::Output::Municipality).write = true;
        o.output(engine::Output::Intra).file = run + "out/Вътрешни.xlsx";
        o.output(engine::Output::Municipality).file = run + "out/Общини.xls";
        o.output(engine::Output::Intra).codes = QStringLiteral("4610,4620,4699");
        o.output(engine::Output::Municipality).codes = QStringLiteral("4610,4620");
        model::FindingsRecorder findings;
        ReportsGoneRun consolidation(o, findings);
        consolidation.Execute();
        ASSERT_EQ(consolidation.errorMessage(), QString());
        EXPECT_TRUE(enginetest::errorsOf(findings).empty());
        EXPECT_EQ(consolidation.intra, intraWanted);
        EXPECT_EQ(consolidation.municipal, municipalWanted);

        const QString intraFile = o.output(engine::Output::Intra).file;
        const QString municipalFile = o.output(engine::Output::Municipality).file;
        auto dumps = testpeers::dumpWorkbooks({intraFile, municipalFile});
        const Dump &intra = dumps[intraFile];
        EXPECT_EQ(intra.sheetNames(), (QStringList{"Грешна сметка - Сметка 4699", "Сметка 4620", "Сметка 4610", "Sheet1"}));
        EXPECT_NEAR(intra.value("Сметка 4620", "C4").toDouble(), amount(0, 31, 15), 1e-9);
        EXPECT_NEAR(intra.value("Сметка 4610", "G7").toDouble(), amount(3, 14, 19) + amount(3, 30, 19), 1e-9);
        EXPECT_NEAR(dumps[municipalFile].value("Сметка 4610", "F5").toDouble(), amount(1, 20, 18) + 0.5, 1e-9);
    }
}

} // namespace
