// What the .xls writer produces, opened in LibreOffice: formulas as LibreOffice decodes
// our tokens, the results it computes itself, protection, widths and hyperlinks.
#include "biff_write_peer.h"

#include "xl/formula/function_table.h"
#include "xl/formula/formula.h"
#include "xl/facade/io.h"
#include "xl/core/workbook.h"

#include <QJsonArray>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using namespace biffpeer;

QJsonObject sheetOf(const QJsonObject &dump, const char *pass, int sheet)
{
    return dump[pass].toArray()[sheet].toObject();
}

QJsonObject cellOf(const QJsonObject &dump, const char *pass, int sheet, int row, int col)
{
    return sheetOf(dump, pass, sheet)["cells"].toObject()[QString("%1,%2").arg(row).arg(col)].toObject();
}

// LibreOffice separates arguments with ';' and sheets from cells with '.', writes
// FALSE as FALSE() and marks sheets of 3-D references with '$'.
std::string normalised(QString f)
{
    return f.replace(';', ',').replace("$'", "'").toStdString();
}

void expectSameValue(const QJsonValue &lo, const xl::Value &ours, const std::string &what)
{
    switch (ours.kind) {
    case xl::CellKind::Number: EXPECT_NEAR(lo.toDouble(), ours.number, 1e-9 * std::max(1.0, std::fabs(ours.number))) << what; break;
    case xl::CellKind::Bool: EXPECT_EQ(lo.toDouble(), ours.number) << what; break;
    case xl::CellKind::Text: EXPECT_EQ(lo.toString().toStdString(), ours.text) << what; break;
    case xl::CellKind::Error: EXPECT_TRUE(lo.toString().startsWith("#ERR")) << what; break;
    case xl::CellKind::Empty: break;
    }
}

