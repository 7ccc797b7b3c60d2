// The main window without a run: profiles and their tabs, the path fields with their
// placeholders, what F9 checks before a run starts, and the view actions.

#include "app/shared/datamodule.h"
#include "app/shared/formplacement.h"
#include "app/shared/skincontroller.h"
#include "app/main/mainwindow.h"
#include "app/main/outputs.h"
#include "app/main/pathedit.h"
#include "app/dialogs/splashform.h"
#include "model/presets.h"
#include "model/settings.h"
#include "model/textfile.h"

#include "app_testutil.h"
#include "common/unreadable_forms.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using app::Output;
using app::TMain;
using model::TPresetItem;
using Answer = model::Prompter::Answer;

namespace {

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        apptest::ensureApplication();
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("2015")));
        dataDir = root.filePath(QStringLiteral("2015/"));
    }
    void TearDown() override { close(); }

    TMain &open()
    {
        app::MainContext context;
        context.programFolder = root.path();
        context.prompter = &prompter;
        context.opener = &opener;
        window = std::make_unique<TMain>(context);
        app::MainDialogs dialogs;
        dialogs.renameProfile = [this](const QString &) { return renameTo; };
        dialogs.chooseCodes = [this](const QString &cacheFile, QString &codes) {
            pickedFrom << cacheFile;
            codes = pickCodes;
            return true;
        };
        window->setDialogs(dialogs);
        return *window;
    }
    void close() { window.reset(); }

    void writePresets(const std::vector<TPresetItem> &items, const model::PresetOptions &options = {})
    {
        model::TPresets presets;
        for (const TPresetItem &p : items)
            presets.Add(p);
        presets.Save(dataDir + QStringLiteral("tarsel.xml"), options);
    }
    void writeSettings(const std::function<void(model::PeriodSettings &)> &change)
    {
        model::PeriodSettings s;
        change(s);
        model::SavePeriodSettings(s, dataDir);
    }
    // Types `text` into a path field the way the user does.
    static void type(app::PathEdit *edit, const QString &text)
    {
        emit edit->entered();
        edit->setText(text);
        emit edit->left();
    }
    void giveActiveFile()
    {
        window->ReportFiles().AddFile(root.filePath(QStringLiteral("r.xls"))).setActive(true);
        window->ReportFiles().Items(0).ReportStatus = model::TReportStatus::rsOK;
        window->ReportFiles().RecheckActive();
        window->updateActions();
    }

    QTemporaryDir root;
    QString dataDir;
    apptest::ScriptedPrompter prompter;
    apptest::RecordingOpener opener;
    std::unique_ptr<TMain> window;
    std::optional<QString> renameTo;
    QStringList pickedFrom;
    QString pickCodes;
};

TPresetItem profile(const QString &name, const QString &folder = QString())
{
    TPresetItem p;
    p.Name = name;
    p.DataFolder = folder;
    p.CheckForProblems = true;
    return p;
}

} // namespace

TEST_F(MainWindow, AFreshPeriodStartsWithTheDefaultProfile)
{
    TMain &w = open();
    ASSERT_EQ(w.tc()->count(), 1);
    EXPECT_EQ(w.tc()->tabText(0), QStringLiteral("Профил"));
    EXPECT_EQ(w.diPresets()->currentText(), QStringLiteral("Профил"));
    EXPECT_TRUE(w.findChild<QCheckBox *>(QStringLiteral("chCheckForProblems"))->isChecked());
    EXPECT_EQ(w.action(QStringLiteral("acConvert"))->text(), QStringLiteral("Обработка (0)"));
    EXPECT_FALSE(w.action(QStringLiteral("acConvert"))->isEnabled());
    EXPECT_FALSE(w.action(QStringLiteral("acScanFiles"))->isEnabled()); // no report folder yet
    EXPECT_TRUE(w.action(QStringLiteral("acCompare"))->isEnabled()); // always enabled
    EXPECT_TRUE(prompter.shown.empty());
    close();
    EXPECT_TRUE(QFile::exists(dataDir + QStringLiteral("tarsel.xml")));
    EXPECT_TRUE(QFile::exists(dataDir + QStringLiteral("TarselX.dat")));
}

// The pictures beside "Настройки" and "Изход" take the theme's text colour: the style's
// dark cross all but vanished on DarkSide's dark buttons.
TEST_F(MainWindow, ThePicturesOfTheToolbarStandOutOnEveryTheme)
{
    TMain &w = open();
    // The mean lightness of what the picture draws, each pixel weighed by its opacity,
    // and how much of the picture is drawn at all (a filled square is no picture).
    struct Ink {
        double lightness = -1, coverage = 0;
    };
    const auto inkOf = [](const QImage &picture) {
        double sum = 0, weight = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                sum += c.lightness() * c.alphaF();
                weight += c.alphaF();
            }
        return weight > 0 ? Ink{sum / weight, weight / (picture.width() * picture.height())} : Ink{};
    };
    for (const app::SkinInfo &skin : app::skins()) {
        app::SkinController themes;
        themes.setSkinName(QString::fromLatin1(skin.name));
        themes.apply();
        const int button = QApplication::palette().color(QPalette::Button).lightness();
        for (const char *name : {"acExit", "acProperties"}) {
            const Ink ink = inkOf(w.action(QLatin1String(name))->icon().pixmap(32).toImage());
            ASSERT_GE(ink.lightness, 0) << name;
            EXPECT_GE(std::abs(ink.lightness - button), 96)
                << skin.name << " " << name << " ink " << ink.lightness << " button " << button;
            EXPECT_LT(ink.coverage, 0.5) << skin.name << " " << name;
        }
    }
    app::SkinController plain; // the look the other tests start with
    plain.setNativeStyle(true);
    plain.apply();
}

TEST_F(MainWindow, TheWholeToolbarShowsOnTheFirstStart)
{
    TMain &w = open();
    w.show();
    QToolBar *bar = w.findChild<QToolBar *>(QStringLiteral("Бутони"));
    ASSERT_NE(bar, nullptr);
    // As wide as the row needs, as far as the screen allows with the window's frame.
    const int screenWidth =
        QGuiApplication::primaryScreen()->availableGeometry().width() - 2 * app::kFrameBorderAllowance;
    ASSERT_LE(bar->sizeHint().width(), screenWidth) << "the test's screen (1366x768) holds the whole row";
    EXPECT_GE(w.width(), bar->sizeHint().width());
    QStringList hidden;
    for (QAction *a : bar->actions())
        if (!a->isSeparator() && !bar->widgetForAction(a)->isVisible())
            hidden << a->objectName() + a->text();
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join(u',').toStdString(); // none behind the extension button
}

