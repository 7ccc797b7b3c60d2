// A new user's first road through the windows: an empty program folder, a new period
// from a local settings archive, "Настройки" to point the template at another workbook
// and rename the trial-balance sheet, then F5 and F9. The workbooks are written by
// openpyxl and xlwt, the outputs read back with xlrd.

#include "common/sevenzip_writer.h"
#include "app/dialogs/chooseperiod.h"
#include "app/main/mainwindow.h"
#include "app/dialogs/newperiod.h"
#include "model/presets.h"
#include "app/dialogs/properties.h"
#include "app_testutil.h"
#include "common/workbook_plan.h"
#include "model/settings.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using model::SheetKind;

// Report `k`: opening debit 100k on 1011, opening credit 100k on 1012, balanced.
testpeers::BookPlan report(const QString &path, const QString &format, const QString &sheetName, int k,
                           const char *control)
{
    // Builds one report sheet for municipality `k`, with 100·k in O14 (debit of 1011), P15 (credit
    // of 1012) and both totals O20 and P20. For k = 2 each of those four cells holds 200. The
    // `control` text goes to E5, the cell the period's check list reads.
    testpeers::BookPlan book{path, format, {}};
    testpeers::SheetPlan &tb = book.sheet(sheetName);
    tb.set(2, 5, QStringLiteral("Община %1").arg(k));
    tb.set(5, 5, control);
    tb.set(14, 1, "1011");
    tb.set(15, 1, "1012");
    tb.set(14, 15, 100 * k);
    tb.set(15, 16, 100 * k);
    tb.set(20, 15, 100 * k);
    tb.set(20, 16, 100 * k);
    return book;
}

