// Filling the consolidated workbook: debit netted against credit, the control formulas
// recalculated before the result row is read, and what a cancelled run leaves behind.

#include "engine_testutil.h"

#include "common/small_disk.h"
#include "common/testfiles.h"
#include "model/filehelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <functional>
#include <stdexcept>

using namespace enginetest;

namespace {

struct NettingCase {
    const char *what;
    QString sheet;
    int row;
    int debitCol;
    std::optional<double> debit1, debit2, credit1, credit2; // what the two reports hold
    std::optional<double> onDebit, onCredit;                // after netting
    std::optional<double> offDebit, offCredit;              // without netting
};

const std::vector<NettingCase> &nettingCases()
{
    static const std::vector<NettingCase> cases = {
        {"debit above credit", kTB, 14, 15, 1000, 500, 400, {}, 1100, 0, 1500, 400},
        {"credit above debit", kTB, 15, 15, 400, {}, 1000, 500, 0, 1100, 400, 1500},
        {"equal amounts", kTB, 16, 22, 700, {}, 300, 400, 0, 0, 700, 700},
        {"no debit: an empty debit cell ends holding 0", kTB, 17, 29, {}, {}, 300, {}, 0, 300, {}, 300},
        {"negative debit", kTB, 18, 15, -5, {}, 3, {}, 0, 8, -5, 3},
        {"locked debit cell: the pair is left alone", kTB, 19, 22, {}, {}, 20, {}, 50, 20, 50, 20},
        {"previous-year sheet", kRE, 14, 18, 1500, {}, 400, {}, 1100, 0, 1500, 400},
        {"fund sheet", kNF, 15, 15, 400, {}, 1500, {}, 0, 1100, 400, 1500},
        {"error value in a fund netting cell counts 0", kNF, 14, 15, {}, {}, 250, {}, 0, 250, {}, 250},
        // the template's "-" stays without netting (a text reads 0 here)
        {"text in a fund netting cell counts 0", kNF, 16, 15, {}, {}, 90, {}, 0, 90, 0, 90},
    };
    return cases;
}

// Netting on or off, on a template written by openpyxl or saved as .xls by LibreOffice.
class Netting : public ::testing::TestWithParam<std::tuple<bool, const char *>> {};

} // namespace

TEST_P(Netting, FollowsTheNettingTable)
{
    const auto [correctNS, templateFormat] = GetParam();
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    QDir().mkpath(dir + "/reports");
    const QString templateFile = dir + (QString::fromLatin1(templateFormat) == "lo-xls" ? "/template.xls" : "/template.xlsx");
    BookPlan templ = templatePlan(templateFile);
    templ.format = QString::fromLatin1(templateFormat);
    templ.sheet(kTB).set(19, 22, 50);
    templ.sheet(kNF).set(14, 15, QStringLiteral("#N/A"));
    templ.sheet(kNF).set(16, 15, QStringLiteral("-"));
    BookPlan first = reportPlan(dir + "/reports/a.xlsx", "xlsx", QStringLiteral("Първа"));
    BookPlan second = reportPlan(dir + "/reports/b.xls", "xls", QStringLiteral("Втора"));
    for (const NettingCase &c : nettingCases()) {
        const auto put = [&](BookPlan &book, int col, std::optional<double> v) {
            if (v)
                book.sheet(c.sheet).set(c.row, col, *v);
        };
        put(first, c.debitCol, c.debit1);
        put(second, c.debitCol, c.debit2);
        put(first, c.debitCol + 1, c.credit1);
        put(second, c.debitCol + 1, c.credit2);
    }
    writeWorkbooks({templ, first, second}, dir);

    engine::ConvertOptions options = baseOptions(dir, {first.path, second.path});
    options.templateFile = templateFile;
    options.settings.CorrectNS = correctNS;
    model::FindingsRecorder findings;
    CapturingRun run(options, findings);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());
    ASSERT_TRUE(run.outputSaved());

    const auto cells = peerCells(options.output(engine::Output::Consolidated).file, {kTB, kRE, kNF});
    const auto valueAt = [&](const QString &sheet, int row, int col) -> std::optional<double> {
        const auto it = cells.find({sheet, row, col});
        if (it == cells.end())
            return std::nullopt;
        return it->second.toDouble();
    };
    for (const NettingCase &c : nettingCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(valueAt(c.sheet, c.row, c.debitCol), correctNS ? c.onDebit : c.offDebit);
        EXPECT_EQ(valueAt(c.sheet, c.row, c.debitCol + 1), correctNS ? c.onCredit : c.offCredit);
    }

    std::vector<model::FindingsRecorder::Error> want;
    if (correctNS) {
        // in the order the sheet's rows are netted
        want.push_back({options.output(engine::Output::Consolidated).file, QStringLiteral("<консолидиран файл>"),
                        QStringLiteral("Корекция на ДТ и КТ в НС"),
                        QStringLiteral("Грешна стойност в клетка $O$14: #N/A")});
        want.push_back({options.output(engine::Output::Consolidated).file, QStringLiteral("<консолидиран файл>"),
                        QStringLiteral("Корекция на ДТ и КТ в НС"),
                        QStringLiteral("Текст вместо сума в клетка $O$16: \"-\" (приет за 0)")});
    }
    EXPECT_EQ(errorsOf(findings), want);
}

