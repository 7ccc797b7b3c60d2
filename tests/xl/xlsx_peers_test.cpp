// .xlsx files made by independent writers (openpyxl, LibreOffice) read by us, and files
// we write read by them.

#include "peer_support.h"

#include "xl/formula/formula.h"
#include "xl/facade/io.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace peer;
using xl::Value;

// Lines of "key<TAB>value" printed by a peer script (the key may hold tabs itself).
std::map<std::string, std::string> keyValues(const std::string &text)
{
    // Each line is split at its last tab, so a key that holds tabs itself, such as "raw\tСметка
    // 6010!A1", stays whole and the value is what follows. A line with no tab is skipped, and a
    // repeated key keeps the value of its last line.
    std::map<std::string, std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line with no closing newline runs to the end of the text.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const auto tab = line.rfind('\t');
        if (tab != std::string::npos)
            out[line.substr(0, tab)] = line.substr(tab + 1);
        // Moving past the newline ends the loop after the last line: there start becomes
        // text.size() + 1.
        start = end + 1;
    }
    return out;
}

Value valueAt(const xl::Workbook &wb, const std::string &sheet, const char *cell)
{
    // An unknown sheet gives a negative index and a bad reference gives an empty optional. Either
    // case returns a marker text, so EXPECT_EQ reports a mismatch instead of the test reading a
    // missing sheet.
    const int32_t si = wb.sheetIndex(sheet);
    const auto a = xl::parseA1(cell);
    if (si < 0 || !a)
        return Value::str("<no such cell>");
    return wb.value(si, a->row, a->col);
}

// Unlike valueAt, this needs a real sheet and a cell reference that parses, since both are used
// unchecked.
bool lockedAt(const xl::Workbook &wb, const std::string &sheet, const char *cell)
{
    const xl::Sheet &s = wb.sheet(wb.sheetIndex(sheet));
    const auto a = *xl::parseA1(cell);
    const xl::Cell *c = s.find(a.row, a.col);
    // A cell that is not stored falls back to the sheet's default format for its row and column.
    // So the lock comes from the same formats table either way.
    return wb.formats.at(c ? c->format : s.defaultFormatAt(a.row, a.col)).locked;
}

// A protected report sheet with unlocked input cells, formulas with errors and a
// cross-sheet reference, as openpyxl writes it (formulas without cached results).
const char *kOpenpyxlReport = R"PY(
import sys, datetime, openpyxl
from openpyxl.styles import Font, Protection
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Оборотна ведомост"
ws["A1"] = "Сметка № 1"
ws["A1"].font = Font(bold=True)
ws["B1"] = 1500.25
ws["C1"] = -0.1
ws["D1"] = True
ws["E1"] = "#N/A"
ws["A2"] = 12345678901234.5
ws["B2"] = "=SUM(B1:C1)*2"
ws["C2"] = datetime.date(2024, 3, 31)
ws["C2"].number_format = "dd.mm.yyyy"
ws["D2"] = "=1/0"
ws["E2"] = "=NA()"
ws["F2"] = '=VALUE("x")'
ws["G2"] = "=IF(B1>1000,\"O K\",\"грешка\")"
for cell in ("B1", "C1"):
    ws[cell].protection = Protection(locked=False)
ws.protection.sheet = True
ws.merge_cells("A4:C5")
ws.column_dimensions["A"].width = 30
ws["A3"] = "връзка"
ws["A3"].hyperlink = "http://example.com/x"
ws2 = wb.create_sheet("R & E data-2014")
ws2["O14"] = "='Оборотна ведомост'!B1+1"
wb.save(sys.argv[1])
)PY";

