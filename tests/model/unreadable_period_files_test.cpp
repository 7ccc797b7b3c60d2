// A period file that is there but cannot be read (a pipe, a socket, a device, a folder, a
// link to nothing or in a circle) is not a missing file: loading names it with the reason,
// and the runs that need it are refused instead of going on without its checks, its sums
// or its settings. Only a file that does not exist takes the road of a missing one.

#include "model/check.h"
#include "model/settings.h"
#include "model/zadbcheck.h"

#include "common/unreadable_forms.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace model;

namespace {

// What a run says of the file when it is unreadable, `std::nullopt` when it goes on.
std::optional<QString> refusalOf(const QString &file, const PeriodSettings &settings, const QString &dataDir)
{
    std::optional<Error> problem;
    if (file == u"TSSum.dat")
        problem = UnreadFileProblem(settings, CellList::TSSum);
    else if (file == u"zadbcheck.xml")
        try {
            TZadBData checks(dataDir);
        } catch (const Error &e) {
            problem = e;
        }
    else
        problem = CheckListProblem(settings);
    return problem ? std::optional(problem->message()) : std::nullopt;
}

TEST(UnreadablePeriodFiles, EachFormIsNamedWithItsReasonAndRefusesTheRunsThatNeedIt)
{
    struct File {
        const char *name;
        const char *refusal; // how the refusal begins; "" where the loading's own message is the refusal
    } files[] = {
        {"TSCheck.dat", "Списъкът за проверка TSCheck.dat съществува, но не може да бъде прочетен"},
        {"TSSum.dat", "Списъкът за сумиране TSSum.dat съществува, но не може да бъде прочетен"},
        {"TarselX.dat", "Настройките на периода (TarselX.dat) съществуват, но не могат да бъдат прочетени"},
        {"zadbcheck.xml", ""},
    };
    for (const testforms::UnreadableForm &form : testforms::unreadableForms()) {
        for (const File &file : files) {
            SCOPED_TRACE(std::string(form.what) + " as " + file.name);
            QTemporaryDir dir;
            const QString path = QDir(dir.path()).filePath(QString::fromLatin1(file.name));
            ASSERT_TRUE(form.make(path));

            PeriodSettings settings;
            const QStringList errors = LoadPeriodSettings(settings, dir.path());
            if (QString::fromLatin1(file.name).endsWith(u".dat")) {
                ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
                EXPECT_TRUE(errors[0].contains(path)) << errors[0].toStdString();
                EXPECT_TRUE(errors[0].contains(QString::fromUtf8(form.reason))) << errors[0].toStdString();
            }
            const std::optional<QString> refusal = refusalOf(QString::fromLatin1(file.name), settings, dir.path());
            ASSERT_TRUE(refusal.has_value()) << "the run went on as if the file were missing";
            EXPECT_TRUE(refusal->startsWith(QString::fromUtf8(file.refusal))) << refusal->toStdString();
            EXPECT_TRUE(refusal->contains(path)) << refusal->toStdString();
            EXPECT_TRUE(refusal->contains(QString::fromUtf8(form.reason))) << refusal->toStdString();
        }
    }
}

TEST(UnreadablePeriodFiles, OnlyAFileThatDoesNotExistIsMissing)
{
    QTemporaryDir dir;
    PeriodSettings settings;
    EXPECT_EQ(LoadPeriodSettings(settings, dir.path()), QStringList());
    EXPECT_TRUE(settings.unreadFiles.isEmpty());
    for (const char *file : {"TSCheck.dat", "TSSum.dat", "TarselX.dat", "zadbcheck.xml"})
        EXPECT_EQ(refusalOf(QString::fromLatin1(file), settings, dir.path()), std::nullopt) << file;
    EXPECT_TRUE(TZadBData(dir.path()).Checks.groups().empty());

    // A list of a sheet that is switched off checks and sums nothing: unreadable, it stops nothing.
    ASSERT_TRUE(testforms::makePipe(QDir(dir.path()).filePath("RACheck.dat")));
    ASSERT_EQ(LoadPeriodSettings(settings, dir.path()).size(), 1);
    settings.sheet(SheetKind::RATB).use = false;
    EXPECT_FALSE(CheckListProblem(settings).has_value());
}

} // namespace
