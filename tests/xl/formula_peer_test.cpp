// Our formula results against LibreOffice's for one table of formulas over the same
// inputs: openpyxl writes the workbook, LibreOffice computes and saves it, openpyxl
// reads LibreOffice's results back. One LibreOffice start for the whole table.
// Where LibreOffice knowingly departs from Excel (it keeps Booleans as numbers, refuses
// numeric text typed as a SUM argument, names some errors differently) the cases are
// checked against Excel's results in formula_eval_test.cpp instead.

#include "peer_support.h"
#include "xl/core/text_join.h"
#include "xl/formula/formula.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace xl;

namespace {

struct Input {
    std::string sheet;
    std::string cell;
    QJsonValue value; // number, text, Boolean, or {"f": formula} for error inputs
};

QJsonValue f(const char *formula) { return QJsonObject{{"f", formula}}; }

const std::vector<Input> &inputs()
{
    static const std::vector<Input> all = [] {
        std::vector<Input> v;
        const QJsonValue colA[] = {10, 20.5, -3, "abc", true, QJsonValue(), 0.1, 0.2, 0.3, "5"};
        const QJsonValue colB[] = {"x", "Apple", "apple pie", "banana", "Cherry", QJsonValue(), "b?n", "ap", 100, "Сметка"};
        const double colD[] = {5, 3, 8, 1, 9, 2, 7, 4, 6, 10};
        for (int i = 0; i < 10; ++i) {
            const std::string row = std::to_string(i + 1);
            if (!colA[i].isNull())
                v.push_back({"Data", "A" + row, colA[i]});
            if (!colB[i].isNull())
                v.push_back({"Data", "B" + row, colB[i]});
            v.push_back({"Data", "C" + row, i + 1});
            v.push_back({"Data", "D" + row, colD[i]});
        }
        v.push_back({"Data", "E1", f("1/0")});
        v.push_back({"Data", "E2", f("#N/A")});
        // an ascending lookup table
        const char *words[] = {"one", "three", "five", "seven", "nine"};
        for (int i = 0; i < 5; ++i) {
            v.push_back({"Data", joined({"G", std::to_string(i + 1)}), 1 + 2 * i});
            v.push_back({"Data", joined({"H", std::to_string(i + 1)}), words[i]});
        }
        v.push_back({"R & E data-2014", "A1", 7});
        v.push_back({"R & E data-2014", "A2", 8.25});
        v.push_back({"Сметки", "A1", 100});
        // blocks of two sheets that read each other's other rows: no circle
        v.push_back({"Inc", "A1", 1});
        v.push_back({"Inc", "B1", 7});
        v.push_back({"Inc", "C1", f("B1*2")});
        v.push_back({"Inc", "A2", 2});
        v.push_back({"Inc", "B2", f("VLOOKUP(1,Cost!A1:B1,2,FALSE)")});
        v.push_back({"Inc", "C2", f("B2+1")});
        v.push_back({"Cost", "A1", 1});
        v.push_back({"Cost", "B1", f("VLOOKUP(A1,Inc!A1:C2,3,FALSE)")});
        return v;
    }();
    return all;
}

const char *const kFormulas[] = {
    // operators and coercion
    "1+2*3", "-2^2", "2^3^2", "2^-1", "10/4", "1/0", "5%", "50%*4", "\"a\"&\"b\"&1", "\"1\"+1",
    "\"abc\"+1", "TRUE+1", "Data!F1+1", "Data!F1&\"x\"", "1=1", "\"A\"=\"a\"", "\"a\"<\"B\"", "1<\"a\"",
    "2>=2", "1<>1", "Data!F1=0", "Data!F1=\"\"", "0.1+0.2=0.3", "0.3-0.1-0.2",
    "Data!A9-Data!A7-Data!A8", "1E+3+1", "#DIV/0!+1", "Data!E1*0", "Data!E2+1", "(1+2)*3", "-(-3)", "--\"2\"",
    "Data!E1&\"x\"", "\"x\"&Data!E2", "'R & E data-2014'!A1-'R & E data-2014'!A2", "Сметки!A1*2", "-\"abc\"",
    "1/3&\"\"", "10-3-2", "2*3%", "-Data!C2^2", "SUM({1,2;3,4})", "SUMPRODUCT({1,2,3},{4,5,6})",
    "SUM(Data:Сметки!A1)", "Data!C3:C5*2", "SUM(Data!C1:C3)/0", "0.1+0.2&\"\"", "123456789012&\"\"", "2/3*3=2",
    // aggregates
    "SUM(Data!A1:A3,TRUE)", "SUM(\"x\")", "SUM(Data!E1:E2)",
    "SUM(Data!C:C)", "SUM(Data!C1:D2 Data!D1:E5)", "SUM((Data!C1:C2,Data!D1:D2))", "SUM('R & E data-2014'!A1:A2)",
    "SUM(Data!1:1)", "SUM(Data!A7:A8)-Data!A9", 
    "MIN(Data!C1:D10)", "MAX(Data!A1:A10)", "MIN(Data!B1:B5)", "MIN(Data!A1:A3,-10)",
    "COUNT(1,\"2\",\"x\",TRUE)", "COUNTA(Data!A1:A10)", "COUNTA(Data!B1:B10)",
    "COUNTBLANK(Data!A1:B10)", "AVERAGE(Data!C1:C10)", "AVERAGE(Data!B1:B5)", "AVERAGE(Data!A1:A3)",
    // conditional aggregates
    "SUMIF(Data!C1:C10,\">5\")", "SUMIF(Data!C1:C10,\">5\",Data!D1:D10)", "SUMIF(Data!B1:B10,\"ap*\",Data!C1:C10)",
    "SUMIF(Data!B1:B10,\"apple\",Data!C1:C10)", "SUMIF(Data!B1:B10,\"<>\",Data!C1:C10)",
    "SUMIF(Data!B1:B10,\"\",Data!C1:C10)", "SUMIF(Data!B1:B10,\"=Apple\",Data!C1:C10)",
    "SUMIF(Data!C1:C10,5,Data!D1:D10)", "SUMIF(Data!B1:B10,\"b~?n\",Data!C1:C10)", "SUMIF(Data!C1:C5,\"<=3\")",
    "SUMIF(Data!A1:A10,\"abc\",Data!C1:C10)", "SUMIF(Data!B1:B10,\"<>apple\",Data!C1:C10)",
    "SUMIF(Data!B1:B10,\"?????\",Data!C1:C10)", "SUMIF(Data!D1:D10,\">\"&Data!C3,Data!C1)",
    "SUMIFS(Data!C1:C10,Data!D1:D10,\">3\",Data!C1:C10,\"<8\")", "SUMIFS(Data!C1:C10,Data!B1:B10,\"a*\")",
    "COUNTIF(Data!C1:C10,\">=5\")", "COUNTIF(Data!B1:B10,\"a*\")", "COUNTIF(Data!A1:A10,\"\")",
    "COUNTIF(Data!A1:A10,\"<>\")", "COUNTIF(Data!A1:A10,TRUE)", "COUNTIF(Data!B1:B10,\"apple\")",
    "COUNTIF(Data!B1:B10,\"сметка\")", "COUNTIF(Data!E1:E2,\"#N/A\")", "COUNTIF(Data!A1:A10,\"5\")",
    "SUMPRODUCT(Data!C1:C10,Data!D1:D10)", "SUMPRODUCT((Data!D1:D10>5)*Data!C1:C10)",
    "SUMPRODUCT(Data!C1:C3,Data!D1:D4)", "SUMPRODUCT(--(Data!B1:B10=\"apple\"))",
    // logic
    "IF(1>0,\"yes\",\"no\")", "IF(0,1)", "IF(Data!F1,1,2)", "IF(\"x\",1,2)", "IF(Data!E1,1,2)", "IF(TRUE,,1)",
    "IF(Data!C1=1,Data!C2,Data!E1)", "IFERROR(1/0,\"err\")", "IFERROR(5,\"err\")", "IFERROR(Data!E2,0)",
    "ISERROR(Data!E2)", "ISERR(Data!E2)", "ISERR(Data!E1)", "ISNA(Data!E2)", "NA()", "ISNA(NA())", "ISNUMBER(Data!A1)",
    "ISNUMBER(Data!A10)", "ISTEXT(Data!A4)", "ISBLANK(Data!A6)", "ISBLANK(Data!A1)", "ISBLANK(\"\")",
    "AND(TRUE,1,Data!A1:A3)", "AND(TRUE,0)", "OR(FALSE,0)", "OR(Data!A1:A10)", "AND(\"x\")", "NOT(0)",
    "NOT(Data!E1)", "TRUE()", "FALSE()", "AND(Data!E1,TRUE)",
    // numbers
    "ABS(-3.5)", "ROUND(2.675,2)", "ROUND(-2.5,0)", "ROUND(1234.5678,-2)", "ROUND(0.285,2)", "ROUND(1.005,2)",
    "ROUNDUP(2.001,2)", "ROUNDUP(-2.001,2)", "ROUNDDOWN(2.999,1)", "ROUNDDOWN(-2.999,0)", "INT(-2.5)", "INT(2.5)",
    "TRUNC(-2.5)", "TRUNC(3.14159,3)", "MOD(10,3)", "MOD(-10,3)", "MOD(10,-3)", "MOD(5,0)", "MOD(5.5,1)",
    "SIGN(-4)", "SIGN(0)", "ROUND(Data!A9-Data!A7,1)",
    // lookups
    "VLOOKUP(5,Data!G1:H5,2,FALSE)", "VLOOKUP(6,Data!G1:H5,2)", "VLOOKUP(0,Data!G1:H5,2)",
    "VLOOKUP(100,Data!G1:H5,2,TRUE)", "VLOOKUP(\"apple\",Data!B1:C10,2,FALSE)",
    "VLOOKUP(\"ban*\",Data!B1:C10,2,FALSE)", "VLOOKUP(\"zzz\",Data!B1:C10,2,FALSE)",
    "HLOOKUP(3,{1,3,5;\"a\",\"b\",\"c\"},2,FALSE)", "HLOOKUP(4,{1,3,5;\"a\",\"b\",\"c\"},2)",
    "MATCH(7,Data!G1:G5,0)", "MATCH(6,Data!G1:G5)", "MATCH(\"cherry\",Data!B1:B10,0)", "MATCH(2,Data!G1:G5,0)",
    "MATCH(4,{9,7,5,3,1},-1)", "INDEX(Data!C1:D10,3,2)", "INDEX(Data!G1:G5,2)", "INDEX({1,2,3},2)",
    "SUM(INDEX(Data!C1:D10,0,2))", "SUM(Data!C1:INDEX(Data!C1:C10,4))", "Cost!B1", "Inc!B2", "Inc!C2",
    "CHOOSE(2,\"a\",\"b\",\"c\")", "CHOOSE(4,1,2,3)", "SUM(CHOOSE(1,Data!C1:C3,Data!D1:D3))",
    // text
    "LEFT(\"Сметка\",3)", "RIGHT(\"abc\",5)", "LEFT(\"abc\")", "RIGHT(\"Сметка\",2)", "MID(\"abcdef\",2,3)",
    "MID(\"abc\",5,1)", "MID(\"abc\",0,1)", "LEN(\"Сметка\")", "LEN(123.5)", "TRIM(\"  a   b  \")",
    "UPPER(\"сметка abc\")", "LOWER(\"ABC Сметка\")", "CONCATENATE(\"a\",1,\"b\")",
    "CONCATENATE(Data!B2,\"-\",Data!C2)", "TEXT(1234.567,\"#,##0.00\")", "TEXT(0.25,\"0%\")",
    "TEXT(41640,\"dd.mm.yyyy\")", "TEXT(\"abc\",\"0\")", "TEXT(-5,\"0.00;(0.00)\")", "TEXT(1234567.891,\"#,##0\")",
    "TEXT(0.000012345,\"0.00E+00\")", "TEXT(41640.75,\"yyyy-mm-dd hh:mm\")", "TEXT(-1234.5,\"#,##0.00;[Red]-#,##0.00\")",
    "TEXT(2.675,\"0.00\")", "TEXT(0.5,\"#.##\")", "TEXT(1234.5,\"0.0#\")", "TEXT(1234.5,\"\"\"Сума: \"\"0\")", "VALUE(\"12.5\")",
    "VALUE(\"abc\")", "VALUE(\" 3 \")", "EXACT(\"a\",\"A\")", "EXACT(\"a\",\"a\")", "N(5)", "N(\"x\")", "N(TRUE)",
    "T(\"x\")", "T(5)", "LEFT(Data!E1,1)", "NOSUCHFUNCTION(1)",
};

QString qs(const char *s) { return QString::fromUtf8(s); }

const char *kScript = R"PY(
import json, os, sys
import openpyxl
work = sys.argv[1]
table = json.load(open(os.path.join(work, "table.json"), encoding="utf-8"))
wb = openpyxl.Workbook()
wb.active.title = "Calc"
sheets = {}
for name in table["sheets"]:
    sheets[name] = wb.create_sheet(name)
for item in table["inputs"]:
    ws = sheets[item["sheet"]]
    v = item["value"]
    ws[item["cell"]] = ("=" + v["f"]) if isinstance(v, dict) else v
calc = wb["Calc"]
for i, text in enumerate(table["formulas"]):
    calc.cell(row=i + 1, column=1, value="=" + text)
src = os.path.join(work, "in.xlsx")
wb.save(src)
sys.path.insert(0, sys.argv[2])
import libreoffice
computed = libreoffice.convert([src], os.path.join(work, "out"), "xlsx", timeout=180)[0]
res = openpyxl.load_workbook(computed, data_only=True)["Calc"]
results = []
for i in range(len(table["formulas"])):
    c = res.cell(row=i + 1, column=1)
    v = c.value
    if c.data_type == "e":
        results.append(["e", str(v)])
    elif isinstance(v, bool):
        results.append(["b", v])
    elif isinstance(v, (int, float)):
        results.append(["n", float(v)])
    elif v is None:  # an empty text result is stored without a value
        results.append(["s", ""])
    else:
        results.append(["s", str(v)])
json.dump(results, open(os.path.join(work, "results.json"), "w", encoding="utf-8"), ensure_ascii=False)
)PY";

