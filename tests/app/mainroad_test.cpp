// The accountant's main road through the window, on workbooks written by openpyxl:
// scan the report folder (F5), exclude a file (F8), choose the accounts of the account
// balances summary, consolidate (F9) and find the sums in the consolidated workbook.

#include "app/main/mainwindow.h"
#include "app/main/pathedit.h"
#include "model/presets.h"
#include "app/main/resultform.h"
#include "app/main/shifform.h"
#include "app/main/statusform.h"
#include "model/codecaches.h"
#include "model/settings.h"
#include "model/convdata.h"

#include "app_testutil.h"
#include "common/bounded.h"
#include "common/workbook_dump.h"
#include "common/workbook_plan.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <map>
#include <atomic>

#include <sys/stat.h>

using app::Output;
using app::TMain;

namespace {

const QString kTB = QStringLiteral("TRIAL-BALANCE");

// A report of organisation `k`: balanced amounts that are multiples of k, and the
// totals row the control document reads, as formulas without stored results.
testpeers::BookPlan report(const QString &path, int k, const QString &control)
{
    testpeers::BookPlan book{path, QStringLiteral("xlsx"), {}};
    testpeers::SheetPlan &tb = book.sheet(kTB);
    tb.set(2, 5, QStringLiteral("Община %1").arg(k));
    tb.set(5, 5, control);
    tb.set(14, 15, 100 * k);
    tb.set(15, 16, 100 * k);
    tb.set(16, 23, 7.25 * k);
    tb.set(20, 15, QStringLiteral("=SUM(O14:O19)"));
    tb.set(20, 16, QStringLiteral("=SUM(P14:P19)+1"));
    return book;
}

model::PeriodSettings periodSettings()
{
    model::PeriodSettings s;
    for (model::SheetKind kind : model::kAllSheetKinds)
        s.sheet(kind).use = kind == model::SheetKind::TrialBalance;
    s.sheet(model::SheetKind::TrialBalance).range = {14, 15, 19, 34};
    s.setSheetName(model::SheetKind::TrialBalance, kTB);
    s.lines(model::CellList::TSCheck) = {QStringLiteral("E5=Контрола")};
    s.lines(model::CellList::TSSum) = {QStringLiteral("O20=Общо дебит"), QStringLiteral("P20=Общо кредит")};
    s.CorrectNS = false;
    s.AskDataFolderCreation = false;
    return s;
}

} // namespace

class MainRoad : public ::testing::Test {
protected:
    // A period "2015" with the template, a report folder with three accepted, one
    // unbalanced and one rejected report (and an archive folder that is never searched),
    // and a profile writing three outputs.
    void SetUp() override
    {
        apptest::ensureApplication();
        dataDir = root.filePath(QStringLiteral("2015/"));
        reports = root.filePath(QStringLiteral("Отчети 2015"));
        out = root.filePath(QStringLiteral("out/"));

        ASSERT_TRUE(QDir().mkpath(dataDir));
        ASSERT_TRUE(QDir().mkpath(reports + QStringLiteral("/Община1.xls")));
        ASSERT_TRUE(QDir().mkpath(out));
        ASSERT_TRUE(QDir().mkpath(reports + QStringLiteral("/архив")));

        testpeers::BookPlan templateBook = apptest::templateBook(dataDir + QStringLiteral("template.xlsx"), "xlsx", kTB);
        templateBook.sheet(kTB).set(5, 5, QStringLiteral("=IF(O20=P20,\"O K\",\"НЕРАВНЕНИЕ !\")"));
        testpeers::BookPlan otherSheetOnly{reports + QStringLiteral("/e.xlsx"), QStringLiteral("xlsx"), {}};
        otherSheetOnly.sheet(QStringLiteral("Друг"));
        testpeers::writeWorkbooks({templateBook, report(reports + QStringLiteral("/a.xlsx"), 1, QStringLiteral("O K")),
                                   report(reports + QStringLiteral("/Община1.xls/b.xlsx"), 2, QStringLiteral("O K")),
                                   report(reports + QStringLiteral("/c.xlsx"), 3, QStringLiteral("O K")),
                                   // An earlier copy kept aside: its folder's name is not a workbook's, so
                                   // it is never searched nor summed.
                                   report(reports + QStringLiteral("/архив/c.xlsx"), 50, QStringLiteral("O K")),
                                   report(reports + QStringLiteral("/d.xlsx"), 4, QStringLiteral("НЕРАВНЕНИЕ !")),
                                   otherSheetOnly},
                                  root.path());
        model::SavePeriodSettings(periodSettings(), dataDir);
        model::TPresets presets;
        model::TPresetItem p;
        p.Name = QStringLiteral("Профил");
        p.CheckForProblems = true;
        p.DataFolder = root.filePath(QStringLiteral("Отчети <Папка>"));
        p.OutputFile = p.ControlFile = p.SalFile = out + QStringLiteral("<Група>.xls");
        p.CreateOutputFile = p.CreateControlFile = p.CreateSaldaFile = true;
        presets.Add(p);
        presets.Save(dataDir + QStringLiteral("tarsel.xml"), {model::TTxDataReader::drExcel, QStringLiteral("template.xlsx")});

    }
    std::unique_ptr<TMain> open(model::FolderScan::FileChecker scanChecker = {})
    {
        app::MainContext context;
        context.programFolder = root.path();
        context.prompter = &prompter;
        context.scanChecker = std::move(scanChecker);
        return std::make_unique<TMain>(context);
    }

