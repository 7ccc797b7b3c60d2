// Whole comparison runs on both back-ends over two report sets written by openpyxl,
// xlwt and LibreOffice (tests/common/make_reports.py): scan, rejected files, pairing,
// the differing accounts of every compare type, the rules of retcheck.xml, and the
// result workbooks read back. Expected accounts and amounts are worked out by hand
// from the cells each description sets (see kThis and kOther).

#include "compare/comparereports.h"
#include "compare/messages.h"
#include "model/error.h"
#include "model/filehelpers.h"
#include "model/scopeend.h"
#include "sheets/outputsheet.h"
#include "xl/facade/io.h"

#include "common/bounded.h"
#include "common/check_fixtures.h"
#include "common/error_of.h"
#include "common/failing_status.h"
#include "common/formula_like_texts.h"
#include "common/small_disk.h"
#include "common/testfiles.h"
#include "common/workbook_dump.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

namespace compare {

// The back-end's name in the test's name, not the bytes of the value.
void PrintTo(Backend backend, std::ostream *out) { *out << (backend == Backend::Excel ? "Excel" : "Native"); }

} // namespace compare

namespace {

using namespace compare;

// Base rows of every report (make_reports.py), in all four blocks:
//   1011: NS 100/0, OB 50/30, KS 120/0;  2011: NS 0/200.5, OB 10/0, KS 0/190.5;
//   6010: NS 0/0, OB 12.3456/2.3456, KS 10/0.
const char *const kThis = R"json([
 {"file": "a.xlsx", "org": "Община А",
  "cells": [["TRIAL-BALANCE", "A31", "3011"], ["TRIAL-BALANCE", "Q31", 5]]},
 {"file": "sub.xls/b.xls", "writer": "xlwt", "org": "Община Б",
  "cells": [["TRIAL-BALANCE", "W15", 200.4999]]},
 {"file": "c 123.xls", "writer": "soffice", "org": "Община В",
  "cells": [["R & E data-2014", "A14", "1011"], ["R & E data-2014", "O14", 300], ["R & E data-2014", "P14", 100]]},
 {"file": "bad.xls", "writer": "raw", "bytes": "not a workbook"},
 {"file": "renamed.xlsx", "rename": {"TRIAL-BALANCE": "Trial-Balance"}}
])json";

const char *const kOther = R"json([
 {"file": "a.xlsx", "org": "Община А",
  "cells": [["TRIAL-BALANCE", "Y14", 30.0001], ["TRIAL-BALANCE", "AC16", 0.0001],
            ["TRIAL-BALANCE", "A30", "9999"], ["TRIAL-BALANCE", "O30", 7]]},
 {"file": "sub.xls/b.xls", "writer": "xlwt", "org": "Община Б"},
 {"file": "x 123.xlsx", "org": "Община В",
  "cells": [["R & E data-2014", "A14", "1011"], ["R & E data-2014", "O14", 300], ["R & E data-2014", "P14", 100],
            ["R & E data-2014", "Y14", 1]]},
 {"file": "extra.xlsx", "org": "Друга", "omit": ["R & E data-2014"]}
])json";

const char *const kRules = R"(<?xml version="1.0" encoding="utf-8"?>
<retcheck>
  <ret shif="1011"><bd><dt>'TRIAL-BALANCE'!S14|'TRIAL-BALANCE'!T14</dt><kt>'TRIAL-BALANCE'!T14</kt></bd></ret>
  <ret shif="6010"><bd><dt>'TRIAL-BALANCE'!S16|'NoSheet'!A1</dt></bd></ret>
</retcheck>)";

QString s_this, s_other;

class RecordingHost final : public CompareHost {
public:
    class Status final : public model::IStatusSink {
    public:
        void BeginRun(const QString &caption) override { captions.append(caption); }
        void RefreshStatus(const model::ScanStatus &s) override
        {
            last = s;
            all.push_back(s);
            const bool saving = s.progressMax == 0 && !s.statusHead.isEmpty();
            stopped = stopped || (!captions.isEmpty() && captions.last() == stopAt && saving == stopWhileSaving);
        }
        void SetStatusFoot(const QString &) override {}
        bool CancelRequested() const override { return stopped; }
        void EndRun() override {}
        QStringList captions;
        model::ScanStatus last;
        std::vector<model::ScanStatus> all;
        // The user asks the run to stop in the step of this caption (while its workbook is saved).
        QString stopAt;
        bool stopWhileSaving = false;
        bool stopped = false;
    };

    model::IFindingsSink &results() override { return findings; }
    model::IStatusSink &status() override { return statusSink; }
    void showIncorrectFiles(const model::FindingsRecorder &lines) override { incorrect = lines; }
    bool editPairing(TCompareReports &reports) override { return pairing ? pairing(reports) : true; }
    void showResults() override
    {
        ++resultsShown;
        if (whileResultsShown)
            whileResultsShown();
    }
    void openResult(const QString &fileName) override { opened.append(fileName); }
    bool confirm(const QString &question) override
    {
        questions.append(question);
        return answerYes;
    }
    void tell(const QString &text) override { told.append(text); }

    model::FindingsRecorder findings;
    Status statusSink;
    model::FindingsRecorder incorrect;
    std::function<bool(TCompareReports &)> pairing;
    std::function<void()> whileResultsShown;
    int resultsShown = 0;
    QStringList opened;
    QStringList questions;
    QStringList told;
    bool answerYes = false;
};

class CompareRunTest : public ::testing::TestWithParam<Backend> {
protected:
    static void SetUpTestSuite()
    {
        s_this = testfixtures::reportFolder(kThis) + "/";
        s_other = testfixtures::reportFolder(kOther) + "/";
    }

    std::unique_ptr<TCompareReports> makeRun(TCompareType type)
    {
        auto run = std::make_unique<TCompareReports>(
            settings, GetParam(), CompareFolders{.periodDataDir = period.path() + "/", .resultFolder = results + "/"});
        run->CompareType = type;
        run->FileMask = "*.xls*";
        run->This().CheckProps().setDataDir(s_this);
        run->Other().CheckProps().setDataDir(s_other);
        return run;
    }
    const BackendInfo &backend() const { return backendInfo(GetParam()); }
    QString resultFile(ResultKind kind) const
    {
        return results + "/" + QString::fromUtf8(backend().resultFile.at(static_cast<size_t>(kind)));
    }

    QTemporaryDir period;
    QTemporaryDir out;
    QString results = out.path(); // the folder of the result workbooks
    model::PeriodSettings settings;
    RecordingHost host;
};

// "a.xlsx: 1011 3011" for every pair, in pair order.
QStringList differing(const TCompareReports &run, ResultKind kind)
{
    QStringList lines;
    for (const auto &pair : run.ReportPairs) {
        QStringList codes;
        if (kind == ResultKind::Turnover)
            for (const auto &e : pair->CheckList)
                codes.append(e.first);
        else if (kind == ResultKind::Retain)
            for (const auto &e : pair->RetCheckList)
                codes.append(e.first);
        else
            for (const auto &[key, item] : pair->RetCheckItems.items)
                if (item.HasDiffs())
                    codes.append(key);
        lines.append(pair->This->relativeName() + ":" + (codes.isEmpty() ? QString() : " " + codes.join(' ')));
    }
    return lines;
}

xl::Value cell(const xl::Workbook &wb, const QString &sheet, int row, int column)
{
    const int32_t index = wb.sheetIndex(sheet.toStdString());
    EXPECT_GE(index, 0) << sheet.toStdString();
    return index < 0 ? xl::Value() : wb.value(index, row - 1, column - 1);
}

std::vector<std::string> sheetNames(const xl::Workbook &wb)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < wb.sheetCount(); ++i)
        names.push_back(wb.sheet(i).name());
    return names;
}

