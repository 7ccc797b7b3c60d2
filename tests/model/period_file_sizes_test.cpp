// Period files far larger than any real period (they arrive in archives from outside):
// each loads in time that grows with its size, or is refused with a message naming the
// limit. Made as bench/hostile/make_hostile.py makes them.

#include "common/cpu_time_limit.h"
#include "common/error_of.h"
#include "model/layout.h"
#include "model/periodlist.h"
#include "model/textfile.h"
#include "model/zadbcheck.h"
#include "model_testutil.h"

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

} // namespace
