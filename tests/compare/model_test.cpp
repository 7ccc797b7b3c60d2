// The comparison's model without workbooks: side settings, the compared values, the
// closing-balance rules and the skip list, pairing and the pair check. Expected values
// come from the tables of compare types and the arithmetic written in each case.

#include "common/cpu_time_limit.h"
#include "common/money.h"
#include "common/testfiles.h"
#include "compare/comparereports.h"
#include "compare/messages.h"
#include "compare/retcheck.h"
#include "model/textfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace compare;

using testmoney::money;

class CompareModelTest : public ::testing::Test {
protected:
    CompareModelTest() : reports(settings, Backend::Native, {.periodDataDir = dir.path() + "/", .resultFolder = {}})
    {
        reports.This().CheckProps().setDataDir("/r1");
        reports.Other().CheckProps().setDataDir("/r2/");
    }

    TReportFile *addThis(const QString &rel, const QString &org) { return reports.This().AddFile("/r1/" + rel, org); }
    TReportFile *addOther(const QString &rel, const QString &org) { return reports.Other().AddFile("/r2/" + rel, org); }
    // Relative names of the partners in this-side order ("-" for none).
    QStringList partners() const
    {
        QStringList out;
        for (const TReportFile *p : reports.MatchFiles.Items)
            out.append(p ? p->relativeName() : QStringLiteral("-"));
        return out;
    }

    QTemporaryDir dir;
    model::PeriodSettings settings;
    TCompareReports reports;
};

TEST_F(CompareModelTest, SideSettingsFollowThePeriodAndTheCompareType)
{
    settings.tsOrgName = "F3";
    TCompareReports fresh(settings, Backend::Excel, {});
    const TSalCheckProps &p = fresh.Other().CheckProps();
    EXPECT_EQ(p.OrgAddr, "F3");
    EXPECT_EQ(p.TBSheet, "TRIAL-BALANCE");
    EXPECT_EQ(p.FirstRow, 14);
    EXPECT_EQ(p.LastRow, 887);
    EXPECT_EQ(p.RetainSheet, "R & E data-2014");
    EXPECT_EQ(p.RetainFirstRow, 14);
    EXPECT_EQ(p.RetainLastRow, 461);
    EXPECT_EQ(p.blockColumns[BD][0], 15);
    EXPECT_EQ(p.blockColumns[OD][5], 42);

    // this side, other side, for each type in the dialog's order
    const TCheckSal expected[][2] = {
        {TCheckSal::chsNS, TCheckSal::chsKS}, {TCheckSal::chsKS, TCheckSal::chsNS},
        {TCheckSal::chsNS, TCheckSal::chsKS}, {TCheckSal::chsNS, TCheckSal::chsNS},
        {TCheckSal::chsNS, TCheckSal::chsNS}, {TCheckSal::chsOB, TCheckSal::chsOB},
    };
    for (int t = 0; t < kCompareTypeCount; ++t) {
        ASSERT_TRUE(compareTypeFromOrdinal(t, fresh.CompareType));
        EXPECT_EQ(fresh.This().CheckProps().CheckSal(), expected[t][0]) << t;
        EXPECT_EQ(fresh.Other().CheckProps().CheckSal(), expected[t][1]) << t;
        EXPECT_EQ(fresh.CheckRetain(), t == 3) << t;
        EXPECT_EQ(fresh.CheckKSRet(), t == 2) << t;
        // the R & E sheet: both sides for type 3, this side only for type 2
        EXPECT_EQ(fresh.This().needsRetainSheet(), t == 2 || t == 3) << t;
        EXPECT_EQ(fresh.Other().needsRetainSheet(), t == 3) << t;
    }
    // "Комбинирано" compares through the Excel-style back-end
    EXPECT_EQ(backendFor(model::TTxDataReader::drExcel), Backend::Excel);
    EXPECT_EQ(backendFor(model::TTxDataReader::drHybrid), Backend::Excel);
    EXPECT_EQ(backendFor(model::TTxDataReader::drNativeExcel), Backend::Native);
    TCompareType unchanged = TCompareType::ctOBOB;
    EXPECT_FALSE(compareTypeFromOrdinal(6, unchanged));
    EXPECT_EQ(unchanged, TCompareType::ctOBOB);
}