// With withCachedResults false, only the formula texts are compared, not their values. Constants
// and sheet settings are checked in both cases.
void expectReportCells(const xl::Workbook &wb, bool withCachedResults)
{
    const std::string s1 = "Оборотна ведомост";
    const std::string s2 = "R & E data-2014";
    ASSERT_EQ(wb.sheetCount(), 2);
    EXPECT_EQ(wb.sheet(0).name(), s1);
    EXPECT_EQ(wb.sheet(1).name(), s2);
    // C2 is compared as its day serial number, 45382, not as a date. E1 is expected as the NA
    // error value, although the script stores the text "#N/A".
    const struct {
        const char *cell;
        Value value;
    } constants[] = {
        {"A1", Value::str("Сметка № 1")}, {"B1", Value::num(1500.25)}, {"C1", Value::num(-0.1)},
        {"D1", Value::boolean(true)},     {"E1", Value::err(xl::ErrorCode::NA)},
        {"A2", Value::num(12345678901234.5)}, {"C2", Value::num(45382)}, {"A3", Value::str("връзка")},
    };
    for (const auto &c : constants) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(valueAt(wb, s1, c.cell), c.value);
    }
    // Worked cached results: B2 is (1500.25 + -0.1) * 2 = 3000.3. G2 takes its first branch
    // because B1 is 1500.25 > 1000. O14 on the second sheet is 1500.25 + 1 = 1501.25.
    const struct {
        const char *sheet;
        const char *cell;
        const char *formula;
        Value cached;
    } formulas[] = {
        {"Оборотна ведомост", "B2", "SUM(B1:C1)*2", Value::num(3000.3)},
        {"Оборотна ведомост", "D2", "1/0", Value::err(xl::ErrorCode::Div0)},
        {"Оборотна ведомост", "E2", "NA()", Value::err(xl::ErrorCode::NA)},
        {"Оборотна ведомост", "F2", "VALUE(\"x\")", Value::err(xl::ErrorCode::Value)},
        {"Оборотна ведомост", "G2", "IF(B1>1000,\"O K\",\"грешка\")", Value::str("O K")},
        {"R & E data-2014", "O14", "'Оборотна ведомост'!B1+1", Value::num(1501.25)},
    };
    for (const auto &f : formulas) {
        SCOPED_TRACE(f.cell);
        const int32_t si = wb.sheetIndex(f.sheet);
        const auto a = *xl::parseA1(f.cell);
        EXPECT_EQ(wb.formulaText(si, a.row, a.col), f.formula);
        if (withCachedResults) {
            const Value v = wb.value(si, a.row, a.col);
            // Numbers are compared within 1e-9, because a computed 3000.3 need not match the
            // literal to the last bit. Texts, errors and Booleans must match exactly.
            if (f.cached.isNumber() && v.isNumber())
                EXPECT_NEAR(v.number, f.cached.number, 1e-9);
            else
                EXPECT_EQ(v, f.cached);
        }
    }
    EXPECT_TRUE(wb.sheet(0).protection.enabled);
    EXPECT_FALSE(lockedAt(wb, s1, "B1"));
    EXPECT_FALSE(lockedAt(wb, s1, "C1"));
    EXPECT_TRUE(lockedAt(wb, s1, "A1"));
    EXPECT_TRUE(lockedAt(wb, s1, "B2"));
    EXPECT_TRUE(lockedAt(wb, s1, "H20")); // no cell at all: the default format
    const xl::Sheet &s = wb.sheet(0);
    // The bold flag is reached through two indices: cell format, then font.
    EXPECT_TRUE(wb.fonts.at(wb.formats.at(s.find(0, 0)->format).font).bold);
    EXPECT_TRUE(wb.isDateFormat(s.find(1, 2)->format));
    ASSERT_EQ(s.merges.size(), 1u);
    EXPECT_EQ(s.merges[0], *xl::parseA1Range("A4:C5"));
    // The width read back only has to lie within 0.75 of the 30 set by the script.
    EXPECT_NEAR(s.columnWidth(0), 30, 0.75);
    ASSERT_EQ(s.hyperlinks.size(), 1u);
    EXPECT_EQ(s.hyperlinks[0].target, "http://example.com/x");
}

// Each test gets its own temporary directory, which QTemporaryDir removes when the fixture is
// destroyed. path() joins a file name onto that directory.
class XlsxPeers : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    std::string path(const char *name) const { return (m_dir.path() + "/" + name).toStdString(); }
};