    QTemporaryDir root;
    QString dataDir, reports, out;
    apptest::ScriptedPrompter prompter;
};

TEST_F(MainRoad, ScanCorrectChooseAndConsolidate)
{
    auto window = open();
    TMain &w = *window;
    app::MainDialogs dialogs;
    dialogs.correctFiles = [](model::TReportFiles &files, const QString &) {
        for (int i = 0; i < files.Count(); ++i)
            if (files.Items(i).FileName.endsWith(QStringLiteral("/c.xlsx")))
                files.Items(i).setActive(false);
    };
    w.setDialogs(dialogs);
    EXPECT_EQ(w.deForms()->text(), reports);
    // No window of a run comes up under its status window, which stays on top.
    QStringList underStatus;
    const auto noStatusOver = [&](QWidget *modal) {
        if (!apptest::statusWindowsShown().isEmpty())
            underStatus << modal->windowTitle();
    };
    auto closer = std::make_unique<apptest::ModalCloser>();
    closer->seen = noStatusOver;

    // F5
    ASSERT_TRUE(w.action(QStringLiteral("acScanFiles"))->isEnabled());
    w.action(QStringLiteral("acScanFiles"))->trigger();
    EXPECT_FALSE(w.action(QStringLiteral("acScanFiles"))->isEnabled()); // one run at a time
    EXPECT_FALSE(w.action(QStringLiteral("acAdd"))->isEnabled());
    ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }));
    EXPECT_EQ(w.counterText(QStringLiteral("lFiles")), QStringLiteral("3"));
    EXPECT_EQ(w.counterText(QStringLiteral("lProblemFiles")), QStringLiteral("1"));
    EXPECT_EQ(w.counterText(QStringLiteral("lNotAccepted")), QStringLiteral("1"));
    EXPECT_EQ(w.action(QStringLiteral("acConvert"))->text(), QStringLiteral("Обработка (3)"));
    EXPECT_TRUE(closer->titles.contains(QStringLiteral("Отхвърлени/неравнени отчети"))) << closer->titles.join(u',').toStdString();

    // F8
    w.action(QStringLiteral("acCorrectFiles"))->trigger();
    EXPECT_EQ(w.action(QStringLiteral("acConvert"))->text(), QStringLiteral("Обработка (2)"));

    // The accounts of the account balances summary, ticked in the code picker.
    closer.reset();
    QStringList pickerCodes;
    QTimer::singleShot(0, [&] {
        auto *picker = qobject_cast<app::TShifForm *>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        QTableWidget *grid = picker->grid();
        for (int row = 0; row < grid->rowCount(); ++row) {
            pickerCodes << grid->item(row, 1)->text();
            if (grid->item(row, 1)->text() == QStringLiteral("1012") || grid->item(row, 1)->text() == QStringLiteral("1011"))
                grid->item(row, 0)->setCheckState(Qt::Checked);
        }
        picker->findChild<QAction *>(QStringLiteral("acOk"))->trigger();
    });
    w.chooseAction(Output::Salda)->trigger();
    EXPECT_EQ(pickerCodes, (QStringList{"1011", "1012", "1013", "1014", "1015", "1016"})); // read from the template
    EXPECT_EQ(w.profileCodes(Output::Salda), QStringLiteral("1011,1012"));
    EXPECT_TRUE(QFile::exists(dataDir + QStringLiteral("sm_s.dat")));
    closer = std::make_unique<apptest::ModalCloser>();
    closer->seen = noStatusOver;

    // F9
    ASSERT_TRUE(w.action(QStringLiteral("acConvert"))->isEnabled());
    w.action(QStringLiteral("acConvert"))->trigger();
    EXPECT_TRUE(w.isRunning());
    ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }));
    EXPECT_TRUE(prompter.shown.empty()) << prompter.texts().join(u'\n').toStdString();
    EXPECT_EQ(w.counterText(QStringLiteral("lFiles")), QStringLiteral("2"));
    EXPECT_TRUE(closer->titles.contains(QStringLiteral("Обединяване на данните"))) << closer->titles.join(u',').toStdString();
    EXPECT_EQ(underStatus, QStringList());
    bool timeShown = false;
    for (const auto &line : app::GetResultForm()->styledLines())
        timeShown = timeShown || line.first.startsWith(QStringLiteral("Време за обработка: "));
    EXPECT_TRUE(timeShown);

    ASSERT_TRUE(QFile::exists(out + QStringLiteral("Result.xls")));
    const QByteArray cells = testpeers::runPython(
        QStringLiteral("import json, sys, xlrd\n"
                       "s = xlrd.open_workbook(sys.argv[1]).sheet_by_name('TRIAL-BALANCE')\n"
                       "print(json.dumps([s.cell_value(13, 14), s.cell_value(14, 15), s.cell_value(15, 22),"
                       " s.cell_value(19, 14), s.cell_value(4, 4)]))\n"),
        {out + QStringLiteral("Result.xls")});
    const QJsonArray values = QJsonDocument::fromJson(cells).array();
    ASSERT_EQ(values.size(), 5) << cells.toStdString();
    EXPECT_DOUBLE_EQ(values[0].toDouble(), 300.0);  // reports 1 and 2; 3 was excluded, 4 and 5 never active
    EXPECT_DOUBLE_EQ(values[1].toDouble(), 300.0);
    EXPECT_DOUBLE_EQ(values[2].toDouble(), 21.75);
    EXPECT_DOUBLE_EQ(values[3].toDouble(), 300.0);
    EXPECT_EQ(values[4].toString(), QStringLiteral("O K"));

    // The control document and the account balances summary, as xlrd reads them.
    const QString check = out + QStringLiteral("Check.xls"), salda = out + QStringLiteral("Salda.xls");
    ASSERT_TRUE(QFile::exists(check));
    ASSERT_TRUE(QFile::exists(salda));
    auto dumps = testpeers::dumpWorkbooks({check, salda});
    ASSERT_EQ(dumps[check].error(), QString());
    ASSERT_EQ(dumps[salda].error(), QString());
    struct Expected {
        QString file, sheet, cell;
        QJsonValue value;
    };
    const QString a = reports + QStringLiteral("/a.xlsx"), b = reports + QStringLiteral("/Община1.xls/b.xlsx");
    const Expected expected[] = {
        // the consolidated totals, then one row per summed report with its own totals
        {check, kTB, "B1", out + QStringLiteral("Result.xls")}, {check, kTB, "C1", 300.0}, {check, kTB, "D1", 300.0},
        {check, kTB, "A4", QStringLiteral("Община 1")}, {check, kTB, "B4", a}, {check, kTB, "C4", 100.0}, {check, kTB, "D4", 101.0},
        {check, kTB, "A5", QStringLiteral("Община 2")}, {check, kTB, "B5", b}, {check, kTB, "C5", 200.0}, {check, kTB, "D5", 201.0},
        {check, kTB, "A6", QJsonValue::Null}, // the excluded report is not listed
        // the contents sheet: one row per chosen account, opening balance debit / credit
        {salda, "Сметки", "B5", QStringLiteral("Сметка 1011")}, {salda, "Сметки", "C5", 300.0}, {salda, "Сметки", "D5", 0.0},
        {salda, "Сметки", "B6", QStringLiteral("Сметка 1012")}, {salda, "Сметки", "C6", 0.0}, {salda, "Сметки", "D6", 300.0},
        // an account's sheet: each report, then the total
        {salda, "Сметка 1011", "A5", QStringLiteral("Община 1")}, {salda, "Сметка 1011", "C5", 100.0},
        {salda, "Сметка 1011", "A6", QStringLiteral("Община 2")}, {salda, "Сметка 1011", "C6", 200.0},
        {salda, "Сметка 1011", "C8", 300.0}, {salda, "Сметка 1012", "D8", 300.0}, {salda, "Сметка 1012", "C8", 0.0},
    };
    for (const Expected &e : expected)
        EXPECT_EQ(dumps[e.file].value(e.sheet, e.cell), e.value)
            << QFileInfo(e.file).fileName().toStdString() << " " << e.sheet.toStdString() << "!" << e.cell.toStdString();
    // The rows lead back to their reports.
    EXPECT_EQ(dumps[salda].link("Сметка 1011", "B6").value("target").toString(), b);
}

