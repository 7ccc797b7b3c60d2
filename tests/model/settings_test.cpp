#include "model/settings.h"

#include "model/inifile.h"
#include "model_testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace model;
using testutil::cp1251;
using testutil::readAll;
using testutil::writeAll;

namespace {

QString pathIn(const QTemporaryDir &dir, const QString &name)
{
    return QDir(dir.path()).filePath(name);
}

} // namespace

TEST(PeriodSettings, EmptyFolderGivesDefaultsAndSaveWritesEveryFile)
{
    QTemporaryDir dir;
    PeriodSettings s;
    EXPECT_TRUE(LoadPeriodSettings(s, dir.path()).isEmpty());

    struct Expected {
        SheetKind kind;
        const char *name;
        SheetRange range;
    } expected[] = {
        {SheetKind::TrialBalance, "TRIAL-BALANCE", {14, 15, 887, 34}},
        {SheetKind::IntraBalances, "Intra-Balances-2015", {14, 15, 47, 19}},
        {SheetKind::MunicipalityBalances, "Municipal-Bal-2015", {14, 15, 80, 19}},
        {SheetKind::Provisions, "Provisions-2015", {12, 4, 55, 11}},
        {SheetKind::RetainEarnings, "R & E data-2014", {14, 15, 461, 22}},
        {SheetKind::BalanceLV, "BALANCE-SHEET-2015-leva", {13, 4, 86, 14}},
        {SheetKind::Balance, "BALANCE-SHEET-2015", {}},
        {SheetKind::IncomeLV, "Income-2015-leva", {}},
        {SheetKind::Income, "Income-2015", {}},
        {SheetKind::NFTB, "NF-KSF-TRIAL-BAL-2015", {14, 15, 887, 20}},
        {SheetKind::RATB, "RA-TRIAL-BAL-2015", {14, 17, 887, 20}},
        {SheetKind::DESTB, "DES-KSF-TRIAL-BAL-2015", {14, 15, 887, 20}},
        {SheetKind::DMPTB, "DMP-TRIAL-BAL-2015", {14, 15, 887, 20}},
    };
    for (const Expected &e : expected) {
        EXPECT_EQ(s.sheet(e.kind).name, QString::fromUtf8(e.name));
        EXPECT_TRUE(s.sheet(e.kind).use);
        EXPECT_EQ(s.sheet(e.kind).range, e.range) << e.name;
    }
    EXPECT_EQ(s.group(GroupName::grpOut), "Result");
    EXPECT_EQ(s.group(GroupName::grpBal), "Balance");
    EXPECT_EQ(s.group(GroupName::grpData), "Data");
    EXPECT_TRUE(s.CorrectNS);
    EXPECT_TRUE(s.AskDataFolderCreation);
    EXPECT_FALSE(s.AskReportFolderCreation);
    EXPECT_EQ(s.tsOrgName, "E2");
    EXPECT_EQ(s.cvNerawnenie, QStringLiteral("НЕРАВНЕНИЕ !"));
    EXPECT_EQ(s.cvOK, "O K");
    EXPECT_TRUE(s.common(CommonList::CommonA).isEmpty());
    EXPECT_FALSE(s.useCommon(CommonList::CommonDMP));

    SavePeriodSettings(s, dir.path());
    for (int i = 0; i < kCellListCount; ++i) {
        const QString list = pathIn(dir, cellListFileName(static_cast<CellList>(i)));
        EXPECT_TRUE(QFileInfo::exists(list)) << list.toStdString();
        EXPECT_EQ(QFileInfo(list).size(), 0);
    }
    const QString dat = QString::fromLatin1(readAll(pathIn(dir, kSettingsFileName)));
    // A new file has its sections in this order, keys in the order they are saved.
    EXPECT_TRUE(dat.startsWith("[Sheets]\r\nbsTrialBalance=TRIAL-BALANCE\r\n"));
    qsizetype at = 0;
    for (const char *section : {"[Sheets]", "[MacroNames]", "[Common]", "[Ranges]", "[Info]"}) {
        const qsizetype found = dat.indexOf(QString::fromLatin1(section));
        EXPECT_GE(found, at) << section;
        at = found;
    }
    EXPECT_TRUE(dat.contains("grpZadB=ZadB\r\ngrpIncome=Income\r\ngrpIntra=Intra\r\n"));
    EXPECT_TRUE(dat.contains("useBalanceLV=1\r\nuseIncome=1\r\nuseIncomeLV=1\r\nuseBalance=1\r\n"));
    EXPECT_TRUE(dat.contains("bsBalanceLvTY=13\r\n"));
    EXPECT_TRUE(dat.contains("bsDMPTBBX=20\r\nbsRATBTY=14\r\n"));
    EXPECT_TRUE(dat.contains("UseCommonDES=0\r\nUseCommonDMP=0\r\n[Ranges]\r\n"));
    EXPECT_TRUE(dat.endsWith("cvOK=O K\r\n"));

    PeriodSettings again;
    again.CorrectNS = false;
    LoadPeriodSettings(again, dir.path());
    EXPECT_TRUE(again.CorrectNS);
}

