// Writing an output sheet: report names relative to the report folder, sheet names that
// Excel would refuse or that collide, and apostrophes in links and formulas.
#include "sheets/outputsheet.h"

#include <gtest/gtest.h>

namespace {

TEST(OutputSheet, RelativeReportNames)
{
    const struct {
        const char *forms;
        const char *file;
        const char *shown;
    } cases[] = {
        {"/data/Отчети/", "/data/Отчети/a.xls", "a.xls"},
        {"/data/Отчети/", "/data/Отчети/Север/Юг/a.xls", "Север/Юг/a.xls"},
        {"/data/Отчети/2015/", "/data/Отчети/a.xls", "../a.xls"},
        {"/data/Отчети/2015/", "/data/Други/b.xlsx", "../../Други/b.xlsx"},
        {"/data/Отчети/", "/home/x/c.xls", "../../home/x/c.xls"},
        {"/data/Отчети", "/data/Отчети/a.xls", "a.xls"},      // no closing delimiter
        {"/data/Отчети/", "/data/ОтчетиX/a.xls", "../ОтчетиX/a.xls"}, // a name that only begins the same
        {"/data/отчети/", "/data/Отчети/a.xls", "../Отчети/a.xls"}, // letter case counts on this system
        {"", "/data/Отчети/a.xls", "/data/Отчети/a.xls"},
        {"/data/Отчети/", "a.xls", "a.xls"},                   // no folder at all: nothing to drop
    };
    for (const auto &c : cases)
        EXPECT_EQ(sheets::relativeReportName(QString::fromUtf8(c.forms), QString::fromUtf8(c.file)),
                  QString::fromUtf8(c.shown))
            << c.forms << " + " << c.file;
}

TEST(OutputSheet, SheetNamesThatWouldBeRefused)
{
    const QString longCode = QStringLiteral("123456789012345678901234");
    const struct {
        QStringList taken;
        QString wanted;
        QString named;
    } cases[] = {
        {{}, "Сметка 6010", "Сметка 6010"},
        {{}, "Сметка 60/1:0", "Сметка 60_1_0"},
        {{}, "Сметка " + longCode + "AB", "Сметка " + longCode},
        {{"Сметка " + longCode}, "Сметка " + longCode + "AB", "Сметка " + longCode.left(20) + " (2)"},
        {{"Сметка abc"}, "Сметка ABC", "Сметка ABC (2)"},
        {{"Сметка abc", "Сметка ABC (2)"}, "Сметка Abc", "Сметка Abc (3)"},
        {{}, "Сметка 6010'", "Сметка 6010_"},
        {{}, "'6010", "_6010"},
        {{}, "Сметка 60'10", "Сметка 60'10"},
        {{}, "Sheet1", "Sheet1"}, // the sheet keeps the name it has
    };
    for (const auto &c : cases) {
        xl::automation::ExcelApplication app;
        xl::automation::ExcelWorkbook book = app.Workbooks().Add();
        for (const QString &name : c.taken)
            book.Worksheets().Add().setName(name);
        xl::automation::ExcelWorksheet sheet = book.Worksheets()(QStringLiteral("Sheet1"));
        EXPECT_EQ(sheets::setUniqueSheetName(sheet, c.wanted), c.named) << c.wanted.toStdString();
        EXPECT_EQ(sheet.Name(), c.named);
        EXPECT_LE(sheet.Name().size(), 31);
    }
}

TEST(OutputSheet, QuotedSheetNames)
{
    EXPECT_EQ(sheets::quotedSheetName(QStringLiteral("Сметка 6010")), QStringLiteral("'Сметка 6010'"));
    EXPECT_EQ(sheets::quotedSheetName(QStringLiteral("Сметка 60'10")), QStringLiteral("'Сметка 60''10'"));
}

} // namespace
