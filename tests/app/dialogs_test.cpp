// The smaller windows: the code picker, the accepted/unbalanced list, the period
// chooser and the new-period dialog.

#include "model/appstorage.h"
#include "app/dialogs/chooseperiod.h"
#include "app/main/correctfiles.h"
#include "app/dialogs/internetinfofile.h"
#include "app/dialogs/newperiod.h"
#include "app/main/shifform.h"
#include "app/shared/skincontroller.h"
#include "model/textfile.h"

#include "app_testutil.h"
#include "common/bounded.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

using Answer = model::Prompter::Answer;

namespace {

// Writes a cache file "sm_s.dat" of three "code=name" lines, Windows-1251 encoded with CRLF
// endings, and returns its path; the tests count on the rows 6010, 6020, 6030 in that order.
QString writeCache(const QTemporaryDir &dir)
{
    const QString file = dir.filePath(QStringLiteral("sm_s.dat"));
    testfiles::writeAll(file, model::toWindows1251(QStringLiteral("6010=Заплати\r\n6020=Осигуровки и други "
                                                                  "плащания\r\n6030=Наем\r\n")));
    return file;
}

} // namespace

// Each case fills a fresh picker from the three-code cache and may trigger one selection action
// before reading the ticked codes. The result follows the cache order, not the order given:
// "6020,6010" comes back as "6010,6020". A selection separated by a space is read too, and a code
// the cache lacks (9999) is dropped. "Invert" from 6010 leaves 6020 and 6030, and "none" gives an
// empty string.
TEST(CodePicker, TicksTheSelectionAndReturnsTheTickedCodesInListOrder)
{
    apptest::ensureApplication();
    QTemporaryDir dir;
    const QString cache = writeCache(dir);
    struct Case {
        const char *name;
        QString selection;
        const char *action; // nullptr: confirm as it is
        QString expected;
    };
    // Every case starts from a new picker, so ticks made by one case's action cannot carry into
    // the next.
    const Case cases[] = {
        {"unchanged", QStringLiteral("6020,6010"), nullptr, QStringLiteral("6010,6020")},
        {"code not in the cache is dropped", QStringLiteral("6010 9999"), nullptr, QStringLiteral("6010")},
        {"all", QStringLiteral("6010"), "acSelectAll", QStringLiteral("6010,6020,6030")},
        {"invert", QStringLiteral("6010"), "acSelectInvert", QStringLiteral("6020,6030")},
        {"none", QStringLiteral("6010,6030"), "acSelectNone", QString()},
    };
    for (const Case &c : cases) {
        app::TShifForm picker;
        picker.fill(cache, c.selection);
        // One grid row per cache line, whatever the selection holds.
        ASSERT_EQ(picker.grid()->rowCount(), 3) << c.name;
        // Column 2 holds the name; row 1 (6020) has the longest name, so this checks that the
        // Windows-1251 text is decoded whole.
        EXPECT_EQ(picker.grid()->item(1, 2)->text(), QStringLiteral("Осигуровки и други плащания")) << c.name;
        // The action is found by its object name; a case without one checks the ticks exactly as
        // fill left them.
        if (c.action)
            picker.findChild<QAction *>(QLatin1String(c.action))->trigger();
        EXPECT_EQ(picker.chosen(), c.expected) << c.name;
    }
}

TEST(CodePicker, CancellingKeepsTheSelectionAndAMissingCacheGivesAnEmptyList)
{
    apptest::ensureApplication();
    QTemporaryDir dir;
    const QString cache = writeCache(dir);
    {
        app::TShifForm picker;
        QString codes = QStringLiteral("6010");
        // A zero timer fires only once an event loop runs, that is inside Execute, so the lambda
        // acts on the open picker.
        QTimer::singleShot(0, &picker, [&] {
            picker.findChild<QAction *>(QStringLiteral("acSelectAll"))->trigger();
            // Everything was ticked before cancelling, yet Execute returns false and the caller's
            // codes stay "6010": the ticks are not written back.
            picker.reject();
        });
        EXPECT_FALSE(picker.Execute(cache, codes));
        EXPECT_EQ(codes, QStringLiteral("6010"));
    }
    {
        app::TShifForm picker;
        QString codes = QStringLiteral("6010");
        QTimer::singleShot(0, &picker, [&] { picker.findChild<QAction *>(QStringLiteral("acOk"))->trigger(); });
        // A cache that does not exist gives an empty grid; confirming it then empties the codes,
        // since nothing can be ticked.
        EXPECT_TRUE(picker.Execute(dir.filePath(QStringLiteral("missing.dat")), codes));
        EXPECT_EQ(picker.grid()->rowCount(), 0);
        EXPECT_EQ(codes, QString());
    }
}

