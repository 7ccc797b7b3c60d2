// The folder scan over a folder of reports written by openpyxl, xlwt and LibreOffice:
// statuses, counts, findings in file order (also when files are read side by side),
// status texts and cancelling between files.

#include "model/scan.h"

#include "model/filehelpers.h"
#include "model/layout.h"

#include "common/check_fixtures.h"
#include "common/bounded.h"
#include "common/failing_status.h"
#include "common/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <filesystem>
#include <atomic>
#include <stdexcept>
#include <functional>
#include <vector>

namespace {

using model::FindingsRecorder;
using model::LineStyle;
using model::TReportStatus;
using namespace testfixtures; // the check's finding styles and line()

const char *const kFolder = R"json([
 {"file": "accepted.xlsx", "org": "Община Приета"},
 {"file": "sub.xls/nerav.xls", "writer": "xlwt", "org": "Община Неравна",
  "cells": [["TRIAL-BALANCE", "C10", "НЕРАВНЕНИЕ !"]]},
 {"file": "sub.xls/deeper.xlsx/error.xlsx", "org": "Община Грешка",
  "cells": [["NF-KSF-TRIAL-BAL-2015", "C10", "ERROR !"]]},
 {"file": "div0.xls", "writer": "soffice", "org": "Община Деление",
  "cells": [["RA-TRIAL-BAL-2015", "C10", {"formula": "1/0"}]]},
 {"file": "closing.xlsx", "org": "Община Салда",
  "cells": [["TRIAL-BALANCE", "A30", "6020"], ["TRIAL-BALANCE", "O30", 100], ["TRIAL-BALANCE", "S30", 90]]},
 {"file": "missing.xls", "writer": "xlwt", "omit": ["Income-2015-leva"]},
 {"file": "old/earlier.xlsx", "org": "Стар екземпляр", "cells": [["TRIAL-BALANCE", "C10", "НЕРАВНЕНИЕ !"]]},
 {"file": "corrupt.xls", "writer": "raw", "bytes": "broken compound file"},
 {"file": "~$accepted.xlsx", "writer": "raw", "bytes": "\u0005Иван"},
 {"file": "notes.txt", "writer": "raw", "bytes": "not a report"}
])json";

QString s_root;
QString s_empty;

class ScanFolderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_root = testfixtures::reportFolder(kFolder);
        static QTemporaryDir empty;
        s_empty = empty.path() + "/";
    }

    void SetUp() override
    {
        settings.lines(model::CellList::TSCheck) = {"C10=Равнение на оборотната ведомост"};
        settings.lines(model::CellList::NFCheck) = {"C10=Равнение НФ"};
        settings.lines(model::CellList::RACheck) = {"C10=Равнение РА"};
    }

    static QString folder() { return s_root + "/"; }
    static QString file(const char *name) { return folder() + QString::fromUtf8(name); }

    model::PeriodSettings settings;
};

// Records what the status window would show; can play the user who cancels.
class StatusRecorder final : public model::IStatusSink {
public:
    void BeginRun(const QString &caption) override { events.push_back("begin " + caption); }
    void RefreshStatus(const model::ScanStatus &s) override
    {
        snapshots.push_back(s);
        if (cancelWhen && cancelWhen(s))
            cancel = true;
    }
    void SetStatusFoot(const QString &text) override { events.push_back("foot " + text); }
    bool CancelRequested() const override { return cancel; }
    void EndRun() override { events.push_back("end"); }

    std::vector<model::ScanStatus> snapshots;
    QStringList events;
    std::function<bool(const model::ScanStatus &)> cancelWhen;
    std::atomic<bool> cancel{false};
};

using testfixtures::describe;

