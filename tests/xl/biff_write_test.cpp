// What the .xls writer produces, read back by xlrd (an independent BIFF8 reader).
#include "biff_write_peer.h"

#include "xl/cfb/cfb_writer.h"
#include "xl/core/error.h"
#include "xl/formula/formula.h"
#include "xl/facade/io.h"
#include "xl/core/workbook.h"

#include <QCryptographicHash>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace biffpeer;

// Prints every sheet of an .xls as xlrd sees it, formatting included.
const char *kXlrdDump = R"PY(
import sys, json, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True, ragged_rows=True)
out = {"sheets": [], "datemode": book.datemode}
for sh in book.sheets():
    s = {"name": sh.name, "nrows": sh.nrows, "ncols": sh.ncols, "cells": {}, "merged": [list(m) for m in sh.merged_cells],
         "widths": {str(k): v.width for k, v in sh.colinfo_map.items()}, "links": [], "visibility": sh.visibility,
         "hiddenColumns": sorted(k for k, v in sh.colinfo_map.items() if v.hidden),
         "rows": {str(k): [v.height, v.hidden, v.has_default_height] for k, v in sh.rowinfo_map.items()}}
    for r in range(sh.nrows):
        for c in range(sh.row_len(r)):
            cell = sh.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            xf = book.xf_list[cell.xf_index]
            font = book.font_list[xf.font_index]
            fmt = book.format_map[xf.format_key].format_str
            b = xf.border
            v = cell.value
            if cell.ctype == xlrd.XL_CELL_ERROR:
                v = xlrd.error_text_from_code[v]
            s["cells"]["%d,%d" % (r, c)] = {
                "type": cell.ctype, "value": v, "bold": bool(font.bold), "height": font.height,
                "fontColour": font.colour_index, "italic": bool(font.italic), "fontName": font.name,
                "format": fmt, "borders": [b.left_line_style, b.right_line_style, b.top_line_style, b.bottom_line_style],
                "borderColours": [b.left_colour_index, b.right_colour_index, b.top_colour_index, b.bottom_colour_index],
                "halign": xf.alignment.hor_align, "valign": xf.alignment.vert_align, "wrap": xf.alignment.text_wrapped,
                "locked": xf.protection.cell_locked, "pattern": xf.background.fill_pattern,
                "fill": xf.background.pattern_colour_index}
    for h in sh.hyperlink_list:
        s["links"].append({"row": h.frowx, "col": h.fcolx, "type": h.type, "url": h.url_or_path or "",
                           "mark": h.textmark or "", "desc": h.desc or "", "tip": h.quicktip or ""})
    out["sheets"].append(s)
out["palette"] = {str(k): list(v) for k, v in book.colour_map.items() if v is not None}
print(json.dumps(out))
)PY";

class BiffWrite : public ::testing::Test {
protected:
    QJsonObject xlrdRead(const xl::Workbook &wb)
    {
        const std::string path = saveTemp(m_dir, "out.xls", xl::writeBiff8(wb));
        std::string errors;
        const QJsonDocument doc = runPython(kXlrdDump, {QString::fromStdString(path)}, &errors);
        EXPECT_TRUE(doc.isObject()) << errors;
        return doc.object();
    }
    static QJsonObject cell(const QJsonObject &book, int sheet, int row, int col)
    {
        return book["sheets"].toArray()[sheet].toObject()["cells"].toObject()[QString("%1,%2").arg(row).arg(col)].toObject();
    }
    QTemporaryDir m_dir;
};