TEST_F(MainWindow, ProfilesAndTheirChoicesSurviveARestart)
{
    {
        TMain &w = open();
        type(w.deForms(), QStringLiteral("/data/<Отчет>"));
        type(w.fileEdit(Output::Salda), QStringLiteral("/out/<Профил>/<Група>.xls"));
        w.createBox(Output::Salda)->setChecked(true);
        w.separateBox(Output::Salda)->setChecked(true);
        w.commonBox(Output::Bal)->setChecked(true);
        w.profileCodes(Output::Salda) = QStringLiteral("6010,6020");
        w.action(QStringLiteral("acAdd"))->trigger();
        ASSERT_EQ(w.tc()->count(), 2);
        EXPECT_EQ(w.tc()->currentIndex(), 0); // the new tab is appended, the current one stays
        EXPECT_EQ(w.tc()->tabText(1), QStringLiteral("Копие на Профил"));
        w.tc()->setCurrentIndex(1);
        EXPECT_EQ(w.profileCodes(Output::Salda), QStringLiteral("6010,6020"));
        EXPECT_TRUE(w.separateBox(Output::Salda)->isChecked());
        renameTo = QStringLiteral("Общини");
        w.action(QStringLiteral("acRename"))->trigger();
        w.createBox(Output::Salda)->setChecked(false);
        w.profileCodes(Output::Salda) = QStringLiteral("7010");
        type(w.fileEdit(Output::Control), QStringLiteral("/out/Контрол & проверка.xls"));
        w.tc()->setCurrentIndex(0);
        EXPECT_TRUE(w.createBox(Output::Salda)->isChecked());
        EXPECT_EQ(w.profileCodes(Output::Salda), QStringLiteral("6010,6020"));
        w.tc()->setCurrentIndex(1);
        close();
    }
    const QByteArray xml = testfiles::readAll(dataDir + QStringLiteral("tarsel.xml"));
    EXPECT_TRUE(xml.startsWith(R"(<?xml version="1.0" encoding="Windows-1251"?>)"));
    EXPECT_TRUE(xml.contains(model::toWindows1251(QStringLiteral("Name=\"Общини\""))));
    EXPECT_TRUE(xml.contains(model::toWindows1251(QStringLiteral("Контрол &amp; проверка.xls"))));

    TMain &w = open();
    ASSERT_EQ(w.tc()->count(), 2);
    EXPECT_EQ(w.tc()->tabText(1), QStringLiteral("Общини"));
    EXPECT_EQ(w.diPresets()->itemText(1), QStringLiteral("Общини"));
    EXPECT_EQ(w.tc()->currentIndex(), 0);
    EXPECT_EQ(w.Presets().Items(0).DataFolder, QStringLiteral("/data/<Отчет>"));
    EXPECT_EQ(w.deForms()->text(), QStringLiteral("/data/Отчет 2015"));
    EXPECT_EQ(w.Presets().Items(0).SalFile, QStringLiteral("/out/<Профил>/<Група>.xls"));
    EXPECT_EQ(w.fileEdit(Output::Salda)->text(), QStringLiteral("/out/Профил/Salda.xls"));
    EXPECT_TRUE(w.commonBox(Output::Bal)->isChecked()); // kept in TarselX.dat
    EXPECT_EQ(w.profileCodes(Output::Salda), QStringLiteral("6010,6020"));
    EXPECT_EQ(w.Presets().Items(1).Smetki, QStringLiteral("7010"));
    EXPECT_FALSE(w.Presets().Items(1).CreateSaldaFile);
    EXPECT_EQ(w.Presets().Items(1).ControlFile, QStringLiteral("/out/Контрол & проверка.xls"));
}

TEST_F(MainWindow, PathFieldsShowTypedTextOnlyWhileEdited)
{
    TMain &w = open();
    const QString typed = QStringLiteral("<Документи>/<отчет>/<ГРУПА>.xls");
    type(w.fileEdit(Output::Consolidated), typed);
    type(w.fileEdit(Output::Salda), QStringLiteral("<Документи>/<Отчет>/<Група>.xls"));
    const QString docs = model::DocumentsFolder();
    EXPECT_EQ(w.fileEdit(Output::Consolidated)->text(), docs + QStringLiteral("/Отчет 2015/Result.xls"));
    EXPECT_EQ(w.fileEdit(Output::Salda)->text(), docs + QStringLiteral("/Отчет 2015/Salda.xls"));
    EXPECT_EQ(w.Presets().Items(0).OutputFile, typed);

    emit w.fileEdit(Output::Consolidated)->entered();
    EXPECT_EQ(w.fileEdit(Output::Consolidated)->text(), typed);
    // A tab change while a field is being edited keeps what the field holds.
    w.fileEdit(Output::Consolidated)->setText(QStringLiteral("/x/<Папка>.xls"));
    w.action(QStringLiteral("acAdd"))->trigger();
    EXPECT_EQ(w.Presets().Items(0).OutputFile, QStringLiteral("/x/<Папка>.xls"));
    EXPECT_EQ(w.Presets().Items(1).OutputFile, QStringLiteral("/x/<Папка>.xls"));
    w.tc()->setCurrentIndex(1);
    EXPECT_EQ(w.fileEdit(Output::Consolidated)->text(), QStringLiteral("/x/<Папка>.xls")); // still typed mode
    emit w.fileEdit(Output::Consolidated)->left();
    EXPECT_EQ(w.fileEdit(Output::Consolidated)->text(), QStringLiteral("/x/2015.xls"));

    renameTo = QStringLiteral("Втори & трети");
    w.action(QStringLiteral("acRename"))->trigger();
    EXPECT_EQ(w.ExpandPathMacros(QStringLiteral("<Профил>|<Група>|<Плот>"), model::GroupName::grpData),
              QStringLiteral("Втори & трети|Data|") + model::DesktopFolder());
    EXPECT_EQ(w.tc()->tabText(1), QStringLiteral("Втори && трети")); // shown with the "&", not as an accelerator
    EXPECT_EQ(w.diPresets()->itemText(1), QStringLiteral("Втори & трети"));
}

TEST_F(MainWindow, ThePlaceholderMenuReplacesTheSelectionOrInsertsAtTheCaret)
{
    apptest::ensureApplication();
    QLineEdit edit;
    edit.setText(QStringLiteral("C:\\Out\\file.xls"));
    edit.setSelection(7, 4);
    app::TDM::insertPlaceholder(&edit, QStringLiteral("<Отчет>"));
    EXPECT_EQ(edit.text(), QStringLiteral("C:\\Out\\<Отчет>.xls"));
    edit.deselect();
    edit.end(false);
    app::TDM::insertPlaceholder(&edit, QStringLiteral("<Плот>"));
    EXPECT_EQ(edit.text(), QStringLiteral("C:\\Out\\<Отчет>.xls<Плот>"));

    QTemporaryDir dir;
    app::TDM dm(dir.filePath(QStringLiteral("TarselX.xml")));
    QStringList items;
    for (const QAction *a : dm.pmPathMacros()->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{"<Отчет>", "<Папка>", "<Профил>", "<Група>", "<Документи>", "<Плот>"}));
}