TEST_F(CompareModelTest, DataDirAccountCodesAndComparedValues)
{
    TSalCheckProps &p = reports.Other().CheckProps();
    EXPECT_EQ(p.DataDir(), "/r2/");
    p.setDataDir("/x/y");
    EXPECT_EQ(p.DataDir(), "/x/y/");
    p.setDataDir("");
    EXPECT_EQ(p.DataDir(), "");
    TSalCheckProps copy(&reports.This(), true, settings);
    p.TBSheet = "TB";
    p.setDataDir("/z");
    copy.Assign(p);
    EXPECT_EQ(copy.TBSheet, "TB");
    EXPECT_EQ(copy.DataDir(), "/z/");
    EXPECT_TRUE(copy.isThis());

    for (const char *good : {"0101", "1011", "9999"})
        EXPECT_TRUE(TReportFile::CheckAccount(good)) << good;
    for (const char *bad : {"101", "10101", "10 1", "10a1", "", "１０１１"})
        EXPECT_FALSE(TReportFile::CheckAccount(QString::fromUtf8(bad))) << bad;

    TCheckData data;
    EXPECT_TRUE(data.Valid());
    data.t[ID_KT] = money(100);
    data.o[ID_KT] = money(100.0001);
    EXPECT_FALSE(data.Valid());
    EXPECT_EQ(data.difference(ID_KT), Money::fromRaw(1));

    // a difference equal on debit and credit of an activity is no difference
    TRetDataItem item;
    item.pairs[bd_dt] = {.ret = money(150), .ks = money(100)};
    item.pairs[bd_kt] = {.ret = money(50), .ks = money(0)};
    EXPECT_FALSE(item.HasDiffs());
    item.pairs[bd_kt].ret = money(0);
    EXPECT_TRUE(item.HasDiffs());
    EXPECT_EQ(item.activityDifference(0), money(50));
    // (100 - 40) - (10 - 0) = 50
    TRetDataItem other;
    other.pairs[dd_dt] = {.ret = money(100), .ks = money(40)};
    other.pairs[dd_kt] = {.ret = money(10), .ks = money(0)};
    EXPECT_EQ(other.activityDifference(2), money(50));
}

