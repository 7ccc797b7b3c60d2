// The comparison dialog, its settings under "CompareForm\" in the application storage,
// the pairing dialog, a run started from the dialog on generated reports, and the main
// window's Ctrl+F5.

#include "model/appstorage.h"
#include "app/comparison/compareform.h"
#include "app/main/resultform.h"
#include "app/main/statusform.h"
#include "app/main/mainwindow.h"
#include "app/comparison/matchfiles.h"
#include "app/shared/twolevelheader.h"
#include "app/main/pathedit.h"
#include "compare/comparereports.h"
#include "compare/messages.h"
#include "model/settings.h"

#include "common/check_fixtures.h"
#include "app_testutil.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QCheckBox>
#include <QDir>
#include <QTextEdit>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

namespace {

using app::TCompareForm;

class CompareFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        apptest::ensureApplication();
        storage.load(dir.filePath("TarselX.xml"));
    }
    std::unique_ptr<TCompareForm> form()
    {
        auto f = std::make_unique<TCompareForm>(
            settings, compare::CompareFolders{.periodDataDir = dir.path() + "/", .resultFolder = dir.path() + "/"},
            &storage, &prompter, &opener);
        f->CompareReports->This().CheckProps().setDataDir("/r1");
        f->LoadProps();
        return f;
    }
    // The main window's context over a program folder, with this test's prompter and opener.
    app::MainContext mainContext(const QString &programFolder)
    {
        app::MainContext context;
        context.programFolder = programFolder;
        context.prompter = &prompter;
        context.opener = &opener;
        return context;
    }

    QTemporaryDir dir;
    model::PeriodSettings settings;
    model::AppStorage storage;
    apptest::ScriptedPrompter prompter;
    apptest::RecordingOpener opener;
};

TEST_F(CompareFormTest, FirstUseShowsThePeriodAndEverySettingIsStoredAndReadBack)
{
    auto f = form();
    EXPECT_EQ(f->edDataDir1->text(), "/r1/");
    EXPECT_TRUE(f->edDataDir1->isReadOnly());
    // This side's rows are spin edits too, only read-only.
    for (QSpinBox *rows : {f->speFirstRow1, f->speLastRow1}) {
        EXPECT_TRUE(rows->isReadOnly());
        EXPECT_NE(rows->buttonSymbols(), QAbstractSpinBox::NoButtons);
    }
    EXPECT_EQ(f->edDataDir2->text(), "");
    // The other side's fields show what the comparison starts with for this period.
    const compare::TSalCheckProps &other = f->CompareReports->Other().CheckProps();
    EXPECT_EQ(f->edSheetName2->text(), other.TBSheet);
    EXPECT_EQ(f->speFirstRow2->value(), other.FirstRow);
    EXPECT_EQ(f->speLastRow2->value(), other.LastRow);
    EXPECT_EQ(f->edOtherRetain->text(), other.RetainSheet);
    EXPECT_TRUE(f->rgCompareType[4]->isChecked());
    EXPECT_TRUE(f->rgMatchFiles[0]->isChecked());
    EXPECT_FALSE(f->chUseRE->isChecked());
    EXPECT_FALSE(f->grData1->isEnabled());
    EXPECT_EQ(f->edRE1->text(), ".*?\\\\?\?(\\d+).*?\\.xls");
    EXPECT_EQ(f->edFileMask->text(), "*.xls*");

    f->edDataDir2->setText("/x/y");
    f->rgCompareType[5]->setChecked(true);
    f->rgMatchFiles[1]->setChecked(true);
    f->chUseRE->setChecked(true);
    EXPECT_TRUE(f->grData1->isEnabled());
    f->edRE2->setText("(\\d+)");
    f->edMatch2->setValue(2);
    f->speFirstRow2->setValue(20);
    f->edFileMask->setText("*.xlsx");
    f->action("acExit")->trigger();

    EXPECT_EQ(storage.readString("CompareForm\\Other\\DataDir", {}), "/x/y/");
    EXPECT_EQ(storage.readInteger("CompareForm\\Both\\CompareType", -1), 5);
    EXPECT_EQ(storage.readInteger("CompareForm\\Both\\MatchFirst", -1), 1);
    EXPECT_EQ(storage.readInteger("CompareForm\\Other\\CheckSal", -1), 1); // turnover
    EXPECT_FALSE(storage.readBool("CompareForm\\Both\\CheckRetain", true));
    EXPECT_TRUE(storage.readBool("CompareForm\\RE\\UseRE", false));
    EXPECT_EQ(storage.readInteger("CompareForm\\RE\\Match2", -1), 2);
    EXPECT_EQ(storage.readInteger("CompareForm\\Other\\FirstRow", -1), 20);
    EXPECT_EQ(storage.readString("CompareForm\\Both\\FileMask", {}), "*.xlsx");
    EXPECT_EQ(f->CompareReports->Other().RE, "(\\d+)");
    EXPECT_EQ(f->CompareReports->CompareType, compare::TCompareType::ctOBOB);

    // closing with the close box after editing keeps what was stored
    auto g = form();
    EXPECT_EQ(g->edDataDir2->text(), "/x/y/");
    EXPECT_TRUE(g->rgCompareType[5]->isChecked());
    EXPECT_TRUE(g->rgMatchFiles[1]->isChecked());
    EXPECT_TRUE(g->grData2->isEnabled());
    EXPECT_EQ(g->edMatch2->value(), 2);
    g->edFileMask->setText("*.xls");
    g->close();
    EXPECT_EQ(storage.readString("CompareForm\\Both\\FileMask", {}), "*.xlsx");
    // the mask's button puts the default back
    g->btFileMask->click();
    EXPECT_EQ(g->edFileMask->text(), "*.xls*");
    // the actions' shortcuts and the placement live under the dialog's path too
    g->action("acCompare")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    g.reset();
    EXPECT_TRUE(storage.hasValue("CompareForm\\kwCustomizeActionList1\\acCompare\\Shortcut"));
    EXPECT_TRUE(storage.hasValue("CompareForm\\Width"));
}

