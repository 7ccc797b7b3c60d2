// Our .xlsx writer read back by our reader: values at the edges of what the format holds,
// merged styles, the selection, and the package's content types.

#include "xlsx_fixture.h"
#include "xl/core/text_join.h"

#include "xl/facade/io.h"
#include "xl/formula/formula.h"
#include "xl/xlsx/xlsx_zip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace {

using xl::Value;

std::map<std::string, std::string> partsOf(const std::string &zip)
{
    std::map<std::string, std::string> parts;
    for (auto &e : xlsx_test::zipReadAll(zip))
        parts[e.name] = std::move(e.data);
    return parts;
}

size_t count(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
        ++n;
    return n;
}

TEST(XlsxWriter, ValuesReadBackAsWrittenOrAsTheFormatCanHoldThem)
{
    std::string tooLong;
    for (int i = 0; i < 40000; ++i)
        tooLong += "ж";
    const struct {
        const char *what;
        Value written;
        Value read;
    } cases[] = {
        {"shortest round trip", Value::num(0.1 + 0.2), Value::num(0.1 + 0.2)},
        {"tiny", Value::num(-1e-300), Value::num(-1e-300)},
        {"huge", Value::num(1.7976931348623157e308), Value::num(1.7976931348623157e308)},
        {"amount", Value::num(123456789012.3456), Value::num(123456789012.3456)},
        {"negative zero", Value::num(-0.0), Value::num(0)},
        {"not a number", Value::num(std::numeric_limits<double>::quiet_NaN()), Value::err(xl::ErrorCode::Num)},
        {"infinity", Value::num(std::numeric_limits<double>::infinity()), Value::err(xl::ErrorCode::Num)},
        {"markup", Value::str("<a href=\"x\">&amp;</a>"), Value::str("<a href=\"x\">&amp;</a>")},
        {"escape look-alike", Value::str("_x000D_ and _x0041_"), Value::str("_x000D_ and _x0041_")},
        {"control characters dropped", Value::str(std::string("a\x01\x02" "b\x1F", 5)), Value::str("ab")},
        {"tabs and line breaks kept", Value::str("a\tb\r\nc"), Value::str("a\tb\r\nc")},
        {"surrounding spaces kept", Value::str("  x  "), Value::str("  x  ")},
        {"broken UTF-8 dropped", Value::str("ok\xC3(\xFF"), Value::str("ok(")},
        {"cut at 32767 characters", Value::str(tooLong), Value::str(tooLong.substr(0, 32767 * 2))},
        {"Boolean", Value::boolean(true), Value::boolean(true)},
        {"error", Value::err(xl::ErrorCode::Name), Value::err(xl::ErrorCode::Name)},
        {"our own circular error", Value::err(xl::ErrorCode::Circular), Value::err(xl::ErrorCode::Value)},
    };
    xl::Workbook wb;
    wb.addSheet("S");
    for (size_t i = 0; i < std::size(cases); ++i) {
        wb.setValue(0, static_cast<int32_t>(i), 0, cases[i].written);
        // the same value as the cached result of a formula
        wb.setFormula(0, static_cast<int32_t>(i), 1, xl::joined({"A", std::to_string(i + 1)}));
        xl::Cell &c = wb.sheet(0).at(static_cast<int32_t>(i), 1);
        const xl::Cell &a = *wb.sheet(0).find(static_cast<int32_t>(i), 0);
        c.kind = a.kind;
        c.number = a.number;
        c.text = a.text;
        c.error = a.error;
    }
    const std::string lookAlikeFormula = "\"_x0041_ <&>\"&A1";
    wb.setFormula(0, 100, 0, lookAlikeFormula);
    const auto back = xl::readXlsx(xl::writeXlsx(wb));
    EXPECT_EQ(back->formulaText(0, 100, 0), lookAlikeFormula);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(back->value(0, static_cast<int32_t>(i), 0), cases[i].read);
        EXPECT_EQ(back->value(0, static_cast<int32_t>(i), 1), cases[i].read);
        EXPECT_EQ(back->formulaText(0, static_cast<int32_t>(i), 1), xl::joined({"A", std::to_string(i + 1)}));
    }
}