TEST_F(CompareModelTest, RulesAndSkipListLoadOnlyForTheRuleComparison)
{
    const QString rules = dir.filePath("retcheck.xml");
    const QString skip = dir.filePath("retcheckskip.txt");
    reports.CompareType = TCompareType::ctNSNS;
    EXPECT_NO_THROW(reports.prepareRun()); // never looks for the files

    reports.CompareType = TCompareType::ctRetKS;
    try {
        reports.prepareRun();
        FAIL() << "no rules file";
    } catch (const model::Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не са намерени настройките за сравнение:\r\n") + rules);
    }

    // Each fault is named with the file, after the heading.
    struct Broken {
        QByteArray contents;
        QString fault;
    };
    const Broken broken[] = {
        // what the parser found in Bulgarian, its own words after
        {"<retcheck><ret shif=\"1011\"><bd><dt>x</dt></bd></ret",
         QStringLiteral("Грешка в файл %1 (позиция 50): грешен краен етикет на елемент (Error parsing end element tag)")
             .arg(rules)},
        {"<retcheck><ret shif=\"1011\"><bd><dt x></dt></bd></ret></retcheck>",
         QStringLiteral("Грешка в файл %1 (позиция 37): грешен атрибут на елемент (Error parsing element attribute)").arg(rules)},
        // a formula longer than a spreadsheet takes, named with its line
        {"<retcheck>\n<ret shif=\"1011\">\n<bd><dt>1</dt>\n<kt>" + QByteArray(8193, '1') + "</kt></bd></ret>\n</retcheck>",
         QStringLiteral("Файлът %1 не е прочетен (ред 4): формулата е дълга 8193 знака, а Excel приема най-много 8192.")
             .arg(rules)},
        // past the size of any real rules file, refused before it is read
        {"<retcheck>" + QByteArray("<ret shif=\"1011\"/>").repeated(1 << 20) + "</retcheck>",
         QStringLiteral("Файлът %1 не е прочетен: заема 18.0 MB, а се приемат най-много 16.0 MB.").arg(rules)},
        {"<?xml version=\"1.0\" encoding=\"koi8-u\"?><retcheck/>", QStringLiteral("koi8-u")},
        {"<retcheck><ret shif=\"10a1\"/></retcheck>", QStringLiteral("Файл %1: shif=\"10a1\" не е цяло число").arg(rules)},
        {"<rules/>", QStringLiteral("Файлът %1 не е описание на правила за сравнение").arg(rules)},
    };
    for (const Broken &b : broken) {
        testfiles::writeAll(rules, b.contents);
        try {
            reports.prepareRun();
            ADD_FAILURE() << "broken rules file " << b.contents.toStdString();
        } catch (const model::Error &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Грешка в настройките за сравнение:\r\n"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(rules) && e.message().contains(b.fault)) << e.message().toStdString();
        }
        EXPECT_FALSE(reports.retcheck);
    }

    testfiles::writeAll(rules, R"(<?xml version="1.0" encoding="windows-1251"?>
<retcheck>
  <ret shif="1011"><bd><dt> SUM(A1:A2)|B1 </dt><kt/></bd><dd><kt>C1</kt></dd></ret>
  <ret shif="0"><bd><dt>D1</dt></bd></ret>
  <ret><bd><dt>E1</dt></bd></ret>
  <ret shif="101"><id><dt>F1</dt><kt>F2</kt></id></ret>
</retcheck>)");
    testfiles::writeAll(skip, "\xEF\xBB\xBF" "6011\r\n\r\n6011 \r\n1012\n");
    reports.prepareRun();
    ASSERT_TRUE(reports.retcheck);
    const auto &loaded = reports.retcheck->rules();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].shif, 1011);
    EXPECT_EQ(loaded[0].formulas[bd_dt], "SUM(A1:A2)|B1");
    EXPECT_EQ(loaded[0].formulas[bd_kt], "");
    EXPECT_EQ(loaded[0].formulas[dd_kt], "C1");
    EXPECT_EQ(loaded[1].shif, 101);
    EXPECT_EQ(loaded[1].formulas[id_kt], "F2");
    // the BOM is no part of the first code; "6011 " stays as read
    EXPECT_EQ(reports.retcheckskip, (QStringList{"1012", "6011", "6011 "}));

    testfiles::writeAll(rules, R"(<retcheck><ret shif="abc"><bd><dt>A1</dt></bd></ret></retcheck>)");
    EXPECT_THROW(reports.prepareRun(), model::Error);
}

