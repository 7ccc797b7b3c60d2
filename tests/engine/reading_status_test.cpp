// What the status window is told while the reports are read: it follows the report the
// run waits for sheet by sheet, says which reader is at work, and its second bar counts
// the cells of the sheet being summed.

#include "engine_testutil.h"

#include "common/testfiles.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace enginetest;

namespace {

// A run that keeps every status the window would take over; the reading threads
// refresh the window too.
class StatusTrail final : public engine::TConvertThread {
public:
    using TConvertThread::TConvertThread;
    void RefreshStatus() override
    {
        const std::lock_guard lock(m_mutex);
        m_trail.push_back(StatusSnapshot());
    }
    std::vector<model::LargeStatus> trail()
    {
        const std::lock_guard lock(m_mutex);
        return m_trail;
    }

private:
    std::mutex m_mutex;
    std::vector<model::LargeStatus> m_trail;
};

} // namespace

TEST(ReadingStatus, FollowsTheReportBeingReadSheetBySheetWithEachReadersText)
{
    TestPeriod period;
    testfiles::writeAll(period.dir + "/zadbcheck.xml", R"XML(<?xml version="1.0" encoding="UTF-8"?>
<zadbcheck><group name="Първа"><check name="разлика" description="" formula="=O14-P14"/></group></zadbcheck>
)XML");
    for (int i = 0; i < 3; ++i)
        period.addReport(QStringLiteral("r%1.xlsx").arg(i), "xlsx", QStringLiteral("Орг %1").arg(i));
    period.write();

    engine::ConvertOptions options = period.options();
    options.readerThreads = 2;
    for (const engine::Output output : {engine::Output::Salda, engine::Output::Bal, engine::Output::NF})
        options.output(output).write = true;
    options.output(engine::Output::Salda).codes = QStringLiteral("1012,1015");
    options.output(engine::Output::NF).codes = QStringLiteral("1011");
    options.output(engine::Output::Bal).codes = QStringLiteral("0021");
    options.output(engine::Output::ZadB).write = true;
    model::FindingsRecorder findings;
    StatusTrail run(options, findings);
    run.setOutputWriter([](engine::ConsolidationResult &, engine::ReportStatus &) { return std::vector<engine::OutputOutcome>{}; });
    run.Execute();
    ASSERT_EQ(run.errorMessage(), QString());
    const std::vector<model::LargeStatus> trail = run.trail();

    // The first report is followed from before its reading begins: every step of it shows,
    // in the order of the sheets, each reader under its own text; a summed sheet that sets
    // no text of its own goes on under the last one.
    QStringList steps;
    bool loading = false;
    for (const model::LargeStatus &s : trail) {
        if (s.statusTop != QStringLiteral("r0.xlsx"))
            continue;
        loading = loading || (s.statusBottom == QStringLiteral("Зареждане на файл") && s.subProgressMax == 0);
        const QString step = s.statusMiddle + " | " + s.statusBottom;
        if (!s.statusMiddle.isEmpty() && (steps.isEmpty() || steps.last() != step))
            steps << step;
    }
    EXPECT_TRUE(loading) << "the report loads under a busy bar";
    EXPECT_EQ(steps, (QStringList{kTB + " | Прочитане на данните", kTB + " | Салда на сметки",
                                  kTB + " | Задбалансови сметки", kRE + " | Задбалансови сметки",
                                  kBal + " | Шифри от баланс", kNF + " | Шифри от баланс", kNF + " | Салда НФ КСФ",
                                  kNF + " | Прочитане на данните"}));

    // The second bar goes through the trial balance's input cells instead of jumping to the end.
    const std::vector<InputCell> cells = inputCells();
    const int tbCells =
        static_cast<int>(std::count_if(cells.begin(), cells.end(), [](const InputCell &c) { return c.sheet == kTB; }));
    std::vector<int> tbDone;
    for (const model::LargeStatus &s : trail)
        if (s.statusTop == QStringLiteral("r0.xlsx") && s.statusMiddle == kTB && s.subProgressMax == tbCells
            && (tbDone.empty() || tbDone.back() != s.subProgress))
            tbDone.push_back(s.subProgress);
    ASSERT_GE(tbDone.size(), 3u);
    EXPECT_EQ(tbDone.front(), 0);
    EXPECT_GT(tbDone[1], 0);
    EXPECT_LT(tbDone[1], tbCells);
    EXPECT_EQ(tbDone.back(), tbCells);

    // Every report is named in its turn under its own number.
    QStringList named;
    for (const model::LargeStatus &s : trail) {
        const QString shown = s.statusTop + " | " + s.groupBoxCaption;
        if (s.groupBoxCaption.startsWith(QStringLiteral("Обработка на файл")) && (named.isEmpty() || named.last() != shown))
            named << shown;
    }
    EXPECT_EQ(named, (QStringList{"r0.xlsx | Обработка на файл 1 от 3", "r1.xlsx | Обработка на файл 2 от 3",
                                  "r2.xlsx | Обработка на файл 3 от 3"}));
}