TEST_P(CompareRunTest, ScanPairsReadsAndWritesTheTurnoverWorkbook)
{
    auto run = makeRun(TCompareType::ctNSNS);
    const QStringList written = run->DoCheck(host);

    // scan: the unreadable and the renamed workbook are rejected, the rest in path order
    ASSERT_EQ(run->This().IncorrectFiles.size(), 2u);
    EXPECT_EQ(run->This().IncorrectFiles[0].fileName, s_this + "bad.xls");
    EXPECT_FALSE(run->This().IncorrectFiles[0].reason.isEmpty());
    EXPECT_EQ(run->This().IncorrectFiles[1].fileName, s_this + "renamed.xlsx");
    EXPECT_TRUE(run->This().IncorrectFiles[1].reason.isEmpty());
    const auto &lines = host.incorrect.entries();
    ASSERT_EQ(lines.size(), 10u);
    const auto line = [&](size_t i) { return std::get<model::FindingsRecorder::Line>(lines.at(i)); };
    EXPECT_EQ(line(6).text, s_this + "renamed.xlsx");
    EXPECT_EQ(line(6).style, (model::LineStyle{.bold = true, .sizeDelta = 4}));
    EXPECT_EQ(line(7).text, msg::kThisReport);
    EXPECT_EQ(line(8).text, msg::kErrorHeading);
    EXPECT_EQ(line(9).text, "Не е намерен sheet TRIAL-BALANCE");
    EXPECT_EQ(line(9).style, (model::LineStyle{.bullet = true, .indent = 10}));

    // pairs by path, the third by organisation; extra.xlsx is nobody's partner
    EXPECT_EQ(differing(*run, ResultKind::Turnover),
              (QStringList{"a.xlsx: 6010", "c 123.xls:", "sub.xls/b.xls: 2011"}));
    EXPECT_EQ(run->ReportPairs[1]->Other->relativeName(), "x 123.xlsx");
    EXPECT_FALSE(run->IsMatchedToActive(run->Other().List[1].get()));
    const TCheckData &a = run->ReportPairs[0]->CheckList[0].second;
    EXPECT_EQ(a.difference(DD_DT), Money::fromRaw(1));
    EXPECT_EQ(a.difference(OD_DT), Money());
    const TCheckData &b = run->ReportPairs[2]->CheckList[0].second;
    EXPECT_EQ(b.t[ID_KT], *Money::fromDouble(200.4999));
    EXPECT_EQ(b.difference(ID_KT), Money::fromRaw(1));
    EXPECT_TRUE(host.statusSink.captions.contains(msg::kReading2));

    ASSERT_EQ(written, QStringList{resultFile(ResultKind::Turnover)});
    EXPECT_EQ(host.opened, written);
    EXPECT_EQ(host.resultsShown, 1) << "the result window names the saved workbook";

    // The fill names the pair it writes and counts it; the save after it has a busy bar
    // under the workbook's name.
    const QString filling = QString::fromUtf8(resultKindInfo(ResultKind::Turnover).statusCaption);
    QStringList fill;
    for (const model::ScanStatus &s : host.statusSink.all)
        if (s.groupBoxCaption == filling && !s.statusHead.isEmpty())
            fill << QStringLiteral("%1 | %2 | %3/%4").arg(s.statusHead, s.statusFoot).arg(s.progress).arg(s.progressMax);
    EXPECT_EQ(fill, (QStringList{"a.xlsx ↔ a.xlsx | 1 от 3 | 0/3", "c 123.xls ↔ x 123.xlsx | 2 от 3 | 1/3",
                                 "sub.xls/b.xls ↔ sub.xls/b.xls | 3 от 3 | 2/3",
                                 QFileInfo(written[0]).fileName() + " |  | 0/0"}));
    auto wb = xl::loadWorkbook(written[0].toStdString());
    const QString summary = QString::fromUtf8(backend().summarySheet[0]);
    if (backend().pairSheetsBeforeSummary)
        EXPECT_EQ(sheetNames(*wb), (std::vector<std::string>{"a.xlsx", "sub.xls_b.xls", "Отчети"}));
    else
        EXPECT_EQ(sheetNames(*wb), (std::vector<std::string>{"Отчети", "a.xlsx", "sub.xls_b.xls"}));
    EXPECT_EQ(cell(*wb, summary, 1, 1), xl::Value::str("Засечка на оборотна ведомост"));
    EXPECT_EQ(cell(*wb, summary, 4, 6), xl::Value::str("НЕРАВНЕН"));
    EXPECT_EQ(cell(*wb, summary, 5, 6), xl::Value::str("OK"));
    EXPECT_EQ(cell(*wb, summary, 5, 1), xl::Value());
    EXPECT_EQ(cell(*wb, summary, 6, 1), xl::Value::str("избор..."));
    EXPECT_EQ(cell(*wb, summary, 6, 3), xl::Value::str("b.xls"));
    EXPECT_EQ(cell(*wb, summary, 5, 5), xl::Value::str("x 123.xlsx"));
    EXPECT_EQ(cell(*wb, summary, 8, 5), xl::Value::str("Равнени:"));
    EXPECT_EQ(cell(*wb, summary, 8, 6), xl::Value::num(1));
    EXPECT_EQ(cell(*wb, summary, 9, 6), xl::Value::num(2));
    const xl::Sheet &sum = wb->sheet(wb->sheetIndex(summary.toStdString()));
    bool linkToB = false, linkToFile = false;
    for (const xl::Hyperlink &h : sum.hyperlinks) {
        linkToB = linkToB || h.location == "'sub.xls_b.xls'!A1";
        linkToFile = linkToFile || h.target == (s_other + "x 123.xlsx").toStdString();
    }
    EXPECT_TRUE(linkToB);
    EXPECT_TRUE(linkToFile);

    // the pair sheet of sub.xls/b.xls: 2011, ID credit in M..O, totals of the one row
    EXPECT_EQ(cell(*wb, "sub.xls_b.xls", 1, 2), xl::Value::str(backend().spacerText));
    EXPECT_EQ(cell(*wb, "sub.xls_b.xls", 3, 3), xl::Value::str("НС 1"));
    EXPECT_EQ(cell(*wb, "sub.xls_b.xls", 3, 4), xl::Value::str("НС 2"));
    EXPECT_EQ(cell(*wb, "sub.xls_b.xls", 4, 1), xl::Value::str("2011"));
    EXPECT_EQ(cell(*wb, "sub.xls_b.xls", 4, 13), xl::Value::num(200.4999));
    EXPECT_EQ(cell(*wb, "sub.xls_b.xls", 4, 14), xl::Value::num(200.5));
    EXPECT_NEAR(cell(*wb, "sub.xls_b.xls", 4, 15).number, 0.0001, 1e-12);
    EXPECT_EQ(cell(*wb, "sub.xls_b.xls", 5, 1), xl::Value::str("Общо:"));
    EXPECT_EQ(cell(*wb, "sub.xls_b.xls", 5, 13), xl::Value::num(200.4999));
    EXPECT_NEAR(cell(*wb, "sub.xls_b.xls", 5, 15).number, 0.0001, 1e-12);
    EXPECT_EQ(wb->formulaText(wb->sheetIndex("sub.xls_b.xls"), 4, 12), "SUM(M4:M4)");
}