TEST_F(ScanFolderTest, EveryFileGetsItsStatusAndFindingsInFileOrder)
{
    struct Expected {
        const char *file;
        TReportStatus status;
        bool active;
    };
    const std::vector<Expected> expected = {
        {"accepted.xlsx", TReportStatus::rsOK, true},       {"closing.xlsx", TReportStatus::rsOK, true},
        {"corrupt.xls", TReportStatus::rsInvalid, false},   {"div0.xls", TReportStatus::rsErrors, false},
        {"missing.xls", TReportStatus::rsInvalid, false},   {"sub.xls/deeper.xlsx/error.xlsx", TReportStatus::rsErrors, false},
        {"sub.xls/nerav.xls", TReportStatus::rsErrors, false},  {"~$accepted.xlsx", TReportStatus::rsInvalid, false},
    };
    const auto heading = [](const char *name) { return "(" + file(name) + ")"; };

    std::vector<FindingsRecorder::Entry> first;
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        FindingsRecorder findings;
        StatusRecorder status;
        model::FolderScan scan(settings, {.checkForProblems = true, .deepCheck = true}, folder(), folder(),
                               findings, status);
        scan.setThreadCount(threads);
        scan.Run();
        EXPECT_TRUE(scan.failureText().isEmpty());
        ASSERT_TRUE(scan.filesChecked());
        const model::TReportFiles &files = scan.ReportFiles();
        ASSERT_EQ(files.Count(), static_cast<int>(expected.size()));
        for (int i = 0; i < files.Count(); ++i) {
            SCOPED_TRACE(expected[i].file);
            EXPECT_EQ(files.Items(i).FileName, file(expected[i].file));
            EXPECT_EQ(files.Items(i).ReportStatus, expected[i].status);
            EXPECT_EQ(files.Items(i).Active(), expected[i].active);
        }
        EXPECT_EQ(files.AcceptedCount(), 2);
        EXPECT_EQ(files.ErrorCount(), 3);
        EXPECT_EQ(files.InvalidCount(), 3);
        EXPECT_EQ(files.ActiveCount(), 2);

        const auto &e = findings.entries();
        // The findings begin with a cleared window; the unreadable files are named with a reason.
        ASSERT_GE(e.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<FindingsRecorder::Cleared>(e[0]));
        std::vector<FindingsRecorder::Entry> known = {
            FindingsRecorder::Cleared{},
            FindingsRecorder::Error{file("closing.xlsx"), "Община Салда", "Крайни салда",
                                    "Възможен проблем в КС на БД: 6020"},
            line(""), line(file("corrupt.xls"), {.bold = true})};
        for (size_t i = 0; i < known.size(); ++i)
            EXPECT_TRUE(e[i] == known[i]) << i << ": " << describe(e[i]);
        const std::vector<FindingsRecorder::Entry> rest = {
            line(""),
            line(""), line("Община Деление", kOrg), line(heading("div0.xls"), kFile),
            line("RA-TRIAL-BAL-2015", kSheet), line("Грешна стойност в клетка C10: #DIV/0", kBullet),
            line(""), line(file("missing.xls"), {.bold = true}),
            line("Некоректен файл (липсващи листове): Income-2015-leva;", kBullet), line(""),
            line(""), line("Община Грешка", kOrg), line(heading("sub.xls/deeper.xlsx/error.xlsx"), kFile),
            line("NF-KSF-TRIAL-BAL-2015", kSheet), line("Равнение НФ", kBullet),
            line(""), line("Община Неравна", kOrg), line(heading("sub.xls/nerav.xls"), kFile),
            line("TRIAL-BALANCE", kSheet), line("Равнение на оборотната ведомост", kBullet),
            line(""), line(file("~$accepted.xlsx"), {.bold = true})};
        // After the corrupt file's reason line: its closing empty line, then the rest.
        ASSERT_EQ(e.size(), known.size() + 1 + rest.size() + 2);
        for (size_t i = 0; i < rest.size(); ++i) {
            const size_t at = known.size() + 1 + i;
            EXPECT_TRUE(e[at] == rest[i]) << at << ": " << describe(e[at]);
        }
        if (threads == 1)
            first = e;
        else
            EXPECT_TRUE(first == e) << "reading side by side changes no finding and no order";
    }
}

