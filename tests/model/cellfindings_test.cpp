// The findings about one cell of a report, as the check, the consolidation and the
// comparison all give them.

#include "common/printing.h"
#include "model/cellfindings.h"
#include "xl/facade/io.h"
#include "xl/facade/reportcells.h"
#include "xl/xlsx/xlsx_zip.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using xl::automation::ReportCellReader;

// An .xlsx whose sheet holds 1.5 in E16 and a #NUM! error in E17, with the stored text
// of E16's number replaced by `storedNumber` ("1,5" as a hand-made file may hold it).
std::unique_ptr<xl::Workbook> bookWithStoredNumber(const std::string &storedNumber)
{
    xl::Workbook written;
    written.addSheet("TRIAL-BALANCE");
    written.setValue(0, 15, 4, xl::Value::num(1.5));
    written.setValue(0, 16, 4, xl::Value::err(xl::ErrorCode::Num));
    std::vector<std::pair<std::string, std::string>> parts;
    for (const auto &part : xl::zipUnpackAll(xl::writeXlsx(written)).parts) {
        std::string bytes(part.bytes());
        if (part.name == "xl/worksheets/sheet1.xml") {
            const size_t at = bytes.find("<v>1.5</v>");
            EXPECT_NE(at, std::string::npos) << bytes;
            if (at != std::string::npos)
                bytes.replace(at, 10, "<v>" + storedNumber + "</v>");
        }
        parts.emplace_back(part.name, bytes);
    }
    return xl::readXlsx(xl::zipWriteAll(parts));
}

// A number the file stored as a text that is none reads as #NUM!, but the file holds no
// #NUM! there: the finding says the stored number cannot be read, and a true #NUM! is
// still an error value.
TEST(CellFindings, ANumberStoredAsATextThatIsNoneIsNamedAsSuch)
{
    for (const std::string stored : {"1,5", "0x10", "NaN"}) {
        SCOPED_TRACE(stored);
        const auto book = bookWithStoredNumber(stored);
        const ReportCellReader cells(*book);
        EXPECT_EQ(model::amountFinding(cells.amount(0, {15, 4}), xl::CellAddr{15, 4}),
                  QStringLiteral("Числото, записано във файла в клетка $E$16, не може да бъде прочетено (прието за 0): "
                                 "файлът съдържа на негово място текст, който не е число."));
        EXPECT_EQ(model::amountFinding(cells.amount(0, {16, 4}), xl::CellAddr{16, 4}),
                  QStringLiteral("Грешна стойност в клетка $E$17: #NUM"));
    }
    // once the cell is given a value of its own, it is no unreadable number any more
    auto book = bookWithStoredNumber("1,5");
    book->setValue(0, 15, 4, xl::Value::err(xl::ErrorCode::Num));
    EXPECT_EQ(model::amountFinding(ReportCellReader(*book).amount(0, {15, 4}), xl::CellAddr{15, 4}),
              QStringLiteral("Грешна стойност в клетка $E$16: #NUM"));
}

// A value beyond the money type is shown with all its digits; an infinity or a NaN (a
// .xls may store either) in words, not as "inf" or "nan".
TEST(CellFindings, AValueOutOfRangeIsShownInWords)
{
    const struct {
        double value;
        const char *shown;
    } cases[] = {
        {1e20, "1e+20"},
        {-123456789012345678.0, "-1.2345678901234568e+17"},
        {std::numeric_limits<double>::infinity(), "безкрайност"},
        {-std::numeric_limits<double>::infinity(), "минус безкрайност"},
        {std::numeric_limits<double>::quiet_NaN(), "не е число"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(model::amountFinding(ReportCellReader::Amount{.outOfRange = c.value}, xl::CellAddr{14, 14}),
                  QStringLiteral("Стойност извън допустимия обхват в клетка $O$15: %1 (приета за 0)")
                      .arg(QString::fromUtf8(c.shown)));
    }
}

} // namespace
