// The settings dialog against a period folder written the way the program's users'
// folders are (Windows-1251, CR LF): what it shows, what "ОК" takes over and when it
// refuses, the skip list file and the template cache stamps.

#include "app/dialogs/celltablemodel.h"
#include "app/dialogs/properties.h"
#include "app_testutil.h"
#include "model/settings.h"
#include "model/textfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using model::CellList;
using model::SheetKind;

const QStringList kStamps = {"template_nh.md5", "template_nx.md5", "template_s.md5", "template.md5"};

using testfiles::filesOf;

// The caption of the settings tab in front.
QString frontTab(const app::TProperties &dialog)
{
    const auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("pcMain"));
    return tabs->tabText(tabs->currentIndex());
}

// The settings as the program writes them, so two states can be compared whole.
std::map<QString, QByteArray> saved(const model::PeriodSettings &settings)
{
    QTemporaryDir dir;
    model::SavePeriodSettings(settings, dir.path());
    return filesOf(dir.path());
}

class PropertiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        apptest::ensureApplication();
        const auto cp1251 = [](const char *utf8) { return model::toWindows1251(QString::fromUtf8(utf8)); };
        testfiles::writeAll(file("TarselX.dat"),
                            cp1251("[Sheets]\r\nbsTrialBalance=ОБОРОТНА\r\nuseProvisions=0\r\n; бележка на потребителя\r\n"
                                   "[Ranges]\r\nbsTrialBalanceBY=900\r\n[Info]\r\ncvOK=Наред\r\n"));
        // Lines the grids would show differently: no description, a repeated address, a
        // line without "=", a description longer than the grid column, an empty line.
        testfiles::writeAll(file("TSCheck.dat"),
                            cp1251("AI14=Контрола 1\r\nAJ14=\r\nAI14=Повторена\r\nAK14\r\n") + "AL14=" +
                                QByteArray(200, 'x') + "\r\n\r\n");
        testfiles::writeAll(file("TSSum.dat"), "O887\r\n\r\nP887\r\n");
        testfiles::writeAll(file("NFSum.dat"), "\xEF\xBB\xBFO887\r\n"); // a UTF-8 list stays UTF-8
        testfiles::writeAll(file("retcheckskip.txt"), "4012\r\n4011\r\n");
        model::LoadPeriodSettings(settings, dir.path());
        settings.TemplateFileName = "Бланка.xls";
    }
    QString file(const QString &name) const { return QDir(dir.path()).filePath(name); }
    std::unique_ptr<app::TProperties> open()
    {
        return std::make_unique<app::TProperties>(settings, dir.path(), &prompter, &opener);
    }
    void writeStamps()
    {
        for (const QString &stamp : kStamps)
            testfiles::writeAll(file(stamp), "x");
    }
    int stampsLeft() const
    {
        int n = 0;
        for (const QString &stamp : kStamps)
            n += QFileInfo::exists(file(stamp)) ? 1 : 0;
        return n;
    }

    QTemporaryDir dir;
    model::PeriodSettings settings;
    apptest::ScriptedPrompter prompter;
    apptest::RecordingOpener opener;
};

TEST_F(PropertiesTest, ConfirmingWithoutChangesKeepsEveryFileAsItWasWritten)
{
    const auto before = saved(settings);
    writeStamps();
    auto dialog = open();
    EXPECT_EQ(dialog->acOkExecute(), QString());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const auto after = saved(settings);
    EXPECT_EQ(after, before);
    EXPECT_EQ(after.at("TSCheck.dat"), testfiles::readAll(file("TSCheck.dat")));
    EXPECT_EQ(after.at("NFSum.dat"), QByteArray("\xEF\xBB\xBFO887\r\n"));
    EXPECT_EQ(stampsLeft(), 4);
    EXPECT_TRUE(prompter.shown.empty());
    // The skip list is written back in UTF-8 with its mark, ordered.
    EXPECT_EQ(testfiles::readAll(file("retcheckskip.txt")), QByteArray("\xEF\xBB\xBF" "4011\r\n4012\r\n"));
}

