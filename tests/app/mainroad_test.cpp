// The accountant's main road through the window, on workbooks written by openpyxl:
// scan the report folder (F5), exclude a file (F8), choose the accounts of the account
// balances summary, consolidate (F9) and find the sums in the consolidated workbook.

#include "app/mainwindow.h"
#include "app/pathedit.h"
#include "app/presets.h"
#include "app/resultform.h"
#include "app/statusform.h"
#include "model/codecaches.h"
#include "model/settings.h"

#include "app_testutil.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTimer>

#include <iostream>

#include <gtest/gtest.h>

using app::Output;
using app::TMain;

namespace {

const QString kTB = QStringLiteral("TRIAL-BALANCE");

QJsonObject sheet(const QString &name, const QJsonArray &cells, const QJsonArray &unlocked = {})
{
    return QJsonObject{{"name", name}, {"cells", cells}, {"unlocked", unlocked}};
}

QJsonObject book(const QString &path, const QJsonArray &sheets)
{
    return QJsonObject{{"path", path}, {"format", "xlsx"}, {"sheets", sheets}};
}

// A report of organisation `k`: balanced amounts that are multiples of k.
QJsonObject report(const QString &path, int k, const QString &control)
{
    const QJsonArray cells = {QJsonArray{2, 5, QStringLiteral("Община %1").arg(k)}, QJsonArray{5, 5, control},
                              QJsonArray{14, 15, 100 * k}, QJsonArray{15, 16, 100 * k},
                              QJsonArray{16, 23, 7.25 * k}};
    return book(path, {sheet(kTB, cells)});
}

void writeBooks(const QJsonArray &books, const QString &dir)
{
    const QString spec = QDir(dir).filePath(QStringLiteral("books.json"));
    apptest::writeText(spec, QJsonDocument(QJsonObject{{"workbooks", books}}).toJson());
    apptest::runPython(QStringLiteral("import runpy, sys; sys.argv = sys.argv[1:]; "
                                      "runpy.run_path(sys.argv[0], run_name='__main__')"),
                       {QStringLiteral(TARSELX_SOURCE_DIR "/tests/engine/write_workbooks.py"), spec});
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
    // unbalanced and one rejected report, and a profile writing three outputs.
    void SetUp() override
    {
        apptest::ensureApplication();
        dataDir = root.filePath(QStringLiteral("2015/"));
        reports = root.filePath(QStringLiteral("Отчети 2015"));
        out = root.filePath(QStringLiteral("out/"));

        ASSERT_TRUE(QDir().mkpath(dataDir));
        ASSERT_TRUE(QDir().mkpath(reports + QStringLiteral("/Община1")));
        ASSERT_TRUE(QDir().mkpath(out));

        QJsonArray templateCells = {QJsonArray{5, 5, QStringLiteral("=IF(O20=P20,\"O K\",\"НЕРАВНЕНИЕ !\")")},
                                    QJsonArray{20, 15, QStringLiteral("=SUM(O14:O19)")},
                                    QJsonArray{20, 16, QStringLiteral("=SUM(P14:P19)")}};
        for (int row = 14; row <= 19; ++row) {
            templateCells.append(QJsonArray{row, 1, QString::number(1011 + row - 14)});
            templateCells.append(QJsonArray{row, 2, QStringLiteral("Сметка %1").arg(1011 + row - 14)});
        }
        QJsonArray unlocked;
        unlocked.append(QJsonArray{14, 15, 19, 34});
        writeBooks({book(dataDir + QStringLiteral("template.xlsx"), {sheet(kTB, templateCells, unlocked)}),
                    report(reports + QStringLiteral("/a.xlsx"), 1, QStringLiteral("O K")),
                    report(reports + QStringLiteral("/Община1/b.xlsx"), 2, QStringLiteral("O K")),
                    report(reports + QStringLiteral("/c.xlsx"), 3, QStringLiteral("O K")),
                    report(reports + QStringLiteral("/d.xlsx"), 4, QStringLiteral("НЕРАВНЕНИЕ !")),
                    book(reports + QStringLiteral("/e.xlsx"), {sheet(QStringLiteral("Друг"), {})})},
                   root.path());
        if (::testing::Test::HasFailure())
            return;
        model::SavePeriodSettings(periodSettings(), dataDir);
        app::TPresets presets;
        app::TPresetItem p;
        p.Name = QStringLiteral("Профил");
        p.CheckForProblems = true;
        p.DataFolder = root.filePath(QStringLiteral("Отчети <Папка>"));
        p.OutputFile = p.ControlFile = p.SalFile = out + QStringLiteral("<Група>.xls");
        p.CreateOutputFile = p.CreateControlFile = p.CreateSaldaFile = true;
        presets.Add(p);
        presets.Save(dataDir + QStringLiteral("tarsel.xml"), {model::TTxDataReader::drExcel, QStringLiteral("template.xlsx")});

    }
    std::unique_ptr<TMain> open()
    {
        app::MainContext context;
        context.programFolder = root.path();
        context.prompter = &prompter;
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
    QStringList cacheFiles;
    app::MainDialogs dialogs;
    dialogs.correctFiles = [](model::TReportFiles &files, const QString &) {
        for (int i = 0; i < files.Count(); ++i)
            if (files.Items(i).FileName.endsWith(QStringLiteral("/c.xlsx")))
                files.Items(i).setActive(false);
    };
    dialogs.chooseCodes = [&](const QString &cacheFile, QString &codes) {
        cacheFiles << cacheFile;
        EXPECT_EQ(model::LoadCodeCache(cacheFile).size(), 6u);
        codes = QStringLiteral("1011,1012");
        return true;
    };
    w.setDialogs(dialogs);
    EXPECT_EQ(w.deForms()->text(), reports);
    apptest::ModalCloser closer;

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
    EXPECT_TRUE(closer.titles.contains(QStringLiteral("Отхвърлени/неравнени отчети"))) << closer.titles.join(u',').toStdString();

    // F8
    w.action(QStringLiteral("acCorrectFiles"))->trigger();
    EXPECT_EQ(w.action(QStringLiteral("acConvert"))->text(), QStringLiteral("Обработка (2)"));

    // The accounts of the account balances summary.
    w.chooseAction(Output::Salda)->trigger();
    ASSERT_EQ(cacheFiles.size(), 1);
    EXPECT_EQ(cacheFiles[0], dataDir + QStringLiteral("sm_s.dat"));
    EXPECT_EQ(w.profileCodes(Output::Salda), QStringLiteral("1011,1012"));

    // F9
    ASSERT_TRUE(w.action(QStringLiteral("acConvert"))->isEnabled());
    closer.titles.clear();
    w.action(QStringLiteral("acConvert"))->trigger();
    EXPECT_TRUE(w.isRunning());
    ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }));
    EXPECT_TRUE(prompter.shown.empty()) << prompter.texts().join(u'\n').toStdString();
    EXPECT_EQ(w.counterText(QStringLiteral("lFiles")), QStringLiteral("2"));
    EXPECT_TRUE(closer.titles.contains(QStringLiteral("Обединяване на данните"))) << closer.titles.join(u',').toStdString();
    bool timeShown = false;
    for (const auto &line : app::GetResultForm()->StyledLines())
        timeShown = timeShown || line.first.startsWith(QStringLiteral("Време за обработка: "));
    EXPECT_TRUE(timeShown);

    ASSERT_TRUE(QFile::exists(out + QStringLiteral("Result.xls")));
    const QByteArray cells = apptest::runPython(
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
    EXPECT_EQ(apptest::readBytes(copyTo), apptest::readBytes(chosen));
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
}

