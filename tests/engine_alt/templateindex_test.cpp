// The index of the template's input cells and its caches, on a template written by
// openpyxl: the cells found, and when each engine's cache is reused or rebuilt.
#include "engine/templateindex.h"
#include "engine_alt/altvariant.h"
#include "xl/facade/native.h"
#include "engine_testutil.h"
#include "model/filehelpers.h"
#include "model/textfile.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace enginetest;
using engine_alt::AltEngine;
using engine_alt::altVariant;

namespace {

class NativeIndex : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dirHolder = new QTemporaryDir;
        BookPlan second = templatePlan(dirHolder->path() + QStringLiteral("/template2.xlsx"));
        second.sheet(kTB).set(1, 1, QStringLiteral("друга бланка"));
        second.sheet(kTB).unlock(14, 21, 14, 21); // U14 is an input cell of this one only
        writeWorkbooks({templatePlan(dirHolder->path() + QStringLiteral("/template.xlsx")), second}, dirHolder->path());
    }
    static void TearDownTestSuite()
    {
        delete dirHolder;
        dirHolder = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(period.isValid());
        useTemplate(QStringLiteral("template.xlsx"));
    }

    // Copies a template of the suite to the period's template.xlsx.
    void useTemplate(const QString &name)
    {
        QFile::remove(period.filePath(QStringLiteral("template.xlsx")));
        ASSERT_TRUE(QFile::copy(dirHolder->filePath(name), period.filePath(QStringLiteral("template.xlsx"))));
    }

    engine::IndexResult index(AltEngine engine, std::function<bool()> stop = [] { return false; })
    {
        return indexWith(altVariant(engine).run.indexCache, std::move(stop));
    }
    engine::IndexResult indexWith(const engine::IndexCache &cache, std::function<bool()> stop = [] { return false; })
    {
        xl::native::NativeWorkbook book;
        EXPECT_EQ(book.Open(period.filePath(QStringLiteral("template.xlsx"))), 0);
        return engine::indexTemplate(book.workbook(),
                                     {settings, period.path(), period.filePath(QStringLiteral("template.xlsx")), 5},
                                     cache, status, stop);
    }

    static constexpr size_t kTBIndex = 0, kREIndex = 4, kNFIndex = 5;
    QString file(const char *name) const { return period.filePath(QString::fromLatin1(name)); }

    static inline QTemporaryDir *dirHolder = nullptr;
    QTemporaryDir period;
    model::PeriodSettings settings = testSettings();
    engine::KeptReportStatus status;
};

std::vector<InputCell> listedCells(const engine::IndexLists &lists)
{
    std::vector<InputCell> cells;
    const std::pair<size_t, QString> kinds[] = {{0, kTB}, {4, kRE}, {5, kNF}};
    for (const auto &[k, sheet] : kinds)
        for (const engine::IndexEntry &e : lists[k])
            cells.push_back({sheet, e.cell.row + 1, e.cell.col + 1});
    return cells;
}

} // namespace

TEST_F(NativeIndex, FirstRunScansTheUnlockedCellsColumnByColumnIntoItsOwnFiles)
{
    const auto result = index(AltEngine::NativeExcel);
    ASSERT_TRUE(result.lists);
    auto cells = listedCells(*result.lists);
    auto expected = inputCells();
    std::sort(cells.begin(), cells.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(cells, expected);

    // column by column, "O14" without dollar signs
    const QStringList lines = model::readTextLines(file("bal_nx.idx")).lines;
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines.mid(0, 7), (QStringList{"O14", "O15", "O16", "O17", "O18", "O19", "P14"}));
    EXPECT_TRUE(QFileInfo::exists(file("retear_nx.idx")));
    EXPECT_TRUE(QFileInfo::exists(file("nf_nx.idx")));
    EXPECT_FALSE(QFileInfo::exists(file("prov_nx.idx"))); // switched off
    EXPECT_FALSE(QFileInfo::exists(file("bal.idx")));     // the main engine's cache is not touched
    EXPECT_TRUE(model::readTextLines(file("template_nx.md5")).lines.value(0).size() == 32);
}

TEST_F(NativeIndex, CacheIsReusedAndRebuiltListByListWhenItsFileTemplateOrBlockChanges)
{
    index(AltEngine::NativeExcel);
    const auto first = index(AltEngine::NativeExcel);
    EXPECT_EQ(first.scanned, (std::array<bool, engine::kSummedKindCount>{}));
    ASSERT_TRUE(first.lists);
    EXPECT_EQ(listedCells(*first.lists).size(), inputCells().size());

    // A lost list or a moved block rebuilds that list; the digest, whose text stays the
    // same, is not written again.
    QFile::remove(file("retear_nx.idx"));
    const testfiles::FileIdentity digest = testfiles::identityOf(file("template_nx.md5"));
    auto again = index(AltEngine::NativeExcel);
    EXPECT_FALSE(again.scanned[kTBIndex]);
    EXPECT_TRUE(again.scanned[kREIndex]);
    EXPECT_FALSE(again.scanned[kNFIndex]);
    EXPECT_EQ(testfiles::identityOf(file("template_nx.md5")), digest);

    settings.sheet(model::SheetKind::TrialBalance).range.BY = 18;
    again = index(AltEngine::NativeExcel);
    EXPECT_TRUE(again.scanned[kTBIndex]);
    EXPECT_FALSE(again.scanned[kNFIndex]);
    EXPECT_FALSE(model::readTextLines(file("bal_nx.idx")).lines.contains(QStringLiteral("O19")));
    EXPECT_EQ(testfiles::identityOf(file("template_nx.md5")), digest);

    useTemplate(QStringLiteral("template2.xlsx"));
    again = index(AltEngine::NativeExcel);
    EXPECT_TRUE(again.scanned[kTBIndex] && again.scanned[kREIndex] && again.scanned[kNFIndex]);
    EXPECT_NE(testfiles::identityOf(file("template_nx.md5")), digest);
    EXPECT_EQ(model::readTextLines(file("template_nx.md5")).lines,
              QStringList{model::FileMD5(file("template.xlsx"))});
}

