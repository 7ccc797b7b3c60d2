// A workbook as Excel 365 saves dynamic-array formulas (tests/fixtures/dynamic_arrays,
// make_fixture.py builds it): read with its cached results, recalculated to the same,
// written back so that each formula still spills in Excel (its anchor an array formula
// naming the dynamic-array cell metadata, the metadata part kept), opened by openpyxl and
// LibreOffice; .xls keeps the values and says which formulas it dropped.

#include "peer_support.h"
#include "xlsx_fixture.h"

#include "xl/facade/io.h"
#include "xl/formula/formula.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

using xl::Value;

const std::string kFixture = std::string(TARSELX_SOURCE_DIR) + "/tests/fixtures/dynamic_arrays/excel365_dynamic.xlsx";

std::map<std::string, std::string> partsOf(const std::string &zip)
{
    std::map<std::string, std::string> parts;
    for (auto &e : xlsx_test::zipReadAll(zip))
        parts[e.name] = std::move(e.data);
    return parts;
}

// Every value of the sheet's cells A1:Q6, by cell name.
std::map<std::string, Value> valuesOf(const xl::Workbook &wb)
{
    std::map<std::string, Value> out;
    for (int32_t r = 0; r < 6; ++r) {
        for (int32_t c = 0; c < 17; ++c)
            out[xl::formatA1({r, c})] = wb.value(0, r, c);
    }
    return out;
}

const xl::Formula *formulaAt(const xl::Workbook &wb, const char *cell)
{
    const auto a = *xl::parseA1(cell);
    const xl::Cell *c = wb.sheet(0).find(a.row, a.col);
    return c && c->formula >= 0 ? &wb.sheet(0).formulas[static_cast<size_t>(c->formula)] : nullptr;
}

// The spilling formulas of the fixture: anchor, the range it spilled into, its cached values.
struct Spilled {
    const char *anchor;
    const char *range;
    std::vector<Value> values; // row by row
};

const std::vector<Spilled> &fixtureSpills()
{
    static const std::vector<Spilled> spills = {
        {"C1", "C1:D3", {Value::num(1), Value::num(2), Value::num(3), Value::num(4), Value::num(5), Value::num(6)}},
        {"F1", "F1:F4", {Value::num(1), Value::num(2), Value::num(3), Value::num(5)}},
        {"G1", "G1", {Value::num(30)}},
        {"I1", "I1:I3", {Value::str("Иван"), Value::str("Елена"), Value::str("Стоян")}},
        {"K1", "K1", {Value::err(xl::ErrorCode::Spill)}},
        {"M1", "M1:O1", {Value::str("a"), Value::str("b"), Value::str("c")}},
        {"Q1", "Q1:Q3", {Value::num(3), Value::num(1), Value::num(1)}},
    };
    return spills;
}

void expectSpills(const xl::Workbook &wb, const std::string &when)
{
    for (const Spilled &s : fixtureSpills()) {
        SCOPED_TRACE(when + " " + s.anchor);
        const xl::Formula *f = formulaAt(wb, s.anchor);
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->array && f->dynamic);
        EXPECT_EQ(f->arrayRange, *xl::parseA1Range(s.range));
        size_t k = 0;
        for (int32_t r = f->arrayRange.first.row; r <= f->arrayRange.last.row; ++r) {
            for (int32_t c = f->arrayRange.first.col; c <= f->arrayRange.last.col; ++c)
                EXPECT_EQ(wb.value(0, r, c), s.values.at(k++)) << xl::formatA1({r, c});
        }
    }
    EXPECT_EQ(wb.value(0, 1, 10), Value::str("пречка")) << "the blocking value stays";
    EXPECT_EQ(wb.value(0, 0, 7), Value::num(21)) << "SUM(C1#)";
    const xl::Formula *cse = formulaAt(wb, "L1");
    ASSERT_TRUE(cse);
    EXPECT_TRUE(cse->array);
    EXPECT_FALSE(cse->dynamic) << "an array formula without the cell metadata stays one";
    EXPECT_EQ(wb.value(0, 0, 11), Value::num(30));
}

} // namespace

