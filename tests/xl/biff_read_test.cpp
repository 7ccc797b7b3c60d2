// The .xls reader on hand-built BIFF8 streams: each shows one record layout the peers
// do not write on demand (strings split across CONTINUE, row and column formats,
// embedded charts, damaged containers).

#include "biff_read_support.h"

#include "xl/xls/biff_extras.h"
#include "xl/cfb/cfb_reader.h"
#include "xl/core/error.h"
#include "xl/formula/formula.h"
#include "xl/facade/io.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace biffread;

std::string cellHeader(uint16_t row, uint16_t col, uint16_t xf)
{
    std::string s;
    put16(s, row);
    put16(s, col);
    put16(s, xf);
    return s;
}

std::unique_ptr<xl::Workbook> readStream(const std::string &globals, const std::string &sheet,
                                         const std::string &xfs = {})
{
    return xl::readBiff8(compoundFile(workbookStream(globals, sheet, xfs)));
}

xl::Error::Kind errorKindOf(const std::string &bytes, std::string *message = nullptr)
{
    try {
        xl::readBiff8(bytes);
    } catch (const xl::Error &e) {
        if (message)
            *message = e.what();
        return e.kind();
    }
    ADD_FAILURE() << "read without an error";
    return xl::Error::Kind::Invalid;
}

TEST(BiffRead, SharedStringsSplitAcrossContinueRecords)
{
    // Entry 1 starts compressed and goes on in UTF-16 after the CONTINUE's flags byte;
    // entry 2 has rich-text runs and phonetic data that themselves cross a boundary.
    std::string sst;
    put32(sst, 3);
    put32(sst, 3);
    put16(sst, 6);
    sst += '\0';
    sst += "abc";
    std::string cont1;
    cont1 += '\x01';
    for (char16_t c : std::u16string(u"дер"))
        put16(cont1, static_cast<uint16_t>(c));
    put16(cont1, 2);
    cont1 += '\x0C'; // runs and phonetic data follow, one byte per character
    put16(cont1, 1);
    put32(cont1, 6);
    cont1 += "xy";
    put32(cont1, 0x00010002); // the run
    cont1 += "\x01\x02";      // first two bytes of the phonetic block
    std::string cont2 = "\x03\x04\x05\x06";
    put16(cont2, 1);
    cont2 += '\0';
    cont2 += 'z';
    const std::string globals =
        record(0x00FC, sst) + record(0x003C, cont1) + record(0x003C, cont2);
    std::string sheet;
    for (uint32_t i = 0; i < 3; ++i) {
        std::string cell = cellHeader(static_cast<uint16_t>(i), 0, 15);
        put32(cell, i);
        sheet += record(0x00FD, cell);
    }
    const auto wb = readStream(globals, sheet);
    EXPECT_EQ(wb->value(0, 0, 0), xl::Value::str("abcдер"));
    EXPECT_EQ(wb->value(0, 1, 0), xl::Value::str("xy"));
    EXPECT_EQ(wb->value(0, 2, 0), xl::Value::str("z"));
}