// The same report is checked twice: once as openpyxl writes it, with no cached results, and once
// after LibreOffice has opened it and saved it again.
TEST_F(XlsxPeers, ReadsWhatOpenpyxlAndLibreOfficeWrite)
{
    const auto made = python(kOpenpyxlReport, {QString::fromStdString(path("report.xlsx"))});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    {
        SCOPED_TRACE("openpyxl");
        auto wb = xl::readXlsx(readFile(path("report.xlsx")));
        expectReportCells(*wb, false);
        // openpyxl stores no results: the workbook asks to be computed before it is read
        EXPECT_TRUE(wb->needsRecalc);
        // Only after recalculation do the formula cells hold values, so the second check can
        // include them.
        xl::recalculate(*wb);
        expectReportCells(*wb, true);
    }
    // LibreOffice computes the formulas on loading and stores their results.
    const QString outDir = m_dir.path() + "/lo";
    // The converted copy keeps its file name in the "lo" subdirectory, which is why it is read
    // from outDir + "/report.xlsx".
    const libreoffice::Conversion conv = libreoffice::convert({QString::fromStdString(path("report.xlsx"))}, outDir, "xlsx");
    ASSERT_TRUE(conv.ok()) << conv.failure;
    SCOPED_TRACE("LibreOffice");
    auto computed = xl::readXlsx(readFile((outDir + "/report.xlsx").toStdString()));
    EXPECT_FALSE(computed->needsRecalc);
    expectReportCells(*computed, true);
}

// An array formula over several cells, as openpyxl writes it: the anchor alone, the other
// cells of its range left out of the file. Computed on reading, the whole range holds its
// results, as in LibreOffice (4, 6; #N/A past the two rows of B1:B2) and Excel.
const char *kOpenpyxlArrayFormula = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
for r, v in enumerate((1, 2, 3), start=1):
    ws.cell(r, 1, v)
def array(anchor, ref, formula):
    try:
        from openpyxl.worksheet.formula import ArrayFormula
        ws[anchor] = ArrayFormula(ref, formula)
    except ImportError:
        ws[anchor] = formula
        ws.formula_attributes[anchor] = {"t": "array", "ref": ref}
array("C1", "C1:C3", "=A1:A3*2")
array("D1", "D1:E1", "=TRANSPOSE(A1:A2)")
array("F1", "F1:F3", "=A1:A2*10")
ws["G1"] = "=SUM(C1:C3)+SUM(D1:E1)"
wb.save(sys.argv[1])
)PY";

// Worked values: C1:C3 is A1:A3*2, giving 2, 4, 6. D1:E1 transposes A1:A2 into 1, 2. F1:F3
// multiplies only two rows by 10, so F3 is #N/A. G1 is (2+4+6) + (1+2) = 15.
TEST_F(XlsxPeers, AnArrayFormulaWrittenByItsAnchorAloneFillsItsRange)
{
    const auto made = python(kOpenpyxlArrayFormula, {QString::fromStdString(path("array.xlsx"))});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto wb = xl::readXlsx(readFile(path("array.xlsx")));
    // This is an ASSERT, because the values checked below exist only if the reader asked for the
    // recalculation.
    ASSERT_TRUE(wb->needsRecalc);
    xl::recalculate(*wb);
    const std::string sheet = wb->sheet(0).name();
    const struct {
        const char *cell;
        Value value;
    } cases[] = {
        {"C1", Value::num(2)}, {"C2", Value::num(4)}, {"C3", Value::num(6)},
        {"D1", Value::num(1)}, {"E1", Value::num(2)},
        {"F2", Value::num(20)}, {"F3", Value::err(xl::ErrorCode::NA)},
        {"G1", Value::num(15)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(valueAt(*wb, sheet, c.cell), c.value) << c.cell;
}

// A chart sheet between two worksheets: the model keeps the worksheets, and the active
// tab, counted over all sheets in the file, follows them.
const char *kOpenpyxlChartSheet = R"PY(
import sys, openpyxl
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Данни"
for r in range(1, 4):
    ws.cell(r, 1, r * 10)
cs = wb.create_chartsheet("Диаграма")
chart = BarChart()
chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=3))
cs.add_chart(chart)
third = wb.create_sheet("Трети")
third["B2"] = "край"
wb.active = 2
wb.save(sys.argv[1])
)PY";