// A rules file within its size limit that needs more memory than there is: the catalogue's
// error naming the file, never a bare std::bad_alloc out of the loader.
TEST_F(CompareModelTest, RulesThatRunOutOfMemoryAreNamed)
{
    if (!testfiles::kAddressSpaceCapsHold)
        GTEST_SKIP() << "memory cannot be capped under a sanitizer";
    const QString rules = dir.filePath("retcheck.xml");
    testfiles::writeAll(rules, "<retcheck>" +
                                   QByteArray("<ret shif=\"1\"><bd><dt>A1</dt><kt>B1</kt></bd></ret>").repeated(300'000) +
                                   "</retcheck>");
    EXPECT_TRUE(testfiles::finishesWithinCpuSeconds(
        20,
        [&] {
            try {
                TRetCheckData loaded(rules);
            } catch (const model::Error &e) {
                return e.message().contains(rules) && e.message().contains(QStringLiteral("няма достатъчно памет"));
            }
            return false;
        },
        testfiles::addressSpaceInUse() + (48 << 20)));
}

TEST_F(CompareModelTest, PairingByPathByOrganisationAndByCapturedKey)
{
    addThis("a.xls", "Орг 1");
    addThis("sub/b.xls", "Орг 2");
    addThis("C.xls", "Орг 3");
    addThis("d.xls", "Орг 4");
    addOther("sub/b.xls", "Друга");
    addOther("a.xls", "Орг 1");
    addOther("c.xls", "Орг 3");
    reports.GetThis();
    EXPECT_EQ(partners(), (QStringList{"a.xls", "sub/b.xls", "c.xls", "-"}));
    EXPECT_TRUE(reports.This().List[2]->Active);
    EXPECT_FALSE(reports.This().List[3]->Active);

    // organisation first: a.xls goes by its name, b by its path
    reports.MatchFiles.MatchFirst = TMatchFirst::mfName;
    reports.GetThis();
    EXPECT_EQ(partners(), (QStringList{"a.xls", "sub/b.xls", "c.xls", "-"}));
}

TEST_F(CompareModelTest, CapturedKeysTakeTheirPartnerEvenWhenTaken)
{
    addThis("obshtina 123 2015.xls", "А");
    addThis("other 123.xls", "Б");
    addThis("nodigits.xls", "В");
    addThis("x 7.xls", "Г");
    addOther("p 123.XLS", "Х");
    addOther("nodigits.xls", "Ц");
    addOther("q.xls", "Г");
    reports.UseRE = true;
    reports.GetThis();
    // both 123 files get the same partner; no key falls back to the path, then the name
    EXPECT_EQ(partners(), (QStringList{"p 123.XLS", "p 123.XLS", "nodigits.xls", "q.xls"}));

    // a group number beyond the expression's groups: every key is empty
    reports.This().Match = 2;
    reports.GetThis();
    EXPECT_EQ(partners(), (QStringList{"-", "-", "nodigits.xls", "q.xls"}));

}

// A pairing expression that does not compile is told in Bulgarian with the group it was
// typed in, before anything is scanned; the library's own words never reach the user.
TEST_F(CompareModelTest, AWrongPairingExpressionIsToldWithItsGroupBeforeTheScan)
{
    struct Case {
        bool thisSide;
        QString expression;
        QString expected;
    } cases[] = {
        {true, "(\\d+", "Данни 1: регулярният израз „(\\d+“ е грешен: липсва затваряща скоба „)“."},
        {false, "\\d+)", "Данни 2: регулярният израз „\\d+)“ е грешен: затварящата скоба „)“ няма отваряща."},
        {false, "[0-9", "Данни 2: регулярният израз „[0-9“ е грешен: липсва затваряща скоба „]“ на групата знаци."},
        {true, "*.xls", "Данни 1: регулярният израз „*.xls“ е грешен: знакът за повторение („*“, „+“, „?“ или „{}“) "
                        "не следва нищо, което да се повтаря."},
        {true, "[9-0]", "Данни 1: регулярният израз „[9-0]“ е грешен: обхватът в групата знаци е в обратен ред."},
        {false, "\\d{3,1}", "Данни 2: регулярният израз „\\d{3,1}“ е грешен: числата в „{}“ са в обратен ред."},
        {true, "\\", "Данни 1: регулярният израз „\\“ е грешен: изразът завършва с „\\“."},
        // a mistake the table does not know is told in general words
        {false, "(?<n>a)(?<n>b)", "Данни 2: регулярният израз „(?<n>a)(?<n>b)“ е грешен: изразът не е написан правилно."},
    };
    reports.UseRE = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expression.toStdString());
        reports.This().RE = c.thisSide ? c.expression : QStringLiteral("(\\d+)");
        reports.Other().RE = c.thisSide ? QStringLiteral("(\\d+)") : c.expression;
        try {
            reports.prepareRun();
            ADD_FAILURE() << "no error";
        } catch (const model::Error &e) {
            EXPECT_EQ(e.message(), c.expected);
        }
        EXPECT_THROW(reports.GetThis(), model::Error);
    }
    // without pairing by expressions a wrong one stops nothing
    reports.UseRE = false;
    EXPECT_NO_THROW(reports.prepareRun());
}