TEST_F(BiffWrite, CellValuesOfEveryKind)
{
    xl::Workbook wb;
    wb.addSheet("Данни");
    const double numbers[] = {0, 1, -5, 0.01, 1.5, 123456789.123, 1e300, -0.0001, 1234.5678, 536870912, -0.5, 3.14159e-10};
    for (int i = 0; i < int(std::size(numbers)); ++i)
        wb.setValue(0, i, 0, xl::Value::num(numbers[i]));
    const std::string texts[] = {"Сметка 6010", "plain ascii", "", "Ünïcödé €", std::string(300, 'x')};
    for (int i = 0; i < int(std::size(texts)); ++i)
        wb.setValue(0, i, 1, xl::Value::str(texts[i]));
    wb.setValue(0, 30, 0, xl::Value::num(std::numeric_limits<double>::infinity()));
    wb.setValue(0, 31, 0, xl::Value::num(std::nan("")));
    wb.setValue(0, 0, 2, xl::Value::boolean(true));
    wb.setValue(0, 1, 2, xl::Value::boolean(false));
    const xl::ErrorCode errors[] = {xl::ErrorCode::Null, xl::ErrorCode::Div0, xl::ErrorCode::Value, xl::ErrorCode::Ref,
                                    xl::ErrorCode::Name, xl::ErrorCode::Num, xl::ErrorCode::NA};
    for (int i = 0; i < int(std::size(errors)); ++i)
        wb.setValue(0, i, 3, xl::Value::err(errors[i]));
    // a formatted empty cell is kept as a blank
    xl::CellFormat bold;
    xl::Font f;
    f.bold = true;
    bold.font = wb.internFont(f);
    wb.sheet(0).at(20, 4).format = wb.internFormat(bold);

    const QJsonObject book = xlrdRead(wb);
    ASSERT_EQ(book["sheets"].toArray().size(), 1);
    EXPECT_EQ(book["sheets"].toArray()[0].toObject()["name"].toString(), QString("Данни"));
    for (int i = 0; i < int(std::size(numbers)); ++i)
        EXPECT_EQ(cell(book, 0, i, 0)["value"].toDouble(), numbers[i]) << "row " << i;
    for (int i = 0; i < int(std::size(texts)); ++i) {
        if (texts[i].empty())
            continue; // an empty text is an empty cell to every reader
        EXPECT_EQ(cell(book, 0, i, 1)["value"].toString().toStdString(), texts[i]) << "row " << i;
    }
    EXPECT_EQ(cell(book, 0, 0, 2)["value"].toInt(), 1);
    EXPECT_EQ(cell(book, 0, 0, 2)["type"].toInt(), 4);
    EXPECT_EQ(cell(book, 0, 1, 2)["value"].toInt(), 0);
    for (int i = 0; i < int(std::size(errors)); ++i)
        EXPECT_EQ(cell(book, 0, i, 3)["value"].toString().toStdString(), std::string(xl::errorText(errors[i])));
    for (int row : {30, 31})
        EXPECT_EQ(cell(book, 0, row, 0)["value"].toString(), QString("#NUM!")) << "row " << row;
    EXPECT_EQ(cell(book, 0, 20, 4)["type"].toInt(), 6); // blank
    EXPECT_TRUE(cell(book, 0, 20, 4)["bold"].toBool());
}

TEST_F(BiffWrite, StringsLongerThanOneRecordContinueCorrectly)
{
    // The shared string table splits at 8224 bytes; a string's characters continue in
    // the next record after a fresh option byte, and headers never split.
    xl::Workbook wb;
    wb.addSheet("S");
    std::vector<std::string> texts;
    std::string cyr;
    for (int i = 0; i < 10000; ++i)
        cyr += (i % 2 ? "ж" : "Я");
    texts.push_back(cyr);
    texts.push_back(std::string(9000, 'a'));
    std::string maxLen;
    for (int i = 0; i < 32767; ++i)
        maxLen.push_back(static_cast<char>('A' + i % 26));
    texts.push_back(maxLen);
    // many short strings of odd lengths so that headers land on every possible offset
    for (int i = 0; i < 3000; ++i)
        texts.push_back(std::string(static_cast<size_t>(i % 7 + 1), 'k') + std::to_string(i) + (i % 3 ? "" : "щ"));
    for (size_t i = 0; i < texts.size(); ++i)
        wb.setValue(0, static_cast<int32_t>(i), 0, xl::Value::str(texts[i]));

    const QJsonObject book = xlrdRead(wb);
    for (size_t i = 0; i < texts.size(); ++i)
        ASSERT_EQ(cell(book, 0, int(i), 0)["value"].toString().toStdString(), texts[i]) << "row " << i;
}