// Every step says where it is: each scan names its side and counts its files, the
// reading counts the files, and the comparison names the pair it checked and counts.
TEST_P(CompareRunTest, EveryStepSaysWhichSideAndHowFarItIs)
{
    auto run = makeRun(TCompareType::ctNSNS);
    ASSERT_FALSE(run->DoCheck(host).isEmpty());

    const auto found = [](const TReportFiles &side) { return static_cast<int>(side.List.size() + side.IncorrectFiles.size()); };
    QStringList want;
    for (const auto &[side, count] : {std::pair{msg::kThisSide, found(run->This())}, {msg::kOtherSide, found(run->Other())}}) {
        want << QStringLiteral("%1 | 0/0").arg(side) << QStringLiteral("%1 | 0/%2").arg(side).arg(count);
        for (int i = 1; i <= count; ++i)
            want << QStringLiteral("%1: %2 от %3 | %2/%3").arg(side).arg(i).arg(count);
    }
    QStringList scanned, named, read, compared;
    for (const model::ScanStatus &s : host.statusSink.all) {
        const QString at = QStringLiteral("%1/%2").arg(s.progress).arg(s.progressMax);
        if (s.groupBoxCaption.startsWith(msg::kThisSide) || s.groupBoxCaption.startsWith(msg::kOtherSide)) {
            scanned << s.groupBoxCaption + " | " + at;
            // the file just scanned, in the line the back-end shows it in
            if (s.progress > 0)
                named << (backend().fileNameInStatusFoot ? s.statusHead + "|" + s.statusFoot : s.statusHead);
        }
        if (s.groupBoxCaption == msg::kReading1 && !s.statusHead.isEmpty())
            read << s.statusHead + " | " + s.statusFoot + " | " + at;
        if (s.groupBoxCaption == msg::kComparing && !s.statusHead.isEmpty())
            compared << s.statusHead + " | " + s.statusFoot + " | " + at;
    }
    EXPECT_EQ(scanned, want);
    ASSERT_FALSE(named.isEmpty());
    EXPECT_EQ(named.first(), backend().fileNameInStatusFoot ? msg::kSearching + "|a.xlsx" : "a.xlsx");
    EXPECT_EQ(read, (QStringList{"a.xlsx | 1 от 3 | 1/3", "c 123.xls | 2 от 3 | 2/3", "b.xls | 3 от 3 | 3/3"}));
    EXPECT_EQ(compared, (QStringList{"a.xlsx ↔ a.xlsx | 1 от 3 | 1/3", "c 123.xls ↔ x 123.xlsx | 2 от 3 | 2/3",
                                     "sub.xls/b.xls ↔ sub.xls/b.xls | 3 от 3 | 3/3"}));
}