// In the file the sheets are Данни, Диаграма and Трети, with tab 2 active. Dropping the chart
// sheet moves Трети to index 1, and the active index has to move with it.
TEST_F(XlsxPeers, ChartSheetsAreLeftOutWithoutShiftingOtherSheets)
{
    const auto made = python(kOpenpyxlChartSheet, {QString::fromStdString(path("chart.xlsx"))});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto wb = xl::readXlsx(readFile(path("chart.xlsx")));
    ASSERT_EQ(wb->sheetCount(), 2);
    EXPECT_EQ(wb->sheet(1).name(), "Трети");
    EXPECT_EQ(wb->activeSheet, 1);
    EXPECT_EQ(valueAt(*wb, "Трети", "B2"), Value::str("край"));

    writeFile(path("again.xlsx"), xl::writeXlsx(*wb));
    // The script prints key<TAB>value lines for keyValues. The sheet names are joined with '|' so
    // the order is checked too.
    const auto dump = python("import sys, openpyxl\n"
                             "wb = openpyxl.load_workbook(sys.argv[1])\n"
                             "print('sheets\\t' + '|'.join(wb.sheetnames))\n"
                             "print('active\\t' + wb.active.title)\n",
                             {QString::fromStdString(path("again.xlsx"))});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    const auto kv = keyValues(dump.out);
    EXPECT_EQ(kv.at("sheets"), "Данни|Трети");
    EXPECT_EQ(kv.at("active"), "Трети");
}

// A workbook built through the model, the way the consolidation writes its outputs.
std::unique_ptr<xl::Workbook> summaryWorkbook()
{
    // Every formula cell gets its cached result written by hand, so the file carries results
    // without any recalculation.
    auto wb = std::make_unique<xl::Workbook>();
    wb->addSheet("Сметка 6010");
    wb->addSheet("Обобщение");
    auto set = [&](int32_t s, const char *cell, const Value &v) {
        const auto a = *xl::parseA1(cell);
        wb->setValue(s, a.row, a.col, v);
    };
    // After setFormula, the cell's kind, number, error and text are overwritten with the cached
    // value. A text result is interned and stored by its index; any other kind stores 0 there.
    auto formula = [&](int32_t s, const char *cell, const char *text, const Value &cached) {
        const auto a = *xl::parseA1(cell);
        wb->setFormula(s, a.row, a.col, text);
        xl::Cell &c = wb->sheet(s).at(a.row, a.col);
        c.kind = cached.kind;
        c.number = cached.number;
        c.error = cached.error;
        c.text = cached.isText() ? wb->addString(cached.text) : 0;
    };
    set(0, "A1", Value::str("Разход & \"данък\" <заплати>"));
    set(0, "B1", Value::num(1234.5678));
    set(0, "B2", Value::num(0.1 + 0.2));
    set(0, "B3", Value::num(-1e-7));
    set(0, "C1", Value::boolean(false));
    set(0, "C2", Value::str(" водещ интервал"));
    set(0, "C3", Value::str(std::string("ред1\nред2\x01")));
    set(0, "D1", Value::err(xl::ErrorCode::Ref));
    // The cached sum is 1234.5678 + 0.1 + 0.2 - 1e-7, about 1234.8677999. The openpyxl check
    // expects that text when it reads with data_only.
    formula(0, "B4", "SUM(B1:B3)", Value::num(1234.5678 + 0.1 + 0.2 - 1e-7));
    formula(0, "C4", "IF(B4>0,\"O K\",\"грешка\")", Value::str("O K"));
    formula(0, "D4", "B1/0", Value::err(xl::ErrorCode::Div0));
    // This is twice B4, about 2469.7355998.
    formula(1, "A1", "'Сметка 6010'!B4*2", Value::num((1234.5678 + 0.1 + 0.2 - 1e-7) * 2));

    xl::Font bold;
    bold.bold = true;
    bold.size = 12;
    xl::Border box;
    // Style 1 on all four sides is the value openpyxl reports as "thin" for the left and bottom
    // borders.
    box.left.style = box.right.style = box.top.style = box.bottom.style = 1;
    xl::CellFormat header;
    header.font = wb->internFont(bold);
    header.border = wb->internBorder(box);
    header.numFmt = wb->internNumFmt("# ##0.00");
    header.hAlign = xl::HAlign::Center;
    // The interned format index is applied to B1 (row 0, column 1) and B4 (row 3, column 1).
    const uint32_t headerFormat = wb->internFormat(header);
    wb->sheet(0).at(0, 1).format = headerFormat;
    wb->sheet(0).at(3, 1).format = headerFormat;
    wb->sheet(0).merges.push_back(*xl::parseA1Range("E1:F2"));
    // Column A is 40 wide. The second call covers columns 1 to 3, B to D, and the checks below
    // read B and C.
    wb->sheet(0).setColumnWidth(0, 0, 40);
    wb->sheet(0).setColumnWidth(1, 3, 15.5);
    // One link has only a target, a relative file path. The other has only a location inside the
    // workbook. The openpyxl dump shows each as "target|None" and "None|location".
    xl::Hyperlink file;
    file.range = *xl::parseA1Range("A1");
    file.target = "Отчети/report 1.xlsx";
    wb->sheet(1).hyperlinks.push_back(file);
    xl::Hyperlink place;
    place.range = *xl::parseA1Range("B1");
    place.location = "'Сметка 6010'!A1";
    wb->sheet(1).hyperlinks.push_back(place);
    set(1, "B1", Value::str("към сметката"));
    // needsRecalc is cleared after all edits, so the workbook is written as carrying its own
    // results.
    wb->needsRecalc = false;
    return wb;
}

