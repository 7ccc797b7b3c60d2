#include "xl/core/numfmt.h"

#include <gtest/gtest.h>

using namespace xl;

TEST(NumberFormat, ShowsNumbersAsTheCodeSays)
{
    const struct {
        double value;
        const char *code;
        const char *expected;
    } cases[] = {
        {0, "General", "0"},
        {1234.5, "General", "1234.5"},
        {-1234.5, "General", "-1234.5"},
        {1.0 / 3, "General", "0.333333333"},
        {2.0 / 3, "General", "0.666666667"},
        {123456789012.0, "General", "1.23457E+11"},
        {12345678901.0, "General", "12345678901"},
        {0.0001, "General", "0.0001"},
        {0.000012345678, "General", "1.23457E-05"},
        {1e-20, "General", "1E-20"},
        {0.1 + 0.2, "General", "0.3"},
        {1234.5678, "0", "1235"},
        {2.5, "0", "3"},
        {-2.5, "0", "-3"},
        {2.675, "0.00", "2.68"},
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {-1234567.891, "#,##0", "-1,234,568"},
        {999.999, "#,##0.00", "1,000.00"},
        {1234567.891, "# ##0", "1 234 568"},
        {1234567.891, "# ##0,00", "1 234 567,89"},
        {-1234.5, "# ##0,00", "-1 234,50"},
        {0.5, "#.##", ".5"},
        {12.3, "0.0#", "12.3"},
        {12.345, "0.0#", "12.35"},
        {0.256, "0%", "26%"},
        {0.256, "0.00%", "25.60%"},
        {12345.678, "0.00E+00", "1.23E+04"},
        {0.00012345, "0.00E+00", "1.23E-04"},
        {0, "0.00E+00", "0.00E+00"},
        {1234567, "#,##0,", "1,235"},
        {5, "0.00;(0.00)", "5.00"},
        {-5, "0.00;(0.00)", "(5.00)"},
        {0, "0.00;(0.00);\"нула\"", "нула"},
        {-5, "0.00;[Red]-0.00", "-5.00"},
        {-5, "[Red]0.00", "-5.00"},
        {1500.25, "#,##0.00 \"лв.\"", "1,500.25 лв."},
        {1500.25, "[$€-2] #,##0.00", "€ 1,500.25"},
        {-0.001, "0.00", "0.00"},
        {42, "\"Total: \"0", "Total: 42"},
        {42, "0_);(0)", "42 "},
        {41640, "dd.mm.yyyy", "01.01.2014"},
        {41640, "d-mmm-yy", "1-Jan-14"},
        {41640.5, "yyyy-mm-dd hh:mm:ss", "2014-01-01 12:00:00"},
        {0.75, "h:mm", "18:00"},
        {0.75, "h:mm AM/PM", "6:00 PM"},
        {1.5, "[h]:mm", "36:00"},
        {60, "dd.mm.yyyy", "29.02.1900"},
        {61, "dd.mm.yyyy", "01.03.1900"},
        {1, "dddd d mmmm yyyy", "Sunday 1 January 1900"},
        {45000, "mmmm", "March"},
        {1234.5, "@", "1234.5"},
        {0, "0.00;-0.00;", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatNumber(c.value, c.code), c.expected) << c.code << " " << c.value;
    EXPECT_EQ(formatNumber(0, "dd.mm.yyyy", true), "01.01.1904");
}

TEST(NumberFormat, IsoDates)
{
    EXPECT_EQ(serialToIsoDate(41640), "2014-01-01");
    EXPECT_EQ(serialToIsoDate(41640.75), "2014-01-01T18:00:00");
    EXPECT_EQ(serialToIsoDate(1), "1900-01-01");
    EXPECT_EQ(serialToIsoDate(59), "1900-02-28");
    EXPECT_EQ(serialToIsoDate(61), "1900-03-01");
    EXPECT_EQ(serialToIsoDate(0.99999999), "1900-01-01"); // rounds up to midnight of the next day
    EXPECT_EQ(serialToIsoDate(0, true), "1904-01-01");
}