TEST(PeriodSettings, HandEditedFileKeepsEverythingButTheChangedKeys)
{
    QTemporaryDir dir;
    // As a user might leave it: comments, other sections and keys, spacing, a group
    // name in Cyrillic, a common list longer than the old 2047-character limit.
    QStringList codes;
    for (int i = 0; i < 870; ++i)
        codes.append(QString::number(1000 + i));
    const QString longList = codes.join(u',');
    ASSERT_GT(longList.size(), 2047);
    const QString text = QStringLiteral("; Настройки на периода\r\n"
                                        "[Sheets]\r\n"
                                        "bsTrialBalance=ОБОРОТНА ВЕДОМОСТ\r\n"
                                        "useNFTB=2\r\n"
                                        "Unknown=keep me\r\n"
                                        "\r\n"
                                        "[Personal]\r\n"
                                        "note=не се пипа\r\n"
                                        "\r\n"
                                        "[MacroNames]\r\n"
                                        "grpOut = Обобщен \r\n"
                                        "[Ranges]\r\n"
                                        "bsRATBTX=0x11\r\n"
                                        "bsNFTBBY=abc\r\n"
                                        "[Common]\r\n"
                                        "CommonA=")
                         + longList + QStringLiteral("\r\nUseCommonA=1\r\n");
    ASSERT_EQ(toWindows1251(text).size(), text.size()) << "every character fits Windows-1251";
    writeAll(pathIn(dir, kSettingsFileName), cp1251(text));

    PeriodSettings s;
    ASSERT_TRUE(LoadPeriodSettings(s, dir.path()).isEmpty());
    EXPECT_EQ(s.sheet(SheetKind::TrialBalance).name, QStringLiteral("ОБОРОТНА ВЕДОМОСТ"));
    EXPECT_EQ(s.group(GroupName::grpOut), QStringLiteral("Обобщен"));
    EXPECT_TRUE(s.sheet(SheetKind::NFTB).use);
    EXPECT_EQ(s.sheet(SheetKind::RATB).range.TX, 17);
    EXPECT_EQ(s.sheet(SheetKind::NFTB).range.BY, 887) << "no integer keeps the default";
    EXPECT_EQ(s.common(CommonList::CommonA), longList) << "a long value is read whole";
    EXPECT_TRUE(s.useCommon(CommonList::CommonA));

    // Saving unchanged values leaves the hand-made lines alone except the two that do
    // not read back as written (useNFTB=2 becomes 1, the hex becomes decimal).
    SavePeriodSettings(s, dir.path());
    const QString saved = fromWindows1251(readAll(pathIn(dir, kSettingsFileName)));
    QString expectedHead = text;
    expectedHead.replace("useNFTB=2", "useNFTB=1").replace("bsRATBTX=0x11", "bsRATBTX=17");
    expectedHead.replace("bsNFTBBY=abc", "bsNFTBBY=887");
    const QStringList savedLines = saved.split("\r\n");
    const QStringList expectedLines = expectedHead.split("\r\n");
    for (const QString &line : expectedLines)
        EXPECT_TRUE(savedLines.contains(line)) << line.left(80).toStdString();
    EXPECT_TRUE(saved.startsWith(QStringLiteral("; Настройки на периода\r\n[Sheets]\r\nbsTrialBalance=ОБОРОТНА ВЕДОМОСТ\r\n"
                                                "useNFTB=1\r\nUnknown=keep me\r\n")));
    EXPECT_TRUE(saved.contains(QStringLiteral("[Personal]\r\nnote=не се пипа\r\n\r\n[MacroNames]\r\ngrpOut = Обобщен \r\n")));

    // A second save changes nothing; changing one key changes exactly that line.
    const QByteArray first = readAll(pathIn(dir, kSettingsFileName));
    SavePeriodSettings(s, dir.path());
    EXPECT_EQ(readAll(pathIn(dir, kSettingsFileName)), first);
    s.setGroup(GroupName::grpOut, QStringLiteral("Ново"));
    SavePeriodSettings(s, dir.path());
    QByteArray expected = first;
    expected.replace(cp1251(QStringLiteral("grpOut = Обобщен \r\n")), cp1251(QStringLiteral("grpOut=Ново\r\n")));
    EXPECT_EQ(readAll(pathIn(dir, kSettingsFileName)), expected);
}