// The workbook is loaded twice: first for the stored formulas ("raw"), then for the cached results
// ("value"). Merges, formats, links and widths are printed only in the first pass.
const char *kOpenpyxlDump = R"PY(
import sys, openpyxl
for data_only in (False, True):
    wb = openpyxl.load_workbook(sys.argv[1], data_only=data_only)
    tag = "value" if data_only else "raw"
    print("sheets\t" + "|".join(wb.sheetnames))
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                if c.value is not None:
                    print("%s\t%s!%s\t%s" % (tag, ws.title, c.coordinate, repr(c.value)))
        if data_only:
            continue
        print("merges\t%s\t%s" % (ws.title, ",".join(sorted(str(m) for m in ws.merged_cells.ranges))))
        for row in ws.iter_rows():
            for c in row:
                if c.has_style:
                    print("fmt\t%s!%s\t%s|%s|%s|%s|%s" % (ws.title, c.coordinate, c.number_format, c.font.b, c.border.left.style, c.border.bottom.style, c.alignment.horizontal))
                if c.hyperlink is not None:
                    print("link\t%s!%s\t%s|%s" % (ws.title, c.coordinate, c.hyperlink.target, c.hyperlink.location))
        for key, dim in ws.column_dimensions.items():
            if dim.width:
                print("width\t%s!%s\t%.2f" % (ws.title, key, dim.width))
)PY";

TEST_F(XlsxPeers, OpenpyxlReadsWhatWeWrite)
{
    writeFile(path("summary.xlsx"), xl::writeXlsx(*summaryWorkbook()));
    const auto dump = python(kOpenpyxlDump, {QString::fromStdString(path("summary.xlsx"))});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    const auto kv = keyValues(dump.out);
    // A key that is absent returns a marker text naming it, so the EXPECT_EQ below fails with that
    // key in its message.
    auto at = [&](const std::string &key) {
        auto it = kv.find(key);
        return it == kv.end() ? std::string("<missing " + key + ">") : it->second;
    };
    // B2 must come back as 0.30000000000000004, which shows the double was written to its last
    // bit. C3 loses its \x01 character.
    const std::pair<std::string, std::string> expected[] = {
        {"sheets", "Сметка 6010|Обобщение"},
        {"raw\tСметка 6010!A1", "'Разход & \"данък\" <заплати>'"},
        {"raw\tСметка 6010!B1", "1234.5678"},
        {"raw\tСметка 6010!B2", "0.30000000000000004"},
        {"raw\tСметка 6010!B3", "-1e-07"},
        {"raw\tСметка 6010!C1", "False"},
        {"raw\tСметка 6010!C2", "' водещ интервал'"},
        {"raw\tСметка 6010!C3", "'ред1\\nред2'"},
        {"raw\tСметка 6010!D1", "'#REF!'"},
        {"raw\tСметка 6010!B4", "'=SUM(B1:B3)'"},
        {"raw\tОбобщение!A1", "\"='Сметка 6010'!B4*2\""},
        {"value\tСметка 6010!B4", "1234.8677999"},
        {"value\tСметка 6010!C4", "'O K'"},
        {"value\tСметка 6010!D4", "'#DIV/0!'"},
        {"value\tОбобщение!A1", "2469.7355998"},
        {"merges\tСметка 6010", "E1:F2"},
        {"fmt\tСметка 6010!B1", "# ##0.00|True|thin|thin|center"},
        {"width\tСметка 6010!A", "40.71"},
        {"link\tОбобщение!A1", "Отчети/report 1.xlsx|None"},
        {"link\tОбобщение!B1", "None|'Сметка 6010'!A1"},
    };
    for (const auto &[key, value] : expected) {
        SCOPED_TRACE(key);
        EXPECT_EQ(at(key), value);
    }
    // openpyxl reports the file's width; a column of 15.5 characters is 16.21 with padding
    const std::string widthB = at("width\tСметка 6010!B");
    EXPECT_EQ(widthB, "16.21");
}

