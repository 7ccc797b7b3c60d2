// Line splitting shared by the text files and the INI files.
#include "model/textfile.h"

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

} // namespace