// F9 consolidates only a list scanned from the folder the field shows: after the field
// was changed it refuses, naming both folders; a scan that is refused leaves no list at
// all (before, F9 then consolidated the earlier folder's reports under the new name).
TEST_F(MainRoad, OnlyAListScannedFromTheFolderShownIsConsolidated)
{
    const QString other = root.filePath(QStringLiteral("Други отчети"));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(QFile::copy(reports + QStringLiteral("/a.xlsx"), other + QStringLiteral("/a.xlsx")));
    auto window = open();
    TMain &w = *window;
    apptest::ModalCloser closer;
    const auto scanFirstFolder = [&] {
        w.deForms()->setText(reports);
        w.settings().lines(model::CellList::TSCheck) = {QStringLiteral("E5=Контрола")};
        w.action(QStringLiteral("acScanFiles"))->trigger();
        EXPECT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }));
        EXPECT_EQ(w.ReportFiles().ActiveCount(), 3);
        prompter.shown.clear();
    };

    scanFirstFolder();
    w.deForms()->setText(other);
    ASSERT_TRUE(w.action(QStringLiteral("acConvert"))->isEnabled());
    w.action(QStringLiteral("acConvert"))->trigger();
    EXPECT_FALSE(w.isRunning());
    EXPECT_EQ(prompter.texts(),
              QStringList{QStringLiteral("Списъкът с отчети е от сканирането на папка\n%1/,\nа в полето за отчети е "
                                         "папка\n%2/.\nСканирайте папката отново (F5).")
                              .arg(reports, other)});
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("Result.xls")));

    struct Refusal {
        const char *what;
        std::function<void()> make;
        QString message;
    };
    const Refusal refusals[] = {
        {"a wrong cell in a check list",
         [&] {
             w.deForms()->setText(other);
             w.settings().lines(model::CellList::TSCheck) = {QStringLiteral("E5x=Контрола")};
         },
         QStringLiteral("Невалиден адрес на клетка в списъка TSCheck.dat (ред 1): „E5x=Контрола“")},
        {"a missing folder", [&] { w.deForms()->setText(root.filePath(QStringLiteral("няма"))); },
         QStringLiteral("Папката с отчети не съществува:\n") + root.filePath(QStringLiteral("няма/"))},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        scanFirstFolder();
        r.make();
        w.action(QStringLiteral("acScanFiles"))->trigger();
        EXPECT_FALSE(w.isRunning());
        EXPECT_EQ(prompter.texts(), QStringList{r.message});
        EXPECT_EQ(w.ReportFiles().Count(), 0);
        EXPECT_EQ(w.counterText(QStringLiteral("lFiles")), QStringLiteral("0"));
        EXPECT_EQ(w.action(QStringLiteral("acConvert"))->text(), QStringLiteral("Обработка (0)"));
        EXPECT_FALSE(w.action(QStringLiteral("acConvert"))->isEnabled());
    }

    // Scanned anew, the other folder's list is consolidated.
    w.deForms()->setText(other);
    w.settings().lines(model::CellList::TSCheck) = {QStringLiteral("E5=Контрола")};
    w.action(QStringLiteral("acScanFiles"))->trigger();
    ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }));
    prompter.shown.clear();
    w.action(QStringLiteral("acConvert"))->trigger();
    ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }));
    EXPECT_TRUE(prompter.shown.empty()) << prompter.texts().join(u'\n').toStdString();
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("Result.xls")));
}