TEST(PeriodSettings, OurOwnFileEditedByHandRoundTrips)
{
    QTemporaryDir dir;
    const QString dat = pathIn(dir, kSettingsFileName);
    PeriodSettings first;
    first.setGroup(GroupName::grpSalda, QStringLiteral("Салда"));
    first.common(CommonList::CommonB) = "0012,0120";
    SavePeriodSettings(first, dir.path());

    // By hand: a comment on top, an unknown key and a section of another program, a
    // changed value with blanks around the "=".
    QString text = fromWindows1251(readAll(dat));
    text.prepend(QStringLiteral("; редактирано на ръка\r\n"));
    text.replace("tsOrgName=E2\r\n", QStringLiteral("tsOrgName = F4\r\nБележка=без значение\r\n"));
    text.append(QStringLiteral("[Друга програма]\r\nключ=стойност\r\n"));
    const QByteArray edited = cp1251(text);
    writeAll(dat, edited);

    PeriodSettings s;
    ASSERT_TRUE(LoadPeriodSettings(s, dir.path()).isEmpty());
    EXPECT_EQ(s.tsOrgName, "F4");
    EXPECT_EQ(s.group(GroupName::grpSalda), QStringLiteral("Салда"));
    EXPECT_EQ(s.common(CommonList::CommonB), "0012,0120");

    SavePeriodSettings(s, dir.path());
    EXPECT_EQ(readAll(dat), edited) << "nothing changed, nothing rewritten";

    s.useCommon(CommonList::CommonB) = true;
    SavePeriodSettings(s, dir.path());
    QByteArray expected = edited;
    expected.replace("UseCommonB=0\r\n", "UseCommonB=1\r\n");
    EXPECT_EQ(readAll(dat), expected);
}

TEST(PeriodSettings, NamesAreMadeSafeWhenLoaded)
{
    QTemporaryDir dir;
    writeAll(pathIn(dir, kSettingsFileName),
             "[Sheets]\r\nbsProvisions=a/b:c\r\nbsTrialBalance=1234567890123456789012345678901234567890\r\n"
             "[MacroNames]\r\ngrpCheck=Res?ult\r\ngrpData=a<b>c|d\"e*f%g\\h\r\n");
    PeriodSettings s;
    LoadPeriodSettings(s, dir.path());
    EXPECT_EQ(s.sheet(SheetKind::Provisions).name, "a_b_c");
    EXPECT_EQ(s.sheet(SheetKind::TrialBalance).name, "1234567890123456789012345678901");
    EXPECT_EQ(s.group(GroupName::grpCheck), "Res_ult");
    EXPECT_EQ(s.group(GroupName::grpData), "a_b_c_d_e_f_g_h");
}