TEST_P(CompareRunTest, EachCompareTypeFindsExactlyItsAccounts)
{
    // Named as a Windows folder may hold them: found whatever the letter case.
    testfiles::writeAll(period.filePath("RETCHECK.XML"), kRules);
    testfiles::writeAll(period.filePath("RetCheckSkip.TXT"), "2011\n");
    const struct {
        TCompareType type;
        QStringList turnover;
    } cases[] = {
        {TCompareType::ctNSKS, {"a.xlsx: 1011 2011 6010", "c 123.xls: 1011 2011 6010", "sub.xls/b.xls: 1011 2011 6010"}},
        {TCompareType::ctKSNS, {"a.xlsx: 1011 2011 6010", "c 123.xls: 1011 2011 6010", "sub.xls/b.xls: 1011 2011 6010"}},
        {TCompareType::ctRetKS, {"a.xlsx: 1011 6010", "c 123.xls: 1011 6010", "sub.xls/b.xls: 1011 6010"}},
        {TCompareType::ctNSRETNSRET, {"a.xlsx: 6010", "c 123.xls:", "sub.xls/b.xls: 2011"}},
        {TCompareType::ctOBOB, {"a.xlsx: 1011 3011", "c 123.xls:", "sub.xls/b.xls:"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto run = makeRun(c.type);
        const QStringList written = run->DoCheck(host);
        EXPECT_EQ(differing(*run, ResultKind::Turnover), c.turnover);
        EXPECT_EQ(written.size(), c.type == TCompareType::ctRetKS || c.type == TCompareType::ctNSRETNSRET ? 2 : 1);
        if (c.type == TCompareType::ctOBOB) {
            const TCheckData &a = run->ReportPairs[0]->CheckList[0].second;
            EXPECT_EQ(a.difference(ID_KT), Money::fromRaw(1));
            EXPECT_EQ(run->ReportPairs[0]->CheckList[1].second.difference(BD_DT), Money::fromUnits(-5));
        }
    }
}

// Each kind compares the balances its caption names: "Крайни салда 1 ↔ Начални салда 2"
// takes the closing balances of the first set and the opening ones of the second, not the
// other way round. The rows below differ so that every pair of balances finds other
// accounts; the expected accounts are worked out here from the rows' values.
TEST_P(CompareRunTest, EachCompareTypeComparesTheBalancesItsCaptionNames)
{
    // One trial-balance row on each side, the same six values in each of the four blocks:
    // opening debit, opening credit, turnover debit, turnover credit, closing debit,
    // closing credit.
    enum Balance { NS = 0, OB = 2, KS = 4 };
    const struct Row {
        const char *account;
        std::array<double, 6> one, two;
    } rows[] = {
        {"1011", {100, 0, 50, 30, 120, 0}, {100, 0, 50, 30, 120, 0}},
        {"2011", {0, 200.5, 10, 0, 0, 190.5}, {0, 200.5, 10, 0, 0, 190.5}},
        {"7002", {5, 0, 0, 0, 9, 0}, {7, 0, 0, 0, 5, 0}},
        {"7003", {3, 0, 0, 0, 8, 0}, {8, 0, 0, 0, 4, 0}},
        {"7004", {2, 0, 0, 0, 3, 0}, {2, 0, 0, 0, 4, 0}},
        {"7005", {1, 0, 2, 0, 1, 0}, {1, 0, 3, 0, 1, 0}},
        {"7006", {0, 6, 0, 0, 0, 2}, {0, 2, 0, 0, 0, 6}},
    };
    const auto a1 = [](int row, int column) {
        QString letters;
        for (int c = column; c > 0; c = (c - 1) / 26)
            letters.prepend(QChar(u'A' + (c - 1) % 26));
        return letters + QString::number(row);
    };
    const auto folderOf = [&](bool first) {
        QJsonArray cells;
        for (size_t i = 0; i < std::size(rows); ++i) {
            const int row = 14 + static_cast<int>(i);
            cells.append(QJsonArray{"TRIAL-BALANCE", a1(row, 1), rows[i].account});
            cells.append(QJsonArray{"TRIAL-BALANCE", a1(row, 2), QStringLiteral("Сметка ") + rows[i].account});
            for (const int block : {15, 22, 29, 37})
                for (int k = 0; k < 6; ++k)
                    cells.append(QJsonArray{"TRIAL-BALANCE", a1(row, block + k), (first ? rows[i].one : rows[i].two)[k]});
        }
        const QJsonObject report{{"file", "a.xlsx"}, {"org", QStringLiteral("Община А")}, {"cells", cells}};
        return testfixtures::reportFolder(QJsonDocument(QJsonArray{report}).toJson().constData()) + "/";
    };
    const QString one = folderOf(true), two = folderOf(false);
    testfiles::writeAll(period.filePath("retcheck.xml"), kRules);

    const struct {
        TCompareType type;
        Balance first, second; // as the caption names them
    } kinds[] = {
        {TCompareType::ctNSKS, NS, KS},       {TCompareType::ctKSNS, KS, NS}, {TCompareType::ctRetKS, NS, KS},
        {TCompareType::ctNSRETNSRET, NS, NS}, {TCompareType::ctNSNS, NS, NS}, {TCompareType::ctOBOB, OB, OB},
    };
    std::map<std::pair<int, int>, QStringList> found; // per pair of balances
    for (const auto &kind : kinds) {
        SCOPED_TRACE(compareTypeInfo(kind.type).caption);
        QStringList expected;
        for (const Row &row : rows)
            if (row.one[kind.first] != row.two[kind.second] || row.one[kind.first + 1] != row.two[kind.second + 1])
                expected << row.account;
        auto run = makeRun(kind.type);
        run->This().CheckProps().setDataDir(one);
        run->Other().CheckProps().setDataDir(two);
        host = {};
        ASSERT_FALSE(run->DoCheck(host).isEmpty());
        EXPECT_EQ(differing(*run, ResultKind::Turnover), QStringList{"a.xlsx: " + expected.join(' ')});
        found[{kind.first, kind.second}] = expected;
    }
    // the rows tell every pair of balances apart, so that no kind can pass with another's sides
    std::set<QStringList> distinct;
    for (const auto &[sides, accounts] : found)
        distinct.insert(accounts);
    EXPECT_EQ(distinct.size(), found.size());
}

TEST_P(CompareRunTest, ClosingBalanceRowsOfBothSides)
{
    auto run = makeRun(TCompareType::ctNSRETNSRET);
    const QStringList written = run->DoCheck(host);
    // the other side needs the R & E sheet too: extra.xlsx is rejected there
    ASSERT_EQ(run->Other().IncorrectFiles.size(), 1u);
    EXPECT_EQ(run->Other().IncorrectFiles[0].fileName, s_other + "extra.xlsx");
    const auto &lines = host.incorrect.entries();
    EXPECT_EQ(std::get<model::FindingsRecorder::Line>(lines.at(9)).text,
              "Не е намерен sheet TRIAL-BALANCE или R & E data-2014");
    EXPECT_EQ(std::get<model::FindingsRecorder::Line>(lines.back()).text,
              "Не е намерен sheet TRIAL-BALANCE или R & E data-2014");

    EXPECT_EQ(differing(*run, ResultKind::Retain), (QStringList{"a.xlsx:", "c 123.xls: 1011", "sub.xls/b.xls:"}));
    ASSERT_EQ(written, (QStringList{resultFile(ResultKind::Turnover), resultFile(ResultKind::Retain)}));
    auto wb = xl::loadWorkbook(written[1].toStdString());
    const QString sheet = "c 123.xls";
    EXPECT_EQ(cell(*wb, QString::fromUtf8(backend().summarySheet[1]), 1, 1), xl::Value::str("Засечка КС предишна година"));
    EXPECT_EQ(cell(*wb, sheet, 3, 3), xl::Value::str("ДТ 1"));
    EXPECT_EQ(cell(*wb, sheet, 3, 7), xl::Value::str("КТ 2"));
    EXPECT_EQ(cell(*wb, sheet, 4, 3), xl::Value::num(300));
    EXPECT_EQ(cell(*wb, sheet, 4, 6), xl::Value::num(100));
    // the total debit: 0 here, 1 there
    EXPECT_EQ(cell(*wb, sheet, 4, 24), xl::Value::num(0));
    EXPECT_EQ(cell(*wb, sheet, 4, 25), xl::Value::num(1));
    EXPECT_EQ(cell(*wb, sheet, 4, 26), xl::Value::num(1));
    EXPECT_EQ(cell(*wb, sheet, 5, 26), xl::Value::num(1));
}

TEST_P(CompareRunTest, RulesOfRetcheckWithTheirFailures)
{
    testfiles::writeAll(period.filePath("retcheck.xml"), kRules);
    auto run = makeRun(TCompareType::ctRetKS);
    const QStringList written = run->DoCheck(host);
    // 1011: R & E 300/100 (net 200) against the rule's 120/0; 6010: nothing against 10
    EXPECT_EQ(differing(*run, ResultKind::RuleCheck), (QStringList{"a.xlsx: 1011 6010", "c 123.xls: 1011 6010",
                                                                    "sub.xls/b.xls: 1011 6010"}));
    const TRetDataItem &rule = run->ReportPairs[1]->RetCheckItems.items.at("1011");
    EXPECT_EQ(rule.pairs[bd_dt].ret, Money::fromUnits(300));
    EXPECT_EQ(rule.pairs[bd_dt].ks, Money::fromUnits(120));
    EXPECT_EQ(rule.activityDifference(0), Money::fromUnits(80));
    EXPECT_EQ(run->ReportPairs[1]->RetCheckItems.items.at("6010").pairs[bd_dt].ks, Money::fromUnits(10));

    // one failure per read other-side file, for the second part of the 6010 formula
    int failures = 0;
    for (const auto &entry : host.findings.entries())
        if (const auto *e = std::get_if<model::FindingsRecorder::Error>(&entry)) {
            ++failures;
            EXPECT_EQ(e->subCat, msg::kFormulaError);
            if (backend().ruleErrorWithReason)
                EXPECT_TRUE(e->message.startsWith("'NoSheet'!A1 - ")) << e->message.toStdString();
            else
                EXPECT_EQ(e->message, "'NoSheet'!A1");
        }
    EXPECT_EQ(failures, 3);
    EXPECT_EQ(host.resultsShown, 1);

    ASSERT_EQ(written.size(), 2u);
    auto wb = xl::loadWorkbook(written[1].toStdString());
    const QString sheet = "c 123.xls";
    EXPECT_EQ(cell(*wb, sheet, 3, 3), xl::Value::str(backend().retainCaption));
    EXPECT_EQ(cell(*wb, sheet, 4, 1), xl::Value::str("1011"));
    EXPECT_EQ(cell(*wb, sheet, 4, 3), xl::Value::num(300));
    EXPECT_EQ(cell(*wb, sheet, 4, 4), xl::Value::num(120));
    EXPECT_EQ(cell(*wb, sheet, 4, 7), xl::Value::num(80));   // (300 - 120) - (100 - 0)
    EXPECT_EQ(cell(*wb, sheet, 5, 7), xl::Value::num(-10));  // 6010: (0 - 10) - (0 - 0)
    EXPECT_EQ(cell(*wb, sheet, 6, 7), xl::Value::num(70));   // totals
    EXPECT_EQ(!wb->formulaText(wb->sheetIndex(sheet.toStdString()), 3, 6).empty(), backend().ruleDifferenceAsFormula);
}

// Rule files point at empty cells all the time: one counts 0 and is no failure. A logical
// value is no amount on either back-end: it counts 0 and is a failure of the rule.
TEST_P(CompareRunTest, RuleOnAnEmptyCellCountsZeroAndALogicalValueFails)
{
    testfiles::writeAll(period.filePath("retcheck.xml"), R"(<?xml version="1.0" encoding="utf-8"?>
<retcheck>
  <ret shif="1011"><bd><dt>'TRIAL-BALANCE'!S20|'TRIAL-BALANCE'!S14</dt><kt>TRUE</kt></bd></ret>
</retcheck>)");
    auto run = makeRun(TCompareType::ctRetKS);
    run->DoCheck(host);
    const TRetDataItem &rule = run->ReportPairs[1]->RetCheckItems.items.at("1011");
    EXPECT_EQ(rule.pairs[bd_dt].ks, Money::fromUnits(120)); // nothing from the empty S20
    EXPECT_EQ(rule.pairs[bd_kt].ks, Money());

    QStringList failures;
    for (const auto &entry : host.findings.entries())
        if (const auto *e = std::get_if<model::FindingsRecorder::Error>(&entry)) {
            EXPECT_EQ(e->subCat, msg::kFormulaError);
            failures << e->message;
        }
    const QString expected = backend().ruleErrorWithReason ? "TRUE - " + model::errorText(model::Fault::ComparisonValueNotNumber) : QStringLiteral("TRUE");
    EXPECT_EQ(failures, QStringList(3, expected)); // one per read other-side file
}

// A run that is cancelled or fails leaves the earlier results as they were; a completed
// run leaves only its own, the others removed once its own are saved.
TEST_P(CompareRunTest, CancelledOrFailedRunsKeepTheOldResultsACompletedOneLeavesItsOwn)
{
    testfiles::writeAll(resultFile(ResultKind::Turnover), "old");
    testfiles::writeAll(resultFile(ResultKind::Retain), "old retain");
    auto run = makeRun(TCompareType::ctNSNS);
    host.answerYes = true; // not as a run wrote them: asked before the run goes
    host.pairing = [](TCompareReports &) { return false; };
    EXPECT_TRUE(run->DoCheck(host).isEmpty());
    EXPECT_EQ(testfiles::readAll(resultFile(ResultKind::Turnover)), "old");
    EXPECT_EQ(testfiles::readAll(resultFile(ResultKind::Retain)), "old retain");
    EXPECT_TRUE(host.opened.isEmpty());
    EXPECT_EQ(host.resultsShown, 0);

    // a second run of the same driver starts afresh, now without the other folder
    run->Other().CheckProps().setDataDir("");
    try {
        run->DoCheck(host);
        FAIL() << "no folder";
    } catch (const model::Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не е намерена директория:\r\n(не е зададена папка за „Отчети 2“)"));
    }
    EXPECT_TRUE(run->ReportPairs.empty());
    EXPECT_TRUE(run->MatchFiles.Items.empty());
    EXPECT_EQ(testfiles::readAll(resultFile(ResultKind::Turnover)), "old");
    EXPECT_EQ(testfiles::readAll(resultFile(ResultKind::Retain)), "old retain");

    // completed: its turnover workbook replaces the old one, the retain workbook it did not write goes
    host.pairing = nullptr;
    EXPECT_EQ(makeRun(TCompareType::ctNSNS)->DoCheck(host), QStringList{resultFile(ResultKind::Turnover)});
    EXPECT_NE(testfiles::readAll(resultFile(ResultKind::Turnover)), "old");
    EXPECT_FALSE(QFile::exists(resultFile(ResultKind::Retain)));
}

// What stops a run before anything is read: settings it cannot go on (TarselX.dat that
// could not be read: compared on the defaults every account differs; a data block the
// settings refuse; an organisation cell that is no address, which would reject every
// report of both sides), and a status window that fails, which leaves the run as its
// error instead of ending the program.
TEST_P(CompareRunTest, SettingsThatCannotBeUsedOrAFailingStatusWindowStopTheRunAsItsError)
{
    const model::PeriodSettings sound = settings;
    const struct {
        const char *what;
        std::function<void(model::PeriodSettings &)> spoil;
        QString message; // how it begins
    } cases[] = {
        {"a Cyrillic Е in the organisation cell", [](model::PeriodSettings &s) { s.tsOrgName = QStringLiteral("Е2"); },
         QStringLiteral("Невалиден адрес на клетка в настройката „Организация“ (tsOrgName) на TarselX.dat: „Е2“")},
        {"TarselX.dat in UTF-16 without its mark", [this](model::PeriodSettings &s) {
             testfiles::writeAll(period.filePath("TarselX.dat"), QByteArray("[\0S\0h\0e\0e\0t\0s\0]\0", 16));
             model::LoadPeriodSettings(s, period.path());
         },
         QStringLiteral("Настройките на периода (TarselX.dat) съществуват, но не могат да бъдат прочетени")},
        {"a reversed data block", [](model::PeriodSettings &s) {
             s.sheet(model::SheetKind::TrialBalance).range.BY = 10;
         },
         QStringLiteral("Блокът с данни на лист \"TRIAL-BALANCE\" (редове 14 - 10, колони 15 - 34) не може да бъде "
                        "използван")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        settings = sound;
        c.spoil(settings);
        auto refused = makeRun(TCompareType::ctNSNS);
        try {
            refused->DoCheck(host);
            ADD_FAILURE() << "compared";
        } catch (const model::Error &e) {
            EXPECT_TRUE(e.message().startsWith(c.message)) << e.message().toStdString();
        }
        EXPECT_TRUE(refused->This().List.empty());
        EXPECT_TRUE(host.statusSink.captions.isEmpty());
        EXPECT_TRUE(QDir(results).entryList(QDir::Files).isEmpty());
        QFile::remove(period.filePath("TarselX.dat"));
    }

    settings = sound;
    class FailingStatusHost final : public CompareHost {
    public:
        model::IFindingsSink &results() override { return findings; }
        model::IStatusSink &status() override { return failing; }
        void showIncorrectFiles(const model::FindingsRecorder &) override {}
        bool editPairing(TCompareReports &) override { return true; }
        void showResults() override {}
        void openResult(const QString &) override {}
        bool confirm(const QString &) override { return true; }
        void tell(const QString &) override {}
        model::FindingsRecorder findings;
        testfiles::StatusFailingAtEnd failing;
    } failingHost;
    EXPECT_THROW(makeRun(TCompareType::ctNSNS)->DoCheck(failingHost), std::runtime_error);
}

TEST_P(CompareRunTest, PairingDialogEditsDecideWhatIsCompared)
{
    auto run = makeRun(TCompareType::ctNSNS);
    host.pairing = [](TCompareReports &r) {
        r.ThisActiveChange(0, false);     // a.xlsx left out
        r.OtherIDChange(2, 1);            // sub.xls/b.xls against extra.xlsx
        return true;
    };
    run->DoCheck(host);
    ASSERT_EQ(run->ReportPairs.size(), 2u);
    EXPECT_EQ(run->ReportPairs[1]->Other->relativeName(), "extra.xlsx");
    EXPECT_FALSE(run->Other().List[0]->dataRead); // a.xlsx of the other side is not read
    EXPECT_EQ(differing(*run, ResultKind::Turnover), (QStringList{"c 123.xls:", "sub.xls/b.xls: 2011"}));
}

TEST_P(CompareRunTest, AResultThatCannotBeReplacedIsReportedAndNeverOpened)
{
    // a folder in the place of the turnover workbook: it can be neither deleted nor written
    ASSERT_TRUE(QDir().mkpath(resultFile(ResultKind::Turnover)));
    auto run = makeRun(TCompareType::ctNSNS);
    EXPECT_TRUE(run->DoCheck(host).isEmpty());
    EXPECT_TRUE(host.opened.isEmpty());
    EXPECT_EQ(host.resultsShown, 1);
    QStringList reported;
    for (const auto &entry : host.findings.entries())
        if (const auto *e = std::get_if<model::FindingsRecorder::Error>(&entry)) {
            EXPECT_EQ(e->reportFile, resultFile(ResultKind::Turnover));
            EXPECT_EQ(e->subCat, msg::kResultsCategory);
            reported << e->message;
        }
    // the save says the file and the reason once, in the workbook engine's words, and
    // nothing is deleted after a failed save
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0], QStringLiteral("Файлът \"%1\" не може да бъде записан: на това място има папка със същото име.")
                               .arg(resultFile(ResultKind::Turnover)));
}

namespace {

// Sets or clears the flag that keeps even root from changing, replacing or deleting a file.
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Fills the disk `folder` lies on to its last byte.
bool fillDisk(const QString &folder)
{
    const int fd = ::open((folder + "/filler").toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const std::string block(1 << 16, 'x');
    for (size_t size = block.size(); size > 0; size /= 2)
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    ::close(fd);
    return QStorageInfo(folder).bytesAvailable() == 0;
}

// The message without the paths of the files it names: what is left is the program's words.
QString wordsOf(QString message, const QString &folder)
{
    const QRegularExpression path(QStringLiteral("\"?%1/[^\"\\n:]*\"?").arg(QRegularExpression::escape(folder)));
    return message.remove(path);
}

} // namespace

// The result folder is locked while a comparison runs, not only checked when it starts: a
// second comparison started while the first is under way (here while its user pairs the
// reports) is refused before it reads or writes anything, and the folder then holds the
// first run's results alone. Once the first has saved, the folder is free while its
// results are shown.
TEST_P(CompareRunTest, ASecondComparisonIntoTheResultFolderIsRefusedWhileTheFirstRuns)
{
    QString refused = QStringLiteral("not started");
    host.pairing = [&](TCompareReports &) {
        const std::map<QString, QByteArray> before = testfiles::filesOf(results);
        RecordingHost other;
        refused = testfiles::errorOf([&] { makeRun(TCompareType::ctNSRETNSRET)->DoCheck(other); });
        EXPECT_EQ(testfiles::filesOf(results), before);
        EXPECT_TRUE(other.opened.isEmpty());
        return true;
    };
    QStringList savedWhileShown;
    host.whileResultsShown = [&] {
        RecordingHost next;
        next.answerYes = true;
        savedWhileShown = makeRun(TCompareType::ctOBOB)->DoCheck(next);
    };
    const QString turnover = resultFile(ResultKind::Turnover);
    ASSERT_EQ(makeRun(TCompareType::ctNSNS)->DoCheck(host), QStringList{turnover});
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', -1);
    EXPECT_EQ(refused.toStdString(),
              model::errorText(model::Fault::OutputFolderInUse,
                               {results, program, QString::number(QCoreApplication::applicationPid())})
                  .toStdString());
    EXPECT_EQ(host.resultsShown, 1);
    EXPECT_EQ(savedWhileShown, QStringList{turnover});
}

// A comparison that cannot save a result workbook removes nothing: every earlier result
// and CompareResults.md5 stay byte for byte as they were (a full disk left the
// fingerprints empty, and the failed kind's old workbook was deleted after the failure).
// An earlier run's workbook this run does not write and may not delete stays with its
// fingerprint, and is named in the results as the earlier run's (the fingerprints
// vouched for it beside this run's). Every message is the catalogue's, in Bulgarian
// ("Operation not permitted" ended one).
TEST_P(CompareRunTest, AResultThatCannotBeSavedRemovesNoOldResultNorItsFingerprint)
{
    const QString md5 = QStringLiteral("CompareResults.md5");
    struct Case {
        const char *name;
        TCompareType run;
        // Makes this run's save (or removal) fail; false where the system does not let it
        // (the case is then left out, and said so).
        std::function<bool(const QString &turnover, const QString &retain, const QString &folder)> breakIt;
        std::vector<ResultKind> saved; // what the run could save all the same
    } cases[] = {
        {"read-only turnover workbook", TCompareType::ctNSRETNSRET,
         [](const QString &turnover, const QString &, const QString &) {
             // root writes a read-only file all the same: the case needs a user without root's rights
             return QFile::setPermissions(turnover, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther)
                    && ::access(turnover.toLocal8Bit().constData(), W_OK) != 0;
         },
         {ResultKind::Retain}},
        {"read-only disk", TCompareType::ctNSRETNSRET,
         [](const QString &, const QString &, const QString &folder) {
             return ::mount(nullptr, folder.toLocal8Bit().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
         },
         {}},
        {"full disk", TCompareType::ctNSRETNSRET,
         [](const QString &, const QString &, const QString &folder) { return fillDisk(folder); }, {}},
        {"turnover workbook that cannot be replaced or deleted", TCompareType::ctNSRETNSRET,
         [](const QString &turnover, const QString &, const QString &) { return setImmutable(turnover, true); },
         {ResultKind::Retain}},
        {"an earlier run's retain workbook that cannot be deleted", TCompareType::ctNSNS,
         [](const QString &, const QString &retain, const QString &) { return setImmutable(retain, true); },
         {ResultKind::Turnover}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::SmallDisk disk("size=4m");
        if (!disk.mounted())
            GTEST_SKIP() << "a disk of the test's own needs root";
        results = disk.path();
        const QString turnover = resultFile(ResultKind::Turnover);
        const QString retain = resultFile(ResultKind::Retain);
        host = {};
        ASSERT_EQ(makeRun(TCompareType::ctNSRETNSRET)->DoCheck(host), (QStringList{turnover, retain}));
        const std::map<QString, QByteArray> before = testfiles::filesOf(results);
        ASSERT_EQ(before.size(), 3u);
        const model::ScopeEnd mend([&] {
            setImmutable(turnover, false);
            setImmutable(retain, false);
        });
        if (!c.breakIt(turnover, retain, results)) {
            std::cout << "the system does not let the test break the save here: " << c.name << '\n';
            continue;
        }

        host = {};
        host.answerYes = true;
        const QStringList saved = makeRun(c.run)->DoCheck(host);
        QStringList expectSaved;
        for (const ResultKind kind : c.saved)
            expectSaved << resultFile(kind);
        EXPECT_EQ(saved, expectSaved);
        std::map<QString, QByteArray> after = testfiles::filesOf(results);
        after.erase("filler");
        if (c.run == TCompareType::ctNSNS) {
            // replaced whole, with its fingerprint; the retain workbook and its fingerprint stay
            EXPECT_EQ(after.size(), 3u);
            const QByteArray retainLine = model::FileMD5(retain).toLatin1() + ' ' + QFileInfo(retain).fileName().toUtf8();
            EXPECT_EQ(after[QFileInfo(retain).fileName()], before.at(QFileInfo(retain).fileName()));
            EXPECT_TRUE(after[md5].split('\n').contains(retainLine)) << after[md5].toStdString();
            EXPECT_TRUE(after[md5].contains(model::FileMD5(turnover).toLatin1())) << after[md5].toStdString();
        } else {
            // a workbook saved again is the same workbook of the same reports
            EXPECT_EQ(after, before);
        }
        QStringList told;
        for (const auto &entry : host.findings.entries())
            if (const auto *e = std::get_if<model::FindingsRecorder::Error>(&entry))
                told << e->message;
        ASSERT_FALSE(told.isEmpty());
        static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
        for (const QString &message : told)
            EXPECT_FALSE(wordsOf(message, results).contains(latinWord)) << message.toStdString();
        EXPECT_EQ(host.opened, saved);
        // each workbook left from the earlier run is named as such, none of this run's
        QStringList lines;
        for (const auto &entry : host.findings.entries())
            if (const auto *line = std::get_if<model::FindingsRecorder::Line>(&entry))
                lines << line->text;
        for (const QString &file : {turnover, retain})
            EXPECT_EQ(lines.contains(model::errorText(model::Fault::ComparisonResultFromEarlierRun, {file})),
                      !saved.contains(file))
                << file.toStdString() << "\n" << lines.join(u'\n').toStdString();
    }
}

// Texts of the reports (organisations, file names) are data in the result workbooks:
// written as text whatever they begin with, and read back as typed by our reader and
// by xlrd / openpyxl. Written as values, "=…" became live formulas, or stopped the save.
TEST_P(CompareRunTest, ReportTextsAreWrittenAsTyped)
{
    const char *const side = R"json([
 {"file": "=1+1.xlsx", "org": "=HYPERLINK(\"http://127.0.0.1/x\",\"click\")"},
 {"file": "+1.xls", "writer": "xlwt", "org": "=1+1"},
 {"file": "-1.xls", "writer": "soffice", "org": "+1"},
 {"file": "@x.xlsx", "org": "-1"},
 {"file": "=A1.xls", "writer": "xlwt", "org": "@x"},
 {"file": "r.xlsx", "org": "=cmd|' /C calc'!A0"}])json";
    const QStringList &orgs = testfiles::kFormulaLikeTexts;
    const QStringList files = {QStringLiteral("=1+1.xlsx"), QStringLiteral("+1.xls"), QStringLiteral("-1.xls"),
                               QStringLiteral("@x.xlsx"),   QStringLiteral("=A1.xls"), QStringLiteral("r.xlsx")};
    const QString folder = testfixtures::reportFolder(side) + "/";
    auto run = makeRun(TCompareType::ctNSNS);
    run->This().CheckProps().setDataDir(folder);
    run->Other().CheckProps().setDataDir(folder);
    const QStringList written = run->DoCheck(host);
    ASSERT_EQ(written, QStringList{resultFile(ResultKind::Turnover)});
    for (const auto &entry : host.findings.entries())
        EXPECT_FALSE(std::holds_alternative<model::FindingsRecorder::Error>(entry)) << "the save had to change a text";

    // both sides' organisation (B, D) and file (C, E) of every pair, as each reader sees them
    const QString summary = QString::fromUtf8(backend().summarySheet[0]);
    const std::unique_ptr<xl::Workbook> wb = xl::loadWorkbook(written[0].toStdString());
    const testpeers::Dump dump = testpeers::dumpWorkbooks(written).at(written[0]);
    for (const auto &[column, expected] : {std::pair{2, orgs}, {3, files}, {4, orgs}, {5, files}}) {
        QStringList ours, peer;
        for (int row = 4; row < 4 + orgs.size(); ++row) {
            const xl::Value v = cell(*wb, summary, row, column);
            EXPECT_EQ(wb->formulaText(wb->sheetIndex(summary.toStdString()), row - 1, column - 1), "");
            ours << (v.isText() ? QString::fromStdString(v.text) : QStringLiteral("(not a text)"));
            const QJsonObject c = dump.cell(summary, sheets::cellRef(column, row));
            peer << (c.contains("f") ? QStringLiteral("(a formula)") : c.value("v").toString());
        }
        QStringList sorted = expected;
        sorted.sort();
        ours.sort();
        peer.sort();
        EXPECT_EQ(ours, sorted) << column;
        EXPECT_EQ(peer, sorted) << column;
    }
    EXPECT_EQ(host.resultsShown, 1);
}

// An error value and a number beyond the money type in a compared cell count 0, as in the
// consolidation, and are named among the results with the file, its organisation and the
// sheet, in the check's and the consolidation's words; the file itself is accepted. A
// logical value counts 0 without a word on both back-ends (TRUE is no -1 here).
TEST_P(CompareRunTest, ACellThatCannotCountIsAFindingOfItsFile)
{
    const char *const bad = R"json([
 {"file": "cells.xlsx", "org": "Община Г",
  "cells": [["TRIAL-BALANCE", "Q14", {"error": "#DIV/0!"}], ["TRIAL-BALANCE", "Q16", 1e300],
            ["TRIAL-BALANCE", "Q15", true]]},
 {"file": "cells.xls", "writer": "xlwt", "org": "Община Д",
  "cells": [["TRIAL-BALANCE", "Q14", {"error": "#DIV/0!"}], ["TRIAL-BALANCE", "Q16", 1e300],
            ["TRIAL-BALANCE", "Q15", true]]}
])json";
    const char *const clean = R"json([
 {"file": "cells.xlsx", "org": "Община Г", "cells": [["TRIAL-BALANCE", "Q15", 0]]},
 {"file": "cells.xls", "writer": "xlwt", "org": "Община Д", "cells": [["TRIAL-BALANCE", "Q15", 0]]}
])json";
    const QString thisFolder = testfixtures::reportFolder(bad) + "/";
    auto run = makeRun(TCompareType::ctOBOB);
    run->This().CheckProps().setDataDir(thisFolder);
    run->Other().CheckProps().setDataDir(testfixtures::reportFolder(clean) + "/");
    run->DoCheck(host);

    EXPECT_TRUE(run->This().IncorrectFiles.empty());
    // the two cells count 0 against the clean report's 50 and 12.3456; TRUE counts 0 as 0 does
    EXPECT_EQ(differing(*run, ResultKind::Turnover), (QStringList{"cells.xls: 1011 6010", "cells.xlsx: 1011 6010"}));

    const bool native = GetParam() == Backend::Native;
    const struct {
        const char *excelAddress;
        const char *nativeAddress;
        const char *message;
    } cells[] = {
        {"$Q$14", "Q14", "Грешна стойност в клетка %1: #DIV/0"},
        {"$Q$16", "Q16", "Стойност извън допустимия обхват в клетка %1: 1.0000000000000001e+300 (приета за 0)"},
    };
    std::vector<model::FindingsRecorder::Error> expected;
    for (const auto &[file, org] : {std::pair{"cells.xls", "Община Д"}, std::pair{"cells.xlsx", "Община Г"}})
        for (const auto &c : cells)
            expected.push_back({thisFolder + file, org, "TRIAL-BALANCE",
                                QString::fromUtf8(c.message).arg(native ? c.nativeAddress : c.excelAddress)});
    std::vector<model::FindingsRecorder::Error> found;
    for (const auto &entry : host.findings.entries())
        if (const auto *e = std::get_if<model::FindingsRecorder::Error>(&entry))
            found.push_back(*e);
    EXPECT_EQ(found, expected);
}