TEST(CodePicker, EveryRowShowsWhetherItIsTickedAndThePlacementIsKept)
{
    apptest::ensureApplication();
    QTemporaryDir dir;
    const QString cache = writeCache(dir);
    // The same storage serves both pickers, so the second one can read the placement the first one
    // left.
    model::AppStorage storage;
    {
        app::TShifForm picker(nullptr, &storage);
        picker.fill(cache, QStringLiteral("6010"));
        picker.show();
        // From "6010" the inversion leaves row 0 unticked and rows 1 and 2 ticked.
        picker.acSelectInvert()->trigger(); // the current first row loses its tick
        ASSERT_EQ(picker.grid()->currentRow(), 0);
        QTableWidget *g = picker.grid();
        // A selected row (its summary shows under the grid) must not look ticked either.
        g->selectionModel()->select(QItemSelection(g->model()->index(0, 0), g->model()->index(0, 2)),
                                    QItemSelectionModel::ClearAndSelect);
        // The viewport is grabbed after the selection is set, so the image shows the selected but
        // unticked row 0.
        const QImage drawn = g->viewport()->grab().toImage();
        const QColor highlight = QApplication::palette().color(QPalette::Highlight);
        for (int row = 0; row < 3; ++row) {
            // A point 4 pixels inside the viewport's right edge, halfway down the row, lies in the
            // last column, the name cell.
            const QPoint inNameCell(g->viewport()->width() - 4, g->rowViewportPosition(row) + g->rowHeight(row) / 2);
            const bool ticked = g->item(row, 0)->checkState() == Qt::Checked;
            // A row shows the highlight colour exactly when it is ticked: rows 1 and 2 must, row 0
            // must not, even though it is selected.
            EXPECT_EQ(drawn.pixelColor(inNameCell) == highlight, ticked) << "row " << row;
        }
        // The placement is read back only after this scope ends and the picker is destroyed, so it
        // must be stored by then.
        picker.setGeometry(110, 120, 510, 420);
    }
    EXPECT_EQ(storage.readInteger(QStringLiteral("ShifForm\\Width"), 0), 510);
    app::TShifForm again(nullptr, &storage);
    EXPECT_EQ(again.geometry(), QRect(110, 120, 510, 420));
}

// A ticked row stands in the theme's highlight colours; its tick must stand out of its
// box there too, whether the row is also selected or not, under every theme.
TEST(CodePicker, TheTickShowsOnATickedRowUnderEveryTheme)
{
    apptest::ensureApplication();
    QTemporaryDir dir;
    const QString cache = writeCache(dir);
    // The first look is the platform style, labelled only for the trace; each skin that follows is
    // applied with the native style turned off.
    std::vector<std::pair<QString, bool>> looks{{QStringLiteral("the platform's style"), true}};
    for (const app::SkinInfo &skin : app::skins())
        looks.emplace_back(QString::fromLatin1(skin.name), false);
    for (const auto &[name, native] : looks) {
        SCOPED_TRACE(name.toStdString());
        app::SkinController themes;
        themes.setSkinName(name);
        themes.setNativeStyle(native);
        themes.apply();
        app::TShifForm picker;
        // Rows 0 and 2 are ticked. Row 2 is then made current and selected, so row 0 covers a
        // ticked row that is not selected and row 2 a ticked row that is.
        picker.fill(cache, QStringLiteral("6010,6030"));
        picker.show();
        QTableWidget *g = picker.grid();
        g->setCurrentCell(2, 0);
        g->selectionModel()->select(QItemSelection(g->model()->index(2, 0), g->model()->index(2, 2)),
                                    QItemSelectionModel::ClearAndSelect);
        for (int row : {0, 2}) {
            // The whole cell of the tick column is compared, grabbed once with the tick and once
            // without it.
            const QRect box = g->visualItemRect(g->item(row, 0));
            const QImage ticked = g->viewport()->grab(box).toImage();
            // The same cell in the same colours without its tick: only the tick differs.
            {
                // Blocking the grid's signals keeps the picker from reacting to the changed tick,
                // so the row keeps its colours while the tick is briefly removed.
                const QSignalBlocker quiet(g);
                g->item(row, 0)->setCheckState(Qt::Unchecked);
            }
            const QImage plain = g->viewport()->grab(box).toImage();
            {
                const QSignalBlocker quiet(g);
                g->item(row, 0)->setCheckState(Qt::Checked);
            }
            // Counts the pixels whose lightness (0 to 255) changes by at least 96 once the tick
            // goes; fewer than 8 such pixels means the tick barely stands out from its background
            // under this look.
            int standingOut = 0;
            for (int y = 0; y < ticked.height(); ++y)
                for (int x = 0; x < ticked.width(); ++x)
                    if (std::abs(ticked.pixelColor(x, y).lightness() - plain.pixelColor(x, y).lightness()) >= 96)
                        ++standingOut;
            EXPECT_GE(standingOut, 8) << "row " << row;
        }
    }
    // Restores the platform style, so later tests do not inherit the last skin applied in the
    // loop.
    app::SkinController plain; // the look the other tests start with
    plain.setNativeStyle(true);
    plain.apply();
}

