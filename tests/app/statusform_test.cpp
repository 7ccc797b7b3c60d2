// The status windows: captions, the cancel question with scripted answers, snapshots
// pushed from a worker thread and the large window's polling.

#include "app/statusform.h"

#include "app_testutil.h"

#include <QApplication>
#include <QGroupBox>
#include <QMessageBox>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class FakeRun final : public model::ILargeStatusSource {
public:
    model::LargeStatus StatusSnapshot() const override
    {
        QMutexLocker lock(&mutex);
        return status;
    }
    void RequestCancel() override { ++cancelRequests; }
    mutable QMutex mutex;
    model::LargeStatus status;
    int cancelRequests = 0;
};

class StatusFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { apptest::ensureApplication(); }
};

TEST_F(StatusFormTest, CaptionsAreShownWithATrailingSpace)
{
    app::TStatusForm form;
    form.setStatusHead("Намерени файлове: 3");
    form.setStatusFoot("Приет");
    form.setGroupBoxCaption("Проверка на файлове");
    EXPECT_EQ(form.StatusHead(), "Намерени файлове: 3 ");
    EXPECT_EQ(form.StatusFoot(), "Приет ");
    EXPECT_EQ(form.GroupBoxCaption(), "Проверка на файлове ");

    app::TLargeStatusForm large;
    large.setTopCaption("a");
    large.setMiddleCaption("b");
    large.setBottomCaption("c");
    large.setGroupCaption("d");
    EXPECT_EQ(large.TopCaption() + large.MiddleCaption() + large.BottomCaption() + large.GroupCaption(),
              "a b c d ");
}

TEST_F(StatusFormTest, CancelAsksOnlyWhileARunIsAttachedAndNoKeepsItRunning)
{
    apptest::ScriptedPrompter prompter;
    app::TStatusForm form;
    form.SetPrompter(&prompter);

    form.show();
    form.cancelButton()->click();
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_FALSE(form.isVisible()) << "without a run the button closes the window";

    form.BeginRun("Търсене на файлове");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), "Търсене на файлове");
    prompter.answers = {model::Prompter::Answer::No, model::Prompter::Answer::Yes};
    form.cancelButton()->click();
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text, "Да се прекъсне ли сканирането?");
    EXPECT_FALSE(prompter.shown[0].offeredNoToAll);
    EXPECT_FALSE(form.CancelRequested());
    EXPECT_TRUE(form.isVisible());

    form.close(); // the title bar's close box asks the same question
    EXPECT_EQ(prompter.shown.size(), 2u);
    EXPECT_TRUE(form.CancelRequested());
    EXPECT_TRUE(form.isVisible()) << "the run's own end hides the window";

    form.EndRun();
    EXPECT_FALSE(form.isVisible());
    form.BeginRun("Търсене на файлове");
    EXPECT_FALSE(form.CancelRequested()) << "a new run starts without the old request";
    form.EndRun();
}

TEST_F(StatusFormTest, SnapshotsFromAWorkerArriveWhole)
{
    app::TStatusForm form;
    QThread *worker = QThread::create([&form] {
        form.BeginRun("Търсене на файлове");
        for (int i = 0; i <= 20; ++i)
            form.RefreshStatus({QString("файл %1").arg(i), "Проверка",
                                QString("Проверени файлове %1 от 20").arg(i), 20, i});
        form.SetStatusFoot("Приет");
    });
    worker->start();
    worker->wait();
    delete worker;
    QCoreApplication::processEvents();
    EXPECT_EQ(form.StatusHead(), "файл 20 ");
    EXPECT_EQ(form.StatusFoot(), "Приет ");
    EXPECT_EQ(form.GroupBoxCaption(), "Проверени файлове 20 от 20 ");
    EXPECT_EQ(form.ProgressBar()->maximum(), 20);
    EXPECT_EQ(form.ProgressBar()->value(), 20);
    EXPECT_TRUE(form.HasRun());
    form.EndRun();
}