namespace {

// Copies of report a.xlsx under the report folder, so that a run has something to chew.
void multiplyReports(const QString &reports, int count)
{
    const QString source = reports + QStringLiteral("/a.xlsx");
    QDir().mkpath(reports + QStringLiteral("/many"));
    for (int i = 0; i < count; ++i)
        QFile::copy(source, reports + QStringLiteral("/many/r%1.xlsx").arg(i, 3, 10, QLatin1Char('0')));
}

} // namespace

TEST_F(MainRoad, TheWindowStaysResponsiveAndInterruptingLeavesNoOutput)
{
    constexpr int kReports = 500;
    multiplyReports(reports, kReports);
    auto window = open();
    TMain &w = *window;
    apptest::ModalCloser closer;
    w.action(QStringLiteral("acScanFiles"))->trigger();
    ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }, 600000));
    ASSERT_EQ(w.ReportFiles().ActiveCount(), 3 + kReports);

    // The longest the GUI thread is kept from its events while the run goes on.
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    closer.titles.clear();
    clock.start();
    tick.start();
    w.action(QStringLiteral("acConvert"))->trigger();
    ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }, 600000));
    const qint64 whole = clock.elapsed();
    tick.stop();
    std::cout << "[ measure  ] consolidation of " << 3 + kReports << " reports: " << whole
              << " ms, longest pause of the GUI thread: " << longest << " ms\n";
    EXPECT_LT(longest, 1000);
    const QByteArray sum = apptest::runPython(
        QStringLiteral("import sys, xlrd\n"
                       "print(xlrd.open_workbook(sys.argv[1]).sheet_by_name('TRIAL-BALANCE').cell_value(13, 14))\n"),
        {out + QStringLiteral("Result.xls")});
    EXPECT_DOUBLE_EQ(sum.trimmed().toDouble(), 100.0 * (1 + 2 + 3 + kReports)); // every report was read

    // Again, interrupted through the status window after a few reports.
    prompter.answers = {model::Prompter::Answer::Yes, model::Prompter::Answer::Yes};
    QFile::remove(out + QStringLiteral("Result.xls"));
    w.action(QStringLiteral("acConvert"))->trigger();
    ASSERT_TRUE(apptest::waitUntil([&] {
        const model::LargeStatus s = app::GetLargeStatusForm()->MainThread()
                                         ? app::GetLargeStatusForm()->MainThread()->StatusSnapshot()
                                         : model::LargeStatus{};
        return s.progress > 5 || !w.isRunning();
    }));
    app::GetLargeStatusForm()->CancelButton()->click(); // "Прекъсване"
    ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }, 600000));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("Result.xls")));
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty()) << QDir(out).entryList(QDir::Files).join(u',').toStdString();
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
    apptest::writeText(out + QStringLiteral("Balance.xls"), "old, its sheet is off");
    w.separateBox(Output::Salda)->setChecked(true);
    w.profileCodes(Output::Salda) = QStringLiteral("1011,1012");
    w.settings().common(model::CommonList::CommonR) = QStringLiteral("2011");
    w.commonBox(Output::Retain)->setChecked(true);
    apptest::writeText(out + QStringLiteral("Salda-1012.xls"), "old");
    apptest::writeText(out + QStringLiteral("Salda.xls"), "old, and not written by this run");
    prompter.answers = {model::Prompter::Answer::Yes};

    const std::optional<engine::ConvertOptions> o = w.PrepareConversion();
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->SourceFiles, w.ReportFiles().GetActive());
    EXPECT_EQ(o->SourceFiles.size(), 3);
    EXPECT_EQ(o->FormsFolder, reports + u'/');
    EXPECT_EQ(o->TemplateFile, dataDir + QStringLiteral("template.xlsx"));
    EXPECT_TRUE(o->CreateOutputFile);
    EXPECT_TRUE(o->UseControl);
    EXPECT_TRUE(o->UseSmed);
    EXPECT_FALSE(o->BalShif);
    EXPECT_TRUE(o->SmSepFiles);
    EXPECT_EQ(o->OutputFile, out + QStringLiteral("Result.xls"));
    EXPECT_EQ(o->ControlFile, out + QStringLiteral("Check.xls"));
    EXPECT_EQ(o->SalFile, out + QStringLiteral("Salda.xls"));
    EXPECT_EQ(o->BalFile, out + QStringLiteral("Balance.xls"));
    EXPECT_EQ(o->codeLists[static_cast<size_t>(engine::SelectionKind::Smetki)], QStringLiteral("1011,1012"));
    EXPECT_EQ(o->codeLists[static_cast<size_t>(engine::SelectionKind::Ret)], QStringLiteral("2011"));
    // Only what this run writes was asked about and deleted: the per-code file, not the single one.
    EXPECT_EQ(prompter.texts(),
              QStringList{QStringLiteral("Съществува изходен/контролен файл с това име. Искате ли да бъде препокрит?")});
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("Salda-1012.xls")));
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("Salda.xls")));
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("Balance.xls")));

    // A tab change after the start changes nothing the run was given.
    w.profileCodes(Output::Salda) = QStringLiteral("1016");
    EXPECT_EQ(o->codeLists[static_cast<size_t>(engine::SelectionKind::Smetki)], QStringLiteral("1011,1012"));
}