TEST(BiffWriteLibreOffice, FormulasDecodeAndRecalculateToOurResults)
{
    xl::Workbook wb;
    wb.addSheet("S1");
    wb.addSheet("Сметка 6010");
    for (int r = 0; r < 5; ++r) {
        wb.setValue(0, r, 0, xl::Value::num(r + 1));
        wb.setValue(0, r, 1, xl::Value::num((r + 1) * 10.5));
        wb.setValue(1, r, 0, xl::Value::num(100 * (r + 1)));
        wb.setValue(1, r, 1, xl::Value::num(0.25));
    }
    wb.names.push_back({"Данъци", "S1!$A$2", -1, false, false});
    struct Case {
        const char *formula;
        const char *asLibreOfficeShowsIt;
    } cases[] = {
        {"SUM(A1:A3)", "=SUM(A1:A3)"},
        {"A1+B1*2", "=A1+B1*2"},
        {"IF(A1>0,\"да\",\"не\")", "=IF(A1>0,\"да\",\"не\")"},
        {"IF(A1>5,1)", "=IF(A1>5,1)"},
        {"CHOOSE(2,A1,A2,A3)", "=CHOOSE(2,A1,A2,A3)"},
        {"CHOOSE(A3,\"x\",B2*2,7)", "=CHOOSE(A3,\"x\",B2*2,7)"},
        {"ROUND(A2/3,2)", "=ROUND(A2/3,2)"},
        {"SUM('Сметка 6010'!A1:B2)+'Сметка 6010'!A1", "=SUM('Сметка 6010'.A1:B2)+'Сметка 6010'.A1"},
        {"'Сметка 6010'!$A$5-S1!B$1", "='Сметка 6010'.$A$5-$S1.B$1"},
        {"IFERROR(1/0,\"грешка\")", "=IFERROR(1/0,\"грешка\")"},
        {"IFERROR(A1*2,0)", "=IFERROR(A1*2,0)"},
        {"SUMIF(A1:A5,\">2\",B1:B5)", "=SUMIF(A1:A5,\">2\",B1:B5)"},
        {"VLOOKUP(3,A1:B5,2,FALSE)", "=VLOOKUP(3,A1:B5,2,FALSE())"},
        {"$A$1+A$2+$A3", "=$A$1+A$2+$A3"},
        {"-A1%", "=-A1%"},
        {"\"текст \"&A1", "=\"текст \"&A1"},
        {"SUMPRODUCT(A1:A3,B1:B3)", "=SUMPRODUCT(A1:A3,B1:B3)"},
        {"AND(A1>0,NOT(A2>10))", "=AND(A1>0,NOT(A2>10))"},
        {"COUNTA(A1:B5)", "=COUNTA(A1:B5)"},
        {"INDEX(A1:B5,2,2)", "=INDEX(A1:B5,2,2)"},
        {"MATCH(4,A1:A5,0)", "=MATCH(4,A1:A5,0)"},
        {"ABS(-A1)+INT(A2/3)+MOD(A5,3)", "=ABS(-A1)+INT(A2/3)+MOD(A5,3)"},
        {"SUM(A:A)", "=SUM(A:A)"},
        {"Данъци*2", "=Данъци*2"},
        {"ISERROR(A1/0)", "=ISERROR(A1/0)"},
        {"MAX(A1:A5)-MIN(A1:A5)+AVERAGE(A1:A5)", "=MAX(A1:A5)-MIN(A1:A5)+AVERAGE(A1:A5)"},
        {"LEN(\"абв\")&UPPER(\"abc\")", "=LEN(\"абв\")&UPPER(\"abc\")"},
        {"SUM({1,2;3,4})", "=SUM({1,2|3,4})"}, // '|' separates rows there
        {"(A1+A2)*(A3-1)", "=(A1+A2)*(A3-1)"},
        {"A1=1", "=A1=1"},
        {"1/0", "=1/0"},
        {"2^10-1E-3", "=2^10-0.001"},
        {"SUMIFS(B1:B5,A1:A5,\">1\",A1:A5,\"<5\")", "=SUMIFS(B1:B5,A1:A5,\">1\",A1:A5,\"<5\")"},
    };
    const int n = int(std::size(cases));
    for (int i = 0; i < n; ++i)
        wb.setFormula(0, i, 3, cases[i].formula);
    xl::recalculate(wb);

    QTemporaryDir dir;
    const std::string path = saveTemp(dir, "f.xls", xl::writeBiff8(wb));
    std::string errors;
    const QJsonObject lo = libreOfficeDump(path, &errors);
    ASSERT_FALSE(lo.isEmpty()) << errors;
    for (int i = 0; i < n; ++i) {
        const std::string what = cases[i].formula;
        const QJsonObject loaded = cellOf(lo, "asLoaded", 0, i, 3);
        EXPECT_EQ(normalised(loaded["formula"].toString()), cases[i].asLibreOfficeShowsIt) << what;
        const xl::Value ours = wb.value(0, i, 3);
        EXPECT_FALSE(ours.isEmpty()) << what << ": not calculated";
        expectSameValue(loaded["value"], ours, what + " (cached)");
        expectSameValue(cellOf(lo, "recalculated", 0, i, 3)["value"], ours, what + " (recalculated)");
    }
}