TEST(BiffRead, NumbersBooleansErrorsAndBlanks)
{
    std::string sheet;
    auto rk = [&](uint16_t col, uint32_t value) {
        std::string r = cellHeader(0, col, 15);
        put32(r, value);
        sheet += record(0x027E, r);
    };
    rk(0, 123u << 2 | 0x02);                  // integer
    rk(1, static_cast<uint32_t>(-5) << 2 | 0x03); // integer / 100
    rk(2, 0x3FF80000u);                       // the high half of 1.5
    rk(3, 0x3FF80000u | 0x01);                // 1.5 / 100
    std::string mulrk;
    put16(mulrk, 1);
    put16(mulrk, 2);
    for (uint32_t v : {7u, 8u}) {
        put16(mulrk, 15);
        put32(mulrk, v << 2 | 0x02);
    }
    put16(mulrk, 3);
    sheet += record(0x00BD, mulrk);
    std::string number = cellHeader(2, 0, 15);
    putDouble(number, -0.1);
    sheet += record(0x0203, number);
    sheet += record(0x0205, cellHeader(2, 1, 15) + std::string("\x01\x00", 2));
    sheet += record(0x0205, cellHeader(2, 2, 15) + std::string("\x2A\x01", 2));
    std::string mulblank;
    put16(mulblank, 3);
    put16(mulblank, 4);
    put16(mulblank, 15);
    put16(mulblank, 15);
    put16(mulblank, 5);
    sheet += record(0x00BE, mulblank);
    std::string label = cellHeader(2, 3, 15);
    put16(label, 2);
    label += '\x01';
    put16(label, 0x0416);
    put16(label, 0x0436);
    sheet += record(0x0204, label);

    const auto wb = readStream({}, sheet);
    EXPECT_EQ(wb->value(0, 0, 0), xl::Value::num(123));
    EXPECT_EQ(wb->value(0, 0, 1), xl::Value::num(-0.05));
    EXPECT_EQ(wb->value(0, 0, 2), xl::Value::num(1.5));
    EXPECT_EQ(wb->value(0, 0, 3), xl::Value::num(1.5 / 100));
    EXPECT_EQ(wb->value(0, 1, 2), xl::Value::num(7));
    EXPECT_EQ(wb->value(0, 1, 3), xl::Value::num(8));
    EXPECT_EQ(wb->value(0, 2, 0), xl::Value::num(-0.1));
    EXPECT_EQ(wb->value(0, 2, 1), xl::Value::boolean(true));
    EXPECT_EQ(wb->value(0, 2, 2), xl::Value::err(xl::ErrorCode::NA));
    EXPECT_EQ(wb->value(0, 2, 3), xl::Value::str("Жж"));
    ASSERT_NE(wb->sheet(0).find(3, 4), nullptr);
    ASSERT_NE(wb->sheet(0).find(3, 5), nullptr);
    EXPECT_EQ(wb->sheet(0).find(3, 6), nullptr);
}

std::string formulaRecord(uint16_t row, uint16_t col, const std::string &result, const std::string &tokens,
                          uint16_t options = 0)
{
    std::string f = cellHeader(row, col, 15) + result;
    put16(f, options);
    put32(f, 0);
    put16(f, static_cast<uint16_t>(tokens.size()));
    return record(0x0006, f + tokens);
}

std::string special(uint8_t type, uint8_t value)
{
    std::string r(8, '\0');
    r[0] = static_cast<char>(type);
    r[2] = static_cast<char>(value);
    r[6] = r[7] = '\xFF';
    return r;
}

// Writers need not write a row's cells left to right; a record for a cell already
// there replaces it, and a formula's STRING finds its cell wherever the row stands.
TEST(BiffRead, CellsInAnyColumnOrder)
{
    const auto number = [](uint16_t row, uint16_t col, double v) {
        std::string r = cellHeader(row, col, 15);
        putDouble(r, v);
        return record(0x0203, r);
    };
    const std::string onePlusOne = std::string("\x1E\x01\x00\x1E\x01\x00\x03", 7);
    std::string text;
    put16(text, 2);
    text += '\0';
    text += "ab";
    std::string sheet;
    for (uint16_t col = 6; col-- > 0;)
        sheet += number(0, col, col);
    sheet += number(1, 2, 12) + number(1, 0, 10);  // a second row out of order, between the first's
    sheet += record(0x0205, cellHeader(0, 3, 15) + std::string("\x01\x00", 2)); // D1 again: TRUE
    sheet += formulaRecord(0, 9, special(0, 0), onePlusOne) + record(0x0207, text);
    sheet += formulaRecord(0, 8, special(0, 0), onePlusOne) + record(0x0207, text);
    sheet += number(0, 4, -4); // E1 again, after later columns
    sheet += number(1, 1, 11);

    const auto wb = readStream({}, sheet);
    const xl::Sheet &s = wb->sheet(0);
    std::vector<int32_t> columns;
    for (const xl::Cell &c : s.row(0))
        columns.push_back(c.col);
    EXPECT_EQ(columns, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 8, 9}));
    EXPECT_EQ(wb->value(0, 0, 0), xl::Value::num(0));
    EXPECT_EQ(wb->value(0, 0, 2), xl::Value::num(2));
    EXPECT_EQ(wb->value(0, 0, 3), xl::Value::boolean(true));
    EXPECT_EQ(wb->value(0, 0, 4), xl::Value::num(-4));
    EXPECT_EQ(wb->value(0, 0, 5), xl::Value::num(5));
    for (int col : {8, 9}) {
        EXPECT_EQ(wb->value(0, 0, col), xl::Value::str("ab")) << col;
        EXPECT_EQ(wb->formulaText(0, 0, col), "1+1") << col;
    }
    ASSERT_EQ(s.row(1).size(), 3u);
    for (int col = 0; col < 3; ++col)
        EXPECT_EQ(wb->value(0, 1, col), xl::Value::num(10 + col)) << col;
}