TEST_F(PropertiesTest, ShowsTheCurrentValues)
{
    auto dialog = open();
    const auto text = [&](const char *name) { return dialog->findChild<QLineEdit *>(name)->text(); };
    EXPECT_EQ(text("feTemplate"), "Бланка.xls");
    EXPECT_EQ(text("edTBName"), "ОБОРОТНА");
    EXPECT_EQ(text("edTBB"), "900");
    EXPECT_EQ(text("edTBT"), "14");
    EXPECT_EQ(text("edTBL"), "15");
    EXPECT_EQ(text("edRAL"), "17");
    EXPECT_EQ(text("edOk"), "Наред");
    EXPECT_EQ(text("edOrg"), "E2");
    EXPECT_EQ(text("edGrpData"), "Data");
    EXPECT_FALSE(dialog->findChild<QCheckBox *>("chProvName")->isChecked());
    EXPECT_TRUE(dialog->findChild<QCheckBox *>("chTBName")->isChecked());
    EXPECT_TRUE(dialog->findChild<QCheckBox *>("chCorrectNS")->isChecked());
    EXPECT_TRUE(dialog->findChild<QRadioButton *>()->isChecked()); // "Microsoft Excel"
    const app::CellTableModel *checks = dialog->table("mtTBCheck");
    ASSERT_EQ(checks->rowCount(), 6);
    EXPECT_EQ(checks->rows()[0], (QStringList{"AI14", "Контрола 1"}));
    EXPECT_EQ(checks->rows()[3], (QStringList{"AK14", ""}));
    EXPECT_EQ(checks->rows()[4][1].size(), 200); // read texts are not cut
    EXPECT_EQ(dialog->table("mtTBSum")->rowCount(), 3);
    EXPECT_EQ(dialog->table("mtRetSum")->rowCount(), 0);
    EXPECT_EQ(dialog->grid("dgRetSum"), nullptr); // carried without a grid
    EXPECT_NE(dialog->grid("dgTBS"), nullptr);
    EXPECT_EQ(dialog->table("mtRetCheckSkip")->rows()[0], QStringList{"4011"});
}

TEST_F(PropertiesTest, OkTakesEveryFieldOverCleaned)
{
    auto dialog = open();
    const auto set = [&](const char *name, const char *value) {
        dialog->findChild<QLineEdit *>(name)->setText(QString::fromUtf8(value));
    };
    set("feTemplate", "/data/друга бланка.xlsx");
    set("edTBName", "Sheet:1/a");
    set("edDMPName", "0123456789012345678901234567890123456789");
    set("edGrpOut", "a*b");
    set("edGrpData", "Данни?");
    set("edOrg", "F3");
    set("edBulstat", "C7");
    set("edNer", "НЕ");
    set("edErr", "ГРЕШКА");
    set("edOk", "ДА");
    set("edIBT", " 20 ");
    set("edIBB", "60");
    set("edRAT", "30"); // one row is a block
    set("edRAB", "30");
    set("edIBL", "16");
    set("edIBR", "21");
    dialog->findChild<QCheckBox *>("chProvName")->setChecked(true);
    dialog->findChild<QCheckBox *>("chDMPName")->setChecked(false);
    dialog->findChild<QCheckBox *>("chCorrectNS")->setChecked(false);
    dialog->findChild<QCheckBox *>("chAskReportFolderForCreation")->setChecked(true);
    dialog->findChildren<QRadioButton *>()[2]->setChecked(true);
    EXPECT_EQ(dialog->acOkExecute(), QString());
    EXPECT_EQ(settings.TemplateFileName, "/data/друга бланка.xlsx");
    EXPECT_EQ(settings.sheet(SheetKind::TrialBalance).name, "Sheet_1_a");
    EXPECT_EQ(settings.sheet(SheetKind::DMPTB).name, "0123456789012345678901234567890");
    EXPECT_EQ(settings.group(model::GroupName::grpOut), "a_b");
    EXPECT_EQ(settings.group(model::GroupName::grpData), "Данни_");
    EXPECT_EQ(settings.tsOrgName, "F3");
    EXPECT_EQ(settings.tsBulstat, "C7");
    EXPECT_EQ(settings.cvNerawnenie, "НЕ");
    EXPECT_EQ(settings.cvError, "ГРЕШКА");
    EXPECT_EQ(settings.cvOK, "ДА");
    EXPECT_EQ(settings.sheet(SheetKind::IntraBalances).range, (model::SheetRange{.TY = 20, .TX = 16, .BY = 60, .BX = 21}));
    EXPECT_EQ(settings.sheet(SheetKind::RATB).range.TY, 30);
    EXPECT_EQ(settings.sheet(SheetKind::RATB).range.BY, 30);
    EXPECT_TRUE(settings.sheet(SheetKind::Provisions).use);
    EXPECT_FALSE(settings.sheet(SheetKind::DMPTB).use);
    EXPECT_FALSE(settings.CorrectNS);
    EXPECT_TRUE(settings.AskReportFolderCreation);
    EXPECT_EQ(settings.DataReader, model::TTxDataReader::drHybrid);
}