// A difference the money type cannot hold (900 000 000 000 000 against
// -900 000 000 000 000) is a finding naming the pair and the account, and the result
// cell shows #NUM!, never a wrapped number.
TEST_P(CompareRunTest, ADifferenceBeyondTheMoneyTypeIsAFindingOfThePair)
{
    const QString thisFolder = testfixtures::reportFolder(R"json([
 {"file": "big.xlsx", "org": "Община Е", "cells": [["TRIAL-BALANCE", "Q14", 900000000000000]]}
])json") + "/";
    const QString otherFolder = testfixtures::reportFolder(R"json([
 {"file": "big.xlsx", "org": "Община Е", "cells": [["TRIAL-BALANCE", "Q14", -900000000000000]]}
])json") + "/";
    auto run = makeRun(TCompareType::ctOBOB);
    run->This().CheckProps().setDataDir(thisFolder);
    run->Other().CheckProps().setDataDir(otherFolder);
    const QStringList written = run->DoCheck(host);

    EXPECT_EQ(differing(*run, ResultKind::Turnover), QStringList{"big.xlsx: 1011"});
    std::vector<model::FindingsRecorder::Error> found;
    for (const auto &entry : host.findings.entries())
        if (const auto *e = std::get_if<model::FindingsRecorder::Error>(&entry))
            found.push_back(*e);
    const std::vector<model::FindingsRecorder::Error> expected = {
        {thisFolder + "big.xlsx", "Община Е", msg::kComparing,
         "Разликата по сметка 1011 спрямо big.xlsx (Бюджетна дейност, Дебит): -900000000000000 - 900000000000000 "
         "излиза извън допустимия обхват на сумите (в резултата стои #NUM!)"}};
    EXPECT_EQ(found, expected);
    ASSERT_EQ(written, QStringList{resultFile(ResultKind::Turnover)});
    auto wb = xl::loadWorkbook(written[0].toStdString());
    EXPECT_EQ(cell(*wb, "big.xlsx", 4, 3), xl::Value::num(9e14));
    EXPECT_EQ(cell(*wb, "big.xlsx", 4, 4), xl::Value::num(-9e14));
    EXPECT_EQ(cell(*wb, "big.xlsx", 4, 5), xl::Value::err(xl::ErrorCode::Num));
}

