// The application storage TarselX.xml and the period list in TarselX.ini.

#include "model/appstorage.h"
#include "model/periodlist.h"
#include "model/textfile.h"

#include "model_testutil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using model::AppStorage;
using model::PeriodEntry;
using model::PeriodList;
using model::testutil::readAll;
using model::testutil::writeAll;

TEST(AppStorage, ValuesLiveInNestedElementsAndSurviveASave)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("TarselX.xml"));
    {
        AppStorage s;
        EXPECT_EQ(s.load(file), QString()); // a missing file is an empty storage
        EXPECT_EQ(s.readString(QStringLiteral("Global\\Skin"), QStringLiteral("Office2010Blue")),
                  QStringLiteral("Office2010Blue"));
        s.writeString(QStringLiteral("Global\\Skin"), QStringLiteral("Тема & <синя>"));
        s.writeBool(QStringLiteral("Global\\NativeStyle"), true);
        s.writeInteger(QStringLiteral("ChoosePeriod\\SortColumn"), 1);
        s.writeInteger(QStringLiteral("Main\\kwCustomizeActionList\\acConvert\\Shortcut"), 120);
        s.writeString(QStringLiteral("Main\\Bad name:1"), QStringLiteral("x"));
        s.save();
    }
    const QByteArray bytes = readAll(file);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << bytes.left(60).toStdString();
    EXPECT_TRUE(bytes.contains("<NativeStyle>TRUE</NativeStyle>"));
    EXPECT_TRUE(bytes.contains("<Bad_name_1>x</Bad_name_1>"));
    EXPECT_TRUE(QString::fromUtf8(bytes).contains(QStringLiteral("Тема &amp; &lt;синя&gt;")));

    AppStorage again;
    EXPECT_EQ(again.load(file), QString());
    EXPECT_EQ(again.readString(QStringLiteral("Global\\Skin"), {}), QStringLiteral("Тема & <синя>"));
    EXPECT_TRUE(again.readBool(QStringLiteral("Global\\NativeStyle"), false));
    EXPECT_EQ(again.readInteger(QStringLiteral("ChoosePeriod\\SortColumn"), -1), 1);
    EXPECT_EQ(again.readInteger(QStringLiteral("Main\\kwCustomizeActionList\\acConvert\\Shortcut"), 0), 120);
}

// A choice kept in the storage (a theme, a shortcut, a window's place) is written when it
// changes, not only when the program ends; writing the value already there writes nothing.
TEST(AppStorage, SaveIfChangedWritesOnlyWhatChanged)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("TarselX.xml"));
    AppStorage s;
    s.load(file);
    s.saveIfChanged();
    EXPECT_FALSE(QFile::exists(file)) << "nothing changed";
    s.writeString(QStringLiteral("Global\\Skin"), QStringLiteral("DarkSide"));
    s.saveIfChanged();
    EXPECT_TRUE(readAll(file).contains("<Skin>DarkSide</Skin>"));
    writeAll(file, "untouched");
    s.writeString(QStringLiteral("Global\\Skin"), QStringLiteral("DarkSide"));
    s.saveIfChanged();
    EXPECT_EQ(readAll(file), QByteArray("untouched"));
    s.writeInteger(QStringLiteral("Properties\\Left"), 40);
    s.saveIfChanged();
    EXPECT_TRUE(readAll(file).contains("<Left>40</Left>"));
}

TEST(AppStorage, BooleansAcceptEveryListedText)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("TarselX.xml"));
    writeAll(file, "<Configuration><B><a>yes</a><b>Y</b><c>true</c><d>no</d><e>n</e><f>False</f>"
                             "<g>maybe</g></B></Configuration>");
    AppStorage s;
    ASSERT_EQ(s.load(file), QString());
    for (const char *key : {"a", "b", "c"})
        EXPECT_TRUE(s.readBool(QStringLiteral("B\\") + QLatin1String(key), false)) << key;
    for (const char *key : {"d", "e", "f"})
        EXPECT_FALSE(s.readBool(QStringLiteral("B\\") + QLatin1String(key), true)) << key;
    EXPECT_TRUE(s.readBool(QStringLiteral("B\\g"), true));
    EXPECT_FALSE(s.readBool(QStringLiteral("B\\g"), false));
}

TEST(AppStorage, AFileIsReadInTheEncodingItDeclares)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("TarselX.xml"));
    writeAll(file, model::toWindows1251(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                                                                 "<Configuration><Global><Skin>Синя</Skin></Global>"
                                                                 "</Configuration>")));
    AppStorage s;
    ASSERT_EQ(s.load(file), QString());
    EXPECT_EQ(s.readString(QStringLiteral("Global\\Skin"), {}), QStringLiteral("Синя"));
    s.save(); // written again in UTF-8, and says so
    EXPECT_TRUE(readAll(file).contains("encoding=\"UTF-8\""));
    AppStorage again;
    ASSERT_EQ(again.load(file), QString());
    EXPECT_EQ(again.readString(QStringLiteral("Global\\Skin"), {}), QStringLiteral("Синя"));
}

TEST(AppStorage, AFileThatCannotBeParsedIsToldAboutAndKept)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("TarselX.xml"));
    writeAll(file, "<Configuration><Global>");
    AppStorage s;
    // the parser's position counts from 0: 22 is the last character
    EXPECT_EQ(s.load(file), QStringLiteral("Файлът %1 не може да бъде прочетен: крайният етикет не съответства на началния или "
                                           "липсва (Start-end tags mismatch) (позиция 22)").arg(file));
    s.writeString(QStringLiteral("Global\\Skin"), QStringLiteral("x"));
    s.save();
    EXPECT_EQ(readAll(file), QByteArray("<Configuration><Global>"));
}