TEST_F(XlsxPeers, LibreOfficeOpensWhatWeWriteWithTheSameContent)
{
    writeFile(path("summary.xlsx"), xl::writeXlsx(*summaryWorkbook()));
    const QString outDir = m_dir.path() + "/lo";
    const libreoffice::Conversion conv = libreoffice::convert({QString::fromStdString(path("summary.xlsx"))}, outDir, "xlsx");
    ASSERT_TRUE(conv.ok()) << conv.failure;
    const auto wb = xl::readXlsx(readFile((outDir + "/summary.xlsx").toStdString()));
    const auto original = summaryWorkbook();
    ASSERT_EQ(wb->sheetCount(), 2);
    for (int32_t si = 0; si < 2; ++si) {
        // The original workbook is built again, and every cell it stores is compared with the copy
        // LibreOffice saved.
        const xl::Sheet &s = original->sheet(si);
        EXPECT_EQ(wb->sheet(si).name(), s.name());
        for (int32_t r = 0; r < s.rowCount(); ++r) {
            for (const xl::Cell &c : s.row(r)) {
                SCOPED_TRACE(s.name() + "!" + xl::formatA1({r, c.col}));
                Value want = original->cellValue(c);
                // The original C3 holds a \x01 character. The expected text drops it, as the
                // openpyxl check does.
                if (want.isText())
                    want.text.erase(std::remove(want.text.begin(), want.text.end(), '\x01'), want.text.end());
                const Value got = wb->value(si, r, c.col);
                if (want.isNumber() && got.isNumber())
                    EXPECT_NEAR(got.number, want.number, 1e-9); // LibreOffice's own computation
                else
                    EXPECT_EQ(got, want);
                // (LibreOffice stores Boolean and error constants as formulas: FALSE(), #REF!)
                if (c.formula >= 0) {
                    EXPECT_EQ(wb->formulaText(si, r, c.col), original->formulaText(si, r, c.col));
                }
            }
        }
    }
    const xl::Sheet &s = wb->sheet(0);
    ASSERT_EQ(s.merges.size(), 1u);
    EXPECT_EQ(s.merges[0], *xl::parseA1Range("E1:F2"));
    // Column A should be 40 and column C 15.5, each within 0.2, for the widths set by
    // setColumnWidth.
    EXPECT_NEAR(s.columnWidth(0), 40, 0.2);
    EXPECT_NEAR(s.columnWidth(2), 15.5, 0.2);
    const xl::CellFormat &f = wb->formats.at(s.find(0, 1)->format);
    EXPECT_TRUE(wb->fonts.at(f.font).bold);
    EXPECT_EQ(wb->borders.at(f.border).top.style, 1);
    std::string code = wb->numFmtCode(f.numFmt);
    code.erase(std::remove(code.begin(), code.end(), '\\'), code.end()); // "#\ ##0.00" is the same format
    EXPECT_EQ(code, "# ##0.00");
    const xl::Sheet &links = wb->sheet(1);
    ASSERT_EQ(links.hyperlinks.size(), 2u);
    // For the file link, the test only checks that the target still contains "report".
    EXPECT_NE(links.hyperlinks[0].target.find("report"), std::string::npos);
    EXPECT_EQ(links.hyperlinks[1].location, "'Сметка 6010'!A1");
}

