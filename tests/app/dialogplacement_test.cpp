// The windows' places and sizes: the new-period, downloaded-list and settings dialogs come
// back where they were closed, each under its own path of the application storage; a
// placement kept on a larger screen comes back onto this one; and every window fits a
// 1024x600 screen with the frame a window manager adds.

#include "model/appstorage.h"
#include "app/comparison/compareform.h"
#include "app/comparison/matchfiles.h"
#include "app/dialogs/aboutbox.h"
#include "app/dialogs/chooseperiod.h"
#include "app/dialogs/downloaddialog.h"
#include "app/dialogs/internetinfofile.h"
#include "app/dialogs/newperiod.h"
#include "app/dialogs/properties.h"
#include "app/dialogs/splashform.h"
#include "app/main/correctfiles.h"
#include "app/main/resultform.h"
#include "app/main/shifform.h"
#include "app/main/statusform.h"
#include "app/shared/customizeactions.h"
#include "app/shared/formplacement.h"
#include "app/shared/skincontroller.h"
#include "app/shared/skinhelperform.h"
#include "compare/comparereports.h"
#include "app_testutil.h"

#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

TEST(DialogPlacement, EachDialogKeepsItsSizeAndPosition)
{
    apptest::ensureApplication();
    QTemporaryDir dir;
    model::PeriodList dirs;
    model::PeriodSettings settings;
    apptest::ScriptedPrompter prompter;
    struct Case {
        QString path;
        std::function<std::unique_ptr<QDialog>(model::AppStorage *)> open;
    } cases[] = {
        {"NewPeriod\\", [&](model::AppStorage *s) {
             return std::make_unique<app::TNewPeriod>(dirs, dir.path(), &prompter, nullptr, s);
         }},
        {"InternetInfoFile\\", [&](model::AppStorage *s) {
             return std::make_unique<app::TInternetInfoFile>(dir.path(), &prompter, nullptr, s);
         }},
        {"Properties\\", [&](model::AppStorage *s) {
             return std::make_unique<app::TProperties>(settings, dir.path(), &prompter, nullptr, nullptr, s);
         }},
        {"CompareForm\\", [&](model::AppStorage *s) {
             return std::make_unique<app::TCompareForm>(settings, compare::CompareFolders{}, s, &prompter, nullptr);
         }},
    };
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        model::AppStorage storage;
        const QRect placed(40, 50, 700, 500);
        c.open(&storage)->setGeometry(placed);
        EXPECT_EQ(storage.readInteger(c.path + "Width", 0), 700);
        EXPECT_EQ(storage.readInteger(c.path + "Top", 0), 50);
        EXPECT_EQ(c.open(&storage)->geometry(), placed);

        // Kept at the bottom right of a 1920x1080 screen: it comes back whole onto this one,
        // with room for its title bar and borders.
        c.open(&storage)->setGeometry(QRect(1300, 640, 600, 400));
        const QRect restored = c.open(&storage)->geometry();
        EXPECT_TRUE(free.contains(restored.marginsAdded(
            QMargins(app::kFrameBorderAllowance, app::kFrameTitleAllowance, app::kFrameBorderAllowance,
                     app::kFrameBorderAllowance))))
            << restored.x() << "," << restored.y() << " " << restored.width() << "x" << restored.height();
    }
}

