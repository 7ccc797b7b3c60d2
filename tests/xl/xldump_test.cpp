// Runs the built xldump on workbooks that openpyxl writes.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kXldump = QStringLiteral(TARSELX_BINARY_DIR "/tools/xldump");

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome runProcess(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A small report sheet as openpyxl writes it: no cached formula results.
bool makeReport(const QString &path)
{
    const QString script = QString::fromUtf8(R"PY(
import sys, openpyxl
from openpyxl.styles import Protection
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'TRIAL-BALANCE'
ws['A14'] = 6010
ws['B14'] = 'Каса\tв лева\nи \\ валута'
ws['O14'] = 1500.25
ws['O14'].protection = Protection(locked=False)
ws['P14'] = 0.1
ws['O15'] = '=O14+P14'
ws['C1'] = True
ws['D1'] = '#DIV/0!'
ws['D1'].data_type = 'e'
other = wb.create_sheet("R & E data-2014")
other['A1'] = "=SUM('TRIAL-BALANCE'!O14:P14)"
wb.save(sys.argv[1])
)PY");
    return runProcess("/usr/bin/python3", {"-c", script, path}).exitCode == 0;
}

} // namespace

class XldumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(kXldump))
            GTEST_SKIP() << "xldump is not built";
        ASSERT_TRUE(makeReport(file()));
    }
    QString file() const { return m_dir.filePath("report.xlsx"); }
    QTemporaryDir m_dir;
};

TEST_F(XldumpTest, OneLinePerCellInSheetRowColumnOrder)
{
    const Outcome r = runProcess(kXldump, {file()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList expected = {
        "TRIAL-BALANCE\tC1\tb\tTRUE\t\t1",
        "TRIAL-BALANCE\tD1\te\t#DIV/0!\t\t1",
        "TRIAL-BALANCE\tA14\tn\t6010\t\t1",
        "TRIAL-BALANCE\tB14\ts\tКаса\\tв лева\\nи \\\\ валута\t\t1",
        "TRIAL-BALANCE\tO14\tn\t1500.25\t\t0",
        "TRIAL-BALANCE\tP14\tn\t0.1\t\t1",
        "TRIAL-BALANCE\tO15\ts\t\tO14+P14\t1", // openpyxl stores no result
        "R & E data-2014\tA1\ts\t\tSUM('TRIAL-BALANCE'!O14:P14)\t1",
    };
    EXPECT_EQ(r.out.split('\n', Qt::SkipEmptyParts), expected);
}

TEST_F(XldumpTest, RecalcEvalSetAndSave)
{
    Outcome r = runProcess(kXldump, {"--recalc", file()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("TRIAL-BALANCE\tO15\tn\t1500.35\tO14+P14\t1")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("R & E data-2014\tA1\tn\t1500.35\t")) << r.out.toStdString();

    r = runProcess(kXldump, {"--eval", "=O14*2", "--sheet", "trial-balance", file()});
    EXPECT_EQ(r.out, "n\t3000.5\n");
    r = runProcess(kXldump, {"--eval", "O14/0", "--sheet", "TRIAL-BALANCE", file()});
    EXPECT_EQ(r.out, "e\t#DIV/0!\n");
    // text in formulas reads as en-US by default, as Bulgarian with --locale bg-BG
    r = runProcess(kXldump, {"--eval", "\"1,5\"*2&\"\"", file()});
    EXPECT_EQ(r.out, "e\t#VALUE!\n");
    r = runProcess(kXldump, {"--locale", "bg-BG", "--eval", "\"1,5\"*2&\"\"", file()});
    EXPECT_EQ(r.out, "s\t3\n");

    const QString saved = m_dir.filePath("filled.xls");
    r = runProcess(kXldump, {"--set", "'TRIAL-BALANCE'!O14=1000", "--set", "TRIAL-BALANCE!B15=\"O K\"", "--set",
                      "TRIAL-BALANCE!C15==O15*2", "--recalc", "--save", saved, file()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("TRIAL-BALANCE\tC15\tn\t2000.2\tO15*2\t1")) << r.out.toStdString();
    // what was saved is what the dump showed: read it back without recalculating
    r = runProcess(kXldump, {saved});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("TRIAL-BALANCE\tO15\tn\t1000.1\tO14+P14\t1")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("TRIAL-BALANCE\tB15\ts\tO K\t\t1")) << r.out.toStdString();
}

TEST_F(XldumpTest, BadInputGivesOneLineAndAFailingStatus)
{
    const QString text = m_dir.filePath("notes.xls");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just text");
    }
    const QStringList cases[] = {
        {text},
        {m_dir.filePath("missing.xlsx")},
        {},
        {"--set", "TRIAL-BALANCE!O14", file()},
        {"--set", "NoSuchSheet!A1=1", file()},
        {"--eval", "1", "--sheet", "NoSuchSheet", file()},
        {"--bogus", file()},
        {"--locale", "fr-FR", "--eval", "1", file()},
    };
    for (const QStringList &args : cases) {
        const Outcome r = runProcess(kXldump, args);
        EXPECT_NE(r.exitCode, 0) << args.join(' ').toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}