TEST_F(MainWindow, SwitchingTabsEmptiesTheScanResults)
{
    writePresets({profile(QStringLiteral("A")), profile(QStringLiteral("B"))});
    TMain &w = open();
    w.createBox(Output::Consolidated)->setChecked(true);
    giveActiveFile();
    EXPECT_TRUE(w.action(QStringLiteral("acConvert"))->isEnabled());
    w.diPresets()->activated(1);
    EXPECT_EQ(w.tc()->currentIndex(), 1);
    EXPECT_EQ(w.ReportFiles().Count(), 0);
    EXPECT_EQ(w.action(QStringLiteral("acConvert"))->text(), QStringLiteral("Обработка (0)"));
    EXPECT_FALSE(w.action(QStringLiteral("acConvert"))->isEnabled());
    for (const char *counter : {"lFiles", "lProblemFiles", "lNotAccepted"})
        EXPECT_EQ(w.counterText(QLatin1String(counter)), QStringLiteral("0"));
}

TEST_F(MainWindow, RemovingAProfileShowsTheOneThatTakesItsPlace)
{
    writeSettings([](model::PeriodSettings &s) { s.AskDataFolderCreation = false; });
    writePresets({profile(QStringLiteral("A"), QStringLiteral("/a")), profile(QStringLiteral("B"), QStringLiteral("/b")),
                  profile(QStringLiteral("C"), QStringLiteral("/c"))});
    TMain &w = open();
    w.tc()->setCurrentIndex(2);
    prompter.answers = {Answer::Yes};
    w.action(QStringLiteral("acRemove"))->trigger();
    ASSERT_EQ(w.tc()->count(), 2);
    EXPECT_EQ(w.tc()->currentIndex(), 1);
    EXPECT_EQ(w.deForms()->text(), QStringLiteral("/b"));
    EXPECT_EQ(w.diPresets()->count(), 2);

    w.tc()->setCurrentIndex(0);
    prompter.answers = {Answer::No};
    w.action(QStringLiteral("acRemove"))->trigger();
    EXPECT_EQ(w.tc()->count(), 2);

    prompter.answers = {Answer::Yes};
    w.action(QStringLiteral("acRemove"))->trigger();
    ASSERT_EQ(w.tc()->count(), 1);
    EXPECT_EQ(w.tc()->tabText(0), QStringLiteral("B"));
    EXPECT_EQ(w.deForms()->text(), QStringLiteral("/b"));
    EXPECT_EQ(w.Presets().Count(), 1);

    const auto asked = prompter.shown.size();
    w.action(QStringLiteral("acRemove"))->trigger(); // the last profile stays, and the user is told why
    EXPECT_EQ(w.tc()->count(), 1);
    ASSERT_EQ(prompter.shown.size(), asked + 1);
    EXPECT_FALSE(prompter.shown.back().question);
    EXPECT_EQ(prompter.shown.back().text, QStringLiteral("Профилът „B“ е единственият и не може да бъде премахнат: "
                                                         "трябва да остане поне един профил."));
    EXPECT_EQ(prompter.shown.front().caption, QStringLiteral("Изтриване..."));
    EXPECT_EQ(prompter.shown.front().text, QStringLiteral("Искате ли да се изтрие профила „C“?"));
    EXPECT_TRUE(prompter.shown.front().withoutIcon);
}

TEST_F(MainWindow, AMissingReportFolderIsOfferedUntilNoToAll)
{
    const QString missing = root.filePath(QStringLiteral("reports/<Папка>"));
    writePresets({profile(QStringLiteral("A"), missing), profile(QStringLiteral("B"))});
    prompter.answers = {Answer::No};
    {
        TMain &w = open();
        ASSERT_EQ(prompter.shown.size(), 1u);
        EXPECT_TRUE(prompter.shown[0].text.startsWith(
            QStringLiteral("Папката с данни не съществува. Желаете ли да бъде създадена?\n")));
        EXPECT_TRUE(prompter.shown[0].text.endsWith(root.filePath(QStringLiteral("reports/2015/"))));
        w.tc()->setCurrentIndex(1);
        prompter.answers = {Answer::NoToAll};
        w.tc()->setCurrentIndex(0);
        EXPECT_EQ(prompter.shown.size(), 2u);
        EXPECT_FALSE(w.settings().AskDataFolderCreation);
        w.tc()->setCurrentIndex(1);
        w.tc()->setCurrentIndex(0);
        EXPECT_EQ(prompter.shown.size(), 2u);
        close();
    }
    prompter.shown.clear();
    open();
    EXPECT_TRUE(prompter.shown.empty()); // the answer was kept in TarselX.dat
    EXPECT_FALSE(QDir(root.filePath(QStringLiteral("reports"))).exists());
}

// Every character but "/" and NUL may stand in a folder name here: a folder named with
// < > | " * ? is offered like any other. Only a placeholder the expansion left in place
// (a profile named "<Папка>" put into "<Профил>" comes after the folder's own step)
// makes a path no folder is offered for.
TEST_F(MainWindow, FolderNamesWithAnyCharacterAreOfferedButNotUnexpandedPlaceholders)
{
    writeSettings([](model::PeriodSettings &s) {
        s.AskReportFolderCreation = true;
        s.AskDataFolderCreation = true;
    });
    const QString odd = QStringLiteral("a<b>|c \"d\" *?");
    struct Case {
        QString profileName, reportFolder, outputFile;
        QStringList asked; // folders, in the order asked
    };
    const Case cases[] = {
        {QStringLiteral("A"), root.filePath(odd), root.filePath(odd + QStringLiteral("/out/r.xls")),
         {root.filePath(odd) + u'/', root.filePath(odd + QStringLiteral("/out/"))}},
        {QStringLiteral("<Папка>"), QString(), root.filePath(QStringLiteral("<Профил>/r.xls")), {}},
    };
    for (const Case &c : cases) {
        TPresetItem p = profile(c.profileName, c.reportFolder);
        p.OutputFile = c.outputFile;
        writePresets({p});
        prompter.shown.clear();
        prompter.answers = {Answer::Yes, Answer::Yes};
        open();
        QStringList asked;
        for (const auto &shown : prompter.shown)
            asked << shown.text.section(u'\n', 1);
        EXPECT_EQ(asked, c.asked) << c.profileName.toStdString();
        for (const QString &folder : c.asked)
            EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
        close();
    }
}