TEST_F(CompareFormTest, PairingDialogEditsGoStraightIntoThePairing)
{
    compare::TCompareReports reports(settings, compare::Backend::Excel, {});
    reports.This().CheckProps().setDataDir("/r1");
    reports.Other().CheckProps().setDataDir("/r2");
    reports.This().AddFile("/r1/a.xls", "А");
    reports.This().AddFile("/r1/b.xls", "Б");
    reports.This().AddFile("/r1/c.xls", "В");
    reports.Other().AddFile("/r2/a.xls", "А");
    reports.Other().AddFile("/r2/b.xls", "Б");
    reports.GetThis();
    app::TFormMatchFiles dialog(reports);
    QTableWidget *grid = dialog.DBGridEh1();
    EXPECT_EQ(dialog.footerText(), "3");
    EXPECT_EQ(grid->item(2, app::TFormMatchFiles::ThisActive)->checkState(), Qt::Unchecked);
    EXPECT_EQ(dialog.partnerBox(1, app::TFormMatchFiles::OtherFile)->currentText(), "b.xls");
    EXPECT_EQ(dialog.partnerBox(2, app::TFormMatchFiles::OtherName)->currentText(), "<няма>");

    emit dialog.partnerBox(0, app::TFormMatchFiles::OtherName)->activated(0); // "<няма>"
    EXPECT_EQ(reports.MatchFiles.Items[0], nullptr);
    EXPECT_FALSE(reports.This().List[0]->Active);
    EXPECT_EQ(grid->item(0, app::TFormMatchFiles::ThisActive)->checkState(), Qt::Unchecked);

    emit dialog.partnerBox(2, app::TFormMatchFiles::OtherFile)->activated(1); // a.xls of side 2
    EXPECT_EQ(reports.MatchFiles.Items[2], reports.Other().List[0].get());
    EXPECT_TRUE(reports.This().List[2]->Active);
    EXPECT_EQ(dialog.partnerBox(2, app::TFormMatchFiles::OtherName)->currentText(), "А");

    grid->item(1, app::TFormMatchFiles::ThisActive)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(reports.This().List[1]->Active);
    dialog.action("acSelectAll")->trigger();
    EXPECT_FALSE(reports.This().List[0]->Active);
    EXPECT_TRUE(reports.This().List[1]->Active);
    EXPECT_TRUE(reports.This().List[2]->Active);
    dialog.action("acSelectNone")->trigger();
    EXPECT_FALSE(reports.This().List[2]->Active);
    EXPECT_EQ(grid->item(2, app::TFormMatchFiles::ThisActive)->checkState(), Qt::Unchecked);
}

