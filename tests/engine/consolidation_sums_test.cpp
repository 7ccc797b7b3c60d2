// Forty reports written by openpyxl, xlwt and LibreOffice summed into the template: every
// input cell must hold the total the test adds up on its own, to the cent, whether the
// reports are read one by one or side by side.

#include "engine_testutil.h"

#include "xl/facade/io.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <random>

using namespace enginetest;

namespace {

const QStringList kFormats = {"xlsx", "xls", "lo-xls", "lo-xlsx"};

QString extensionOf(const QString &format) { return format.endsWith(QStringLiteral("xls")) ? ".xls" : ".xlsx"; }

xl::Money moneyOf(const QJsonValue &v) { return xl::Money::fromDouble(v.toDouble()).value(); }

struct Outcome {
    std::vector<model::FindingsRecorder::Error> errors;
    std::map<InputCell, QJsonValue> cells;
    std::vector<std::vector<std::pair<QString, xl::Money>>> items; // per code: (org, BD nsDT)
};

Outcome consolidate(const QString &dir, const QStringList &reports, int threads, const QString &output)
{
    engine::ConvertOptions options = baseOptions(dir, reports);
    options.output(engine::Output::Consolidated).file = output;
    options.readerThreads = threads;
    options.output(engine::Output::Salda).write = true;
    options.output(engine::Output::Salda).codes = QStringLiteral("1012,1015");
    model::FindingsRecorder findings;
    CapturingRun run(options, findings);
    run.Execute();
    EXPECT_EQ(run.errorMessage(), QString());
    Outcome outcome;
    outcome.errors = errorsOf(findings);
    outcome.cells = peerCells(output, {kTB, kRE, kNF});
    for (const auto &code : run.smetki.codes) {
        outcome.items.emplace_back();
        for (const auto &item : code.entry->items)
            outcome.items.back().emplace_back(item->Org, item->BD[model::nsDT]);
    }
    return outcome;
}

} // namespace

TEST(ConsolidationSums, FortyReportsOfMixedWritersSumToTheCent)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path();
    QDir().mkpath(dir + "/reports");

    BookPlan templ = templatePlan(dir + "/template.xlsx");
    // Input cells that the totals must not touch: nobody fills O19, P19 totals 0.
    templ.sheet(kTB).set(19, 15, 7);
    templ.sheet(kTB).set(19, 16, 5);

    std::mt19937 random(6);
    std::map<InputCell, int64_t> expected; // raw amounts, 1/10000
    std::vector<BookPlan> books{templ};
    QStringList reports;
    const InputCell untouched{kTB, 19, 15}, zeroTotal{kTB, 19, 16}, tiny{kTB, 19, 17};
    const InputCell divZero{kTB, 14, 18}, notAvailable{kNF, 15, 17};
    for (int i = 0; i < 40; ++i) {
        const QString format = kFormats[i % kFormats.size()];
        const QString path = dir + QStringLiteral("/reports/r%1").arg(i, 2, 10, QChar(u'0')) + extensionOf(format);
        reports << path;
        BookPlan book = reportPlan(path, format, QStringLiteral("Организация %1").arg(i));
        for (const InputCell &cell : inputCells()) {
            if (cell.sheet == untouched.sheet && cell.row == 19 && cell.col <= 17)
                continue;
            if (i == 2 && cell == divZero) {
                // saved by LibreOffice, which caches the formula's error value
                book.sheet(kTB).set(cell.row, cell.col, QStringLiteral("=1/0"));
                continue;
            }
            const int pick = static_cast<int>(random() % 20);
            if (pick < 11) {
                const int64_t cents = static_cast<int64_t>(random() % 30000000) - 5000000;
                book.sheet(cell.sheet).set(cell.row, cell.col, static_cast<double>(cents) / 100.0);
                expected[cell] += cents * 100;
            } else if (pick == 11) {
                book.sheet(cell.sheet).set(cell.row, cell.col, QStringLiteral("12,50")); // text: counts 0
            } else if (pick < 14) {
                book.sheet(cell.sheet).set(cell.row, cell.col, 0);
            }
        }
        if (i == 0) {
            book.sheet(kTB).set(19, 16, 100.25);
            book.sheet(kTB).set(19, 17, 100.004);
            book.sheet(kNF).set(notAvailable.row, notAvailable.col, QStringLiteral("#N/A"));
            expected.erase(notAvailable);
            expected[tiny] += 1000040;
        }
        if (i == 1) {
            book.sheet(kTB).set(19, 16, -100.25);
            book.sheet(kTB).set(19, 17, 0.004); // not above half a cent: ignored
        }
        books.push_back(std::move(book));
    }
    writeWorkbooks(books, dir);

    const Outcome sequential = consolidate(dir, reports, 1, dir + "/out/one-by-one.xls");
    for (const InputCell &cell : inputCells()) {
        SCOPED_TRACE(QStringLiteral("%1 R%2C%3").arg(cell.sheet).arg(cell.row).arg(cell.col).toStdString());
        const auto it = sequential.cells.find(cell);
        const int64_t want = expected.count(cell) ? expected.at(cell) : 0;
        if (cell.row == 19 && cell.sheet == kTB && (cell.col == 15 || cell.col == 16)) {
            ASSERT_NE(it, sequential.cells.end());
            EXPECT_EQ(it->second.toDouble(), cell.col == 15 ? 7 : 5) << "a cell without a total keeps the template's";
        } else if (want == 0) {
            EXPECT_EQ(it, sequential.cells.end()) << "no total, no value";
        } else {
            ASSERT_NE(it, sequential.cells.end());
            EXPECT_EQ(moneyOf(it->second).raw(), want);
        }
    }

    using Error = model::FindingsRecorder::Error;
    const std::vector<Error> wantErrors = {
        {reports[0], QStringLiteral("Организация 0"), kNF, QStringLiteral("Грешна стойност в клетка $Q$15: #N/A")},
        {reports[2], QStringLiteral("Организация 2"), kTB, QStringLiteral("Грешна стойност в клетка $R$14: #DIV/0")},
    };
    EXPECT_EQ(sequential.errors, wantErrors);

    ASSERT_EQ(sequential.items.size(), 2u);
    for (const auto &items : sequential.items) {
        ASSERT_EQ(items.size(), 40u);
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(items[static_cast<size_t>(i)].first, QStringLiteral("Организация %1").arg(i));
    }

    const Outcome parallel = consolidate(dir, reports, 4, dir + "/out/side-by-side.xls");
    EXPECT_EQ(parallel.cells, sequential.cells);
    EXPECT_EQ(parallel.errors, sequential.errors);
    EXPECT_EQ(parallel.items, sequential.items);
}