// The engineering, database, regression, distribution, Roman-numeral and INFO cases (the
// workbook LibreOffice computed from tests/fixtures/function_cases) written to .xls by us:
// our reader gives back every formula and, recalculated, every result; LibreOffice reads
// the same formulas and computes the same results wherever it agrees with Excel.
TEST(BiffWriteLibreOffice, AnalysisFunctionsKeepTheirResultsThroughXls)
{
    const std::string fixtures = TARSELX_SOURCE_DIR "/tests/fixtures/function_cases/";
    auto wb = xl::loadWorkbook(fixtures + "analysis_libreoffice.xlsx");
    ASSERT_TRUE(wb);
    xl::recalculate(*wb);
    QFile json(QString::fromStdString(fixtures + "expected_analysis.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject families = QJsonDocument::fromJson(json.readAll()).object()["families"].toObject();
    xl::SaveWarnings warnings;
    QTemporaryDir dir;
    const std::string path = saveTemp(dir, "analysis.xls", xl::writeBiff8(*wb, &warnings));
    for (const xl::SaveWarning &w : warnings)
        ADD_FAILURE() << "not written: " << w.text();
    auto back = xl::readBiff8(peer::readFile(path));
    ASSERT_TRUE(back);
    xl::recalculate(*back);
    std::string errors;
    const QJsonObject lo = libreOfficeDump(path, &errors);
    ASSERT_FALSE(lo.isEmpty()) << errors;
    size_t checked = 0;
    for (auto it = families.begin(); it != families.end(); ++it) {
        const int32_t sheet = wb->sheetIndex(it.key().toStdString());
        ASSERT_GE(sheet, 0);
        const QJsonArray cases = it.value().toArray();
        for (int i = 0; i < cases.size(); ++i) {
            const std::string what = cases[i].toObject()["formula"].toString().toStdString();
            const xl::Value ours = wb->value(sheet, i, 0);
            EXPECT_EQ(back->value(sheet, i, 0), ours) << what << " read back by us";
            // LibreOffice knows the complex functions of Excel 2013 only without their prefix
            if (cases[i].toObject().contains("excel") || what.starts_with("_xlfn.IM"))
                continue;
            expectSameValue(cellOf(lo, "recalculated", sheet, i, 0)["value"], ours, what + " (LibreOffice)");
            ++checked;
        }
    }
    EXPECT_GT(checked, 200u);
}

TEST(BiffWriteLibreOffice, FormulaExcelWouldNotKnowShowsNameError)
{
    xl::Workbook wb;
    wb.addSheet("S");
    wb.setValue(0, 0, 0, xl::Value::num(2));
    wb.setFormula(0, 0, 1, "NOSUCHFUNCTION(A1)");
    wb.setFormula(0, 1, 1, "A1*3"); // the rest of the sheet is unaffected
    xl::recalculate(wb);
    QTemporaryDir dir;
    const std::string path = saveTemp(dir, "u.xls", xl::writeBiff8(wb));
    std::string errors;
    const QJsonObject lo = libreOfficeDump(path, &errors);
    ASSERT_FALSE(lo.isEmpty()) << errors;
    EXPECT_TRUE(cellOf(lo, "recalculated", 0, 0, 1)["value"].toString().startsWith("#ERR"));
    EXPECT_EQ(cellOf(lo, "recalculated", 0, 1, 1)["value"].toDouble(), 6);
}

TEST(BiffWriteLibreOffice, ProtectionFormatsWidthsAndLinks)
{
    xl::Workbook wb;
    xl::Sheet &s = wb.addSheet("Отчет");
    wb.addSheet("Сметка 6010");
    s.protection.enabled = true;
    xl::CellFormat input;
    input.locked = false;
    input.numFmt = wb.internNumFmt("# ##0.00");
    const uint32_t inputFormat = wb.internFormat(input);
    xl::CellFormat title;
    xl::Font bold;
    bold.bold = true;
    title.font = wb.internFont(bold);
    const uint32_t titleFormat = wb.internFormat(title);
    wb.setValue(0, 0, 0, xl::Value::str("Заглавие"));
    s.at(0, 0).format = titleFormat;
    wb.setValue(0, 1, 1, xl::Value::num(1500.25));
    s.at(1, 1).format = inputFormat;
    wb.setValue(0, 2, 1, xl::Value::num(7));
    s.setColumnWidth(1, 1, 20);
    wb.setValue(0, 3, 0, xl::Value::str("Избор..."));
    s.hyperlinks.push_back({{{3, 0}, {3, 0}}, "", "'Сметка 6010'!A1", "", "Избор..."});
    wb.setValue(0, 4, 0, xl::Value::str("../Отчети/а.xls"));
    s.hyperlinks.push_back({{{4, 0}, {4, 0}}, "../Отчети/а.xls", "", "Отваряне на файла", ""});
    wb.setValue(0, 5, 0, xl::Value::str("https://example.org/"));
    s.hyperlinks.push_back({{{5, 0}, {5, 0}}, "https://example.org/", "", "", ""});
    wb.setValue(0, 6, 0, xl::Value::str("в.xls"));
    s.hyperlinks.push_back({{{6, 0}, {6, 0}}, "/home/user/Отчети/в.xls", "", "", ""});

    QTemporaryDir dir;
    const std::string path = saveTemp(dir, "p.xls", xl::writeBiff8(wb));
    std::string errors;
    const QJsonObject lo = libreOfficeDump(path, &errors);
    ASSERT_FALSE(lo.isEmpty()) << errors;
    const QJsonObject sheet = sheetOf(lo, "asLoaded", 0);
    EXPECT_TRUE(sheet["protected"].toBool());
    EXPECT_FALSE(sheetOf(lo, "asLoaded", 1)["protected"].toBool());
    EXPECT_FALSE(cellOf(lo, "asLoaded", 0, 1, 1)["locked"].toBool());
    EXPECT_TRUE(cellOf(lo, "asLoaded", 0, 2, 1)["locked"].toBool());
    EXPECT_TRUE(cellOf(lo, "asLoaded", 0, 0, 0)["bold"].toBool());
    EXPECT_FALSE(cellOf(lo, "asLoaded", 0, 2, 1)["bold"].toBool());
    EXPECT_EQ(cellOf(lo, "asLoaded", 0, 1, 1)["format"].toString(), QString("# ##0.00"));
    // 20 characters of a 7-pixel digit plus padding, in 1/100 mm; the default is 8.43
    const QJsonArray widths = sheet["widths"].toArray();
    EXPECT_NEAR(widths[1].toDouble() / widths[0].toDouble(), (20 * 7 + 5) / (8.43 * 7 + 5), 0.03);

    const QJsonArray place = cellOf(lo, "asLoaded", 0, 3, 0)["urls"].toArray();
    ASSERT_EQ(place.size(), 1);
    EXPECT_EQ(place[0].toString(), QString("#Сметка 6010.A1"));
    // a relative file climbs from the folder of the workbook
    const QJsonArray file = cellOf(lo, "asLoaded", 0, 4, 0)["urls"].toArray();
    ASSERT_EQ(file.size(), 1);
    QDir parent(dir.path());
    parent.cdUp();
    EXPECT_EQ(QUrl(file[0].toString()).toLocalFile(), parent.filePath("Отчети/а.xls"));
    const QJsonArray absolute = cellOf(lo, "asLoaded", 0, 6, 0)["urls"].toArray();
    ASSERT_EQ(absolute.size(), 1);
    EXPECT_EQ(QUrl(absolute[0].toString()).toLocalFile(), QString("/home/user/Отчети/в.xls"));
    const QJsonArray url = cellOf(lo, "asLoaded", 0, 5, 0)["urls"].toArray();
    ASSERT_EQ(url.size(), 1);
    EXPECT_EQ(url[0].toString(), QString("https://example.org/"));
}

} // namespace

namespace {

// A template as LibreOffice saves one: a protected report sheet with unlocked input
// cells, a control sheet with cross-sheet formulas, a merged bold title, a wide
// column, a page header and landscape printing.
const char *kMakeTemplate = R"PY(
import sys, openpyxl
from openpyxl.styles import Font, Protection
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Отчет"
ws["A1"] = "Отчет за периода"
ws["A1"].font = Font(bold=True)
ws.merge_cells("A1:C1")
for r in (2, 3, 4):
    ws.cell(r, 1, "ред %d" % r)
    c = ws.cell(r, 2, 0)
    c.protection = Protection(locked=False)
    c.number_format = "# ##0.00"
ws["B5"] = "=SUM(B2:B4)"
ws.column_dimensions["B"].width = 20
ws.protection.sheet = True
ws.oddHeader.center.text = "Тестов отчет"
ws.page_setup.orientation = "landscape"
ctl = wb.create_sheet("Контрола")
ctl["B1"] = 0
ctl["A1"] = "=IF(Отчет!B5=B1,\"O K\",\"грешка\")"
ctl["A2"] = "=Отчет!B5*2"
wb.save(sys.argv[1])
print("{}")
)PY";

} // namespace

