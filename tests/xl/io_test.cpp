#include "xl/core/error.h"
#include "xl/facade/io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "common/file_size_limit.h"
#include "common/small_disk.h"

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

// The message names the file (as messages show a name, cut in its middle when long) and,
// apart from what it quotes and the formats' names, holds no Latin letter: the system's
// English reason stays out.
bool inOwnWords(const std::string &message, const std::string &path)
{
    if (message.find("\"" + xl::shownName(path) + "\"") == std::string::npos)
        return false;
    std::string rest;
    bool quoted = false;
    for (char c : message) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted)
            rest += c;
    }
    for (const std::string word : {"Excel", "xlsx", "xls"}) {
        for (size_t at = rest.find(word); at != std::string::npos; at = rest.find(word))
            rest.erase(at, word.size());
    }
    return std::none_of(rest.begin(), rest.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Makes every further open fail as if the process held too many files, while it lives.
class OpenFileLimit {
public:
    OpenFileLimit()
    {
        getrlimit(RLIMIT_NOFILE, &m_before);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC); // the next open takes this number
        ::close(lowestFree);
        rlimit limited = m_before;
        limited.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &limited);
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &m_before); }
    OpenFileLimit(const OpenFileLimit &) = delete;
    OpenFileLimit &operator=(const OpenFileLimit &) = delete;

private:
    rlimit m_before{};
};

// What the system refuses reaches the user in the catalogue's words with the file named,
// never the system's English reason.
TEST(IoLoad, WhatTheSystemRefusesIsSaidInTheCataloguesWords)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("a.xlsx"), QByteArray::fromStdString(xl::writeXlsx(*smallBook())));
    QDir(dir.path()).mkdir("folder.xls");
    ASSERT_EQ(::mkfifo(dir.filePath("pipe.xls").toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.filePath("loop2.xlsx"), dir.filePath("loop1.xlsx")));
    ASSERT_TRUE(QFile::link(dir.filePath("loop1.xlsx"), dir.filePath("loop2.xlsx")));
    const std::string root = dir.path().toStdString();
    const struct Case {
        const char *what;
        std::string path;
        xl::Problem problem;
        bool fewerFiles = false;
    } cases[] = {
        {"missing", root + "/няма.xls", xl::Problem::FileNotFound},
        {"through a file", root + "/a.xlsx/b.xlsx", xl::Problem::FileNotFound},
        {"a folder", root + "/folder.xls", xl::Problem::FileIsFolder},
        {"a name longer than the system allows", root + "/" + std::string(300, 'x') + ".xlsx", xl::Problem::PathTooLong},
        {"a pipe, which would wait for a writer", root + "/pipe.xls", xl::Problem::NotRegularFile},
        {"links that lead round in a circle", root + "/loop1.xlsx", xl::Problem::LinkLoop},
        {"a device", "/dev/zero", xl::Problem::NotRegularFile},
        {"too many files open", root + "/a.xlsx", xl::Problem::TooManyOpenFiles, true},
    };
    for (const Case &c : cases) {
        try {
            std::optional<OpenFileLimit> limit;
            if (c.fewerFiles)
                limit.emplace();
            (void)xl::loadWorkbook(c.path);
            ADD_FAILURE() << c.what << ": read";
        } catch (const xl::Error &e) {
            EXPECT_EQ(e.problem(), c.problem) << c.what << ": " << e.what();
            EXPECT_EQ(e.place().file, c.path) << c.what;
            EXPECT_TRUE(inOwnWords(e.what(), c.path)) << c.what << ": " << e.what();
        }
    }
    EXPECT_EQ(xl::loadWorkbook(root + "/a.xlsx")->sheet(0).name(), "TRIAL-BALANCE"); // the limit is gone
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
            EXPECT_EQ(e.problem(), xl::Problem::FileTooLarge) << e.what();
            EXPECT_EQ(e.place().file, path.toStdString());
        }
        EXPECT_EQ(readFile(path), "old content") << name;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary left behind";
}

