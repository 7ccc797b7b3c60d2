// The function catalogue against LibreOffice, family by family: every case of
// tests/fixtures/function_cases/expected.json was computed by LibreOffice from a workbook
// openpyxl wrote without cached results (make_expected.py there regenerates it). Where
// Excel's documented result differs from LibreOffice's, the case carries Excel's result and
// the reason, and our engine is held to Excel's.

#include "biff_write_peer.h"
#include "xl/core/text_join.h"

#include "xl/formula/formula.h"
#include "xl/formula/formula_eval_p.h"
#include "xl/facade/io.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace xl;

namespace {

QJsonObject readFixture(const char *file)
{
    QFile f(QStringLiteral(TARSELX_SOURCE_DIR "/tests/fixtures/function_cases/") + QString::fromUtf8(file));
    if (!f.open(QIODevice::ReadOnly))
        return QJsonObject{};
    return QJsonDocument::fromJson(f.readAll()).object();
}

const QJsonObject &fixture()
{
    static const QJsonObject doc = readFixture("expected.json");
    return doc;
}

// The analysis families (engineering, database, regression, distributions, Roman numerals,
// INFO) come from make_expected_analysis.py, with inputs of their own.
const QJsonObject &analysisFixture()
{
    static const QJsonObject doc = readFixture("expected_analysis.json");
    return doc;
}

// The families built on Microsoft's documented examples (securities, tests of hypotheses,
// bits, units, sheets) come from make_expected_documented.py: LibreOffice's results where they
// round to Microsoft's figures, else the figures with the decimals shown.
const QJsonObject &documentedFixture()
{
    static const QJsonObject doc = readFixture("expected_documented.json");
    return doc;
}

// The fixture that holds a family's cases.
const QJsonObject &fixtureOf(const QString &family)
{
    for (const QJsonObject *f : {&analysisFixture(), &documentedFixture()}) {
        if ((*f)["families"].toObject().contains(family))
            return *f;
    }
    return fixture();
}

void fillInputs(Workbook &wb, int32_t sheet, const QJsonObject &from = fixture())
{
    const QJsonObject names = from["names"].toObject();
    for (auto it = names.begin(); it != names.end(); ++it)
        wb.names.push_back({it.key().toStdString(), it.value().toString().toStdString(), -1});
    const QJsonObject inputs = from["inputs"].toObject();
    for (auto it = inputs.begin(); it != inputs.end(); ++it) {
        const CellAddr a = *parseA1(it.key().toStdString());
        const QJsonValue v = it.value();
        if (v.isObject())
            wb.setFormula(sheet, a.row, a.col, v.toObject()["f"].toString().toStdString());
        else if (v.isBool())
            wb.setValue(sheet, a.row, a.col, Value::boolean(v.toBool()));
        else if (v.isDouble())
            wb.setValue(sheet, a.row, a.col, Value::num(v.toDouble()));
        else
            wb.setValue(sheet, a.row, a.col, Value::str(v.toString().toStdString()));
    }
}

std::string describe(const Value &v)
{
    switch (v.kind) {
    case CellKind::Empty: return "<empty>";
    case CellKind::Number: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "n %.17g", v.number);
        return buf;
    }
    case CellKind::Text: return "s \"" + v.text + "\"";
    case CellKind::Bool: return v.number != 0 ? "b TRUE" : "b FALSE";
    case CellKind::Error: return "e " + std::string(errorText(v.error));
    }
    return "?";
}

