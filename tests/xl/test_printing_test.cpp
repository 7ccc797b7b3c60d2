// The project's printers reach every test source without an include of its own: a failing
// comparison of texts shows the text (Cyrillic too), as a reader of the failure needs.

#include <gtest/gtest.h>

#include <QStringList>

TEST(TestPrinting, TextsShowAsTextInAFailure)
{
    EXPECT_EQ(::testing::PrintToString(QStringLiteral("Отчет")), "\"Отчет\"");
    EXPECT_EQ(::testing::PrintToString(QStringList{QStringLiteral("O K"), QStringLiteral("НЕРАВНЕНИЕ !")}),
              "{ \"O K\", \"НЕРАВНЕНИЕ !\" }");
}
