// The README's sample period as tools/make-sample-period.py writes it: its profiles file is
// well-formed XML, every summary by code lists real codes, the deep check finds only the
// real fault of the unbalanced report, the filled template of the sample run reads "O K"
// in every control cell of every sheet (xlrd reads them), and its account balances summary
// shows every amount when LibreOffice prints it (no "###").

#include "engine/convertthread.h"
#include "model/check.h"
#include "model/codecaches.h"
#include "model/filehelpers.h"
#include "model/presets.h"
#include "model/settings.h"
#include "model/sinks.h"

#include "common/libreoffice.h"
#include "common/peers.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The text a peer reader (xlrd) finds in each of `cells` ("SHEET!A1") of an .xls, one a line.
QStringList peerTexts(const QString &workbook, const QStringList &cells)
{
    static const char *script = R"PY(
import sys, xlrd
wb = xlrd.open_workbook(sys.argv[1])
for ref in sys.argv[2:]:
    name, address = ref.rsplit("!", 1)
    row, col = xlrd.xlsx.cell_name_to_rowx_colx(address)
    sheet = wb.sheet_by_name(name)
    print(sheet.cell_value(row, col) if row < sheet.nrows and col < sheet.ncols else "")
)PY";
    const QByteArray out = testpeers::runPython(QString::fromUtf8(script), QStringList{workbook} + cells);
    return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(SamplePeriod, SummariesHaveCodesTheDeepCheckFindsOnlyRealFaultsAndSaldaPrintsWhole)
{
    QTemporaryDir dir;
    testpeers::runPythonFile(QStringLiteral(TARSELX_SOURCE_DIR "/tools/make-sample-period.py"), {dir.path()});
    const QString period = dir.filePath(QStringLiteral("period/"));
    const QString reports = dir.filePath(QStringLiteral("reports/"));
    testpeers::run(QStringLiteral("7z"), {QStringLiteral("x"), QStringLiteral("-bd"), QStringLiteral("-y"),
                                          QStringLiteral("-o") + period, dir.filePath(QStringLiteral("sample-period.7z"))});
    model::PeriodSettings settings;
    EXPECT_TRUE(model::LoadPeriodSettings(settings, period).isEmpty());
    model::TPresets presets;
    model::PresetOptions options;
    ASSERT_EQ(presets.Load(model::PresetsFileName(period), options, {}), QString());
    ASSERT_EQ(presets.Count(), 1);
    settings.TemplateFileName = options.TemplateFileName;
    // Written through an XML writer: the "<...>" of the output paths escaped.
    EXPECT_EQ(testpeers::runPython(QStringLiteral("import sys, xml.dom.minidom\n"
                                                  "xml.dom.minidom.parse(sys.argv[1])\n"
                                                  "print('well-formed')\n"),
                                   {model::PresetsFileName(period)}),
              QByteArray("well-formed\n"));
    EXPECT_EQ(presets.Items(0).OutputFile, QStringLiteral("<Документи>/TarselX/<Отчет>/<Група>.xls"));

    // The summaries whose code pickers list accounts of the previous-year, internal and
    // municipal settlement sheets.
    ASSERT_TRUE(model::RefreshTemplateCellMaps(settings, period));
    static const QRegularExpression account(QStringLiteral("^\\d{4}$"));
    for (const char *cache : {"ks_s.dat", "intra_s.dat", "municipality_s.dat", "sm_s.dat", "ra_s.dat"}) {
        const std::vector<model::CodeEntry> codes = model::LoadCodeCache(period + QLatin1String(cache));
        EXPECT_GT(codes.size(), 20u) << cache;
        for (const model::CodeEntry &entry : codes)
            ASSERT_TRUE(account.match(entry.code).hasMatch()) << cache << ": " << entry.code.toStdString();
    }

    // The deep check: only the third report, whose opening debit of row 14 was raised,
    // has closing balances that do not follow.
    model::CheckOptions deep;
    deep.checkForProblems = true;
    deep.deepCheck = true;
    QStringList active;
    for (const QString &name : QDir(reports).entryList(QDir::Files, QDir::Name)) {
        model::FindingsRecorder findings;
        const model::CheckOutcome outcome = model::CheckReportFile(reports + name, settings, deep, findings);
        QStringList closing;
        for (const model::FindingsRecorder::Entry &entry : findings.entries())
            if (const auto *error = std::get_if<model::FindingsRecorder::Error>(&entry))
                closing << error->message;
        if (name.startsWith(QStringLiteral("Отчет-03"))) {
            EXPECT_FALSE(closing.isEmpty());
            EXPECT_FALSE(closing.join(u'\n').contains(QStringLiteral("РА"))) << closing.join(u'\n').toStdString();
        } else {
            EXPECT_TRUE(closing.isEmpty()) << name.toStdString() << "\n" << closing.join(u'\n').toStdString();
            EXPECT_TRUE(outcome.active()) << name.toStdString();
            active << reports + name;
        }
    }
    ASSERT_EQ(active.size(), 3);

    // The sample run's account balances summary, printed by LibreOffice.
    engine::ConvertOptions convert;
    convert.settings = settings;
    convert.dataDir = period;
    convert.templateFile = model::ResolveDataFileName(settings.TemplateFileName, period);
    convert.formsFolder = reports;
    convert.sourceFiles = active;
    const QString salda = dir.filePath(QStringLiteral("out/Salda.xls"));
    convert.output(engine::Output::Salda) = {true, salda, false, presets.Items(0).Smetki};
    const QString result = dir.filePath(QStringLiteral("out/Result.xls"));
    convert.output(engine::Output::Consolidated) = {true, result, false, {}};
    model::FindingsRecorder findings;
    engine::TConvertThread consolidation(convert, findings);
    consolidation.Execute();
    ASSERT_EQ(consolidation.errorMessage(), QString());

    // The filled template of three balanced reports balances: every control cell of every
    // sheet the check lists name, the RA trial balance's (whose summed block is narrower
    // than the six columns its control reads) included.
    QStringList controls;
    for (const model::SheetKind kind : model::kAllSheetKinds) {
        const std::optional<model::CellList> list = model::sheetKindInfo(kind).checkList;
        if (!list || !settings.sheet(kind).use)
            continue;
        for (const QString &line : settings.lines(*list))
            controls << settings.sheet(kind).name + u'!' + model::cellListAddress(line).trimmed();
    }
    ASSERT_EQ(controls.size(), 11);
    const QStringList shown = peerTexts(result, controls);
    ASSERT_EQ(shown.size(), controls.size());
    for (qsizetype i = 0; i < controls.size(); ++i)
        EXPECT_EQ(shown[i], settings.cvOK) << controls[i].toStdString();
    const libreoffice::Conversion pdf = libreoffice::convert({salda}, dir.filePath(QStringLiteral("pdf")), "pdf");
    ASSERT_TRUE(pdf.ok()) << pdf.failure;
    const QString printed = QString::fromUtf8(
        testpeers::run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf.outputs.front(), QStringLiteral("-")}));
    EXPECT_TRUE(printed.contains(QStringLiteral("Салда по сметки"))) << printed.toStdString();
    EXPECT_EQ(printed.count(QStringLiteral("###")), 0) << printed.toStdString();
}