TEST(CorrectFiles, TheSelectionActionsFollowTheStatusAndRejectedFilesCannotBeTicked)
{
    apptest::ensureApplication();
    model::TReportFiles files;
    // Adds a report under "/reports/" with the status given; only an rsOK report starts out
    // active, so the starting state is "100".
    const auto add = [&](const QString &name, model::TReportStatus status) {
        model::TReportFile &f = files.AddFile(QStringLiteral("/reports/") + name);
        f.ReportStatus = status;
        f.OrgName = name;
        f.setActive(status == model::TReportStatus::rsOK);
    };
    add(QStringLiteral("Община1/a.xls"), model::TReportStatus::rsOK);
    add(QStringLiteral("b.xls"), model::TReportStatus::rsErrors);
    add(QStringLiteral("c.xls"), model::TReportStatus::rsInvalid);
    app::TCorrectFiles dialog(files, QStringLiteral("/reports"), nullptr);
    QTreeWidget *lv = dialog.lv();
    ASSERT_EQ(lv->topLevelItemCount(), 3);
    // Column 1 shows the path relative to the root passed to the dialog.
    EXPECT_EQ(lv->topLevelItem(0)->text(1), QStringLiteral("Община1/a.xls"));
    // A path outside the root is shown relative to it, climbing out with "..".
    EXPECT_EQ(dialog.shownPath(QStringLiteral("/elsewhere/x.xls")), QStringLiteral("../elsewhere/x.xls"));
    // Rows with errors are drawn in red and invalid rows in grey.
    EXPECT_EQ(lv->topLevelItem(1)->foreground(0).color(), QColor(255, 0, 0));
    EXPECT_EQ(lv->topLevelItem(2)->foreground(0).color(), QColor(128, 128, 128));
    // The invalid report has no checkbox at all, which is why the loop below compares only the
    // first two rows.
    EXPECT_FALSE(lv->topLevelItem(2)->flags() & Qt::ItemIsUserCheckable);

    // One character per report, '1' when it is active, in the order the reports were added.
    const auto actives = [&] {
        QString s;
        for (int i = 0; i < files.Count(); ++i)
            s += files.Items(i).Active() ? u'1' : u'0';
        return s;
    };
    struct Step {
        const char *action;
        const char *expected;
    };
    // "All" gives "110" because the invalid report stays off; "equals" keeps only the rsOK report,
    // "error" only the rsErrors one, and "none" clears every report.
    for (const Step &step : {Step{"acSelectAll", "110"}, Step{"acSelectEquals", "100"}, Step{"acSelectError", "010"},
                             Step{"acSelectNone", "000"}}) {
        dialog.action(QLatin1String(step.action))->trigger();
        EXPECT_EQ(actives(), QLatin1String(step.expected)) << step.action;
        // After each action the checkboxes must match the Active flags, so the view and the model
        // never drift apart.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(lv->topLevelItem(i)->checkState(0) == Qt::Checked, files.Items(i).Active()) << step.action;
    }
    // Starting from "000" after "none", a double click toggles row 1 on, giving "010".
    emit lv->itemDoubleClicked(lv->topLevelItem(1), 0);
    EXPECT_EQ(actives(), QStringLiteral("010"));
    // A second double click turns row 1 off again, and a double click on the invalid row changes
    // nothing, so the state is back to "000".
    emit lv->itemDoubleClicked(lv->topLevelItem(1), 0);
    emit lv->itemDoubleClicked(lv->topLevelItem(2), 0);
    EXPECT_EQ(actives(), QStringLiteral("000"));
    // Ticking the checkbox directly reaches the model as well.
    lv->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(actives(), QStringLiteral("100"));
    // Open may be enabled only while some row is current.
    EXPECT_FALSE(dialog.action(QStringLiteral("acOpen"))->isEnabled() && !lv->currentItem());
}

// Each test gets its own root folder, which holds TarselX.ini, and its own data home, where
// deleted folders go to the trash.
class PeriodChooser : public ::testing::Test {
protected:
    void SetUp() override
    {
        apptest::ensureApplication();
        // The trash of this test, not the user's.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
        // The period list file sits directly in the root that open() passes to the chooser.
        ini = root.filePath(QStringLiteral("TarselX.ini"));
    }
    std::unique_ptr<app::TChoosePeriod> open()
    {
        // Each call builds a new chooser on the fixture's root, storage and prompter, so it reads
        // TarselX.ini afresh.
        return std::make_unique<app::TChoosePeriod>(root.path(), &storage, &prompter);
    }
    void focus(app::TChoosePeriod &chooser, int row)
    {
        chooser.vst()->setCurrentItem(chooser.vst()->topLevelItem(row));
    }

    // Puts the environment back, so the next test does not send its trash into a removed temporary
    // folder.
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

