// A period file that is there but cannot be read (a pipe, a socket, a device, a folder, a
// link to nothing or in a circle) is not a missing file: loading names it with the reason,
// and the runs that need it are refused instead of going on without its checks, its sums
// or its settings. Only a file that does not exist takes the road of a missing one.

#include "model/check.h"
#include "model/settings.h"
#include "model/zadbcheck.h"

#include "common/testfiles.h"
#include "common/unreadable_forms.h"
#include "model/textfile.h"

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

// A settings file or a list in UTF-16 without its byte-order mark holds a NUL byte in
// every other place: read as Windows-1251 it was no key and no address at all, and the
// defaults or an empty list were used without a word. It is unreadable, as a pipe is.
TEST(UnreadablePeriodFiles, ATextWithNulBytesIsUnreadableNotEmpty)
{
    const QString settingsText = QStringLiteral("[Ranges]\r\nbsTrialBalanceBY=900\r\n");
    const QString listText = QStringLiteral("E5=Равнение\r\n");
    const auto utf16 = [](const QString &text, bool littleEndian) {
        QByteArray bytes;
        for (const QChar c : text) {
            const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
            bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
        }
        return bytes;
    };
    const struct {
        const char *what;
        std::function<QByteArray(const QString &)> bytes;
    } forms[] = {
        {"UTF-16LE without a BOM", [&](const QString &t) { return utf16(t, true); }},
        {"UTF-16BE without a BOM", [&](const QString &t) { return utf16(t, false); }},
        {"Windows-1251 with one NUL", [](const QString &t) { return toWindows1251(t).insert(3, '\0'); }},
    };
    for (const auto &form : forms) {
        for (const QString &file : {QStringLiteral("TarselX.dat"), QStringLiteral("TSCheck.dat")}) {
            SCOPED_TRACE(std::string(form.what) + " as " + file.toStdString());
            QTemporaryDir dir;
            const QString path = QDir(dir.path()).filePath(file);
            testfiles::writeAll(path, form.bytes(file == u"TarselX.dat" ? settingsText : listText));
            PeriodSettings settings;
            const QStringList errors = LoadPeriodSettings(settings, dir.path());
            ASSERT_EQ(errors.size(), 1);
            EXPECT_EQ(errors[0], QStringLiteral("Файлът %1 не може да бъде прочетен: съдържа нулеви байтове, каквито "
                                                "текст в Windows-1251 няма (вероятно е записан в UTF-16 без знак за "
                                                "реда на байтовете, BOM). Запишете го в Windows-1251 или в Unicode с BOM.")
                                     .arg(path));
            const std::optional<QString> refusal = refusalOf(file, settings, dir.path());
            ASSERT_TRUE(refusal.has_value()) << "the run went on with defaults";
            EXPECT_TRUE(refusal->contains(errors[0])) << refusal->toStdString();
            // The user's file is never replaced by the defaults it was not read into.
            const QByteArray before = testfiles::readAll(path);
            SavePeriodSettings(settings, dir.path());
            EXPECT_EQ(testfiles::readAll(path), before);
        }
    }
    // With its byte-order mark the same UTF-16 text is read.
    QTemporaryDir dir;
    testfiles::writeAll(QDir(dir.path()).filePath("TarselX.dat"), "\xFF\xFE" + utf16(settingsText, true));
    PeriodSettings settings;
    EXPECT_EQ(LoadPeriodSettings(settings, dir.path()), QStringList());
    EXPECT_EQ(settings.sheet(SheetKind::TrialBalance).range.BY, 900);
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