TEST_F(StatusFormTest, LargeWindowCopiesTheRunsSnapshot)
{
    FakeRun run;
    run.status = {"файл.xls", "TRIAL-BALANCE", "Прочитане на данните", "Обработка", 10, 3, 100, 40};
    app::TLargeStatusForm form;
    form.show();
    EXPECT_TRUE(form.Timer()->isActive());
    EXPECT_EQ(form.TopCaption(), " ");

    form.UpdateFormFields(); // no run: nothing copied
    EXPECT_EQ(form.TopCaption(), " ");

    form.setMainThread(&run);
    form.UpdateFormFields();
    EXPECT_EQ(form.TopCaption(), "файл.xls ");
    EXPECT_EQ(form.MiddleCaption(), "TRIAL-BALANCE ");
    EXPECT_EQ(form.BottomCaption(), "Прочитане на данните ");
    EXPECT_EQ(form.GroupCaption(), "Обработка ");
    EXPECT_EQ(form.ProgressBar()->maximum(), 10);
    EXPECT_EQ(form.ProgressBar()->value(), 3);
    EXPECT_EQ(form.SubProgressBar()->maximum(), 100);
    EXPECT_EQ(form.SubProgressBar()->value(), 40);

    form.setMainThread(&run);
    EXPECT_TRUE(form.Timer()->isActive()) << "setting the same run again changes nothing";
    form.setMainThread(nullptr);
    EXPECT_FALSE(form.Timer()->isActive());
    form.show();
    form.hide();
    EXPECT_FALSE(form.Timer()->isActive());
}

TEST_F(StatusFormTest, LargeWindowCancelRequestsTheRunToStop)
{
    apptest::ScriptedPrompter prompter;
    FakeRun run;
    app::TLargeStatusForm form;
    form.SetPrompter(&prompter);
    form.show();
    form.CancelButton()->click();
    EXPECT_FALSE(form.isVisible()) << "without a run the window closes at once";
    EXPECT_TRUE(prompter.shown.empty());

    form.setMainThread(&run);
    form.show();
    prompter.answers = {model::Prompter::Answer::No, model::Prompter::Answer::Yes};
    form.CancelButton()->click();
    EXPECT_EQ(run.cancelRequests, 0);
    form.close();
    EXPECT_EQ(run.cancelRequests, 1);
    ASSERT_EQ(prompter.shown.size(), 2u);
    EXPECT_EQ(prompter.shown[0].text, "Да се прекъсне ли обработката?");
    EXPECT_TRUE(form.isVisible());
    form.setMainThread(nullptr);
    form.hide();
}

TEST_F(StatusFormTest, AccessorsGiveOneWindowEach)
{
    EXPECT_EQ(app::GetStatusForm(), app::GetStatusForm());
    EXPECT_EQ(app::GetLargeStatusForm(), app::GetLargeStatusForm());
}

} // namespace

// A question asked while a status window is shown (by the window itself, by the run
// through the main window's prompter, or by a summary writer) opens above that window,
// which stays on top of the others; with no status window it opens above its own parent.
TEST(QuestionsDuringARun, OpenAboveTheShownStatusWindow)
{
    apptest::ensureApplication();
    QWidget main;
    app::MessageBoxPrompter prompter(&main);
    struct Case {
        const char *what;
        bool scanShown, largeShown;
        QWidget *expected;
    } cases[] = {
        {"no run", false, false, &main},
        {"a scan", true, false, app::GetStatusForm()},
        {"a consolidation", false, true, app::GetLargeStatusForm()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        app::GetStatusForm()->setVisible(c.scanShown);
        app::GetLargeStatusForm()->setVisible(c.largeShown);
        QWidget *parent = nullptr;
        bool onTop = false;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            parent = box->parentWidget();
            onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            box->button(QMessageBox::Yes)->click();
        });
        EXPECT_EQ(prompter.ask(QString(), QStringLiteral("Да се прекъсне ли обработката?")),
                  model::Prompter::Answer::Yes);
        EXPECT_EQ(parent, c.expected);
        EXPECT_EQ(onTop, c.expected != &main) << "above a window that stays on top";
    }
    app::GetStatusForm()->hide();
    app::GetLargeStatusForm()->hide();
}
