// The check of one report workbook against workbooks written by openpyxl, xlwt and
// LibreOffice: sheets, control cells, closing balances and unreadable files.

#include "model/check.h"

#include "common/check_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using model::FindingsRecorder;
using model::LineStyle;
using model::TReportStatus;
using namespace testfixtures; // the check's finding styles and line()

// Reports of this suite, written once. The base report of the generator is accepted:
// every control cell shows "O K" and every account row balances.
const char *const kReports = R"json([
 {"file": "Clean.xlsx", "org": "Община Чиста"},
 {"file": "Отчети/Nerav.XLS", "writer": "xlwt", "org": "Община Неравна",
  "cells": [["TRIAL-BALANCE", "C10", "  НЕРАВНЕНИЕ !\t"]]},
 {"file": "several.xlsx", "org": "Община Много",
  "cells": [["TRIAL-BALANCE", "C10", 0], ["TRIAL-BALANCE", "D10", "ERROR !"],
            ["Intra-Balances-2015", "C10", "o k"], ["RA-TRIAL-BAL-2015", "C10", {"error": "#DIV/0!"}],
            ["RA-TRIAL-BAL-2015", "D10", "O K"]]},
 {"file": "emptycell.xls", "writer": "xlwt", "cells": [["TRIAL-BALANCE", "C10", null]]},
 {"file": "noprov.xlsx", "omit": ["Provisions-2015"]},
 {"file": "lower.xlsx", "rename": {"TRIAL-BALANCE": "trial-balance"}},
 {"file": "closing.xls", "writer": "xlwt", "org": "Община КС",
  "cells": [["TRIAL-BALANCE", "A20", "7000"], ["TRIAL-BALANCE", "O20", 100], ["TRIAL-BALANCE", "R20", 30],
            ["TRIAL-BALANCE", "S20", 70],
            ["TRIAL-BALANCE", "A21", "7001"], ["TRIAL-BALANCE", "O21", 100], ["TRIAL-BALANCE", "R21", 30],
            ["TRIAL-BALANCE", "S21", 60],
            ["TRIAL-BALANCE", "A22", 7002], ["TRIAL-BALANCE", "AK22", 1.0001],
            ["TRIAL-BALANCE", "A23", "7003"], ["TRIAL-BALANCE", "P23", {"error": "#REF!"}],
            ["TRIAL-BALANCE", "A25", "7004"], ["TRIAL-BALANCE", "O25", 1e20],
            ["RA-TRIAL-BAL-2015", "A24", "7100"], ["RA-TRIAL-BAL-2015", "T24", 5]]},
 {"file": "formulas.xls", "writer": "soffice",
  "cells": [["TRIAL-BALANCE", "C10", {"formula": "IF(SUM(O14:O16)=100,\"O K\",\"НЕРАВНЕНИЕ !\")"}],
            ["TRIAL-BALANCE", "D10", {"formula": "1/0"}]]},
 {"file": "stale.xlsx", "org": "Община Остаряла",
  "cells": [["TRIAL-BALANCE", "C10", {"formula": "IF(SUM(O14:O16)=999,\"O K\",\"НЕРАВНЕНИЕ !\")", "cached": "O K"}],
            ["TRIAL-BALANCE", "F10", {"formula": "O14+23.5", "cached": 999}]]},
 {"file": "resaved.xls", "writer": "soffice-resave", "org": "Община Пресъхранена",
  "cells": [["TRIAL-BALANCE", "C10", {"formula": "IF(SUM(O14:O16)=100,\"O K\",\"НЕРАВНЕНИЕ !\")"}]]},
 {"file": "kept.xlsx", "calcOnLoad": false,
  "cells": [["TRIAL-BALANCE", "C10", {"formula": "IF(SUM(O14:O16)=999,\"O K\",\"НЕРАВНЕНИЕ !\")", "cached": "O K"}]]},
 {"file": "corrupt.xlsx", "writer": "raw", "bytes": "PK\u0003\u0004 this is no workbook"},
 {"file": "~$Clean.xlsx", "writer": "raw", "bytes": "\u0005user"}
])json";

QString s_dir;

class CheckReportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_dir = testfixtures::reportFolder(kReports); }

    void SetUp() override
    {
        settings.lines(model::CellList::TSCheck) = {"C10=Контрола ОВ 1", "D10=Контрола ОВ 2", ""};
        settings.lines(model::CellList::IBCheck) = {"C10=Контрола ВНС"};
        settings.lines(model::CellList::RACheck) = {"C10=Контрола РА", "D10"};
    }

    static QString path(const char *file) { return s_dir + "/" + QString::fromUtf8(file); }

    model::CheckOutcome check(const char *file, model::CheckOptions options = {})
    {
        recorder = FindingsRecorder();
        return model::CheckReportFile(path(file), settings, options, recorder);
    }

    model::PeriodSettings settings;
    FindingsRecorder recorder;
};