TEST_F(NativeIndex, EachEngineKeepsItsOwnCache)
{
    index(AltEngine::NativeExcel);
    const auto combined = index(AltEngine::Combined);
    EXPECT_TRUE(combined.scanned[kTBIndex]);
    EXPECT_TRUE(QFileInfo::exists(file("bal_nh.idx")));
    EXPECT_TRUE(QFileInfo::exists(file("template_nh.md5")));
    EXPECT_FALSE(index(AltEngine::Combined).scanned[kTBIndex]);
    EXPECT_FALSE(index(AltEngine::NativeExcel).scanned[kTBIndex]);
}

TEST_F(NativeIndex, AStoppedScanLeavesTheCacheAsItWas)
{
    index(AltEngine::NativeExcel);
    const QByteArray md5 = model::readTextLines(file("template_nx.md5")).lines.join(u'\n').toUtf8();
    useTemplate(QStringLiteral("template2.xlsx"));

    int cells = 0;
    const auto stopped = index(AltEngine::NativeExcel, [&] { return ++cells > 40; });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.lists);
    EXPECT_EQ(model::readTextLines(file("template_nx.md5")).lines.join(u'\n').toUtf8(), md5);
    // the next run finds the template changed and rebuilds every list
    const auto rebuilt = index(AltEngine::NativeExcel);
    EXPECT_TRUE(rebuilt.scanned[kTBIndex] && rebuilt.scanned[kREIndex] && rebuilt.scanned[kNFIndex]);
}

TEST_F(NativeIndex, MissingTemplateSheetEndsTheStepWithItsName)
{
    settings.sheet(model::SheetKind::Provisions).use = true;
    try {
        index(AltEngine::NativeExcel);
        FAIL() << "no error";
    } catch (const model::Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("В бланката липсва лист \"Provisions-2015\"."));
    }
}

// A cached list edited by hand to a line that is no cell stops the step naming the file.
TEST_F(NativeIndex, ABrokenLineInACachedListEndsTheStepNamingTheFile)
{
    index(AltEngine::NativeExcel);
    QStringList lines = model::readTextLines(file("bal_nx.idx")).lines;
    lines.append(QStringLiteral("O19x"));
    model::writeTextLines(file("bal_nx.idx"), lines, model::TextEncoding::Windows1251);
    try {
        index(AltEngine::NativeExcel);
        FAIL() << "no error";
    } catch (const model::Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Файл %1: Невалиден адрес на клетка: O19x").arg(file("bal_nx.idx")));
    }
}

// A run on another template that stops after its first list was rebuilt must not leave
// that list looking current: the next run on the first template scans it again.
TEST_F(NativeIndex, AListRebuiltForAnotherTemplateIsNotReusedAfterAStop)
{
    const model::SheetRange &tb = settings.sheet(model::SheetKind::TrialBalance).range;
    const int tbCells = (tb.BX - tb.TX + 1) * (tb.BY - tb.TY + 1);
    const std::pair<const char *, engine::IndexCache> caches[] = {{"bal.idx", engine::kMainIndexCache},
                                                                  {"bal_nx.idx", altVariant(AltEngine::NativeExcel).run.indexCache},
                                                                  {"bal_nh.idx", altVariant(AltEngine::Combined).run.indexCache}};
    for (const auto &[balFile, cache] : caches) {
        SCOPED_TRACE(balFile);
        useTemplate(QStringLiteral("template.xlsx"));
        const auto first = indexWith(cache);
        ASSERT_TRUE(first.lists);
        const QStringList original = model::readTextLines(file(balFile)).lines;

        useTemplate(QStringLiteral("template2.xlsx"));
        int cells = 0;
        const auto stopped = indexWith(cache, [&] { return ++cells > tbCells + 3; });
        ASSERT_TRUE(stopped.stopped);
        ASSERT_NE(model::readTextLines(file(balFile)).lines, original) << "the trial balance was rebuilt";

        useTemplate(QStringLiteral("template.xlsx"));
        const auto back = indexWith(cache);
        ASSERT_TRUE(back.lists);
        EXPECT_TRUE(back.scanned[kTBIndex]);
        EXPECT_EQ(model::readTextLines(file(balFile)).lines, original);
        EXPECT_EQ((*back.lists)[kTBIndex].size(), (*first.lists)[kTBIndex].size());
    }
}
