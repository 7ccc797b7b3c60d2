// Column records split where a width or a column format changes part of them.
#include "xl/core/workbook.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// "first-last:width:format/hidden" per record, e.g. "2-4:10:7/h".
std::string describe(const std::vector<xl::ColumnInfo> &columns)
{
    std::ostringstream out;
    for (const xl::ColumnInfo &c : columns) {
        out << (out.tellp() > 0 ? " " : "") << c.first << '-' << c.last << ':' << c.width
            << (c.customWidth ? "c" : "") << ':' << c.format << (c.hidden ? "/h" : "");
    }
    return out.str();
}

xl::ColumnInfo column(int32_t first, int32_t last, double width, int32_t format, bool hidden = false)
{
    xl::ColumnInfo c;
    c.first = first;
    c.last = last;
    c.width = width;
    c.customWidth = width >= 0;
    c.format = format;
    c.hidden = hidden;
    return c;
}

struct Case {
    const char *what;
    std::vector<xl::ColumnInfo> before;
    int32_t first, last;
    const char *isolated;  // after isolateColumns(first, last)
    const char *widthSet;  // after setColumnWidth(first, last, 5)
};

TEST(SheetColumns, SplitKeepingWhatEachPartHad)
{
    const Case cases[] = {
        {"no records yet", {}, 2, 4, "2-4:-1:-1", "2-4:5c:-1"},
        {"inside one record",
         {column(0, 9, 12, 3, true)},
         2, 4,
         "0-1:12c:3/h 2-4:12c:3/h 5-9:12c:3/h",
         "0-1:12c:3/h 2-4:5c:3/h 5-9:12c:3/h"},
        {"gaps around and between records",
         {column(1, 2, 12, 3), column(5, 5, 8, -1), column(9, 12, 20, 4)},
         0, 10,
         "0-0:-1:-1 1-2:12c:3 3-4:-1:-1 5-5:8c:-1 6-8:-1:-1 9-10:20c:4 11-12:20c:4",
         "0-0:5c:-1 1-2:5c:3 3-4:5c:-1 5-5:5c:-1 6-8:5c:-1 9-10:5c:4 11-12:20c:4"},
        {"records before and after stay whole",
         {column(0, 1, 12, 3), column(8, 9, 20, 4)},
         3, 5,
         "0-1:12c:3 3-5:-1:-1 8-9:20c:4",
         "0-1:12c:3 3-5:5c:-1 8-9:20c:4"},
        {"exactly one record", {column(3, 5, 12, 3)}, 3, 5, "3-5:12c:3", "3-5:5c:3"},
        {"the last column of a record",
         {column(0, 3, 12, 3)},
         3, 3,
         "0-2:12c:3 3-3:12c:3",
         "0-2:12c:3 3-3:5c:3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        xl::Sheet isolated("S");
        isolated.columns = c.before;
        isolated.isolateColumns(c.first, c.last);
        EXPECT_EQ(describe(isolated.columns), c.isolated);

        xl::Sheet widened("S");
        widened.columns = c.before;
        widened.setColumnWidth(c.first, c.last, 5);
        EXPECT_EQ(describe(widened.columns), c.widthSet);
        for (int32_t col = c.first; col <= c.last; ++col)
            EXPECT_EQ(widened.columnWidth(col), 5) << col;
    }
}

} // namespace