// ["n", 1.5] / ["s", "x"] / ["b", true] / ["e", "#N/A"] against our value; a number shown
// to `decimals` places is met within half its last digit.
void expectResult(const QJsonArray &expected, const Value &ours, const std::string &where, int decimals = -1)
{
    const std::string context = where + "  expected: " + QJsonDocument(expected).toJson(QJsonDocument::Compact).toStdString();
    const std::string kind = expected[0].toString().toStdString();
    if (kind == "n") {
        const double theirs = expected[1].toDouble();
        ASSERT_TRUE(ours.isNumber()) << context << "  expected n " << theirs;
        EXPECT_NEAR(ours.number, theirs, decimals >= 0 ? 0.5 * std::pow(10.0, -decimals) : 1e-12 + 1e-9 * std::fabs(theirs))
            << context;
    } else if (kind == "b") {
        EXPECT_EQ(ours, Value::boolean(expected[1].toBool())) << context;
    } else if (kind == "s") {
        EXPECT_EQ(ours, Value::str(expected[1].toString().toStdString())) << context;
    } else {
        ErrorCode code{};
        ASSERT_TRUE(parseErrorText(expected[1].toString().toStdString(), code)) << context;
        EXPECT_EQ(ours, Value::err(code)) << context << "  expected " << expected[1].toString().toStdString();
    }
}

class FunctionFamily : public testing::TestWithParam<const char *> {};

} // namespace