// The template as LibreOffice saved it in .xls, and the .xlsx original.
class BiffWriteTemplate : public ::testing::TestWithParam<const char *> {};

TEST_P(BiffWriteTemplate, FilledAndSavedAsXlsKeepsWhatItHad)
{
    const bool fromXls = std::string(GetParam()) == "xls";
    QTemporaryDir dir;
    const QString xlsx = dir.filePath("template.xlsx");
    runPython(kMakeTemplate, {xlsx});
    if (fromXls) {
        const libreoffice::Conversion converted = libreoffice::convert({xlsx}, dir.path(), "xls");
        ASSERT_TRUE(converted.ok()) << converted.failure;
    }
    auto wb = xl::loadWorkbook(dir.filePath(fromXls ? "template.xls" : "template.xlsx").toStdString());
    const int32_t report = wb->sheetIndex("Отчет");
    const int32_t control = wb->sheetIndex("Контрола");
    ASSERT_GE(report, 0);
    ASSERT_GE(control, 0);
    wb->setValue(report, 1, 1, xl::Value::num(1500.25));
    wb->setValue(report, 2, 1, xl::Value::num(-0.25));
    wb->setValue(report, 3, 1, xl::Value::num(500));
    wb->setValue(control, 0, 1, xl::Value::num(2000));
    xl::recalculate(*wb);
    const std::string path = saveTemp(dir, "filled.xls", xl::writeBiff8(*wb));

    std::string errors;
    const QJsonObject lo = libreOfficeDump(path, &errors);
    ASSERT_FALSE(lo.isEmpty()) << errors;
    for (const char *pass : {"asLoaded", "recalculated"}) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(cellOf(lo, pass, report, 4, 1)["value"].toDouble(), 2000);
        EXPECT_EQ(cellOf(lo, pass, control, 0, 0)["value"].toString(), QString("O K"));
        EXPECT_EQ(cellOf(lo, pass, control, 1, 0)["value"].toDouble(), 4000);
    }
    EXPECT_EQ(normalised(cellOf(lo, "asLoaded", report, 4, 1)["formula"].toString()), "=SUM(B2:B4)");
    EXPECT_EQ(normalised(cellOf(lo, "asLoaded", control, 0, 0)["formula"].toString()),
              "=IF($Отчет.B5=B1,\"O K\",\"грешка\")");
    const QJsonObject sheet = sheetOf(lo, "asLoaded", report);
    EXPECT_TRUE(sheet["protected"].toBool());
    EXPECT_FALSE(cellOf(lo, "asLoaded", report, 1, 1)["locked"].toBool());
    EXPECT_TRUE(cellOf(lo, "asLoaded", report, 4, 1)["locked"].toBool());
    EXPECT_EQ(cellOf(lo, "asLoaded", report, 1, 1)["format"].toString(), QString("# ##0.00"));
    EXPECT_TRUE(cellOf(lo, "asLoaded", report, 0, 0)["bold"].toBool());
    EXPECT_EQ(cellOf(lo, "asLoaded", report, 0, 0)["merge"].toArray(), QJsonArray({0, 0, 0, 2}));
    const QJsonArray widths = sheet["widths"].toArray();
    EXPECT_GT(widths[1].toDouble(), 2 * widths[0].toDouble());
    if (fromXls) {
        // print settings the model does not interpret travel with the sheet's kept records
        EXPECT_EQ(sheet["header"].toString(), QString("Тестов отчет"));
        EXPECT_TRUE(sheet["landscape"].toBool());
    }
}