TEST_F(PropertiesTest, ARefusedConfirmationChangesNothing)
{
    struct Case {
        const char *what;
        std::function<void(app::TProperties &)> edit;
        QString message;
    } cases[] = {
        {"no sheet", [](app::TProperties &d) {
             for (QCheckBox *box : d.findChildren<QCheckBox *>())
                 if (box->objectName().endsWith("Name"))
                     box->setChecked(false);
         },
         QStringLiteral("Трябва да изберете поне един активен лист (Sheet)")},
        {"not a number", [](app::TProperties &d) { d.findChild<QLineEdit *>("edMBT")->setText("14a"); },
         QStringLiteral("Граници, Municipality-Bal, Горе: „14a“ не е цяло число.")},
        {"empty number", [](app::TProperties &d) { d.findChild<QLineEdit *>("edDMPR")->setText(""); },
         QStringLiteral("Граници, DMP-TB, Дясно: „“ не е цяло число.")},
        // Bounds the settings reader would refuse at the next start: refused here, naming
        // the sheet and the field.
        {"reversed rows", [](app::TProperties &d) {
             d.findChild<QLineEdit *>("edTBT")->setText("900");
             d.findChild<QLineEdit *>("edTBB")->setText("14");
         },
         QStringLiteral("Граници, Trial-Balance: „Долу“ = 14 е преди „Горе“ = 900.")},
        {"reversed columns", [](app::TProperties &d) { d.findChild<QLineEdit *>("edNFR")->setText("14"); },
         QStringLiteral("Граници, NF-KSF-TB: „Дясно“ = 14 е преди „Ляво“ = 15.")},
        {"zero", [](app::TProperties &d) { d.findChild<QLineEdit *>("edRetT")->setText("0"); },
         QStringLiteral("Граници, Retain earnings: „Горе“ = 0 е извън листа (редовете са от 1 до 1048576, колоните "
                        "от 1 до 16384).")},
        {"negative", [](app::TProperties &d) { d.findChild<QLineEdit *>("edDMPR")->setText("-5"); },
         QStringLiteral("Граници, DMP-TB: „Дясно“ = -5 е извън листа (редовете са от 1 до 1048576, колоните от 1 "
                        "до 16384).")},
        // TarselX.dat and TSCheck.dat are Windows-1251 here: a letter they lack would come
        // back as "?".
        {"a group name with ü", [](app::TProperties &d) { d.findChild<QLineEdit *>("edGrpSalda")->setText("Saldü"); },
         QStringLiteral("Настройки, раздел „Параметри“, поле „Салда на сметки“: знакът „ü“ липсва в кодовата "
                        "таблица Windows-1251, в която се записва, и при следващото отваряне би се показал като „?“. "
                        "Заменете го с друг знак.")},
        {"a check description with ѝ", [](app::TProperties &d) { d.table("mtTBCheck")->appendRows({{"E5", "Контрола ѝ"}}, 0); },
         QStringLiteral("Настройки, раздел „Trial-Balance“, таблица „Контроли“, ред 1: знакът „ѝ“ липсва в "
                        "кодовата таблица Windows-1251, в която се записва, и при следващото отваряне би се показал "
                        "като „?“. Заменете го с друг знак.")},
        {"past the sheet", [](app::TProperties &d) { d.findChild<QLineEdit *>("edIBB")->setText("1048577"); },
         QStringLiteral("Граници, Intra-Balances: „Долу“ = 1048577 е извън листа (редовете са от 1 до 1048576, "
                        "колоните от 1 до 16384).")},
        // The refusals of addresses name where the user typed them: the settings files
        // hold them only once the program ends.
        {"organisation cell with a Cyrillic Е", [](app::TProperties &d) { d.findChild<QLineEdit *>("edOrg")->setText("Е2"); },
         QStringLiteral("Невалиден адрес на клетка в настройките, раздел „Параметри“, поле „Организация“: „Е2“")},
        {"check-list address that is no cell", [](app::TProperties &d) {
             app::CellTableModel *checks = d.table("mtTBCheck");
             checks->setData(checks->index(0, 0), "E5x", Qt::EditRole);
         },
         QStringLiteral("Невалиден адрес на клетка в настройките, раздел „Trial-Balance“, таблица „Контроли“, ред 1: „E5x“")},
        {"sum-list address that is a range", [](app::TProperties &d) { d.table("mtNFSum")->appendRows({{"O887:P887"}}, 1); },
         QStringLiteral("Невалиден адрес на клетка в настройките, раздел „NF-KSF“, таблица „Суми“, ред 2: „O887:P887“")},
    };
    const auto before = saved(settings);
    const QByteArray skipBefore = testfiles::readAll(file("retcheckskip.txt"));
    writeStamps();
    for (const Case &c : cases) {
        auto dialog = open();
        dialog->findChild<QLineEdit *>("edTBName")->setText("Другo");
        dialog->findChild<QLineEdit *>("edGrpOut")->setText("Друго");
        dialog->table("mtTBSum")->appendRows({{"Q887"}}, 0);
        dialog->table("mtRetCheckSkip")->appendRows({{"6000"}}, 0);
        c.edit(*dialog);
        EXPECT_EQ(dialog->acOkExecute(), c.message) << c.what;
        EXPECT_NE(dialog->result(), QDialog::Accepted) << c.what;
        EXPECT_EQ(saved(settings), before) << c.what;
        EXPECT_EQ(testfiles::readAll(file("retcheckskip.txt")), skipBefore) << c.what;
        EXPECT_EQ(stampsLeft(), 4) << c.what;
    }
    // "Отказ" takes nothing over either.
    auto dialog = open();
    dialog->findChild<QLineEdit *>("edTBName")->setText("Друго");
    dialog->findChild<QPushButton *>("btCancel")->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(saved(settings), before);

    // A skip list that cannot be written: the error, and nothing taken over.
    auto blocked = open();
    QFile::remove(file("retcheckskip.txt"));
    QDir().mkpath(file("retcheckskip.txt"));
    blocked->findChild<QLineEdit *>("edTBName")->setText("Друго");
    EXPECT_FALSE(blocked->acOkExecute().isEmpty());
    EXPECT_EQ(saved(settings), before);
    EXPECT_EQ(stampsLeft(), 4);
}