TEST_F(ScanFolderTest, StatusShowsSearchThenEachFileWithItsOutcome)
{
    FindingsRecorder findings;
    StatusRecorder status;
    settings.lines(model::CellList::TSCheck).clear();
    model::FolderScan scan(settings, {}, folder() + "sub.xls/", folder(), findings, status);
    scan.Run();
    using S = model::ScanStatus;
    const std::vector<S> expected = {
        {folder() + "sub.xls/", "Търсене на файлове", "Сканиране на директoрия", 0, 0},
        {"Намерени файлове: 2", "Търсене на файлове", "Проверка на файлове", 0, 0},
        {"Намерени файлове: 2", "Търсене на файлове", "Проверка на файлове", 0, 0},
        {"", "", "Проверка на файлове", 2, 0},
        {"sub.xls/deeper.xlsx/error.xlsx", "Проверка", "Проверени файлове 0 от 2", 2, 0},
        {"sub.xls/deeper.xlsx/error.xlsx", "Проверка", "Проверени файлове 1 от 2", 2, 1},
        {"sub.xls/nerav.xls", "Проверка", "Проверени файлове 1 от 2", 2, 1},
        {"sub.xls/nerav.xls", "Проверка", "Проверени файлове 2 от 2", 2, 2},
        {"", "", "", 0, 0},
    };
    ASSERT_EQ(status.snapshots.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(status.snapshots[i].statusHead, expected[i].statusHead);
        EXPECT_EQ(status.snapshots[i].statusFoot, expected[i].statusFoot);
        EXPECT_EQ(status.snapshots[i].groupBoxCaption, expected[i].groupBoxCaption);
        EXPECT_EQ(status.snapshots[i].progressMax, expected[i].progressMax);
        EXPECT_EQ(status.snapshots[i].progress, expected[i].progress);
    }
    EXPECT_EQ(status.events, QStringList({"begin Търсене на файлове", "foot Неравнен", "foot Приет", "end"}))
        << "the NF sheet's list is still set, the trial balance's is not";
}

TEST_F(ScanFolderTest, CancelFinishesTheFileOnHandAndChecksNoFurther)
{
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        FindingsRecorder findings;
        StatusRecorder status;
        // The user confirms while the third file is being checked.
        status.cancelWhen = [](const model::ScanStatus &s) {
            return s.statusHead == "corrupt.xls" && s.progress == 2;
        };
        model::FolderScan scan(settings, {}, folder(), folder(), findings, status);
        scan.setThreadCount(threads);
        scan.Run();
        ASSERT_TRUE(scan.filesChecked());
        ASSERT_EQ(scan.ReportFiles().Count(), 3);
        EXPECT_EQ(scan.ReportFiles().Items(2).FileName, file("corrupt.xls"));
        EXPECT_EQ(scan.ReportFiles().ActiveCount(), 2);
        EXPECT_EQ(status.events.back(), "end");
        EXPECT_EQ(status.events.count("foot Отхвърлен") + status.events.count("foot Приет"), 3);
        // Part of a folder is no list to consolidate: the program's list is emptied.
        EXPECT_FALSE(scan.completed());
        model::TReportFiles programList;
        programList.AddFile("/old/a.xls").ReportStatus = TReportStatus::rsOK;
        model::TakeScanResults(scan, programList);
        EXPECT_EQ(programList.Count(), 0);
    }
}