INSTANTIATE_TEST_SUITE_P(CorrectNS, Netting, ::testing::Combine(::testing::Bool(), ::testing::Values("xlsx", "lo-xls")),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) ? "On" : "Off")
                                    + (std::string(std::get<1>(info.param)) == "xlsx" ? "Xlsx" : "Xls");
                         });

TEST(ControlValues, ResultRowHoldsTheRecalculatedTotals)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    QDir().mkpath(dir + "/reports");
    BookPlan templ = templatePlan(dir + "/template.xlsx");
    templ.sheet(kTB).set(5, 6, QStringLiteral("=1/0"));
    // The template's own totals are stale on purpose: only a recalculation gives the sums.
    std::vector<BookPlan> books{templ};
    QStringList reports;
    const double debit[3] = {1200.10, 300.05, 99.99};
    const double credit[3] = {1000.00, 500.15, 99.99};
    for (int i = 0; i < 3; ++i) {
        const QString path = dir + QStringLiteral("/reports/r%1.%2").arg(i).arg(i == 1 ? "xls" : "xlsx");
        // saved by LibreOffice, so that the totals carry their computed results
        BookPlan book = reportPlan(path, i == 1 ? "lo-xls" : "lo-xlsx", QStringLiteral("Орг %1").arg(i));
        book.sheet(kTB).set(14 + i, 15, debit[i]);
        book.sheet(kTB).set(14 + i, 16, credit[i]);
        book.sheet(kTB).set(20, 15, QStringLiteral("=SUM(O14:O19)"));
        book.sheet(kTB).set(20, 16, QStringLiteral("=SUM(P14:P19)"));
        if (i == 1)
            book.sheet(kTB).set(5, 6, QStringLiteral("=NA()"));
        reports << path;
        books.push_back(book);
    }
    writeWorkbooks(books, dir);

    engine::ConvertOptions options = baseOptions(dir, reports);
    options.output(engine::Output::Control).write = true;
    options.settings.lines(model::CellList::TSSum).append(QStringLiteral("F5=Деление"));
    model::FindingsRecorder findings;
    CapturingRun run(options, findings);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());

    const auto money = [](double d) { return xl::Money::fromDouble(d).value(); };
    ASSERT_TRUE(run.outControl);
    EXPECT_EQ(run.outControl->OrgName, QStringLiteral("Резултат"));
    EXPECT_EQ(run.outControl->filename, options.output(engine::Output::Consolidated).file);
    // O20, P20, the text "O K" of E5 and the error of F5 (reported) as 0
    EXPECT_EQ(run.outControl->TB, (std::vector<xl::Money>{money(1600.14), money(1600.14), {}, {}}));
    ASSERT_EQ(run.controlData.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(run.controlData[static_cast<size_t>(i)].filename, reports[i]);
        EXPECT_EQ(run.controlData[static_cast<size_t>(i)].TB,
                  (std::vector<xl::Money>{money(debit[i]), money(credit[i]), {}, {}}));
        EXPECT_EQ(run.controlData[static_cast<size_t>(i)].RetEar.size(), 0u);
    }
    const std::vector<model::FindingsRecorder::Error> want = {
        {reports[1], QStringLiteral("Орг 1"), kTB, QStringLiteral("Грешна стойност в клетка F5: #N/A")},
        {options.output(engine::Output::Consolidated).file, QStringLiteral("<консолидиран файл>"), QStringLiteral("контроли - ") + kTB,
         QStringLiteral("Грешна стойност в клетка F5: #DIV/0")},
    };
    EXPECT_EQ(errorsOf(findings), want);

    // The saved workbook carries the recalculated results for every other program.
    const auto cells = peerCells(options.output(engine::Output::Consolidated).file, {kTB});
    EXPECT_EQ(cells.at({kTB, 5, 5}).toString(), QStringLiteral("O K"));
    EXPECT_DOUBLE_EQ(cells.at({kTB, 20, 15}).toDouble(), 1600.14);
}