// A profile that writes its outputs into the report folder: the filled template of
// balanced reports balances too, and each F9 summed the one before once more. F5 leaves
// the profile's outputs out and says so; the totals stay 100 * (1 + 2 + 3).
TEST_F(MainRoad, OutputsWrittenIntoTheReportFolderAreNeverScannedAsReports)
{
    model::TPresets presets;
    model::TPresetItem p;
    p.Name = QStringLiteral("Профил");
    p.CheckForProblems = true;
    p.DataFolder = reports;
    p.OutputFile = p.ControlFile = reports + QStringLiteral("/<Група>.xls");
    p.CreateOutputFile = p.CreateControlFile = true;
    presets.Add(p);
    presets.Save(dataDir + QStringLiteral("tarsel.xml"), {model::TTxDataReader::drExcel, QStringLiteral("template.xlsx")});
    auto window = open();
    TMain &w = *window;
    apptest::ModalCloser closer;
    const QString leftOut = model::errorText(
        model::Fault::ScanLeftOutOutputs, {reports + QStringLiteral("/Check.xls, ") + reports + QStringLiteral("/Result.xls")});
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        w.action(QStringLiteral("acScanFiles"))->trigger();
        ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }));
        EXPECT_EQ(w.ReportFiles().ActiveCount(), 3);
        const QString shown = app::GetResultForm()->reResult()->toPlainText();
        EXPECT_EQ(shown.contains(leftOut), run > 1) << shown.toStdString();
        prompter.answers = {model::Prompter::Answer::Yes}; // the outputs of the run before are replaced
        w.action(QStringLiteral("acConvert"))->trigger();
        ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }));
        const QByteArray sum = testpeers::runPython(
            QStringLiteral("import sys, xlrd\n"
                           "print(xlrd.open_workbook(sys.argv[1]).sheet_by_name('TRIAL-BALANCE').cell_value(13, 14))\n"),
            {reports + QStringLiteral("/Result.xls")});
        EXPECT_DOUBLE_EQ(sum.trimmed().toDouble(), 100.0 * (1 + 2 + 3));
    }
}

