// The status windows: captions, the cancel question with scripted answers, snapshots
// pushed from a worker thread and the large window's polling.

#include "app/main/statusform.h"

#include "app_testutil.h"

#include <QApplication>
#include <QGroupBox>
#include <QMessageBox>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

class FakeRun final : public model::ILargeStatusSource {
public:
    model::LargeStatus StatusSnapshot() const override
    {
        QMutexLocker lock(&mutex);
        return status;
    }
    void RequestCancel() override { ++cancelRequests; }
    void HoldForAnswer(bool hold) override { holds.push_back(hold); }
    mutable QMutex mutex;
    model::LargeStatus status;
    int cancelRequests = 0;
    std::vector<bool> holds;
};

// Answers the stop question through a step of the test's own.
class HookPrompter final : public model::Prompter {
public:
    std::function<Answer()> onAsk;
    QStringList asked;
    void showMessage(Icon, const QString &) override {}
    Answer ask(const QString &, const QString &text, bool) override
    {
        asked << text;
        return onAsk();
    }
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

// A long path keeps the window's width and is cut in the middle: the beginning and the
// file's own name, where reports differ, stay in view.
TEST_F(StatusFormTest, ALongFileNameIsCutInTheMiddle)
{
    const QString path = QStringLiteral("/home/счетоводител/Документи/Отчети за годината/%1/Община Долна "
                                        "Митрополия - годишен отчет 2015 - окончателен вариант 03.xls")
                             .arg(QString(40, u'п'));
    app::TStatusForm scan;
    app::TLargeStatusForm large;
    const struct {
        QDialog *window;
        std::function<void()> show;
        const char *line;
    } cases[] = {
        {&scan, [&] { scan.setStatusFoot(path); }, "lFoot"},
        {&scan, [&] { scan.setStatusHead(path); }, "lHead"},
        {&large, [&] { large.setMiddleCaption(path); }, "lMiddle"},
        {&large, [&] { large.setBottomCaption(path); }, "lBottom"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        c.window->show();
        const int width = c.window->width();
        c.show();
        QApplication::processEvents();
        EXPECT_EQ(c.window->width(), width) << "the window keeps its width";
        auto *line = c.window->findChild<app::MiddleElidedLabel *>(QLatin1String(c.line));
        ASSERT_NE(line, nullptr);
        const QString shown = line->shownText();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("вариант 03.xls "))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        c.window->hide();
    }
}

TEST_F(StatusFormTest, CancelAsksOnlyWhileARunIsAttachedAndNoKeepsItRunning)
{
    apptest::ScriptedPrompter prompter;
    app::TStatusForm form;
    form.setPrompter(&prompter);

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

// Calls carried over from other threads, counted as the window receives them.
class CarriedCalls final : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::MetaCall ? 1 : 0;
        return false;
    }
};

// The window shows the latest of what the worker sent, and takes the refreshes sent since
// its last turn in one call, not one event per refresh.
TEST_F(StatusFormTest, SnapshotsFromAWorkerArriveWholeAndTogether)
{
    app::TStatusForm form;
    CarriedCalls calls;
    form.installEventFilter(&calls);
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
    EXPECT_TRUE(form.hasRun());
    EXPECT_EQ(calls.count, 2) << "the start of the run, then every refresh together";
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

// A run that refreshes every few cells: the window takes the first refresh at once and
// what came within the same frame once, at the frame's end, with the latest fields.
TEST_F(StatusFormTest, LargeWindowTakesRefreshesFasterThanAFrameAtItsEnd)
{
    FakeRun run;
    run.status = {"a.xls", "TRIAL-BALANCE", "Прочитане на данните", "Обработка", 10, 1, 100, 0};
    app::TLargeStatusForm form;
    form.show();
    form.setMainThread(&run);
    form.RefreshSoon();
    EXPECT_EQ(form.SubProgressBar()->value(), 0);
    int painted = 0;
    for (int done = 1; done <= 100; ++done) {
        run.status.subProgress = done;
        form.RefreshSoon();
        painted += form.SubProgressBar()->value() == done ? 1 : 0;
    }
    EXPECT_LE(painted, 1) << "not every refresh of the frame is painted";
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.SubProgressBar()->value() == 100; }, 5000))
        << "the frame's end shows the last one";
    form.setMainThread(nullptr);
    form.hide();
}

