// Texts a report brings into the outputs (its organisation, its file's name, a text cell
// an off-balance check copies) are data: every output of the three engines holds them
// as text, whatever they begin with, and our reader and xlrd / openpyxl read them back
// as typed. Written as a value they became live formulas (a link that worked) or, when
// no formula, stopped the outputs from being saved.
#include "alt_fixtures.h"
#include "common/formula_like_texts.h"
#include "common/workbook_dump.h"
#include "engine_alt/convertthread_alt.h"
#include "engine_testutil.h"
#include "model/sinks.h"
#include "sheets/outputsheet.h"
#include "xl/facade/io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace enginetest;
using namespace altfixtures;
using engine::Output;

namespace {

// The organisations, each beginning as a formula would, and the report files' names.
const QStringList &kOrgs = testfiles::kFormulaLikeTexts;
const QStringList kFiles = {QStringLiteral("=1+1.xlsx"), QStringLiteral("+1.xls"), QStringLiteral("-1.xls"),
                            QStringLiteral("@x.xlsx"),   QStringLiteral("=A1.xlsx"), QStringLiteral("r.xls")};
const QStringList kFormats = {"xlsx", "xls", "lo-xls", "lo-xlsx", "xlsx", "xls"};

// Where each engine's outputs of one extension stand.
struct Place {
    QString engine;
    QString ext;
};

// Every text of `wanted` our reader finds in a workbook, as "sheet!A1=text", and the cells
// where such a text is a formula's.
struct Found {
    QStringList texts;
    QStringList formulas;
};

Found ourReading(const QString &file, const QStringList &wanted)
{
    Found found;
    const std::unique_ptr<xl::Workbook> wb = xl::loadWorkbook(file.toStdString());
    for (int32_t s = 0; s < wb->sheetCount(); ++s) {
        const xl::Sheet &sheet = wb->sheet(s);
        for (int32_t r = 0; r < sheet.rowCount(); ++r)
            for (const xl::Cell &c : sheet.row(r)) {
                const QString where = QString::fromStdString(sheet.name()) + u'!' + sheets::cellRef(c.col + 1, r + 1);
                const QString formula = QString::fromStdString(wb->formulaText(s, r, c.col));
                if (!formula.isEmpty() && wanted.contains(u'=' + formula))
                    found.formulas << where;
                if (c.kind != xl::CellKind::Text || c.formula >= 0)
                    continue;
                const QString text = QString::fromUtf8(wb->string(c.text));
                if (wanted.contains(text))
                    found.texts << where + u'=' + text;
            }
    }
    found.texts.sort();
    return found;
}

// The same as xlrd (.xls) or openpyxl (.xlsx) read it: a formula cell is never a text.
QStringList peerReading(const testpeers::Dump &dump, const QStringList &wanted)
{
    QStringList texts;
    for (const QString &sheet : dump.sheetNames()) {
        const QJsonObject cells = dump.sheet(sheet).value("cells").toObject();
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            const QJsonObject cell = it.value().toObject();
            if (cell.contains("f") || !cell.value("v").isString())
                continue;
            if (wanted.contains(cell.value("v").toString()))
                texts << sheet + u'!' + it.key() + u'=' + cell.value("v").toString();
        }
    }
    texts.sort();
    return texts;
}