// "ОК" saves the period's settings and lists at once, so that a program killed afterwards
// has not lost them; when a file cannot be written the user is told and the changes stay
// in memory for the exit to save.
TEST_F(PropertiesTest, ConfirmingSavesTheSettingsAtOnceOrSaysWhyNotAndKeepsThem)
{
    auto dialog = open();
    dialog->findChild<QLineEdit *>("edOk")->setText("Наред!");
    dialog->table("mtTBSum")->appendRows({{"Q887"}}, 0);
    EXPECT_EQ(dialog->acOkExecute(), QString());
    model::PeriodSettings reread;
    EXPECT_EQ(model::LoadPeriodSettings(reread, dir.path()), QStringList());
    EXPECT_EQ(reread.cvOK, "Наред!");
    EXPECT_EQ(reread.lines(CellList::TSSum).value(0), "Q887");
    EXPECT_TRUE(prompter.shown.empty());

    QFile::remove(file("IBSum.dat"));
    QDir().mkpath(file("IBSum.dat")); // a list that cannot be written
    auto blocked = open();
    blocked->findChild<QLineEdit *>("edOk")->setText("Готово");
    EXPECT_EQ(blocked->acOkExecute(), QString());
    EXPECT_EQ(blocked->result(), QDialog::Accepted);
    EXPECT_EQ(settings.cvOK, "Готово");
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text,
              QStringLiteral("Файлът %1 не може да бъде записан: това е папка, а не файл\nПромените в настройките са приети, но не са записани "
                             "на диска. Програмата ще опита да ги запише отново, когато бъде затворена.")
                  .arg(file("IBSum.dat")));
}

