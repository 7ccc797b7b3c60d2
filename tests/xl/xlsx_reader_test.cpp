// Reading .xlsx packages as Excel writes them: shared and array formulas, rich and
// inline strings, cells without addresses, prefixed namespaces, and what the model does
// not interpret kept for writing back.

#include "xl/core/error.h"
#include "xl/facade/io.h"
#include "xl/xlsx/xlsx_extras.h"
#include "xl/xlsx/xlsx_zip.h"

#include "xlsx_fixture.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <map>

namespace {

using xl::CellKind;
using xl::Value;
using namespace xlsx_test;

std::map<std::string, std::string> partsOf(const std::string &zip)
{
    std::map<std::string, std::string> parts;
    for (auto &e : xlsx_test::zipReadAll(zip))
        parts[e.name] = std::move(e.data);
    return parts;
}

// Everything the Excel-style fixture holds, checked on a workbook read from it directly
// or after our writer saved it.
void expectFixtureContent(const xl::Workbook &wb)
{
    ASSERT_EQ(wb.sheetCount(), 2);
    EXPECT_EQ(wb.sheet(0).name(), "Данни и 'цитат'");
    EXPECT_EQ(wb.sheet(1).name(), "Скрит");
    EXPECT_EQ(wb.sheet(1).visibility, xl::Sheet::Visibility::Hidden);
    EXPECT_EQ(wb.activeSheet, 1);

    struct Expected {
        const char *cell;
        Value value;
        const char *formula;
    };
    const Expected cells[] = {
        {"A1", Value::str("Текст"), ""},
        {"B1", Value::str("Bold part"), ""},
        {"C1", Value::num(1.5), ""},
        {"D1", Value::boolean(true), ""},
        {"E1", Value::err(xl::ErrorCode::Div0), ""},
        {"A2", Value::num(4.5), "C1*2+$C$1"},
        {"A3", Value::num(1.5), "C2*2+$C$1"},
        {"A4", Value::num(1.5), "C3*2+$C$1"},
        {"B2", Value::str("xBold part"), "\"x\"&B1"},
        {"C2", Value::str("inline"), ""},
        {"D2", Value::num(1.5), "SUM(C1:C2*1)"},
        {"D3", Value::num(0), ""},
        {"E2", Value::num(43831.5), ""},
        {"B3", Value::str("a\rb _x0041_"), ""},
        {"C3", Value::str("  "), ""},
        {"E3", Value::err(xl::ErrorCode::Div0), "E1"},
        {"B4", Value::boolean(true), "A4=1.5"},
        {"C4", Value::boolean(true), "TRUE"},
        {"A5", Value::empty(), ""},
    };
    const xl::Sheet &s = wb.sheet(0);
    for (const auto &e : cells) {
        SCOPED_TRACE(e.cell);
        const auto a = *xl::parseA1(e.cell);
        EXPECT_EQ(wb.value(0, a.row, a.col), e.value);
        EXPECT_EQ(wb.formulaText(0, a.row, a.col), e.formula);
    }
    const xl::Cell *d2 = s.find(1, 3);
    ASSERT_TRUE(d2 && d2->formula >= 0);
    EXPECT_TRUE(s.formulas[static_cast<size_t>(d2->formula)].array);
    EXPECT_EQ(s.formulas[static_cast<size_t>(d2->formula)].arrayRange, *xl::parseA1Range("D2:D3"));

    // formats: unlocked input cell, bold red font, border, number and date formats
    const xl::CellFormat &c1 = wb.formats.at(s.find(0, 2)->format);
    EXPECT_FALSE(c1.locked);
    EXPECT_TRUE(wb.formats.at(s.find(0, 0)->format).locked);
    EXPECT_TRUE(wb.fonts.at(c1.font).bold);
    EXPECT_EQ(wb.fonts.at(c1.font).color, xl::Color::rgb(0xFFFF0000));
    EXPECT_EQ(wb.fonts.at(c1.font).charset, 204);
    EXPECT_EQ(wb.borders.at(c1.border).left.style, 1);
    EXPECT_EQ(wb.borders.at(c1.border).bottom.style, 6);
    EXPECT_EQ(wb.fills.at(c1.fill).pattern, 1);
    EXPECT_EQ(wb.fills.at(c1.fill).fg.kind, xl::Color::Kind::Theme);
    EXPECT_EQ(wb.numFmtCode(c1.numFmt), "#,##0.00\" лв.\"");
    EXPECT_EQ(c1.hAlign, xl::HAlign::Center);
    EXPECT_EQ(c1.vAlign, xl::VAlign::Center);
    EXPECT_TRUE(c1.wrap);
    EXPECT_TRUE(wb.isDateFormat(s.find(1, 4)->format));

    EXPECT_NEAR(s.columnWidth(0), 8.43, 1e-9);
    EXPECT_NEAR(s.columnWidth(2), 15, 1e-9);
    const xl::RowInfo *row5 = s.rowInfo.find(4);
    ASSERT_NE(row5, nullptr);
    EXPECT_EQ(row5->height, 30);
    EXPECT_TRUE(row5->hidden);
    EXPECT_FALSE(wb.formats.at(static_cast<size_t>(row5->format)).locked);
    ASSERT_EQ(s.merges.size(), 1u);
    EXPECT_EQ(s.merges[0], *xl::parseA1Range("A6:B7"));
    ASSERT_EQ(s.hyperlinks.size(), 2u);
    EXPECT_EQ(s.hyperlinks[0].target, "http://example.com/a%20b");
    EXPECT_EQ(s.hyperlinks[0].tooltip, "Сайт");
    EXPECT_EQ(s.hyperlinks[1].location, "'Скрит'!A1");
    EXPECT_TRUE(s.protection.enabled);
    EXPECT_EQ(s.protection.passwordHash, "CC1A");
    EXPECT_EQ(s.protection.options.at("objects"), "1");
    EXPECT_TRUE(s.selected);
    EXPECT_EQ(s.activeCell, *xl::parseA1("C2"));

    ASSERT_EQ(wb.names.size(), 2u);
    EXPECT_TRUE(wb.names[0].builtin);
    EXPECT_EQ(wb.names[0].name, "_xlnm.Print_Area");
    EXPECT_EQ(wb.names[0].localSheet, 0);
    EXPECT_EQ(wb.names[0].formula, "'Данни и ''цитат'''!$A$1:$E$7");
    EXPECT_EQ(wb.names[1].name, "Rate");
    EXPECT_EQ(wb.names[1].localSheet, -1);
}

class XlsxExcelStyle : public ::testing::TestWithParam<bool> {};

TEST_P(XlsxExcelStyle, ReadsEveryCellKindFormatAndSheetProperty)
{
    const auto wb = xl::readXlsx(excelStylePackage(GetParam()));
    expectFixtureContent(*wb);
}

TEST_P(XlsxExcelStyle, WritingBackKeepsContentAndWhatTheModelDoesNotOwn)
{
    const auto wb = xl::readXlsx(excelStylePackage(GetParam()));
    const std::string out = xl::writeXlsx(*wb);
    const auto again = xl::readXlsx(out);
    expectFixtureContent(*again);

    auto parts = partsOf(out);
    EXPECT_EQ(parts.count("xl/calcChain.xml"), 0u);
    EXPECT_EQ(parts.at("xl/printerSettings/printerSettings1.bin"), std::string("\x01\x00\x02\xff", 4));
    EXPECT_TRUE(parts.count("xl/theme/theme1.xml"));
    EXPECT_NE(parts.at("[Content_Types].xml").find("/xl/theme/theme1.xml"), std::string::npos);
    EXPECT_NE(parts.at("xl/_rels/workbook.xml.rels").find("theme/theme1.xml"), std::string::npos);
    EXPECT_NE(parts.at("xl/worksheets/_rels/sheet1.xml.rels").find("../printerSettings/printerSettings1.bin"),
              std::string::npos);

    const std::string &sheet = parts.at("xl/worksheets/sheet1.xml");
    // kept elements in the order the schema requires
    const char *order[] = {"sheetPr>", "<sheetViews", "frozen", "<sheetFormatPr", "<cols>", "<sheetData>",
                           "<sheetProtection", "<mergeCells", "<conditionalFormatting", "<dataValidations",
                           "<hyperlinks>", "<pageMargins", "orientation=\"landscape\"", "&amp;P / &amp;N"};
    size_t at = 0;
    for (const char *item : order) {
        SCOPED_TRACE(item);
        const std::string needle = GetParam() && item[0] == '<' ? std::string("<x:") + (item + 1) : item;
        const size_t found = sheet.find(needle, at);
        const size_t foundPlain = sheet.find(item, at);
        ASSERT_TRUE(found != std::string::npos || foundPlain != std::string::npos);
        at = std::min(found, foundPlain);
    }
    // Every regenerated part has the main namespace as its default, since the writer
    // names its own elements without a prefix whatever the source did.
    for (const char *part : {"xl/workbook.xml", "xl/styles.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml",
                             "xl/worksheets/sheet2.xml"}) {
        SCOPED_TRACE(part);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(parts.at(part).c_str()));
        EXPECT_STREQ(doc.document_element().attribute("xmlns").value(),
                     "http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    }
    const std::string &styles = parts.at("xl/styles.xml");
    EXPECT_NE(styles.find("FF9C0006"), std::string::npos); // the dxf of the conditional format
    const std::string &workbook = parts.at("xl/workbook.xml");
    EXPECT_NE(workbook.find("lockStructure=\"1\""), std::string::npos);
    EXPECT_NE(workbook.find("fullCalcOnLoad=\"1\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Namespaces, XlsxExcelStyle, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Prefixed" : "Default"; });

TEST(XlsxReader, ToleratesRowsAndCellsOutOfOrder)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto &e : xlsx_test::zipReadAll(excelStylePackage(false))) {
        if (e.name == "xl/worksheets/sheet2.xml")
            e.data = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                     "<row r=\"5\"><c r=\"c5\"><v>3</v></c><c r=\"A5\"><v>1</v></c><c><v>2</v></c></row>"
                     "<row r=\"2\"><c r=\"B2\"><v>7</v></c></row><row><c><v>8</v></c></row></sheetData></worksheet>";
        entries.emplace_back(e.name, e.data);
    }
    const auto wb = xl::readXlsx(xl::zipWriteAll(entries));
    const struct {
        const char *cell;
        double value;
    } cells[] = {{"A5", 1}, {"B5", 2}, {"C5", 3}, {"B2", 7}, {"A3", 8}};
    for (const auto &c : cells) {
        SCOPED_TRACE(c.cell);
        const auto a = *xl::parseA1(c.cell);
        EXPECT_EQ(wb->value(1, a.row, a.col), Value::num(c.value));
    }
    const auto &row5 = wb->sheet(1).row(4);
    ASSERT_EQ(row5.size(), 3u);
    EXPECT_TRUE(row5[0].col < row5[1].col && row5[1].col < row5[2].col);
}

TEST(XlsxReader, RefusesDamagedPackagesWithAnError)
{
    const std::string good = excelStylePackage(false);
    auto without = [&](const std::string &name) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (auto &e : xlsx_test::zipReadAll(good)) {
            if (e.name != name)
                entries.emplace_back(e.name, e.data);
        }
        return xl::zipWriteAll(entries);
    };
    auto replaced = [&](const std::string &name, const std::string &data) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (auto &e : xlsx_test::zipReadAll(good))
            entries.emplace_back(e.name, e.name == name ? data : e.data);
        return xl::zipWriteAll(entries);
    };
    std::string sheetBadString = kSheet1;
    sheetBadString.replace(sheetBadString.find("<v>3</v>"), 8, "<v>99</v>");
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"not a zip", "PK\x03\x04 this is not really a zip archive"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"no workbook part", without("xl/workbook.xml")},
        {"sheet part missing", without("xl/worksheets/sheet1.xml")},
        {"broken sheet XML", replaced("xl/worksheets/sheet1.xml", std::string(kSheet1).substr(0, 900))},
        {"shared string out of range", replaced("xl/worksheets/sheet1.xml", sheetBadString)},
        {"row beyond the sheet", replaced("xl/worksheets/sheet2.xml",
                                          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                          "<sheetData><row r=\"1048577\"/></sheetData></worksheet>")},
        {"cell outside its row", replaced("xl/worksheets/sheet2.xml",
                                          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                          "<sheetData><row r=\"2\"><c r=\"A3\"/></row></sheetData></worksheet>")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            xl::readXlsx(c.bytes);
            ADD_FAILURE() << "no error";
        } catch (const xl::Error &e) {
            // a Bulgarian account of what is wrong (Cyrillic letters start with 0xD0 or 0xD1)
            EXPECT_NE(std::string(e.what()).find_first_of("\xD0\xD1"), std::string::npos) << e.what();
        }
    }
}

TEST(XlsxReader, APartNamedTwiceIsRefusedAsSuchNotAsBrokenXml)
{
    // the second sheet's relationship names the first sheet's part: both parts are valid
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto &e : xlsx_test::zipReadAll(excelStylePackage(false))) {
        if (e.name == "xl/_rels/workbook.xml.rels") {
            const size_t at = e.data.find("worksheets/sheet2.xml");
            ASSERT_NE(at, std::string::npos);
            e.data.replace(at, 21, "worksheets/sheet1.xml");
        }
        entries.emplace_back(e.name, e.data);
    }
    try {
        xl::readXlsx(xl::zipWriteAll(entries));
        ADD_FAILURE() << "no error";
    } catch (const xl::Error &e) {
        EXPECT_EQ(e.problem(), xl::Problem::PartUsedTwice) << e.what();
        EXPECT_NE(e.place().part.find("sheet1.xml"), std::string::npos) << e.place().part; // or its relationships
    }
}

} // namespace