TEST_F(ScanFolderTest, EmptyFolderAndCancelledSearch)
{
    FindingsRecorder findings;
    StatusRecorder status;
    model::FolderScan empty(settings, {}, s_empty, s_empty, findings, status);
    empty.Run();
    EXPECT_TRUE(empty.filesChecked());
    EXPECT_EQ(empty.ReportFiles().Count(), 0);
    EXPECT_EQ(status.snapshots.at(1).statusHead, "Намерени файлове: 0");

    // Cancelled before the checks begin: the list of an earlier scan, maybe of another
    // folder, is not left for a consolidation.
    model::TReportFiles programList;
    programList.AddFile("/old/a.xls").ReportStatus = TReportStatus::rsOK;
    programList.Items(0).setActive(true);
    StatusRecorder cancelling;
    cancelling.cancel = true;
    model::FolderScan cancelled(settings, {}, folder(), folder(), findings, cancelling);
    cancelled.Run();
    EXPECT_FALSE(cancelled.filesChecked());
    EXPECT_FALSE(cancelled.completed());
    model::TakeScanResults(cancelled, programList);
    EXPECT_EQ(programList.Count(), 0);
    EXPECT_EQ(programList.ActiveCount(), 0);

    programList.AddFile("/old/a.xls").ReportStatus = TReportStatus::rsOK;
    EXPECT_TRUE(empty.completed());
    model::TakeScanResults(empty, programList);
    EXPECT_EQ(programList.Count(), 0);
    EXPECT_EQ(programList.ActiveCount(), 0);
}

TEST_F(ScanFolderTest, AWrongAddressInACheckListStopsTheScanBeforeAnyReportIsRead)
{
    struct Case {
        model::CellList list;
        QStringList lines;
        bool sheetInUse;
        QString failure;
    };
    const Case cases[] = {
        {model::CellList::TSCheck, {"C10=Равнение", "E5x=Контрола"}, true,
         QStringLiteral("Невалиден адрес на клетка в списъка TSCheck.dat (ред 2): „E5x=Контрола“")},
        {model::CellList::RACheck, {"", "  =празен ред", "C10:D11=Обхват"}, true, QString()},
        {model::CellList::ProvCheck, {"E5x"}, false, QString()}, // the sheet is not read
    };
    for (const Case &c : cases) {
        model::PeriodSettings wrong = settings;
        wrong.lines(c.list) = c.lines;
        wrong.sheet(model::SheetKind::Provisions).use = c.sheetInUse;
        FindingsRecorder findings;
        StatusRecorder status;
        model::FolderScan scan(wrong, {.checkForProblems = true}, folder(), folder(), findings, status);
        scan.Run();
        EXPECT_EQ(scan.failureText(), c.failure) << c.lines.join(u'|').toStdString();
        EXPECT_EQ(scan.filesChecked(), c.failure.isEmpty());
        EXPECT_EQ(scan.foundCount() == 0, !c.failure.isEmpty());
        // A refused scan leaves no earlier list behind.
        model::TReportFiles programList;
        programList.AddFile("/old/a.xls").ReportStatus = TReportStatus::rsOK;
        model::TakeScanResults(scan, programList);
        EXPECT_EQ(programList.Count() == 0, !c.failure.isEmpty());
    }

    // The organisation cell typed with a Cyrillic "Е" (the same key on a Bulgarian keyboard).
    model::PeriodSettings wrong = settings;
    wrong.tsOrgName = QStringLiteral("Е2");
    FindingsRecorder findings;
    StatusRecorder status;
    model::FolderScan scan(wrong, {.checkForProblems = true}, folder(), folder(), findings, status);
    scan.Run();
    EXPECT_EQ(scan.failureText(),
              QStringLiteral("Невалиден адрес на клетка в настройката „Организация“ (tsOrgName) на TarselX.dat: „Е2“"));
    EXPECT_FALSE(scan.filesChecked());
    EXPECT_EQ(scan.foundCount(), 0);
}

// A report folder that is no folder (a named pipe, a device, a missing path) is refused
// with the folder's name: listed as empty, it gave a consolidation of nothing.
TEST_F(ScanFolderTest, AReportFolderThatIsNoFolderIsRefusedNamingIt)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    const struct Case {
        QString folder;
        QString failure;
    } cases[] = {
        {pipe + "/", QStringLiteral("Пътят до отчетите не е папка:\n") + pipe + "/"},
        {QStringLiteral("/dev/null/"), QStringLiteral("Пътят до отчетите не е папка:\n/dev/null/")},
        {dir.filePath("none") + "/", QStringLiteral("Папката с отчети не съществува:\n") + dir.filePath("none") + "/"},
    };
    for (const Case &c : cases) {
        FindingsRecorder findings;
        StatusRecorder status;
        model::FolderScan scan(settings, {}, c.folder, c.folder, findings, status);
        scan.Run();
        EXPECT_EQ(scan.failureText(), c.failure);
        EXPECT_FALSE(scan.filesChecked());
        EXPECT_FALSE(scan.completed());
    }
}