// Tab walks the window as it stands on the screen: the toolbar, the report folder and
// its buttons, "Корекция…", every output group, the profile tabs, and the bottom row;
// only the step from the last control back to the first goes up.
TEST_F(MainWindow, TabFollowsTheControlsDownTheScreen)
{
    TMain &w = open();
    for (QToolButton *expand : w.findChildren<QToolButton *>())
        if (expand->isCheckable() && expand->objectName().endsWith(QStringLiteral("Button")))
            expand->setChecked(true); // every group open, its controls reachable
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.deForms()->setFocus(Qt::OtherFocusReason);
    QList<QWidget *> visited{QApplication::focusWidget()};
    for (int i = 0; i < 300; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == visited.front())
            break;
        visited << QApplication::focusWidget();
    }
    ASSERT_EQ(QApplication::focusWidget(), visited.front()) << "Tab came back to the folder field";
    // Where a control would stand were the scrolled part shown whole, unscrolled.
    const QWidget *content = w.findChild<QWidget *>(QStringLiteral("lc"));
    const QWidget *scroller = w.findChild<QWidget *>(QStringLiteral("scrollArea"));
    const QRect scrollerPlace(scroller->mapTo(&w, QPoint()), scroller->size());
    const auto place = [&](const QWidget *c) {
        if (content->isAncestorOf(c))
            return QRect(c->mapTo(content, QPoint()) + scrollerPlace.topLeft(), c->size());
        QRect r(c->mapTo(&w, QPoint()), c->size());
        if (r.top() > scrollerPlace.bottom())
            r.translate(0, std::max(0, content->height() - scroller->height()));
        return r;
    };
    QStringList upward;
    for (qsizetype i = 0; i < visited.size(); ++i) {
        const QWidget *from = visited[i];
        const QWidget *to = visited[(i + 1) % visited.size()];
        const QRect a = place(from), b = place(to);
        const bool sameRow = b.center().y() >= a.top() && b.center().y() <= a.bottom();
        if (!(b.top() > a.center().y() && !sameRow) && !(sameRow && b.left() > a.left()))
            upward << from->objectName() + QStringLiteral(" -> ") + to->objectName();
    }
    ASSERT_EQ(upward.size(), 1) << upward.join(u'\n').toStdString();
    EXPECT_TRUE(upward[0].startsWith(QStringLiteral("btExit -> "))) << upward[0].toStdString();
    const auto at = [&visited, &w](const QString &name) {
        return visited.indexOf(w.findChild<QWidget *>(name));
    };
    EXPECT_GT(at(QStringLiteral("tc")), at(QStringLiteral("btCorrectFiles")));
    EXPECT_GT(at(QStringLiteral("btCompare")), at(QStringLiteral("tc")));
}

// The window opens in the report folder field; from there Tab reaches every action of
// the toolbar, those a narrow window keeps behind the toolbar's extension button through
// that button; every tip names the key of its action; Shift+F10 and the Menu key open
// the menu a right click opens, "Действия" where the control has none of its own.
TEST_F(MainWindow, TheKeyboardReachesEveryToolbarActionFromTheFolderField)
{
    TMain &w = open();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(QApplication::focusWidget(), w.deForms());

    QToolBar *bar = w.findChild<QToolBar *>(QStringLiteral("Бутони"));
    ASSERT_NE(bar, nullptr);
    auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    for (const int width : {w.width(), 560}) {
        SCOPED_TRACE(width);
        w.resize(width, w.height());
        ASSERT_TRUE(apptest::waitUntil([&] { return bar->width() <= width; }, 5000));
        w.deForms()->setFocus(Qt::OtherFocusReason);
        QSet<QWidget *> visited{QApplication::focusWidget()};
        for (int i = 0; i < 300; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == w.deForms())
                break;
            visited << QApplication::focusWidget();
        }
        QStringList unreached;
        for (QAction *a : bar->actions()) {
            QWidget *button = bar->widgetForAction(a);
            if (a->isSeparator() || !button || !button->isEnabled() || qobject_cast<QLabel *>(button)
                || button->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding)
                continue;
            const bool behindMore = !button->isVisible() && more && more->isVisible() && visited.contains(more);
            if (!visited.contains(button) && !behindMore)
                unreached << a->objectName() + a->text();
        }
        EXPECT_TRUE(unreached.isEmpty()) << unreached.join(u',').toStdString();
        if (width == 560) {
            EXPECT_TRUE(more && more->isVisible()) << "the narrow window keeps some actions behind the button";
        }
    }

    const struct {
        const char *action;
        QString tip;
    } tips[] = {
        {"acScanFiles", QStringLiteral("Сканиране на файлове (F5)\nСканиране на файловете от\nдиректорията с отчетите и "
                                       "\nподготовката им за обработка.")},
        {"acAbout", QStringLiteral("За програмата (F1)")},
        {"acCorrectFiles", QStringLiteral("Корекция приети/неравнени файлове (F8)")},
        {"acRemoteSupport", QStringLiteral("Отдалечена поддръжка")},
    };
    for (const auto &t : tips)
        EXPECT_EQ(w.action(QLatin1String(t.action))->toolTip(), t.tip) << t.action;
    QAction *remote = w.action(QStringLiteral("acRemoteSupport"));
    remote->setShortcut(QKeySequence(Qt::Key_F11)); // as the user gives it in "Действия"
    EXPECT_EQ(remote->toolTip(), QStringLiteral("Отдалечена поддръжка (F11)"));
    EXPECT_EQ(bar->widgetForAction(remote)->toolTip(), remote->toolTip());
    remote->setShortcut({});
    EXPECT_EQ(remote->toolTip(), QStringLiteral("Отдалечена поддръжка"));

    // Whatever menu opens is read and closed.
    QStringList shown;
    QTimer menuCloser;
    QObject::connect(&menuCloser, &QTimer::timeout, [&shown] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *a : menu->actions())
                shown << a->text();
            menu->close();
        }
    });
    menuCloser.start(10);
    // As a right click: on a button the window's menu, in the folder field its own (the
    // placeholders').
    QWidget *button = w.findChild<QWidget *>(QStringLiteral("btScanFile"));
    int fieldMenus = 0;
    QObject::connect(w.deForms(), &QWidget::customContextMenuRequested, [&fieldMenus] { ++fieldMenus; });
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Menu), Qt::SHIFT | Qt::Key_F10})
        for (QWidget *focus : {button, static_cast<QWidget *>(w.deForms())}) {
            SCOPED_TRACE(QKeySequence(key).toString().toStdString() + " in " + focus->objectName().toStdString());
            shown.clear();
            fieldMenus = 0;
            w.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            focus->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(focus, key.key(), key.keyboardModifiers());
            EXPECT_EQ(shown, focus == button ? QStringList{QStringLiteral("Действия")} : QStringList());
            EXPECT_EQ(fieldMenus, focus == button ? 0 : 1);
        }
}

// The questions of the main window's creation come before the window is shown: they
// stand over the splash, where the user is looking, and later ones over the window.
TEST_F(MainWindow, StartUpQuestionsStandOverTheSplash)
{
    writePresets({profile(QStringLiteral("A"), root.filePath(QStringLiteral("missing")))});
    QPointer<app::TSplashForm> splash = app::ShowSplashForm();
    struct Seen {
        QWidget *parent = nullptr;
        QPoint centre;
    };
    std::vector<Seen> seen;
    const auto answerNo = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Under a window manager (run with QT_QPA_PLATFORM=xcb) the box is framed and may
        // be moved after it is shown: its place counts once it has settled.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            apptest::waitUntil([&] {
                return (box->frameGeometry().center() - box->parentWidget()->frameGeometry().center()).manhattanLength() <= 2;
            }, 3000);
        seen.push_back({box->parentWidget(), box->frameGeometry().center()});
        box->button(QMessageBox::No)->click();
    };
    app::MainContext context;
    context.programFolder = root.path();
    context.opener = &opener;
    QTimer::singleShot(0, answerNo);
    window = std::make_unique<TMain>(context); // message boxes, not the scripted prompter
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].parent, splash.data());
    EXPECT_LE((seen[0].centre - splash->geometry().center()).manhattanLength(), 2);

    window->show();
    app::CloseSplashForm(splash);
    QTimer::singleShot(0, answerNo);
    window->tc()->setCurrentIndex(0);
    emit window->tc()->currentChanged(0); // the profile is loaded again: the same question
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].parent, window.get());
}