// A template formula the .xls output cannot hold (a text constant over 255 characters)
// keeps its computed value in the output and is a finding naming the output, cell and formula.
TEST(SavingTheOutput, AFormulaTheXlsCannotHoldKeepsItsValueAndIsAFinding)
{
    TestPeriod period;
    const QString formula = QStringLiteral("=LEN(\"%1\")").arg(QString(300, u'я'));
    period.templ.sheet(kTB).set(3, 10, formula);
    period.addReport("a.xlsx", "xlsx", QStringLiteral("Орг"));
    period.write();

    const engine::ConvertOptions options = period.options();
    model::FindingsRecorder findings;
    CapturingRun run(options, findings);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());

    const auto errors = errorsOf(findings);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].reportFile, options.output(engine::Output::Consolidated).file);
    EXPECT_EQ(errors[0].orgName, QStringLiteral("<консолидиран файл>"));
    EXPECT_EQ(errors[0].subCat, kTB);
    EXPECT_TRUE(errors[0].message.contains(QStringLiteral("клетка J3, формула ") + formula)) << errors[0].message.toStdString();
    EXPECT_DOUBLE_EQ(peerCells(options.output(engine::Output::Consolidated).file, {kTB}).at({kTB, 3, 10}).toDouble(), 300);
}

namespace {

// The user who is asked for a new name and declines.
class DecliningPrompter final : public model::Prompter {
public:
    QStringList questions;
    void showMessage(Icon, const QString &) override {}
    Answer ask(const QString &, const QString &text, bool) override
    {
        questions << text;
        return Answer::No;
    }
};

class SilentHost final : public engine::IConvertHost {
public:
    void ShowStatus(model::ILargeStatusSource &, const QString &) override {}
    void FinishConversion() override {}
    QString AskOutputFileName(const QString &) override { return {}; }
};

} // namespace

