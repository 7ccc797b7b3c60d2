// Period files far larger than any real period (they arrive in archives from outside):
// each loads in time that grows with its size, or is refused with a message naming the
// limit. Made as bench/hostile/make_hostile.py makes them.

#include "common/cpu_time_limit.h"
#include "common/error_of.h"
#include "model/layout.h"
#include "model/periodlist.h"
#include "model/settings.h"
#include "model/textfile.h"
#include "model/zadbcheck.h"
#include "model_testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using model::testutil::writeAll;
using testfiles::errorOf;
using testfiles::finishesWithinCpuSeconds;

namespace {

// A list this long took minutes while every name was looked up among all before it.
TEST(PeriodFileSizes, AHundredThousandPeriodsLoadInOnePass)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("TarselX.ini");
    const int count = 100'000;
    QString text = QStringLiteral("[DataFolders]\r\n");
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("Отчет %1=p%1\r\n").arg(i);
    text += QStringLiteral("ОТЧЕТ 7=again\r\n"); // a repeated name keeps its first folder
    writeAll(ini, model::toWindows1251(text));
    EXPECT_TRUE(finishesWithinCpuSeconds(10, [&] { return model::PeriodList::load(ini).entries.size() == count + 1; }));
    const model::PeriodList list = model::PeriodList::load(ini);
    ASSERT_EQ(list.entries.size(), count + 1);
    EXPECT_EQ(list.entries[99'999], (model::PeriodEntry{QStringLiteral("Отчет 99999"), "p99999"}));
    EXPECT_EQ(list.entries.back(), (model::PeriodEntry{QStringLiteral("ОТЧЕТ 7"), "p7"}));
}

QByteArray checksXml(const std::vector<int> &checksPerGroup)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zadbcheck>\n";
    int number = 0;
    for (size_t g = 0; g < checksPerGroup.size(); ++g) {
        xml += "<group name=\"g" + QByteArray::number(qulonglong(g)) + "\">\n";
        for (int c = 0; c < checksPerGroup[g]; ++c, ++number)
            xml += "<check name=\"c" + QByteArray::number(number) + "\" description=\"\" formula=\"=0\"/>\n";
        xml += "</group>\n";
    }
    return xml + "</zadbcheck>\n";
}

// Every check walked to from the first of its group made 100,000 checks take a minute.
TEST(PeriodFileSizes, OffBalanceChecksAreNumberedInOnePassAndTooManyAreRefused)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("zadbcheck.xml");
    // Three groups take 15,997 columns with their checks: the most a file may hold.
    const int most = model::kMaxOffBalanceColumns;
    writeAll(file, checksXml({5'000, 5'000, most - 10'000 - 3}));
    EXPECT_TRUE(finishesWithinCpuSeconds(10, [&] {
        return model::LoadZadbcheck(file).allChecks().size() == size_t(most - 3);
    }));
    const std::vector<model::IXMLSecCheckType> checks = model::LoadZadbcheck(file).allChecks();
    ASSERT_EQ(checks.size(), size_t(most - 3));
    EXPECT_EQ(checks[4'999].name(), "c4999");
    EXPECT_EQ(checks[5'000].name(), "c5000");
    EXPECT_EQ(checks.back().name(), QStringLiteral("c%1").arg(most - 4));

    struct Case {
        const char *what;
        std::vector<int> groups;
        qint64 columns;
    } cases[] = {
        {"one check too many", {5'000, 5'000, most - 10'000 - 2}, most + 1},
        {"a hundred thousand checks", {100'000}, 100'001},
        {"a hundred thousand empty groups", std::vector<int>(100'000, 0), 100'000},
    };
    for (const Case &c : cases) {
        writeAll(file, checksXml(c.groups));
        EXPECT_EQ(errorOf([&] { model::LoadZadbcheck(file); }),
                  QStringLiteral("Файлът %1 съдържа повече задбалансови проверки, отколкото се побират в отчета: "
                                 "проверките и групите заемат %2 колони, а се приемат най-много 16000.")
                      .arg(file)
                      .arg(c.columns))
            << c.what;
    }
}

TEST(PeriodFileSizes, ADataBlockOverAMillionCellsIsRefusedNamingItsSheet)
{
    struct Case {
        model::SheetRange range;
        qint64 cells;
        bool refused;
    } cases[] = {
        {{14, 15, 887, 34}, 874 * 20, false},            // the trial balance's own block
        {{1, 1, 65'536, 16}, 1 << 20, false},           // the most taken
        {{1, 1, 65'537, 16}, (1 << 20) + 16, true},
        {{1, 1, 1'048'576, 16'384}, qint64(1) << 34, true}, // the whole sheet, past int
        {{887, 15, 14, 34}, 0, false},                  // upside down: empty
    };
    for (const Case &c : cases) {
        EXPECT_EQ(model::dataBlockCellCount(c.range), c.cells) << c.range.BY;
        const QString error = errorOf([&] { model::checkDataBlockSize(QStringLiteral("TRIAL-BALANCE"), c.range); });
        EXPECT_EQ(!error.isEmpty(), c.refused) << c.range.BY;
        if (c.refused) {
            EXPECT_EQ(error, QStringLiteral("Блокът с данни на лист \"TRIAL-BALANCE\" (редове %1 - %2, колони %3 - %4) е "
                                            "твърде голям: %5 клетки, а се приемат най-много 1048576. Поправете "
                                            "границите му в настройките.")
                                 .arg(c.range.TY)
                                 .arg(c.range.BY)
                                 .arg(c.range.TX)
                                 .arg(c.range.BX)
                                 .arg(c.cells));
        }
    }
}

// Files far past any real one, each refused before it is read with a message naming the
// file and the line where a line is too long (as a 480 MiB line in TarselX.dat once took
// 2.9 GB and ended in a missing sheet "AAAA...", and a 200 MB check-list line was taken).
TEST(PeriodFileSizes, PeriodFilesPastTheirLimitsAreRefusedNamingFileAndLine)
{
    QTemporaryDir dir;
    const QString dat = dir.filePath("TarselX.dat");
    const QString list = dir.filePath("TSCheck.dat");
    const QString ini = dir.filePath("TarselX.ini");
    const QByteArray longValue(40'000, 'A');
    struct Case {
        const char *what;
        QString file;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"a settings line of 40,000 characters", dat, "[Sheets]\r\nsTrialBalance=" + longValue + "\r\n",
         QStringLiteral("Файлът %1 не е прочетен (ред 2): редът е дълъг 40014 знака, а се приемат най-много 32768.")
             .arg(dat)},
        {"2 MB of short settings keys", dat, "[Sheets]\r\n" + QByteArray("k=1\r\n").repeated(420'000),
         QStringLiteral("Файлът %1 не е прочетен: заема 2.0 MB, а се приемат най-много 1.0 MB.").arg(dat)},
        {"a check-list line of 40,000 characters", list, "C14\r\nC15\r\nC16=" + longValue + "\r\n",
         QStringLiteral("Файлът %1 не е прочетен (ред 3): редът е дълъг 40004 знака, а се приемат най-много 4096.")
             .arg(list)},
        {"a check list of 17 MB", list, QByteArray("C14\r\n").repeated((17 << 20) / 5 + 1),
         QStringLiteral("Файлът %1 не е прочетен: заема 17.0 MB, а се приемат най-много 16.0 MB.").arg(list)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dat);
        QFile::remove(list);
        writeAll(c.file, c.bytes);
        model::PeriodSettings settings;
        QStringList errors;
        EXPECT_TRUE(finishesWithinCpuSeconds(5, [&] { return !model::LoadPeriodSettings(settings, dir.path()).isEmpty(); },
                                             rlim_t(1) << 30));
        errors = model::LoadPeriodSettings(settings, dir.path());
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0], c.error);
        // the refused file is kept from being written over with defaults
        EXPECT_TRUE(settings.unreadFiles.contains(QFileInfo(c.file).fileName()));
        EXPECT_EQ(settings.sheet(model::SheetKind::TrialBalance).name, model::PeriodSettings().sheet(model::SheetKind::TrialBalance).name);
    }
    // a folder where a list should be: what the system said, told in Bulgarian first
    QFile::remove(list);
    ASSERT_TRUE(QDir().mkdir(list));
    model::PeriodSettings settings;
    EXPECT_EQ(model::LoadPeriodSettings(settings, dir.path()),
              QStringList{QStringLiteral("Файлът %1 не може да бъде отворен: това е папка, а не файл")
                              .arg(list)});
    // TarselX.ini with one long line took gigabytes and ended in std::bad_alloc
    writeAll(ini, "[DataFolders]\r\nОтчет=" + QByteArray(10'000, 'p') + "\r\n");
    EXPECT_EQ(errorOf([&] { model::PeriodList::load(ini); }),
              QStringLiteral("Файлът %1 не е прочетен (ред 2): редът е дълъг 10011 знака, а се приемат най-много 8192.")
                  .arg(ini));
}

// A list within its size limit that still needs more memory than there is: the
// allocation failure is the catalogue's error naming the file, never std::bad_alloc.
TEST(PeriodFileSizes, APeriodListThatRunsOutOfMemoryIsNamed)
{
    if (!testfiles::kAddressSpaceCapsHold)
        GTEST_SKIP() << "memory cannot be capped under a sanitizer";
    QTemporaryDir dir;
    const QString ini = dir.filePath("TarselX.ini");
    writeAll(ini, "[DataFolders]\r\n" + QByteArray("p=period folder name\r\n").repeated(2'000'000));
    EXPECT_TRUE(finishesWithinCpuSeconds(
        20,
        [&] {
            try {
                model::PeriodList::load(ini);
            } catch (const model::Error &e) {
                return e.message() == QStringLiteral("Файлът %1 не може да бъде прочетен: няма достатъчно памет за "
                                                     "съдържанието му.")
                                          .arg(ini);
            }
            return false;
        },
        testfiles::addressSpaceInUse() + (64 << 20)));
}

// A data block value that cannot be a row or column of the sheet, or a block upside
// down, is refused naming the sheet, the key and its line, and the block stays as it
// was; a text that is no number at all keeps the default without a word, as before.
TEST(PeriodFileSizes, DataBlockValuesOutsideTheSheetOrReversedAreRefusedNamingTheKey)
{
    QTemporaryDir dir;
    const QString dat = dir.filePath("TarselX.dat");
    const model::SheetRange defaults = model::PeriodSettings().sheet(model::SheetKind::TrialBalance).range;
    const QString block = QStringLiteral("редове %1 - %2, колони %3 - %4").arg(defaults.TY).arg(defaults.BY).arg(defaults.TX).arg(defaults.BX);
    const QString outside = QStringLiteral(
        "Файл %1: Границата %2 на блока с данни на лист \"TRIAL-BALANCE\" е извън листа (редовете са от 1 до 1048576, "
        "колоните от 1 до 16384). Използва се блокът по подразбиране (%3); поправете границите му в настройките (ред 3).");
    struct Case {
        const char *lines; // after "[Ranges]\r\nbsTrialBalanceTY=20\r\n"
        model::SheetRange range;
        QString error;
    } cases[] = {
        {"bsTrialBalanceBY=-5", defaults, outside.arg(dat, "bsTrialBalanceBY=-5", block)},
        {"bsTrialBalanceBY=99999999999999999999", defaults,
         outside.arg(dat, "bsTrialBalanceBY=99999999999999999999", block)},
        {"bsTrialBalanceBX=16385", defaults, outside.arg(dat, "bsTrialBalanceBX=16385", block)},
        {"bsTrialBalanceBY=0", defaults, outside.arg(dat, "bsTrialBalanceBY=0", block)},
        {"bsTrialBalanceBY=19", defaults,
         QStringLiteral("Файл %1: Блокът с данни на лист \"TRIAL-BALANCE\" е обърнат: bsTrialBalanceBY=19 е преди "
                        "bsTrialBalanceTY=20. Използва се блокът по подразбиране (%2); поправете границите му в "
                        "настройките (ред 3).")
             .arg(dat, block)},
        {"bsTrialBalanceBY=abc", {20, defaults.TX, defaults.BY, defaults.BX}, QString()},
        {"bsTrialBalanceBY=1048576", {20, defaults.TX, 1'048'576, defaults.BX}, QString()},
        {"bsTrialBalanceBY=20", {20, defaults.TX, 20, defaults.BX}, QString()}, // one row is a block
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        writeAll(dat, QByteArray("[Ranges]\r\nbsTrialBalanceTY=20\r\n") + c.lines + "\r\n");
        model::PeriodSettings settings;
        const QStringList errors = model::LoadPeriodSettings(settings, dir.path());
        EXPECT_EQ(errors.join(u'\n'), c.error);
        EXPECT_EQ(settings.sheet(model::SheetKind::TrialBalance).range, c.range);
    }
}

} // namespace
