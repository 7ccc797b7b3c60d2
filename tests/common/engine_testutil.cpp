#include "engine_testutil.h"

#include "common/peers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace enginetest {

BookPlan templatePlan(const QString &path)
{
    BookPlan book{path, QStringLiteral("xlsx"), {}};
    SheetPlan &tb = book.sheet(kTB);
    tb.set(1, 1, QStringLiteral("ОБОРОТНА ВЕДОМОСТ"));
    for (int row = 14; row <= 19; ++row) {
        tb.set(row, 1, QString::number(1011 + row - 14));
        tb.set(row, 2, QStringLiteral("Сметка %1").arg(1011 + row - 14));
    }
    tb.unlock(14, 15, 19, 20);
    tb.unlock(14, 22, 18, 27);
    tb.unlock(19, 23, 19, 27); // V19 stays locked: a netting pair the run must leave alone
    tb.unlock(14, 29, 19, 34);
    tb.set(20, 15, QStringLiteral("=SUM(O14:O19)"));
    tb.set(20, 16, QStringLiteral("=SUM(P14:P19)"));
    tb.set(5, 5, QStringLiteral("=IF(O20=P20,\"O K\",\"НЕРАВНЕНИЕ !\")"));
    SheetPlan &re = book.sheet(kRE);
    for (int row = 14; row <= 16; ++row) {
        re.set(row, 1, QString::number(2011 + row - 14));
        re.set(row, 2, QStringLiteral("Салдо %1").arg(2011 + row - 14));
    }
    re.unlock(14, 15, 16, 16);
    re.unlock(14, 18, 16, 19);
    re.unlock(14, 21, 16, 22);
    SheetPlan &nf = book.sheet(kNF);
    for (int row = 14; row <= 16; ++row)
        nf.set(row, 1, QString::number(3011 + row - 14));
    nf.unlock(14, 15, 16, 20);
    SheetPlan &bal = book.sheet(kBal);
    bal.set(13, 1, QStringLiteral("Дълготрайни активи"));
    bal.set(13, 2, 21);
    bal.set(14, 1, QStringLiteral("Краткотрайни активи"));
    bal.set(14, 2, QStringLiteral(" 23 "));
    bal.set(15, 1, QStringLiteral("Празен код"));
    return book;
}

BookPlan reportPlan(const QString &path, const QString &format, const QString &org)
{
    BookPlan book{path, format, {}};
    book.sheet(kTB).setText(2, 5, org);
    book.sheet(kRE);
    book.sheet(kNF);
    book.sheet(kBal);
    return book;
}

model::PeriodSettings testSettings()
{
    model::PeriodSettings s;
    for (model::SheetKind kind : model::kAllSheetKinds)
        s.sheet(kind).use = false;
    using model::SheetKind;
    s.sheet(SheetKind::TrialBalance).use = true;
    s.sheet(SheetKind::TrialBalance).range = {14, 15, 19, 34};
    s.sheet(SheetKind::RetainEarnings).use = true;
    s.sheet(SheetKind::RetainEarnings).range = {14, 15, 16, 22};
    s.sheet(SheetKind::NFTB).use = true;
    s.sheet(SheetKind::NFTB).range = {14, 15, 16, 20};
    s.sheet(SheetKind::BalanceLV).use = true;
    s.sheet(SheetKind::BalanceLV).range = {13, 4, 15, 14};
    s.setSheetName(SheetKind::TrialBalance, kTB);
    s.setSheetName(SheetKind::RetainEarnings, kRE);
    s.setSheetName(SheetKind::NFTB, kNF);
    s.setSheetName(SheetKind::BalanceLV, kBal);
    s.lines(model::CellList::TSSum) = {QStringLiteral("O20=Общо дебит"), QStringLiteral("P20=Общо кредит"),
                                       QStringLiteral("E5")};
    s.CorrectNS = false;
    return s;
}

std::vector<InputCell> inputCells()
{
    std::vector<InputCell> cells;
    for (int col : {15, 16, 17, 18, 19, 20, 22, 23, 24, 25, 26, 27, 29, 30, 31, 32, 33, 34})
        for (int row = 14; row <= 19; ++row)
            if (row != 19 || col != 22)
                cells.push_back({kTB, row, col});
    for (int col : {15, 16, 18, 19, 21, 22})
        for (int row = 14; row <= 16; ++row)
            cells.push_back({kRE, row, col});
    for (int col = 15; col <= 20; ++col)
        for (int row = 14; row <= 16; ++row)
            cells.push_back({kNF, row, col});
    return cells;
}