    QTemporaryDir root;
    QTemporaryDir dataHome;
    QString ini;
    model::AppStorage storage;
    apptest::ScriptedPrompter prompter;
};

TEST_F(PeriodChooser, ChoosingCreatesAMissingFolderAndTheListIsWrittenOnClose)
{
    testfiles::writeAll(ini, model::toWindows1251(QStringLiteral("[DataFolders]\r\nОтчет 2015=2015\r\nОтчет 2016=2016\r\n")));
    {
        auto chooser = open();
        ASSERT_EQ(chooser->vst()->topLevelItemCount(), 2);
        // With no current row there is nothing to choose, so Choose starts disabled.
        EXPECT_FALSE(chooser->action(QStringLiteral("acChoose"))->isEnabled());
        focus(*chooser, 1);
        // Choosing row 1 accepts the dialog, returns that period's name and folder, and creates
        // the folder "2016" because it did not exist.
        chooser->acChooseExecute();
        EXPECT_EQ(chooser->result(), QDialog::Accepted);
        EXPECT_EQ(chooser->PeriodName(), QStringLiteral("Отчет 2016"));
        EXPECT_EQ(chooser->PeriodFolder(), QStringLiteral("2016"));
        EXPECT_TRUE(QDir(root.filePath(QStringLiteral("2016"))).exists());
        // Renaming row 0 to a name that differs from row 1 only in letter case is refused with the
        // duplicate message.
        EXPECT_EQ(chooser->renameEntry(0, QStringLiteral("отчет 2016")), QStringLiteral("Отчет с такова наименование вече съществува."));
        // A rename that is accepted returns an empty string.
        EXPECT_EQ(chooser->renameEntry(0, QStringLiteral("Годишен 2015")), QString());
    }
    // After the chooser is gone the file holds the renamed first entry in Windows-1251 with CRLF
    // lines, in the list's order.
    EXPECT_EQ(model::fromWindows1251(testfiles::readAll(ini)),
              QStringLiteral("[DataFolders]\r\nГодишен 2015=2015\r\nОтчет 2016=2016\r\n"));
}

TEST_F(PeriodChooser, DeletingMovesOnlyAFolderOfItsOwnToTheTrash)
{
    QDir(root.path()).mkpath(QStringLiteral("own"));
    QDir(root.path()).mkpath(QStringLiteral("shared"));
    testfiles::writeAll(root.filePath(QStringLiteral("own/TarselX.dat")), "x");
    // A has a folder of its own that contains a file, B and C share one folder, and D points at
    // the root's parent.
    testfiles::writeAll(ini, "[DataFolders]\r\nA=own\r\nB=shared\r\nC=shared\r\nD=..\r\n");
    auto chooser = open();
    // The prompter's answers are used one per question: the first delete is declined, and every
    // later one is confirmed.
    prompter.answers = {Answer::No, Answer::Yes, Answer::Yes, Answer::Yes};
    focus(*chooser, 0);
    chooser->acDeleteExecute(); // No
    EXPECT_EQ(chooser->Dirs().entries.size(), 4);
    // The confirmed delete removes A and moves its folder, contents included, into the trash under
    // the test's data home.
    chooser->acDeleteExecute();
    EXPECT_FALSE(QDir(root.filePath(QStringLiteral("own"))).exists());
    EXPECT_TRUE(QFile::exists(dataHome.filePath(QStringLiteral("Trash/files/own/TarselX.dat"))));
    ASSERT_EQ(chooser->Dirs().entries.size(), 3);
    focus(*chooser, 0);
    // B leaves the list, but its folder stays because C still uses it.
    chooser->acDeleteExecute(); // B shares its folder with C
    EXPECT_TRUE(QDir(root.filePath(QStringLiteral("shared"))).exists());
    focus(*chooser, 1);
    // With A and B gone, row 1 is D; its entry is removed while the folder it names is left alone.
    chooser->acDeleteExecute(); // ".." is not a folder of its own
    EXPECT_TRUE(QDir(root.path()).exists());
    ASSERT_EQ(chooser->Dirs().entries.size(), 1);
    EXPECT_EQ(chooser->Dirs().entries[0].name, QStringLiteral("C"));
    // The first question shown is the confirmation asked before deleting.
    EXPECT_EQ(prompter.shown[0].text, QStringLiteral("Желаете ли да изтриете избрания отчет?"));
}