TEST_F(BiffWrite, FormatsFontsBordersWidthsAndMerges)
{
    xl::Workbook wb;
    xl::Sheet &s = wb.addSheet("Формат");
    xl::Font big;
    big.bold = true;
    big.size = 14;
    big.color = xl::Color::rgb(0xFFFF0000);
    xl::Border box;
    for (xl::BorderLine *l : {&box.left, &box.right, &box.top, &box.bottom})
        l->style = 1;
    box.bottom.style = 2;
    box.left.color = xl::Color::indexed(10);
    xl::Fill yellow;
    yellow.pattern = 1;
    yellow.fg = xl::Color::rgb(0xFFFFFF00);
    xl::CellFormat f;
    f.font = wb.internFont(big);
    f.border = wb.internBorder(box);
    f.fill = wb.internFill(yellow);
    f.numFmt = wb.internNumFmt("_-* # ### ### ##0,00_-;-* # ### ### ##0,00_-;_-* \"-\"??_-;_-@_-");
    f.hAlign = xl::HAlign::Center;
    f.vAlign = xl::VAlign::Center;
    f.wrap = true;
    f.locked = false;
    const uint32_t fi = wb.internFormat(f);
    wb.setValue(0, 1, 1, xl::Value::num(1234.5));
    s.at(1, 1).format = fi;
    xl::CellFormat date;
    date.numFmt = 14;
    wb.setValue(0, 2, 1, xl::Value::num(45000));
    s.at(2, 1).format = wb.internFormat(date);
    xl::CellFormat odd; // an RGB colour that no palette entry has takes a free slot
    xl::Font tinted;
    tinted.color = xl::Color::rgb(0xFF123456);
    odd.font = wb.internFont(tinted);
    wb.setValue(0, 3, 1, xl::Value::str("цвят"));
    s.at(3, 1).format = wb.internFormat(odd);
    s.setColumnWidth(1, 1, 30);
    s.setColumnWidth(3, 5, 4.5);
    s.merges.push_back({{5, 0}, {6, 3}});
    wb.setValue(0, 5, 0, xl::Value::str("обединени"));
    s.setColumnWidth(7, 7, 5);
    s.columns.back().hidden = true;
    s.rowInfo[7].height = 30;
    s.rowInfo[7].customHeight = true;
    s.rowInfo[8].hidden = true;
    wb.setValue(0, 8, 0, xl::Value::num(8));

    const QJsonObject book = xlrdRead(wb);
    const QJsonObject c = cell(book, 0, 1, 1);
    EXPECT_TRUE(c["bold"].toBool());
    EXPECT_EQ(c["height"].toInt(), 280);
    EXPECT_EQ(c["format"].toString(), QString("_-* # ### ### ##0,00_-;-* # ### ### ##0,00_-;_-* \"-\"??_-;_-@_-"));
    EXPECT_EQ(c["borders"].toArray(), QJsonArray({1, 1, 1, 2}));
    EXPECT_EQ(c["borderColours"].toArray()[0].toInt(), 10);
    EXPECT_EQ(c["halign"].toInt(), 2);
    EXPECT_EQ(c["valign"].toInt(), 1);
    EXPECT_EQ(c["wrap"].toInt(), 1);
    EXPECT_EQ(c["locked"].toInt(), 0);
    EXPECT_EQ(c["pattern"].toInt(), 1);
    const QJsonObject palette = book["palette"].toObject();
    EXPECT_EQ(palette[QString::number(c["fontColour"].toInt())].toArray(), QJsonArray({255, 0, 0}));
    EXPECT_EQ(palette[QString::number(c["fill"].toInt())].toArray(), QJsonArray({255, 255, 0}));
    EXPECT_EQ(palette[QString::number(cell(book, 0, 3, 1)["fontColour"].toInt())].toArray(),
              QJsonArray({0x12, 0x34, 0x56}));
    const QString dateFormat = cell(book, 0, 2, 1)["format"].toString();
    EXPECT_TRUE(dateFormat.contains('d') && dateFormat.contains('y')) << dateFormat.toStdString();
    EXPECT_FALSE(cell(book, 0, 0, 0).contains("value"));
    EXPECT_TRUE(cell(book, 0, 5, 0)["locked"].toInt());

    const QJsonObject sheet = book["sheets"].toArray()[0].toObject();
    const QJsonObject widths = sheet["widths"].toObject();
    // 1/256 of a character including the 5-pixel padding of a 7-pixel digit
    EXPECT_EQ(widths["1"].toInt(), static_cast<int>((30 * 7 + 5) / 7.0 * 256));
    EXPECT_EQ(widths["4"].toInt(), static_cast<int>((4.5 * 7 + 5) / 7.0 * 256));
    EXPECT_EQ(sheet["merged"].toArray(), QJsonArray({QJsonArray({5, 7, 0, 4})}));
    EXPECT_EQ(sheet["hiddenColumns"].toArray(), QJsonArray({7}));
    const QJsonObject rows = sheet["rows"].toObject();
    EXPECT_EQ(rows["7"].toArray()[0].toInt(), 600); // twips
    EXPECT_EQ(rows["7"].toArray()[1].toInt(), 0);
    EXPECT_EQ(rows["8"].toArray()[1].toInt(), 1);
}

