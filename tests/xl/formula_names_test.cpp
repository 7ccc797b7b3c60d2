// Defined names as Excel workbooks use them: unions of references, names whose target was
// deleted (#REF!), whole columns met by implicit intersection, names scoped to a sheet,
// and the same names after a round trip through .xls.

#include "xl/formula/formula.h"
#include "xl/facade/io.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace xl;

namespace {

Workbook namedBook()
{
    Workbook wb;
    wb.addSheet("Data");
    wb.addSheet("Other");
    for (int r = 0; r < 6; ++r)
        wb.setValue(0, r, 0, Value::num(r + 1)); // A1:A6 = 1..6
    wb.setValue(0, 1, 1, Value::num(100));       // B2
    wb.names.push_back({"Pair", "Data!$A$1,Data!$B$2", -1});
    wb.names.push_back({"Broken", "#REF!", -1});
    wb.names.push_back({"BrokenRef", "Data!#REF!", -1});
    wb.names.push_back({"Amounts", "Data!$A:$A", -1});
    wb.names.push_back({"Local", "Data!$A$3", 1}); // scoped to Other
    wb.names.push_back({"Local", "Data!$A$4", -1});
    return wb;
}

void expectNames(Workbook &wb, const std::string &where)
{
    struct Case {
        const char *formula;
        int32_t sheet;
        CellAddr at;
        Value expected;
    };
    const Case cases[] = {
        {"SUM(Pair)", 0, {}, Value::num(101)},
        {"AREAS(Pair)", 0, {}, Value::num(2)},
        {"INDEX(Pair,1,1,2)", 0, {}, Value::num(100)},
        {"INDEX(Pair,1,1,3)", 0, {}, Value::err(ErrorCode::Ref)},
        {"Broken", 0, {}, Value::err(ErrorCode::Ref)},
        {"BrokenRef+1", 0, {}, Value::err(ErrorCode::Ref)},
        {"SUM(Amounts)", 0, {}, Value::num(21)},
        {"Amounts*2", 1, {4, 3}, Value::num(10)}, // the row of the formula: A5
        {"Amounts*2", 1, {10, 3}, Value::empty()}, // past the data: an empty cell, as 0
        {"Local", 1, {}, Value::num(3)},
        {"Local", 0, {}, Value::num(4)},
        {"Other!Local", 0, {}, Value::num(3)},
    };
    for (const Case &c : cases) {
        Value v = evaluateFormula(wb, c.sheet, c.formula, c.at);
        if (c.expected.isEmpty() && v.isNumber() && v.number == 0)
            v = Value::empty();
        EXPECT_EQ(v, c.expected) << where << ": " << c.formula;
    }
}

} // namespace

TEST(DefinedNames, UnionsBrokenNamesColumnsAndScopes)
{
    Workbook wb = namedBook();
    expectNames(wb, "in memory");
}

TEST(DefinedNames, KeepTheirMeaningThroughXls)
{
    Workbook wb = namedBook();
    QTemporaryDir dir;
    const std::string path = dir.filePath("names.xls").toStdString();
    (void)saveWorkbook(wb, path);
    auto back = loadWorkbook(path);
    int locals = 0;
    for (const DefinedName &n : back->names)
        locals += n.name == "Local" && n.localSheet == 1 ? 1 : 0;
    EXPECT_EQ(locals, 1) << "the sheet-scoped name keeps its sheet";
    expectNames(*back, "read back from .xls");
}