// The report's name and file are title buttons that sort the rows (by name when the
// window opens); a sorted row still speaks of its own report: a partner chosen, a
// drop-down left open while the rows move, "Всички" and "Никои" all reach the report
// the row shows. Other titles do not sort.
TEST_F(CompareFormTest, SortingThePairingGridKeepsEveryRowWithItsReport)
{
    compare::TCompareReports reports(settings, compare::Backend::Excel, {});
    reports.This().CheckProps().setDataDir("/r1");
    reports.Other().CheckProps().setDataDir("/r2");
    reports.This().AddFile("/r1/b.xls", "В");
    reports.This().AddFile("/r1/c.xls", "А");
    reports.This().AddFile("/r1/a.xls", "Б");
    reports.Other().AddFile("/r2/a.xls", "Б");
    reports.Other().AddFile("/r2/z.xls", "Я");
    reports.GetThis();
    ASSERT_EQ(reports.MatchFiles.Items, (std::vector<compare::TReportFile *>{nullptr, nullptr, reports.Other().List[0].get()}));
    app::TFormMatchFiles dialog(reports);
    dialog.show();
    using M = app::TFormMatchFiles;
    QTableWidget *grid = dialog.DBGridEh1();
    QHeaderView *header = grid->horizontalHeader();
    const auto column = [&](M::Column c) {
        QStringList texts;
        for (int row = 0; row < grid->rowCount(); ++row)
            texts << grid->item(row, c)->text();
        return texts;
    };
    const auto clickTitle = [&](M::Column c, bool upper = false) {
        const int x = header->sectionViewportPosition(c) + header->sectionSize(c) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, upper ? header->height() / 4 : header->height() * 3 / 4));
    };
    // Each row's tick and partner against the report of its name.
    const auto expectRowsShowTheirReports = [&] {
        for (int row = 0; row < grid->rowCount(); ++row) {
            const QString name = grid->item(row, M::ThisName)->text();
            const auto &list = reports.This().List;
            const auto it = std::find_if(list.begin(), list.end(), [&](const auto &file) { return file->OrgName == name; });
            ASSERT_NE(it, list.end());
            const size_t id = static_cast<size_t>(it - list.begin());
            const compare::TReportFile *partner = reports.MatchFiles.Items[id];
            EXPECT_EQ(grid->item(row, M::ThisFile)->text(), (*it)->relativeName()) << row;
            EXPECT_EQ(grid->item(row, M::OtherName)->text(), partner ? partner->OrgName : QStringLiteral("<няма>")) << row;
            EXPECT_EQ(grid->item(row, M::ThisActive)->checkState() == Qt::Checked, (*it)->Active) << row;
        }
    };

    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), M::ThisName);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(column(M::ThisName), QStringList({"А", "Б", "В"}));
    clickTitle(M::ThisName);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    ASSERT_EQ(column(M::ThisName), QStringList({"В", "Б", "А"}));
    expectRowsShowTheirReports();

    dialog.choosePartner(0, 1); // "В" (b.xls) with z.xls
    EXPECT_EQ(reports.MatchFiles.Items[0], reports.Other().List[1].get());
    EXPECT_TRUE(reports.This().List[0]->Active);
    EXPECT_EQ(reports.MatchFiles.Items[1], nullptr);
    EXPECT_EQ(reports.MatchFiles.Items[2], reports.Other().List[0].get());
    EXPECT_EQ(grid->item(0, M::OtherName)->text(), "Я");

    // a drop-down open on "А" (c.xls) while the rows are sorted by file
    QComboBox *box = dialog.partnerBox(2, M::OtherFile);
    clickTitle(M::ThisFile);
    EXPECT_EQ(header->sortIndicatorSection(), M::ThisFile);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    ASSERT_EQ(column(M::ThisFile), QStringList({"a.xls", "b.xls", "c.xls"}));
    emit box->activated(1); // a.xls of side 2
    EXPECT_EQ(reports.MatchFiles.Items[1], reports.Other().List[0].get());
    EXPECT_EQ(reports.MatchFiles.Items[2], reports.Other().List[0].get());
    dialog.choosePartner(0, -1); // "Б" (a.xls) loses its partner
    EXPECT_EQ(reports.MatchFiles.Items[2], nullptr);
    EXPECT_FALSE(reports.This().List[2]->Active);
    expectRowsShowTheirReports();

    dialog.action("acSelectAll")->trigger();
    EXPECT_TRUE(reports.This().List[0]->Active);
    EXPECT_TRUE(reports.This().List[1]->Active);
    EXPECT_FALSE(reports.This().List[2]->Active);
    expectRowsShowTheirReports();
    grid->item(1, M::ThisActive)->setCheckState(Qt::Unchecked); // b.xls, "В"
    EXPECT_FALSE(reports.This().List[0]->Active);
    EXPECT_TRUE(reports.This().List[1]->Active);
    dialog.action("acSelectNone")->trigger();
    for (const auto &file : reports.This().List)
        EXPECT_FALSE(file->Active) << file->OrgName.toStdString();
    expectRowsShowTheirReports();

    // the partners' titles and the shared upper title are no buttons
    for (const auto &[title, upper] : {std::pair{M::OtherName, false}, std::pair{M::OtherFile, false}, std::pair{M::ThisName, true}}) {
        clickTitle(title, upper);
        EXPECT_EQ(header->sortIndicatorSection(), M::ThisFile) << title;
        EXPECT_EQ(column(M::ThisFile), QStringList({"a.xls", "b.xls", "c.xls"})) << title;
    }
}