std::string describe(const Value &v)
{
    switch (v.kind) {
    case CellKind::Empty: return "<empty>";
    case CellKind::Number: return "n " + std::to_string(v.number);
    case CellKind::Text: return "s \"" + v.text + "\"";
    case CellKind::Bool: return v.number != 0 ? "b TRUE" : "b FALSE";
    case CellKind::Error: return "e " + std::string(errorText(v.error));
    }
    return "?";
}

} // namespace

TEST(FormulaPeer, ResultsMatchLibreOffice)
{
    if (!QFile::exists("/usr/bin/python3") || !QFile::exists("/usr/bin/soffice"))
        GTEST_SKIP() << "LibreOffice or /usr/bin/python3 is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // our side: the same workbook in memory
    Workbook wb;
    const char *sheetNames[] = {"Calc", "Data", "R & E data-2014", "Сметки", "Inc", "Cost"};
    for (const char *name : sheetNames)
        wb.addSheet(name);
    QJsonArray inputArray;
    for (const Input &in : inputs()) {
        const int32_t sheet = wb.sheetIndex(in.sheet);
        const CellAddr a = *parseA1(in.cell);
        if (in.value.isObject())
            wb.setFormula(sheet, a.row, a.col, in.value.toObject()["f"].toString().toStdString());
        else if (in.value.isBool())
            wb.setValue(sheet, a.row, a.col, Value::boolean(in.value.toBool()));
        else if (in.value.isDouble())
            wb.setValue(sheet, a.row, a.col, Value::num(in.value.toDouble()));
        else
            wb.setValue(sheet, a.row, a.col, Value::str(in.value.toString().toStdString()));
        inputArray.append(QJsonObject{{"sheet", QString::fromStdString(in.sheet)},
                                      {"cell", QString::fromStdString(in.cell)},
                                      {"value", in.value}});
    }
    QJsonArray formulaArray;
    int32_t row = 0;
    for (const char *text : kFormulas) {
        wb.setFormula(0, row++, 0, text);
        formulaArray.append(qs(text));
    }
    recalculate(wb);

    // LibreOffice's side
    const QJsonObject table{{"sheets", QJsonArray{qs("Data"), qs("R & E data-2014"), qs("Сметки"), qs("Inc"), qs("Cost")}},
                            {"inputs", inputArray},
                            {"formulas", formulaArray}};
    QFile tableFile(dir.filePath("table.json"));
    ASSERT_TRUE(tableFile.open(QIODevice::WriteOnly));
    tableFile.write(QJsonDocument(table).toJson());
    tableFile.close();
    const peer::RunResult computed =
        peer::python(kScript, {dir.path(), QStringLiteral(TARSELX_SOURCE_DIR "/tests/common")}, 240000);
    ASSERT_EQ(computed.exitCode, 0) << computed.err;
    QFile resultFile(dir.filePath("results.json"));
    ASSERT_TRUE(resultFile.open(QIODevice::ReadOnly));
    const QJsonArray results = QJsonDocument::fromJson(resultFile.readAll()).array();
    ASSERT_EQ(results.size(), static_cast<qsizetype>(std::size(kFormulas)));

    for (int i = 0; i < results.size(); ++i) {
        const QJsonArray r = results[i].toArray();
        const std::string kind = r[0].toString().toStdString();
        const Value ours = wb.value(0, i, 0);
        const std::string context = std::string("=") + kFormulas[i] + "  ours: " + describe(ours);
        if (kind == "n") {
            ASSERT_TRUE(ours.isNumber()) << context << "  LibreOffice: " << r[1].toDouble();
            const double theirs = r[1].toDouble();
            EXPECT_NEAR(ours.number, theirs, 1e-12 + 1e-12 * std::fabs(theirs)) << context;
        } else if (kind == "b") {
            EXPECT_EQ(ours, Value::boolean(r[1].toBool())) << context;
        } else if (kind == "s") {
            EXPECT_EQ(ours, Value::str(r[1].toString().toStdString())) << context;
        } else {
            ErrorCode code{};
            ASSERT_TRUE(parseErrorText(r[1].toString().toStdString(), code)) << r[1].toString().toStdString();
            EXPECT_EQ(ours, Value::err(code)) << context << "  LibreOffice: " << r[1].toString().toStdString();
        }
    }
}