TEST_F(PropertiesTest, SheetChangesDropTheTemplateCacheStamps)
{
    struct Case {
        const char *what;
        std::function<void(app::TProperties &)> edit;
        int stampsLeft;
    } cases[] = {
        {"nothing", [](app::TProperties &) {}, 4},
        {"a group name", [](app::TProperties &d) { d.findChild<QLineEdit *>("edGrpOut")->setText("R"); }, 4},
        {"a use box", [](app::TProperties &d) { d.findChild<QCheckBox *>("chRAName")->setChecked(false); }, 0},
        {"a sheet name", [](app::TProperties &d) { d.findChild<QLineEdit *>("edNFName")->setText("NF"); }, 0},
        {"a data block", [](app::TProperties &d) { d.findChild<QLineEdit *>("edRetB")->setText("470"); }, 0},
    };
    for (const Case &c : cases) {
        writeStamps();
        auto dialog = open();
        c.edit(*dialog);
        EXPECT_EQ(dialog->acOkExecute(), QString()) << c.what;
        EXPECT_EQ(stampsLeft(), c.stampsLeft) << c.what;
    }
}

TEST_F(PropertiesTest, EditedListsAreRebuiltFromTheirTables)
{
    auto dialog = open();
    app::CellTableModel *checks = dialog->table("mtIBCheck");
    // Added rows: a repeated address (any case) replaces the earlier line in its place;
    // a row without a description takes its address out.
    checks->appendRows({{"C14", "Първа"}, {"C15", "Втора"}, {"c14", "Нова първа"}, {"C16", "Трета"},
                        {"C15", ""}},
                       0);
    // Typed text is held to the column's width.
    checks->setData(checks->index(3, 1), QString(300, u'д'), Qt::EditRole);
    // Sum rows pasted from a spreadsheet: one per line, the first cell of each.
    QApplication::clipboard()->setText("O887\tx\r\nP887\r\n\r\nQ887\n");
    QTableView *sums = dialog->grid("dgTBS");
    sums->setCurrentIndex(sums->model()->index(0, 0));
    for (QPushButton *b : sums->parentWidget()->findChildren<QPushButton *>())
        if (b->text() == "Поставяне")
            b->click();
    dialog->table("mtRetCheckSkip")->appendRows({{"4011"}, {"4013"}}, 2);
    app::CellTableModel *provSums = dialog->table("mtProvSum");
    provSums->appendRows({{"D55"}, {""}}, 0);
    prompter.answers = {model::Prompter::Answer::Yes}; // the row C15 may go
    EXPECT_EQ(dialog->acOkExecute(), QString());
    EXPECT_EQ(settings.lines(CellList::IBCheck),
              (QStringList{"c14=Нова първа", "C16=" + QString(150, u'д')}));
    EXPECT_EQ(settings.lines(CellList::TSSum), (QStringList{"O887", "O887", "P887", "Q887", "", "P887"}));
    EXPECT_EQ(settings.lines(CellList::ProvSum), (QStringList{"D55", ""}));
    EXPECT_EQ(testfiles::readAll(file("retcheckskip.txt")), QByteArray("\xEF\xBB\xBF" "4011\r\n4012\r\n4013\r\n"));
    // Lists nobody touched are as they were.
    EXPECT_EQ(settings.lines(CellList::TSCheck).size(), 6);
}

// A check row without a description is not kept; "ОК" names every such row the user
// would lose, even one whose address is no cell at all, and "Не" goes back to the first.
TEST_F(PropertiesTest, RowsWithoutADescriptionAreNamedBeforeTheyAreLeftOut)
{
    const auto before = saved(settings);
    auto dialog = open();
    app::CellTableModel *trial = dialog->table("mtTBCheck"); // read with AJ14= and AK14 in rows 2 and 4
    trial->setData(trial->index(0, 1), "Контрола 1а", Qt::EditRole);
    dialog->table("mtIBCheck")->appendRows({{"C14", "Първа"}, {"K5 6", ""}, {"", ""}, {"  ", ""}}, 0);
    dialog->table("mtIBSum")->appendRows({{"D5"}, {""}}, 0); // sum rows have no description
    const QString question = QStringLiteral(
        "Редовете без описание няма да бъдат запазени:\n"
        "раздел „Trial-Balance“, таблица „Контроли“, ред 2: „AJ14“\n"
        "раздел „Trial-Balance“, таблица „Контроли“, ред 4: „AK14“\n"
        "раздел „Intra-Balances“, таблица „Контроли“, ред 2: „K5 6“\n"
        "Желаете ли да продължите без тях?");

    prompter.answers = {model::Prompter::Answer::No};
    EXPECT_EQ(dialog->acOkExecute(), QString());
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(saved(settings), before);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_TRUE(prompter.shown[0].question);
    EXPECT_EQ(prompter.shown[0].text, question);
    EXPECT_EQ(frontTab(*dialog), QStringLiteral("Trial-Balance"));
    EXPECT_EQ(dialog->grid("dgTBC")->currentIndex().row(), 1);

    prompter.answers = {model::Prompter::Answer::Yes};
    EXPECT_EQ(dialog->acOkExecute(), QString());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(prompter.shown.back().text, question);
    EXPECT_EQ(settings.lines(CellList::IBCheck), QStringList{"C14=Първа"});
    EXPECT_EQ(settings.lines(CellList::IBSum), (QStringList{"D5", ""}));
    EXPECT_EQ(settings.lines(CellList::TSCheck), (QStringList{"AI14=Повторена", "AL14=" + QString(200, u'x')}));
}