// The sort indicator is drawn in the sorted column's own title, not elsewhere.
TEST_F(CompareFormTest, ThePairingGridShowsItsSortIndicatorInTheSortedTitle)
{
    compare::TCompareReports reports(settings, compare::Backend::Excel, {});
    apptest::pairTwoOfOne(reports);
    app::TFormMatchFiles dialog(reports);
    dialog.show();
    using M = app::TFormMatchFiles;
    QHeaderView *header = dialog.DBGridEh1()->horizontalHeader();
    for (M::Column sorted : {M::ThisName, M::ThisFile}) {
        SCOPED_TRACE(sorted);
        header->setSortIndicator(sorted, Qt::DescendingOrder);
        header->setSortIndicatorShown(true);
        const QImage with = header->grab().toImage();
        header->setSortIndicatorShown(false);
        const QImage without = header->grab().toImage();
        header->setSortIndicatorShown(true);
        ASSERT_EQ(with.size(), without.size());
        const qreal scale = with.devicePixelRatio();
        std::map<int, int> changed; // per column
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (std::abs(qGray(with.pixel(x, y)) - qGray(without.pixel(x, y))) >= 48)
                    ++changed[header->logicalIndexAt(int(x / scale))];
        EXPECT_GE(changed[sorted], 8);
        EXPECT_EQ(changed.size(), 1u) << "only the sorted title changes";
    }
}

// Partners' files whose long names differ only at their ends are told apart in the grid:
// a name too long for its cell is cut in the middle, not at its end.
TEST_F(CompareFormTest, APartnersLongNameIsCutInTheMiddle)
{
    compare::TCompareReports reports(settings, compare::Backend::Excel, {});
    reports.This().CheckProps().setDataDir("/r1");
    reports.Other().CheckProps().setDataDir("/r2");
    reports.This().AddFile("/r1/a.xls", "А");
    reports.This().AddFile("/r1/b.xls", "Б");
    const QString stem = QStringLiteral("/r2/Общинска администрация на град Пример, годишен отчет за дейността ");
    reports.Other().AddFile(stem + "1.xls", "Община с много дълго име на организацията, част първа");
    reports.Other().AddFile(stem + "2.xls", "Община с много дълго име на организацията, част втора");
    reports.GetThis();
    app::TFormMatchFiles dialog(reports);
    dialog.show();
    dialog.choosePartner(0, 0);
    dialog.choosePartner(1, 1);
    QTableWidget *grid = dialog.DBGridEh1();
    grid->clearSelection();
    grid->setCurrentIndex(QModelIndex());
    using M = app::TFormMatchFiles;
    for (M::Column column : {M::OtherName, M::OtherFile}) {
        SCOPED_TRACE(column);
        const auto cell = [&](int row) {
            return grid->viewport()->grab(grid->visualRect(grid->model()->index(row, column))).toImage();
        };
        EXPECT_FALSE(cell(0) == cell(1)) << "the two partners look alike";
    }
}

// The number of rows stands in the footer row under "Име", also when the grid is
// scrolled sideways.
TEST_F(CompareFormTest, ThePairingGridCountsItsRowsUnderTheName)
{
    compare::TCompareReports reports(settings, compare::Backend::Excel, {});
    apptest::pairTwoOfOne(reports);
    app::TFormMatchFiles dialog(reports);
    dialog.resize(520, 300);
    dialog.show();
    QTableWidget *grid = dialog.DBGridEh1();
    const QHeaderView *header = grid->horizontalHeader();
    EXPECT_EQ(dialog.footerText(), "2");
    const QLabel *count = nullptr;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        if (label->isVisible() && label->text() == dialog.footerText())
            count = label;
    ASSERT_NE(count, nullptr);
    const auto expectUnderTheName = [&] {
        const QRect cell(count->mapTo(&dialog, QPoint()), count->size());
        const QPoint title = header->viewport()->mapTo(&dialog, QPoint(header->sectionViewportPosition(app::TFormMatchFiles::ThisName), 0));
        EXPECT_EQ(cell.left(), title.x());
        EXPECT_EQ(cell.width(), header->sectionSize(app::TFormMatchFiles::ThisName));
        const int gridBottom = grid->mapTo(&dialog, QPoint(0, grid->height())).y();
        EXPECT_GE(cell.top(), gridBottom);
        EXPECT_LE(cell.top() - gridBottom, 4);
    };
    expectUnderTheName();
    ASSERT_GT(grid->horizontalScrollBar()->maximum(), 0);
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    expectUnderTheName();
}