TEST_F(StatusFormTest, LargeWindowCancelRequestsTheRunToStop)
{
    apptest::ScriptedPrompter prompter;
    FakeRun run;
    app::TLargeStatusForm form;
    form.setPrompter(&prompter);
    form.show();
    form.cancelButton()->click();
    EXPECT_FALSE(form.isVisible()) << "without a run the window closes at once";
    EXPECT_TRUE(prompter.shown.empty());

    form.setMainThread(&run);
    form.show();
    prompter.answers = {model::Prompter::Answer::No, model::Prompter::Answer::Yes};
    form.cancelButton()->click();
    EXPECT_EQ(run.cancelRequests, 0);
    form.close();
    EXPECT_EQ(run.cancelRequests, 1);
    ASSERT_EQ(prompter.shown.size(), 2u);
    EXPECT_EQ(prompter.shown[0].text, "Да се прекъсне ли обработката?");
    EXPECT_TRUE(form.isVisible());
    form.setMainThread(nullptr);
    form.hide();
}

// While the stop question is open the run waits, and the window says so. "Да" stops a
// run that is still going; an answer to a question whose run has ended meanwhile (its end
// step detached it and hid the window, the result window came and went) counts for
// nothing and the run is let go.
TEST_F(StatusFormTest, TheStopQuestionHoldsTheRunAndALateAnswerCountsForNothing)
{
    using Answer = model::Prompter::Answer;
    const struct Case {
        const char *what;
        Answer answer;
        bool runEndsWhileAsked;
        bool stopped;
        std::vector<bool> holds;
    } cases[] = {
        {"Да while the run goes on", Answer::Yes, false, true, {true}},
        {"Не", Answer::No, false, false, {true, false}},
        {"Да after the run ended", Answer::Yes, true, false, {true, false}},
        {"Не after the run ended", Answer::No, true, false, {true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeRun run;
        run.status.statusBottom = QStringLiteral("Прочитане на данните");
        HookPrompter prompter;
        app::TLargeStatusForm form;
        form.setPrompter(&prompter);
        form.setMainThread(&run);
        form.show();
        QString shownWhileAsked;
        prompter.onAsk = [&] {
            shownWhileAsked = form.BottomCaption();
            if (c.runEndsWhileAsked) {
                form.setMainThread(nullptr); // the run's end step
                form.hide();
            }
            return c.answer;
        };
        form.cancelButton()->click();
        EXPECT_EQ(prompter.asked, QStringList{QStringLiteral("Да се прекъсне ли обработката?")});
        EXPECT_EQ(shownWhileAsked, QStringLiteral("Обработката изчаква отговор: да се прекъсне ли? "));
        EXPECT_EQ(run.cancelRequests, c.stopped ? 1 : 0);
        EXPECT_EQ(run.holds, c.holds);
        EXPECT_FALSE(form.asking());
        if (!c.runEndsWhileAsked) {
            form.UpdateFormFields();
            EXPECT_EQ(form.BottomCaption(), QStringLiteral("Прочитане на данните ")) << "the run's own text is back";
        }
        form.setMainThread(nullptr);
    }
}

// With the real message box: the run's end step closes a question still open about it,
// so that it never waits under the result window; nothing is stopped.
TEST_F(StatusFormTest, TheRunsEndClosesItsOpenStopQuestion)
{
    FakeRun run;
    app::TLargeStatusForm form;
    form.setMainThread(&run);
    form.show();
    bool boxWasOpen = false, boxClosedByTheEnd = false;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        boxWasOpen = box && box->isVisible() && box->text() == QStringLiteral("Да се прекъсне ли обработката?");
        form.setMainThread(nullptr); // the run's end step
        form.hide();
        boxClosedByTheEnd = !box || !box->isVisible();
        if (box && box->isVisible())
            box->button(QMessageBox::Yes)->click(); // what a user would do with a question left open
    });
    EXPECT_FALSE(form.askToStopRun());
    EXPECT_TRUE(boxWasOpen);
    EXPECT_TRUE(boxClosedByTheEnd);
    EXPECT_EQ(run.cancelRequests, 0);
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

// Esc answers "Не", as it does in the program's other questions; a box with "Не за всички"
// used to have no escape button at all, so Esc did nothing.
TEST(QuestionsDuringARun, EscapeAnswersNo)
{
    apptest::ensureApplication();
    QWidget main;
    app::MessageBoxPrompter prompter(&main);
    for (bool offerNoToAll : {false, true}) {
        SCOPED_TRACE(offerNoToAll ? "with \"no to all\"" : "yes and no");
        QTimer::singleShot(0, [] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            QTest::keyClick(box, Qt::Key_Escape);
            if (box->isVisible()) // Esc was ignored: end the question with an answer Esc never gives
                box->button(QMessageBox::Yes)->click();
        });
        EXPECT_EQ(prompter.ask(QString(), QStringLiteral("Да се създаде ли директорията?"), offerNoToAll),
                  model::Prompter::Answer::No);
    }
}
