// A check list or a sum list that is there but cannot be read stops the whole run before
// anything is summed, in each form it may take: without the check list the unbalanced
// report would be summed unchecked, without the sum list the sheet's totals would be
// left out, as if the list were missing. Reports written by openpyxl.

#include "engine_testutil.h"

#include "common/unreadable_forms.h"
#include "model/scan.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

TEST(UnreadableLists, AnUnreadableCheckOrSumListStopsTheRunBeforeAnythingIsSummed)
{
    TestPeriod period;
    BookPlan &balanced = period.addReport("balanced.xlsx", "xlsx", QStringLiteral("Община Равна"));
    balanced.sheet(kTB).set(14, 15, 100);
    balanced.sheet(kTB).set(5, 5, QStringLiteral("O K"));
    BookPlan &unbalanced = period.addReport("unbalanced.xlsx", "xlsx", QStringLiteral("Община Неравна"));
    unbalanced.sheet(kTB).set(14, 15, 1000);
    unbalanced.sheet(kTB).set(5, 5, QStringLiteral("НЕРАВНЕНИЕ !"));
    period.write();

    struct List {
        model::CellList list;
        const char *refusal;
    } lists[] = {
        {model::CellList::TSCheck, "Списъкът за проверка TSCheck.dat съществува, но не може да бъде прочетен"},
        {model::CellList::TSSum, "Списъкът за сумиране TSSum.dat съществува, но не може да бъде прочетен"},
    };
    for (const testforms::UnreadableForm &form : testforms::unreadableForms()) {
        for (const List &list : lists) {
            const QString name = model::cellListFileName(list.list);
            SCOPED_TRACE(std::string(form.what) + " as " + name.toStdString());
            QTemporaryDir data;
            const QString path = QDir(data.path()).filePath(name);
            ASSERT_TRUE(form.make(path));
            model::PeriodSettings loaded;
            model::LoadPeriodSettings(loaded, data.path());

            engine::ConvertOptions o = period.options();
            o.settings.lines(model::CellList::TSCheck) = {QStringLiteral("E5=Равнение на оборотната ведомост")};
            o.settings.unreadFiles = loaded.unreadFiles;
            o.sourceFiles.clear();
            QDir(period.dir + "/out").removeRecursively();
            const model::CheckOptions checks{.checkForProblems = true};
            model::FindingsRecorder findings;
            model::SilentStatus status;
            model::FolderScan scan(o.settings, checks, o.formsFolder, o.formsFolder, findings, status);
            engine::TConvertThread run(o, findings);
            run.ExecuteWithScan(scan);

            const QString refusal = scan.failureText().isEmpty() ? run.errorMessage() : scan.failureText();
            EXPECT_TRUE(refusal.startsWith(QString::fromUtf8(list.refusal))) << refusal.toStdString();
            EXPECT_TRUE(refusal.contains(path)) << refusal.toStdString();
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(form.reason))) << refusal.toStdString();
            EXPECT_FALSE(QFileInfo::exists(o.output(engine::Output::Consolidated).file)) << "something was summed";
        }
    }
}

} // namespace