// Only plain files, sorted by name, so two folders with the same files give equal lists whatever
// order the file system lists them in.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Walks one period from an empty program folder to consolidated outputs, then checks that the
// edited settings survive closing the main window.
TEST(FirstStart, NewPeriodFromAnArchiveSettingsScanAndConsolidate)
{
    apptest::ensureApplication();
    QTemporaryDir program, work;
    // `staging` and `out` end in a slash because later paths are joined to them by plain
    // concatenation; `reports` does not, so its file names begin with one.
    const QString staging = work.filePath("staging/"), reports = work.filePath("Отчети"),
                  out = work.filePath("out/"), otherTemplate = work.filePath("Бланки/бланка 2016.xls");
    ASSERT_TRUE(QDir().mkpath(staging) && QDir().mkpath(reports) && QDir().mkpath(out) &&
                QDir().mkpath(work.filePath("Бланки")));

    // The workbooks: the archive's template, the other template with a renamed sheet,
    // two balanced reports (.xlsx and .xls) and an unbalanced one.
    const QString tb2016 = QStringLiteral("TB-2016");
    testpeers::writeWorkbooks({apptest::templateBook(staging + "template.xlsx", "xlsx", "TRIAL-BALANCE"),
                               apptest::templateBook(otherTemplate, "xls", tb2016),
                               report(reports + "/a.xlsx", "xlsx", tb2016, 1, "O K"),
                               report(reports + "/b.xls", "xls", tb2016, 2, "O K"),
                               report(reports + "/c.xlsx", "xlsx", tb2016, 4, "НЕРАВНЕНИЕ !")},
                              work.path());

    // The settings archive: TarselX.dat, the lists and tarsel.xml as the program writes
    // them, and the template.
    model::PeriodSettings s;
    // Only the trial-balance sheet is used; every other sheet kind is switched off.
    for (SheetKind kind : model::kAllSheetKinds)
        s.sheet(kind).use = kind == SheetKind::TrialBalance;
    s.sheet(SheetKind::TrialBalance).range = {14, 15, 19, 34};
    // E5 is row 5, column 5, where `report` writes "O K" or the unbalanced marker.
    s.lines(model::CellList::TSCheck) = {"E5=Контрола"};
    // O20 and P20 are row 20, columns 15 and 16: the two totals `report` writes.
    s.lines(model::CellList::TSSum) = {"O20", "P20"};
    s.CorrectNS = false;
    s.AskDataFolderCreation = false;
    model::SavePeriodSettings(s, staging);
    model::TPresets presets;
    model::TPresetItem profile;
    profile.Name = "Примерен";
    profile.CheckForProblems = true;
    profile.DataFolder = reports;
    // All three outputs share one name pattern in `out`.
    profile.OutputFile = profile.ControlFile = profile.SalFile = out + "<Група>.xls";
    profile.CreateOutputFile = profile.CreateControlFile = profile.CreateSaldaFile = true;
    profile.Smetki = "1011,1012";
    presets.Add(profile);
    // The template is named relative to the period folder; the properties dialog later shows it as
    // plain "template.xlsx".
    presets.Save(staging + "tarsel.xml", {model::TTxDataReader::drExcel, "template.xlsx"});
    std::vector<testarchive::Entry> entries;
    // Entries are the flat file names of `staging`, so unpacking the archive into the period
    // folder must give the same list, which the check after the chooser compares.
    for (const QString &name : filesIn(staging))
        entries.push_back({.path = name, .data = testfiles::readAll(staging + name)});
    const QString archive = work.filePath("period.7z");
    ASSERT_TRUE(testarchive::write7z(archive, entries));

    // First start: the chooser is empty; "Добавяне" opens "Нов отчет".
    apptest::ScriptedPrompter prompter;
    QString periodName, periodFolder;
    {
        app::TChoosePeriod chooser(program.path(), nullptr, &prompter);
        EXPECT_EQ(chooser.vst()->topLevelItemCount(), 0);
        // Stands in for the "Нов отчет" window. It fills the form, picks the archive through a
        // replaced file chooser and reports success only when confirming returns no error text.
        chooser.setNewPeriodDialog([&](model::PeriodList &dirs) {
            app::TNewPeriod dialog(dirs, program.path(), &prompter);
            apptest::fillNewPeriod(dialog, "Примерен 2016", "2016", "rbFile");
            dialog.setChooseFileDialog([&] { return archive; });
            dialog.findChild<QPushButton *>("btChooseFile")->click();
            return dialog.acOkExecute().isEmpty();
        });
        chooser.acAddExecute();
        ASSERT_EQ(chooser.vst()->topLevelItemCount(), 1);
        chooser.vst()->setCurrentItem(chooser.vst()->topLevelItem(0));
        chooser.acChooseExecute();
        periodName = chooser.PeriodName();
        periodFolder = chooser.PeriodFolder();
    }
    EXPECT_EQ(periodName, "Примерен 2016");
    EXPECT_EQ(filesIn(program.filePath("2016")), filesIn(staging));
    // The program folder's list now holds exactly the one new period.
    EXPECT_EQ(model::PeriodList::load(program.filePath("TarselX.ini")).entries.size(), 1);

    app::MainContext context;
    context.programFolder = program.path();
    context.periodName = periodName;
    context.periodFolder = periodFolder;
    context.prompter = &prompter;
    auto window = std::make_unique<app::TMain>(context);
    app::TMain &w = *window;

    // "Настройки": the other template and the renamed sheet.
    bool edited = false;
    // Queued before the action is triggered, so it runs inside the modal loop the action opens and
    // finds the properties dialog as the active modal widget. An ASSERT here leaves only this
    // lambda, which is why `edited` is checked afterwards.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<app::TProperties *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QLineEdit *>("feTemplate")->text(), "template.xlsx");
        dialog->findChild<QLineEdit *>("feTemplate")->setText(otherTemplate);
        dialog->findChild<QLineEdit *>("edTBName")->setText(tb2016);
        dialog->findChild<QPushButton *>("btOk")->click();
        edited = true;
    });
    ASSERT_TRUE(w.action("acProperties")->isEnabled());
    w.action("acProperties")->trigger();
    ASSERT_TRUE(edited);
    EXPECT_EQ(w.settings().TemplateFileName, otherTemplate);
    EXPECT_EQ(w.settings().sheet(SheetKind::TrialBalance).name, tb2016);

    // F5, F9.
    apptest::ModalCloser closer;
    w.action("acScanFiles")->trigger();
    // Scanning runs in the background; the window reports when it has finished.
    ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }));
    // Of the three reports, the test expects a files count of 2 and one problem file: c.xlsx,
    // whose control cell is not "O K".
    EXPECT_EQ(w.counterText("lFiles"), "2");
    EXPECT_EQ(w.counterText("lProblemFiles"), "1");
    w.action("acConvert")->trigger();
    ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }));
    // Nothing was shown to the user during the run.
    EXPECT_TRUE(prompter.shown.empty()) << prompter.texts().join(u'\n').toStdString();

    // xlrd counts rows and columns from 0: (13, 14) is O14 and (14, 15) is P15 in the result, (0,
    // 2) and (0, 3) are C1 and D1 in the control file, and row 7 is row 8 of each account sheet.
    const QByteArray json = testpeers::runPython(
        "import json, sys, xlrd\n"
        "r = xlrd.open_workbook(sys.argv[1]).sheet_by_name(sys.argv[4])\n"
        "c = xlrd.open_workbook(sys.argv[2]).sheet_by_name(sys.argv[4])\n"
        "s = xlrd.open_workbook(sys.argv[3])\n"
        "print(json.dumps([r.cell_value(13, 14), r.cell_value(14, 15), c.cell_value(0, 2), c.cell_value(0, 3),"
        " s.sheet_by_name('Сметка 1011').cell_value(7, 2), s.sheet_by_name('Сметка 1012').cell_value(7, 3)]))\n",
        {out + "Result.xls", out + "Check.xls", out + "Salda.xls", tb2016});
    const QJsonArray values = QJsonDocument::fromJson(json).array();
    // 100 + 200 = 300 in every cell read; report 4 would add 400.
    ASSERT_EQ(values.size(), 6) << json.toStdString();
    // Reports 1 and 2 (100 + 200); the unbalanced one is left out.
    for (const QJsonValue &v : values)
        EXPECT_DOUBLE_EQ(v.toDouble(), 300.0) << json.toStdString();

    // Closing the window writes the settings: the template and the sheet name stay.
    window.reset();
    model::TPresets reread;
    model::PresetOptions options;
    reread.Load(program.filePath("2016/tarsel.xml"), options, {});
    EXPECT_EQ(options.TemplateFileName, otherTemplate);
    model::PeriodSettings saved;
    model::LoadPeriodSettings(saved, program.filePath("2016/"));
    EXPECT_EQ(saved.sheet(SheetKind::TrialBalance).name, tb2016);
}

} // namespace
