// A scan on its own thread followed by the real status window: the user presses
// "Прекъсване" while the second file is checked, the scan waits for the answer, and a
// "Да" stops it. A scan of a period without control cells shows its findings at the end.

#include "app/main/statusform.h"
#include "model/scan.h"

#include "common/check_fixtures.h"
#include "app_testutil.h"

#include <QApplication>
#include <QPushButton>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Passes everything on to the window and holds the scan at the status of the second
// file until the test has played the user.
class GatedStatus final : public model::IStatusSink {
public:
    explicit GatedStatus(app::TStatusForm &form) : m_form(form) {}
    void BeginRun(const QString &caption) override { m_form.BeginRun(caption); }
    void RefreshStatus(const model::ScanStatus &s) override
    {
        m_form.RefreshStatus(s);
        if (s.statusHead == "b.xlsx" && s.progress == 1)
            gate.acquire();
    }
    void SetStatusFoot(const QString &text) override { m_form.SetStatusFoot(text); }
    bool CancelRequested() const override { return m_form.CancelRequested(); }
    void EndRun() override { m_form.EndRun(); }
    QSemaphore gate;

private:
    app::TStatusForm &m_form;
};

TEST(StatusFormScan, TheQuestionHoldsTheScanAndYesStopsItWithNoListLeft)
{
    apptest::ensureApplication();
    const QString folder = testfixtures::reportFolder(R"json([{"file": "a.xlsx"},
        {"file": "b.xlsx", "cells": [["TRIAL-BALANCE", "C10", "НЕРАВНЕНИЕ !"]]},
        {"file": "c.xlsx"}, {"file": "d.xlsx"}])json");
    ASSERT_FALSE(folder.isEmpty());

    model::PeriodSettings settings;
    settings.lines(model::CellList::TSCheck) = {"C10=Равнение"};

    for (auto answer : {model::Prompter::Answer::No, model::Prompter::Answer::Yes}) {
        const bool stop = answer == model::Prompter::Answer::Yes;
        SCOPED_TRACE(stop);
        app::TStatusForm form;
        apptest::ScriptedPrompter prompter;
        prompter.answers = {answer};
        form.setPrompter(&prompter);
        GatedStatus status(form);
        model::FindingsRecorder findings;
        model::TReportFiles programList;
        programList.AddFile(QStringLiteral("/another/folder/x.xlsx")).ReportStatus = model::TReportStatus::rsOK;
        model::TScanThread thread(settings, {}, folder + "/", folder, programList,
                                  findings, status);
        bool done = false;
        QObject::connect(&thread, &model::TScanThread::scanDone, [&] { done = true; });
        thread.start();
        // Whatever fails below, the scan is let go before the thread is waited for.
        const std::unique_ptr<QSemaphore, void (*)(QSemaphore *)> letGo(&status.gate,
                                                                         [](QSemaphore *g) { g->release(8); });

        ASSERT_TRUE(apptest::waitUntil([&] { return form.StatusHead() == "b.xlsx "; }, 60000));
        EXPECT_TRUE(form.isVisible());
        // While the question is open the scan, let go, must not check the next file nor
        // come to its end behind it.
        bool heldWhileAsked = false;
        prompter.whileAsked = [&](const QString &) {
            EXPECT_TRUE(form.asking());
            status.gate.release();
            heldWhileAsked = !apptest::waitUntil([&] { return done || form.StatusHead() == "c.xlsx "; }, 1500);
        };
        form.cancelButton()->click();
        EXPECT_EQ(prompter.texts(), QStringList{"Да се прекъсне ли сканирането?"});
        EXPECT_TRUE(heldWhileAsked);
        EXPECT_FALSE(form.asking());
        EXPECT_TRUE(form.isVisible() || done) << "the window waits for the scan's end";

        ASSERT_TRUE(apptest::waitUntil([&] { return done; }, 60000));
        EXPECT_FALSE(form.isVisible());
        const auto &e = findings.entries();
        if (stop) {
            // No list of part of the folder, nor the earlier one, is left for F9; nothing
            // about the stopped scan's files comes up.
            EXPECT_EQ(programList.Count(), 0);
            EXPECT_FALSE(!e.empty() && std::holds_alternative<model::FindingsRecorder::Shown>(e.back()));
            continue;
        }
        ASSERT_EQ(programList.Count(), 4);
        EXPECT_EQ(programList.Items(1).ReportStatus, model::TReportStatus::rsErrors);
        EXPECT_EQ(programList.ActiveCount(), 3);
        // An unbalanced file brings up the findings under the scan's caption.
        ASSERT_GE(e.size(), 2u);
        EXPECT_TRUE(e[e.size() - 2] == model::FindingsRecorder::Entry(
                                           model::FindingsRecorder::Caption{"Отхвърлени/неравнени отчети"}));
        EXPECT_TRUE(std::holds_alternative<model::FindingsRecorder::Shown>(e.back()));
    }
}

// A period made with empty settings has no control cell: F5 accepts an unbalanced report,
// and the findings come up at the end to say that nothing was checked.
TEST(StatusFormScan, AScanWithoutControlCellsShowsItsFindingsSayingSo)
{
    apptest::ensureApplication();
    const QString folder = testfixtures::reportFolder(
        R"json([{"file": "a.xlsx", "cells": [["TRIAL-BALANCE", "C10", "НЕРАВНЕНИЕ !"]]}])json");
    ASSERT_FALSE(folder.isEmpty());
    app::TStatusForm form;
    model::FindingsRecorder findings;
    model::TReportFiles programList;
    model::TScanThread thread(model::PeriodSettings{}, {}, folder + "/", folder, programList, findings, form);
    bool done = false;
    QObject::connect(&thread, &model::TScanThread::scanDone, [&] { done = true; });
    thread.start();
    ASSERT_TRUE(apptest::waitUntil([&] { return done; }, 60000));
    ASSERT_EQ(programList.Count(), 1);
    EXPECT_EQ(programList.AcceptedCount(), 1);
    const auto &e = findings.entries();
    ASSERT_GE(e.size(), 3u);
    const auto firstLine = std::find_if(e.begin(), e.end(), [](const auto &entry) {
        return std::holds_alternative<model::FindingsRecorder::Line>(entry);
    });
    ASSERT_NE(firstLine, e.end());
    const auto *first = std::get_if<model::FindingsRecorder::Line>(&*firstLine);
    EXPECT_TRUE(first->text.startsWith(QStringLiteral("Не е зададена нито една контролна клетка"))) << first->text.toStdString();
    EXPECT_TRUE(e[e.size() - 2] == model::FindingsRecorder::Entry(
                                       model::FindingsRecorder::Caption{"Отхвърлени/неравнени отчети"}));
    EXPECT_TRUE(std::holds_alternative<model::FindingsRecorder::Shown>(e.back()));
}

} // namespace
