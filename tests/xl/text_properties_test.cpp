// The document's own text properties (the custom properties a spreadsheet program shows
// for the file): written into .xls (a property set in the compound file) and .xlsx
// (docProps/custom.xml), read back by our reader and by LibreOffice, whose conversions of
// our files must still open with their cells and keep the properties as written.

#include "xl/cfb/property_set.h"
#include "xl/core/workbook.h"
#include "xl/facade/io.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "biff_write_peer.h"
#include "common/libreoffice.h"

namespace {

const xl::TextProperties kProperties = {{"TarselX", "/home/счетоводител/Отчети 2024"}, {"Отдел", "ФСО"}};

std::unique_ptr<xl::Workbook> bookWith(const xl::TextProperties &properties)
{
    auto wb = std::make_unique<xl::Workbook>();
    wb->addSheet("TRIAL-BALANCE");
    wb->setValue(0, 13, 14, xl::Value::num(1500.25));
    wb->textProperties = properties;
    return wb;
}

std::string at(const QTemporaryDir &dir, const char *name)
{
    return dir.filePath(QString::fromUtf8(name)).toStdString();
}

} // namespace

TEST(TextProperties, ReadBackAsWrittenByUsAndByLibreOffice)
{
    QTemporaryDir dir;
    for (const char *name : {"ours.xls", "ours.xlsx"}) {
        SCOPED_TRACE(name);
        auto wb = bookWith(kProperties);
        (void)xl::saveWorkbook(*wb, at(dir, name));
        EXPECT_EQ(xl::loadWorkbook(at(dir, name))->textProperties, kProperties);
    }
    // openpyxl and xlrd open each, the cell as written.
    std::string errors;
    const QJsonDocument cells = biffpeer::runPython(R"PY(
import sys, json, openpyxl, xlrd
print(json.dumps([openpyxl.load_workbook(sys.argv[1]).worksheets[0]["O14"].value,
                  xlrd.open_workbook(sys.argv[2]).sheet_by_index(0).cell_value(13, 14)]))
)PY", {dir.filePath("ours.xlsx"), dir.filePath("ours.xls")}, &errors);
    EXPECT_EQ(cells.toJson(QJsonDocument::Compact), "[1500.25,1500.25]") << errors;
    // LibreOffice opens each (the cell is there) and keeps the properties; its own .xls
    // and .xlsx of them read back with ours.
    for (const auto &[source, filter, converted] :
         {std::tuple{"ours.xls", "xlsx", "lo-xls/ours.xlsx"}, std::tuple{"ours.xlsx", "xls:MS Excel 97", "lo-xlsx/ours.xls"}}) {
        SCOPED_TRACE(converted);
        const QString outDir = QFileInfo(dir.filePath(converted)).path();
        const libreoffice::Conversion conversion = libreoffice::convert({dir.filePath(source)}, outDir, filter);
        ASSERT_TRUE(conversion.ok()) << conversion.failure;
        const auto back = xl::loadWorkbook(at(dir, converted));
        EXPECT_EQ(back->value(0, 13, 14), xl::Value::num(1500.25));
        EXPECT_EQ(back->textProperties, kProperties);
    }
}

// A workbook that carries properties of its own (a template saved by a spreadsheet
// program) keeps them; one of the same name takes the new value, once.
TEST(TextProperties, ATemplatesOwnPropertiesStayAndOneOfTheSameNameIsReplaced)
{
    QTemporaryDir dir;
    auto first = bookWith(kProperties);
    (void)xl::saveWorkbook(*first, at(dir, "template.xlsx"));
    const libreoffice::Conversion conversion =
        libreoffice::convert({dir.filePath("template.xlsx")}, dir.filePath("lo"), "xlsx");
    ASSERT_TRUE(conversion.ok()) << conversion.failure;
    for (const char *name : {"filled.xlsx", "filled.xls"}) {
        SCOPED_TRACE(name);
        auto filled = xl::loadWorkbook(at(dir, "lo/template.xlsx"));
        for (auto &[property, value] : filled->textProperties)
            if (property == "TarselX")
                value = "/другаде";
        (void)xl::saveWorkbook(*filled, at(dir, name));
        xl::TextProperties back = xl::loadWorkbook(at(dir, name))->textProperties;
        std::sort(back.begin(), back.end());
        EXPECT_EQ(back, (xl::TextProperties{{"TarselX", "/другаде"}, {"Отдел", "ФСО"}}));
    }
}