// The question names the file and the reason once: the workbook engine's sentence names
// both, so it stands in the question's first sentence instead of being wrapped in it. The
// expected reasons are the workbook engine's catalogue texts.
TEST(SavingTheOutput, TheQuestionForANewNameNamesTheFileAndWhyItCouldNotBeSavedOnce)
{
    TestPeriod period;
    const QString &dir = period.dir;
    period.addReport("a.xlsx", "xlsx", QStringLiteral("Орг"));
    period.write();
    const testfiles::SmallDisk readOnlyDisk("size=64k", MS_RDONLY);
    struct Case {
        const char *what;
        QString output;
        QString reason;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        {"its folder would have to be where a file is", dir + "/out/Сборен.xls",
         QStringLiteral("папката \"%1/out\" не съществува").arg(dir),
         [&] { testfiles::writeAll(dir + "/out", "a file"); }},
        {"a folder holds its name", dir + "/Сборен.xls", QStringLiteral("на това място има папка със същото име"),
         [&] { QDir(dir).mkpath(QStringLiteral("Сборен.xls")); }},
        {"its disk is read-only", readOnlyDisk.filePath(QStringLiteral("Сборен.xls")),
         QStringLiteral("дискът е само за четене"), [] {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!readOnlyDisk.mounted() && c.output.startsWith(readOnlyDisk.path()))
            continue; // mounting needs root
        c.prepare();
        engine::ConvertOptions options = period.options();
        options.output(engine::Output::Consolidated).file = c.output;
        model::FindingsRecorder findings;
        DecliningPrompter prompter;
        SilentHost host;
        engine::TConvertThread run(options, findings, &prompter, &host);
        run.Execute();
        ASSERT_EQ(prompter.questions.size(), 1);
        EXPECT_EQ(prompter.questions.front().toStdString(),
                  QStringLiteral("Файлът \"%1\" не може да бъде записан: %2. Желаете ли да въведете ново име?")
                      .arg(c.output, c.reason)
                      .toStdString());
        EXPECT_FALSE(QFileInfo(c.output).isFile());
    }
}

namespace {

// The run's clock in a test: it moves only when the test moves it, so that the time a
// question is open is known to the millisecond and no test waits on the real clock.
struct TestClock {
    std::atomic<qint64> ms = 0;
    model::TCustomConvertThread::Clock clock()
    {
        return [this] { return ms.load(); };
    }
};

// What "Време за обработка: " shows.
QString shownRunTime(const model::FindingsRecorder &findings)
{
    const QString prefix = QStringLiteral("Време за обработка: ");
    const QStringList lines = plainLines(findings).filter(prefix);
    return lines.size() == 1 ? lines[0].mid(prefix.size()) : lines.join(u'|');
}

} // namespace

// The time the user takes over the new name of an output that could not be saved (the
// question, then the name dialog) is left out of "Време за обработка", as the time a stop
// question stays open is: the run takes 3 s of its own and 2.4 s of questions.
TEST(SavingTheOutput, TheTimeTheNewNameQuestionIsOpenIsNotTheRunsTime)
{
    TestPeriod period;
    const QString &dir = period.dir;
    period.addReport("a.xlsx", "xlsx", QStringLiteral("Орг"));
    period.write();
    QDir(dir).mkpath(QStringLiteral("Сборен.xls")); // a folder holds the output's name
    engine::ConvertOptions options = period.options();
    options.output(engine::Output::Consolidated).file = dir + "/Сборен.xls";
    TestClock time;
    class SlowPrompter final : public model::Prompter {
    public:
        explicit SlowPrompter(TestClock &time) : m_time(time) {}
        void showMessage(Icon, const QString &) override {}
        Answer ask(const QString &, const QString &, bool) override
        {
            m_time.ms += 1200;
            return Answer::Yes;
        }

    private:
        TestClock &m_time;
    } prompter(time);
    class SlowHost final : public engine::IConvertHost {
    public:
        explicit SlowHost(TestClock &time) : m_time(time) {}
        void ShowStatus(model::ILargeStatusSource &, const QString &) override { m_time.ms += 3000; }
        void FinishConversion() override {}
        QString AskOutputFileName(const QString &) override
        {
            m_time.ms += 1200;
            return {};
        }

    private:
        TestClock &m_time;
    } host(time);
    model::FindingsRecorder findings;
    engine::TConvertThread run(options, findings, &prompter, &host);
    run.setClock(time.clock());
    run.Execute();
    EXPECT_EQ(time.ms, 5400);
    EXPECT_EQ(shownRunTime(findings), QStringLiteral("0:00:03"));
}

namespace {

// A findings window that fails on the line that begins with `failOn`.
class FailingFindings final : public model::IFindingsSink {
public:
    explicit FailingFindings(QString failOn) : m_failOn(std::move(failOn)) {}
    void AddError(const QString &, const QString &, const QString &, const QString &) override {}
    void AddLine(const QString &text, const model::LineStyle &) override
    {
        if (!m_failOn.isEmpty() && text.startsWith(m_failOn))
            throw std::runtime_error("the window is gone");
    }
    void Clear() override {}
    void SetCaption(const QString &) override {}
    void ShowModal() override {}

private:
    QString m_failOn;
};

class FailingHost final : public engine::IConvertHost {
public:
    bool fail = false;
    void ShowStatus(model::ILargeStatusSource &, const QString &) override {}
    void FinishConversion() override
    {
        if (fail)
            throw std::runtime_error("the main window is gone");
    }
    QString AskOutputFileName(const QString &) override { return {}; }
};

class FailingPrompter final : public model::Prompter {
public:
    void showMessage(Icon, const QString &) override { throw std::runtime_error("no message box"); }
    Answer ask(const QString &, const QString &, bool) override { return Answer::No; }
};

} // namespace

// The run is a thread's whole work: what fails after its main steps (listing the outputs,
// ending the run in the windows, telling its error) must not leave it, which would end
// the program. The failure is the run's error, in the catalogue's words.
TEST(RunEnd, AStepAfterTheMainStepsThatFailsIsTheRunsErrorAndNeverLeavesTheRun)
{
    TestPeriod period;
    period.addReport("a.xlsx", "xlsx", QStringLiteral("Орг"));
    period.write();
    struct Case {
        const char *what;
        QString failingLine;
        bool hostFails;
        bool templateMissing;
        QString error;
    };
    const QString missingTemplate = period.dir + QStringLiteral("/няма.xlsx");
    const std::vector<Case> cases = {
        {"listing the outputs", QStringLiteral("Записани файлове"), false, false,
         QStringLiteral("Неочаквана грешка: the window is gone")},
        {"the time of the run", QStringLiteral("Време за обработка"), false, false,
         QStringLiteral("Неочаквана грешка: the window is gone")},
        {"the main window's end of the run", QString(), true, false,
         QStringLiteral("Неочаквана грешка: the main window is gone")},
        {"the message box of the run's own error", QString(), false, true,
         QStringLiteral("Не е намерен файл:\r\n") + missingTemplate},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        engine::ConvertOptions options = period.options();
        if (c.templateMissing)
            options.templateFile = missingTemplate;
        FailingFindings findings(c.failingLine);
        FailingHost host;
        host.fail = c.hostFails;
        FailingPrompter prompter;
        engine::TConvertThread run(options, findings, &prompter, &host);
        EXPECT_NO_THROW(run.Execute());
        EXPECT_EQ(run.errorMessage(), c.error);
    }
}

TEST(ControlValues, WithoutTheConsolidatedWorkbookTheTemplateValuesAreRead)
{
    TestPeriod period;
    const QString &dir = period.dir;
    period.templ.sheet(kTB).set(14, 15, 42);
    period.addReport("a.xlsx", "xlsx", QStringLiteral("А")).sheet(kTB).set(15, 15, 1000);
    period.write();

    engine::ConvertOptions options = period.options();
    options.output(engine::Output::Consolidated).write = false;
    options.output(engine::Output::Control).write = true;
    model::FindingsRecorder findings;
    CapturingRun run(options, findings);
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());
    EXPECT_FALSE(QFileInfo::exists(options.output(engine::Output::Consolidated).file));
    EXPECT_FALSE(QFileInfo::exists(dir + "/bal.idx"));
    ASSERT_TRUE(run.outControl);
    EXPECT_EQ(run.outControl->TB[0], xl::Money::fromUnits(42));
}