// The pairing grid as its layout wants it: a 16 px "активен" column titled upwards, one
// upper title over the two columns that share it, titles that do not turn bold (and so
// get cut) when a row is selected, a click anywhere in the narrow cell ticking it, and
// partner lists that drop down 250 px wide under their title.
TEST_F(CompareFormTest, ThePairingGridHasItsTitlesWidthsAndTitledDropDowns)
{
    compare::TCompareReports reports(settings, compare::Backend::Excel, {});
    apptest::pairTwoOfOne(reports);
    app::TFormMatchFiles dialog(reports);
    dialog.show();
    QTableWidget *grid = dialog.DBGridEh1();
    auto *header = qobject_cast<app::TwoLevelHeader *>(grid->horizontalHeader());
    ASSERT_NE(header, nullptr);
    using M = app::TFormMatchFiles;
    const std::pair<M::Column, int> widths[] = {{M::ThisActive, 16}, {M::ThisName, 143}, {M::ThisFile, 210}, {M::OtherName, 173}};
    for (const auto &[column, width] : widths)
        EXPECT_EQ(header->sectionSize(column), width) << column;
    EXPECT_TRUE(header->verticalTitle(M::ThisActive));
    EXPECT_EQ(header->lowerTitle(M::ThisActive), "активен");
    EXPECT_EQ(header->upperTitle(M::ThisActive), "");
    EXPECT_EQ(header->upperSpan(M::ThisActive), std::make_pair(int(M::ThisActive), int(M::ThisActive)));
    EXPECT_EQ(header->upperSpan(M::ThisFile), std::make_pair(int(M::ThisName), int(M::ThisFile)));
    EXPECT_EQ(header->upperSpan(M::OtherName), std::make_pair(int(M::OtherName), int(M::OtherFile)));
    EXPECT_EQ(header->upperTitle(M::OtherFile), "Сравнение с отчети");
    EXPECT_EQ(header->lowerTitle(M::OtherFile), "Файл");
    grid->selectRow(1);
    EXPECT_FALSE(header->highlightSections());
    EXPECT_FALSE(grid->verticalHeader()->highlightSections());

    ASSERT_EQ(grid->item(0, M::ThisActive)->checkState(), Qt::Checked);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, M::ThisActive)).center());
    EXPECT_EQ(grid->item(0, M::ThisActive)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(reports.This().List[0]->Active);

    for (const auto &[column, title] : {std::pair{M::OtherName, "Име"}, std::pair{M::OtherFile, "Файл"}}) {
        QComboBox *box = dialog.partnerBox(1, column);
        box->showPopup();
        auto *list = qobject_cast<QTreeView *>(box->view());
        ASSERT_NE(list, nullptr) << title;
        EXPECT_FALSE(list->isHeaderHidden());
        EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), title);
        EXPECT_GE(list->window()->width(), 250) << title;
        EXPECT_EQ(box->count(), 2);
        EXPECT_EQ(box->itemText(0), "<няма>");
        box->hidePopup();
    }
}

// A pairing window of thousands of reports is up at once and paints as fast as a small
// one: a drop-down is made only for the cell being edited, never two for every row (9,000
// reports made 18,000 of them, and the window stood still for many seconds).
TEST_F(CompareFormTest, ThePairingWindowMakesADropDownOnlyForTheCellEdited)
{
    compare::TCompareReports reports(settings, compare::Backend::Excel, {});
    reports.This().CheckProps().setDataDir("/r1");
    reports.Other().CheckProps().setDataDir("/r2");
    for (int i = 0; i < 3000; ++i)
        reports.This().AddFile(QStringLiteral("/r1/%1.xls").arg(i), QStringLiteral("Община %1").arg(i, 4, 10, QChar(u'0')));
    for (int i = 0; i < 1000; ++i)
        reports.Other().AddFile(QStringLiteral("/r2/%1.xls").arg(3 * i), QStringLiteral("Община %1").arg(3 * i, 4, 10, QChar(u'0')));
    reports.GetThis();
    app::TFormMatchFiles dialog(reports);
    dialog.show();
    QTableWidget *grid = dialog.DBGridEh1();
    EXPECT_TRUE(dialog.findChildren<QComboBox *>().isEmpty());
    // what the closed drop-downs show (the rows sorted by name are in list order)
    using M = app::TFormMatchFiles;
    EXPECT_EQ(grid->item(3, M::OtherName)->text(), "Община 0003");
    EXPECT_EQ(grid->item(3, M::OtherFile)->text(), "3.xls");
    EXPECT_EQ(grid->item(4, M::OtherName)->text(), "<няма>");

    // a click on a partner cell drops its list down; the choice goes into the pairing
    const QRect cell = grid->visualItemRect(grid->item(1, M::OtherFile));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    const QList<QComboBox *> boxes = dialog.findChildren<QComboBox *>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0]->view()->isVisible());
    EXPECT_EQ(boxes[0]->currentText(), "<няма>");
    boxes[0]->hidePopup();
    emit boxes[0]->activated(2); // 3.xls of side 2
    EXPECT_EQ(reports.MatchFiles.Items[1], reports.Other().List[1].get());
    EXPECT_EQ(grid->item(1, M::OtherName)->text(), "Община 0003");
    EXPECT_EQ(grid->item(1, M::ThisActive)->checkState(), Qt::Checked);
}