TEST_F(MainWindow, MissingOutputFoldersAreOfferedWhenAskedFor)
{
    writeSettings([](model::PeriodSettings &s) {
        s.AskReportFolderCreation = true;
        s.AskDataFolderCreation = false;
    });
    TPresetItem p = profile(QStringLiteral("A"));
    p.OutputFile = root.filePath(QStringLiteral("out1/r.xls"));
    p.ControlFile = root.filePath(QStringLiteral("out2/c.xls"));
    p.SalFile = root.filePath(QStringLiteral("out3/s.xls"));
    writePresets({p});
    prompter.answers = {Answer::Yes, Answer::NoToAll};
    TMain &w = open();
    EXPECT_EQ(prompter.shown.size(), 2u);
    EXPECT_TRUE(QDir(root.filePath(QStringLiteral("out1"))).exists());
    EXPECT_FALSE(QDir(root.filePath(QStringLiteral("out2"))).exists());
    EXPECT_FALSE(w.settings().AskReportFolderCreation);
}

// A folder the user agreed to have made but that cannot be made (a file stands in its
// way) is told with its name, the report folder's and an output's alike.
TEST_F(MainWindow, AFolderThatCannotBeMadeIsToldWithItsName)
{
    writeSettings([](model::PeriodSettings &s) {
        s.AskReportFolderCreation = true;
        s.AskDataFolderCreation = true;
    });
    testfiles::writeAll(root.filePath(QStringLiteral("blocker")), "a file, not a folder");
    TPresetItem p = profile(QStringLiteral("A"), root.filePath(QStringLiteral("blocker/reports")));
    p.OutputFile = root.filePath(QStringLiteral("blocker/out/r.xls"));
    writePresets({p});
    prompter.answers = {Answer::Yes, Answer::Yes};
    open();
    const QString notMade = QStringLiteral("Папката %1 не може да бъде създадена.");
    EXPECT_EQ(prompter.texts(),
              (QStringList{QStringLiteral("Папката с данни не съществува. Желаете ли да бъде създадена?\n")
                               + root.filePath(QStringLiteral("blocker/reports/")),
                           notMade.arg(root.filePath(QStringLiteral("blocker/reports/"))),
                           QStringLiteral("Папката не съществува. Желаете ли да бъде създадена?\n")
                               + root.filePath(QStringLiteral("blocker/out/")),
                           notMade.arg(root.filePath(QStringLiteral("blocker/out/")))}));
}

TEST_F(MainWindow, OutputFolderQuestionsFollowTheirOrderAndDriveLetterPathsAreRefused)
{
    writeSettings([](model::PeriodSettings &s) {
        s.AskReportFolderCreation = true;
        s.AskDataFolderCreation = true;
    });
    TPresetItem p = profile(QStringLiteral("A"), QStringLiteral("C:\\Otcheti\\<Папка>"));
    for (const app::OutputInfo &info : app::outputInfos())
        p.*info.fileField = root.filePath(QStringLiteral("<Група>/f.xls"));
    p.BalFile = QStringLiteral("C:\\Otcheti\\bal.xls");
    writePresets({p});
    TMain &w = open(); // every question answered No
    const QString refused = model::kDriveLetterPathRefused + u'\n';
    QStringList expected{refused + QStringLiteral("C:/Otcheti/2015/")};
    // The default group names, in the order the questions come.
    for (const char *group : {"Result", "Check", "Salda", "Retain", "NFKSF", "DES", "DMP", "RA", "ZadB", "Income",
                              "Intra", "Municipality"})
        expected << QStringLiteral("Папката не съществува. Желаете ли да бъде създадена?\n")
                        + root.filePath(QLatin1String(group)) + u'/';
    expected << refused + QStringLiteral("Справка Баланс: C:/Otcheti/bal.xls");
    EXPECT_EQ(prompter.texts(), expected);

    prompter.shown.clear();
    w.action(QStringLiteral("acScanFiles"))->trigger();
    EXPECT_EQ(prompter.texts(), QStringList{refused + QStringLiteral("C:/Otcheti/2015/")});
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("C:")));
}

TEST_F(MainWindow, AWrongAddressInACheckListStopsBothScansBeforeAnyReportIsRead)
{
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("reports")));
    writeSettings([](model::PeriodSettings &s) { s.lines(model::CellList::TSCheck) = {QStringLiteral("E5x=Контрола")}; });
    writePresets({profile(QStringLiteral("A"), root.filePath(QStringLiteral("reports")))});
    TMain &w = open();
    int chooserOpened = 0;
    app::MainDialogs dialogs;
    dialogs.openReport = [&] {
        ++chooserOpened;
        return QString();
    };
    w.setDialogs(dialogs);
    const QString problem = QStringLiteral("Невалиден адрес на клетка в списъка TSCheck.dat (ред 1): „E5x=Контрола“");
    for (const char *action : {"acScanFiles", "acScanFile"}) {
        prompter.shown.clear();
        w.action(QLatin1String(action))->trigger();
        EXPECT_EQ(prompter.texts(), QStringList{problem}) << action;
        EXPECT_FALSE(w.isRunning()) << action;
    }
    EXPECT_EQ(chooserOpened, 0);
}