TEST(BiffRead, FormulaResultsOfEveryKind)
{
    const std::string onePlusOne = std::string("\x1E\x01\x00\x1E\x01\x00\x03", 7);
    std::string number;
    putDouble(number, 2);
    std::string sheet = formulaRecord(0, 0, number, onePlusOne);
    sheet += formulaRecord(0, 1, special(0, 0), onePlusOne);
    std::string text;
    put16(text, 3);
    text += '\0';
    text += "abc";
    sheet += record(0x0207, text);
    sheet += formulaRecord(0, 2, special(1, 1), onePlusOne);
    sheet += formulaRecord(0, 3, special(2, 0x07), onePlusOne);
    sheet += formulaRecord(0, 4, special(3, 0), onePlusOne);

    const auto wb = readStream({}, sheet);
    EXPECT_EQ(wb->value(0, 0, 0), xl::Value::num(2));
    EXPECT_EQ(wb->value(0, 0, 1), xl::Value::str("abc"));
    EXPECT_EQ(wb->value(0, 0, 2), xl::Value::boolean(true));
    EXPECT_EQ(wb->value(0, 0, 3), xl::Value::err(xl::ErrorCode::Div0));
    EXPECT_EQ(wb->value(0, 0, 4), xl::Value::str(""));
    for (int col = 0; col < 5; ++col)
        EXPECT_EQ(wb->formulaText(0, 0, col), "1+1") << col;
    // the other formulas hold results of their own, so the empty text is one too: the
    // workbook was calculated and is not computed again
    EXPECT_FALSE(wb->needsRecalc);
}

// A formula the reader cannot decode does not keep its stored result on recalculation:
// it gives #REF!, the error Excel shows for a reference it cannot resolve, and the
// recalculation names its cell. A data table's cell keeps its result (no table is computed).
TEST(BiffRead, FormulasThatDoNotDecodeGiveRefOnRecalculation)
{
    std::string number;
    putDouble(number, 5);
    const std::string onePlusOne = std::string("\x1E\x01\x00\x1E\x01\x00\x03", 7);
    std::string sheet = formulaRecord(0, 0, number, onePlusOne);
    sheet += formulaRecord(0, 1, number, std::string("\x3A\x40\x00\x00\x00\x00\xC0", 7)); // EXTERNSHEET 64 of none
    sheet += formulaRecord(0, 2, number, std::string("\x60\x00\x00\x00\x00\x00\x00\x00", 8)); // array, no data
    sheet += formulaRecord(0, 3, number, std::string("\x02\x00\x00\x00\x00", 5));                // data table cell

    const auto wb = readStream({}, sheet);
    EXPECT_EQ(wb->value(0, 0, 1), xl::Value::num(5)); // as the file stored it, until recalculated
    xl::recalculate(*wb);
    EXPECT_EQ(wb->value(0, 0, 0), xl::Value::num(2));
    EXPECT_EQ(wb->value(0, 0, 1), xl::Value::err(xl::ErrorCode::Ref));
    EXPECT_EQ(wb->value(0, 0, 2), xl::Value::err(xl::ErrorCode::Ref));
    EXPECT_EQ(wb->value(0, 0, 3), xl::Value::num(5));
    std::vector<std::string> named;
    for (const xl::Error &limit : wb->evaluationLimits) {
        EXPECT_EQ(limit.problem(), xl::Problem::EvaluationFormulaUnreadable);
        named.push_back(limit.detail());
    }
    EXPECT_EQ(named, (std::vector<std::string>{xl::cellName(wb->sheet(0), 0, 1), xl::cellName(wb->sheet(0), 0, 2)}));
}