// The scan is a thread's whole work: a status window that fails as the scan ends must
// not let the failure leave it (that would end the program); it is the scan's failure.
TEST_F(ScanFolderTest, AStatusWindowThatFailsAtTheEndIsTheScansFailure)
{
    testfiles::StatusFailingAtEnd status;
    FindingsRecorder findings;
    model::FolderScan scan(settings, {}, s_empty, s_empty, findings, status);
    EXPECT_NO_THROW(scan.Run());
    EXPECT_EQ(scan.failureText(), QStringLiteral("Неочаквана грешка: the status window is gone"));
}

// An archive unpacked from Windows leaves names in Windows-1251 bytes, which are no
// UTF-8: such a report and such a sub-folder are found and read like any other, and
// shown with the name decoded as Windows-1251.
// A name that is not UTF-8 is read as Windows-1251; one that reads as the UTF-8 name of
// the file beside it, or that is not Windows-1251 either, is read by its bytes: every file
// is found and read, none taken for another.
TEST_F(ScanFolderTest, NamesInWindows1251BytesAreFoundAndRead)
{
    const std::string generated = QFile::encodeName(testfixtures::reportFolder(R"json([
 {"file": "plain.xlsx", "org": "Община Обикновена"},
 {"file": "cp.xlsx", "org": "Община Кирилица"},
 {"file": "inner.xls", "writer": "xlwt", "org": "Община Вътрешна"}
])json")).toStdString() + "/";
    testfiles::ByteNamedTemporaryDir tmp;
    const QString root = tmp.path();
    const std::string rawRoot = QFile::encodeName(root).toStdString() + "/";
    // "Отчет" and "Папка" in Windows-1251 (a sub-folder is searched when its name matches the mask)
    const std::string otchet1251 = "\xce\xf2\xf7\xe5\xf2";
    std::filesystem::create_directory(rawRoot + "\xcf\xe0\xef\xea\xe0.xls");
    std::filesystem::copy_file(generated + "plain.xlsx", rawRoot + "plain.xlsx");
    std::filesystem::copy_file(generated + "cp.xlsx", rawRoot + otchet1251 + "-cp1251.xlsx");
    std::filesystem::copy_file(generated + "inner.xls", rawRoot + "\xcf\xe0\xef\xea\xe0.xls/inner.xls");
    // the same name in UTF-8 beside the Windows-1251 one, and a byte Windows-1251 has no letter for
    std::filesystem::copy_file(generated + "plain.xlsx", rawRoot + "Отчет.xlsx");
    std::filesystem::copy_file(generated + "cp.xlsx", rawRoot + otchet1251 + ".xlsx");
    std::filesystem::copy_file(generated + "inner.xls", rawRoot + "x\x98.xls");

    FindingsRecorder findings;
    StatusRecorder status;
    model::FolderScan scan(settings, {.checkForProblems = true}, root + "/", root + "/", findings, status);
    scan.Run();
    EXPECT_TRUE(scan.failureText().isEmpty());
    const model::TReportFiles &files = scan.ReportFiles();
    std::map<QString, QString> found; // the file's name under the folder, its organisation
    for (int i = 0; i < files.Count(); ++i) {
        SCOPED_TRACE(files.Items(i).FileName.toStdString());
        EXPECT_EQ(files.Items(i).ReportStatus, TReportStatus::rsOK);
        found[files.Items(i).FileName.mid(root.size() + 1)] = files.Items(i).OrgName;
    }
    // A name kept by its bytes is given back by them.
    const auto kept = [&](const std::string &bytes) {
        for (int i = 0; i < files.Count(); ++i)
            if (model::FileSystemName(files.Items(i).FileName) == QByteArray::fromStdString(rawRoot + bytes))
                return files.Items(i).FileName.mid(root.size() + 1);
        ADD_FAILURE() << "no name gives back " << bytes;
        return QString();
    };
    const std::map<QString, QString> expected = {
        {"plain.xlsx", "Община Обикновена"},
        {"Отчет-cp1251.xlsx", "Община Кирилица"},
        {"Папка.xls/inner.xls", "Община Вътрешна"},
        {"Отчет.xlsx", "Община Обикновена"},
        {kept(otchet1251 + ".xlsx"), "Община Кирилица"},
        {kept("x\x98.xls"), "Община Вътрешна"},
    };
    EXPECT_EQ(found, expected);
}