// The period chooser left on a larger screen stands over the splash again, the one
// window the user looks at while the program starts, instead of off the screen.
TEST(DialogPlacement, AChooserLeftOnALargerScreenStandsOverTheSplash)
{
    apptest::ensureApplication();
    QTemporaryDir root;
    apptest::ScriptedPrompter prompter;
    model::AppStorage storage;
    storage.writeInteger(QStringLiteral("ChoosePeriod\\Left"), 1500);
    storage.writeInteger(QStringLiteral("ChoosePeriod\\Top"), 900);
    storage.writeInteger(QStringLiteral("ChoosePeriod\\Width"), 500);
    storage.writeInteger(QStringLiteral("ChoosePeriod\\Height"), 300);
    QPointer<app::TSplashForm> splash = app::ShowSplashForm();
    ASSERT_TRUE(splash);
    {
        app::TChoosePeriod chooser(root.path(), &storage, &prompter);
        chooser.show();
        const auto offset = [&] { return chooser.frameGeometry().center() - splash->frameGeometry().center(); };
        EXPECT_TRUE(QTest::qWaitFor([&] { return offset().manhattanLength() <= 2; }))
            << offset().x() << "," << offset().y();
        EXPECT_TRUE(chooser.screen()->availableGeometry().contains(chooser.frameGeometry()));
    }
    app::CloseSplashForm(splash);
}

// Every window, at its smallest and at the size it opens with, fits a 1024x600 screen
// with a frame: the comparison dialog's smallest was 746x596, so its bottom row with
// "Сравнение" and "Затваряне" was cut in half.
TEST(DialogPlacement, EveryWindowFitsASmallScreenWithItsFrame)
{
    apptest::ensureApplication();
    QTemporaryDir dir;
    model::PeriodList dirs;
    model::PeriodSettings settings;
    model::TReportFiles files;
    apptest::ScriptedPrompter prompter;
    compare::TCompareReports reports(settings, compare::Backend::Excel, {});
    apptest::pairTwoOfOne(reports);
    app::SkinController skins;
    QWidget owner;
    app::TkwCustomizeActionList actions(&owner, nullptr, QStringLiteral("Test\\"));
    struct Case {
        const char *name;
        std::function<std::unique_ptr<QWidget>()> open;
    } cases[] = {
        {"chooser", [&] { return std::make_unique<app::TChoosePeriod>(dir.path(), nullptr, &prompter); }},
        {"new period", [&] { return std::make_unique<app::TNewPeriod>(dirs, dir.path(), &prompter, nullptr, nullptr); }},
        {"downloaded list", [&] { return std::make_unique<app::TInternetInfoFile>(dir.path(), &prompter, nullptr, nullptr); }},
        {"settings", [&] {
             return std::make_unique<app::TProperties>(settings, dir.path(), &prompter, nullptr, nullptr, nullptr);
         }},
        {"comparison", [&] {
             return std::make_unique<app::TCompareForm>(settings, compare::CompareFolders{}, nullptr, &prompter, nullptr);
         }},
        {"pairing", [&] { return std::make_unique<app::TFormMatchFiles>(reports); }},
        {"results", [&] { return std::make_unique<app::TResultForm>(); }},
        {"status", [&] { return std::make_unique<app::TStatusForm>(); }},
        {"large status", [&] { return std::make_unique<app::TLargeStatusForm>(); }},
        {"about", [&] { return std::make_unique<app::TAboutBox>(); }},
        {"code picker", [&] { return std::make_unique<app::TShifForm>(); }},
        {"accepted files", [&] { return std::make_unique<app::TCorrectFiles>(files, dir.path(), &prompter); }},
        {"actions", [&] { return std::make_unique<app::TdlgKwCustomizeAction>(actions); }},
        {"themes", [&] { return std::make_unique<app::TDXSkinHelperForm>(nullptr, skins); }},
        {"download", [&] { return std::make_unique<app::TDefaultDownloadDialog>(); }},
    };
    const QSize frame(2 * app::kFrameBorderAllowance, app::kFrameTitleAllowance + app::kFrameBorderAllowance);
    const QSize screen(1024, 600);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> window = c.open();
        window->show();
        const QSize smallest = window->minimumSize().expandedTo(window->minimumSizeHint());
        for (const QSize &size : {smallest, window->size()}) {
            EXPECT_LE(size.width() + frame.width(), screen.width()) << size.width() << "x" << size.height();
            EXPECT_LE(size.height() + frame.height(), screen.height()) << size.width() << "x" << size.height();
        }
        window->hide();
    }
}