TEST(BiffRead, SharedAndArrayFormulasBelongToEveryCellOfTheirRange)
{
    std::string number;
    putDouble(number, 0);
    const std::string exp00 = std::string("\x01\x00\x00\x00\x00", 5);
    const std::string exp05 = std::string("\x01\x00\x00\x05\x00", 5);
    // B1:B3 share "A<row>*2" (tRefN one column left); F1:G1 hold an array formula.
    std::string sheet;
    for (uint16_t row = 0; row < 3; ++row) {
        sheet += formulaRecord(row, 1, number, exp00.substr(0, 1) + std::string("\x00\x00\x01\x00", 4), 0x0008);
        if (row == 0) {
            std::string shr;
            put16(shr, 0);
            put16(shr, 2);
            shr += '\x01';
            shr += '\x01';
            shr += '\0';
            shr += '\x03';
            const std::string tokens = std::string("\x2C\x00\x00\xFF\xC0\x1E\x02\x00\x05", 9);
            put16(shr, static_cast<uint16_t>(tokens.size()));
            sheet += record(0x04BC, shr + tokens);
        }
    }
    sheet += formulaRecord(0, 5, number, exp05);
    std::string array;
    put16(array, 0);
    put16(array, 0);
    array += '\x05';
    array += '\x06';
    put16(array, 0);
    put32(array, 0);
    const std::string tokens = std::string("\x25\x00\x00\x01\x00\x00\xC0\x01\xC0", 9);
    put16(array, static_cast<uint16_t>(tokens.size()));
    sheet += record(0x0221, array + tokens);
    sheet += formulaRecord(0, 6, number, exp05);

    const auto wb = readStream({}, sheet);
    EXPECT_EQ(wb->formulaText(0, 0, 1), "A1*2");
    EXPECT_EQ(wb->formulaText(0, 1, 1), "A2*2");
    EXPECT_EQ(wb->formulaText(0, 2, 1), "A3*2");
    const xl::Sheet &s = wb->sheet(0);
    const xl::Cell *anchor = s.find(0, 5);
    const xl::Cell *other = s.find(0, 6);
    ASSERT_TRUE(anchor && other);
    ASSERT_GE(anchor->formula, 0);
    EXPECT_EQ(anchor->formula, other->formula);
    const xl::Formula &f = s.formulas[static_cast<size_t>(anchor->formula)];
    EXPECT_TRUE(f.array);
    EXPECT_EQ(f.text.str(), "A1:B2");
    EXPECT_EQ(f.arrayRange, (xl::CellRange{{0, 5}, {0, 6}}));
}

std::string xfRecord(bool style, bool locked, uint16_t numFmt = 0)
{
    std::string xf;
    put16(xf, 0);
    put16(xf, numFmt);
    put16(xf, static_cast<uint16_t>((style ? 0xFFF4 : 0x0000) | (locked ? 1 : 0)));
    xf.append(14, '\0');
    return record(0x00E0, xf);
}

TEST(BiffRead, LockedFlagFollowsCellThenRowThenColumnThenDefault)
{
    std::string xfs;
    for (int i = 0; i < 15; ++i)
        xfs += xfRecord(true, true);
    xfs += xfRecord(false, true);       // 15: the default, locked
    xfs += xfRecord(false, false);      // 16: unlocked
    xfs += xfRecord(false, true, 14);   // 17: locked date
    std::string colinfo;
    put16(colinfo, 3);
    put16(colinfo, 4);
    put16(colinfo, static_cast<uint16_t>((10 + 5 / 7.0) * 256)); // 10 characters and the padding
    put16(colinfo, 16);
    put16(colinfo, 0x0002);
    put16(colinfo, 0);
    std::string row;
    put16(row, 2);
    put16(row, 0);
    put16(row, 0);
    put16(row, 300);
    put32(row, 0);
    put32(row, 0x00000080u | 16u << 16);
    std::string sheet = record(0x007D, colinfo) + record(0x0208, row);
    sheet += record(0x0201, cellHeader(2, 3, 17));   // a cell record overrides its row and column
    std::string date = cellHeader(5, 0, 17);
    putDouble(date, 45000);
    sheet += record(0x0203, date);

    const auto wb = readStream({}, sheet, xfs);
    const xl::Sheet &s = wb->sheet(0);
    auto locked = [&](int32_t r, int32_t c) {
        const xl::Cell *cell = s.find(r, c);
        return wb->formats.at(cell ? cell->format : s.defaultFormatAt(r, c)).locked;
    };
    EXPECT_TRUE(locked(0, 0));  // nothing: default XF
    EXPECT_FALSE(locked(2, 7)); // row format
    EXPECT_FALSE(locked(9, 4)); // column format
    EXPECT_TRUE(locked(2, 3));  // cell record
    EXPECT_TRUE(wb->isDateFormat(s.find(5, 0)->format));
    EXPECT_FALSE(wb->isDateFormat(0));
    ASSERT_NE(s.columnInfo(4), nullptr);
    EXPECT_NEAR(s.columnWidth(4), 10.0, 0.01);
    ASSERT_NE(s.rowInfo.find(2), nullptr);
    EXPECT_DOUBLE_EQ(s.rowInfo.find(2)->height, 15.0);
}

