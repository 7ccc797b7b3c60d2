// The splash and the about window, and the theme chooser with its storage in
// TarselX.xml.

#include "app/dialogs/aboutbox.h"
#include "app/dialogs/chooseperiod.h"
#include "app/dialogs/newperiod.h"
#include "app/shared/datamodule.h"
#include "app/comparison/matchfiles.h"
#include "app/main/resultform.h"
#include "app/dialogs/productinfo.h"
#include "app/dialogs/properties.h"
#include "app/main/shifform.h"
#include "app/shared/gridextensions.h"
#include "app/shared/skincontroller.h"
#include "app/shared/skinhelperform.h"
#include "app/dialogs/splashform.h"
#include "compare/comparereports.h"
#include "model/settings.h"

#include "app_testutil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTextBrowser>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

class Themes : public ::testing::Test {
protected:
    void SetUp() override { apptest::ensureApplication(); }
    // Every test leaves the application in the look it started with.
    void TearDown() override
    {
        app::SkinController plain;
        plain.setNativeStyle(true);
        plain.apply();
    }
    QTemporaryDir dir;
    QString file() const { return dir.filePath(QStringLiteral("TarselX.xml")); }
};

} // namespace

// The period chooser at start stands centred over the splash, frame and all, wherever it
// was first put (Qt put it 40 px above, guessing a frame before any window had one).
TEST(SplashAndAbout, ThePeriodChooserStandsCentredOverTheSplash)
{
    apptest::ensureApplication();
    QTemporaryDir root;
    apptest::ScriptedPrompter prompter;
    QPointer<app::TSplashForm> splash = app::ShowSplashForm();
    ASSERT_TRUE(splash);
    {
        app::TChoosePeriod chooser(root.path(), nullptr, &prompter);
        chooser.move(0, 0); // wherever Qt or the window manager would first put it
        chooser.show();
        const auto offset = [&] { return chooser.frameGeometry().center() - splash->frameGeometry().center(); };
        EXPECT_TRUE(QTest::qWaitFor([&] { return offset().manhattanLength() <= 2; }))
            << offset().x() << "," << offset().y();
    }
    app::CloseSplashForm(splash);
}

// "Нов отчет" stands centred over the chooser that opened it, wherever it was first put.
TEST(SplashAndAbout, TheNewPeriodDialogStandsCentredOverTheChooser)
{
    apptest::ensureApplication();
    QTemporaryDir root;
    apptest::ScriptedPrompter prompter;
    app::TChoosePeriod chooser(root.path(), nullptr, &prompter);
    chooser.move(120, 80);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    model::PeriodList dirs;
    app::TNewPeriod dialog(dirs, root.path(), &prompter, &chooser);
    dialog.move(0, 0); // wherever Qt or the window manager would first put it
    dialog.show();
    const auto offset = [&] { return dialog.frameGeometry().center() - chooser.frameGeometry().center(); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return offset().manhattanLength() <= 2; }))
        << offset().x() << "," << offset().y();
}

// "Затваряне" stands under the pages: the licences close the box as the first page does.
TEST(SplashAndAbout, EveryPageOfTheAboutBoxHasItsCloseButton)
{
    apptest::ensureApplication();
    for (int page : {0, 1}) {
        app::TAboutBox box;
        box.findChild<QTabWidget *>()->setCurrentIndex(page);
        box.show();
        ASSERT_TRUE(box.btClose()->isVisible()) << page;
        box.btClose()->click();
        EXPECT_EQ(box.result(), 1) << page;
        EXPECT_FALSE(box.isVisible()) << page;
    }
}