TEST(XlsxWriter, RowAndColumnPropertiesRoundTrip)
{
    xl::Workbook wb;
    xl::Sheet &s = wb.addSheet("S");
    wb.setValue(0, 0, 0, Value::num(1));
    wb.setValue(0, 4, 1, Value::num(2));
    xl::RowInfo tall;
    tall.height = 20.25;
    tall.customHeight = true;
    s.rowInfo[2] = tall; // a row with properties and no cells between rows with cells
    xl::RowInfo hidden;
    hidden.hidden = true;
    s.rowInfo[9] = hidden; // and one after the last row with cells
    s.defaultColumnWidth = 12;
    s.setColumnWidth(1, 3, 25.5);
    xl::ColumnInfo hiddenColumn;
    hiddenColumn.first = hiddenColumn.last = 6;
    hiddenColumn.hidden = true;
    s.columns.push_back(hiddenColumn);

    const std::string out = xl::writeXlsx(wb);
    EXPECT_EQ(count(partsOf(out).at("xl/worksheets/sheet1.xml"), "<row "), 4u);
    const auto back = xl::readXlsx(out);
    const xl::Sheet &b = back->sheet(0);
    ASSERT_EQ(b.rowInfo.size(), 2u);
    ASSERT_NE(b.rowInfo.find(2), nullptr);
    EXPECT_EQ(b.rowInfo.find(2)->height, 20.25);
    EXPECT_TRUE(b.rowInfo.find(2)->customHeight);
    ASSERT_NE(b.rowInfo.find(9), nullptr);
    EXPECT_TRUE(b.rowInfo.find(9)->hidden);
    EXPECT_EQ(back->value(0, 4, 1), Value::num(2));
    EXPECT_DOUBLE_EQ(b.defaultColumnWidth, 12);
    EXPECT_DOUBLE_EQ(b.columnWidth(0), 12);
    for (int32_t col : {1, 2, 3})
        EXPECT_DOUBLE_EQ(b.columnWidth(col), 25.5);
    ASSERT_NE(b.columnInfo(6), nullptr);
    EXPECT_TRUE(b.columnInfo(6)->hidden);
}

TEST(XlsxWriter, EqualStylesAreWrittenOnce)
{
    xl::Workbook wb;
    wb.addSheet("S");
    xl::Font bold;
    bold.bold = true;
    // equal fonts and formats at different indices, as a template and later edits leave them
    wb.fonts.push_back(bold);
    wb.fonts.push_back(bold);
    wb.numFmts[170] = "0.000";
    wb.numFmts[171] = "0.000";
    for (uint32_t font : {1u, 2u}) {
        for (uint32_t numFmt : {170u, 171u}) {
            xl::CellFormat f;
            f.font = font;
            f.numFmt = numFmt;
            f.locked = false;
            wb.formats.push_back(f);
        }
    }
    for (int32_t i = 0; i < 4; ++i) {
        wb.setValue(0, i, 0, Value::num(i));
        wb.sheet(0).at(i, 0).format = static_cast<uint32_t>(i + 1);
    }
    const std::string out = xl::writeXlsx(wb);
    const std::string styles = partsOf(out).at("xl/styles.xml");
    EXPECT_EQ(count(styles, "<b/>"), 1u);
    EXPECT_EQ(count(styles, "formatCode=\"0.000\""), 1u);
    EXPECT_EQ(count(styles, "locked=\"0\""), 1u);
    const auto back = xl::readXlsx(out);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const xl::CellFormat &f = back->formats.at(back->sheet(0).find(i, 0)->format);
        EXPECT_TRUE(back->fonts.at(f.font).bold);
        EXPECT_EQ(back->numFmtCode(f.numFmt), "0.000");
        EXPECT_FALSE(f.locked);
    }
}

TEST(XlsxWriter, SelectionAndActiveSheetFollowTheModel)
{
    auto wb = xl::readXlsx(xlsx_test::excelStylePackage(false));
    wb->sheet(0).activeCell = *xl::parseA1("E5");
    wb->sheet(0).selected = false;
    wb->sheet(1).selected = true;
    wb->activeSheet = 1;
    const auto back = xl::readXlsx(xl::writeXlsx(*wb));
    EXPECT_EQ(back->sheet(0).activeCell, *xl::parseA1("E5"));
    EXPECT_FALSE(back->sheet(0).selected);
    EXPECT_TRUE(back->sheet(1).selected);
    EXPECT_EQ(back->activeSheet, 1);
    // the frozen pane of the template survives the new selection
    EXPECT_NE(partsOf(xl::writeXlsx(*wb)).at("xl/worksheets/sheet1.xml").find("state=\"frozen\""), std::string::npos);
}