TEST(BiffRead, DefaultColumnWidthInCharactersAUserSees)
{
    // DEFCOLWIDTH counts characters without padding; 8 is the standard 8.43 column.
    const struct {
        uint16_t stored;
        double shown;
    } cases[] = {{8, 8.43}, {10, 10.71}, {0, 0.43}};
    for (const auto &c : cases) {
        std::string body;
        put16(body, c.stored);
        const auto wb = readStream({}, record(0x0055, body));
        EXPECT_NEAR(wb->sheet(0).columnWidth(3), c.shown, 0.005) << c.stored;
    }
}

TEST(BiffRead, RecordsTheModelDoesNotHoldAreKeptInPlace)
{
    const std::string gridlines = record(0x002B, std::string("\x01\x00", 2));
    std::string chartBof;
    put16(chartBof, 0x0600);
    put16(chartBof, 0x0020);
    chartBof.append(12, '\0');
    const std::string chart = record(0x0809, chartBof) + record(0x1001, "x") + record(0x000A, "");
    std::string number = cellHeader(1, 1, 15);
    putDouble(number, 4);
    std::string window2;
    put16(window2, 0x06B6);
    window2.append(16, '\0');
    const std::string pane = record(0x0041, std::string(10, '\0'));
    const std::string globals = record(0x00DA, std::string("\x00\x00", 2)); // BOOKBOOL
    const std::string sheet = gridlines + record(0x0203, cellHeader(0, 0, 15) + std::string(8, '\0')) +
                              record(0x00EC, "drawing") + record(0x003C, "more") + chart + record(0x0203, number) +
                              record(0x023E, window2) + pane + record(0x001D, std::string("\x03\x01\x00\x01\x00", 5));
    const auto wb = readStream(globals, sheet);
    EXPECT_EQ(wb->value(0, 1, 1), xl::Value::num(4)) << "the chart's EOF must not end the sheet";
    const auto *x = dynamic_cast<const xl::BiffSheetExtras *>(wb->sheet(0).extras.get());
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->beforeCells.size(), 1u);
    EXPECT_EQ(x->beforeCells[0].id, 0x002B);
    ASSERT_EQ(x->objects.size(), 5u); // MSODRAWING, CONTINUE, chart BOF, chart record, chart EOF
    EXPECT_EQ(x->objects[1].data, "more");
    EXPECT_EQ(x->objects[4].id, 0x000A);
    ASSERT_EQ(x->afterWindow.size(), 1u);
    EXPECT_EQ(x->afterWindow[0].id, 0x0041);
    EXPECT_EQ(x->window2, window2);
    EXPECT_TRUE(wb->sheet(0).selected);
    EXPECT_EQ(wb->sheet(0).activeCell, (xl::CellAddr{1, 1}));
    const auto *bx = dynamic_cast<const xl::BiffWorkbookExtras *>(wb->extras.get());
    ASSERT_NE(bx, nullptr);
    ASSERT_EQ(bx->beforeWindow1.size(), 1u);
    EXPECT_EQ(bx->beforeWindow1[0].id, 0x00DA);
}