// A hidden report is checked as any other (a wrong total if it were dropped), and the
// spreadsheet program's lock file beside an open report is named for what it is. Reports
// of one organisation (a corrected report kept beside the first) are named together, and
// all stay active for the user to decide.
TEST_F(ScanFolderTest, HiddenReportsAreReadAndReportsOfOneOrganisationAreNamedTogether)
{
    const QString root = testfixtures::reportFolder(R"json([
 {"file": "a.xlsx", "org": "Община Една"},
 {"file": ".a-поправен.xlsx", "org": "община  ЕДНА "},
 {"file": "b.xls", "writer": "xlwt", "org": "Община Друга"},
 {"file": "c.xlsx", "org": "Община Друга"},
 {"file": "d.xlsx", "org": "Община Трета"},
 {"file": ".~lock.a.xlsx#", "writer": "raw", "bytes": "Иван,host,1234;"}
])json") + "/";
    FindingsRecorder findings;
    StatusRecorder status;
    model::FolderScan scan(settings, {.checkForProblems = true}, root, root, findings, status);
    scan.Run();
    ASSERT_TRUE(scan.completed());
    const model::TReportFiles &files = scan.ReportFiles();
    QStringList names;
    for (int i = 0; i < files.Count(); ++i)
        names << files.Items(i).FileName.mid(root.size());
    EXPECT_EQ(names, (QStringList{".a-поправен.xlsx", ".~lock.a.xlsx#", "a.xlsx", "b.xls", "c.xlsx", "d.xlsx"}));
    EXPECT_EQ(files.ActiveCount(), 5) << "both reports of one organisation stay active";
    EXPECT_EQ(files.InvalidCount(), 1);
    EXPECT_TRUE(scan.sameOrganisationFound());

    QStringList lines;
    for (const FindingsRecorder::Entry &e : findings.entries())
        if (const auto *l = std::get_if<FindingsRecorder::Line>(&e))
            lines << (l->style.bullet ? "  " : "") + l->text;
    const auto group = [&](const QString &org, const QStringList &reports) {
        QStringList g{model::errorText(model::Fault::ScanReportsOfOneOrganisation, {org})};
        for (const QString &r : reports)
            g << "  " + root + r;
        return g.join(u'\n');
    };
    const QString shown = lines.join(u'\n');
    EXPECT_TRUE(shown.contains(group("община ЕДНА", {".a-поправен.xlsx", "a.xlsx"}))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(group("Община Друга", {"b.xls", "c.xlsx"}))) << shown.toStdString();
    EXPECT_FALSE(shown.contains("Трета"));
    EXPECT_TRUE(shown.contains(root + ".~lock.a.xlsx#\n  Некоректен файл (не може да бъде прочетен): Файлът \"" + root
                               + ".~lock.a.xlsx#\" не е работна книга (временен файл на отворена книга)."))
        << shown.toStdString();
}