TEST_F(MainRoad, CheckingOneFileReplacesItsEntryAndOffersACopy)
{
    auto window = open();
    TMain &w = *window;
    QString chosen = reports + QStringLiteral("/a.xlsx");
    QString copyTo;
    app::MainDialogs dialogs;
    dialogs.openReport = [&] { return chosen; };
    dialogs.saveCopy = [&](const QString &folder, const QString &fileName) {
        EXPECT_EQ(folder, reports + u'/');
        EXPECT_EQ(fileName, QFileInfo(chosen).fileName());
        return copyTo;
    };
    w.setDialogs(dialogs);
    apptest::ModalCloser closer;

    prompter.answers = {model::Prompter::Answer::No};
    w.action(QStringLiteral("acScanFile"))->trigger();
    EXPECT_EQ(prompter.texts(), (QStringList{QStringLiteral("Файлът няма неравнения."),
                                             QStringLiteral("Искате ли да копирате файла в директорията с данни?")}));
    prompter.shown.clear();
    copyTo = out + QStringLiteral("copy.xlsx");
    prompter.answers = {model::Prompter::Answer::Yes};
    w.action(QStringLiteral("acScanFile"))->trigger();
    EXPECT_EQ(w.ReportFiles().Count(), 1); // checked twice, listed once
    EXPECT_EQ(testfiles::readAll(copyTo), testfiles::readAll(chosen));
    // The counters and the caption wait for the correction dialog's recount.
    EXPECT_EQ(w.action(QStringLiteral("acConvert"))->text(), QStringLiteral("Обработка (0)"));

    prompter.shown.clear();
    chosen = reports + QStringLiteral("/d.xlsx");
    copyTo = QStringLiteral("/nonexistent-folder/x.xlsx");
    prompter.answers = {model::Prompter::Answer::Yes};
    w.action(QStringLiteral("acScanFile"))->trigger();
    EXPECT_EQ(w.ReportFiles().Count(), 2);
    EXPECT_EQ(w.ReportFiles().Items(1).ReportStatus, model::TReportStatus::rsErrors);
    ASSERT_FALSE(closer.titles.isEmpty());
    EXPECT_TRUE(closer.titles.last().startsWith(QStringLiteral("Проверка на файл "))) << closer.titles.last().toStdString();
    ASSERT_EQ(prompter.shown.size(), 2u);
    EXPECT_TRUE(prompter.shown[1].text.startsWith(QStringLiteral("Файлът не може да бъде копиран"))); // not silent

    // A named pipe chosen in place of a workbook is rejected by the check and not copied
    // either (before, the copy waited for a writer forever); the earlier copy stays.
    prompter.shown.clear();
    chosen = root.filePath(QStringLiteral("канал.xlsx"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(chosen).constData(), 0600), 0);
    copyTo = out + QStringLiteral("copy.xlsx");
    prompter.answers = {model::Prompter::Answer::Yes};
    testbounded::PipeWatchdog watchdog({chosen}, 5);
    w.action(QStringLiteral("acScanFile"))->trigger();
    EXPECT_TRUE(watchdog.finished());
    EXPECT_EQ(prompter.texts().last(), QStringLiteral("Файлът не може да бъде копиран в %1").arg(copyTo));
    EXPECT_EQ(testfiles::readAll(copyTo), testfiles::readAll(reports + QStringLiteral("/a.xlsx")));
}

namespace {

// Copies of report a.xlsx under the report folder, so that a run has something to chew.
void multiplyReports(const QString &reports, int count)
{
    const QString source = reports + QStringLiteral("/a.xlsx");
    QDir().mkpath(reports + QStringLiteral("/many.xlsx"));
    for (int i = 0; i < count; ++i)
        QFile::copy(source, reports + QStringLiteral("/many.xlsx/r%1.xlsx").arg(i, 3, 10, QLatin1Char('0')));
}

} // namespace