TEST_F(CompareModelTest, OrganisationPairingTakesTheNextFileNotYetTaken)
{
    addThis("1.xls", "Същата");
    addThis("2.xls", "Същата");
    addThis("3.xls", "Същата");
    addThis("4.xls", ""); // an empty name pairs only with an empty name
    addOther("x.xls", "Същата");
    addOther("y.xls", "Същата");
    reports.MatchFiles.MatchFirst = TMatchFirst::mfName;
    reports.GetThis();
    EXPECT_EQ(partners(), (QStringList{"x.xls", "y.xls", "-", "-"}));
}

// Pairing thousands of reports of which most have no partner: every file is looked up by
// its path and its organisation once, not against every file of the other side, which
// grew with the product of the two counts (here seconds of processor time, against a
// twentieth of one).
TEST_F(CompareModelTest, PairingThousandsOfMostlyUnpairedReportsGrowsWithTheirNumberOnly)
{
    constexpr int kThis = 20000, kOther = 10000;
    for (int i = 0; i < kThis; ++i)
        addThis(QStringLiteral("група %1/отчет на община %2.xlsx").arg(i % 7).arg(i), QStringLiteral("Организация 1"));
    for (int i = 0; i < kOther; ++i)
        addOther(QStringLiteral("група %1/отчет на община %2.xlsx").arg(2 * i % 7).arg(2 * i),
                 QStringLiteral("Организация 2"));
    EXPECT_TRUE(testfiles::finishesWithinCpuSeconds(2, [&] {
        reports.GetThis();
        return true;
    }));
    reports.GetThis();
    const QStringList paired = partners();
    EXPECT_EQ(paired.count("-"), kThis - kOther);
    EXPECT_EQ(paired[2], "група 2/отчет на община 2.xlsx");
    EXPECT_EQ(paired[3], "-");
}

TEST_F(CompareModelTest, DialogEditsAndWhichOtherFilesAreRead)
{
    addThis("a.xls", "А");
    addThis("b.xls", "Б");
    addOther("a.xls", "А");
    addOther("z.xls", "Я");
    reports.GetThis();
    TReportFile *otherA = reports.Other().List[0].get();
    TReportFile *otherZ = reports.Other().List[1].get();
    EXPECT_TRUE(reports.IsMatchedToActive(otherA));
    EXPECT_FALSE(reports.IsMatchedToActive(otherZ));

    reports.ThisActiveChange(1, true); // ticked without partner: stays inactive
    EXPECT_FALSE(reports.This().List[1]->Active);
    reports.OtherIDChange(1, 0); // the same partner for two files
    EXPECT_TRUE(reports.This().List[1]->Active);
    reports.OtherIDChange(0, std::nullopt); // "<няма>"
    EXPECT_FALSE(reports.This().List[0]->Active);
    EXPECT_EQ(reports.MatchFiles.Items[0], nullptr);
    EXPECT_TRUE(reports.IsMatchedToActive(otherA)); // through the second, active file
    reports.ThisActiveChange(1, false);
    EXPECT_FALSE(reports.IsMatchedToActive(otherA));
}

// Rows of a side as the reader gives them: the side's kind, debit and credit per block.
TRowData row(std::initializer_list<double> values)
{
    TRowData r;
    int k = 0;
    for (double v : values)
        r.values.at(static_cast<size_t>(k++)) = money(v);
    return r;
}