TEST_F(BiffWrite, MoreMergedRangesThanOneRecordHolds)
{
    xl::Workbook wb;
    xl::Sheet &s = wb.addSheet("Обединени");
    QJsonArray expected;
    for (int i = 0; i < 2100; ++i) {
        s.merges.push_back({{i, 0}, {i, 1 + i % 3}});
        expected.append(QJsonArray({i, i + 1, 0, 2 + i % 3}));
    }
    const QJsonObject book = xlrdRead(wb);
    EXPECT_EQ(book["sheets"].toArray()[0].toObject()["merged"].toArray(), expected);
}

TEST_F(BiffWrite, HyperlinksToFilesUrlsAndPlaces)
{
    xl::Workbook wb;
    xl::Sheet &s = wb.addSheet("Съдържание");
    wb.addSheet("Сметка 6010");
    struct Case {
        std::string target, location, tooltip, display;
        std::string type, url, mark;
    } cases[] = {
        // xlrd leaves out the climbing steps when the path follows in Unicode, as it does here
        {"..\\Отчети\\отчет 1.xls", "", "Отваряне на файла", "", "local file", "Отчети\\отчет 1.xls", ""},
        {"отчети/б.xls", "", "", "", "local file", "отчети/б.xls", ""},
        {"/home/user/Отчети/в.xls", "", "", "", "local file", "/home/user/Отчети/в.xls", ""},
        {"https://example.org/a?b=1", "", "", "", "url", "https://example.org/a?b=1", ""},
        {"", "'Сметка 6010'!A1", "", "Избор...", "workbook", "", "'Сметка 6010'!A1"},
        {"a.xls", "'It''s'!B2", "", "", "local file", "a.xls", "'It''s'!B2"},
    };
    int32_t row = 0;
    for (const Case &c : cases) {
        wb.setValue(0, row, 0, xl::Value::str(c.display.empty() ? c.target : c.display));
        s.hyperlinks.push_back({{{row, 0}, {row, 0}}, c.target, c.location, c.tooltip, c.display});
        ++row;
    }
    const QJsonObject book = xlrdRead(wb);
    const QJsonArray links = book["sheets"].toArray()[0].toObject()["links"].toArray();
    ASSERT_EQ(links.size(), int(std::size(cases)));
    for (int i = 0; i < links.size(); ++i) {
        const QJsonObject l = links[i].toObject();
        SCOPED_TRACE(cases[i].target + cases[i].location);
        EXPECT_EQ(l["row"].toInt(), i);
        EXPECT_EQ(l["type"].toString().toStdString(), cases[i].type);
        EXPECT_EQ(l["url"].toString().toStdString(), cases[i].url);
        EXPECT_EQ(l["mark"].toString().toStdString(), cases[i].mark);
        EXPECT_EQ(l["tip"].toString().toStdString(), cases[i].tooltip);
    }
}