const char *const kSide = R"json([
 {"file": "a.xlsx", "org": "Община А"},
 {"file": "b.xls", "writer": "xlwt", "org": "Община Б", "cells": [["TRIAL-BALANCE", "O15", 1]]},
 {"file": "broken.xls", "writer": "raw", "bytes": "not a workbook"}
])json";

TEST_F(CompareFormTest, CompareRunsFromTheDialogAndAnErrorKeepsItOpen)
{
    const QString reports = testfixtures::reportFolder(kSide);
    settings.DataReader = model::TTxDataReader::drNativeExcel;
    auto f = form();
    f->CompareReports->This().CheckProps().setDataDir(reports);
    bool paired = false;
    f->setWindows({.matchFiles = [&](compare::TCompareReports &) { return paired = true; }, .browse = {}});

    f->edDataDir2->setText(dir.filePath("none"));
    f->action("acCompare")->trigger();
    EXPECT_FALSE(paired);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("Не е намерена директория:\r\n") + dir.filePath("none/")});
    EXPECT_NE(f->result(), QDialog::Accepted);

    f->edDataDir2->setText(reports);
    apptest::ModalCloser closer;
    f->action("acCompare")->trigger();
    EXPECT_TRUE(paired);
    // the rejected files, then the results naming the saved workbook
    EXPECT_EQ(closer.titles, (QStringList{"Грешни файлове", "Сравнение"}));
    EXPECT_TRUE(app::GetResultForm()->reResult()->toPlainText().contains(dir.filePath("CompareSal.xls")));
    EXPECT_EQ(f->result(), QDialog::Accepted);
    EXPECT_EQ(opener.opened, QStringList{dir.filePath("CompareSal.xls")});
    // both sides are the same folder: every pair balances
    ASSERT_EQ(f->CompareReports->ReportPairs.size(), 2u);
    EXPECT_TRUE(f->CompareReports->ReportPairs[1]->CheckList.empty());
}

// Enter anywhere in the dialog starts "Сравнение", as its default button; "Затваряне" waits
// for its own key.
TEST_F(CompareFormTest, EnterStartsTheComparison)
{
    auto f = form();
    f->show();
    for (QWidget *field : std::initializer_list<QWidget *>{f->edDataDir2, f->edFileMask}) {
        prompter.shown.clear();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        // The run's first step: the folder of this side ("/r1") is looked for.
        EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("Не е намерена директория:\r\n/r1/")})
            << field->metaObject()->className();
        EXPECT_TRUE(f->isVisible());
    }
}

// The run is modal and cannot be interrupted: while it goes on (here while its pairing
// dialog is up) neither the close box nor Esc takes the window away, and the main window
// stays locked. Its results come under the comparison's title even when another run
// captioned the shared result window in between.
TEST_F(CompareFormTest, TheWindowStaysWhileItsRunGoesOnAndShowsTheResultsUnderItsTitle)
{
    const QString reports = testfixtures::reportFolder(kSide);
    settings.DataReader = model::TTxDataReader::drNativeExcel;
    auto f = form();
    f->CompareReports->This().CheckProps().setDataDir(reports);
    f->edDataDir2->setText(reports);
    f->show();
    bool stayedOnClose = false, stayedOnEscape = false;
    f->setWindows({.matchFiles =
                       [&](compare::TCompareReports &) {
                           EXPECT_TRUE(f->running());
                           f->close();
                           stayedOnClose = f->isVisible();
                           QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                           QApplication::sendEvent(f.get(), &escape);
                           stayedOnEscape = f->isVisible();
                           app::GetResultForm()->SetCaption(QStringLiteral("Обединяване на данните"));
                           return true;
                       },
                   .browse = {}});
    apptest::ModalCloser closer;
    f->action("acCompare")->trigger();
    EXPECT_TRUE(stayedOnClose);
    EXPECT_TRUE(stayedOnEscape);
    EXPECT_FALSE(f->running());
    EXPECT_EQ(f->result(), QDialog::Accepted);
    EXPECT_EQ(closer.titles, (QStringList{"Грешни файлове", "Сравнение"}));

    // Once the run is over the close box closes it again.
    f->show();
    f->close();
    EXPECT_FALSE(f->isVisible());
}