TEST_F(CompareModelTest, PairCheckListsExactlyTheDifferingAccounts)
{
    TReportFile *t = addThis("a.xls", "А");
    TReportFile *o = addOther("a.xls", "А");
    t->Data = {{"6011", row({1, 0, 0, 0, 0, 0, 1, 0})},
               {"1011", row({500, 0, 0, 0, 0, 0, 500, 0})},
               {"2011", row({0, 0, 0, 0, 0, 0, 0, 0})},
               {"3011", row({0, 10})},
               {"1011", row({499.99})}};
    o->Data = {{"1011", row({500, 0, 0, 0, 0, 0, 500, 0})},
               {"6011", row({2, 0, 0, 0, 0, 0, 2, 0})},
               {"9999", row({5})}};
    reports.CompareType = TCompareType::ctRetKS;
    reports.retcheckskip = {"6011"};
    TReportPair pair(&reports, t, o);
    pair.Check();
    // 1011 twice (each against the first other row), 3011 against zeros; 2011 all zero;
    // 6011 skipped; 9999 only on the other side
    ASSERT_EQ(pair.CheckList.size(), 2u);
    EXPECT_EQ(pair.CheckList[0].first, "1011");
    EXPECT_EQ(pair.CheckList[0].second.difference(BD_DT), money(0.01));
    EXPECT_EQ(pair.CheckList[1].first, "3011");
    EXPECT_EQ(pair.CheckList[1].second.difference(BD_KT), money(-10));

    reports.CompareType = TCompareType::ctNSNS;
    TReportPair unskipped(&reports, t, o);
    unskipped.Check();
    ASSERT_EQ(unskipped.CheckList.size(), 3u);
    EXPECT_EQ(unskipped.CheckList[2].first, "6011");
    EXPECT_EQ(unskipped.CheckList[2].second.difference(OD_DT), money(1));
    EXPECT_TRUE(unskipped.RetCheckList.empty());
}

TEST_F(CompareModelTest, PairCheckComparesClosingBalanceRowsAndRuleValues)
{
    TReportFile *t = addThis("a.xls", "А");
    TReportFile *o = addOther("a.xls", "А");
    TRetainRowData withTotal;
    withTotal.values[OD_KT] = money(3);
    t->RetData = {{"2011", TRetainRowData{}}, {"1011", withTotal}};
    o->RetData = {{"1011", TRetainRowData{}}};
    reports.CompareType = TCompareType::ctNSRETNSRET;
    TReportPair pair(&reports, t, o);
    pair.Check();
    ASSERT_EQ(pair.RetCheckList.size(), 1u); // the total (OD) counts as well
    EXPECT_EQ(pair.RetCheckList[0].first, "1011");
    EXPECT_EQ(pair.RetCheckList[0].second.difference(OD_KT), money(-3));

    t->RetDataItem["1011"].values = {money(300), money(100)};
    t->RetDataItem["0101"].values = {money(1)};
    o->RetDataItem["1011"].values = {money(500), money(300)};
    o->RetDataItem["101"].values = {money(1)};
    reports.CompareType = TCompareType::ctRetKS;
    TReportPair rules(&reports, t, o);
    rules.Check();
    // keys compared as text, ordered ordinally: 0101, 101, 1011
    QStringList keys;
    for (const auto &entry : rules.RetCheckItems.items)
        keys.append(entry.first);
    EXPECT_EQ(keys, (QStringList{"0101", "101", "1011"}));
    // net 200 on both sides is no difference; 0101 and 101 each meet zeros
    EXPECT_FALSE(rules.RetCheckItems.items["1011"].HasDiffs());
    EXPECT_EQ(rules.RetCheckItems.items["101"].pairs[bd_dt].ks, money(1));
    EXPECT_EQ(rules.RetCheckItems.items["101"].pairs[bd_dt].ret, Money());
    EXPECT_TRUE(rules.RetCheckItems.HasDiffs());
}

} // namespace