TEST(Cancelling, BeforeTheStartWritesNothingAndStillReportsTheTime)
{
    TestPeriod period;
    const QString &dir = period.dir;
    period.addReport("a.xlsx", "xlsx", QStringLiteral("А"));
    period.write();

    model::FindingsRecorder findings;
    CapturingRun run(period.options(), findings);
    run.RequestCancel();
    run.Execute();
    EXPECT_EQ(run.errorMessage(), QString());
    EXPECT_FALSE(QFileInfo::exists(run.Options().output(engine::Output::Consolidated).file));
    EXPECT_FALSE(QFileInfo::exists(dir + "/template.md5"));
    bool timed = false;
    for (const auto &e : findings.entries())
        if (const auto *line = std::get_if<model::FindingsRecorder::Line>(&e))
            timed = timed || line->text.startsWith(QStringLiteral("Време за обработка: "));
    EXPECT_TRUE(timed);
}

namespace {

// Keeps "Да се прекъсне ли обработката?" open for two and a half seconds of the run's
// clock as the run shows its status, then answers "Не"; the run's own step around it
// takes a second and a half.
class SlowlyAnsweringHost final : public engine::IConvertHost {
public:
    explicit SlowlyAnsweringHost(TestClock &time) : m_time(time) {}
    void ShowStatus(model::ILargeStatusSource &run, const QString &) override
    {
        m_time.ms += 1000;
        run.HoldForAnswer(true);
        m_time.ms += 2500;
        run.HoldForAnswer(false);
        m_time.ms += 500;
    }
    void FinishConversion() override {}
    QString AskOutputFileName(const QString &) override { return {}; }

private:
    TestClock &m_time;
};

} // namespace

// "Време за обработка" is the run's time without the time the stop question was open.
TEST(Cancelling, TheTimeTheStopQuestionWasOpenIsLeftOutOfTheRunsTime)
{
    TestPeriod period;
    period.addReport("a.xlsx", "xlsx", QStringLiteral("А"));
    period.write();
    model::FindingsRecorder findings;
    TestClock time;
    SlowlyAnsweringHost host(time);
    engine::TConvertThread run(period.options(), findings, nullptr, &host);
    run.setClock(time.clock());
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());
    EXPECT_EQ(shownRunTime(findings), QStringLiteral("0:00:01"));
}