// A template with what our model does not interpret: validation, conditional formats,
// print settings, a comment, frozen panes.
const char *kOpenpyxlTemplate = R"PY(
import sys, openpyxl
from openpyxl.comments import Comment
from openpyxl.formatting.rule import CellIsRule
from openpyxl.styles import Font, PatternFill, Protection
from openpyxl.worksheet.datavalidation import DataValidation
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "TRIAL-BALANCE"
ws["A1"] = "Сметка"
ws["O14"] = 0
ws["O14"].protection = Protection(locked=False)
ws["O15"] = "=O14*2"
dv = DataValidation(type="decimal", operator="greaterThanOrEqual", formula1="0", showErrorMessage=True)
ws.add_data_validation(dv)
dv.add("O14:O20")
ws.conditional_formatting.add("O14:O20", CellIsRule(operator="lessThan", formula=["0"], font=Font(color="FF9C0006"), fill=PatternFill(bgColor="FFFFC7CE", fill_type="solid")))
ws.page_setup.orientation = "landscape"
ws.page_setup.paperSize = ws.PAPERSIZE_A4
ws.print_options.gridLines = True
ws.page_margins.left = 0.3
ws.oddFooter.center.text = "Страница &P"
ws.print_area = "A1:P40"
ws.print_title_rows = "1:2"
ws.freeze_panes = "B3"
ws["A1"].comment = Comment("Бележка", "Автор")
ws.protection.sheet = True
wb.save(sys.argv[1])
)PY";

const char *kOpenpyxlTemplateDump = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["TRIAL-BALANCE"]
print("validation\t%s|%s" % (len(ws.data_validations.dataValidation), ws.data_validations.dataValidation[0].sqref))
cf = list(ws.conditional_formatting)
print("conditional\t%s|%s|%s" % (len(cf), cf[0].sqref, cf[0].rules[0].dxf.font.color.rgb))
print("orientation\t%s" % ws.page_setup.orientation)
print("gridlines\t%s" % ws.print_options.gridLines)
print("margin\t%s" % ws.page_margins.left)
print("footer\t%s" % ws.oddFooter.center.text)
print("area\t%s" % ws.print_area)
print("titles\t%s" % ws.print_title_rows)
print("freeze\t%s" % ws.freeze_panes)
print("comment\t%s" % ws["A1"].comment.text)
print("protected\t%s" % ws.protection.sheet)
print("O14\t%s|%s" % (ws["O14"].value, ws["O14"].protection.locked))
print("O15\t%s" % ws["O15"].value)
)PY";

// The template is filled in the model and saved. openpyxl must then report the same settings for
// the template and for the saved copy, except for the one edited cell.
TEST_F(XlsxPeers, TemplateFilledAndSavedKeepsWhatTheModelDoesNotInterpret)
{
    const auto made = python(kOpenpyxlTemplate, {QString::fromStdString(path("template.xlsx"))});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto wb = xl::readXlsx(readFile(path("template.xlsx")));
    // Row 13, column 14 is O14, the unlocked input cell.
    wb->setValue(0, 13, 14, Value::num(1500.25));
    // The result a recalculation gives; LibreOffice shows cached results as they are.
    xl::Cell &o15 = wb->sheet(0).at(14, 14);
    o15.kind = xl::CellKind::Number;
    o15.number = 3000.5;
    writeFile(path("filled.xlsx"), xl::writeXlsx(*wb));

    // openpyxl sees the same settings in the template and in what we saved from it.
    const auto before = python(kOpenpyxlTemplateDump, {QString::fromStdString(path("template.xlsx"))});
    const auto after = python(kOpenpyxlTemplateDump, {QString::fromStdString(path("filled.xlsx"))});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    ASSERT_EQ(after.exitCode, 0) << after.err;
    auto expected = keyValues(before.out);
    // There are 13 keys, one for each line the dump script prints. If a line failed to print, the
    // count would differ and the raw output would be shown.
    ASSERT_EQ(expected.size(), 13u) << before.out;
    EXPECT_EQ(expected.at("O14"), "0|False");
    EXPECT_EQ(expected.at("conditional"), "1|O14:O20|FF9C0006");
    // O14 is the only key expected to change, from 0 to 1500.25, and it stays unlocked.
    expected["O14"] = "1500.25|False";
    EXPECT_EQ(keyValues(after.out), expected);

    // LibreOffice opens the filled template.
    const QString outDir = m_dir.path() + "/lo";
    const libreoffice::Conversion conv = libreoffice::convert({QString::fromStdString(path("filled.xlsx"))}, outDir, "xlsx");
    ASSERT_TRUE(conv.ok()) << conv.failure;
    const auto back = xl::readXlsx(readFile((outDir + "/filled.xlsx").toStdString()));
    // The hand-set 3000.5 survives the LibreOffice round trip, and O14 (row 13, column 14) is
    // still unlocked.
    EXPECT_EQ(back->value(0, 14, 14), Value::num(3000.5));
    EXPECT_FALSE(back->formats.at(back->sheet(0).find(13, 14)->format).locked);
}

} // namespace