FindingsRecorder::Entry error(const QString &file, const QString &org, const QString &subCat, const QString &msg)
{
    return FindingsRecorder::Error{file, org, subCat, msg};
}

void expectEntries(const std::vector<FindingsRecorder::Entry> &actual,
                   const std::vector<FindingsRecorder::Entry> &expected)
{
    std::string all;
    for (const auto &e : actual)
        all += "\n  " + testfixtures::describe(e);
    ASSERT_EQ(actual.size(), expected.size()) << "recorded:" << all;
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_TRUE(actual[i] == expected[i]) << "entry " << i << ": " << testfixtures::describe(actual[i])
                                               << "\n   expected " << testfixtures::describe(expected[i]);
}

TEST_F(CheckReportTest, ControlCellsDecideBetweenAcceptedAndUnbalanced)
{
    struct Case {
        const char *file;
        TReportStatus status;
        const char *org;
    };
    const std::vector<Case> cases = {
        {"Clean.xlsx", TReportStatus::rsOK, "Община Чиста"},
        {"emptycell.xls", TReportStatus::rsOK, "Община Пример"},
        {"lower.xlsx", TReportStatus::rsOK, "Община Пример"},
        {"formulas.xls", TReportStatus::rsErrors, "Община Пример"},
        {"Отчети/Nerav.XLS", TReportStatus::rsErrors, "Община Неравна"},
        {"several.xlsx", TReportStatus::rsErrors, "Община Много"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const model::CheckOutcome outcome = check(c.file);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.orgName, QString::fromUtf8(c.org));
        EXPECT_EQ(outcome.status == TReportStatus::rsOK, recorder.entries().empty());
    }
}

TEST_F(CheckReportTest, ProblemsStandUnderOrganisationFileAndSheetHeadings)
{
    check("Отчети/Nerav.XLS");
    // The path as it is: on Linux "Nerav.XLS" and "nerav.xls" may be two reports, and the
    // heading must name the one that failed.
    const QString shownPath = "(" + s_dir + "/Отчети/Nerav.XLS)";
    expectEntries(recorder.entries(), {line(""), line("Община Неравна", kOrg), line(shownPath, kFile),
                                       line("TRIAL-BALANCE", kSheet), line("Контрола ОВ 1", kBullet)});

    check("several.xlsx");
    expectEntries(recorder.entries(),
                  {line(""), line("Община Много", kOrg), line("(" + s_dir + "/several.xlsx)", kFile),
                   line("TRIAL-BALANCE", kSheet), line("Контрола ОВ 1", kBullet), line("Контрола ОВ 2", kBullet),
                   line("Intra-Balances-2015", kSheet), line("Контрола ВНС", kBullet),
                   line("RA-TRIAL-BAL-2015", kSheet), line("Грешна стойност в клетка C10: #DIV/0", kBullet)});

    // LibreOffice calculated the formulas: one shows "O K", the other #DIV/0!.
    check("formulas.xls");
    ASSERT_FALSE(recorder.entries().empty());
    EXPECT_TRUE(recorder.entries().back() == line("Грешна стойност в клетка D10: #DIV/0", kBullet));
    EXPECT_EQ(recorder.entries().size(), 5u);
}

// A report that asks for its formulas to be computed on opening, as the spreadsheet
// program then does, is checked on what they give, not on the stale results it stores,
// and the scan says so; a report that does not ask keeps the results it stores. A .xls
// asks by naming an older calculation engine than Excel's, or none.
TEST_F(CheckReportTest, AReportAskingToBeComputedOnOpeningIsCheckedOnWhatItsFormulasGive)
{
    EXPECT_EQ(check("stale.xlsx").status, TReportStatus::rsErrors);
    expectEntries(recorder.entries(),
                  {line(""), line("Община Остаряла", kOrg), line("(" + s_dir + "/stale.xlsx)", kFile),
                   line("TRIAL-BALANCE", kSheet), line("Контрола ОВ 1", kBullet),
                   error(path("stale.xlsx"), "Община Остаряла", "Формули",
                         "Файлът иска формулите му да бъдат изчислени при отварянето и те са изчислени: "
                         "2 от записаните им резултати бяха остарели (първият в \"TRIAL-BALANCE\"!C10).")});
    EXPECT_EQ(check("kept.xlsx").status, TReportStatus::rsOK);
    EXPECT_TRUE(recorder.entries().empty());
    // A .xls last calculated by an engine older than Excel's own (LibreOffice names Excel
    // 2003's), which Excel computes on opening: LibreOffice stored 0 for the "O K" it shows.
    EXPECT_EQ(check("resaved.xls").status, TReportStatus::rsOK);
    expectEntries(recorder.entries(),
                  {error(path("resaved.xls"), "Община Пресъхранена", "Формули",
                         "Файлът иска формулите му да бъдат изчислени при отварянето и те са изчислени: "
                         "1 от записаните им резултати бяха остарели (първият в \"TRIAL-BALANCE\"!C10).")});
}

