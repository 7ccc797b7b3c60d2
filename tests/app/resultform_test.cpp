// The result window: grouping headings of AddError, styles, clearing, printing and
// findings written from a worker thread.

#include "app/main/resultform.h"

#include "app_testutil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Line = QPair<QString, model::LineStyle>;

const model::LineStyle kPlain{};
const model::LineStyle kOrgHeading{.bold = true, .sizeDelta = 2};
const model::LineStyle kFileHeading{.italic = true};
const model::LineStyle kCategoryHeading{.bold = true, .underline = true, .sizeDelta = 1};

struct Finding {
    const char *file;
    const char *org;
    const char *subCat;
    const char *message;
};

struct GroupingCase {
    const char *name;
    std::vector<Finding> findings;
    std::vector<Line> expected;
};

class ResultFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { apptest::ensureApplication(); }
    void add(app::TResultForm &form, const Finding &f)
    {
        form.AddError(QString::fromUtf8(f.file), QString::fromUtf8(f.org), QString::fromUtf8(f.subCat),
                      QString::fromUtf8(f.message));
    }
};

TEST_F(ResultFormTest, AddErrorWritesHeadingsOnlyWhenFileOrCategoryChanges)
{
    const std::vector<GroupingCase> cases = {
        {"two messages of one file and category",
         {{"/r/a.xls", "Община А", "Сметки", "m1"}, {"/r/a.xls", "Община А", "Сметки", "m2"}},
         {{"", kPlain}, {"Община А", kOrgHeading}, {"/r/a.xls", kFileHeading}, {"", kPlain},
          {"Сметки", kCategoryHeading}, {"m1", kPlain}, {"m2", kPlain}}},
        {"one file, two categories",
         {{"/r/a.xls", "А", "Сметки", "m1"}, {"/r/a.xls", "А", "Крайни салда", "m2"}},
         {{"", kPlain}, {"А", kOrgHeading}, {"/r/a.xls", kFileHeading}, {"", kPlain},
          {"Сметки", kCategoryHeading}, {"m1", kPlain}, {"", kPlain},
          {"Крайни салда", kCategoryHeading}, {"m2", kPlain}}},
        {"a new file repeats the category heading",
         {{"/r/a.xls", "А", "Сметки", "m1"}, {"/r/b.xls", "Б", "Сметки", "m2"}},
         {{"", kPlain}, {"А", kOrgHeading}, {"/r/a.xls", kFileHeading}, {"", kPlain},
          {"Сметки", kCategoryHeading}, {"m1", kPlain}, {"", kPlain}, {"Б", kOrgHeading},
          {"/r/b.xls", kFileHeading}, {"", kPlain}, {"Сметки", kCategoryHeading}, {"m2", kPlain}}},
        {"an empty first category writes no category heading",
         {{"/r/a.xls", "А", "", "m1"}},
         {{"", kPlain}, {"А", kOrgHeading}, {"/r/a.xls", kFileHeading}, {"m1", kPlain}}},
        {"another organisation with the same file writes no heading",
         {{"/r/a.xls", "А", "Сметки", "m1"}, {"/r/a.xls", "Друга", "Сметки", "m2"}},
         {{"", kPlain}, {"А", kOrgHeading}, {"/r/a.xls", kFileHeading}, {"", kPlain},
          {"Сметки", kCategoryHeading}, {"m1", kPlain}, {"m2", kPlain}}},
    };
    for (const GroupingCase &c : cases) {
        SCOPED_TRACE(c.name);
        app::TResultForm form;
        for (const Finding &f : c.findings)
            add(form, f);
        const QList<Line> lines = form.styledLines();
        ASSERT_EQ(lines.size(), static_cast<qsizetype>(c.expected.size()));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lines[i].first, c.expected[static_cast<size_t>(i)].first);
            EXPECT_EQ(lines[i].second, c.expected[static_cast<size_t>(i)].second);
        }
    }
}

TEST_F(ResultFormTest, ClearForgetsTheLastFileAndCategory)
{
    app::TResultForm form;
    add(form, {"/r/a.xls", "А", "Сметки", "m1"});
    form.Clear();
    EXPECT_TRUE(form.styledLines().isEmpty());
    EXPECT_TRUE(form.reResult()->toPlainText().isEmpty());
    add(form, {"/r/a.xls", "А", "Сметки", "m2"});
    const QList<Line> lines = form.styledLines();
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[1], Line("А", kOrgHeading));
    EXPECT_EQ(lines[4], Line("Сметки", kCategoryHeading));
    EXPECT_EQ(lines[5], Line("m2", kPlain));
}

TEST_F(ResultFormTest, StyledLinesKeepTheirStyleAndTheDefaultReturnsAfterThem)
{
    app::TResultForm form;
    const std::vector<Line> written = {
        {"Организация", {.bold = true, .sizeDelta = 4}},
        {"(/r/a.xls)", {.italic = true, .sizeDelta = 2}},
        {"TRIAL-BALANCE", {.bold = true, .underline = true, .sizeDelta = 1}},
        {"ERROR ! в C14", {.bullet = true, .indent = 10}},
        {"обикновен ред", {}},
    };
    for (const Line &l : written)
        form.AddLine(l.first, l.second);
    add(form, {"/r/a.xls", "Организация", "Сметки", "след тях"});
    const QList<Line> lines = form.styledLines();
    ASSERT_GE(lines.size(), static_cast<qsizetype>(written.size()));
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[static_cast<qsizetype>(i)], written[i]);
    }
    EXPECT_EQ(lines.back(), Line("след тях", kPlain));
    const QFont font = form.reResult()->document()->defaultFont();
    EXPECT_EQ(font.pointSize(), app::TResultForm::kDefaultPointSize);
    EXPECT_FALSE(font.bold());
}