INSTANTIATE_TEST_SUITE_P(Backends, CompareRunTest, ::testing::Values(Backend::Excel, Backend::Native),
                         [](const auto &info) { return info.param == Backend::Excel ? "Excel" : "Native"; });

} // namespace

namespace {

QStringList linesOf(const model::FindingsRecorder &recorder)
{
    QStringList lines;
    for (const auto &entry : recorder.entries())
        if (const auto *line = std::get_if<model::FindingsRecorder::Line>(&entry))
            lines << line->text;
    return lines;
}

} // namespace

// The result workbooks' folder may be hidden from the user: the result window names each
// saved workbook with its whole path. A workbook the user changed after the run wrote it
// is deleted by the next run only when the user agrees; on No nothing is touched.
TEST_P(CompareRunTest, SavedResultsAreNamedAndAChangedOneIsNotDeletedUnasked)
{
    const QString turnover = resultFile(ResultKind::Turnover);
    auto run = makeRun(TCompareType::ctNSNS);
    ASSERT_EQ(run->DoCheck(host), QStringList{turnover});
    QStringList lines = linesOf(host.findings);
    ASSERT_TRUE(lines.contains(msg::kResultsSaved));
    EXPECT_EQ(lines.at(lines.indexOf(msg::kResultsSaved) + 1), turnover);
    EXPECT_GE(host.resultsShown, 1);

    // The next run replaces the workbook as it wrote it without a question.
    host = {};
    ASSERT_EQ(makeRun(TCompareType::ctNSNS)->DoCheck(host), QStringList{turnover});
    EXPECT_TRUE(host.questions.isEmpty());

    // Changed by the user since: asked; No keeps it and runs nothing.
    testfiles::writeAll(turnover, "the user's own notes");
    host = {};
    EXPECT_TRUE(makeRun(TCompareType::ctNSNS)->DoCheck(host).isEmpty());
    ASSERT_EQ(host.questions.size(), 1);
    EXPECT_TRUE(host.questions[0].contains(turnover)) << host.questions[0].toStdString();
    EXPECT_EQ(testfiles::readAll(turnover), "the user's own notes");
    EXPECT_TRUE(linesOf(host.findings).contains(model::errorText(model::Fault::ComparisonResultKept, {turnover})));
    EXPECT_TRUE(host.opened.isEmpty());

    // Yes: replaced by this run's results.
    host = {};
    host.answerYes = true;
    ASSERT_EQ(makeRun(TCompareType::ctNSNS)->DoCheck(host), QStringList{turnover});
    EXPECT_EQ(host.questions.size(), 1);
    EXPECT_NE(testfiles::readAll(turnover), "the user's own notes");
}