// Error kinds newer than the seven of .xls (an .xlsx stores them by name) and a name no
// kind has: each shown as "Code " and its whole automation value (2000 + Excel's number
// of the kind), never as another error.
TEST_F(CheckReportTest, NewerErrorValuesAreShownByTheirCode)
{
    const QString dir = testfixtures::reportFolder(R"json([
 {"file": "newer.xlsx", "cells": [["TRIAL-BALANCE", "C10", {"error": "#SPILL!"}], ["TRIAL-BALANCE", "D10", {"error": "#CALC!"}],
   ["Intra-Balances-2015", "C10", {"error": "#GETTING_DATA"}], ["RA-TRIAL-BAL-2015", "C10", {"error": "#NO_SUCH!"}],
   ["RA-TRIAL-BAL-2015", "D10", "O K"]]}
])json");
    const std::vector<std::pair<int, QString>> shown = {
        {4, "Грешна стойност в клетка C10: Code 800A07FD"}, // #SPILL! 2045
        {5, "Грешна стойност в клетка D10: Code 800A0802"}, // #CALC! 2050
        {7, "Грешна стойност в клетка C10: Code 800A07FB"}, // #GETTING_DATA 2043
        {9, "Грешна стойност в клетка C10: Code 800A08CF"}, // no kind: the last code a cell holds
    };
    recorder = FindingsRecorder();
    EXPECT_EQ(model::CheckReportFile(dir + "/newer.xlsx", settings, {}, recorder).status, TReportStatus::rsErrors);
    ASSERT_EQ(recorder.entries().size(), 10u);
    for (const auto &[index, text] : shown)
        EXPECT_TRUE(recorder.entries().at(static_cast<size_t>(index)) == line(text, kBullet))
            << testfixtures::describe(recorder.entries().at(static_cast<size_t>(index)));
}

TEST_F(CheckReportTest, MissingSheetsRejectTheFileInTheirOrder)
{
    const model::CheckOutcome outcome = check("noprov.xlsx");
    EXPECT_EQ(outcome.status, TReportStatus::rsInvalid);
    EXPECT_TRUE(outcome.orgName.isEmpty());
    expectEntries(recorder.entries(),
                  {line(""), line(path("noprov.xlsx"), {.bold = true}),
                   line("Некоректен файл (липсващи листове): Provisions-2015;", kBullet), line("")});

    // A disabled kind is not required; a renamed one is looked for under its new name.
    settings.sheet(model::SheetKind::Provisions).use = false;
    settings.setSheetName(model::SheetKind::Income, "Income/2015");
    settings.setSheetName(model::SheetKind::BalanceLV, "Баланс");
    EXPECT_EQ(check("noprov.xlsx").status, TReportStatus::rsInvalid);
    expectEntries(recorder.entries(),
                  {line(""), line(path("noprov.xlsx"), {.bold = true}),
                   line("Некоректен файл (липсващи листове): Баланс;Income_2015;", kBullet), line("")});
}

TEST_F(CheckReportTest, WithoutTheProblemCheckNoCellIsRead)
{
    for (bool deep : {false, true}) {
        SCOPED_TRACE(deep);
        const model::CheckOutcome outcome = check("several.xlsx", {.checkForProblems = false, .deepCheck = deep});
        EXPECT_EQ(outcome.status, TReportStatus::rsOK);
        EXPECT_TRUE(outcome.orgName.isEmpty());
        EXPECT_TRUE(recorder.entries().empty());
    }
}