TEST(DynamicArrayFile, ReadWithCachedResultsAndRecalculatedAlike)
{
    auto wb = xl::readXlsx(peer::readFile(kFixture));
    ASSERT_TRUE(wb);
    EXPECT_FALSE(wb->needsRecalc);
    expectSpills(*wb, "read");
    const auto cached = valuesOf(*wb);
    xl::recalculate(*wb);
    expectSpills(*wb, "recalculated");
    EXPECT_EQ(valuesOf(*wb), cached);
}

TEST(DynamicArrayFile, WrittenBackAsSpillingFormulas)
{
    auto wb = xl::readXlsx(peer::readFile(kFixture));
    ASSERT_TRUE(wb);
    xl::recalculate(*wb);
    const std::string out = xl::writeXlsx(*wb);
    const auto parts = partsOf(out);
    const std::string &sheet = parts.at("xl/worksheets/sheet1.xml");
    for (const char *anchor : {
             R"(<c r="C1" cm="1"><f t="array" ref="C1:D3">_xlfn.SEQUENCE(3,2)</f><v>1</v></c>)",
             R"(<c r="F1" cm="1"><f t="array" ref="F1:F4">_xlfn._xlws.SORT(_xlfn.UNIQUE(A1:A6))</f>)",
             R"(<f t="array" ref="G1">_xlfn.LET(_xlpm.x,A1:A6,SUM(_xlpm.x*2))</f>)",
             R"(<c r="H1"><f>SUM(_xlfn.ANCHORARRAY(C1))</f><v>21</v></c>)",
             R"(<c r="I1" t="str" cm="1"><f t="array" ref="I1:I3">_xlfn._xlws.FILTER(B1:B6,A1:A6&gt;2)</f>)",
             R"(<c r="K1" t="e" cm="1"><f t="array" ref="K1">_xlfn.SEQUENCE(3)</f><v>#SPILL!</v></c>)",
             R"(<c r="L1"><f t="array" ref="L1">SUM(A1:A6*2)</f>)",
             R"(<c r="C2"><v>3</v></c>)",
         })
        EXPECT_NE(sheet.find(anchor), std::string::npos) << anchor << "\n" << sheet;
    EXPECT_NE(parts.at("xl/metadata.xml").find("fDynamic=\"1\""), std::string::npos);
    EXPECT_NE(parts.at("xl/_rels/workbook.xml.rels").find("relationships/sheetMetadata\" Target=\"metadata.xml\""),
              std::string::npos);
    EXPECT_NE(parts.at("[Content_Types].xml").find("sheetMetadata+xml"), std::string::npos);

    auto back = xl::readXlsx(out);
    ASSERT_TRUE(back);
    expectSpills(*back, "read back");
}

// Formulas typed without file prefixes, in a workbook that never had a metadata part: the
// writer adds the part, the prefixes, LET's parameter prefix and ANCHORARRAY for A1#.
TEST(DynamicArrayFile, WorkbookMadeHereGetsTheMetadataAndTheFileNames)
{
    xl::Workbook wb;
    wb.addSheet("Лист 1");
    for (int r = 0; r < 4; ++r)
        wb.setValue(0, r, 0, Value::num(4 - r % 2));
    wb.setSpillingFormula(0, 0, 1, "SORT(UNIQUE(A1:A4),,-1)");
    wb.setSpillingFormula(0, 0, 2, "LET(x,B1#,y,2,x*y)");
    wb.setFormula(0, 0, 3, "SUM('Лист 1'!C1#)+SUM(FILTER(A1:A4,A1:A4>3))");
    xl::recalculate(wb);
    const std::string out = xl::writeXlsx(wb);
    const auto parts = partsOf(out);
    const std::string &sheet = parts.at("xl/worksheets/sheet1.xml");
    for (const char *text : {
             R"(<c r="B1" cm="1"><f t="array" ref="B1:B2">_xlfn._xlws.SORT(_xlfn.UNIQUE(A1:A4),,-1)</f><v>4</v>)",
             R"(<c r="C1" cm="1"><f t="array" ref="C1:C2">_xlfn.LET(_xlpm.x,_xlfn.ANCHORARRAY(B1),_xlpm.y,2,_xlpm.x*_xlpm.y)</f><v>8</v>)",
             R"(<f>SUM(_xlfn.ANCHORARRAY('Лист 1'!C1))+SUM(_xlfn._xlws.FILTER(A1:A4,A1:A4&gt;3))</f><v>22</v>)",
         })
        EXPECT_NE(sheet.find(text), std::string::npos) << text << "\n" << sheet;
    ASSERT_TRUE(parts.count("xl/metadata.xml"));
    EXPECT_NE(parts.at("xl/metadata.xml").find("XLDAPR"), std::string::npos);

    auto back = xl::readXlsx(out);
    ASSERT_TRUE(back);
    xl::recalculate(*back);
    EXPECT_EQ(back->value(0, 1, 2), Value::num(6));
    EXPECT_EQ(back->value(0, 0, 3), Value::num(22));
    EXPECT_TRUE(formulaAt(*back, "C1")->dynamic);
}