// A period whose check lists set no control cell (one made with empty settings) accepts
// every report that has its sheets: the scan says so as its first finding, unless the
// problem check is off, where the user asked for no check.
TEST_F(ScanFolderTest, AScanWithoutAnyControlCellSaysSoFirst)
{
    const QString root = testfixtures::reportFolder(R"json([
 {"file": "a.xlsx", "org": "Община А", "cells": [["TRIAL-BALANCE", "C10", "НЕРАВНЕНИЕ !"]]}
])json") + "/";
    const QString note = QStringLiteral(
        "Не е зададена нито една контролна клетка: отчетите не са проверени за неравнения и всеки отчет с нужните "
        "листове е приет. Задайте контролните клетки в „Настройки“ (Ctrl+O), група „Контроли“ на страницата на "
        "листа (например „Trial-Balance“).");
    const auto withoutChecks = [] {
        model::PeriodSettings s;
        for (model::SheetKind kind : model::kAllSheetKinds)
            if (const auto list = model::sheetKindInfo(kind).checkList)
                s.lines(*list).clear();
        return s;
    };
    struct Case {
        const char *name;
        std::function<void(model::PeriodSettings &)> change;
        bool checkForProblems;
        bool said;
        TReportStatus status;
    };
    const Case cases[] = {
        {"no control cell", [&](model::PeriodSettings &s) { s = withoutChecks(); }, true, true, TReportStatus::rsOK},
        {"only on a sheet not in use",
         [&](model::PeriodSettings &s) {
             s = withoutChecks();
             s.lines(model::CellList::NFCheck) = {"C10=Равнение НФ"};
             s.sheet(model::SheetKind::NFTB).use = false;
         },
         true, true, TReportStatus::rsOK},
        {"lines without an address",
         [&](model::PeriodSettings &s) {
             s = withoutChecks();
             s.lines(model::CellList::TSCheck) = {"=Равнение", " =Друго"};
         },
         true, true, TReportStatus::rsOK},
        {"control cells set", [](model::PeriodSettings &) {}, true, false, TReportStatus::rsErrors},
        {"problem check off", [&](model::PeriodSettings &s) { s = withoutChecks(); }, false, false, TReportStatus::rsOK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model::PeriodSettings s = settings;
        c.change(s);
        FindingsRecorder findings;
        StatusRecorder status;
        model::FolderScan scan(s, {.checkForProblems = c.checkForProblems}, root, root, findings, status);
        scan.Run();
        ASSERT_TRUE(scan.completed()) << scan.failureText().toStdString();
        ASSERT_EQ(scan.ReportFiles().Count(), 1);
        EXPECT_EQ(scan.ReportFiles().Items(0).ReportStatus, c.status);
        QStringList lines;
        for (const FindingsRecorder::Entry &e : findings.entries())
            if (const auto *l = std::get_if<FindingsRecorder::Line>(&e))
                lines << l->text;
        EXPECT_EQ(!lines.isEmpty() && lines.front() == note, c.said) << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines.count(note), c.said ? 1 : 0);
    }
}