TEST(SplashAndAbout, BothShowTheProgramVersionAndTheSplashGoesWhenClosed)
{
    apptest::ensureApplication();
    // The project's version from CMakeLists.txt, in the four parts of a file version.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(app::programFileVersion()).hasMatch())
        << app::programFileVersion().toStdString();
    EXPECT_EQ(app::versionCaption(QStringLiteral("1.9.0.43")), QStringLiteral("версия: 1.9.0.43"));
    EXPECT_EQ(app::versionCaption(QString()), QStringLiteral("версия: "));

    QPointer<app::TSplashForm> splash = app::ShowSplashForm();
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->lVersion()->text(), app::versionCaption(app::programFileVersion()));
    app::CloseSplashForm(splash);
    EXPECT_FALSE(splash);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_NE(w->objectName(), QStringLiteral("SplashForm")); // it freed itself

    app::TAboutBox box;
    EXPECT_EQ(box.lVersion()->text(), app::versionCaption(app::programFileVersion()));
    // No title-bar buttons under any window manager: openbox, for one, draws minimise,
    // maximise and close on every frame it draws, so the box has no such frame and
    // carries its title itself, at its top.
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::FramelessWindowHint));
    const auto *caption = box.findChild<QLabel *>(QStringLiteral("lCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral("За програмата"));
    EXPECT_LE(caption->mapTo(&box, QPoint()).y(), 1);
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_TRUE(box.licences()->toPlainText().contains(QStringLiteral("pugixml"))); // the licence texts are built in
    box.show();
    box.btClose()->click();
    EXPECT_EQ(box.result(), 1);
}

TEST_F(Themes, WithoutAStorageTheThemeIsOffice2010BlueAndTheFirstEndWritesBothValues)
{
    {
        app::TDM dm(file());
        EXPECT_EQ(dm.SkinName(), QStringLiteral("Office2010Blue"));
        EXPECT_FALSE(dm.NativeStyle());
        EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
        // The palette of the skin table, not the style's own.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xcf, 0xdd, 0xee));
    }
    const QByteArray bytes = testfiles::readAll(file());
    EXPECT_TRUE(bytes.contains("<Skin>Office2010Blue</Skin>")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("<NativeStyle>FALSE</NativeStyle>"));
}

TEST_F(Themes, TheChooserChangesTheLookAtOnceAndTheChoiceSurvivesARestart)
{
    {
        app::TDM dm(file());
        app::TDXSkinHelperForm chooser(nullptr, dm.skinController());
        EXPECT_EQ(chooser.cbSkins()->currentText(), QStringLiteral("Office2010Blue"));
        EXPECT_EQ(chooser.cbSkins()->count(), static_cast<int>(app::skins().size()));
        chooser.cbSkins()->setCurrentText(QStringLiteral("DarkSide"));
        chooser.btOK()->click();
        EXPECT_EQ(chooser.result(), QDialog::Accepted);
        EXPECT_EQ(dm.SkinName(), QStringLiteral("DarkSide"));
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x35, 0x35, 0x35));
    }
    app::TDM dm(file());
    EXPECT_EQ(dm.SkinName(), QStringLiteral("DarkSide"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x35, 0x35, 0x35));
}

TEST_F(Themes, NativeStyleKeepsTheSkinNameAndCancelChangesNothing)
{
    app::TDM dm(file());
    {
        app::TDXSkinHelperForm chooser(nullptr, dm.skinController());
        chooser.cbSkins()->setCurrentText(QStringLiteral("Seven"));
        chooser.chUseNativeSkin()->setChecked(true);
        EXPECT_FALSE(chooser.cbSkins()->isEnabled());
        chooser.btCancel()->click();
        EXPECT_EQ(dm.SkinName(), QStringLiteral("Office2010Blue"));
        EXPECT_FALSE(dm.NativeStyle());
    }
    {
        app::TDXSkinHelperForm chooser(nullptr, dm.skinController());
        chooser.cbSkins()->setCurrentText(QStringLiteral("Seven"));
        chooser.chUseNativeSkin()->setChecked(true);
        chooser.btOK()->click();
    }
    EXPECT_EQ(dm.SkinName(), QStringLiteral("Seven")); // kept for when the box is unticked
    EXPECT_TRUE(dm.NativeStyle());
    EXPECT_NE(QApplication::palette().color(QPalette::Window), QColor(0xe9, 0xf0, 0xf8));
    {
        app::TDXSkinHelperForm chooser(nullptr, dm.skinController());
        EXPECT_TRUE(chooser.chUseNativeSkin()->isChecked());
        chooser.chUseNativeSkin()->setChecked(false);
        EXPECT_TRUE(chooser.cbSkins()->isEnabled());
        EXPECT_EQ(chooser.cbSkins()->currentText(), QStringLiteral("Seven"));
        chooser.btOK()->click();
    }
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xe9, 0xf0, 0xf8));
}

TEST_F(Themes, AStoredSkinNoLongerOfferedLeavesNoSelectionAndOkStoresAnEmptyName)
{
    testfiles::writeAll(file(), "<?xml version=\"1.0\"?><Configuration><Global><Skin>Pumpkin</Skin>"
                                "<NativeStyle>N</NativeStyle></Global></Configuration>");
    {
        app::TDM dm(file());
        EXPECT_EQ(dm.SkinName(), QStringLiteral("Pumpkin"));
        app::TDXSkinHelperForm chooser(nullptr, dm.skinController());
        EXPECT_EQ(chooser.cbSkins()->currentIndex(), -1);
        chooser.btOK()->click();
        EXPECT_EQ(dm.SkinName(), QString());
    }
    EXPECT_TRUE(testfiles::readAll(file()).contains("<Skin></Skin>") || testfiles::readAll(file()).contains("<Skin />"))
        << testfiles::readAll(file()).toStdString();
}