INSTANTIATE_TEST_SUITE_P(BiffWriteLibreOffice, BiffWriteTemplate, ::testing::Values("xls", "xlsx"));

TEST(BiffWriteLibreOffice, ArrayFormula)
{
    xl::Workbook wb;
    xl::Sheet &s = wb.addSheet("Масиви");
    for (int r = 0; r < 3; ++r) {
        wb.setValue(0, r, 0, xl::Value::num(r + 1));
        wb.setValue(0, r, 1, xl::Value::num(10 * (r + 1)));
    }
    wb.setFormula(0, 0, 3, "SUM(A1:A3*B1:B3)");
    xl::Formula &f = s.formulas[static_cast<size_t>(s.find(0, 3)->formula)];
    f.array = true;
    f.arrayRange = {{0, 3}, {0, 3}};
    xl::recalculate(wb);

    QTemporaryDir dir;
    const std::string path = saveTemp(dir, "a.xls", xl::writeBiff8(wb));
    std::string errors;
    const QJsonObject lo = libreOfficeDump(path, &errors);
    ASSERT_FALSE(lo.isEmpty()) << errors;
    EXPECT_EQ(normalised(cellOf(lo, "asLoaded", 0, 0, 3)["formula"].toString()), "{=SUM(A1:A3*B1:B3)}");
    EXPECT_EQ(cellOf(lo, "recalculated", 0, 0, 3)["value"].toDouble(), 140);
    EXPECT_EQ(wb.value(0, 0, 3), xl::Value::num(140));
}