TEST(PeriodSettings, CellListsKeepTheirEncodingAndSplitAtTheFirstEquals)
{
    QTemporaryDir dir;
    writeAll(pathIn(dir, "TSCheck.dat"), cp1251(QStringLiteral("C14=Равнение = баланс\r\nD15=\nE16\r")));
    writeAll(pathIn(dir, "TSSum.dat"), "O887\r\nP887\r\n");
    const QByteArray utf8 = QByteArray("\xEF\xBB\xBF") + QStringLiteral("A1=Общо\r\n").toUtf8();
    writeAll(pathIn(dir, "IBCheck.dat"), utf8);
    QByteArray utf16("\xFF\xFE");
    for (QChar c : QStringLiteral("B2=Я\r\n")) {
        utf16.append(static_cast<char>(c.unicode() & 0xFF));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    writeAll(pathIn(dir, "MBCheck.dat"), utf16);

    PeriodSettings s;
    ASSERT_TRUE(LoadPeriodSettings(s, dir.path()).isEmpty());
    const QStringList &ts = s.lines(CellList::TSCheck);
    ASSERT_EQ(ts.size(), 3);
    EXPECT_EQ(cellListAddress(ts[0]), "C14");
    EXPECT_EQ(cellListDescription(ts[0]), QStringLiteral("Равнение = баланс"));
    EXPECT_EQ(cellListAddress(ts[1]), "D15");
    EXPECT_EQ(cellListDescription(ts[1]), "");
    EXPECT_EQ(cellListAddress(ts[2]), "E16");
    EXPECT_EQ(s.lines(CellList::TSSum), (QStringList{"O887", "P887"}));
    EXPECT_EQ(s.lines(CellList::IBCheck), QStringList{QStringLiteral("A1=Общо")});
    EXPECT_EQ(s.lines(CellList::MBCheck), QStringList{QStringLiteral("B2=Я")});

    SavePeriodSettings(s, dir.path());
    EXPECT_EQ(readAll(pathIn(dir, "TSCheck.dat")),
              cp1251(QStringLiteral("C14=Равнение = баланс\r\nD15=\r\nE16\r\n")));
    EXPECT_EQ(readAll(pathIn(dir, "IBCheck.dat")), utf8);
    EXPECT_EQ(readAll(pathIn(dir, "MBCheck.dat")), utf16);
}

TEST(PeriodSettings, FilesThatFailedToLoadAreNotOverwritten)
{
    // Paths that exist but cannot be read as files (folders here, so that the test
    // holds whatever rights it runs with).
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(kSettingsFileName));
    ASSERT_TRUE(QDir(dir.path()).mkdir("RetSum.dat"));
    writeAll(pathIn(dir, "TSSum.dat"), "O887\r\n");

    PeriodSettings s;
    const QStringList errors = LoadPeriodSettings(s, dir.path());
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].contains("RetSum.dat"));
    EXPECT_TRUE(errors[1].contains(kSettingsFileName));
    EXPECT_EQ(s.lines(CellList::TSSum), QStringList{"O887"}) << "what loaded before the failure stays";
    EXPECT_EQ(s.unreadFiles.keys(), (QStringList{"RetSum.dat", kSettingsFileName}));
    EXPECT_EQ(s.unreadFiles.values(), (QStringList{errors[0], errors[1]})) << "each with why";

    s.lines(CellList::TSSum).append("P887");
    EXPECT_NO_THROW(SavePeriodSettings(s, dir.path())) << "the unread files are left alone";
    EXPECT_TRUE(QFileInfo(pathIn(dir, kSettingsFileName)).isDir());
    EXPECT_EQ(readAll(pathIn(dir, "TSSum.dat")), "O887\r\nP887\r\n");
}

TEST(PeriodSettings, SaveThatCannotWriteNamesTheFile)
{
    QTemporaryDir dir;
    const QString notAFolder = pathIn(dir, "plain-file");
    writeAll(notAFolder, "x");
    PeriodSettings s;
    try {
        SavePeriodSettings(s, notAFolder);
        ADD_FAILURE() << "save into a path that is a file succeeded";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains(notAFolder)) << e.what();
    }
    EXPECT_EQ(readAll(notAFolder), "x");
}

TEST(PeriodSettings, AmountFormatUsesThePointOnceBeforeEachCentsPart)
{
    const QString f = AmountNumberFormat();
    EXPECT_EQ(f, "_-* # ### ### ##0.00_-;-* # ### ### ##0.00_-;_-* \"-\"??_-;_-@_-");
    EXPECT_EQ(f.count(u'.'), 2);
    EXPECT_EQ(f.count(".00_-"), 2);
}