// The comparison's status window stays with the run from the scan to the last result
// and can stop it: "Прекъсване" asks "Да се прекъсне ли обработката?"; "Да" ends the run
// at its next step with nothing written, "Не" lets it go on to its results.
TEST_F(CompareFormTest, TheStatusWindowStopsTheRunOnYesAndLetsItGoOnOnNo)
{
    const QString reports = testfixtures::reportFolder(kSide);
    settings.DataReader = model::TTxDataReader::drNativeExcel;
    const QString result = dir.filePath("CompareSal.xls");
    for (const auto answer : {model::Prompter::Answer::Yes, model::Prompter::Answer::No}) {
        SCOPED_TRACE(answer == model::Prompter::Answer::Yes ? "Да" : "Не");
        prompter.shown.clear();
        prompter.answers = {answer};
        opener.opened.clear();
        auto f = form();
        f->CompareReports->This().CheckProps().setDataDir(reports);
        f->edDataDir2->setText(reports);
        bool askedWithButton = false;
        f->setWindows({.matchFiles =
                           [&](compare::TCompareReports &) {
                               auto *status = f->findChild<app::TStatusForm *>();
                               EXPECT_NE(status, nullptr);
                               if (!status)
                                   return true;
                               askedWithButton = status->cancelButton()->isVisibleTo(status);
                               status->cancelButton()->click();
                               return true;
                           },
                       .browse = {}});
        apptest::ModalCloser closer;
        f->action("acCompare")->trigger();
        EXPECT_TRUE(askedWithButton);
        const bool stopped = answer == model::Prompter::Answer::Yes;
        QStringList told{QStringLiteral("Да се прекъсне ли обработката?")};
        if (stopped)
            told << QStringLiteral("Сравнението е прекъснато. Резултатите от предишното сравнение са запазени непроменени.");
        EXPECT_EQ(prompter.texts(), told);
        EXPECT_FALSE(f->running());
        EXPECT_EQ(QFile::exists(result), !stopped);
        EXPECT_EQ(opener.opened, stopped ? QStringList() : QStringList{result});
        QFile::remove(result);
    }
}

// Whatever way a run ends, on either back-end, its status window (which stays on top) is
// gone before the run shows anything: the message that no program opens the result, the
// result window, the word that the run was stopped. It stood over them, and its
// "Прекъсване" did nothing.
TEST_F(CompareFormTest, TheStatusWindowIsGoneBeforeAnythingTheRunShows)
{
    const QString reports = testfixtures::reportFolder(kSide);
    class NoProgram final : public model::DesktopOpener {
    public:
        Result open(const QString &) override { return Result::NoAssociation; }
    } noProgram;
    struct Road {
        const char *name;
        bool stop;            // "Прекъсване" and "Да" while the pairing is shown
        bool cancelPairing;   // nothing to do
        bool resultUnwritable;
        QStringList told;     // the beginnings of the messages shown, in order
        QStringList windows;  // the modal windows shown
    };
    const QString stopQuestion = QStringLiteral("Да се прекъсне ли обработката?");
    const Road roads[] = {
        {"saved, no program for it", false, false, false, {QStringLiteral("Няма асоциирана програма")},
         {"Грешни файлове", "Сравнение"}},
        {"stopped", true, false, false, {stopQuestion, QStringLiteral("Сравнението е прекъснато.")}, {"Грешни файлове"}},
        {"nothing to do", false, true, false, {}, {"Грешни файлове"}},
        {"failed to save", false, false, true, {}, {"Грешни файлове", "Сравнение"}},
    };
    for (const auto reader : {model::TTxDataReader::drNativeExcel, model::TTxDataReader::drExcel}) {
        settings.DataReader = reader;
        const compare::Backend backend = compare::backendFor(reader);
        for (const Road &road : roads) {
            SCOPED_TRACE(std::string(road.name) + (backend == compare::Backend::Native ? ", native" : ", excel"));
            const QString result = dir.filePath(QString::fromUtf8(compare::backendInfo(backend).resultFile[0]));
            QDir(result).removeRecursively();
            QFile::remove(result);
            if (road.resultUnwritable)
                QDir().mkpath(result);
            QStringList overStatus;
            prompter.shown.clear();
            prompter.answers = {model::Prompter::Answer::Yes};
            prompter.whileShown = [&](const QString &text) {
                if (text != stopQuestion && !apptest::statusWindowsShown().isEmpty())
                    overStatus << text;
            };
            auto f = std::make_unique<TCompareForm>(
                settings, compare::CompareFolders{.periodDataDir = dir.path() + "/", .resultFolder = dir.path() + "/"},
                &storage, &prompter, &noProgram);
            f->CompareReports->This().CheckProps().setDataDir(reports);
            f->LoadProps();
            f->edDataDir2->setText(reports);
            f->show();
            f->setWindows({.matchFiles =
                               [&](compare::TCompareReports &) {
                                   if (road.stop)
                                       f->findChild<app::TStatusForm *>()->cancelButton()->click();
                                   return !road.cancelPairing;
                               },
                           .browse = {}});
            apptest::ModalCloser closer;
            closer.seen = [&](QWidget *modal) {
                if (!apptest::statusWindowsShown().isEmpty())
                    overStatus << modal->windowTitle();
            };
            f->action("acCompare")->trigger();
            EXPECT_EQ(overStatus, QStringList());
            EXPECT_EQ(apptest::statusWindowsShown(), QStringList());
            EXPECT_EQ(closer.titles, road.windows);
            QStringList told;
            for (int i = 0; i < std::min(prompter.texts().size(), road.told.size()); ++i)
                told << prompter.texts()[i].left(road.told[i].size());
            EXPECT_EQ(told, road.told);
            EXPECT_EQ(prompter.texts().size(), road.told.size()) << prompter.texts().join(u'\n').toStdString();
            prompter.whileShown = {};
            QDir(result).removeRecursively();
            QFile::remove(result);
        }
    }
}