TEST_P(FunctionFamily, MatchesLibreOfficeOrExcel)
{
    const QJsonObject &source = fixtureOf(QString::fromUtf8(GetParam()));
    const QJsonArray cases = source["families"].toObject()[QString::fromUtf8(GetParam())].toArray();
    ASSERT_FALSE(cases.isEmpty()) << "no cases for " << GetParam() << " in the fixtures";
    Workbook wb;
    const int32_t data = wb.sheetIndex(wb.addSheet("Data").name());
    fillInputs(wb, data, source);
    const int32_t calc = wb.sheetIndex(wb.addSheet(GetParam()).name());
    for (int i = 0; i < cases.size(); ++i)
        wb.setFormula(calc, i, 0, cases[i].toObject()["formula"].toString().toStdString());
    recalculate(wb);
    for (int i = 0; i < cases.size(); ++i) {
        const QJsonObject c = cases[i].toObject();
        const bool excel = c.contains("excel");
        const std::string context =
            joined({"=", c["formula"].toString().toStdString(), "  ours: ", describe(wb.value(calc, i, 0)),
                    excel ? joined({"  (Excel's result; ", c["why"].toString().toStdString(), ")"}) : ""});
        expectResult(c[excel ? "excel" : "libreoffice"].toArray(), wb.value(calc, i, 0), context,
                     c.contains("decimals") ? c["decimals"].toInt() : -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, FunctionFamily,
                         testing::Values("math", "statistical", "text", "datetime", "lookup", "information",
                                         "logical", "financial", "matrix", "criteria", "errors"));
// Functions of the Analysis ToolPak and of Excel 2010 and later, every case held to Excel's
// documented result
INSTANTIATE_TEST_SUITE_P(Documented, FunctionFamily,
                         testing::Values("cashflows", "workdays", "numbervalue", "xlookup", "aggregate", "rounding", "dynamic"));
INSTANTIATE_TEST_SUITE_P(Analysis, FunctionFamily,
                         testing::Values("engineering", "database", "regression", "distributions", "roman", "info"));
// Microsoft's examples of each function, its rules' edges and the day-count bases around them
INSTANTIATE_TEST_SUITE_P(Microsoft, FunctionFamily,
                         testing::Values("sheetinfo", "samplestatistics", "mathsbits", "securities", "convert"));

// Array formulas over a range are computed once and spread over their cells; a range
// larger than the result shows #N/A where the result has no value.
TEST(FunctionFamily, ArrayFormulasSpreadOverTheirRange)
{
    const QJsonArray arrays = fixture()["arrays"].toArray();
    ASSERT_FALSE(arrays.isEmpty());
    Workbook wb;
    const int32_t data = wb.sheetIndex(wb.addSheet("Data").name());
    fillInputs(wb, data);
    const int32_t calc = wb.sheetIndex(wb.addSheet("arrays").name());
    Sheet &sheet = wb.sheet(calc);
    for (const QJsonValue &a : arrays) {
        const QString range = a.toObject()["range"].toString();
        const CellAddr first = *parseA1(range.section(':', 0, 0).toStdString());
        const CellAddr last = *parseA1(range.section(':', 1, 1).toStdString());
        wb.setFormula(calc, first.row, first.col, a.toObject()["formula"].toString().toStdString());
        Formula &f = sheet.formulas[static_cast<size_t>(sheet.find(first.row, first.col)->formula)];
        f.array = true;
        f.arrayRange = {first, last};
        for (int32_t r = first.row; r <= last.row; ++r) {
            for (int32_t c = first.col; c <= last.col; ++c)
                sheet.at(r, c);
        }
    }
    recalculate(wb);
    for (const QJsonValue &a : arrays) {
        const QJsonObject o = a.toObject();
        const CellAddr first = *parseA1(o["range"].toString().section(':', 0, 0).toStdString());
        const QJsonArray rows = o["libreoffice"].toArray();
        for (int r = 0; r < rows.size(); ++r) {
            const QJsonArray cols = rows[r].toArray();
            for (int c = 0; c < cols.size(); ++c) {
                const Value ours = wb.value(calc, first.row + r, first.col + c);
                expectResult(cols[c].toArray(), ours,
                             "{=" + o["formula"].toString().toStdString() + "} cell " + std::to_string(r) + "," +
                                 std::to_string(c) + "  ours: " + describe(ours));
            }
        }
    }
}

// The documented families written by our .xlsx and .xls writers and read back by our
// readers: every formula comes back as written (the .xls reader drops the "_xlfn." prefix
// that only .xlsx text carries, the .xlsx writer puts it back) and recalculates to Excel's
// result; LibreOffice, opening the .xlsx we wrote, reads every call under its own function's
// name.
// What the case table's workbook of two sheets cannot show (Microsoft's rules for SHEETS and
// FORMULATEXT): a 3-D reference spans its sheets, the workbook counts all of them, an array
// formula's text stands in braces, and a formula may show its own text.
TEST(FunctionFamily, SheetsCountA3DReferenceAndFormulaTextShowsArrayBraces)
{
    Workbook wb;
    for (const char *name : {"Jan", "Feb", "Mar", "Calc"})
        wb.addSheet(name);
    Sheet &calc = wb.sheet(3);
    wb.setFormula(3, 0, 1, "SUM(Jan!A1:A2*2)");
    Formula &array = calc.formulas[static_cast<size_t>(calc.find(0, 1)->formula)];
    array.array = true;
    array.arrayRange = {{0, 1}, {1, 1}};
    calc.at(1, 1);
    const std::pair<const char *, Value> cases[] = {
        {"SHEETS(Jan:Mar!A1)", Value::num(3)}, {"SHEETS(Feb:Mar!A1:B2)", Value::num(2)}, {"SHEETS()", Value::num(4)},
        {"SHEET()", Value::num(4)}, {"SHEET(Mar!A1)", Value::num(3)}, {"SHEET(\"feb\")", Value::num(2)},
        {"SHEET(Jan:Mar!A1)", Value::num(1)}, {"FORMULATEXT(B1)", Value::str("{=SUM(Jan!A1:A2*2)}")},
        {"FORMULATEXT(A9)", Value::str("=FORMULATEXT(A9)")}};
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
        wb.setFormula(3, i, 0, cases[i].first);
    recalculate(wb);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
        EXPECT_EQ(wb.value(3, i, 0), cases[i].second) << cases[i].first << "  ours: " << describe(wb.value(3, i, 0));
}

TEST(FunctionFamily, DocumentedFunctionsSurviveXlsxAndXls)
{
    // the sheet functions first: SHEET() is 2 here as in the fixture's workbook
    const std::pair<const QJsonObject *, const char *> families[] = {
        {&documentedFixture(), "sheetinfo"}, {&documentedFixture(), "samplestatistics"},
        {&documentedFixture(), "mathsbits"}, {&documentedFixture(), "securities"}, {&documentedFixture(), "convert"}, {&fixture(), "cashflows"}, {&fixture(), "workdays"},
        {&fixture(), "numbervalue"}, {&fixture(), "xlookup"}, {&fixture(), "aggregate"}, {&fixture(), "rounding"}};
    Workbook wb;
    fillInputs(wb, wb.sheetIndex(wb.addSheet("Data").name()), documentedFixture()); // the others' inputs and more
    struct Case {
        int32_t sheet;
        int row;
        std::string formula;
        QJsonArray excel;
        int decimals;
    };
    std::vector<Case> cases;
    for (const auto &[source, family] : families) {
        const int32_t sheet = wb.sheetIndex(wb.addSheet(family).name());
        const QJsonArray list = (*source)["families"].toObject()[QString::fromUtf8(family)].toArray();
        ASSERT_FALSE(list.isEmpty()) << family;
        for (int i = 0; i < list.size(); ++i) {
            const QJsonObject c = list[i].toObject();
            cases.push_back({sheet, i, c["formula"].toString().toStdString(),
                             c[c.contains("excel") ? "excel" : "libreoffice"].toArray(),
                             c.contains("decimals") ? c["decimals"].toInt() : -1});
            wb.setFormula(sheet, i, 0, cases.back().formula);
        }
    }
    recalculate(wb);
    const std::string xlsx = writeXlsx(wb);
    SaveWarnings warnings;
    const std::string xls = writeBiff8(wb, &warnings);
    for (const SaveWarning &w : warnings)
        ADD_FAILURE() << "not written to .xls: " << w.text();
    for (const auto &[format, back] : {std::pair{".xlsx", readXlsx(xlsx)}, std::pair{".xls", readBiff8(xls)}}) {
        ASSERT_TRUE(back) << format;
        recalculate(*back);
        for (const Case &c : cases) {
            const std::string written = std::string(format) == ".xls" ? QString::fromStdString(c.formula).remove("_xlfn.").toStdString()
                                                                      : c.formula;
            EXPECT_EQ(back->formulaText(c.sheet, c.row, 0), written) << format;
            expectResult(c.excel, back->value(c.sheet, c.row, 0), c.formula + " read back from " + format, c.decimals);
        }
    }
    // what the .xls gave back, saved as .xlsx, names the functions as Excel's .xlsx files do
    auto fromXls = readXlsx(writeXlsx(*readBiff8(xls)));
    ASSERT_TRUE(fromXls);
    for (const Case &c : cases)
        EXPECT_EQ(fromXls->formulaText(c.sheet, c.row, 0), c.formula) << "from .xls to .xlsx";

    QTemporaryDir dir;
    const std::string path = biffpeer::saveTemp(dir, "documented.xlsx", xlsx);
    std::string errors;
    const QJsonObject lo = biffpeer::libreOfficeDump(path, &errors);
    ASSERT_FALSE(lo.isEmpty()) << errors;
    const QJsonArray sheets = lo["asLoaded"].toArray();
    // LibreOffice shows these functions under names of its own
    const std::map<QString, QString> shownAs = {
        {"EFFECT", "EFFECTIVE"}, {"PDURATION", "DURATION"}, {"RRI", "ZGZ"}, {"FORMULATEXT", "FORMULA"}, {"SKEW.P", "SKEWP"}};
    for (const Case &c : cases) {
        const QString theirs = sheets[c.sheet].toObject()["cells"].toObject()[QString("%1,0").arg(c.row)].toObject()["formula"].toString();
        // the first function of the formula under its name, with the prefix LibreOffice keeps
        // on the functions it does not know
        const QString ours = QString::fromStdString(c.formula).remove("_xlfn.");
        QString first = ours.left(ours.indexOf('('));
        if (const auto other = shownAs.find(first); other != shownAs.end())
            first = other->second;
        EXPECT_TRUE(QString(theirs).remove("_xlfn.").contains(first + "(", Qt::CaseInsensitive))
            << c.formula << "  LibreOffice: " << theirs.toStdString();
    }
}

// Excel's own rules beyond single functions: cancelling at a formula's last addition, the
// number formats TEXT applies, arrays as arguments of array and reference parameters in
// ordinary formulas, what a formula depends on (OFFSET's reach, circular references), and
// named blocks in arithmetic.
INSTANTIATE_TEST_SUITE_P(ExcelRules, FunctionFamily,
                         testing::Values("arithmetic", "numberformats", "arrayarguments", "valuearguments", "dependencies",
                                         "names"));

// The workbook of the analysis cases as LibreOffice computed and wrote it, as .xlsx and as
// .xls (make_expected_analysis.py): read as such files come and recalculated, every case
// gives the result the file holds, except where Excel's documented result differs.
class SpreadsheetWorkbook : public testing::TestWithParam<const char *> {};

QJsonArray asExpected(const Value &v)
{
    switch (v.kind) {
    case CellKind::Number: return {"n", v.number};
    case CellKind::Bool: return {"b", v.number != 0};
    case CellKind::Text: return {"s", QString::fromStdString(v.text)};
    case CellKind::Error: return {"e", QString::fromUtf8(errorText(v.error).data(), qsizetype(errorText(v.error).size()))};
    case CellKind::Empty: break;
    }
    return {"s", ""};
}

TEST_P(SpreadsheetWorkbook, RecalculatesToItsCachedResults)
{
    auto wb = loadWorkbook(TARSELX_SOURCE_DIR "/tests/fixtures/function_cases/" + std::string(GetParam()));
    ASSERT_TRUE(wb);
    struct Cached {
        int32_t sheet;
        int row;
        Value value;
        std::string formula;
    };
    std::vector<Cached> cached;
    const QJsonObject families = analysisFixture()["families"].toObject();
    for (auto it = families.begin(); it != families.end(); ++it) {
        const int32_t sheet = wb->sheetIndex(it.key().toStdString());
        ASSERT_GE(sheet, 0) << it.key().toStdString();
        const QJsonArray cases = it.value().toArray();
        for (int i = 0; i < cases.size(); ++i) {
            if (cases[i].toObject().contains("excel"))
                continue;
            cached.push_back({sheet, i, wb->value(sheet, i, 0), cases[i].toObject()["formula"].toString().toStdString()});
            EXPECT_FALSE(cached.back().value.isEmpty()) << cached.back().formula << ": no result in the file";
        }
    }
    recalculate(*wb);
    for (const Cached &c : cached) {
        const Value ours = wb->value(c.sheet, c.row, 0);
        expectResult(asExpected(c.value), ours, "=" + c.formula + "  ours: " + describe(ours));
    }
}

INSTANTIATE_TEST_SUITE_P(LibreOffice, SpreadsheetWorkbook,
                         testing::Values("analysis_libreoffice.xlsx", "analysis_libreoffice.xls"));

// The catalogue is one table: every function the engine computes has its argument counts
// and classes there, so the .xls writer can encode every formula the engine accepts.
TEST(FunctionCatalogue, EveryComputedFunctionIsWritableToXls)
{
    for (const auto &[name, def] : xl::detail::evaluatorFunctions()) {
        ASSERT_NE(def.info, nullptr) << name << " is computed but missing from the catalogue";
        EXPECT_TRUE(def.info->writable()) << name << " has no argument classes in the catalogue";
    }
}

// The other way round: a function the .xls writer encodes is one the engine computes, so no
// formula it reads or writes comes out as #NAME?. Names the catalogue keeps only for reading
// old files have no argument classes.
TEST(FunctionCatalogue, EveryWritableFunctionIsComputed)
{
    const auto &computed = xl::detail::evaluatorFunctions();
    for (const biff::FunctionInfo &f : biff::kFunctions) {
        if (f.writable()) {
            EXPECT_TRUE(computed.count(std::string(f.name))) << f.name << " is writable but not computed";
        }
    }
}

// The locale the evaluator is given decides how text reads as a number, how numbers show
// as text and the language of TEXT's month and day names; the formula syntax stays the same. The program passes Bulgarian, as its
// users' Excel has it (decimal comma, no-break space between digit groups, day.month.year).
TEST(FormulaLocale, TextAndNumbersFollowTheLocale)
{
    Workbook wb;
    wb.addSheet("Data");
    wb.setValue(0, 0, 0, Value::num(1.5));
    wb.setValue(0, 1, 0, Value::num(2));
    const std::string nbsp = "\xC2\xA0";
    struct Case {
        const char *formula;
        Value enUS;
        Value bulgarian;
    };
    const Case cases[] = {
        {"VALUE(\"1,234.5\")", Value::num(1234.5), Value::err(ErrorCode::Value)},
        {"VALUE(\"1 234,5\")", Value::err(ErrorCode::Value), Value::num(1234.5)},
        {"\"2,5\"*2", Value::err(ErrorCode::Value), Value::num(5)},
        {"\"2.5\"*2", Value::num(5), Value::err(ErrorCode::Value)},
        {"1.5&\"\"", Value::str("1.5"), Value::str("1,5")},
        {"VALUE(\"15.03.2024\")", Value::err(ErrorCode::Value), Value::num(45366)},
        {"VALUE(\"3/15/2024\")", Value::num(45366), Value::err(ErrorCode::Value)},
        {"VALUE(\"2024-03-15\")", Value::num(45366), Value::num(45366)},
        {"VALUE(\"12 лв.\")", Value::err(ErrorCode::Value), Value::num(12)},
        {"TEXT(1234.5,\"# ##0,00\")", Value::str("1 234,50"), Value::str("1" + nbsp + "234,50")},
        {"TEXT(1234.5,\"0,00\")", Value::str("1,235"), Value::str("1234,50")},
        {"TEXT(45366,\"dd.mm.yyyy\")", Value::str("15.03.2024"), Value::str("15.03.2024")},
        {"FIXED(1234.567)", Value::str("1,234.57"), Value::str("1" + nbsp + "234,57")},
        {"DOLLAR(-5)", Value::str("($5.00)"), Value::str("-5,00 лв.")},
        {"COUNTIF(Data!A1:A2,\"<1,6\")", Value::num(0), Value::num(1)},
        // month and day names in the locale's language, unless the code names its own:
        // "05 март 2024" and "понеделник" are Excel's (its [$-402] and Bulgarian names),
        // the short Bulgarian names those of LibreOffice's bg locale data
        {"TEXT(DATE(2024,3,5),\"[$-402]dd mmmm yyyy\")", Value::str("05 март 2024"), Value::str("05 март 2024")},
        {"TEXT(DATE(2024,3,4),\"dddd, d mmmm\")", Value::str("Monday, 4 March"), Value::str("понеделник, 4 март")},
        {"TEXT(DATE(2024,3,4),\"ddd mmm mmmmm\")", Value::str("Mon Mar M"), Value::str("пн мар м")},
        {"TEXT(DATE(2024,9,1),\"[$-0402]ddd mmm\")", Value::str("нд сеп"), Value::str("нд сеп")},
        {"TEXT(DATE(2024,3,4),\"[$-409]dddd mmmm\")", Value::str("Monday March"), Value::str("Monday March")},
        // a blank in a fraction code parts the whole number from the fraction; it groups no
        // digits (Microsoft's number format guide: "# ?/?" shows 4.25 as "4 1/4")
        {"TEXT(4.25,\"# ?/?\")", Value::str("4 1/4"), Value::str("4 1/4")},
        // the code in two literals, so that no trigraph stands in it for a compiler to warn of
        {"TEXT(4,\"# ?" "?/??\")", Value::str("4      "), Value::str("4      ")},
        {"TEXT(0.25,\"0 ?/?;(0 ?/?)\")", Value::str("0 1/4"), Value::str("0 1/4")},
        {"TEXT(-1234.5,\"# ##0,0;(# ?/?)\")", Value::str("(1234 1/2)"), Value::str("(1234 1/2)")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(evaluateFormula(wb, 0, c.formula), c.enUS) << c.formula << " in en-US: " << describe(evaluateFormula(wb, 0, c.formula));
        const Value bg = evaluateFormula(wb, 0, c.formula, {}, FormulaLocale::bulgarian());
        EXPECT_EQ(bg, c.bulgarian) << c.formula << " in Bulgarian: " << describe(bg);
    }
}