// An unreadable TarselX.xml is never written over, so every choice of the session would
// be lost at the end without a word: the start says so once, naming the file and why.
TEST_F(Themes, AnUnreadableStorageIsToldAtStartAndKeptAsItIs)
{
    const QString notKept = QStringLiteral("\n\nНастройките от тази сесия (разположение на прозорците, тема, клавиши на "
                                           "действията, подредба) няма да бъдат запазени, докато файлът не бъде "
                                           "поправен или премахнат.");
    struct Case {
        const char *what;
        QByteArray bytes;
        QString reason; // the start of the message; "" when nothing is told
    };
    const Case cases[] = {
        {"cut short", "<?xml version=\"1.0\"?><Configuration><Global><Skin>Seven</Sk",
         QStringLiteral("Файлът %1 не може да бъде прочетен: ").arg(file())},
        {"another root", "<?xml version=\"1.0\"?><Other/>",
         QStringLiteral("Файлът %1 не може да бъде прочетен: основният елемент не е Configuration").arg(file())},
        {"sound", "<?xml version=\"1.0\"?><Configuration><Global><Skin>Seven</Skin></Global></Configuration>", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::writeAll(file(), c.bytes);
        apptest::ScriptedPrompter prompter;
        {
            app::TDM dm(file());
            dm.tellLoadProblem(prompter);
            dm.skinController().setSkinName(QStringLiteral("Caramel"));
        }
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(prompter.shown.empty()) << prompter.texts().join(u'|').toStdString();
            continue;
        }
        ASSERT_EQ(prompter.shown.size(), 1u);
        const QString text = prompter.shown[0].text;
        EXPECT_TRUE(text.startsWith(c.reason)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(notKept)) << text.toStdString();
        EXPECT_EQ(testfiles::readAll(file()), c.bytes);
    }
}

namespace {

// WCAG's contrast ratio of two colours: 4.5 or more reads as body text.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// The summary of the selected cells stands in a line right under each data grid (the
// settings dialog's cell lists, the code picker, the pairing grid) and follows the
// selection; an empty selection leaves the line empty.
TEST(GridSummary, StandsUnderEveryDataGridAndFollowsTheSelection)
{
    apptest::ensureApplication();
    QTemporaryDir dir;
    model::PeriodSettings settings;
    settings.lines(model::CellList::TSCheck) = {QStringLiteral("AI14=Контрола"), QStringLiteral("AJ14=Друга")};
    settings.lines(model::CellList::NFSum) = {QStringLiteral("O887"), QStringLiteral("P887")};
    apptest::ScriptedPrompter prompter;
    apptest::RecordingOpener opener;
    app::TProperties properties(settings, dir.path(), &prompter, &opener);
    app::TShifForm picker;
    picker.grid()->setRowCount(2);
    compare::TCompareReports reports(model::PeriodSettings{}, compare::Backend::Excel, {});
    apptest::pairTwoOfOne(reports);
    app::TFormMatchFiles pairing(reports);
    struct Case {
        QWidget *window;
        QTableView *grid;
        bool numbers; // numbers are put into the column selected
        int column;
    };
    const Case cases[] = {{&properties, properties.grid(QStringLiteral("dgTBC")), false, 0},
                          {&properties, properties.grid(QStringLiteral("dgNFS")), false, 0},
                          {&picker, picker.grid(), true, 1},
                          {&pairing, pairing.DBGridEh1(), true, 1},
                          {&pairing, pairing.DBGridEh1(), false, 0}}; // the reports' names
    for (const Case &c : cases) {
        SCOPED_TRACE(c.grid->objectName().toStdString() + " column " + std::to_string(c.column));
        c.window->show();
        if (auto *tabs = c.window->findChild<QTabWidget *>())
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->isAncestorOf(c.grid))
                    tabs->setCurrentIndex(i);
        const auto *extension = c.grid->findChild<app::TkwGridExtension *>();
        ASSERT_NE(extension, nullptr);
        const auto *summary = c.window->findChild<QLabel *>(c.grid->objectName() + QStringLiteral("Summary"));
        ASSERT_NE(summary, nullptr);
        ASSERT_TRUE(summary->isVisible());
        const QRect grid(c.grid->mapTo(c.window, QPoint()), c.grid->size());
        const QRect line(summary->mapTo(c.window, QPoint()), summary->size());
        EXPECT_GE(line.top(), grid.bottom());
        EXPECT_LE(line.top() - grid.bottom(), 40); // under it, not somewhere else in the window
        EXPECT_LT(std::abs(line.left() - grid.left()), 12);

        EXPECT_NE(c.grid->selectionMode(), QAbstractItemView::NoSelection); // the user can select cells
        c.grid->clearSelection();
        EXPECT_EQ(summary->text(), QString());
        QAbstractItemModel *cells = c.grid->model();
        const int column = c.column;
        if (c.numbers) {
            cells->setData(cells->index(0, column), 1.5);
            cells->setData(cells->index(1, column), 2);
        }
        c.grid->selectionModel()->select(QItemSelection(cells->index(0, column), cells->index(1, column)),
                                         QItemSelectionModel::ClearAndSelect);
        // A selection of names and addresses has nothing to sum: the line stays empty.
        if (!c.numbers) {
            EXPECT_EQ(summary->text(), QString());
        }
        if (c.numbers) {
            EXPECT_EQ(summary->text(), QStringLiteral("Sum: 3.5  Count: 2  Average: 1.75  Min: 1.5  Max: 2"));
            cells->setData(cells->index(1, column), 4.5); // a selected cell changes: so does the line
            EXPECT_EQ(summary->text(), QStringLiteral("Sum: 6  Count: 2  Average: 3  Min: 1.5  Max: 4.5"));
        }
        c.window->hide();
    }
}