// The fingerprints of the result workbooks are what keeps the next run from taking its
// own workbook for one the user changed: when they cannot be written the results are
// still saved and shown, and the result window says the fingerprints were not written.
TEST_P(CompareRunTest, FingerprintsThatCannotBeWrittenAreReported)
{
    const QString prints = out.path() + "/CompareResults.md5";
    ASSERT_TRUE(QDir().mkpath(prints)); // a folder in its place
    const QString turnover = resultFile(ResultKind::Turnover);
    ASSERT_EQ(makeRun(TCompareType::ctNSNS)->DoCheck(host), QStringList{turnover});
    QStringList reported;
    for (const auto &entry : host.findings.entries())
        if (const auto *e = std::get_if<model::FindingsRecorder::Error>(&entry)) {
            EXPECT_EQ(e->reportFile, prints);
            EXPECT_EQ(e->subCat, msg::kResultsCategory);
            reported << e->message;
        }
    EXPECT_TRUE(reported.contains(QStringLiteral("Файлът %1 не може да бъде записан: това е папка, а не файл").arg(prints)))
        << reported.join('\n').toStdString();
    EXPECT_EQ(host.opened, QStringList{turnover});

    // Written whole where it can be: the run after the next finds its own workbook as it
    // wrote it (the next one cannot know, and asks).
    QDir(prints).removeRecursively();
    host = {};
    host.answerYes = true;
    ASSERT_EQ(makeRun(TCompareType::ctNSNS)->DoCheck(host), QStringList{turnover});
    EXPECT_TRUE(QFileInfo(prints).isFile());
    host = {};
    ASSERT_EQ(makeRun(TCompareType::ctNSNS)->DoCheck(host), QStringList{turnover});
    EXPECT_TRUE(host.questions.isEmpty());
}