TEST(BiffRead, HyperlinksToAddressesAndPlaces)
{
    auto utf16z = [](const std::u16string &s) {
        std::string out;
        put32(out, static_cast<uint32_t>(s.size() + 1));
        for (char16_t c : s)
            put16(out, static_cast<uint16_t>(c));
        put16(out, 0);
        return out;
    };
    const std::string stdLink("\xD0\xC9\xEA\x79\xF9\xBA\xCE\x11\x8C\x82\x00\xAA\x00\x4B\xA9\x0B", 16);
    const std::string urlMoniker("\xE0\xC9\xEA\x79\xF9\xBA\xCE\x11\x8C\x82\x00\xAA\x00\x4B\xA9\x0B", 16);
    std::string url;
    put16(url, 0);
    put16(url, 0);
    put16(url, 1);
    put16(url, 1);
    url += stdLink;
    put32(url, 2);
    put32(url, 0x17); // moniker, absolute, display name
    url += utf16z(u"Сайт");
    url += urlMoniker;
    const std::u16string address = u"https://example.bg/";
    put32(url, static_cast<uint32_t>((address.size() + 1) * 2));
    for (char16_t c : address)
        put16(url, static_cast<uint16_t>(c));
    put16(url, 0);
    std::string place;
    put16(place, 3);
    put16(place, 3);
    put16(place, 0);
    put16(place, 0);
    place += stdLink;
    put32(place, 2);
    put32(place, 0x08); // location only
    place += utf16z(u"'Сметка 6010'!A1");
    std::string tooltip;
    put16(tooltip, 0x0800);
    put16(tooltip, 0);
    put16(tooltip, 3);
    put16(tooltip, 3);
    put16(tooltip, 0);
    put16(tooltip, 0);
    for (char16_t c : std::u16string(u"виж"))
        put16(tooltip, static_cast<uint16_t>(c));
    put16(tooltip, 0);
    const auto wb = readStream({}, record(0x01B8, url) + record(0x01B8, place) + record(0x0800, tooltip));
    const auto &links = wb->sheet(0).hyperlinks;
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].target, "https://example.bg/");
    EXPECT_EQ(links[0].display, "Сайт");
    EXPECT_EQ(links[0].range, (xl::CellRange{{0, 1}, {0, 1}}));
    EXPECT_EQ(links[1].target, "");
    EXPECT_EQ(links[1].location, "'Сметка 6010'!A1");
    EXPECT_EQ(links[1].tooltip, "виж");
}

// A FORMAT record shorter than its own length says keeps the characters it holds; one too
// short to hold even its length defines nothing. Neither refuses the workbook.
TEST(BiffRead, FormatRecordsCutShortAreReadAsFarAsTheyGo)
{
    auto format = [](uint16_t id, uint16_t declared, uint8_t flags, const std::string &body) {
        std::string f;
        put16(f, id);
        put16(f, declared);
        f += static_cast<char>(flags);
        return record(0x041E, f + body);
    };
    std::string wide;
    for (char16_t c : std::u16string(u"0,00 лв"))
        put16(wide, static_cast<uint16_t>(c));
    const std::string globals = format(164, 12, 0, "0.00") + format(165, 10, 1, wide + "\x30") +
                                record(0x041E, std::string("\xA6\0\x05", 3)) + format(167, 4, 0, "0.0%");
    std::string cell = cellHeader(0, 0, 15);
    const double number = 2.5;
    cell.append(reinterpret_cast<const char *>(&number), 8);
    const auto wb = readStream(globals, record(0x0203, cell));
    EXPECT_EQ(wb->value(0, 0, 0), xl::Value::num(2.5));
    EXPECT_EQ(wb->numFmts.at(164), "0.00");
    EXPECT_EQ(wb->numFmts.at(165), "0,00 лв");
    EXPECT_FALSE(wb->numFmts.count(166));
    EXPECT_EQ(wb->numFmts.at(167), "0.0%");
}

// The name table as Excel writes it: a name whose formula may return an array carries a
// flag of its own (it is an ordinary name), macros are left out of the model yet keep
// their place in the table that formula tokens count.
TEST(BiffRead, NamesWithTheArrayFlagAreKeptAndMacrosKeepTheirPlace)
{
    auto name = [](uint16_t options, const std::string &text, const std::string &tokens) {
        std::string n;
        put16(n, options);
        n += '\0';
        n += static_cast<char>(text.size());
        put16(n, static_cast<uint16_t>(tokens.size()));
        put16(n, 0);
        put16(n, 0); // the workbook's scope
        put32(n, 0);
        n += '\0';
        n += text;
        return record(0x0018, n + tokens);
    };
    const std::string seven("\x1E\x07\x00", 3);      // tInt 7
    const std::string firstName("\x23\x02\x00\0\0", 5); // tName: the table's second entry
    const std::string globals = name(0x000A, "Macro1", {}) + name(0x0010, "Dyn", seven) +
                                name(0x0000, "Twice", firstName + std::string("\x1E\x02\x00\x05", 4));
    std::string cell = cellHeader(0, 0, 15);
    const double number = 1;
    cell.append(reinterpret_cast<const char *>(&number), 8);
    auto wb = readStream(globals, record(0x0203, cell));
    ASSERT_EQ(wb->names.size(), 2u);
    EXPECT_EQ(wb->names[0].name, "Dyn");
    EXPECT_EQ(wb->names[1].formula, "Dyn*2");
    EXPECT_EQ(xl::evaluateFormula(*wb, 0, "Twice+Dyn"), xl::Value::num(21));
}