namespace {

using namespace biffpeer;

// The function numbers of the one function table, checked against a reader that has its
// own table: every writable function, called with the smallest argument count it takes
// (numbers 1, 2, ...), is written to .xls, converted by LibreOffice to .xlsx and read back
// by openpyxl. The call must come back under the same name with the same arguments. This
// proves the function number (or the "_xlfn." name) and the argument count of each entry;
// it does not prove the parameter classes (LibreOffice reads a value where a reference
// was asked for without complaint) nor the largest argument counts.
TEST(BiffWriteLibreOffice, EveryWritableFunctionIsReadBackByName)
{
    xl::Workbook wb;
    wb.addSheet("S1");
    std::vector<std::string> calls;
    for (const xl::biff::FunctionInfo &f : xl::biff::kFunctions) {
        if (!f.writable())
            continue;
        std::string text = std::string(f.name) + '(';
        for (size_t i = 0; i < f.minArgs; ++i)
            text.append(i ? "," : "").append(std::to_string(i + 1));
        text += ')';
        wb.setFormula(0, static_cast<int32_t>(calls.size()), 0, text);
        calls.push_back(text);
    }
    ASSERT_GT(calls.size(), 100u);
    xl::SaveWarnings warnings;
    QTemporaryDir dir;
    const std::string path = saveTemp(dir, "functions.xls", xl::writeBiff8(wb, &warnings));
    for (const xl::SaveWarning &w : warnings)
        ADD_FAILURE() << "not written: " << w.text();
    const libreoffice::Conversion converted = libreoffice::convert({QString::fromStdString(path)}, dir.path(), "xlsx");
    ASSERT_TRUE(converted.ok()) << converted.failure;
    const char *script = R"PY(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(json.dumps([str(ws.cell(r, 1).value) for r in range(1, ws.max_row + 1)]))
)PY";
    std::string errors;
    const QJsonDocument back = runPython(script, {dir.filePath("functions.xlsx")}, &errors);
    ASSERT_TRUE(back.isArray()) << errors;
    const QJsonArray formulas = back.array();
    ASSERT_EQ(formulas.size(), static_cast<qsizetype>(calls.size()));
    // LibreOffice reads these as a newer function of its own and writes that back
    const std::map<std::string, std::string> renamed = {{"HYPGEOMDIST(1,2,3,4)", "HYPGEOM.DIST(1,2,3,4,0)"}};
    for (size_t i = 0; i < calls.size(); ++i) {
        // newer functions carry their prefix in the file
        QString seen = formulas[static_cast<qsizetype>(i)].toString();
        seen.remove("_xlfn._xlws.").remove("_xlfn.");
        const auto other = renamed.find(calls[i]);
        EXPECT_EQ(seen.toStdString(), "=" + (other == renamed.end() ? calls[i] : other->second));
    }
}

} // namespace