TEST_F(PeriodChooser, CancellingStillWritesTheListAndTheSortOrder)
{
    {
        auto chooser = open();
        EXPECT_EQ(chooser->vst()->topLevelItemCount(), 0);
        // Replaces the new-period dialog with a function that appends an entry and returns true,
        // as if the user had confirmed it.
        chooser->setNewPeriodDialog([](model::PeriodList &dirs) {
            dirs.entries.push_back({QStringLiteral("Нов"), QStringLiteral("new")});
            return true;
        });
        chooser->acAddExecute();
        EXPECT_EQ(chooser->vst()->topLevelItemCount(), 1);
        chooser->vst()->setSortingEnabled(true);
        chooser->vst()->sortByColumn(1, Qt::DescendingOrder);
        // The chooser is cancelled, yet the next lines find the added period in the file and the
        // sort stored: column 1, and direction 1 for descending.
        chooser->reject();
    }
    EXPECT_EQ(model::PeriodList::load(ini).entries.size(), 1);
    EXPECT_EQ(storage.readInteger(QStringLiteral("ChoosePeriod\\SortColumn"), -1), 1);
    EXPECT_EQ(storage.readInteger(QStringLiteral("ChoosePeriod\\SortDirection"), 0), 1);
    // A new chooser on the same storage shows the stored sort indicator.
    auto again = open();
    EXPECT_EQ(again->vst()->header()->sortIndicatorSection(), 1);
    EXPECT_EQ(again->vst()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

// The list is in TarselX.ini the moment it changes, not only when the chooser goes: a
// program killed with the chooser still open kept the periods' folders and lost them.
TEST_F(PeriodChooser, EveryChangeToTheListIsInTheFileAtOnce)
{
    // A section before the period list has to survive every rewrite of the list.
    testfiles::writeAll(ini, "[Common]\r\nKeep=1\r\n[DataFolders]\r\nA=a\r\n");
    auto chooser = open();
    // Reads the list back from disk on every call, so each check sees what the file holds at that
    // moment.
    const auto inFile = [this] {
        QStringList rows;
        for (const model::PeriodEntry &e : model::PeriodList::load(ini).entries)
            rows << e.name + u'=' + e.dir;
        return rows.join(u',');
    };
    chooser->setNewPeriodDialog([](model::PeriodList &dirs) {
        // The entry's number is the count before the push: one entry gives "Нов 1", two give "Нов
        // 2".
        dirs.entries.push_back({QStringLiteral("Нов %1").arg(dirs.entries.size()), QStringLiteral("n")});
        return true;
    });
    chooser->acAddExecute();
    EXPECT_EQ(inFile(), QStringLiteral("A=a,Нов 1=n"));
    chooser->acAddExecute();
    EXPECT_EQ(inFile(), QStringLiteral("A=a,Нов 1=n,Нов 2=n"));
    // A new-period dialog that returns false counts as cancelled, and the file must stay as it
    // was.
    chooser->setNewPeriodDialog([](model::PeriodList &) { return false; });
    chooser->acAddExecute();
    EXPECT_EQ(inFile(), QStringLiteral("A=a,Нов 1=n,Нов 2=n"));
    focus(*chooser, 0);
    // One Yes for the single delete that follows; deleting row 0 removes A.
    prompter.answers = {Answer::Yes};
    chooser->acDeleteExecute();
    EXPECT_EQ(inFile(), QStringLiteral("Нов 1=n,Нов 2=n"));
    // Row 1 is now "Нов 2", so its name is what changes.
    EXPECT_EQ(chooser->renameEntry(1, QStringLiteral("Годишен")), QString());
    EXPECT_EQ(inFile(), QStringLiteral("Нов 1=n,Годишен=n"));
    EXPECT_TRUE(model::fromWindows1251(testfiles::readAll(ini)).startsWith(QStringLiteral("[Common]\r\nKeep=1\r\n")));

    // A list that cannot be written is said when it changes, and the period stays listed.
    QFile::remove(ini);
    // A folder takes the file's place, so every later attempt to write the list fails.
    QDir(root.path()).mkdir(QStringLiteral("TarselX.ini"));
    prompter.shown.clear();
    chooser->setNewPeriodDialog([](model::PeriodList &dirs) {
        dirs.entries.push_back({QStringLiteral("Трети"), QStringLiteral("t")});
        return true;
    });
    // The new period is still listed (3 rows), and exactly one message is shown, naming the file
    // that could not be written.
    chooser->acAddExecute();
    EXPECT_EQ(chooser->vst()->topLevelItemCount(), 3);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_TRUE(prompter.shown[0].text.contains(QStringLiteral("TarselX.ini"))) << prompter.shown[0].text.toStdString();
}

// After "Добавяне" the list has the keyboard again, on the new period, though another
// window (the unpacking progress of "Настройки от файл") had it last: Enter chooses it.
TEST_F(PeriodChooser, AfterAddingTheKeyboardIsInTheListOnTheNewPeriod)
{
    // The file lists B before A, so the sort set below is what puts A first.
    testfiles::writeAll(ini, "[DataFolders]\r\nB=2\r\nA=1\r\n");
    auto chooser = open();
    chooser->show();
    chooser->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(chooser.get()));
    chooser->vst()->setSortingEnabled(true);
    chooser->vst()->sortByColumn(0, Qt::AscendingOrder);
    // The dialog takes the keyboard away by opening and activating another window before it adds
    // "AA".
    chooser->setNewPeriodDialog([](model::PeriodList &dirs) {
        QDialog unpacking;
        unpacking.show();
        unpacking.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&unpacking));
        // "AA" sorts between A and B, so the current item has to be found by its name rather than
        // by its position.
        dirs.entries.push_back({QStringLiteral("AA"), QStringLiteral("new")});
        return true;
    });
    chooser->acAddExecute();
    EXPECT_TRUE(QTest::qWaitForWindowActive(chooser.get()));
    EXPECT_EQ(QApplication::focusWidget(), chooser->vst());
    ASSERT_NE(chooser->vst()->currentItem(), nullptr);
    EXPECT_EQ(chooser->vst()->currentItem()->text(0), QStringLiteral("AA"));
    EXPECT_TRUE(chooser->action(QStringLiteral("acChoose"))->isEnabled());
    // Enter in the list chooses the current period and accepts the dialog.
    QTest::keyClick(chooser->vst(), Qt::Key_Return);
    EXPECT_EQ(chooser->result(), QDialog::Accepted);
    EXPECT_EQ(chooser->PeriodName(), QStringLiteral("AA"));
}