// The windows that keep colours of their own (the result text, the pairing grid's
// read-only columns and footer) stay readable under every theme: DarkSide made them
// black on dark grey and white on light blue.
TEST_F(Themes, EveryThemeLeavesTheWindowsWithColoursOfTheirOwnReadable)
{
    app::TDM dm(file());
    compare::TCompareReports reports(model::PeriodSettings{}, compare::Backend::Excel, {});
    apptest::pairTwoOfOne(reports);
    for (const QString &skin : app::skinNames()) {
        SCOPED_TRACE(skin.toStdString());
        dm.skinController().setSkinName(skin);
        dm.skinController().apply();
        app::TResultForm results;
        results.AddLine(QStringLiteral("Отчет"));
        const QPalette page = results.reResult()->palette();
        EXPECT_GE(contrast(page.color(QPalette::Text), page.color(QPalette::Base)), 4.5);

        app::TFormMatchFiles pairing(reports);
        for (int row : {0, 1}) // with a partner and without
            for (int column : {app::TFormMatchFiles::ThisName, app::TFormMatchFiles::ThisFile}) {
                const QTableWidgetItem *cell = pairing.DBGridEh1()->item(row, column);
                EXPECT_GE(contrast(cell->foreground().color(), cell->background().color()), row == 0 ? 4.5 : 3.0)
                    << row << "," << column;
            }
        for (const QLabel *label : pairing.findChildren<QLabel *>()) {
            if (label->text() == pairing.footerText()) {
                EXPECT_GE(contrast(label->palette().color(QPalette::WindowText), label->palette().color(QPalette::Window)), 4.5);
            }
        }
    }
}

// A window open while the theme changes takes the new colours in every widget, also in
// those that carry a style sheet of their own (the main window's bold group headers).
TEST_F(Themes, AChangeReachesWidgetsWithTheirOwnStyleSheet)
{
    app::TDM dm(file());
    QWidget window;
    auto *plain = new QPushButton(QStringLiteral("a"), &window);
    auto *bold = new QPushButton(QStringLiteral("b"), &window);
    bold->setStyleSheet(QStringLiteral("QPushButton { font-weight: bold; }"));
    window.show();
    for (const char *skin : {"Caramel", "DarkSide"}) {
        dm.skinController().setSkinName(QString::fromLatin1(skin));
        dm.skinController().apply();
        QCoreApplication::processEvents();
        for (QPushButton *w : {plain, bold})
            EXPECT_EQ(w->palette().color(QPalette::Button), QApplication::palette().color(QPalette::Button))
                << skin << " " << w->text().toStdString();
    }
    dm.skinController().setNativeStyle(true);
    dm.skinController().apply();
    QCoreApplication::processEvents();
    EXPECT_EQ(bold->palette().color(QPalette::Button), QApplication::palette().color(QPalette::Button));
}