TEST(XlsxWriter, MacroProjectKeptOnlyInMacroEnabledPackages)
{
    auto entries = xlsx_test::zipReadAll(xlsx_test::excelStylePackage(false));
    std::vector<std::pair<std::string, std::string>> parts;
    for (auto &e : entries) {
        if (e.name == "[Content_Types].xml") {
            e.data.replace(e.data.find("</Types>"), 8,
                           "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
                           "<Override PartName=\"/xl/vbaProject.bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/></Types>");
        } else if (e.name == "xl/_rels/workbook.xml.rels") {
            e.data.replace(e.data.find("</Relationships>"), 16,
                           "<Relationship Id=\"rId9\" Type=\"http://schemas.microsoft.com/office/2006/relationships/vbaProject\" "
                           "Target=\"vbaProject.bin\"/></Relationships>");
        }
        parts.emplace_back(e.name, e.data);
    }
    parts.emplace_back("xl/vbaProject.bin", std::string("VBA\0project", 11));
    const auto wb = xl::readXlsx(xl::zipWriteAll(parts));

    const auto macro = partsOf(xl::writeXlsx(*wb, true));
    EXPECT_EQ(macro.at("xl/vbaProject.bin"), std::string("VBA\0project", 11));
    EXPECT_NE(macro.at("[Content_Types].xml").find("application/vnd.ms-excel.sheet.macroEnabled.main+xml"),
              std::string::npos);
    EXPECT_NE(macro.at("xl/_rels/workbook.xml.rels").find("vbaProject.bin"), std::string::npos);

    const auto plain = partsOf(xl::writeXlsx(*wb, false));
    EXPECT_EQ(plain.count("xl/vbaProject.bin"), 0u);
    EXPECT_EQ(plain.at("xl/_rels/workbook.xml.rels").find("vbaProject"), std::string::npos);
    EXPECT_NE(plain.at("[Content_Types].xml").find("spreadsheetml.sheet.main+xml"), std::string::npos);
}

TEST(XlsxWriter, RenamedAndAddedSheetsKeepTheirKeptParts)
{
    auto wb = xl::readXlsx(xlsx_test::excelStylePackage(false));
    wb->sheet(0).setNameUnchecked("Нов лист");
    wb->addSheet("Added", 0);
    wb->setValue(0, 0, 0, Value::str("x"));
    const std::string out = xl::writeXlsx(*wb);
    const auto back = xl::readXlsx(out);
    ASSERT_EQ(back->sheetCount(), 3);
    EXPECT_EQ(back->sheet(0).name(), "Added");
    EXPECT_EQ(back->sheet(1).name(), "Нов лист");
    EXPECT_EQ(back->value(1, 0, 2), Value::num(1.5));
    EXPECT_EQ(back->sheet(1).hyperlinks.size(), 2u);
    // the printer settings still belong to the renamed sheet, now the second file
    const auto parts = partsOf(out);
    EXPECT_NE(parts.at("xl/worksheets/_rels/sheet2.xml.rels").find("printerSettings1.bin"), std::string::npos);
    EXPECT_EQ(parts.count("xl/worksheets/_rels/sheet1.xml.rels"), 0u);
}

} // namespace

// A formula whose functions have no "_xlfn." prefix in the model (read from .xls, typed by
// the user) is written with it where Excel writes it, or Excel shows #NAME?: not on the
// functions of Excel 2007 and of the format's own list, not twice, not inside text or a
// quoted sheet name; the reader gives back the prefixed text, which computes alike.
TEST(XlsxWriter, NewerFunctionsAreWrittenWithTheirFilePrefix)
{
    xl::Workbook wb;
    wb.addSheet("S");
    wb.addSheet("XMATCH(1");
    wb.setValue(0, 0, 0, Value::num(5));
    wb.setValue(0, 1, 0, Value::num(7));
    const std::pair<const char *, const char *> cases[] = {
        {"XLOOKUP(7,A1:A2,A1:A2)+IFERROR(1/0,2)", "_xlfn.XLOOKUP(7,A1:A2,A1:A2)+IFERROR(1/0,2)"},
        {"_xlfn.IFNA(xmatch(5,A1:A2),0)", "_xlfn.IFNA(_xlfn.xmatch(5,A1:A2),0)"},
        {"\"AGGREGATE(\"&NETWORKDAYS.INTL(1,9)&'XMATCH(1'!A1", "\"AGGREGATE(\"&NETWORKDAYS.INTL(1,9)&'XMATCH(1'!A1"},
        {"XNPV(0.1,A1:A2,A1:A2)+CEILING.PRECISE(1.5)+ISO.CEILING(2.5)", "XNPV(0.1,A1:A2,A1:A2)+_xlfn.CEILING.PRECISE(1.5)+ISO.CEILING(2.5)"},
    };
    for (int i = 0; i < int(std::size(cases)); ++i)
        wb.setFormula(0, i, 1, cases[i].first);
    xl::recalculate(wb);
    const std::string out = xl::writeXlsx(wb);
    auto back = xl::readXlsx(out);
    ASSERT_TRUE(back);
    xl::recalculate(*back);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        EXPECT_EQ(back->formulaText(0, i, 1), cases[i].second);
        EXPECT_EQ(back->value(0, i, 1), wb.value(0, i, 1)) << cases[i].first;
        EXPECT_FALSE(wb.value(0, i, 1).isError()) << cases[i].first;
    }
}
