#include "xl/error.h"
#include "xl/io.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/file_size_limit.h"

namespace {

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::unique_ptr<xl::Workbook> smallBook()
{
    auto wb = std::make_unique<xl::Workbook>();
    wb->addSheet("TRIAL-BALANCE");
    wb->setValue(0, 13, 14, xl::Value::num(1500.25));
    wb->setValue(0, 13, 1, xl::Value::str("Каса в лева"));
    return wb;
}

} // namespace

TEST(IoLoad, WhatIsNoWorkbookIsRefusedNamingTheFile)
{
    const std::string zip = [] {
        auto wb = smallBook();
        return xl::writeXlsx(*wb);
    }();
    struct Case { std::string bytes; std::string name; xl::Error::Kind kind; } cases[] = {
        {"", "empty.xls", xl::Error::Kind::NotAWorkbook},
        {"Това е текст, а не книга.", "text.xls", xl::Error::Kind::NotAWorkbook},
        {std::string("\x3C\x3Fxml version", 13), "data.xlsx", xl::Error::Kind::NotAWorkbook},
        {zip, "~$Община.xlsx", xl::Error::Kind::NotAWorkbook}, // an owner file, whatever it holds
    };
    for (const auto &c : cases) {
        try {
            xl::loadWorkbookFromBytes(c.bytes, c.name);
            ADD_FAILURE() << c.name << " was read";
        } catch (const xl::Error &e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name;
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("не е работна книга"), std::string::npos) << e.what();
        }
    }
}

TEST(IoLoad, DamagedPackagesGiveAnErrorNamingTheFile)
{
    auto wb = smallBook();
    const std::string zip = xl::writeXlsx(*wb);
    const std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00", 10);
    const std::string cases[] = {zip.substr(0, zip.size() / 2), zip.substr(0, 30), compound};
    for (const std::string &bytes : cases) {
        try {
            xl::loadWorkbookFromBytes(bytes, "/reports/Община Русе.xlsx");
            ADD_FAILURE() << "a damaged file of " << bytes.size() << " bytes was read";
        } catch (const xl::Error &e) {
            EXPECT_NE(std::string(e.what()).find("Община Русе.xlsx"), std::string::npos) << e.what();
        }
    }
}

TEST(IoLoad, MissingFilesAndFolders)
{
    QTemporaryDir dir;
    try {
        xl::loadWorkbook(dir.filePath("няма.xls").toStdString());
        ADD_FAILURE();
    } catch (const xl::Error &e) {
        EXPECT_EQ(e.kind(), xl::Error::Kind::Io);
        EXPECT_NE(std::string(e.what()).find("няма.xls"), std::string::npos);
    }
    QDir(dir.path()).mkdir("folder.xls");
    EXPECT_THROW(xl::loadWorkbook(dir.filePath("folder.xls").toStdString()), xl::Error);
}

TEST(IoSave, FormatFollowsTheExtensionAndReadsBack)
{
    QTemporaryDir dir;
    const QByteArray compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    struct Case { const char *name; bool isCompound; } cases[] = {
        {"a.xls", true}, {"b.XLS", true}, {"c.xlsx", false}, {"d.xlsm", false}, {"e.dat", false},
    };
    for (const auto &c : cases) {
        auto wb = smallBook();
        const QString path = dir.filePath(c.name);
        (void)xl::saveWorkbook(*wb, path.toStdString());
        const QByteArray bytes = readFile(path);
        EXPECT_EQ(bytes.startsWith(compound), c.isCompound) << c.name;
        EXPECT_EQ(bytes.startsWith("PK"), !c.isCompound) << c.name;
    }
    auto back = xl::loadWorkbook(dir.filePath("c.xlsx").toStdString());
    EXPECT_EQ(back->value(0, 13, 14), xl::Value::num(1500.25));
    EXPECT_EQ(back->value(0, 13, 1), xl::Value::str("Каса в лева"));
    auto d = xl::loadWorkbook(dir.filePath("e.dat").toStdString()); // the content decides, not the name
    EXPECT_EQ(d->sheet(0).name(), "TRIAL-BALANCE");
}

TEST(IoSave, SavedFormulasCarryFreshResults)
{
    QTemporaryDir dir;
    auto wb = smallBook();
    wb->setFormula(0, 14, 14, "O14*2");
    ASSERT_TRUE(wb->needsRecalc);
    const std::string path = dir.filePath("f.xlsx").toStdString();
    (void)xl::saveWorkbook(*wb, path);
    EXPECT_FALSE(wb->needsRecalc);
    auto back = xl::loadWorkbook(path);
    EXPECT_EQ(back->value(0, 14, 14), xl::Value::num(3000.5)); // the cached result, read without recalculating
    EXPECT_EQ(back->formulaText(0, 14, 14), "O14*2");
}

TEST(IoSave, AFailedSaveLeavesTheOldFileAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.xlsx");
    writeFile(path, "old content");
    xl::Workbook noSheets; // no writer can save a workbook without a sheet
    for (xl::FileFormat format : {xl::FileFormat::Xlsx, xl::FileFormat::Biff8}) {
        try {
            (void)xl::saveWorkbook(noSheets, path.toStdString(), format);
            ADD_FAILURE() << "saved";
        } catch (const xl::Error &e) {
            EXPECT_NE(std::string(e.what()).find("out.xlsx"), std::string::npos) << e.what();
        }
        EXPECT_EQ(readFile(path), "old content");
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.xlsx"}); // no temporary left behind
    auto wb = smallBook();
    EXPECT_THROW(xl::saveWorkbook(*wb, dir.filePath("missing/out.xlsx").toStdString()), xl::Error);
}

// The system refuses the rest of the file once it is partly written (a full disk): the
// save fails and the old file stays whole, though the file library's commit alone would
// put the cut file in its place.
TEST(IoSave, ASaveTheSystemCutsShortFailsAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    auto wb = smallBook();
    for (const char *name : {"cut.xlsx", "cut.xls"}) {
        const QString path = dir.filePath(name);
        writeFile(path, "old content");
        try {
            const testfiles::FileSizeLimit limit(1024);
            (void)xl::saveWorkbook(*wb, path.toStdString());
            ADD_FAILURE() << name << ": saved past the limit";
        } catch (const xl::Error &e) {
            EXPECT_EQ(e.problem(), xl::Problem::FileCannotWrite) << e.what();
            EXPECT_EQ(e.place().file, path.toStdString());
        }
        EXPECT_EQ(readFile(path), "old content") << name;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary left behind";
}
