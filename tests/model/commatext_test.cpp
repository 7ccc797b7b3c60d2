#include "model/commatext.h"

#include <gtest/gtest.h>

using model::parseCommaText;
using model::toCommaText;

TEST(CommaText, ParsesAsTheCodeListsAreWritten)
{
    struct Case {
        const char *text;
        QStringList items;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"0101,0102 0103", {"0101", "0102", "0103"}},
        {" 1011 , 1012 ", {"1011", "1012"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"\"two words\",x", {"two words", "x"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"a,b\" c", {"a,b", "c"}},
        {"\"open", {"open"}},
        {"1\t2\n3", {"1", "2", "3"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseCommaText(QString::fromUtf8(c.text)), c.items) << c.text;
}

TEST(CommaText, WritingThenParsingGivesTheSameItems)
{
    const QList<QStringList> lists = {
        {"1011", "1012"},
        {"two words", "x,y", "q\"uote", QStringLiteral("Сметка")},
        {""},
        {},
    };
    for (const QStringList &items : lists)
        EXPECT_EQ(parseCommaText(toCommaText(items)), items) << toCommaText(items).toStdString();
    EXPECT_EQ(toCommaText({"1011", "1012", "a b"}), "1011,1012,\"a b\"");
}