TEST_F(BiffWrite, FiftySheets)
{
    xl::Workbook wb;
    for (int i = 0; i < 50; ++i) {
        wb.addSheet("Сметка " + std::to_string(6000 + i));
        for (int r = 0; r < 40; ++r)
            wb.setValue(i, r, 0, xl::Value::num(i * 1000 + r));
        wb.setValue(i, 0, 1, xl::Value::str("лист " + std::to_string(i)));
    }
    wb.activeSheet = 7;
    wb.sheet(3).visibility = xl::Sheet::Visibility::Hidden;
    const QJsonObject book = xlrdRead(wb);
    const QJsonArray sheets = book["sheets"].toArray();
    ASSERT_EQ(sheets.size(), 50);
    EXPECT_EQ(sheets[3].toObject()["visibility"].toInt(), 1);
    EXPECT_EQ(sheets[4].toObject()["visibility"].toInt(), 0);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(sheets[i].toObject()["name"].toString().toStdString(), "Сметка " + std::to_string(6000 + i));
        EXPECT_EQ(cell(book, i, 39, 0)["value"].toDouble(), i * 1000 + 39);
        EXPECT_EQ(cell(book, i, 0, 1)["value"].toString().toStdString(), "лист " + std::to_string(i));
    }
}

TEST_F(BiffWrite, WhatDoesNotFitIsRefusedWithAReason)
{
    struct Case {
        const char *what;
        std::function<void(xl::Workbook &)> fill;
    } cases[] = {
        {"row beyond 65536", [](xl::Workbook &wb) { wb.setValue(0, 65536, 0, xl::Value::num(1)); }},
        {"column beyond IV", [](xl::Workbook &wb) { wb.setValue(0, 0, 256, xl::Value::num(1)); }},
        {"merge beyond", [](xl::Workbook &wb) { wb.sheet(0).merges.push_back({{0, 0}, {70000, 1}}); }},
        {"text over 32767", [](xl::Workbook &wb) { wb.setValue(0, 0, 0, xl::Value::str(std::string(32768, 'z'))); }},
    };
    for (const Case &c : cases) {
        xl::Workbook wb;
        wb.addSheet("Лист1");
        c.fill(wb);
        try {
            xl::writeBiff8(wb);
            ADD_FAILURE() << c.what << ": written without complaint";
        } catch (const xl::Error &e) {
            EXPECT_NE(std::string(e.what()).find("Лист1"), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

// A formula .xls cannot hold (here a text constant over its 255 characters) keeps the
// value it shows, never a #NAME? in its place, and the save names each such cell and formula.
TEST_F(BiffWrite, FormulaThatDoesNotFitKeepsItsValueAndIsReported)
{
    xl::Workbook wb;
    wb.addSheet("Лист1");
    const std::string longText = "\"" + std::string(300, 'z') + "\"";
    wb.setValue(0, 0, 0, xl::Value::num(2));
    wb.setFormula(0, 1, 0, "LEN(" + longText + ")+A1");
    wb.setFormula(0, 2, 0, "LEFT(" + longText + ",3)");
    wb.setFormula(0, 3, 0, "A1*3");
    xl::recalculate(wb);
    ASSERT_EQ(wb.value(0, 1, 0), xl::Value::num(302));

    xl::SaveWarnings warnings;
    const std::string bytes = xl::writeBiff8(wb, &warnings);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].sheet, "Лист1");
    EXPECT_EQ(warnings[0].cell, (xl::CellAddr{1, 0}));
    EXPECT_EQ(warnings[0].formula, "LEN(" + longText + ")+A1");
    EXPECT_EQ(warnings[1].cell, (xl::CellAddr{2, 0}));
    EXPECT_NE(warnings[1].text().find("A3"), std::string::npos) << warnings[1].text();

    std::string errors;
    const QJsonDocument doc = runPython(kXlrdDump, {QString::fromStdString(saveTemp(m_dir, "kept.xls", bytes))}, &errors);
    ASSERT_TRUE(doc.isObject()) << errors;
    EXPECT_EQ(cell(doc.object(), 0, 1, 0)["value"].toDouble(), 302);
    EXPECT_EQ(cell(doc.object(), 0, 2, 0)["value"].toString(), "zzz");
    EXPECT_EQ(cell(doc.object(), 0, 3, 0)["value"].toDouble(), 6);

    const auto back = xl::readBiff8(bytes);
    EXPECT_EQ(back->formulaText(0, 1, 0), "");
    EXPECT_EQ(back->formulaText(0, 3, 0), "A1*3");
}

TEST_F(BiffWrite, MoreCellFormatsThanBiffHoldsIsRefused)
{
    xl::Workbook wb;
    wb.addSheet("Формати");
    for (int i = 0; i < 4100; ++i) {
        xl::CellFormat f;
        f.rotation = static_cast<uint8_t>(i % 181);
        f.indent = static_cast<uint8_t>(i / 181 % 16);
        f.hidden = i >= 181 * 16;
        wb.setValue(0, i, 0, xl::Value::num(i));
        wb.sheet(0).at(i, 0).format = wb.internFormat(f);
    }
    EXPECT_THROW(xl::writeBiff8(wb), xl::Error);
    // formats that only differ in the model but are the same XF count once
    xl::Workbook same;
    same.addSheet("Формати");
    for (int i = 0; i < 5000; ++i) {
        xl::CellFormat f;
        f.parentStyle = static_cast<uint32_t>(i); // not written to BIFF
        same.setValue(0, i, 0, xl::Value::num(i));
        same.sheet(0).at(i, 0).format = same.internFormat(f);
    }
    EXPECT_NO_THROW(xl::writeBiff8(same));
}

TEST_F(BiffWrite, LastCellsOfTheGridAreWritten)
{
    xl::Workbook wb;
    wb.addSheet("Край");
    wb.setValue(0, 65535, 255, xl::Value::num(7));
    const QJsonObject book = xlrdRead(wb);
    EXPECT_EQ(cell(book, 0, 65535, 255)["value"].toDouble(), 7);
}

// ---------------------------------------------------------------- compound file

TEST(CompoundFileWrite, StreamsOfEverySizeReadBackByAnotherReader)
{
    // below and above the mini stream cutoff, empty, and big enough to need DIFAT sectors
    const size_t sizes[] = {0, 1, 63, 64, 100, 4095, 4096, 4097, 70000, 8 * 1024 * 1024};
    std::vector<xl::CfbStream> streams;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        std::string data(sizes[i], '\0');
        for (size_t k = 0; k < data.size(); ++k)
            data[k] = static_cast<char>((k * 31 + i * 7) & 0xFF);
        streams.push_back({"Stream" + std::to_string(i), std::move(data)});
    }
    streams.push_back({"\005SummaryInformation", std::string(200, 's')});
    streams.push_back({"Поток", std::string(5000, 'p')});
    QTemporaryDir dir;
    const std::string path = saveTemp(dir, "c.bin", xl::writeCompoundFile(streams));
    const char *script = R"PY(
import sys, json, hashlib, xlrd.compdoc as cd
data = open(sys.argv[1], 'rb').read()
doc = cd.CompDoc(data, logfile=open('/dev/null', 'w'))
out = {}
for e in doc.dirlist[1:]:
    if e.etype == 2:
        s = doc.get_named_stream(e.name)
        out[e.name] = [len(s), hashlib.md5(s).hexdigest()]
print(json.dumps(out))
)PY";
    std::string errors;
    const QJsonObject got = runPython(script, {QString::fromStdString(path)}, &errors).object();
    ASSERT_EQ(got.size(), int(streams.size())) << errors;
    for (const xl::CfbStream &s : streams) {
        const QJsonArray v = got[QString::fromStdString(s.name)].toArray();
        EXPECT_EQ(v[0].toInt(), int(s.data.size())) << s.name;
        EXPECT_EQ(v[1].toString(),
                  QString(QCryptographicHash::hash(QByteArray::fromStdString(s.data), QCryptographicHash::Md5).toHex()))
            << s.name;
    }
}

