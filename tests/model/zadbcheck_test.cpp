#include "model/zadbcheck.h"

#include "model/textfile.h"
#include "common/peers.h"
#include "model_testutil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace model;
using xl::automation::Variant;

namespace {

// Two groups of two and three checks, as the file arrives with a period's settings.
const char *const kChecksXml =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
    "<zadbcheck>\r\n"
    "  <group name=\"Активи\">\r\n"
    "    <check name=\"А1\" description=\"Сума на активите\" formula=\"=SUM(O14:O15)-O16\"/>\r\n"
    "    <check name=\"А2\" description=\"Почти нула\" formula=\"=O17-O15\"/>\r\n"
    "  </group>\r\n"
    "  <!-- a comment between groups -->\r\n"
    "  <group name=\"Пасиви\">\r\n"
    "    <check name=\"П1\" description=\"Лъжа\" formula=\"=O14&lt;&gt;O14\"/>\r\n"
    "    <check name=\"П2\" description=\"Грешка\" formula=\"=O14/O18\"/>\r\n"
    "    <check name=\"П3\" description=\"Текст\" formula=\"='Other sheet'!A1\"/>\r\n"
    "  </group>\r\n"
    "</zadbcheck>\r\n";

const char *const kMakeReport = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
other = wb.active
other.title = 'Other sheet'
other['A1'] = 'текст'
tb = wb.create_sheet('TRIAL-BALANCE')
tb['O14'] = 100.25
tb['O15'] = 0.5
tb['O16'] = 100.75
tb['O17'] = 0.5000001
tb['O18'] = 0
wb.save(sys.argv[1])
)PY";

} // namespace

TEST(ZadBChecks, LoadsAWindows1251FileWithRunningNumbers)
{
    QTemporaryDir dir;
    testutil::writeAll(dir.path() + "/zadbcheck.xml", toWindows1251(QString::fromUtf8(kChecksXml)));
    const TZadBData data(dir.path() + "/");
    ASSERT_EQ(data.Checks.count(), 2);
    EXPECT_EQ(data.Checks.group(0).name(), QStringLiteral("Активи"));
    EXPECT_EQ(data.Checks.group(1).count(), 3);
    const std::vector<IXMLSecCheckType> checks = data.Checks.allChecks();
    ASSERT_EQ(checks.size(), 5u);
    const char *names[] = {"А1", "А2", "П1", "П2", "П3"};
    for (size_t i = 0; i < checks.size(); ++i)
        EXPECT_EQ(checks[i].name(), QString::fromUtf8(names[i])) << "running number " << i;
    EXPECT_EQ(checks[2].formula(), "=O14<>O14");
    EXPECT_EQ(checks[0].description(), QStringLiteral("Сума на активите"));
    EXPECT_THROW(data.Checks.group(2), std::out_of_range);
}

TEST(ZadBChecks, EncodingsAndBadFiles)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/zadbcheck.xml";
    const QString body = QStringLiteral("<zadbcheck><group name=\"Група\"><check name=\"Ч\" formula=\"=0\"/></group></zadbcheck>");
    struct Case {
        const char *label;
        QByteArray bytes;
    } cases[] = {
        {"utf-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body.toUtf8()},
        {"utf-8 byte-order mark", "\xEF\xBB\xBF" + body.toUtf8()},
        {"undeclared utf-8", body.toUtf8()},
        {"undeclared windows-1251", toWindows1251(body)},
    };
    for (const Case &c : cases) {
        testutil::writeAll(path, c.bytes);
        const IXMLSecZadbcheckType root = LoadZadbcheck(path);
        ASSERT_EQ(root.count(), 1) << c.label;
        EXPECT_EQ(root.group(0).name(), QStringLiteral("Група")) << c.label;
        EXPECT_EQ(root.group(0).check(0).name(), QStringLiteral("Ч")) << c.label;
    }
    // What the parser found in Bulgarian, its own words after, with the position it
    // stopped at (counted from 0: 17 is the last character of the unclosed group).
    const struct BadFile {
        QByteArray bytes;
        QString text;
    } badFiles[] = {
        {"<retcheck/>", QStringLiteral("Файлът %1 не е описание на задбалансови проверки").arg(path)},
        {"<zadbcheck><group>", QStringLiteral("Грешка в файл %1 (позиция 17): крайният етикет не съответства на началния или липсва "
                                            "(Start-end tags mismatch)").arg(path)},
        {"", QStringLiteral("Грешка в файл %1 (позиция 0): няма нито един елемент (No document element found)").arg(path)},
        {"<zadbcheck><group name=\"a\"><check formula=\"=1\" name=x/></group></zadbcheck>",
         QStringLiteral("Грешка в файл %1 (позиция 52): грешен атрибут на елемент (Error parsing element attribute)")
             .arg(path)},
        // a formula longer than a spreadsheet takes gave #NAME? in every report without a word
        {"<zadbcheck>\n<group name=\"g\">\n<check name=\"c\" formula=\"=" + QByteArray(8200, '1') + "\"/>\n</group></zadbcheck>",
         QStringLiteral("Файлът %1 не е прочетен (ред 3): формулата е дълга 8201 знака, а Excel приема най-много 8192.")
             .arg(path)},
        {"<?xml version=\"1.0\" encoding=\"KOI8-R\"?><zadbcheck/>",
         QStringLiteral("Файл %1: Непознато кодиране на XML файл: KOI8-R").arg(path)},
    };
    for (const BadFile &bad : badFiles) {
        testutil::writeAll(path, bad.bytes);
        try {
            LoadZadbcheck(path);
            ADD_FAILURE() << "no error for " << bad.bytes.constData();
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), bad.text);
        }
        EXPECT_THROW(TZadBData{dir.path()}, Error);
    }

    // Declared UTF-8, stored in Windows-1251: a clear error naming the file, never
    // garbled sheet names and descriptions.
    testutil::writeAll(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + toWindows1251(body));
    try {
        LoadZadbcheck(path);
        ADD_FAILURE() << "no error for bytes that are not in their declared encoding";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("UTF-8"))) << e.message().toStdString();
    }
}