TEST_F(ResultFormTest, FindingsFromAWorkerThreadArriveInOrder)
{
    app::TResultForm form;
    QThread *worker = QThread::create([&form] {
        form.Clear();
        for (int i = 0; i < 50; ++i)
            form.AddError("/r/a.xls", "А", "Сметки", QString::number(i));
        form.SetCaption("Отхвърлени/неравнени отчети");
    });
    worker->start();
    worker->wait();
    QCoreApplication::processEvents();
    delete worker;
    const QList<Line> lines = form.styledLines();
    ASSERT_EQ(lines.size(), 5 + 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(lines[5 + i].first, QString::number(i));
    EXPECT_EQ(form.windowTitle(), "Отхвърлени/неравнени отчети");
}

// A run writes thousands of lines: the window takes them in a few batches, each laid out
// once, never one event and one layout per line, and a line the window's own thread
// writes afterwards still comes after them.
TEST_F(ResultFormTest, LinesFromAWorkerThreadArriveInBatchesAndInOrder)
{
    constexpr int kLines = 2000;
    app::TResultForm form;
    int changes = 0;
    QObject::connect(form.reResult()->document(), &QTextDocument::contentsChange, [&] { ++changes; });
    QThread *worker = QThread::create([&form] {
        for (int i = 0; i < kLines; ++i)
            form.AddLine(QString::number(i), i % 2 ? kPlain : kFileHeading);
    });
    worker->start();
    worker->wait();
    delete worker;
    QElapsedTimer clock;
    clock.start();
    while (form.reResult()->document()->blockCount() < kLines && clock.elapsed() < 60'000)
        QCoreApplication::processEvents();
    EXPECT_LT(changes, kLines / 5);
    form.AddLine("след тях");
    const QList<Line> lines = form.styledLines();
    ASSERT_EQ(lines.size(), kLines + 1);
    for (int i = 0; i < kLines; ++i)
        EXPECT_EQ(lines[i], Line(QString::number(i), i % 2 ? kPlain : kFileHeading)) << i;
    EXPECT_EQ(lines.back().first, "след тях");
}

TEST_F(ResultFormTest, PrintingFollowsTheDialogsAnswer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    app::TResultForm form;
    form.SetCaption("Обединяване на данните");
    add(form, {"/r/a.xls", "А", "Сметки", "Грешна стойност в клетка $P$20: #REF"});

    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        const QString pdf = dir.filePath(confirm ? "yes.pdf" : "no.pdf");
        QString docName;
        form.setPrintDialog([&](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return confirm;
        });
        form.acPrint()->trigger();
        EXPECT_EQ(QFile::exists(pdf), confirm);
        if (confirm) {
            EXPECT_GT(QFile(pdf).size(), 500);
        }
    }

    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("direct.pdf"));
    form.printTo(printer);
    EXPECT_EQ(printer.docName(), "Обединяване на данните");
}

TEST_F(ResultFormTest, OneWindowThatCloseOnlyHides)
{
    app::TResultForm *form = app::GetResultForm();
    EXPECT_EQ(form, app::GetResultForm());
    form->Clear();
    form->AddLine("ред");
    form->show();
    form->acClose()->trigger();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->styledLines().size(), 1);
}

// A long run's outcome stands at the end of the text: the window opens there, the
// keyboard walks to either end, and Enter closes the window instead of printing.
TEST_F(ResultFormTest, OpensAtTheOutcomeAndTheKeyboardReachesBothEndsAndCloses)
{
    app::TResultForm form;
    form.resize(640, 480);
    for (int i = 0; i < 950; ++i)
        form.AddLine(QStringLiteral("/r/%1.xls").arg(i));
    form.AddLine("Записани файлове", {.bold = true});
    int printDialogs = 0;
    form.setPrintDialog([&](QPrinter &) {
        ++printDialogs;
        return false;
    });
    QScrollBar *bar = form.reResult()->verticalScrollBar();
    struct Seen {
        int atOpen = -1, afterHome = -1, afterEnd = -1, maximum = 0;
        bool focusInText = false;
    } seen;
    QTimer::singleShot(0, &form, [&] {
        seen.maximum = bar->maximum();
        seen.atOpen = bar->value();
        seen.focusInText = form.focusWidget() == form.reResult();
        QWidget *keys = form.reResult();
        QTest::keyClick(keys, Qt::Key_Home, Qt::ControlModifier);
        seen.afterHome = bar->value();
        QTest::keyClick(keys, Qt::Key_End, Qt::ControlModifier);
        seen.afterEnd = bar->value();
        QTest::keyClick(keys, Qt::Key_Return);
        // Enter did not close it: close it so the test goes on.
        QTimer::singleShot(0, &form, [&] { form.hide(); });
    });
    form.ShowModal();

    EXPECT_GT(seen.maximum, 0);
    // The text ends above the document's margin.
    const qreal margin = form.reResult()->document()->documentMargin();
    EXPECT_GE(seen.atOpen, seen.maximum - margin);
    EXPECT_TRUE(seen.focusInText);
    EXPECT_LE(seen.afterHome, margin);
    EXPECT_GE(seen.afterEnd, seen.maximum - margin);
    EXPECT_EQ(printDialogs, 0);
    EXPECT_FALSE(form.isVisible());
}

} // namespace