TEST_F(CheckReportTest, DeepCheckReportsRowsWhoseClosingBalanceDisagrees)
{
    EXPECT_EQ(check("closing.xls").status, TReportStatus::rsOK);
    EXPECT_TRUE(recorder.entries().empty()) << "closing balances are tested only on request";

    const QString file = path("closing.xls");
    const QString org = "Община КС";
    const model::CheckOutcome outcome = check("closing.xls", {.checkForProblems = true, .deepCheck = true});
    EXPECT_EQ(outcome.status, TReportStatus::rsOK) << "closing balances never change the status";
    expectEntries(recorder.entries(),
                  {error(file, org, "Крайни салда", "Възможен проблем в КС на БД: 7001"),
                   error(file, org, "Сметки", "Грешна стойност в клетка $P$23: #REF"),
                   // beyond the money type: counts 0, so the row balances, but is named
                   // in the consolidation's words
                   error(file, org, "Сметки", "Стойност извън допустимия обхват в клетка $O$25: 1e+20 (приета за 0)"),
                   error(file, org, "Крайни салда", "Възможен проблем в КС на Сборна: 7002"),
                   error(file, org, "Крайни салда", "Възможен проблем в КС на РА: 7100")});

    // The clean report balances in every block; its RA sheet holds its values from column
    // 17 (the sheet's left column), where a test from column 15 would see them unbalanced.
    EXPECT_EQ(check("Clean.xlsx", {.checkForProblems = true, .deepCheck = true}).status, TReportStatus::rsOK);
    EXPECT_TRUE(recorder.entries().empty());
}

TEST_F(CheckReportTest, UnreadableFilesAreRejectedWithTheReason)
{
    for (const char *file : {"corrupt.xlsx", "~$Clean.xlsx", "no-such-file.xls"}) {
        SCOPED_TRACE(file);
        const model::CheckOutcome outcome = check(file);
        EXPECT_EQ(outcome.status, TReportStatus::rsInvalid);
        const auto &entries = recorder.entries();
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_TRUE(entries[1] == line(path(file), {.bold = true}));
        const auto *reason = std::get_if<FindingsRecorder::Line>(&entries[2]);
        ASSERT_NE(reason, nullptr);
        EXPECT_TRUE(reason->text.startsWith("Некоректен файл (не може да бъде прочетен): ")) << reason->text.toStdString();
        EXPECT_GT(reason->text.size(), 45);
        EXPECT_EQ(reason->style, kBullet);
    }
}

TEST_F(CheckReportTest, BadCellAddressInAListRejectsTheFileInsteadOfHalfAReport)
{
    settings.lines(model::CellList::TSCheck) = {"C10=Контрола ОВ 1", "Щ99=Грешен адрес"};
    const model::CheckOutcome outcome = check("Отчети/Nerav.XLS");
    EXPECT_EQ(outcome.status, TReportStatus::rsInvalid);
    ASSERT_EQ(recorder.entries().size(), 4u);
    EXPECT_TRUE(recorder.entries()[2] == line("Некоректен файл (не може да бъде прочетен): Невалиден адрес на клетка: Щ99", kBullet));
}

TEST_F(CheckReportTest, CheckedFileJoinsTheListWithItsStatus)
{
    struct StatusRecorder final : model::IStatusSink {
        void BeginRun(const QString &) override {}
        void RefreshStatus(const model::ScanStatus &) override {}
        void SetStatusFoot(const QString &text) override { feet << text; }
        bool CancelRequested() const override { return false; }
        void EndRun() override {}
        QStringList feet;
    } status;
    model::TReportFiles files;
    EXPECT_TRUE(model::CheckReportWorkbook(files, path("Clean.xlsx"), settings, {}, recorder, &status));
    EXPECT_FALSE(model::CheckReportWorkbook(files, path("Отчети/Nerav.XLS"), settings, {}, recorder, &status));
    EXPECT_FALSE(model::CheckReportWorkbook(files, path("corrupt.xlsx"), settings, {}, recorder, &status));
    ASSERT_EQ(files.Count(), 3);
    EXPECT_EQ(status.feet, QStringList({"Приет", "Неравнен", "Отхвърлен"}));
    EXPECT_TRUE(files.Items(0).Active());
    EXPECT_EQ(files.Items(0).OrgName, "Община Чиста");
    EXPECT_EQ(files.Items(1).ReportStatus, TReportStatus::rsErrors);
    EXPECT_FALSE(files.Items(1).Active());
    EXPECT_EQ(files.Items(2).ReportStatus, TReportStatus::rsInvalid);
    EXPECT_EQ(files.Items(2).FileName, path("corrupt.xlsx"));
}

} // namespace
