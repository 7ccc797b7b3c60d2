#pragma once
// The alternative consolidation engines, NativeExcel (TConvertThreadNE) and combined
// (TConvertThreadHybrid): the main engine's run with the steps that differ done their
// own way. What differs sits in the variant table (engine_alt/altvariant.h) and in the
// four overridden steps below: the template index with its own cache and the accounts
// of the extra-budgetary reconciliation, the cells read as the native library reads
// them, each report's reconciliation item, and the writers of their own outputs. The
// filled template, its netting and saving, the control values of the result and the
// findings window are the main engine's.

#include "engine/convertthread.h"
#include "engine/summedkinds.h"
#include "engine_alt/altvariant.h"
#include "model/idranf.h"

#include <memory>
#include <vector>

namespace engine_alt {

// What these engines are told besides the main engine's options. Which of the main
// engine's outputs they produce is in their table of outputs (engine_alt/alt_outputs.h).
struct AltConvertOptions {
    bool UseIDRANF = false; // the reconciliation of the extra-budgetary activity
    QString IDRANFFile;
};

class TConvertThreadAlt : public engine::TConvertThread {
public:
    TConvertThreadAlt(const AltVariant &variant, engine::ConvertOptions options, AltConvertOptions alt,
                      model::IFindingsSink &findings, model::Prompter *prompter = nullptr,
                      engine::IConvertHost *host = nullptr, QObject *parent = nullptr);

    const AltVariant &variant() const { return m_variant; }

protected:
    void IndexTemplate() override;
    engine::ReadPlan makeReadPlan() const override;
    engine::ReportData readReportFile(const QString &fileName, const engine::ReadPlan &plan,
                                      engine::ReadProgress *progress) const override;
    engine::ReportData readOpenedReport(xl::Workbook &workbook, const QString &fileName, const engine::ReadPlan &plan,
                                        engine::ReadProgress *progress) const override;
    void mergeReport(engine::ReportData &data) override;

private:
    bool readsIDRANF() const;
    // Whether the output is asked for and its sheet is on.
    bool writes(engine::Output output) const;
    bool countsIndexStep(const engine::SummedKind &kind) const;
    // The status window follows a merged report's reading steps in the order they read
    // it: sheet by sheet the items of its summaries, on the trial balance then the
    // off-balance checks and the reconciliation.
    void showReadingSteps();
    std::vector<engine::OutputOutcome> writeReports(engine::ConsolidationResult &result, engine::ReportStatus &status);

    const AltVariant &m_variant;
    AltConvertOptions m_alt;
    std::unique_ptr<model::TIDRANFData> m_idranf; // IDRANFData: null unless asked for
};

class TConvertThreadNE final : public TConvertThreadAlt {
public:
    TConvertThreadNE(engine::ConvertOptions options, AltConvertOptions alt, model::IFindingsSink &findings,
                     model::Prompter *prompter = nullptr, engine::IConvertHost *host = nullptr,
                     QObject *parent = nullptr)
        : TConvertThreadAlt(altVariant(AltEngine::NativeExcel), std::move(options), std::move(alt), findings,
                            prompter, host, parent)
    {
    }
};

class TConvertThreadHybrid final : public TConvertThreadAlt {
public:
    TConvertThreadHybrid(engine::ConvertOptions options, AltConvertOptions alt, model::IFindingsSink &findings,
                         model::Prompter *prompter = nullptr, engine::IConvertHost *host = nullptr,
                         QObject *parent = nullptr)
        : TConvertThreadAlt(altVariant(AltEngine::Combined), std::move(options), std::move(alt), findings, prompter,
                            host, parent)
    {
    }
};

} // namespace engine_alt