// How long the window may stall is measured by bench/window_pause_bench; here only that
// it handles its events while the run goes on.
TEST_F(MainRoad, TheWindowHandlesEventsDuringARunAndInterruptingLeavesTheEarlierOutputs)
{
    constexpr int kReports = 500;
    multiplyReports(reports, kReports);
    auto window = open();
    TMain &w = *window;
    apptest::ModalCloser closer;
    // Whether the run ends or is stopped, nothing it shows afterwards stands under its
    // status window; only the stop question is asked while the run goes on.
    QStringList underStatus;
    closer.seen = [&](QWidget *modal) {
        if (!apptest::statusWindowsShown().isEmpty())
            underStatus << modal->windowTitle();
    };
    prompter.whileShown = [&](const QString &text) {
        if (text != QStringLiteral("Да се прекъсне ли обработката?") && !apptest::statusWindowsShown().isEmpty())
            underStatus << text;
    };
    w.action(QStringLiteral("acScanFiles"))->trigger();
    ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }, 600000));
    ASSERT_EQ(w.ReportFiles().ActiveCount(), 3 + kReports);

    // A timer of the window's thread keeps firing while the run goes on: a thread kept
    // from its events until the end would see the run only once it had finished.
    int ticksDuringRun = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (w.isRunning())
            ++ticksDuringRun;
    });
    closer.titles.clear();
    tick.start();
    w.action(QStringLiteral("acConvert"))->trigger();
    ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }, 600000));
    tick.stop();
    EXPECT_GE(ticksDuringRun, 2) << "the window's timer ran only while the run was not";
    const QByteArray sum = testpeers::runPython(
        QStringLiteral("import sys, xlrd\n"
                       "print(xlrd.open_workbook(sys.argv[1]).sheet_by_name('TRIAL-BALANCE').cell_value(13, 14))\n"),
        {out + QStringLiteral("Result.xls")});
    EXPECT_DOUBLE_EQ(sum.trimmed().toDouble(), 100.0 * (1 + 2 + 3 + kReports)); // every report was read

    // Again, interrupted through the status window after a few reports: the overwrite
    // question is confirmed, yet every earlier output stays byte for byte as it was.
    std::map<QString, QByteArray> before;
    for (const QString &name : QDir(out).entryList(QDir::Files))
        before[name] = testfiles::readAll(out + name);
    ASSERT_EQ(before.size(), 3u);
    prompter.answers = {model::Prompter::Answer::Yes, model::Prompter::Answer::Yes};
    w.action(QStringLiteral("acConvert"))->trigger();
    ASSERT_TRUE(apptest::waitUntil([&] {
        const model::LargeStatus s = app::GetLargeStatusForm()->MainThread()
                                         ? app::GetLargeStatusForm()->MainThread()->StatusSnapshot()
                                         : model::LargeStatus{};
        return s.progress > 5 || !w.isRunning();
    }));
    app::GetLargeStatusForm()->cancelButton()->click(); // "Прекъсване"
    ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }, 600000));
    std::map<QString, QByteArray> after;
    for (const QString &name : QDir(out).entryList(QDir::Files))
        after[name] = testfiles::readAll(out + name);
    EXPECT_EQ(after, before);
    EXPECT_EQ(underStatus, QStringList());
    prompter.whileShown = {};
}

namespace {

// Holds a consolidation at its first test for a stop, before any report is read: the
// status window is shown from inside the run, which waits for the window to be done, so
// the hold is in place before the run can take another step however busy the machine is.
class RunHolderAtStart final : public QObject {
public:
    explicit RunHolderAtStart(app::TLargeStatusForm &form) : m_form(form) { form.installEventFilter(this); }
    ~RunHolderAtStart() override { m_form.removeEventFilter(this); }

    const model::TCustomConvertThread *run() const { return m_run; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_form && event->type() == QEvent::Show) {
            m_run = dynamic_cast<model::TCustomConvertThread *>(m_form.MainThread());
            if (m_run)
                m_run->HoldForAnswer(true);
        }
        return false;
    }

private:
    app::TLargeStatusForm &m_form;
    model::TCustomConvertThread *m_run = nullptr;
};

} // namespace

