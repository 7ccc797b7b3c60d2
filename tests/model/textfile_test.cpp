// Line splitting shared by the text files and the INI files.
#include "common/bounded.h"
#include "common/file_size_limit.h"
#include "common/testfiles.h"
#include "model/error.h"
#include "model/textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>

namespace {

TEST(TextLines, EveryLineBreakKindAndTheLineEndsKept)
{
    struct Case {
        const char *text;
        std::vector<const char *> lines;
        std::vector<const char *> eols;
    } cases[] = {
        {"", {}, {}},
        {"one", {"one"}, {""}},
        {"one\r\n", {"one"}, {"\r\n"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}, {"\r\n", "\n", "\r", ""}},
        // LF CR is two breaks, CR LF one; empty lines count
        {"a\n\rb", {"a", "", "b"}, {"\n", "\r", ""}},
        {"\r\n\r\nx\n\n", {"", "", "x", ""}, {"\r\n", "\r\n", "\n", "\n"}},
        {"a\r", {"a"}, {"\r"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        const QString text = QString::fromUtf8(c.text);
        QStringList lines;
        for (const char *l : c.lines)
            lines.append(QString::fromUtf8(l));
        EXPECT_EQ(model::splitLines(text), lines);

        const std::vector<model::TextLine> withEnds = model::splitLinesWithEnds(text);
        ASSERT_EQ(withEnds.size(), c.lines.size());
        QString joined;
        for (size_t i = 0; i < withEnds.size(); ++i) {
            EXPECT_EQ(withEnds[i].text, lines[qsizetype(i)]);
            EXPECT_EQ(withEnds[i].eol, QString::fromUtf8(c.eols[i])) << i;
            joined += withEnds[i].text + withEnds[i].eol;
        }
        EXPECT_EQ(joined, text); // nothing lost: an INI file writes back byte for byte
    }
}

// A character Windows-1251 lacks was written as "?" and read back so: a file in that
// code page is not written then, naming the character; a Unicode file takes every one.
TEST(TextFiles, ACharacterTheCodePageLacksIsRefusedNeverWrittenAsAQuestionMark)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TSCheck.dat"));
    testfiles::writeAll(path, "old\r\n");
    const struct {
        QString text;
        QString character; // "" where Windows-1251 holds every one
    } cases[] = {
        {QStringLiteral("Тест ѝ"), QStringLiteral("ѝ")},
        {QStringLiteral("Café"), QStringLiteral("é")},
        {QStringLiteral("fü"), QStringLiteral("ü")},
        {QStringLiteral("знак 😀"), QStringLiteral("😀")}, // two UTF-16 units, named whole
        {QStringLiteral("Отчет № 5 – „краен“ €"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        try {
            model::writeTextLines(path, {c.text}, model::TextEncoding::Windows1251);
            EXPECT_TRUE(c.character.isEmpty()) << "written";
            EXPECT_EQ(model::readTextLines(path).lines, QStringList{c.text});
        } catch (const model::Error &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Файлът %1 не е записан: знакът „%2“ липсва в кодовата таблица "
                                                  "Windows-1251 на файла и би бил записан като „?“.")
                                       .arg(path, c.character));
            EXPECT_EQ(testfiles::readAll(path), QByteArray("old\r\n"));
        }
        model::writeTextLines(path, {c.text}, model::TextEncoding::Utf8Bom);
        EXPECT_EQ(model::readTextLines(path).lines, QStringList{c.text});
        testfiles::writeAll(path, "old\r\n");
    }
}

// Settings, period lists and presets are written whole or not at all: a write the system
// cuts short (a full disk) leaves the old file, never a cut one in its place.
TEST(TextFiles, AWriteCutShortKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tarsel.ini");
    model::writeFileBytes(path, "old=1\r\n");
    const QByteArray big(8 * 1024, 'x'); // within the file buffer: the cut shows only when it goes out
    {
        const testfiles::FileSizeLimit limit(1024);
        EXPECT_FALSE(model::saveFileWhole(path, big));
        EXPECT_THROW(model::writeFileBytes(path, big), model::Error);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("old=1\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"tarsel.ini"});
    file.close();
    EXPECT_TRUE(model::saveFileWhole(path, big));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), big);
}

// A copy reads its source as every file the user chose is read: a named pipe or a device
// where the file should be is refused at once, neither waited on nor read without end; and
// the copy takes the place of an old target only once it is whole.
TEST(TextFiles, ACopyTakesOnlyARegularFileAndReplacesTheTargetWhole)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("Отчет.xlsx"));
    const QString target = dir.filePath(QStringLiteral("копие.xlsx"));
    const QString pipe = dir.filePath(QStringLiteral("канал.xlsx"));
    const QByteArray big(8 * 1024, 'x'); // within the file buffer: the cut shows only when it goes out
    testfiles::writeAll(source, big);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    testfiles::writeAll(target, "old");

    const struct {
        const char *what;
        QString from;
    } refused[] = {
        {"a named pipe", pipe},
        {"a device", QStringLiteral("/dev/zero")},
        {"a folder", dir.path()},
        {"a missing file", dir.filePath(QStringLiteral("няма.xlsx"))},
    };
    for (const auto &c : refused) {
        bool copied = true;
        EXPECT_TRUE(testbounded::endsWithin([&] { copied = model::copyFileWhole(c.from, target); }, {pipe}, 5)) << c.what;
        EXPECT_FALSE(copied) << c.what;
        EXPECT_EQ(testfiles::readAll(target), QByteArray("old")) << c.what;
    }
    {
        const testfiles::FileSizeLimit limit(1024);
        EXPECT_FALSE(model::copyFileWhole(source, target)) << "a copy cut short";
    }
    EXPECT_EQ(testfiles::readAll(target), QByteArray("old"));

    EXPECT_TRUE(model::copyFileWhole(source, target));
    EXPECT_EQ(testfiles::readAll(target), big);
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::System);
    left.sort();
    QStringList expected{QStringLiteral("Отчет.xlsx"), QStringLiteral("копие.xlsx"), QStringLiteral("канал.xlsx")};
    expected.sort();
    EXPECT_EQ(left, expected) << "no half-written copy is left beside it";
}

} // namespace