TEST_F(MainWindow, ConsolidationChecksComeBeforeAnythingIsDeleted)
{
    const QString out = root.filePath(QStringLiteral("out/"));
    QDir().mkpath(out);
    for (const char *name : {"Result.xls", "Check.xls", "Salda.xls", "Balance.xls"})
        testfiles::writeAll(out + QLatin1String(name), "old");

    struct Case {
        const char *name;
        std::function<void(model::PeriodSettings &)> settings;
        model::PresetOptions options;
        bool templatePresent;
        std::deque<Answer> answers;
        QStringList expected;          // what the user is shown, in order
        QStringList deleted;           // files gone afterwards
    };
    const auto allOff = [](model::PeriodSettings &s) {
        for (model::SheetKind k : model::kAllSheetKinds)
            s.sheet(k).use = k == model::SheetKind::Balance || k == model::SheetKind::Income;
    };
    const auto tbOnly = [](model::PeriodSettings &s) {
        for (model::SheetKind k : model::kAllSheetKinds)
            s.sheet(k).use = k == model::SheetKind::TrialBalance;
    };
    const QString notFound = QStringLiteral("Бланката template.xlsx не може да бъде намерена.");
    // The question names the files it is about: the ticked outputs whose sheets are on.
    const QString overwrite =
        QStringLiteral("Съществуват изходни/контролни файлове с тези имена. Искате ли да бъдат препокрити?\n%1\n%2")
            .arg(out + QStringLiteral("Result.xls"), out + QStringLiteral("Salda.xls"));
    const Case cases[] = {
        {"no sheet to sum", allOff, {model::TTxDataReader::drExcel, QStringLiteral("template.xlsx")}, true, {},
         {QStringLiteral("Няма активни листове за обработка.")}, {}},
        {"template missing", tbOnly, {model::TTxDataReader::drExcel, QStringLiteral("template.xlsx")}, false,
         {Answer::Yes}, {notFound}, {}},
        // A fresh period names no template; the period folder itself is no template.
        {"no template named", tbOnly, {model::TTxDataReader::drExcel, QString()}, true,
         {Answer::Yes},
         {QStringLiteral("Не е зададена бланка. Изберете я в „Настройки“ (Ctrl+O), страница „Основни“, поле „Бланка“.")},
         {}},
        {"other back-end", tbOnly, {model::TTxDataReader::drNativeExcel, QStringLiteral("template.xlsx")}, true,
         {Answer::Yes}, {QStringLiteral("Функцията не е имплементирана в тази версия")}, {}},
        {"overwrite refused", tbOnly, {model::TTxDataReader::drExcel, QStringLiteral("template.xlsx")}, true,
         {Answer::No}, {overwrite}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(c.settings);
        QFile::remove(dataDir + QStringLiteral("template.xlsx"));
        if (c.templatePresent)
            testfiles::writeAll(dataDir + QStringLiteral("template.xlsx"), "not read before the run");
        TPresetItem p = profile(QStringLiteral("A"));
        p.OutputFile = out + QStringLiteral("<Група>.xls");
        p.SalFile = out + QStringLiteral("<Група>.xls");
        p.BalFile = out + QStringLiteral("<Група>.xls");  // ticked, but its sheet is off
        p.ControlFile = out + QStringLiteral("<Група>.xls"); // not ticked
        p.CreateOutputFile = p.CreateSaldaFile = p.CreateSprBalFile = true;
        writePresets({p}, c.options);
        prompter.shown.clear();
        prompter.answers = c.answers;
        TMain &w = open();
        giveActiveFile();
        ASSERT_TRUE(w.action(QStringLiteral("acConvert"))->isEnabled());
        w.action(QStringLiteral("acConvert"))->trigger();
        EXPECT_EQ(prompter.texts(), c.expected);
        EXPECT_FALSE(w.isRunning());
        for (const char *name : {"Result.xls", "Check.xls", "Salda.xls", "Balance.xls"})
            EXPECT_TRUE(QFile::exists(out + QLatin1String(name))) << name;
        close();
    }
}

// A template that is there but cannot be read is not called missing: the message names
// its path and says what stands there, for F9 and for choosing codes alike.
TEST_F(MainWindow, ATemplateThatIsThereButCannotBeReadIsSaidWhatItIs)
{
    const QString templ = dataDir + QStringLiteral("template.xlsx");
    const QString notOrdinary = QStringLiteral("Бланката %1 не е обикновен файл (а канал, устройство или сокет) и не е прочетена.").arg(templ);
    const QString cannotOpen = QStringLiteral("Бланката %1 не може да бъде отворена: ").arg(templ);
    struct Case {
        const char *what;
        bool (*make)(const QString &path);
        QString message; // how it begins
    } cases[] = {
        {"a named pipe", testforms::makePipe, notOrdinary},
        {"a device", testforms::makeDevice, notOrdinary},
        {"a folder", testforms::makeFolder, QStringLiteral("Бланката %1 е папка, а не файл.").arg(templ)},
        {"a link to nothing", testforms::makeDanglingLink, cannotOpen + QStringLiteral("това е връзка към файл, който не съществува")},
        {"a link loop", testforms::makeLinkLoop, cannotOpen + QStringLiteral("връзките към него се затварят в кръг")},
    };
    writeSettings([](model::PeriodSettings &s) {
        for (model::SheetKind k : model::kAllSheetKinds)
            s.sheet(k).use = k == model::SheetKind::TrialBalance;
    });
    TPresetItem p = profile(QStringLiteral("A"));
    p.OutputFile = p.SalFile = root.filePath(QStringLiteral("out/<Група>.xls"));
    p.CreateOutputFile = p.CreateSaldaFile = true;
    writePresets({p}, {model::TTxDataReader::drExcel, QStringLiteral("template.xlsx")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make(templ));
        prompter.shown.clear();
        TMain &w = open();
        giveActiveFile();
        w.action(QStringLiteral("acConvert"))->trigger();
        w.chooseAction(Output::Salda)->trigger();
        ASSERT_EQ(prompter.texts().size(), 2);
        for (const QString &text : prompter.texts())
            EXPECT_TRUE(text.startsWith(c.message)) << text.toStdString();
        EXPECT_FALSE(w.isRunning());
        EXPECT_TRUE(pickedFrom.isEmpty());
        close();
        QDir(templ).removeRecursively(); // a folder
        ::unlink(QFile::encodeName(templ).constData()); // every other form
    }
}

TEST_F(MainWindow, AnOutputNameWithoutFolderStopsTheConsolidation)
{
    TPresetItem p = profile(QStringLiteral("A"));
    p.OutputFile = QStringLiteral("Result.xls");
    p.ControlFile = QStringLiteral("Check.xls"); // not ticked: no folder is needed
    p.CreateOutputFile = true;
    writePresets({p});
    TMain &w = open();
    giveActiveFile();
    w.action(QStringLiteral("acConvert"))->trigger();
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("Не е зададен правилен път до файл\nОбобщен файл: Result.xls")});
    EXPECT_FALSE(w.isRunning());
    close();

    // Empty, or with a drive letter from the Windows version: the message names the output.
    struct Case {
        QString file;
        QString expected;
    } cases[] = {
        {QString(), QStringLiteral("Не е зададен правилен път до файл\nОбобщен файл: няма име на файл")},
        {QStringLiteral("C:\\Otcheti\\Result.xls"),
         QStringLiteral("Не е зададен правилен път до файл\nПът с буква на устройство (от Windows) не може да се "
                        "използва тук:\nОбобщен файл: C:/Otcheti/Result.xls")},
    };
    for (const Case &c : cases) {
        p.OutputFile = c.file;
        writePresets({p});
        prompter.shown.clear();
        TMain &again = open();
        giveActiveFile();
        again.action(QStringLiteral("acConvert"))->trigger();
        EXPECT_EQ(prompter.texts(), QStringList{c.expected});
        EXPECT_FALSE(again.isRunning());
        close();
    }
    EXPECT_TRUE(QDir(root.path()).entryList({QStringLiteral("C:*")}).isEmpty()) << "no file named after a drive";

    // Every ticked output whose name is wrong is named, in the outputs' order, not only the first.
    p.OutputFile = QString();
    p.SalFile = QString();
    p.ControlFile = QStringLiteral("Check.xls");
    p.CreateSaldaFile = p.CreateControlFile = true;
    writePresets({p});
    prompter.shown.clear();
    TMain &all = open();
    giveActiveFile();
    all.action(QStringLiteral("acConvert"))->trigger();
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("Не е зададен правилен път до файл\nОбобщен файл: няма име на файл\n\n"
                                                           "Не е зададен правилен път до файл\nКонтролен документ: Check.xls\n\n"
                                                           "Не е зададен правилен път до файл\nСалда на сметки: няма име на файл")});
    EXPECT_FALSE(all.isRunning());
    close();
}