std::map<InputCell, QJsonValue> peerCells(const QString &workbook, const QStringList &sheets,
                                          const precondition::Where &where)
{
    static const char *script = R"PY(
import json, sys
path, names = sys.argv[1], sys.argv[2:]
out = []
if path.lower().endswith(".xls"):
    import xlrd
    wb = xlrd.open_workbook(path)
    for name in names:
        s = wb.sheet_by_name(name)
        for r in range(s.nrows):
            for c in range(s.ncols):
                cell = s.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_NUMBER:
                    out.append([name, r + 1, c + 1, cell.value])
                elif cell.ctype == xlrd.XL_CELL_TEXT:
                    out.append([name, r + 1, c + 1, cell.value])
else:
    import openpyxl
    wb = openpyxl.load_workbook(path, data_only=True)
    for name in names:
        for row in wb[name].iter_rows():
            for cell in row:
                if cell.value is not None:
                    out.append([name, cell.row, cell.column, cell.value if isinstance(cell.value, (int, float)) else str(cell.value)])
print(json.dumps(out))
)PY";
    const QByteArray json = testpeers::runPython(QString::fromUtf8(script), QStringList{workbook} + sheets, where);
    std::map<InputCell, QJsonValue> cells;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array()) {
        const QJsonArray a = v.toArray();
        cells[{a[0].toString(), a[1].toInt(), a[2].toInt()}] = a[3];
    }
    return cells;
}

CapturingRun::CapturingRun(engine::ConvertOptions options, model::IFindingsSink &findings)
    : m_run(std::move(options), findings)
{
    m_run.setOutputWriter([this](engine::ConsolidationResult &result, engine::ReportStatus &) {
        for (const auto &c : result.ControlData)
            controlData.push_back(*c);
        if (result.OutControl)
            outControl = *result.OutControl;
        smetki = std::move(result.Smetki);
        balData = std::move(result.BalData);
        if (result.ZadBData)
            for (const auto &report : result.ZadBData->Reports)
                zadb.emplace_back(report->org, report->CheckValues);
        return std::vector<engine::OutputOutcome>{};
    });
}

TestPeriod::TestPeriod() : templ(templatePlan(dir + QStringLiteral("/template.xlsx")))
{
    EXPECT_TRUE(tmp.isValid());
    QDir().mkpath(dir + QStringLiteral("/reports"));
}

BookPlan &TestPeriod::addReport(const QString &name, const QString &format, const QString &org)
{
    return reports.emplace_back(reportPlan(dir + QStringLiteral("/reports/") + name, format, org));
}

QStringList TestPeriod::reportPaths() const
{
    QStringList paths;
    for (const BookPlan &report : reports)
        paths << report.path;
    return paths;
}

void TestPeriod::write(const precondition::Where &where) const
{
    std::vector<BookPlan> books{templ};
    books.insert(books.end(), reports.begin(), reports.end());
    writeWorkbooks(books, dir, where);
}

engine::ConvertOptions baseOptions(const QString &dir, const QStringList &reports)
{
    engine::ConvertOptions o;
    o.settings = testSettings();
    o.dataDir = dir + u'/';
    o.templateFile = dir + QStringLiteral("/template.xlsx");
    o.formsFolder = dir + QStringLiteral("/reports/");
    o.output(engine::Output::Consolidated).file = dir + QStringLiteral("/out/consolidated.xls");
    o.sourceFiles = reports;
    o.output(engine::Output::Consolidated).write = true;
    return o;
}

std::vector<model::FindingsRecorder::Error> errorsOf(const model::FindingsRecorder &recorder)
{
    std::vector<model::FindingsRecorder::Error> errors;
    for (const auto &e : recorder.entries())
        if (const auto *err = std::get_if<model::FindingsRecorder::Error>(&e))
            errors.push_back(*err);
    return errors;
}

QStringList linesUnder(const model::FindingsRecorder &recorder, const QString &heading)
{
    QStringList lines;
    bool under = false;
    for (const auto &entry : recorder.entries()) {
        const auto *line = std::get_if<model::FindingsRecorder::Line>(&entry);
        if (!line)
            continue;
        if (under && line->style.bullet)
            lines.append(line->text);
        else
            under = line->text == heading;
    }
    return lines;
}

QStringList plainLines(const model::FindingsRecorder &recorder)
{
    QStringList lines;
    for (const auto &entry : recorder.entries())
        if (const auto *line = std::get_if<model::FindingsRecorder::Line>(&entry))
            lines.append(line->text);
    return lines;
}

} // namespace enginetest