// A named pipe or a socket named like a report: opening a pipe plainly would wait for a
// writer for ever, with the stop seen only between files. Each is a finding naming it and
// why, as are links that lead round in a circle and a folder named like a report that holds
// none, and the good reports beside them are checked as usual.
TEST_F(ScanFolderTest, WhatIsNamedLikeAReportButIsNoneIsAFindingAndTheScanGoesOn)
{
    const QString generated = testfixtures::reportFolder(R"json([
 {"file": "Отчет-A.xlsx", "org": "Община А"},
 {"file": "Отчет-B.xls", "writer": "xlwt", "org": "Община Б"}
])json");
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/";
    ASSERT_TRUE(QFile::copy(generated + QStringLiteral("/Отчет-A.xlsx"), root + QStringLiteral("Отчет-A.xlsx")));
    ASSERT_TRUE(QFile::copy(generated + QStringLiteral("/Отчет-B.xls"), root + QStringLiteral("Отчет-B.xls")));
    const QString pipe = root + QStringLiteral("Отчет-H.xlsx");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString socketFile = root + QStringLiteral("Отчет-S.xls");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(socketFile);
    ASSERT_LT(size_t(socketPath.size()), sizeof(address.sun_path));
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    const QString loop = root + QStringLiteral("Отчет-L.xlsx");
    ASSERT_TRUE(QFile::link(root + QStringLiteral("loop"), loop));
    ASSERT_TRUE(QFile::link(loop, root + QStringLiteral("loop")));
    const QString folderNamedLikeReport = root + QStringLiteral("Отчет-F.xlsx");
    ASSERT_TRUE(QDir().mkdir(folderNamedLikeReport));

    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        FindingsRecorder findings;
        StatusRecorder status;
        model::FolderScan scan(settings, {.checkForProblems = true}, root, root, findings, status);
        scan.setThreadCount(threads);
        ASSERT_TRUE(testbounded::endsWithin([&] { scan.Run(); }, {pipe}));
        EXPECT_TRUE(scan.completed());
        const model::TReportFiles &files = scan.ReportFiles();
        ASSERT_EQ(files.Count(), 5);
        EXPECT_EQ(files.ActiveCount(), 2);
        EXPECT_EQ(files.InvalidCount(), 3);
        const QString notRegular = QStringLiteral("Некоректен файл (не може да бъде прочетен): Файлът \"%1\" не е "
                                                  "обикновен файл (а канал, устройство или сокет) и не е прочетен.");
        const struct {
            QString name;
            QString finding;
        } refusals[] = {
            {pipe, notRegular.arg(pipe)},
            {socketFile, notRegular.arg(socketFile)},
            {loop, QStringLiteral("Некоректен файл (не може да бъде прочетен): Файлът \"%1\" не е достъпен: връзките "
                                  "в пътя му се затварят в кръг.")
                       .arg(loop)},
            {folderNamedLikeReport,
             QStringLiteral("Това е папка, а не отчет, макар името ѝ да е като на отчет, и в нея няма отчети.")},
        };
        for (const auto &refused : refusals) {
            SCOPED_TRACE(refused.name.toStdString());
            const std::vector<FindingsRecorder::Entry> expected = {line(QString()), line(refused.name, {.bold = true}),
                                                                   line(refused.finding, kBullet), line(QString())};
            const auto &e = findings.entries();
            EXPECT_NE(std::search(e.begin(), e.end(), expected.begin(), expected.end()), e.end());
        }
    }
    ::close(listening);
}

// A fault of ours while one file is checked (a logic error, or something thrown that is
// no exception at all) must not pass for a rejected report: the user reads which file it
// was and what went wrong, and the other files are checked as usual.
TEST_F(ScanFolderTest, AFaultWhileCheckingOneFileIsNamedWithTheFileAndTheScanGoesOn)
{
    struct Case {
        const char *what;
        std::function<void()> fail;
        QString reason;
    };
    const Case cases[] = {
        {"logic error", [] { throw std::out_of_range("vector::at"); },
         QStringLiteral("Неочаквана грешка: vector::at")},
        {"no exception", [] { throw 42; }, QStringLiteral("Неочаквана грешка.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FindingsRecorder findings;
        StatusRecorder status;
        model::FolderScan scan(settings, {}, folder(), folder(), findings, status);
        scan.setThreadCount(2);
        const QString failing = file("div0.xls");
        scan.setFileChecker([&](const QString &name, const model::PeriodSettings &s, const model::CheckOptions &o,
                                model::IFindingsSink &sink, const model::AcceptedWorkbook &accepted) {
            if (name == failing)
                c.fail();
            return model::CheckReportFile(name, s, o, sink, accepted);
        });
        scan.Run();
        EXPECT_TRUE(scan.failureText().isEmpty());
        ASSERT_TRUE(scan.filesChecked());
        ASSERT_EQ(scan.ReportFiles().Count(), 8);
        const std::vector<FindingsRecorder::Entry> expected = {
            line(QString()), line(failing, {.bold = true}),
            line("Проверката на файла не завърши: " + c.reason, kBullet), line(QString())};
        const auto &e = findings.entries();
        const auto at = std::search(e.begin(), e.end(), expected.begin(), expected.end());
        EXPECT_NE(at, e.end()) << "the failing file is named with its fault";
        EXPECT_EQ(scan.ReportFiles().ActiveCount(), 2) << "the two accepted files stay accepted";
    }
}

} // namespace