// While "Да се прекъсне ли обработката?" is open the run waits where it is and the status
// window says so: "Да" then stops it before any output is replaced, and the result window
// says that nothing was changed; "Не" lets it go on to write every output. (Before, the
// run finished behind the question and a late "Да" brought the program down.)
TEST_F(MainRoad, TheStopQuestionHoldsTheRunUntilItIsAnswered)
{
    using Answer = model::Prompter::Answer;
    multiplyReports(reports, 20);
    auto window = open();
    TMain &w = *window;
    apptest::ModalCloser closer;
    w.action(QStringLiteral("acScanFiles"))->trigger();
    ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }, 600000));
    const QStringList outputs = {QStringLiteral("Result.xls"), QStringLiteral("Check.xls"), QStringLiteral("Salda.xls")};
    app::TLargeStatusForm *form = app::GetLargeStatusForm();
    const QString stopQuestion = QStringLiteral("Да се прекъсне ли обработката?");

    for (const Answer answer : {Answer::Yes, Answer::No}) {
        SCOPED_TRACE(answer == Answer::Yes ? "Да" : "Не");
        // Old outputs a replacement could not leave as they are.
        for (const QString &name : outputs)
            testfiles::writeAll(out + name, "old " + name.toUtf8());
        const std::map<QString, QByteArray> before = testfiles::filesOf(out);
        bool heldWhileAsked = false;
        QString shownWhileAsked;
        prompter.whileAsked = [&](const QString &text) {
            if (text != stopQuestion)
                return;
            const auto *run = dynamic_cast<const model::TCustomConvertThread *>(form->MainThread());
            heldWhileAsked = w.isRunning() && run && run->waiting();
            form->UpdateFormFields();
            shownWhileAsked = form->BottomCaption();
        };
        prompter.answers = {Answer::Yes /* replace the old outputs */, answer};
        prompter.shown.clear();
        {
            RunHolderAtStart holder(*form);
            w.action(QStringLiteral("acConvert"))->trigger();
            ASSERT_TRUE(apptest::waitUntil([&] { return holder.run() && holder.run()->waiting(); }))
                << "the run was not held at its start";
        }
        ASSERT_TRUE(w.isRunning());
        form->cancelButton()->click(); // "Прекъсване"
        ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }, 600000));
        prompter.whileAsked = nullptr;

        EXPECT_EQ(prompter.texts().count(stopQuestion), 1);
        EXPECT_TRUE(heldWhileAsked) << "the run went on behind the question";
        EXPECT_EQ(shownWhileAsked, QStringLiteral("Обработката изчаква отговор: да се прекъсне ли? "));
        const QString results = app::GetResultForm()->reResult()->toPlainText();
        const std::map<QString, QByteArray> after = testfiles::filesOf(out);
        if (answer == Answer::Yes) {
            EXPECT_EQ(after, before) << "an output was replaced";
            EXPECT_TRUE(results.contains(QStringLiteral("Обработката е прекъсната: нито един изходен файл не е променен.")))
                << results.toStdString();
        } else {
            for (const QString &name : outputs)
                EXPECT_NE(after.at(name), before.at(name)) << name.toStdString() << " was not written";
            EXPECT_FALSE(results.contains(QStringLiteral("прекъсната"))) << results.toStdString();
        }
    }
}

TEST_F(MainRoad, ClosingTheWindowDuringARunAsksAndWaitsForIt)
{
    multiplyReports(reports, 200);
    auto window = open();
    TMain &w = *window;
    apptest::ModalCloser closer;
    w.action(QStringLiteral("acScanFiles"))->trigger();
    ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }, 600000));
    w.show();
    w.action(QStringLiteral("acConvert"))->trigger();
    ASSERT_TRUE(w.isRunning());
    prompter.answers = {model::Prompter::Answer::No};
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isRunning());
    prompter.answers = {model::Prompter::Answer::Yes};
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isRunning());
    EXPECT_EQ(prompter.shown.back().text, QStringLiteral("Да се прекъсне ли обработката?"));
    window.reset(); // the settings are written after the run ended
    EXPECT_TRUE(QFile::exists(dataDir + QStringLiteral("tarsel.xml")));
}