TEST(CompoundFileWrite, RefusesDuplicateAndOverlongNames)
{
    EXPECT_THROW(xl::writeCompoundFile({{"Workbook", "a"}, {"WORKBOOK", "b"}}), xl::Error);
    EXPECT_THROW(xl::writeCompoundFile({{std::string(32, 'n'), "a"}}), xl::Error);
}

} // namespace

namespace {

TEST(BiffWriteRoundTrip, OurOwnReaderGetsBackWhatWasWritten)
{
    xl::Workbook wb;
    xl::Sheet &a = wb.addSheet("Отчет");
    xl::Sheet &b = wb.addSheet("Сметка 6010");
    b.visibility = xl::Sheet::Visibility::Hidden;
    wb.setValue(0, 0, 0, xl::Value::num(1500.25));
    wb.setValue(0, 1, 0, xl::Value::str("текст"));
    wb.setValue(1, 0, 0, xl::Value::num(3));
    const char *formulas[] = {"SUM(A1:A2)*2", "IF(A1>0,\"да\",'Сметка 6010'!A1)", "Общо+1", "CHOOSE(2,A1,B1)"};
    for (int i = 0; i < int(std::size(formulas)); ++i)
        wb.setFormula(0, 5 + i, 1, formulas[i]);
    wb.names.push_back({"Общо", "'Сметка 6010'!$A$1", -1, false, false});
    wb.names.push_back({"_xlnm.Print_Area", "'Отчет'!$A$1:$C$9", 0, false, true});
    wb.names.push_back({"_xlnm.Print_Titles", "'Отчет'!$1:$3", 0, false, true});
    a.merges.push_back({{2, 0}, {2, 2}});
    a.setColumnWidth(1, 2, 17.5);
    a.protection.enabled = true;
    a.hyperlinks.push_back({{{1, 0}, {1, 0}}, "", "'Сметка 6010'!A1", "", "текст"});
    xl::CellFormat open;
    open.locked = false;
    a.at(0, 0).format = wb.internFormat(open);
    xl::recalculate(wb);

    const auto back = xl::readBiff8(xl::writeBiff8(wb));
    ASSERT_EQ(back->sheetCount(), 2);
    EXPECT_EQ(back->sheet(1).name(), "Сметка 6010");
    EXPECT_EQ(back->sheet(1).visibility, xl::Sheet::Visibility::Hidden);
    for (int i = 0; i < int(std::size(formulas)); ++i) {
        EXPECT_EQ(back->formulaText(0, 5 + i, 1), formulas[i]);
        EXPECT_EQ(back->value(0, 5 + i, 1), wb.value(0, 5 + i, 1)) << formulas[i];
    }
    EXPECT_EQ(back->value(0, 1, 0), xl::Value::str("текст"));
    ASSERT_EQ(back->names.size(), 3u);
    EXPECT_EQ(back->names[2].formula, "Отчет!$1:$3");
    EXPECT_EQ(back->names[0].name, "Общо");
    EXPECT_EQ(back->names[0].formula, "'Сметка 6010'!$A$1");
    EXPECT_EQ(back->names[1].localSheet, 0);
    const xl::Sheet &ra = back->sheet(0);
    EXPECT_EQ(ra.merges, a.merges);
    EXPECT_NEAR(ra.columnWidth(2), 17.5, 0.01);
    EXPECT_TRUE(ra.protection.enabled);
    EXPECT_FALSE(back->formats[ra.find(0, 0)->format].locked);
    EXPECT_TRUE(back->formats[ra.find(1, 0)->format].locked);
    ASSERT_EQ(ra.hyperlinks.size(), 1u);
    EXPECT_EQ(ra.hyperlinks[0].location, "'Сметка 6010'!A1");
}

} // namespace

namespace {

TEST(BiffWriteRoundTrip, NewerFunctionsSurviveSavingTwice)
{
    xl::Workbook wb;
    wb.addSheet("S");
    wb.setValue(0, 0, 0, xl::Value::num(4));
    wb.setFormula(0, 0, 1, "IFERROR(1/A1,0)+IFERROR(A1,1)");
    wb.setFormula(0, 1, 1, "COUNTIFS(A1:A3,\">1\")");
    xl::recalculate(wb);
    const auto once = xl::readBiff8(xl::writeBiff8(wb));
    const auto twice = xl::readBiff8(xl::writeBiff8(*once));
    for (const auto *book : {once.get(), twice.get()}) {
        EXPECT_EQ(book->formulaText(0, 0, 1), "IFERROR(1/A1,0)+IFERROR(A1,1)");
        EXPECT_EQ(book->formulaText(0, 1, 1), "COUNTIFS(A1:A3,\">1\")");
        EXPECT_EQ(book->value(0, 0, 1), xl::Value::num(4.25));
    }
    // the hidden names behind the calls are not multiplied by saving again
    EXPECT_EQ(twice->names.size(), once->names.size());
}

} // namespace