// The names are sorted by their character codes, as the list has always sorted them:
// capitals before small letters, Latin before Cyrillic, whatever the user's language.
TEST_F(PeriodChooser, SortingComparesTheCharacterCodes)
{
    // A language whose own order differs from the codes' order.
    const QLocale before;
    // Bulgarian is made the default locale for this test only; the previous locale is restored at
    // the end.
    QLocale::setDefault(QLocale(QLocale::Bulgarian, QLocale::Bulgaria));
    // Both columns hold the same five characters, so one order holds for each: '1' (0x31), 'Y'
    // (0x59), 'x' (0x78), 'Ж' (U+0416), 'я' (U+044F) gives "1YxЖя".
    testfiles::writeAll(ini, model::toWindows1251(QStringLiteral(
                                 "[DataFolders]\r\nя=Y\r\nx=я\r\nY=x\r\nЖ=1\r\n1=Ж\r\n")));
    auto chooser = open();
    chooser->vst()->setSortingEnabled(true);
    for (const int column : {0, 1}) {
        chooser->vst()->sortByColumn(column, Qt::AscendingOrder);
        QString shown;
        for (int i = 0; i < chooser->vst()->topLevelItemCount(); ++i)
            shown += chooser->vst()->topLevelItem(i)->text(column);
        EXPECT_EQ(shown, QStringLiteral("1YxЖя")) << column;
    }
    QLocale::setDefault(before);
}