// A long list of such rows names the first ones and says how many more there are.
TEST_F(PropertiesTest, ManyRowsWithoutADescriptionAreCounted)
{
    auto dialog = open();
    std::vector<QStringList> rows;
    for (int i = 1; i <= 25; ++i)
        rows.push_back({QStringLiteral("B%1").arg(i), ""});
    dialog->table("mtNFCheck")->appendRows(rows, 0);
    EXPECT_EQ(dialog->acOkExecute(), QString());
    ASSERT_EQ(prompter.shown.size(), 1u);
    const QStringList lines = prompter.shown[0].text.split(u'\n');
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[10], QStringLiteral("раздел „NF-KSF“, таблица „Контроли“, ред 10: „B10“"));
    EXPECT_EQ(lines[11], QStringLiteral("и още 15 реда"));
}

TEST_F(PropertiesTest, PreviewOpensTheTemplateFromThePeriodFolder)
{
    testfiles::writeAll(file("Бланка.xls"), "x");
    auto dialog = open();
    dialog->findChild<QPushButton *>("btOpenFile")->click();
    EXPECT_EQ(opener.opened, QStringList{file("Бланка.xls")});
    dialog->findChild<QLineEdit *>("feTemplate")->setText("няма.xls");
    dialog->acOpenFileExecute();
    EXPECT_EQ(opener.opened.size(), 1);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_TRUE(prompter.shown[0].text.startsWith(QStringLiteral("Не е намерен файл:")));
    // The field is not taken over by the preview.
    EXPECT_EQ(settings.TemplateFileName, "Бланка.xls");
}

TEST_F(PropertiesTest, TheTemplatePickerOffersXlsxAndXlsmWorkbooksAfterTheXlsEntry)
{
    auto dialog = open();
    QStringList filters;
    // The picker runs modally: read its filters once it is up, then cancel it.
    std::function<void()> readPicker = [&] {
        auto *picker = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!picker) {
            QTimer::singleShot(10, readPicker);
            return;
        }
        filters = picker->nameFilters();
        picker->reject();
    };
    QTimer::singleShot(0, readPicker);
    dialog->findChild<QPushButton *>("btBrowseTemplate")->click();

    const auto takes = [](const QString &filter, const QString &fileName) {
        const QString patterns = filter.section(u'(', 1).section(u')', 0, 0);
        for (const QString &pattern : patterns.split(u' ', Qt::SkipEmptyParts))
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(fileName).hasMatch())
                return true;
        return false;
    };
    ASSERT_GE(filters.size(), 3);
    EXPECT_EQ(filters[0], QStringLiteral("Excel Worksheet (*.xls)"));
    for (const QString &name : {QStringLiteral("Бланка.xlsx"), QStringLiteral("Бланка.xlsm")}) {
        EXPECT_TRUE(takes(filters[1], name)) << filters[1].toStdString();
        EXPECT_TRUE(takes(filters.back(), name)) << filters.back().toStdString();
    }
    EXPECT_FALSE(takes(filters[1], QStringLiteral("Бланка.xls")));
    EXPECT_EQ(dialog->findChild<QLineEdit *>("feTemplate")->text(), QStringLiteral("Бланка.xls")) << "cancel keeps it";
}

TEST(ClipboardRows, LinesTabsAndBlankLines)
{
    EXPECT_EQ(app::rowsFromClipboardText("A1\tx\ty\r\n\r\n B2 \nC3", 2),
              (std::vector<QStringList>{{"A1", "x"}, {"B2"}, {"C3"}}));
    EXPECT_TRUE(app::rowsFromClipboardText("", 1).empty());
}

} // namespace