// The previous-year sheet nets only amounts: an error value or a text in one of its
// netting cells ends the run before the filled template or any other output is saved.
TEST(Failures, ABrokenPreviousYearNettingCellEndsTheRunWithoutOutput)
{
    const struct {
        const char *content;
        QString shown;
    } cases[] = {{"#N/A", QStringLiteral("#N/A")}, {"-", QStringLiteral("\"-\"")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        TestPeriod period;
        const QString &dir = period.dir;
        period.templ.sheet(kRE).set(16, 18, QString::fromUtf8(c.content));
        period.addReport("a.xlsx", "xlsx", QStringLiteral("А")).sheet(kRE).set(14, 15, 100);
        period.write();

        engine::ConvertOptions options = period.options();
        options.settings.CorrectNS = true;
        options.output(engine::Output::Control) = {true, dir + QStringLiteral("/out/control.xls")};
        model::FindingsRecorder findings;
        engine::TConvertThread run(options, findings);
        run.Execute();
        EXPECT_EQ(run.errorMessage(),
                  QStringLiteral("Клетка $R$16 на лист \"%1\" в попълнената бланка не съдържа сума: %2. Обединяването е "
                                 "прекратено, без да бъде записан нито един изходен файл.")
                      .arg(options.settings.sheet(model::SheetKind::RetainEarnings).name, c.shown));
        EXPECT_FALSE(run.outputSaved());
        EXPECT_TRUE(run.outputOutcomes().empty());
        for (engine::Output output : {engine::Output::Consolidated, engine::Output::Control})
            EXPECT_FALSE(QFileInfo::exists(options.output(output).file));
    }
}

TEST(Failures, AReportThatCannotBeOpenedEndsTheRunWithoutOutput)
{
    TestPeriod period;
    const QString &dir = period.dir;
    const BookPlan &report = period.addReport("a.xlsx", "xlsx", QStringLiteral("А"));
    BookPlan noFund{dir + "/reports/b.xlsx", "xlsx", {}};
    noFund.sheet(kTB).set(2, 5, QStringLiteral("Б"));
    noFund.sheet(kRE);
    writeWorkbooks({period.templ, report, noFund}, dir);
    QFile broken(dir + "/reports/c.xls");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a workbook");
    broken.close();

    for (const QString &bad : {noFund.path, broken.fileName()}) {
        SCOPED_TRACE(bad.toStdString());
        model::FindingsRecorder findings;
        CapturingRun run(baseOptions(dir, {report.path, bad}), findings);
        run.Execute();
        EXPECT_TRUE(run.errorMessage().contains(bad)) << run.errorMessage().toStdString();
        EXPECT_FALSE(QFileInfo::exists(run.Options().output(engine::Output::Consolidated).file));
    }
}

namespace {

// Takes a copy of the run's fields at every refresh, as the status window does.
class RefreshRecordingHost final : public engine::IConvertHost {
public:
    void ShowStatus(model::ILargeStatusSource &run, const QString &) override { m_run = &run; }
    void FinishConversion() override {}
    QString AskOutputFileName(const QString &) override { return {}; }
    void RefreshStatus() override { shown.push_back(m_run->StatusSnapshot()); }
    std::vector<model::LargeStatus> shown;

private:
    model::ILargeStatusSource *m_run = nullptr;
};

} // namespace

// The window shows what the run announced at once: loading the template, then each
// report by its path under the report folder, the first one loading (the others may
// have been read ahead by then).
TEST(RunStatus, EachRefreshHandsTheStatusWindowTheFieldsOfTheStepJustAnnounced)
{
    TestPeriod period;
    period.addReport("a.xlsx", "xlsx", QStringLiteral("Орг А"));
    period.addReport("b.xls", "xls", QStringLiteral("Орг Б"));
    period.write();
    const engine::ConvertOptions options = period.options();
    model::FindingsRecorder findings;
    RefreshRecordingHost host;
    engine::TConvertThread run(options, findings, nullptr, &host);
    run.Execute();
    ASSERT_FALSE(host.shown.empty());
    EXPECT_EQ(host.shown.front().statusBottom, QStringLiteral("Зареждане на бланката"));
    EXPECT_EQ(host.shown.front().statusTop, options.templateFile);
    for (const QString &name : {QStringLiteral("a.xlsx"), QStringLiteral("b.xls")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(std::any_of(host.shown.begin(), host.shown.end(), [&](const model::LargeStatus &s) {
            return s.statusTop.endsWith(name)
                   && (name != QStringLiteral("a.xlsx") || s.statusBottom == QStringLiteral("Зареждане на файл"));
        }));
    }
}
