#include "xl/money.h"

#include <gtest/gtest.h>

using xl::Money;

TEST(Money, FromDoubleRoundsHalfToEvenAtTheFourthDecimal)
{
    struct Case { double in; int64_t raw; } cases[] = {
        {1.23456, 12346}, {0.03125, 312}, {0.09375, 938}, {-0.03125, -312}, {2.5, 25000},
        {1234567.891, 12345678910}, {-0.0001, -1}, {0.1 + 0.2, 3000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Money::fromDouble(c.in)->raw(), c.raw) << c.in;
    EXPECT_FALSE(Money::fromDouble(1e300));
    EXPECT_FALSE(Money::fromDouble(std::numeric_limits<double>::quiet_NaN()));
}

TEST(Money, AdditionIsExactWhereDoublesDrift)
{
    Money sum;
    for (int i = 0; i < 1000; ++i)
        sum += *Money::fromDouble(0.1);
    EXPECT_EQ(sum, Money::fromUnits(100));
}

TEST(Money, TextForms)
{
    EXPECT_EQ(Money::fromRaw(12345000).toString(), "1234.5");
    EXPECT_EQ(Money::fromRaw(-1).toString(), "-0.0001");
    EXPECT_EQ(Money().toString(), "0");
    EXPECT_EQ(Money::fromRaw(12345).toFixed(2), "1.23");
    EXPECT_EQ(Money::fromRaw(-12350).toFixed(2), "-1.24");
    EXPECT_EQ(Money::fromRaw(INT64_MIN).toString(), "-922337203685477.5808");
}

TEST(Money, Parse)
{
    EXPECT_EQ(Money::parse("1500.25")->raw(), 15002500);
    EXPECT_EQ(Money::parse("12,5")->raw(), 125000);
    EXPECT_EQ(Money::parse("-0.00005")->raw(), 0);
    EXPECT_EQ(Money::parse("0.00015")->raw(), 2);
    EXPECT_EQ(Money::parse("922337203685477.5807")->raw(), INT64_MAX);
    for (const char *bad : {"", "abc", "1.2.3", "1 000", "922337203685478", "-"})
        EXPECT_FALSE(Money::parse(bad)) << bad;
}

TEST(Money, ZeroToCent)
{
    EXPECT_TRUE(Money::parse("0.005")->isZeroToCent());
    EXPECT_TRUE(Money::parse("-0.005")->isZeroToCent());
    EXPECT_FALSE(Money::parse("0.0051")->isZeroToCent());
}