// A name of an .xls file may be a cell of today's larger grid ("On2": column ON was past
// IV): it takes an underscore, as the spreadsheet program renames it, and the formulas
// that use it follow, instead of reading the cell.
TEST(BiffRead, NamesThatAreCellsOfTheLargerGridTakeAnUnderscore)
{
    std::string name;
    put16(name, 0);
    name += '\0';
    name += '\x03';
    put16(name, 3);
    put16(name, 0);
    put16(name, 0);
    put32(name, 0);
    name += '\0';
    name += "On2";
    name += std::string("\x1E\x07\x00", 3); // tInt 7
    const std::string useName("\x23\x01\x00\0\0", 5); // tName: the table's first entry
    const auto wb = readStream(record(0x0018, name), formulaRecord(1, 0, std::string(8, '\0'), useName));
    ASSERT_EQ(wb->names.size(), 1u);
    EXPECT_EQ(wb->names[0].name, "_On2");
    xl::recalculate(*wb);
    EXPECT_EQ(wb->value(0, 1, 0), xl::Value::num(7));
}

TEST(BiffRead, BadInputGivesAClearError)
{
    const std::string stream = workbookStream({}, {});
    const std::string good = compoundFile(stream);
    struct Case {
        const char *what;
        std::string bytes;
        xl::Error::Kind kind;
        const char *inMessage;
    };
    std::string biff5Bof;
    put16(biff5Bof, 0x0500);
    put16(biff5Bof, 0x0005);
    biff5Bof.append(4, '\0');
    const Case cases[] = {
        {"not a compound file", "PK\x03\x04 this is a zip", xl::Error::Kind::NotAWorkbook, "не е съставен файл"},
        {"truncated header", good.substr(0, 300), xl::Error::Kind::Corrupt, "отрязан"},
        {"truncated sectors", good.substr(0, 1536), xl::Error::Kind::Corrupt, "отрязан"},
        {"no Workbook stream", compoundFile(workbookStream({}, {}), "Other"), xl::Error::Kind::NotAWorkbook,
         "Workbook"},
        {"Excel 95 stream", compoundFile(workbookStream({}, {}), "Book"), xl::Error::Kind::Unsupported,
         "неподдържан формат"},
        {"BIFF5 version", compoundFile(record(0x0809, biff5Bof) + std::string(5000, '\0')),
         xl::Error::Kind::Unsupported, "неподдържан формат"},
        {"stream cut inside a record", compoundFile(stream.substr(0, stream.size() - 3)),
         xl::Error::Kind::Corrupt, "отрязан"},
        {"encrypted OOXML package", compoundFile(std::string(100, 'x'), "EncryptedPackage"),
         xl::Error::Kind::Encrypted, "парола"},
        {"XOR obfuscation", compoundFile(workbookStream(record(0x002F, std::string("\0\0\x12\x34\x56\x78", 6)), {})),
         xl::Error::Kind::Encrypted, "XOR"},
        {"unknown RC4 version", compoundFile(workbookStream(record(0x002F, std::string("\x01\0\x05\0\x05\0", 6)), {})),
         xl::Error::Kind::Encrypted, "5.5"},
        {"cut FILEPASS", compoundFile(workbookStream(record(0x002F, std::string("\x01\0\x01\0\x01\0", 6)), {})),
         xl::Error::Kind::Corrupt, "FILEPASS"},
    };
    for (const Case &c : cases) {
        std::string message;
        EXPECT_EQ(errorKindOf(c.bytes, &message), c.kind) << c.what;
        EXPECT_NE(message.find(c.inMessage), std::string::npos) << c.what << ": " << message;
    }
}