TEST_F(MainRoad, ClosingTheWindowDuringAScanAsksTheScansQuestionAndStopsIt)
{
    constexpr int kReports = 20;
    multiplyReports(reports, kReports);
    // The scan is held on one report until the second question is open, so that both
    // questions come while it is truly under way however fast it would otherwise end;
    // let go then, it waits for the answer at its next test for a stop.
    const QString held = reports + QStringLiteral("/many.xlsx/r010.xlsx");
    std::atomic<bool> reached{false};
    QSemaphore letGo;
    const std::unique_ptr<QSemaphore, void (*)(QSemaphore *)> alwaysLetGo(&letGo, [](QSemaphore *s) { s->release(); });
    auto window = open([&](const QString &file, const model::PeriodSettings &settings, const model::CheckOptions &options,
                           model::IFindingsSink &findings, const model::AcceptedWorkbook &accepted) {
        if (file == held) {
            reached = true;
            letGo.acquire();
        }
        return model::CheckReportFile(file, settings, options, findings, accepted);
    });
    TMain &w = *window;
    apptest::ModalCloser closer;
    w.show();
    w.action(QStringLiteral("acScanFiles"))->trigger();
    ASSERT_TRUE(apptest::waitUntil([&] { return reached.load(); }));
    prompter.answers = {model::Prompter::Answer::No};
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isRunning());
    prompter.answers = {model::Prompter::Answer::Yes};
    prompter.whileAsked = [&](const QString &) { letGo.release(); };
    EXPECT_TRUE(w.close());
    prompter.whileAsked = nullptr;
    EXPECT_FALSE(w.isRunning());
    EXPECT_EQ(prompter.texts(), (QStringList{QStringLiteral("Да се прекъсне ли сканирането?"),
                                             QStringLiteral("Да се прекъсне ли сканирането?")}));
    // Stopped, not run to its end: no part of the folder is left as a list; and no
    // findings window comes up over a window that is going away.
    EXPECT_EQ(w.ReportFiles().Count(), 0);
    EXPECT_FALSE(closer.titles.contains(QStringLiteral("Отхвърлени/неравнени отчети"))) << closer.titles.join(u',').toStdString();
    EXPECT_FALSE(app::GetStatusForm()->isVisible());
    window.reset();
    EXPECT_TRUE(QFile::exists(dataDir + QStringLiteral("tarsel.xml")));

    // The next scan is not born cancelled.
    prompter.shown.clear();
    auto again = open();
    again->action(QStringLiteral("acScanFiles"))->trigger();
    ASSERT_TRUE(apptest::waitUntil([&] { return !again->isRunning(); }, 600000));
    EXPECT_EQ(again->ReportFiles().Count(), 5 + kReports);
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(MainRoad, TheRunIsHandedACopyOfTheWindowsChoices)
{
    auto window = open();
    TMain &w = *window;
    apptest::ModalCloser closer;
    w.action(QStringLiteral("acScanFiles"))->trigger();
    ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }));
    w.createBox(Output::Bal)->setChecked(true); // its sheet is switched off in this period
    emit w.fileEdit(Output::Bal)->entered();
    w.fileEdit(Output::Bal)->setText(out + QStringLiteral("<Група>.xls"));
    emit w.fileEdit(Output::Bal)->left();
    testfiles::writeAll(out + QStringLiteral("Balance.xls"), "old, its sheet is off");
    w.separateBox(Output::Salda)->setChecked(true);
    w.profileCodes(Output::Salda) = QStringLiteral("1011,1012");
    w.settings().common(model::CommonList::CommonR) = QStringLiteral("2011");
    w.commonBox(Output::Retain)->setChecked(true);
    testfiles::writeAll(out + QStringLiteral("Salda-1012.xls"), "old");
    testfiles::writeAll(out + QStringLiteral("Salda.xls"), "old, and not written by this run");
    prompter.answers = {model::Prompter::Answer::Yes};

    const std::optional<engine::ConvertOptions> o = w.prepareConversion();
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->sourceFiles, w.ReportFiles().GetActive());
    EXPECT_EQ(o->sourceFiles.size(), 3);
    EXPECT_EQ(o->formsFolder, reports + u'/');
    EXPECT_EQ(o->templateFile, dataDir + QStringLiteral("template.xlsx"));
    EXPECT_TRUE(o->output(engine::Output::Consolidated).write);
    EXPECT_TRUE(o->output(engine::Output::Control).write);
    EXPECT_TRUE(o->output(engine::Output::Salda).write);
    EXPECT_FALSE(o->output(engine::Output::Bal).write);
    EXPECT_TRUE(o->output(engine::Output::Salda).separateFiles);
    EXPECT_EQ(o->output(engine::Output::Consolidated).file, out + QStringLiteral("Result.xls"));
    EXPECT_EQ(o->output(engine::Output::Control).file, out + QStringLiteral("Check.xls"));
    EXPECT_EQ(o->output(engine::Output::Salda).file, out + QStringLiteral("Salda.xls"));
    EXPECT_EQ(o->output(engine::Output::Bal).file, out + QStringLiteral("Balance.xls"));
    EXPECT_EQ(o->output(engine::Output::Salda).codes, QStringLiteral("1011,1012"));
    EXPECT_EQ(o->output(engine::Output::Retain).codes, QStringLiteral("2011"));
    // Only what this run writes was asked about: the per-code file, not the single one;
    // nothing is deleted before the run has new versions to put in their place.
    EXPECT_EQ(prompter.texts(),
              QStringList{QStringLiteral("Съществува изходен/контролен файл с това име. Искате ли да бъде препокрит?\n")
                          + out + QStringLiteral("Salda-1012.xls")});
    EXPECT_EQ(testfiles::readAll(out + QStringLiteral("Salda-1012.xls")), QByteArray("old"));
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("Salda.xls")));
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("Balance.xls")));

    // A tab change after the start changes nothing the run was given.
    w.profileCodes(Output::Salda) = QStringLiteral("1016");
    EXPECT_EQ(o->output(engine::Output::Salda).codes, QStringLiteral("1011,1012"));
}