// A result workbook without a program to open it is told in the program's own message
// box, standing over the comparison window that asked, not over the main window behind it.
TEST_F(CompareFormTest, NoProgramForAResultIsToldOverTheComparisonWindow)
{
    const char *const side = R"json([{"file": "a.xlsx", "org": "Община А"}])json";
    const QString reports = testfixtures::reportFolder(side);
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("2015"));
    class NoProgram final : public model::DesktopOpener {
    public:
        Result open(const QString &) override { return Result::NoAssociation; }
    } noProgram;
    app::MainContext context;
    context.programFolder = root.path();
    context.opener = &noProgram; // and no prompter: the program's own message boxes
    app::TMain window(context);
    window.show();
    window.deForms()->setText(reports);
    QWidget *comparison = nullptr;
    QString told;
    QWidget *toldOver = nullptr;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (box->text().startsWith(QStringLiteral("Няма асоциирана програма"))) {
                told = box->text();
                toldOver = box->parentWidget() ? box->parentWidget()->window() : nullptr;
            }
            box->done(QMessageBox::Ok);
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        }
    });
    closer.start(20);
    app::MainDialogs dialogs;
    dialogs.compare = [&](TCompareForm &f) {
        comparison = &f;
        f.show();
        f.edDataDir2->setText(reports);
        f.setWindows({.matchFiles = [](compare::TCompareReports &) { return true; }, .browse = {}});
        f.action("acCompare")->trigger();
    };
    window.setDialogs(dialogs);
    window.action("acCompare")->trigger();
    EXPECT_TRUE(told.contains("Отчети.xlsx")) << told.toStdString();
    EXPECT_EQ(toldOver, comparison);
}

// Ctrl+F5 and F9 wait while the comparison window is open: one run at a time.
TEST_F(CompareFormTest, WhileTheComparisonIsOpenNoOtherRunStarts)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("2015"));
    app::TMain window(mainContext(root.path()));
    window.deForms()->setText(root.path());
    int opened = 0;
    app::MainDialogs dialogs;
    dialogs.compare = [&](TCompareForm &) {
        ++opened;
        EXPECT_TRUE(window.isRunning());
        for (const char *name : {"acCompare", "acConvert", "acScanFiles"})
            EXPECT_FALSE(window.action(name)->isEnabled()) << name;
        window.action("acCompare")->trigger();
        window.action("acScanFiles")->trigger();
    };
    window.setDialogs(dialogs);
    window.action("acCompare")->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(window.isRunning());
    EXPECT_TRUE(window.action("acCompare")->isEnabled());
    EXPECT_TRUE(window.action("acScanFiles")->isEnabled());
    EXPECT_TRUE(prompter.shown.empty()) << prompter.texts().join(u'\n').toStdString();
}

TEST_F(CompareFormTest, CtrlF5OpensTheDialogForTheProfilesReportFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("2015"));
    app::TMain window(mainContext(root.path()));
    QString shownFolder;
    int retainFirst = 0;
    app::MainDialogs dialogs;
    dialogs.compare = [&](TCompareForm &f) {
        shownFolder = f.edDataDir1->text();
        retainFirst = f.CompareReports->This().CheckProps().RetainFirstRow;
    };
    window.setDialogs(dialogs);
    window.deForms()->setText(root.path() + "/reports");
    QAction *compareAction = window.action("acCompare");
    ASSERT_NE(compareAction, nullptr);
    EXPECT_EQ(compareAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F5));
    EXPECT_TRUE(compareAction->isEnabled());
    compareAction->trigger();
    EXPECT_EQ(shownFolder, root.path() + "/reports/");
    EXPECT_EQ(retainFirst, window.settings().sheet(model::SheetKind::RetainEarnings).range.TY);
}

} // namespace