TEST(ZadBChecks, NoFileMeansNoChecksAndANewDocumentCanBeBuilt)
{
    QTemporaryDir dir;
    TZadBData data(dir.path());
    EXPECT_EQ(data.Checks.count(), 0);
    TZadBItem item(&data);
    EXPECT_TRUE(item.IsValid()) << "an item without values is valid";

    IXMLSecZadbcheckType doc = NewZadbcheck();
    IXMLSecGroupType second = doc.add();
    second.setName("second");
    IXMLSecGroupType first = doc.insert(0);
    first.setName("first");
    first.add().setFormula("=1");
    first.insert(0).setFormula("=0");
    EXPECT_EQ(doc.group(0).name(), "first");
    EXPECT_EQ(doc.allChecks().at(0).formula(), "=0");
    EXPECT_TRUE(doc.toXml().startsWith("<?xml version=\"1.0\"?>"));
}

TEST(ZadBChecks, ValidityOfValuesEvaluatedInAReport)
{
    QTemporaryDir dir;
    const QString report = dir.path() + QStringLiteral("/отчет.xlsx");
    testpeers::runPython(QString::fromUtf8(kMakeReport), {report});
    testutil::writeAll(dir.path() + "/zadbcheck.xml", toWindows1251(QString::fromUtf8(kChecksXml)));

    TZadBData data(dir.path());
    xl::automation::ExcelApplication excel;
    xl::automation::ExcelWorkbook book = excel.Workbooks().Open(report);
    book.Sheets().Item("TRIAL-BALANCE").Activate();

    auto item = std::make_unique<TZadBItem>(&data);
    const std::vector<IXMLSecCheckType> checks = data.Checks.allChecks();
    for (size_t k = 0; k < checks.size(); ++k)
        item->CheckValues[static_cast<int>(k)] = excel.Evaluate(checks[k].formula());
    excel.Quit();

    // Each check alone: only an exact zero or FALSE leaves the report in order.
    struct Expected {
        Variant::Type type;
        bool valid;
    } expected[] = {
        {Variant::Type::Number, true},  // 100.25 + 0.5 - 100.75
        {Variant::Type::Number, false}, // 0.0000001
        {Variant::Type::Bool, true},    // FALSE counts as zero
        {Variant::Type::Error, false},  // #DIV/0!
        {Variant::Type::Text, false},
    };
    ASSERT_EQ(item->CheckValues.size(), std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k) {
        const Variant &value = item->CheckValues.at(static_cast<int>(k));
        EXPECT_EQ(value.type(), expected[k].type) << "check " << k;
        TZadBItem single(&data);
        single.CheckValues[0] = value;
        EXPECT_EQ(single.IsValid(), expected[k].valid) << "check " << k;
    }
    EXPECT_FALSE(item->IsValid());
    data.Reports.push_back(std::move(item));

    TZadBItem balanced(&data);
    balanced.CheckValues = {{0, Variant(0.0)}, {1, Variant(false)}, {2, Variant(xl::Money())}};
    EXPECT_TRUE(balanced.IsValid());
    balanced.CheckValues[3] = Variant(true);
    EXPECT_FALSE(balanced.IsValid());
    balanced.CheckValues[3] = Variant::date(0);
    EXPECT_FALSE(balanced.IsValid()) << "a date is no amount";
}
