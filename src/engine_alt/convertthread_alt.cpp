#include "engine_alt/convertthread_alt.h"

#include "engine/output_writers.h"
#include "engine/summedkinds.h"
#include "engine_alt/alt_outputs.h"
#include "engine_alt/alt_writers.h"
#include "engine_alt/idranfreader.h"
#include "model/reportworkbook.h"
#include "xl/facade/native.h"

namespace engine_alt {

using engine::Output;
using model::SheetKind;

TConvertThreadAlt::TConvertThreadAlt(const AltVariant &variant, engine::ConvertOptions options, AltConvertOptions alt,
                                     model::IFindingsSink &findings, model::Prompter *prompter,
                                     engine::IConvertHost *host, QObject *parent)
    : engine::TConvertThread(variant.run, withoutUnproducedOutputs(std::move(options)), findings, prompter, host,
                             parent),
      m_variant(variant), m_alt(std::move(alt))
{
    if (m_alt.UseIDRANF)
        m_idranf = std::make_unique<model::TIDRANFData>();
    setOutputWriter([this](engine::ConsolidationResult &result, engine::ReportStatus &status) {
        return writeReports(result, status);
    });
}

bool TConvertThreadAlt::readsIDRANF() const
{
    const model::PeriodSettings &s = Options().settings;
    return m_idranf && s.sheet(SheetKind::TrialBalance).use && anyFundSheetOn(s);
}

void TConvertThreadAlt::IndexTemplate()
{
    const engine::ConvertOptions &o = Options();
    const model::PeriodSettings &s = o.settings;
    indexCodes();
    xl::native::NativeWorkbook templateBook;
    if (templateBook.Open(o.templateFile) != 0)
        throw model::Error(model::Fault::TemplateNotOpened, {templateBook.LastError()}, {.file = o.templateFile});
    if (m_idranf && idranfIndexed(s))
        m_idranf->Addresses = indexIDRANF(templateBook, s);

    if (!o.writes(Output::Consolidated))
        return;
    int progressMax = 1;
    for (const engine::SummedKind &kind : engine::summedKinds())
        progressMax += countsIndexStep(kind) ? 1 : 0;
    engine::IndexResult index =
        engine::indexTemplate(templateBook.workbook(),
                              {s, o.dataDir, o.templateFile, progressMax, m_variant.indexRefreshesAtEnd},
                              m_variant.run.indexCache, runStatus(), [this] { return Terminated(); });
    takeIndex(std::move(index));
}

bool TConvertThreadAlt::writes(Output output) const
{
    const engine::ConvertOptions &o = Options();
    return o.writes(output) && engine::sheetOn(engine::outputKind(output), o.settings);
}

// The index step's progress bar counts one step per sheet in use, as the engines counted
// them: the fund sheets only when their summary is written, the intra-system and
// municipal sheets (which have no list here) only where the variant says so.
bool TConvertThreadAlt::countsIndexStep(const engine::SummedKind &kind) const
{
    if (!Options().settings.sheet(kind.kind).use)
        return false;
    if (!engine::hasIndexList(kind, m_variant.run.indexCache))
        return m_variant.indexCountsSettlementSheets;
    for (const AltOutput &row : altOutputs())
        if (row.indexStepOnlyWhenWritten && engine::outputKind(*row.output).sheet == kind.kind)
            return writes(*row.output);
    return true;
}

engine::ReadPlan TConvertThreadAlt::makeReadPlan() const
{
    engine::ReadPlan plan = engine::TConvertThread::makeReadPlan();
    plan.dialect.nativeSums = true;
    plan.dialect.nativeControlAndItems = m_variant.nativeControlAndItems;
    for (size_t k = 0; k < engine::kOutputCount; ++k)
        if (m_variant.itemCategories[k])
            plan.dialect.itemCategories[k] = QString::fromUtf8(m_variant.itemCategories[k]);
    // the native library takes ";" between a formula's arguments as well
    for (QString &formula : plan.zadbFormulas)
        formula = xl::native::normalizeSeparators(formula);
    // The reading steps are told by their own texts as each report is merged
    // (showReadingSteps); while a report is read the window follows its sheets alone.
    plan.readingTexts = {};
    return plan;
}

engine::ReportData TConvertThreadAlt::readReportFile(const QString &fileName, const engine::ReadPlan &plan,
                                                     engine::ReadProgress *progress) const
{
    xl::native::NativeWorkbook book;
    if (book.Open(fileName) != 0) {
        engine::ReportData failed;
        failed.fileName = fileName;
        failed.failure = engine::reportOpenFailure(fileName, book.LastError());
        return failed;
    }
    model::completeReportWorkbook(book.workbook());
    return readOpenedReport(book.workbook(), fileName, plan, progress);
}

engine::ReportData TConvertThreadAlt::readOpenedReport(xl::Workbook &workbook, const QString &fileName,
                                                       const engine::ReadPlan &plan,
                                                       engine::ReadProgress *progress) const
{
    engine::ReportData data = engine::readReportWorkbook(workbook, fileName, plan, progress);
    if (!data.failure && readsIDRANF()) {
        // The reconciliation reads through the native library's cells: the workbook is
        // handed to one, and back, whatever happens.
        xl::native::NativeWorkbook book;
        book.workbook() = std::move(workbook);
        struct GiveBack {
            xl::Workbook &to;
            xl::native::NativeWorkbook &from;
            ~GiveBack() { to = std::move(from.workbook()); }
        } giveBack{workbook, book};
        // the reconciliation is the last step of the trial-balance sheet: its findings go there
        std::vector<engine::ReportFinding> findings;
        try {
            data.idranf = readIDRANFItem(book, data.org, fileName, Options().settings, *m_idranf, findings);
        } catch (const model::Error &) {
            data.failure = std::current_exception();
        }
        data.findings.insert(data.findings.begin() + static_cast<std::ptrdiff_t>(data.trialBalanceFindings),
                             findings.begin(), findings.end());
    }
    return data;
}

void TConvertThreadAlt::mergeReport(engine::ReportData &data)
{
    engine::TConvertThread::mergeReport(data);
    showReadingSteps();
    if (m_idranf && data.idranf)
        m_idranf->Reports.push_back(std::move(data.idranf));
}

void TConvertThreadAlt::showReadingSteps()
{
    const auto show = [this](const QString &text) {
        updateStatus([&](model::LargeStatus &s) {
            s.subProgress = 0;
            s.statusBottom = text;
        });
        RefreshStatus();
    };
    for (SheetKind sheet : model::kAllSheetKinds) {
        for (const AltOutput &row : altOutputs()) {
            if (!row.output) {
                if (sheet == SheetKind::TrialBalance && readsIDRANF())
                    show(QStringLiteral("Равнение извънбюджетни"));
                continue;
            }
            const char *text = m_variant.itemStatusTexts[engine::outputIndex(*row.output)];
            if (text && writes(*row.output) && engine::outputKind(*row.output).sheet == sheet)
                show(QString::fromUtf8(text));
        }
    }
}

std::vector<engine::OutputOutcome> TConvertThreadAlt::writeReports(engine::ConsolidationResult &result,
                                                                   engine::ReportStatus &status)
{
    const engine::ConvertOptions &o = Options();
    const AltRunResult run{result, o, m_idranf.get(), m_alt.IDRANFFile};
    std::vector<const AltOutput *> rows;
    for (const AltOutput &row : altOutputs()) {
        // the reconciliation is written whenever it was asked for
        const bool asked = row.output ? writes(*row.output) : m_idranf != nullptr;
        if (row.write && asked)
            rows.push_back(&row);
    }
    // As the main engine's, the outputs only read the run's result: they are written side
    // by side. An output that cannot be written does not stop the others; the run lists it
    // with its reason. The native library's saves do not report their files: a success
    // stands for the output's file.
    return engine::writeSideBySide(
        static_cast<int>(rows.size()), o.writerThreads, /*savesListed=*/false, status, findings(),
        [&](int index, engine::ReportStatus &outputStatus, model::IFindingsSink &outputFindings) {
            const AltOutput &row = *rows[static_cast<size_t>(index)];
            const QString &file = row.output ? o.output(*row.output).file : m_alt.IDRANFFile;
            const AltOutputContext ctx{o.formsFolder, outputStatus, outputFindings, m_variant.run};
            return engine::writeOutput(row.output, file, [&] { row.write(ctx, row, run); });
        });
}

} // namespace engine_alt