// F5 with a missing folder, a file instead of a folder, or a folder without
// reports says so instead of showing zeros.
TEST_F(MainWindow, ScanningAFolderThatHoldsNoReportsSaysSo)
{
    testfiles::writeAll(root.filePath(QStringLiteral("file.txt")), "x");
    QDir(root.path()).mkpath(QStringLiteral("empty"));
    struct Case {
        QString folder;
        QString expected;
    } cases[] = {
        {root.filePath(QStringLiteral("missing")), QStringLiteral("Папката с отчети не съществува:\n") + root.filePath(QStringLiteral("missing/"))},
        {root.filePath(QStringLiteral("file.txt")), QStringLiteral("Пътят до отчетите не е папка:\n") + root.filePath(QStringLiteral("file.txt/"))},
        {root.filePath(QStringLiteral("empty")),
         QStringLiteral("В папката няма отчети (файлове .xls, .xlsx):\n") + root.filePath(QStringLiteral("empty/"))},
        // "\" of a path from the Windows version separates folders
        {root.path() + QStringLiteral("\\empty"),
         QStringLiteral("В папката няма отчети (файлове .xls, .xlsx):\n") + root.filePath(QStringLiteral("empty/"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        TPresetItem p = profile(QStringLiteral("A"));
        p.DataFolder = c.folder;
        writePresets({p});
        prompter.shown.clear();
        TMain &w = open();
        w.action(QStringLiteral("acScanFiles"))->trigger();
        ASSERT_TRUE(apptest::waitUntil([&] { return !w.isRunning(); }, 60000));
        QCoreApplication::processEvents();
        // (after the question whether a missing folder should be made, answered no)
        ASSERT_FALSE(prompter.texts().isEmpty());
        EXPECT_EQ(prompter.texts().last(), c.expected);
        close();
    }
}

TEST_F(MainWindow, ViewingPerCodeFilesAsksBeforeOpeningMany)
{
    const QString out = root.filePath(QStringLiteral("out/"));
    QDir().mkpath(out);
    for (int code = 1; code <= 6; ++code)
        testfiles::writeAll(out + QStringLiteral("Salda-60%1.xls").arg(code), "x");
    TPresetItem p = profile(QStringLiteral("A"));
    p.SalFile = out + QStringLiteral("Salda.xls");
    p.CreateSaldaFile = p.SmSepFiles = true;
    p.Smetki = QStringLiteral("601,602,603,604,605,606");
    writePresets({p});
    writeSettings([](model::PeriodSettings &s) { s.common(model::CommonList::CommonA) = QStringLiteral("601,602"); });
    TMain &w = open();
    QAction *view = w.viewAction(Output::Salda);

    prompter.answers = {Answer::No};
    view->trigger();
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("Желаете ли да се отворят 6 файла?")});
    EXPECT_TRUE(opener.opened.isEmpty());

    w.profileCodes(Output::Salda) = QStringLiteral("601,602,603,604,605");
    view->trigger();
    EXPECT_EQ(opener.opened.size(), 5);
    EXPECT_EQ(prompter.shown.size(), 1u);

    opener.opened.clear();
    w.commonBox(Output::Salda)->setChecked(true);
    view->trigger();
    ASSERT_EQ(opener.opened.size(), 2);
    EXPECT_TRUE(opener.opened[1].endsWith(QStringLiteral("Salda-602.xls")));

    opener.opened.clear();
    w.separateBox(Output::Salda)->setChecked(false);
    view->trigger(); // one file, and it is missing
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_TRUE(prompter.texts().last().startsWith(QStringLiteral("Не е намерен файл:")));

    w.createBox(Output::Salda)->setChecked(false);
    EXPECT_FALSE(view->isEnabled());
}

TEST_F(MainWindow, ChoosingCodesWithoutATemplateKeepsTheList)
{
    writeSettings([](model::PeriodSettings &s) { s.TemplateFileName = QString(); });
    TPresetItem p = profile(QStringLiteral("A"));
    p.CreateSaldaFile = true;
    p.Smetki = QStringLiteral("6010");
    writePresets({p}, {model::TTxDataReader::drExcel, QStringLiteral("missing.xls")});
    TMain &w = open();
    pickCodes = QStringLiteral("9999");
    w.chooseAction(Output::Salda)->trigger();
    EXPECT_TRUE(pickedFrom.isEmpty());
    EXPECT_EQ(w.profileCodes(Output::Salda), QStringLiteral("6010"));
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("Бланката missing.xls не може да бъде намерена.")});
}

TEST_F(MainWindow, PeriodFilesThatCouldNotBeReadAreToldAndKept)
{
    const QByteArray broken = "<Tarsel><Presets>";
    testfiles::writeAll(dataDir + QStringLiteral("tarsel.xml"), broken);
    TMain &w = open();
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_TRUE(prompter.shown[0].text.contains(QStringLiteral("tarsel.xml")));
    EXPECT_EQ(w.tc()->count(), 1);
    close();
    EXPECT_EQ(testfiles::readAll(dataDir + QStringLiteral("tarsel.xml")), broken);
}

// tarsel.xml as a link in a circle: the message at the start names the file and why, the
// defaults the window goes on with are not saved through it, and nothing else is said.
TEST_F(MainWindow, AProfilesFileThatIsALinkLoopIsNamedAndLeftAlone)
{
    static QStringList qtWarnings;
    qtWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            qtWarnings << text;
    });
    const QString file = dataDir + QStringLiteral("tarsel.xml");
    ASSERT_TRUE(testforms::makeLinkLoop(file));
    open();
    close();
    qInstallMessageHandler(previous);
    ASSERT_EQ(prompter.shown.size(), 1u) << prompter.texts().join(u'\n').toStdString();
    EXPECT_TRUE(prompter.shown[0].text.contains(file + QStringLiteral(" не може да бъде отворен: връзките към него се затварят в кръг")))
        << prompter.shown[0].text.toStdString();
    EXPECT_EQ(QFileInfo(file).symLinkTarget(), file);
    EXPECT_EQ(qtWarnings, QStringList());
}