// .xls has no formula that spills: each keeps the values it shows, and the save says so.
TEST(DynamicArrayFile, XlsKeepsTheValuesAndWarns)
{
    auto wb = xl::readXlsx(peer::readFile(kFixture));
    ASSERT_TRUE(wb);
    xl::SaveWarnings warnings;
    const std::string bytes = xl::writeBiff8(*wb, &warnings);
    std::vector<std::string> dropped;
    for (const auto &w : warnings) {
        EXPECT_EQ(w.problem, xl::Problem::FormulaNotInXls);
        dropped.push_back(xl::formatA1(w.cell));
    }
    EXPECT_EQ(dropped, (std::vector<std::string>{"C1", "F1", "G1", "H1", "I1", "K1", "M1", "Q1"}));
    auto back = xl::readBiff8(bytes);
    ASSERT_TRUE(back);
    for (const char *cell : {"C1", "D3", "F4", "I2", "O1", "Q3", "H1"}) {
        const auto a = *xl::parseA1(cell);
        EXPECT_EQ(back->value(0, a.row, a.col), wb->value(0, a.row, a.col)) << cell;
        EXPECT_TRUE(back->formulaText(0, a.row, a.col).empty()) << cell;
    }
    EXPECT_EQ(back->formulaText(0, 0, 11), "SUM(A1:A6*2)") << "an array formula .xls holds stays";
}

// openpyxl reads the formulas and spilled values we write; LibreOffice opens the file.
TEST(DynamicArrayFile, PeersOpenWhatWeWrite)
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/dynamic.xlsx").toStdString();
    auto wb = xl::readXlsx(peer::readFile(kFixture));
    ASSERT_TRUE(wb);
    xl::recalculate(*wb);
    peer::writeFile(path, xl::writeXlsx(*wb));
    const auto dump = peer::python(R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
f = ws["F1"].value
ref = getattr(f, "ref", None) or getattr(ws, "formula_attributes", {}).get("F1", {}).get("ref")
print(getattr(f, "text", f), ref, ws["F4"].value, ws["I3"].value, ws["H1"].value)
)PY",
                                   {QString::fromStdString(path)});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(dump.out, "=_xlfn._xlws.SORT(_xlfn.UNIQUE(A1:A6)) F1:F4 5 Стоян =SUM(_xlfn.ANCHORARRAY(C1))\n");

    const QString outDir = dir.path() + "/lo";
    const libreoffice::Conversion conv = libreoffice::convert({QString::fromStdString(path)}, outDir, "xlsx");
    ASSERT_TRUE(conv.ok()) << conv.failure;
    auto lo = xl::readXlsx(peer::readFile(conv.outputs.at(0).toStdString()));
    ASSERT_TRUE(lo);
    // (LibreOffice 7.4 computes the array formulas again and lacks the dynamic-array functions)
    EXPECT_EQ(lo->sheet(0).name(), "Отчет");
    for (const char *cell : {"A6", "B5", "L1"}) {
        const auto a = *xl::parseA1(cell);
        EXPECT_EQ(lo->value(0, a.row, a.col), wb->value(0, a.row, a.col)) << cell;
    }
}