// Also after "Добавяне": refilling the list turned sorting off again, and with it the
// header's clicks, so on a fresh install the header did nothing once a period was added.
TEST_F(PeriodChooser, AHeaderClickSortsEvenBeforeASortWasEverStored)
{
    const auto shown = [](QTreeWidget *list, int column) {
        QString s;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            s += list->topLevelItem(i)->text(column);
        return s;
    };
    // Clicks the middle of the header section of the given column.
    const auto clickHeader = [](QTreeWidget *list, int column) {
        QHeaderView *header = list->header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    struct Case {
        int column;
        int clicks;
        bool addFirst; // a period "D" in folder "0" is added before the clicks
        const char *names; // first column, top to bottom
        int storedDirection;
    };
    // The file order is B(2), C(1), A(3). One click on the name column gives ABC; one click on the
    // folder column sorts the folders up, giving CBA; a second click sorts them down, giving ABC,
    // with direction 1 stored. With D in folder "0" added, ABCD comes out both ways.
    for (const Case c : {Case{0, 1, false, "ABC", 0}, Case{1, 1, false, "CBA", 0}, Case{1, 2, false, "ABC", 1},
                         Case{0, 1, true, "ABCD", 0}, Case{1, 2, true, "ABCD", 1}}) {
        testfiles::writeAll(ini, "[DataFolders]\r\nB=2\r\nC=1\r\nA=3\r\n");
        // A new storage for each case, so no sort was ever stored before the clicks.
        model::AppStorage fresh;
        {
            app::TChoosePeriod chooser(root.path(), &fresh, &prompter);
            chooser.show();
            // Nothing sorts the list before a click: it keeps the file's order.
            EXPECT_EQ(shown(chooser.vst(), 0), QStringLiteral("BCA")) << "the file's order before any click";
            if (c.addFirst) {
                chooser.setNewPeriodDialog([](model::PeriodList &dirs) {
                    dirs.entries.push_back({QStringLiteral("D"), QStringLiteral("0")});
                    return true;
                });
                chooser.acAddExecute();
                EXPECT_EQ(shown(chooser.vst(), 0), QStringLiteral("BCAD"));
            }
            for (int i = 0; i < c.clicks; ++i)
                clickHeader(chooser.vst(), c.column);
            EXPECT_EQ(shown(chooser.vst(), 0), QLatin1String(c.names)) << c.column << " " << c.clicks << " " << c.addFirst;
            EXPECT_TRUE(chooser.vst()->header()->isSortIndicatorShown());
        }
        // The sort from the clicks is stored by the time the chooser is destroyed.
        EXPECT_EQ(fresh.readInteger(QStringLiteral("ChoosePeriod\\SortColumn"), -1), c.column);
        EXPECT_EQ(fresh.readInteger(QStringLiteral("ChoosePeriod\\SortDirection"), 0), c.storedDirection);
    }
}

// The list of settings comes down only when asked for; until then the window says how.
TEST(InternetInfoFile, AnEmptyListSaysToPressRefresh)
{
    apptest::ensureApplication();
    QTemporaryDir root;
    apptest::ScriptedPrompter prompter;
    // The chooser is built on an empty root, so no list of settings is available and the hint has
    // to show.
    app::TInternetInfoFile dialog(root.path(), &prompter, nullptr, nullptr);
    dialog.show();
    const QLabel *hint = dialog.findChild<QLabel *>(QStringLiteral("lHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QStringLiteral("Натиснете „Обновяване“, за да се изтегли списъкът с настройки."));
}

TEST(NewPeriod, ChecksTheInputInOrderAndCreatesOrCopiesTheFolder)
{
    apptest::ensureApplication();
    QTemporaryDir root;
    // The source period holds a file in a subfolder, "left" is a folder that already exists, and
    // "blocked" is a plain file where a folder would go.
    QDir(root.path()).mkpath(QStringLiteral("2015/sub"));
    testfiles::writeAll(root.filePath(QStringLiteral("2015/sub/TarselX.dat")), "settings");
    QDir(root.path()).mkpath(QStringLiteral("left"));
    testfiles::writeAll(root.filePath(QStringLiteral("blocked")), "a file, not a folder");
    model::PeriodList dirs;
    dirs.entries = {{QStringLiteral("Отчет 2015"), QStringLiteral("2015")}};
    struct Case {
        QString name, dir;
        enum { None, Empty, Copy } choice;
        QString expected;
    };
    // The cases run in this order on the same list. Each one shows which check comes first: a name
    // of blanks only before an empty folder, then a name differing only in case, a folder another
    // period uses, a folder given with a path, copying into an existing folder, characters outside
    // Windows-1251 in the name and then in the folder, and no choice made. An empty period may
    // reuse the existing "left".
    const Case cases[] = {
        {QStringLiteral("  "), QStringLiteral("x"), Case::Empty, QStringLiteral("Не е въведено наименование")},
        {QStringLiteral("Нов"), QStringLiteral(" "), Case::Empty, QStringLiteral("Не е въведена директория")},
        {QStringLiteral("отчет 2015"), QStringLiteral("x"), Case::Empty,
         QStringLiteral("Отчет с такова наименование вече съществува.")},
        {QStringLiteral("Нов"), QStringLiteral("2015"), Case::Empty,
         QStringLiteral("Директория с такова име вече се използва")},
        {QStringLiteral("Нов"), QStringLiteral("../x"), Case::Empty,
         QStringLiteral("Директорията трябва да е име на папка, без път.")},
        {QStringLiteral("Нов"), QStringLiteral("left"), Case::Copy, QStringLiteral("Съществува директория с такова име.")},
        // TarselX.ini is Windows-1251: "Тест ѝ" in "fü" came back as "Тест ?" in a new folder "f?"
        {QStringLiteral("Тест ѝ"), QStringLiteral("x"), Case::Empty,
         QStringLiteral("Наименование: знакът „ѝ“ липсва в кодовата таблица Windows-1251, в която се записва, и при "
                        "следващото отваряне би се показал като „?“. Заменете го с друг знак.")},
        {QStringLiteral("Тест"), QStringLiteral("fü"), Case::Empty,
         QStringLiteral("Директория: знакът „ü“ липсва в кодовата таблица Windows-1251, в която се записва, и при "
                        "следващото отваряне би се показал като „?“. Заменете го с друг знак.")},
        {QStringLiteral("Нов"), QStringLiteral("x"), Case::None, QStringLiteral("Не намерен информационния файл.")},
        {QStringLiteral("Празен"), QStringLiteral("left"), Case::Empty, QString()},
        // a file stands where the folder should: the period is not added
        {QStringLiteral("Блокиран"), QStringLiteral("blocked"), Case::Empty,
         QStringLiteral("Папката %1 не може да бъде създадена.").arg(root.filePath(QStringLiteral("blocked")))},
        {QStringLiteral("Копие"), QStringLiteral("2016"), Case::Copy, QString()},
    };
    for (const Case &c : cases) {
        // A new dialog for each case on the same list; each case that is accepted appends to it,
        // so later duplicate checks see it.
        app::TNewPeriod dialog(dirs, root.path(), nullptr);
        apptest::fillNewPeriod(dialog, c.name, c.dir,
                               c.choice == Case::None ? nullptr : c.choice == Case::Empty ? "rbEmpty" : "rbCopy");
        EXPECT_EQ(dialog.acOkExecute(), c.expected) << c.name.toStdString() << " " << c.dir.toStdString();
    }
    // Only "Празен" and "Копие" were added after the original entry, in that order.
    ASSERT_EQ(dirs.entries.size(), 3);
    EXPECT_EQ(dirs.entries[1], (model::PeriodEntry{QStringLiteral("Празен"), QStringLiteral("left")}));
    // The refused "fü" left no folder behind: the character check runs before anything is created.
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("fü"))));
    // Copying takes the whole tree, subfolders included.
    EXPECT_EQ(testfiles::readAll(root.filePath(QStringLiteral("2016/sub/TarselX.dat"))), QByteArray("settings"));
    app::TNewPeriod fresh(dirs, root.path(), nullptr);
    // A fresh dialog offers the file option but does not pick it.
    EXPECT_TRUE(fresh.findChild<QRadioButton *>(QStringLiteral("rbFile"))->isEnabled());
    EXPECT_FALSE(fresh.findChild<QRadioButton *>(QStringLiteral("rbFile"))->isChecked());
}