TEST(BiffRead, LoopsInTheContainerEndWithAnError)
{
    // A stream above the mini-stream cut-off lives in regular sectors; make its chain
    // point back at its own first sector.
    std::string stream = workbookStream({}, {});
    stream += std::string(6000, '\0');
    std::string bytes = compoundFile(stream);
    uint32_t fatSector, dirSector;
    std::memcpy(&fatSector, bytes.data() + 0x4C, 4);
    std::memcpy(&dirSector, bytes.data() + 0x30, 4);
    const size_t dirOffset = (size_t{dirSector} + 1) * 512;
    uint32_t start = 0xFFFFFFFF;
    for (size_t e = 0; e < 4; ++e) {
        const char *entry = bytes.data() + dirOffset + e * 128;
        if (entry[0x42] == 2 && entry[0] == 'W') {
            std::memcpy(&start, entry + 0x74, 4);
        }
    }
    ASSERT_NE(start, 0xFFFFFFFF);
    const size_t fatOffset = (size_t{fatSector} + 1) * 512;
    std::string looped = bytes;
    std::memcpy(looped.data() + fatOffset + 4 * start, &start, 4);
    EXPECT_EQ(errorKindOf(looped), xl::Error::Kind::Corrupt);

    // A directory whose tree points back at itself still finds its streams.
    std::string treeLoop = bytes;
    const uint32_t self = 1;
    std::memcpy(treeLoop.data() + dirOffset + 128 + 0x44, &self, 4);
    EXPECT_NO_THROW(xl::CompoundFileReader(treeLoop).rootStreamNames());
}

// A version 4 container (4096-byte sectors) as Excel writes for large workbooks: the
// header fills a whole sector and stream sizes are 64-bit.
std::string version4CompoundFile(std::string stream)
{
    constexpr size_t kSector = 4096;
    if (stream.size() < kSector)
        stream.resize(kSector, '\0'); // regular sectors, no mini stream
    const size_t streamSectors = (stream.size() + kSector - 1) / kSector;
    std::string header;
    header += std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.append(16, '\0');
    put16(header, 0x003E);
    put16(header, 0x0004);
    put16(header, 0xFFFE);
    put16(header, 12);
    put16(header, 6);
    header.append(6, '\0');
    put32(header, 1);          // directory sectors
    put32(header, 1);          // FAT sectors
    put32(header, 1);          // first directory sector
    put32(header, 0);
    put32(header, 4096);       // mini stream cut-off
    put32(header, 0xFFFFFFFE); // no mini FAT
    put32(header, 0);
    put32(header, 0xFFFFFFFE); // no DIFAT sectors
    put32(header, 0);
    put32(header, 0);          // the FAT lives in sector 0
    while (header.size() < 512)
        put32(header, 0xFFFFFFFF);
    header.resize(kSector, '\0');

    std::string fat;
    put32(fat, 0xFFFFFFFD);
    put32(fat, 0xFFFFFFFE);
    for (size_t i = 0; i < streamSectors; ++i)
        put32(fat, i + 1 < streamSectors ? static_cast<uint32_t>(3 + i) : 0xFFFFFFFE);
    while (fat.size() < kSector)
        put32(fat, 0xFFFFFFFF);

    auto entry = [](const std::u16string &name, uint8_t type, uint32_t child, uint32_t start, uint64_t size) {
        std::string e;
        for (char16_t c : name)
            put16(e, static_cast<uint16_t>(c));
        e.resize(64, '\0');
        put16(e, name.empty() ? 0 : static_cast<uint16_t>((name.size() + 1) * 2));
        e += static_cast<char>(type);
        e += '\x01';
        put32(e, 0xFFFFFFFF);
        put32(e, 0xFFFFFFFF);
        put32(e, child);
        e.append(16 + 4 + 16, '\0');
        put32(e, start);
        put32(e, static_cast<uint32_t>(size));
        put32(e, static_cast<uint32_t>(size >> 32));
        return e;
    };
    std::string dir = entry(u"Root Entry", 5, 1, 0xFFFFFFFE, 0) + entry(u"Workbook", 2, 0xFFFFFFFF, 2, stream.size());
    while (dir.size() < kSector)
        dir += entry(u"", 0, 0xFFFFFFFF, 0, 0);
    stream.resize(streamSectors * kSector, '\0');
    return header + fat + dir + stream;
}

TEST(BiffRead, LargeSectorContainer)
{
    std::string sheet;
    for (uint16_t row = 0; row < 400; ++row) {
        std::string number = cellHeader(row, 0, 15);
        putDouble(number, row * 0.5);
        sheet += record(0x0203, number);
    }
    const auto wb = xl::readBiff8(version4CompoundFile(workbookStream({}, sheet)));
    EXPECT_EQ(wb->value(0, 399, 0), xl::Value::num(199.5));
    EXPECT_EQ(wb->sheet(0).name(), "S");
}

} // namespace