class ReportTexts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dirHolder = new QTemporaryDir;
        const QString dir = dirHolder->path();
        std::vector<BookPlan> books = {idranfTemplate(dir + QStringLiteral("/template.xlsx"))};
        for (int i = 0; i < kOrgs.size(); ++i) {
            BookPlan book = idranfReport(dir + QStringLiteral("/reports/") + kFiles[i], kFormats[i], kOrgs[i], 9);
            book.sheet(kTB).set(14, 15, 100 + i);
            books.push_back(book);
        }
        QDir().mkpath(dir + QStringLiteral("/reports"));
        writeWorkbooks(books, dir);
    }
    static void TearDownTestSuite()
    {
        delete dirHolder;
        dirHolder = nullptr;
    }

    static QString dir() { return dirHolder->path(); }

    // Every output of the engine into out-ENGINE-EXT/, the idranf reconciliation too on
    // the alternative engines; the check "Име" copies the organisation's cell.
    static std::unique_ptr<engine::TConvertThread> makeRun(const Place &place, model::IFindingsSink &findings)
    {
        QStringList reports;
        for (const QString &file : kFiles)
            reports << dir() + QStringLiteral("/reports/") + file;
        engine::ConvertOptions o = baseOptions(dir(), reports);
        o.settings = idranfSettings();
        o.dataDir = dir() + QStringLiteral("/period-%1-%2/").arg(place.engine, place.ext);
        QDir().mkpath(o.dataDir);
        QFile xml(o.dataDir + QStringLiteral("zadbcheck.xml"));
        EXPECT_TRUE(xml.open(QIODevice::WriteOnly));
        xml.write(R"(<?xml version="1.0" encoding="utf-8"?>
<zadbcheck><group name="Текст"><check name="Име" description="" formula="='TRIAL-BALANCE'!E2"/></group></zadbcheck>
)");
        const QString out = outFolder(place);
        for (const engine::OutputKind &kind : engine::outputKinds()) {
            engine::OutputOptions &output = o.output(kind.output);
            output.write = true;
            output.file = out + QString::fromLatin1(kind.name) + u'.' + place.ext;
            output.codes = kind.byCode() ? QStringLiteral("1011,1012,1013,1014,2011,21") : QString();
        }
        const engine_alt::AltConvertOptions alt{true, out + QStringLiteral("idranf.") + place.ext};
        if (place.engine == u"native")
            return std::make_unique<engine_alt::TConvertThreadNE>(o, alt, findings);
        if (place.engine == u"combined")
            return std::make_unique<engine_alt::TConvertThreadHybrid>(o, alt, findings);
        return std::make_unique<engine::TConvertThread>(o, findings);
    }

    static QString outFolder(const Place &place)
    {
        return dir() + QStringLiteral("/out-%1-%2/").arg(place.engine, place.ext);
    }

    static inline QTemporaryDir *dirHolder = nullptr;
};

} // namespace

TEST_F(ReportTexts, EveryOutputOfEveryEngineHoldsTheReportsTextsAsTyped)
{
    QStringList wanted = kOrgs;
    wanted += kFiles;
    std::vector<Place> places;
    for (const QString &engine : {QStringLiteral("main"), QStringLiteral("native"), QStringLiteral("combined")})
        for (const QString &ext : {QStringLiteral("xls"), QStringLiteral("xlsx")})
            places.push_back({engine, ext});

    QStringList files;
    for (const Place &place : places) {
        SCOPED_TRACE((place.engine + u' ' + place.ext).toStdString());
        model::FindingsRecorder findings;
        const std::unique_ptr<engine::TConvertThread> run = makeRun(place, findings);
        run->Execute();
        EXPECT_EQ(run->errorMessage(), QString());
        EXPECT_EQ(linesUnder(findings, QStringLiteral("Незаписани файлове (предишните им версии са запазени):")),
                  QStringList());
        const QStringList saved = linesUnder(findings, QStringLiteral("Записани файлове:"));
        // the control document, the summaries of the sheets in use, the off-balance
        // reconciliation, and the idranf reconciliation on the alternative engines
        EXPECT_GE(saved.size(), place.engine == u"main" ? 9 : 10) << saved.join(u'\n').toStdString();
        files += saved;
    }

    const std::map<QString, testpeers::Dump> dumps = testpeers::dumpWorkbooks(files);
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const Found ours = ourReading(file, wanted);
        EXPECT_EQ(ours.formulas, QStringList());
        EXPECT_EQ(peerReading(dumps.at(file), wanted), ours.texts);
        // the outputs that list the reports (the others have no sheet in use or no code
        // with amounts here) name every organisation, as typed
        const QString name = QFileInfo(file).completeBaseName();
        static const QStringList listing = {"control", "salda", "retain", "nf", "ra", "des", "dmp", "zadb", "idranf"};
        if (!listing.contains(name))
            continue;
        for (const QString &org : kOrgs)
            EXPECT_TRUE(std::any_of(ours.texts.begin(), ours.texts.end(),
                                    [&](const QString &t) { return t.endsWith(u'=' + org); }))
                << org.toStdString();
        // the summaries show the reports' names beside them
        if (name != u"control" && name != u"zadb" && name != u"idranf") {
            for (const QString &report : kFiles) {
                EXPECT_TRUE(std::any_of(ours.texts.begin(), ours.texts.end(),
                                        [&](const QString &t) { return t.endsWith(u'=' + report); }))
                    << report.toStdString();
            }
        }
    }
}
