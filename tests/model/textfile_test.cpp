// Line splitting shared by the text files and the INI files.
#include "common/file_size_limit.h"
#include "model/error.h"
#include "model/textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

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

} // namespace