// A save the system refuses keeps the old file, names the new one and says why in the
// catalogue's words.
TEST(IoSave, WhatTheSystemRefusesIsSaidInTheCataloguesWords)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("taken.xlsx");
    const std::string root = dir.path().toStdString();
    const struct Case {
        const char *what;
        std::string path;
        xl::Problem problem;
        std::string detail;
    } cases[] = {
        {"a folder of that name", root + "/taken.xlsx", xl::Problem::SaveTargetIsFolder, ""},
        {"a name longer than the system allows", root + "/" + std::string(300, 'x') + ".xlsx", xl::Problem::PathTooLong, ""},
        {"a folder that is a file", root + "/f.xlsx/new.xlsx", xl::Problem::FolderMissing, root + "/f.xlsx"},
    };
    writeFile(dir.filePath("f.xlsx"), "old content");
    auto wb = smallBook();
    for (const Case &c : cases) {
        try {
            (void)xl::saveWorkbook(*wb, c.path);
            ADD_FAILURE() << c.what << ": saved";
        } catch (const xl::Error &e) {
            EXPECT_EQ(e.problem(), c.problem) << c.what << ": " << e.what();
            EXPECT_EQ(e.detail(), c.detail) << c.what;
            EXPECT_TRUE(inOwnWords(e.what(), c.path)) << c.what << ": " << e.what();
        }
    }
    EXPECT_TRUE(QFileInfo(dir.filePath("taken.xlsx")).isDir());
    EXPECT_EQ(readFile(dir.filePath("f.xlsx")), "old content");
}

// Qt looks for the old file after the system refused the new one, so the code the system
// gave (a read-only disk) was replaced by "no such file" and told as a missing folder.
TEST(IoSave, AReadOnlyDiskIsSaidAsSuch)
{
    const testfiles::SmallDisk disk("size=64k", MS_RDONLY);
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (it needs root)";
    const std::string path = disk.filePath("new.xls").toStdString();
    auto wb = smallBook();
    try {
        (void)xl::saveWorkbook(*wb, path);
        ADD_FAILURE() << "saved";
    } catch (const xl::Error &e) {
        EXPECT_EQ(e.problem(), xl::Problem::ReadOnlyDisk) << e.what();
        EXPECT_TRUE(inOwnWords(e.what(), path)) << e.what();
    }
}

namespace {

// The names in `folder` a mask of reports ("*.xls*") takes.
QStringList reportNamed(const QString &folder)
{
    return QDir(folder).entryList({"*.xls*"}, QDir::Files | QDir::System | QDir::Hidden);
}

} // namespace

// Whatever stands under the name is replaced by the new workbook, never followed or
// opened: a link had the save write into the file it points to, elsewhere. While the new
// content is written, nothing beside the target is named like a report (a killed save
// would leave it to be read as one).
TEST(IoSave, ALinkOrAPipeUnderTheNameIsReplacedNeverWrittenThrough)
{
    const struct Case {
        const char *what;
        void (*prepare)(const QString &target, const QString &outside);
    } cases[] = {
        {"a link to a file elsewhere", [](const QString &target, const QString &outside) {
             ASSERT_TRUE(QFile::link(outside, target));
         }},
        {"a dangling link", [](const QString &target, const QString &outside) {
             ASSERT_TRUE(QFile::link(outside + ".none", target));
         }},
        {"a named pipe", [](const QString &target, const QString &) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
         }},
    };
    auto wb = smallBook();
    for (const Case &c : cases) {
        for (const char *name : {"Result.xls", "Result.xlsx"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + name);
            QTemporaryDir dir;
            QDir(dir.path()).mkdir("out");
            const QString target = dir.filePath(QStringLiteral("out/") + name);
            const QString outside = dir.filePath("own.xls");
            writeFile(outside, "the user's own file");
            c.prepare(target, outside);
            QStringList namedWhileSaving;
            (void)xl::saveWorkbook(*wb, target.toStdString(), xl::FileFormat::FromExtension,
                                   [&] { namedWhileSaving = reportNamed(dir.filePath("out")); });
            EXPECT_EQ(namedWhileSaving, QStringList{name});
            EXPECT_EQ(readFile(outside), "the user's own file");
            const QFileInfo saved(target);
            EXPECT_TRUE(saved.isFile() && !saved.isSymLink());
            EXPECT_EQ(xl::loadWorkbook(target.toStdString())->value(0, 13, 14), xl::Value::num(1500.25));
            EXPECT_EQ(reportNamed(dir.filePath("out")), QStringList{name});
        }
    }
}