// A named pipe left in a period's folder is not a settings file: copying the period
// refuses it at once (before, the copy waited for a writer forever), copies the rest and
// says the settings were not copied; the period is not added.
TEST(NewPeriod, APipeInThePeriodCopiedIsRefusedWithoutWaiting)
{
    apptest::ensureApplication();
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("2015/sub"));
    // The regular settings file sits at the top of the period, and the pipe is in a subfolder.
    testfiles::writeAll(root.filePath(QStringLiteral("2015/TarselX.dat")), "settings");
    const QString pipe = root.filePath(QStringLiteral("2015/sub/TSCheck.dat"));
    // Creates the named pipe with owner read and write only; the test stops if the pipe cannot be
    // made.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    model::PeriodList dirs;
    dirs.entries = {{QStringLiteral("Отчет 2015"), QStringLiteral("2015")}};

    app::TNewPeriod dialog(dirs, root.path(), nullptr);
    apptest::fillNewPeriod(dialog, QStringLiteral("Копие"), QStringLiteral("2016"), "rbCopy");
    // The watchdog is set up on the pipe before the copy starts; finished() afterwards shows that
    // acOkExecute came back rather than blocking on the pipe.
    testbounded::PipeWatchdog watchdog({pipe}, 5);
    const QString problem = dialog.acOkExecute();
    EXPECT_TRUE(watchdog.finished());
    // The message names the target folder, even though the rest of the tree was copied.
    EXPECT_EQ(problem, QStringLiteral("Настройките не могат да бъдат копирани в %1").arg(root.filePath(QStringLiteral("2016"))));
    // The failed copy does not add the period.
    EXPECT_EQ(dirs.entries.size(), 1);
    // Files other than the pipe are still copied, and the pipe itself is not.
    EXPECT_EQ(testfiles::readAll(root.filePath(QStringLiteral("2016/TarselX.dat"))), QByteArray("settings"));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("2016/sub/TSCheck.dat"))));
}

TEST(CorrectFiles, OpeningNeedsAFocusedRowAndTellsAboutAMissingFile)
{
    apptest::ensureApplication();
    QTemporaryDir dir;
    const QString present = dir.filePath(QStringLiteral("a.xls"));
    testfiles::writeAll(present, "x");
    model::TReportFiles files;
    // One report exists on disk; the other names a file that was never written.
    files.AddFile(present).ReportStatus = model::TReportStatus::rsOK;
    files.AddFile(dir.filePath(QStringLiteral("gone.xls"))).ReportStatus = model::TReportStatus::rsErrors;
    apptest::ScriptedPrompter prompter;
    // The opener records the paths it is asked to open, so nothing outside the test is launched.
    apptest::RecordingOpener opener;
    app::TCorrectFiles dialog(files, dir.path(), &prompter, nullptr, &opener);
    QAction *open = dialog.action(QStringLiteral("acOpen"));
    // With no row current, Open is disabled.
    EXPECT_FALSE(open->isEnabled());
    dialog.lv()->setCurrentItem(dialog.lv()->topLevelItem(0));
    ASSERT_TRUE(open->isEnabled());
    open->trigger();
    EXPECT_EQ(opener.opened, QStringList{present});
    dialog.lv()->setCurrentItem(dialog.lv()->topLevelItem(1));
    open->trigger();
    // The missing file never reaches the opener; instead one message starting with "Не е намерен
    // файл:" is shown.
    EXPECT_EQ(opener.opened.size(), 1);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_TRUE(prompter.shown[0].text.startsWith(QStringLiteral("Не е намерен файл:")));
}