// The fingerprints' file as a link to a file elsewhere or as a named pipe: the run
// neither waits on it nor writes into the file the link points to; the list is written
// whole in its place, and a pipe that could not be read is said.
TEST_P(CompareRunTest, FingerprintsAreNeverWrittenThroughALinkNorWaitedOnAPipe)
{
    const QString prints = out.path() + "/CompareResults.md5";
    const QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("own.txt");
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "a named pipe" : "a link");
        QFile::remove(prints);
        QFile::remove(resultFile(ResultKind::Turnover));
        testfiles::writeAll(outside, "the user's own file");
        if (pipe)
            ASSERT_EQ(::mkfifo(QFile::encodeName(prints).constData(), 0600), 0);
        else
            ASSERT_TRUE(QFile::link(outside, prints));
        host = {};
        QStringList saved;
        EXPECT_TRUE(testbounded::endsWithin([&] { saved = makeRun(TCompareType::ctNSNS)->DoCheck(host); }, {prints}, 20));
        const QString turnover = resultFile(ResultKind::Turnover);
        EXPECT_EQ(saved, QStringList{turnover});
        EXPECT_EQ(testfiles::readAll(outside), QByteArray("the user's own file"));
        const QFileInfo written(prints);
        ASSERT_TRUE(written.isFile() && !written.isSymLink());
        EXPECT_TRUE(testfiles::readAll(prints).contains(model::FileMD5(turnover).toLatin1()));
        QStringList told;
        for (const auto &entry : host.findings.entries())
            if (const auto *e = std::get_if<model::FindingsRecorder::Error>(&entry))
                told << e->message;
        EXPECT_EQ(told.isEmpty(), !pipe) << told.join('\n').toStdString();
    }
}

// A folder that is missing on either side is told before either side is scanned: the
// first folder may hold thousands of reports, scanned for nothing when the second is gone.
// A file or a pipe in the folder's place is there: it is told as no folder, not as missing.
TEST_P(CompareRunTest, AMissingFolderOfEitherSideIsToldBeforeEitherIsScanned)
{
    const QString missing = out.path() + "/none/";
    const QString file = out.path() + "/file";
    const QString pipe = out.path() + "/pipe";
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const struct {
        QString folder;
        QString message;
    } cases[] = {
        {missing, QStringLiteral("Не е намерена директория:\r\n") + missing},
        {file, model::errorText(model::Fault::ReportFolderNotFolder, {file})},
        {pipe, model::errorText(model::Fault::ReportFolderNotFolder, {pipe})},
    };
    for (const auto &c : cases) {
        for (const bool thisSide : {true, false}) {
            SCOPED_TRACE((thisSide ? "Отчети 1 " : "Отчети 2 ") + c.folder.toStdString());
            host = {};
            auto run = makeRun(TCompareType::ctNSNS);
            (thisSide ? run->This() : run->Other()).CheckProps().setDataDir(c.folder);
            try {
                run->DoCheck(host);
                FAIL() << "no folder";
            } catch (const model::Error &e) {
                EXPECT_EQ(e.message(), c.message);
            }
            EXPECT_TRUE(host.statusSink.captions.isEmpty());
            EXPECT_TRUE(run->This().List.empty());
            EXPECT_TRUE(run->Other().List.empty());
        }
    }
}

// A stop asked for in the status window ends the run at any step, the saving of a result
// workbook included: the results of the run before stay as they were, nothing is opened,
// and no later step begins.
TEST_P(CompareRunTest, AStopAskedForAtAnyStepEndsTheRunAndKeepsTheOldResults)
{
    const QString turnover = resultFile(ResultKind::Turnover);
    const QString filling = QString::fromUtf8(resultKindInfo(ResultKind::Turnover).statusCaption);
    struct Case {
        QString step;
        bool whileSaving;
    } cases[] = {
        {msg::kScanCaption, false}, {msg::kReading1, false}, {msg::kReading2, false},
        {msg::kComparing, false},   {filling, false},        {filling, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step.toStdString() + (c.whileSaving ? " (saving)" : ""));
        testfiles::writeAll(turnover, "old");
        host = {};
        host.answerYes = true; // the old workbook may go once the run has its own
        host.statusSink.stopAt = c.step;
        host.statusSink.stopWhileSaving = c.whileSaving;
        auto run = makeRun(TCompareType::ctNSNS);
        EXPECT_TRUE(run->DoCheck(host).isEmpty());
        EXPECT_TRUE(host.statusSink.stopped);
        EXPECT_EQ(host.statusSink.captions.last(), c.step);
        EXPECT_EQ(testfiles::readAll(turnover), "old");
        EXPECT_TRUE(host.opened.isEmpty());
        EXPECT_EQ(host.resultsShown, 0);
        // the run does not end without a word
        EXPECT_EQ(host.told, QStringList{QStringLiteral(
                                 "Сравнението е прекъснато. Резултатите от предишното сравнение са запазени непроменени.")});
    }

    // Stopped while the second workbook is filled: the first one is this run's, opened and named.
    testfiles::writeAll(turnover, "old");
    host = {};
    host.answerYes = true;
    host.statusSink.stopAt = QString::fromUtf8(resultKindInfo(ResultKind::Retain).statusCaption);
    auto run = makeRun(TCompareType::ctNSRETNSRET);
    EXPECT_TRUE(run->DoCheck(host).isEmpty());
    EXPECT_NE(testfiles::readAll(turnover), "old");
    EXPECT_EQ(host.opened, QStringList{turnover});
    EXPECT_EQ(host.told, QStringList{QStringLiteral("Сравнението е прекъснато. Преди прекъсването са записани:\n%1\n"
                                                    "Останалите резултати от предишното сравнение са запазени непроменени.")
                                         .arg(QDir::toNativeSeparators(QFileInfo(turnover).absoluteFilePath()))});
}