TEST_F(MainWindow, TheWindowKeepsItsPlaceAndMostGroupStatesInTheStorage)
{
    const QString storageFile = root.filePath(QStringLiteral("TarselX.xml"));
    const auto expanded = [](TMain &w, const char *group) {
        QWidget *g = w.findChild<QWidget *>(QLatin1String(group));
        return g->findChild<QFrame *>()->isVisibleTo(g);
    };
    const auto toggle = [](TMain &w, const char *group) {
        w.findChild<QToolButton *>(QLatin1String(group) + QStringLiteral("Button"))->click();
    };
    {
        app::TDM dm(storageFile);
        app::MainContext context;
        context.programFolder = root.path();
        context.prompter = &prompter;
        context.dm = &dm;
        TMain w(context);
        EXPECT_FALSE(expanded(w, "lgSprCheck")); // "Суми" starts collapsed
        EXPECT_TRUE(expanded(w, "lgSprIncome"));
        toggle(w, "lgSprCheck");
        toggle(w, "lgSprIncome");
        toggle(w, "lgSprBal");
        EXPECT_TRUE(expanded(w, "lgSprCheck"));
        EXPECT_FALSE(expanded(w, "lgSprIncome"));
        w.resize(760, 550);
    } // the window, then the data module with the one write of TarselX.xml
    app::TDM dm(storageFile);
    EXPECT_EQ(dm.JvAppXMLFileStorage().readInteger(QStringLiteral("Main\\Width"), 0), 760);
    app::MainContext context;
    context.programFolder = root.path();
    context.prompter = &prompter;
    context.dm = &dm;
    TMain w(context);
    EXPECT_EQ(w.size(), QSize(760, 550));
    EXPECT_TRUE(expanded(w, "lgSprCheck"));
    EXPECT_FALSE(expanded(w, "lgSprBal"));
    EXPECT_TRUE(expanded(w, "lgSprIncome")); // not remembered
}

TEST_F(MainWindow, FocusThatVisitsAMenuOrADialogNeitherEntersNorLeavesAField)
{
    TMain &w = open();
    type(w.fileEdit(Output::Consolidated), QStringLiteral("/out/<Група>.xls"));
    app::PathEdit *edit = w.fileEdit(Output::Consolidated);
    struct Step {
        QEvent::Type type;
        Qt::FocusReason reason;
        const char *shown; // what the field shows afterwards
    };
    const Step steps[] = {
        {QEvent::FocusIn, Qt::ActiveWindowFocusReason, "/out/<Група>.xls"}, // first focus of the window
        {QEvent::FocusOut, Qt::PopupFocusReason, "/out/<Група>.xls"},       // the placeholder menu opens
        {QEvent::FocusIn, Qt::PopupFocusReason, "/out/<Група>.xls"},
        {QEvent::FocusOut, Qt::ActiveWindowFocusReason, "/out/<Група>.xls"}, // a dialog opens
        {QEvent::FocusIn, Qt::ActiveWindowFocusReason, "/out/<Група>.xls"},
        {QEvent::FocusOut, Qt::TabFocusReason, "/out/Result.xls"},
        {QEvent::FocusIn, Qt::MouseFocusReason, "/out/<Група>.xls"},
        {QEvent::FocusOut, Qt::MouseFocusReason, "/out/Result.xls"},
    };
    for (const Step &step : steps) {
        QFocusEvent event(step.type, step.reason);
        QApplication::sendEvent(edit, &event);
        EXPECT_EQ(edit->text(), QString::fromUtf8(step.shown)) << step.type << " " << step.reason;
    }

    // What the placeholder menu inserts while the field is typed reaches the profile.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &in);
    edit->setSelection(5, 7);
    app::TDM::insertPlaceholder(edit, QStringLiteral("<Профил>"));
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
    EXPECT_EQ(w.Presets().Items(0).OutputFile, QStringLiteral("/out/<Профил>.xls"));
    EXPECT_EQ(edit->text(), QStringLiteral("/out/Профил.xls"));
}

TEST_F(MainWindow, ABrowsedPathIsWhatTheProfileHolds)
{
    TMain &w = open();
    app::MainDialogs dialogs;
    dialogs.browse = [](app::PathEdit *edit) {
        return edit->browseKind() == app::PathEdit::Browse::Folder ? QStringLiteral("/reports/<Отчет>")
                                                                   : QStringLiteral("/out/<Група>.xls");
    };
    w.setDialogs(dialogs);
    emit w.deForms()->browseRequested();
    emit w.fileEdit(Output::Salda)->browseRequested();
    EXPECT_EQ(w.Presets().Items(0).DataFolder, QStringLiteral("/reports/<Отчет>"));
    EXPECT_EQ(w.deForms()->text(), QStringLiteral("/reports/Отчет 2015"));
    EXPECT_EQ(w.Presets().Items(0).SalFile, QStringLiteral("/out/<Група>.xls"));
    EXPECT_EQ(w.fileEdit(Output::Salda)->text(), QStringLiteral("/out/Salda.xls"));
    EXPECT_TRUE(w.action(QStringLiteral("acScanFiles"))->isEnabled());
}

// On a screen smaller than the window's designed size the whole window, its frame
// allowance included, stays on the screen's free area, the bottom row with it.
TEST_F(MainWindow, FitsTheScreenWithoutMaximising)
{
    TMain &w = open();
    const QRect free = w.screen()->availableGeometry();
    EXPECT_TRUE(free.contains(w.geometry())) << w.geometry().height() << " of " << free.height();
    EXPECT_GE(w.geometry().top(), free.top() + app::kFrameTitleAllowance) << "room for the title bar";
    EXPECT_LE(w.geometry().bottom(), free.bottom() - app::kFrameBorderAllowance);
    EXPECT_FALSE(w.isMaximized());
    w.show();
    const QWidget *exit = w.findChild<QWidget *>(QStringLiteral("btExit"));
    ASSERT_NE(exit, nullptr);
    EXPECT_LE(exit->mapTo(&w, QPoint(0, exit->height())).y(), w.height()) << "the exit button is inside the window";

    // The frame the window manager put around it, once known, is kept on the screen too:
    // openbox on 1366x768 had placed the 1112x726 client area at y 56, 14 rows too low.
    const QRect screen(0, 0, 1366, 768);
    const QMargins openbox(1, 22, 1, 5);
    for (const QRect &client : {QRect(127, 56, 1112, 726), QRect(0, 0, 1366, 768), QRect(1300, 700, 300, 200)}) {
        const QRect fitted = app::FitFramedWindow(client, openbox, screen, QSize(200, 150));
        EXPECT_TRUE(screen.contains(fitted.marginsAdded(openbox))) << client.y() << " to " << fitted.y();
        EXPECT_EQ(fitted.size(), client.size().boundedTo(QSize(1364, 741)));
    }

    // A window stored larger than this screen, or placed off it, is brought back whole.
    QWidget big;
    for (const QRect &stored : {QRect(-50, -20, 3000, 2000), QRect(free.right() - 10, free.bottom() - 10, 400, 300)}) {
        big.setGeometry(stored);
        app::FitToScreen(&big);
        EXPECT_TRUE(free.contains(big.geometry())) << stored.x() << "," << stored.y();
        EXPECT_GE(big.geometry().top(), free.top() + app::kFrameTitleAllowance);
    }
}