TEST(PeriodList, ReadsTheSectionInFileOrderAndRewritesOnlyIt)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("TarselX.ini"));
    writeAll(ini, model::toWindows1251(QStringLiteral("; бележка\r\n[Other]\r\nx=1\r\n\r\n"
                                                                "[DataFolders]\r\nОтчет 2015=2015\r\n"
                                                                "Отчет 2016 = 2016 \r\nотчет 2015=other\r\n"
                                                                "\r\n[Tail]\r\ny=2\r\n")));
    PeriodList list = PeriodList::load(ini);
    ASSERT_EQ(list.entries.size(), 3);
    EXPECT_EQ(list.entries[0], (PeriodEntry{QStringLiteral("Отчет 2015"), QStringLiteral("2015")}));
    EXPECT_EQ(list.entries[1], (PeriodEntry{QStringLiteral("Отчет 2016"), QStringLiteral("2016")}));
    // A name given twice carries the folder of its first line.
    EXPECT_EQ(list.entries[2], (PeriodEntry{QStringLiteral("отчет 2015"), QStringLiteral("2015")}));

    list.entries.removeAt(2);
    list.entries.push_back({QStringLiteral("Нов"), QStringLiteral("new")});
    list.save(ini);
    EXPECT_EQ(model::fromWindows1251(readAll(ini)),
              QStringLiteral("; бележка\r\n[Other]\r\nx=1\r\n\r\n[DataFolders]\r\nОтчет 2015=2015\r\n"
                             "Отчет 2016=2016\r\nНов=new\r\n[Tail]\r\ny=2\r\n"));
}

TEST(PeriodList, AMissingFileGivesNoPeriodsAndSavingCreatesTheSection)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("TarselX.ini"));
    PeriodList list = PeriodList::load(ini);
    EXPECT_TRUE(list.entries.isEmpty());
    list.entries.push_back({QStringLiteral("Отчет"), QStringLiteral("p")});
    list.save(ini);
    EXPECT_EQ(PeriodList::load(ini).entries, list.entries);
}

TEST(PeriodList, NamesTheIniFileCannotHoldOrTheListHasAreRefused)
{
    PeriodList list;
    list.entries = {{QStringLiteral("Отчет 2015"), QStringLiteral("2015")},
                    {QStringLiteral("Отчет 2016"), QStringLiteral("2016")}};
    struct Case {
        QString name;
        int own;
        bool refused;
    };
    const Case cases[] = {
        {QStringLiteral("Отчет 2017"), -1, false},   {QStringLiteral("ОТЧЕТ 2015"), -1, true},
        {QStringLiteral(" Отчет 2016 "), -1, true},  {QStringLiteral("отчет 2016"), 1, false},
        {QStringLiteral("отчет 2016"), 0, true},     {QStringLiteral("a=b"), -1, true},
        {QStringLiteral("[Section]"), -1, true},     {QStringLiteral(";comment"), -1, true},
        {QStringLiteral("  "), -1, true},            {QStringLiteral("Годишен [2017]"), -1, false},
        // TarselX.ini is Windows-1251: a letter it lacks would come back as "?"
        {QStringLiteral("Тест ѝ"), -1, true},        {QStringLiteral("Café"), -1, true},
        {QStringLiteral("Отчет № 5 – „краен“"), -1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!list.nameProblem(c.name, c.own).isEmpty(), c.refused) << c.name.toStdString();
    EXPECT_EQ(list.nameProblem(QStringLiteral("Тест ѝ")),
              QStringLiteral("Наименование: знакът „ѝ“ липсва в кодовата таблица Windows-1251, в която се записва, "
                             "и при следващото отваряне би се показал като „?“. Заменете го с друг знак."));

    // A list kept in Unicode holds every letter: nothing is refused, and it reads back.
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("TarselX.ini"));
    writeAll(ini, "\xEF\xBB\xBF[DataFolders]\r\n");
    PeriodList unicode = PeriodList::load(ini);
    EXPECT_EQ(unicode.nameProblem(QStringLiteral("Тест ѝ")), QString());
    unicode.entries = {{QStringLiteral("Тест ѝ"), QStringLiteral("fü")}};
    unicode.save(ini);
    EXPECT_EQ(PeriodList::load(ini).entries, unicode.entries);
}

TEST(PeriodList, OnlyAFolderOfItsOwnGoesWithAnEntry)
{
    PeriodList list;
    list.entries = {{QStringLiteral("a"), QStringLiteral("2015")}, {QStringLiteral("b"), QStringLiteral("shared")},
                    {QStringLiteral("c"), QStringLiteral("shared")}, {QStringLiteral("d"), QString()},
                    {QStringLiteral("e"), QStringLiteral("..")},     {QStringLiteral("f"), QStringLiteral("x/y")},
                    {QStringLiteral("g"), QStringLiteral("/home")},  {QStringLiteral("h"), QStringLiteral(".")},
                    {QStringLiteral("i"), QStringLiteral("C:\\x")}};
    const bool owned[] = {true, false, false, false, false, false, false, false, false};
    for (int i = 0; i < list.entries.size(); ++i)
        EXPECT_EQ(list.folderIsOwnedBy(i), owned[i]) << list.entries[i].dir.toStdString();
}
