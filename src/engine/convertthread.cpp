#include "engine/convertthread.h"

#include "engine/followedreadings.h"
#include "engine/output_writers.h"
#include "engine/selections.h"
#include "model/cellfindings.h"
#include "model/cellhelpers.h"
#include "model/filehelpers.h"
#include "model/folderlocks.h"
#include "model/orderedpool.h"
#include "model/ownoutputs.h"
#include "model/readbudget.h"
#include "model/scan.h"
#include "model/textfile.h"
#include "xl/core/address.h"
#include "xl/formula/formula.h"

#include <QDir>
#include <algorithm>
#include <atomic>
#include <QFileInfo>
#include <QSet>
#include <QTime>

namespace engine {

using model::SheetKind;
using xl::Money;
using xl::automation::Variant;

namespace {

const QString kConsolidated = QStringLiteral("<консолидиран файл>");
const QString kNettingStatus = QStringLiteral("Корекция на ДТ и КТ в НС");

// The frame's caption while the reports are read: "Обработка на файл 12 от 950".
QString processingCaption(int file, int count)
{
    return QStringLiteral("Обработка на файл %1 от %2").arg(file).arg(count);
}

// Why a cell of the filled template that is read as an amount counts 0 although it
// holds something: an error value or a number the money type cannot hold. Empty when
// the cell counts as it is.
QString unreadableAmountMessage(const QString &address, const Variant &v)
{
    if (model::IsExcelErrorValue(v))
        return model::badValueMessage(address, model::ExcelErrorText(v));
    if (v.type() == Variant::Type::Number && !Money::fromDouble(v.toDouble()))
        return model::outOfRangeMessage(address, v.toDouble());
    return {};
}

// Why the run ends at a netting cell that must hold an amount: the cell and what it holds.
model::Error brokenNetting(const QString &sheet, const QString &address, const Variant &v)
{
    const QString content = model::IsExcelErrorValue(v) ? model::ExcelErrorText(v)
                            : v.isText()             ? QStringLiteral("\"%1\"").arg(v.text())
                                                     : model::numberText(v.toDouble());
    return model::Error(model::Fault::NettingCellNotAmount, {address, sheet, content});
}

// The sum lists as the run uses them: blank lines dropped (a stray empty line at the end
// of a list is common and harmless); a line that is no cell address, or a list that is
// there but could not be read, stops the run before anything is read or written, naming
// the list.
void tidySumLists(model::PeriodSettings &settings, const EngineVariant &engine)
{
    for (const SummedKind &kind : summedKinds()) {
        if (kind.settlement && !engine.indexCache.settlementSheets)
            continue;
        if (settings.sheet(kind.kind).use)
            if (std::optional<model::Error> problem = model::UnreadFileProblem(settings, kind.sumList))
                throw *problem;
        QStringList &lines = settings.lines(kind.sumList);
        QStringList kept;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString address = model::cellListAddress(lines[i]).trimmed();
            if (address.isEmpty())
                continue;
            if (settings.sheet(kind.kind).use && !model::isSumListAddress(address))
                throw model::invalidCellListLine(kind.sumList, i, lines[i]);
            kept.append(lines[i]);
        }
        lines = kept;
    }
}

} // namespace

TConvertThread::TConvertThread(ConvertOptions options, model::IFindingsSink &findings, model::Prompter *prompter,
                               IConvertHost *host, QObject *parent)
    : TConvertThread(kMainEngine, std::move(options), findings, prompter, host, parent)
{
}

TConvertThread::TConvertThread(const EngineVariant &variant, ConvertOptions options, model::IFindingsSink &findings,
                               model::Prompter *prompter, IConvertHost *host, QObject *parent)
    : model::TCustomConvertThread(parent), m_engine(variant), m_options(std::move(options)), m_heldFindings(findings),
      m_findings(m_heldFindings), m_prompter(prompter), m_host(host)
{
}

TConvertThread::~TConvertThread()
{
    if (isRunning()) {
        RequestCancel();
        wait();
    }
}

void TConvertThread::RefreshStatus()
{
    if (m_host)
        m_host->RefreshStatus();
}

bool TConvertThread::kindOn(int kindIndex) const
{
    const SummedKind &kind = summedKinds()[static_cast<size_t>(kindIndex)];
    return m_options.settings.sheet(kind.kind).use && (m_engine.indexCache.settlementSheets || !kind.settlement);
}

bool TConvertThread::reads(const OutputKind &kind) const
{
    return m_options.writes(kind.output) && sheetOn(kind, m_options.settings);
}

void TConvertThread::Execute()
{
    markStart();
    try {
        if (m_host)
            m_host->ShowStatus(*this, QStringLiteral("Обединяване на данните"));
        // A period file that could not be read would leave its settings or its checks out,
        // a refused data block would sum nothing, a wrong organisation cell would make every
        // report unreadable: nothing is read then.
        const bool checks = m_options.recheck || m_scan;
        if (std::optional<model::Error> problem =
                checks ? model::CheckListProblem(m_options.settings) : model::SettingsProblem(m_options.settings))
            throw *problem;
        leaveOutOwnOutputs();
        // Another run writing into one of the folders now is refused before anything is read.
        m_folderLocks = std::make_unique<model::FolderLocks>(m_options.filesToWrite());
        tidySumLists(m_options.settings, m_engine);
        loadSelections();
        updateStatus([&](model::LargeStatus &s) {
            s.statusBottom = QStringLiteral("Зареждане на бланката");
            s.statusTop = m_options.templateFile;
            s.statusMiddle.clear();
        });
        RefreshStatus();
        CreateOutputWorkbook();
        updateStatus([](model::LargeStatus &s) { s.groupBoxCaption = QStringLiteral("Индексиране на полетата"); });
        if (!Terminated()) {
            IndexTemplate();
            RefreshStatus();
            if (!Terminated()) {
                if (m_scan)
                    processScannedFiles();
                else
                    ProcessFiles();
            }
        }
    } catch (...) {
        m_errormsg = model::exceptionText();
    }
    // Nothing may leave the thread's run, which would end the program: a closing step
    // that fails is the run's error, told as any other, and the next steps still run.
    const auto closingStep = [this](const auto &step) {
        try {
            step();
        } catch (...) {
            if (m_errormsg.isEmpty())
                m_errormsg = model::exceptionText();
        }
    };
    // The scan's findings come first, whatever became of the run before it could read.
    closingStep([this] {
        if (m_scan && !m_scanDone)
            m_scan->Run();
    });
    m_heldFindings.release();
    closingStep([this] { reportOutcomes(); });
    // Every output is written: the folders are free for the next run while the user reads
    // this one's findings.
    m_folderLocks.reset();
    dropIndex();
    releaseLists();
    closingStep([this] { FinishConversion(); });
    m_outputBook.reset();
    closingStep([this] { m_excel.Quit(); });
    if (!m_errormsg.isEmpty()) {
        closingStep([this] {
            if (m_prompter)
                m_prompter->showMessage(model::Prompter::Icon::Error, m_errormsg);
        });
        RequestCancel();
    }
}

void TConvertThread::leaveOutOwnOutputs()
{
    const QStringList outputs = m_options.filesToWrite();
    if (m_scan)
        m_scan->setOwnOutputs(outputs);
    const model::OwnOutputs own(outputs, m_options.formsFolder);
    QStringList inReportFolder;
    for (const QString &file : outputs) {
        if (file.isEmpty())
            continue;
        if (!m_options.formsFolder.isEmpty() && model::LiesInFolder(file, m_options.formsFolder))
            inReportFolder << QDir::toNativeSeparators(file);
    }
    m_options.sourceFiles.removeIf([&](const QString &file) { return own.contains(file); });
    if (!inReportFolder.isEmpty())
        m_findings.AddLine(
            model::errorText(model::Fault::OutputsInReportFolder, {inReportFolder.join(QStringLiteral(", "))}));
}

void TConvertThread::ExecuteWithScan(model::FolderScan &scan)
{
    m_scan = &scan;
    m_scanDone = false;
    m_heldFindings.hold();
    Execute();
    m_scan = nullptr;
}

// ---------------------------------------------------------------- loading

void TConvertThread::loadSelections()
{
    for (const OutputKind &kind : outputKinds()) {
        if (!m_options.writes(kind.output))
            continue;
        // The control document and the off-balance reconciliation start a result of their
        // own shape, not a code list; a table column for two one-off members would only
        // move these two lines into it.
        if (kind.output == Output::Control)
            CreateControlData();
        else if (kind.output == Output::ZadB)
            m_result.ZadBData = std::make_unique<model::TZadBData>(m_options.dataDir);
        withSelection(kind, m_result, [&]<class Item>(TSelection<Item> &selection) {
            selection = makeSelection<Item>(m_options.output(kind.output).codes);
        });
    }
}

void TConvertThread::CreateControlData()
{
    m_result.ControlData.clear();
    m_result.OutControl = std::make_unique<model::TControlData>();
    for (const SummedKind &kind : summedKinds())
        ((*m_result.OutControl).*(kind.control))
            .assign(static_cast<size_t>(m_options.settings.lines(kind.sumList).size()), Money());
}

void TConvertThread::releaseLists()
{
    m_result = {};
}

void TConvertThread::CreateOutputWorkbook()
{
    if (!QFileInfo(m_options.templateFile).isFile())
        throw model::Error(model::Fault::FileNotFound, {}, {.file = m_options.templateFile});
    m_outputBook = m_excel.Workbooks().Add(m_options.templateFile);
}

// ---------------------------------------------------------------- template index

void TConvertThread::indexCodes()
{
    for (const OutputKind &kind : outputKinds()) {
        if (reads(kind))
            withSelection(kind, m_result, [&](auto &selection) {
                indexSelection(selection, *m_outputBook, m_options.settings, kind);
            });
    }
}

void TConvertThread::IndexTemplate()
{
    indexCodes();
    if (!m_options.writes(Output::Consolidated))
        return;
    int enabled = 0;
    for (int k = 0; k < kSummedKindCount; ++k)
        enabled += kindOn(k) ? 1 : 0;
    IndexResult index = indexTemplate(m_outputBook->workbook(),
                                      {m_options.settings, m_options.dataDir, m_options.templateFile, enabled + 1},
                                      m_engine.indexCache, runStatus(), [this] { return Terminated(); });
    takeIndex(std::move(index));
}

void TConvertThread::takeIndex(IndexResult index)
{
    if (index.cachesNotWritten)
        m_findings.AddLine(model::errorText(model::Fault::RunWithoutTemplateCaches, {*index.cachesNotWritten}));
    m_index = std::move(index.lists);
    for (size_t k = 0; k < m_sums.size(); ++k)
        m_sums[k].assign(m_index ? (*m_index)[k].size() : 0, Money());
}

ReportStatus &TConvertThread::runStatus()
{
    // Declared here so that it may reach the run's protected status fields.
    struct RunStatus final : ReportStatus {
        explicit RunStatus(TConvertThread &r) : run(r) {}
        void Update(const std::function<void(model::LargeStatus &)> &change) override { run.updateStatus(change); }
        void Refresh() override { run.RefreshStatus(); }
        bool StopRequested() override { return run.Terminated(); }
        TConvertThread &run;
    };
    if (!m_runStatus)
        m_runStatus = std::make_unique<RunStatus>(*this);
    return *m_runStatus;
}

// ---------------------------------------------------------------- reading the reports

ReadPlan TConvertThread::makeReadPlan() const
{
    const auto &o = m_options;
    const auto &s = o.settings;
    ReadPlan plan;
    for (SheetKind kind : model::kAllSheetKinds) {
        plan.sheetNames[static_cast<size_t>(kind)] = s.sheet(kind).name;
        plan.use[static_cast<size_t>(kind)] = s.sheet(kind).use;
    }
    plan.orgCell = s.tsOrgName;
    plan.createOutputFile = o.writes(Output::Consolidated);
    plan.useControl = o.writes(Output::Control);
    plan.useZadB = o.writes(Output::ZadB) && m_result.ZadBData;
    plan.index = m_index.get();
    for (size_t k = 0; k < kSummedKindCount; ++k) {
        if (m_index)
            plan.indexInRowOrder[k] = inRowOrder((*m_index)[k]);
        plan.sumLists[k] = s.lines(summedKinds()[k].sumList);
        if (!kindOn(static_cast<int>(k)))
            plan.use[static_cast<size_t>(summedKinds()[k].kind)] = false;
    }
    for (const OutputKind &kind : outputKinds()) {
        const size_t i = outputIndex(kind.output);
        withSelection(kind, m_result, [&]<class Item>(const TSelection<Item> &selection) {
            if constexpr (std::is_same_v<Item, model::TSmItem>) {
                if (kind.items == ItemShape::Settlement) {
                    if (reads(kind))
                        plan.settlements[i] = settlementPlan(s, kind, selection);
                    return;
                }
            }
            plan.readerOn[i] = reads(kind);
            for (const auto &code : selection.codes)
                plan.readerRows[i].push_back(code.entry ? code.entry->row : 0);
        });
    }
    if (plan.useZadB) {
        for (const model::IXMLSecCheckType &check : m_result.ZadBData->Checks.allChecks())
            plan.zadbFormulas.append(check.formula());
    }
    for (const OutputKind &kind : outputKinds())
        plan.readingTexts[outputIndex(kind.output)] = QString::fromUtf8(kind.readingStatus);
    return plan;
}

ReportData TConvertThread::readReportFile(const QString &fileName, const ReadPlan &plan, ReadProgress *progress) const
{
    return readReport(fileName, plan, progress);
}

ReportData TConvertThread::readOpenedReport(xl::Workbook &workbook, const QString &fileName, const ReadPlan &plan,
                                            ReadProgress *progress) const
{
    return readReportWorkbook(workbook, fileName, plan, progress);
}

namespace {

template <class Item>
void appendItems(TSelection<Item> &selection, ItemList<Item> &items)
{
    for (size_t i = 0; i < items.size() && i < selection.codes.size(); ++i) {
        if (selection.codes[i].entry && items[i])
            selection.codes[i].entry->items.push_back(std::move(items[i]));
    }
}

} // namespace

void TConvertThread::mergeReport(ReportData &data)
{
    // What a run cancelled while this file was read leaves out: the sums and control
    // values from the point of the request on; the item readers still run.
    std::array<bool, kSummedKindCount> sumSkipped{}, controlSkipped{};
    std::vector<ReportFinding> sumsOutOfRange;
    for (int k = 0; k < kSummedKindCount; ++k) {
        sumSkipped[static_cast<size_t>(k)] = Terminated();
        const auto &amounts = data.amounts[static_cast<size_t>(k)];
        if (!sumSkipped[static_cast<size_t>(k)] && m_index && kindOn(k)) {
            const SummedKind &kind = summedKinds()[static_cast<size_t>(k)];
            const IndexList &list = (*m_index)[static_cast<size_t>(k)];
            std::vector<Money> &sums = m_sums[static_cast<size_t>(k)];
            for (const auto &[entry, amount] : amounts) {
                Money &sum = sums[entry];
                if (const std::optional<Money> total = sum.plus(amount)) {
                    sum = *total;
                    continue;
                }
                const QString what = model::errorText(model::Fault::AmountsSumInCell,
                                                      {list[entry].address, QString::fromStdString(sum.toString()),
                                                       QString::fromStdString(amount.toString())});
                sumsOutOfRange.push_back({{ReadStep::Part::Sum, k},
                                          m_options.settings.sheet(kind.kind).name,
                                          model::amountsOutOfRangeMessage(
                                              what, model::errorText(model::Fault::OutcomeValueNotAdded))});
            }
        }
        controlSkipped[static_cast<size_t>(k)] = Terminated();
        if (controlSkipped[static_cast<size_t>(k)]) {
            auto &values = data.control.*(summedKinds()[static_cast<size_t>(k)].control);
            std::fill(values.begin(), values.end(), Money());
        }
    }
    for (const ReportFinding &f : data.findings) {
        const auto k = static_cast<size_t>(f.step.summedKind);
        if (f.step.part == ReadStep::Part::Sum && sumSkipped[k])
            continue;
        if (f.step.part == ReadStep::Part::Control && controlSkipped[k])
            continue;
        m_findings.AddError(data.fileName, data.org, f.category, f.message);
    }
    for (const ReportFinding &f : sumsOutOfRange)
        m_findings.AddError(data.fileName, data.org, f.category, f.message);

    for (const OutputKind &kind : outputKinds()) {
        withSelection(kind, m_result, [&]<class Item>(TSelection<Item> &selection) {
            if (auto *items = std::get_if<ItemList<Item>>(&data.items[outputIndex(kind.output)]))
                appendItems(selection, *items);
        });
    }
    if (data.zadbRead && m_result.ZadBData) {
        auto item = std::make_unique<model::TZadBItem>(m_result.ZadBData.get());
        item->org = data.org;
        item->filename = data.fileName;
        item->CheckValues = std::move(data.zadbValues);
        m_result.ZadBData->Reports.push_back(std::move(item));
    }
}

void TConvertThread::ProcessFiles()
{
    const QStringList &files = m_options.sourceFiles;
    const int n = static_cast<int>(files.size());
    updateStatus([&](model::LargeStatus &s) {
        s.groupBoxCaption = processingCaption(0, n);
        s.progressMax = n;
        s.progress = 0;
    });
    const ReadPlan plan = makeReadPlan();
    const QDir forms(m_options.formsFolder);
    // The reports are read side by side; the window follows the one the run waits for,
    // the first one from before its reading begins.
    FollowedReadings readings(runStatus(), n);
    if (n > 0)
        readings.follow(0, forms.relativeFilePath(files[0]), processingCaption(1, n));
    {
        model::OrderedPool<ReportData> reader(
            n, m_options.readerThreads,
            [&](int index) {
                FollowedReadings::Progress progress(readings, index);
                return m_options.recheck ? checkAgainAndRead(files[index], plan, &progress)
                                         : readReportFile(files[index], plan, &progress);
            },
            [&](int index) { return model::WorkbookReadCost(files[index]); }, model::WorkbookReadBudget());
        for (int i = 0; i < n; ++i) {
            readings.follow(i, forms.relativeFilePath(files[i]), processingCaption(i + 1, n));
            ReportData data = reader.take(i);
            if (data.changedSinceScan) {
                leaveOut(data);
            } else {
                takeReport(i, n, data);
            }
            if (Terminated())
                break;
        }
        reader.stop();
    }
    finishReading();
}

ReportData TConvertThread::checkAgainAndRead(const QString &fileName, const ReadPlan &plan,
                                             ReadProgress *progress) const
{
    const auto described = m_options.scanned.find(fileName);
    const ScannedReport scanned = described != m_options.scanned.end() ? described->second : ScannedReport();
    // The check and the reading take the same opened workbook, so what is summed is
    // what was checked, whatever happens to the file meanwhile. The scan's own checks
    // judge it: boxes changed since would turn every report into a changed one.
    ReportData data;
    model::FindingsRecorder check;
    const model::CheckOutcome outcome = model::CheckReportFile(
        fileName, m_options.settings, scanned.checks, check,
        [&](xl::Workbook &workbook, const model::CheckOutcome &) {
            data = readOpenedReport(workbook, fileName, plan, progress);
        });
    const bool otherOrg = described != m_options.scanned.end() && scanned.orgName != outcome.orgName;
    // An unbalanced report the user included stays in while it is still what the scan saw.
    const bool passes = outcome.active()
                        || (outcome.status == model::TReportStatus::rsErrors
                            && scanned.status == model::TReportStatus::rsErrors);
    if (passes && !otherOrg)
        return data;
    ReportData leftOut;
    leftOut.fileName = fileName;
    leftOut.org = outcome.orgName;
    leftOut.changedSinceScan = true;
    leftOut.goneSinceScan = outcome.missing;
    // one that fails its check is told as such, whoever's it is now
    if (passes)
        leftOut.scannedOrg = scanned.orgName;
    leftOut.checkFindings = std::move(check);
    return leftOut;
}

void TConvertThread::leaveOut(ReportData &data)
{
    // A report that passes but is another entity's now is told by its two organisations;
    // one that fails says so, with its check's findings; one that is gone by its check's
    // "not found" alone: it did not change, it is not there.
    if (!data.goneSinceScan) {
        const QString why = data.scannedOrg ? model::errorText(model::Fault::ReportOrganisationChangedAfterScan,
                                                               {*data.scannedOrg, data.org})
                                            : model::errorText(model::Fault::ReportChangedAfterScan);
        m_findings.AddError(data.fileName, data.org, QStringLiteral("Проверка"), why);
    }
    if (!data.scannedOrg)
        data.checkFindings.replay(m_findings);
}

void TConvertThread::processScannedFiles()
{
    // Each accepted report is read on the scan's threads while its check holds it, and
    // merged here in the order of the files. After a failure or a stop nothing more is
    // read; the scan itself goes on to its end.
    struct Intake final : model::ReportIntake {
        struct Read final : Reading {
            ReportData data;
        };
        Intake(TConvertThread &run, const ReadPlan &plan) : run(run), plan(plan) {}
        std::unique_ptr<Reading> read(const QString &fileName, xl::Workbook &workbook) override
        {
            auto reading = std::make_unique<Read>();
            if (!done)
                reading->data = run.readOpenedReport(workbook, fileName, plan, nullptr);
            return reading;
        }
        void take(const QString &fileName, std::unique_ptr<Reading> reading) override
        {
            accepted << fileName;
            if (done)
                return;
            // A checker that kept the workbook to itself: the report is read here.
            ReportData data = reading ? std::move(static_cast<Read &>(*reading).data)
                                      : run.readReportFile(fileName, plan, nullptr);
            try {
                run.takeReport(static_cast<int>(accepted.size()) - 1, run.m_scan->foundCount(), data);
            } catch (...) {
                failure = std::current_exception();
            }
            done = failure || run.Terminated();
        }
        TConvertThread &run;
        const ReadPlan &plan;
        std::atomic_bool done = false;
        std::exception_ptr failure;
        QStringList accepted;
    };
    const ReadPlan plan = makeReadPlan();
    Intake intake(*this, plan);
    m_scan->setReportIntake(&intake);
    m_scan->Run();
    m_scan->setReportIntake(nullptr);
    m_scanDone = true;
    m_heldFindings.release();
    m_options.sourceFiles = intake.accepted;
    if (!m_scan->failureText().isEmpty()) {
        // A scan that broke off has no list to consolidate: nothing is written.
        m_errormsg = m_scan->failureText();
        return;
    }
    if (intake.failure)
        std::rethrow_exception(intake.failure);
    finishReading();
}

void TConvertThread::takeReport(int position, int count, ReportData &data)
{
    if (data.failure)
        std::rethrow_exception(data.failure);
    updateStatus([&](model::LargeStatus &s) {
        s.progress = position;
        s.statusBottom = kReadingData;
        s.groupBoxCaption = processingCaption(position + 1, count);
    });
    mergeReport(data);
    ++m_summedCount;
    updateStatus([&](model::LargeStatus &s) {
        s.statusBottom = kReadingData;
        s.progress = position + 1;
    });
    RefreshStatus();
    m_findings.AddLine(QString());
    m_findings.AddLine(data.org, model::LineStyle{true, false, false, 2});
    m_findings.AddLine(data.fileName, model::LineStyle{false, true});
    if (m_options.writes(Output::Control))
        m_result.ControlData.push_back(std::make_unique<model::TControlData>(std::move(data.control)));
}

void TConvertThread::finishReading()
{
    // Outputs of no report would replace the last run's with zeros.
    if (!Terminated() && m_summedCount == 0) {
        dropIndex();
        throw model::Error(model::Fault::RunNothingSummed);
    }
    if (!Terminated()) {
        m_findings.AddLine(QString());
        m_findings.AddLine(model::errorText(model::Fault::RunCellsSummed));
        FillTemplate();
    }
    dropIndex();
}

void TConvertThread::dropIndex()
{
    m_index.reset();
    m_sums = {};
}

// ---------------------------------------------------------------- filling

void TConvertThread::FillTemplate()
{
    const auto &o = m_options;
    int counted = 0;
    for (int k = 0; k < kSummedKindCount; ++k)
        counted += kindOn(k) && summedKinds()[static_cast<size_t>(k)].countedWhenFilling ? 1 : 0;
    updateStatus([&](model::LargeStatus &s) {
        s.progressMax = counted;
        s.progress = 0;
        s.groupBoxCaption = QStringLiteral("Попълване на данните");
        s.statusTop = o.templateFile;
        s.statusBottom = QStringLiteral("Попълване");
    });
    if (o.writes(Output::Consolidated) && m_index) {
        for (int k = 0; k < kSummedKindCount && !Terminated(); ++k) {
            if (!kindOn(k))
                continue;
            if (k >= 1 && k <= 4)
                updateStatus([](model::LargeStatus &s) { s.progress += 1; });
            writeSums(k);
            if (o.settings.CorrectNS && !summedKinds()[static_cast<size_t>(k)].nettingPairs.empty())
                netDebitCredit(k);
        }
        updateStatus([](model::LargeStatus &s) { s.progress += 1; });
        RefreshStatus();
    }
    if (o.settings.sheet(SheetKind::TrialBalance).use)
        m_outputBook->Worksheets()(o.settings.sheet(SheetKind::TrialBalance).name).Activate();
    if (o.writes(Output::Control) && !Terminated() && (o.writes(Output::Consolidated) || !m_engine.resultRowOnlyWhenFilled))
        readResultRow();
    if (o.writes(Output::Consolidated)) {
        m_findings.AddLine(QString());
        m_findings.AddLine(model::errorText(model::Fault::RunTemplateFilled));
        SaveOutputWorkbook();
    } else {
        CloseOutputWorkbook();
    }
    WriteReports();
    const auto control = std::find_if(m_outcomes.begin(), m_outcomes.end(),
                                      [](const OutputOutcome &c) { return c.output == Output::Control; });
    if (control != m_outcomes.end() && control->complete()) {
        m_findings.AddLine(QString());
        m_findings.AddLine(model::errorText(model::Fault::RunControlFilled));
    }
}

void TConvertThread::reportOutcomes()
{
    const model::LineStyle heading{.bold = true};
    const model::LineStyle bullet{.bullet = true, .indent = 10};
    const auto list = [&](const QString &title, const QStringList &lines) {
        if (lines.isEmpty())
            return;
        m_findings.AddLine(QString());
        m_findings.AddLine(title, heading);
        for (const QString &line : lines)
            m_findings.AddLine(line, bullet);
    };
    QStringList written, failed, failedForMessage;
    bool incomplete = false, failedPartly = false;
    for (const OutputOutcome &o : m_outcomes) {
        written << o.filesWritten();
        incomplete = incomplete || !o.complete();
        if (o.failure.isEmpty())
            continue;
        // A set of one file per code is named as a set; the files of it saved before the
        // failure are among the written ones, and they were replaced.
        const bool set = o.output && m_options.output(*o.output).separateFiles;
        failedPartly = failedPartly || !o.filesWritten().isEmpty();
        const QString what =
            set ? model::errorText(model::Fault::OutputSetOfFiles, {o.file, QString::number(o.filesWritten().size())})
                : o.file;
        failed << what + QStringLiteral(" - ") + o.failure;
        failedForMessage << what + QStringLiteral(": ") + o.failure;
    }
    const auto listFailed = [&] {
        list(model::errorText(failedPartly ? model::Fault::OutputsNotWrittenHeading
                                           : model::Fault::OutputsNotWrittenKeptHeading),
             failed);
        if (failedPartly)
            m_findings.AddLine(model::errorText(model::Fault::OutputsUnlistedKept));
    };
    if (Terminated() && m_errormsg.isEmpty()) {
        m_findings.AddLine(QString());
        if (written.isEmpty()) {
            m_findings.AddLine(model::errorText(model::Fault::RunStoppedNothingChanged));
            return;
        }
        m_findings.AddLine(model::errorText(model::Fault::RunStopped), heading);
        list(model::errorText(model::Fault::RunStoppedWrittenHeading), written);
        listFailed();
        if (incomplete) {
            m_findings.AddLine(QString());
            m_findings.AddLine(model::errorText(model::Fault::RunStoppedRestKept));
        }
        return;
    }
    list(model::errorText(model::Fault::OutputsWrittenHeading), written);
    listFailed();
    if (!failed.isEmpty() && m_errormsg.isEmpty())
        m_errormsg = model::errorText(model::Fault::OutputsNotAllWritten, {failedForMessage.join(u'\n')});
}

void TConvertThread::writeSums(int kindIndex)
{
    const SummedKind &kind = summedKinds()[static_cast<size_t>(kindIndex)];
    const IndexList &list = (*m_index)[static_cast<size_t>(kindIndex)];
    const QString &name = m_options.settings.sheet(kind.kind).name;
    updateStatus([&](model::LargeStatus &s) {
        s.statusMiddle = name;
        s.subProgress = 0;
        s.subProgressMax = static_cast<int>(list.size());
    });
    RefreshStatus();
    xl::automation::ExcelWorksheet sheet = m_outputBook->Worksheets()(name);
    sheet.Activate();
    const std::vector<Money> &sums = m_sums[static_cast<size_t>(kindIndex)];
    for (size_t i = 0; i < list.size(); ++i) {
        if (!sums[i].isZero())
            sheet.Range(list[i].address).setValue(Variant(sums[i]));
    }
    updateStatus([&](model::LargeStatus &s) { s.subProgress = static_cast<int>(list.size()); });
}

void TConvertThread::netDebitCredit(int kindIndex)
{
    const SummedKind &kind = summedKinds()[static_cast<size_t>(kindIndex)];
    const model::SheetRange &block = m_options.settings.sheet(kind.kind).range;
    updateStatus([&](model::LargeStatus &s) {
        s.statusBottom = kNettingStatus;
        s.subProgress = 0;
        s.subProgressMax = std::max(0, block.BY - block.TY + 1);
    });
    RefreshStatus();
    if (block.BY < block.TY)
        return;
    xl::automation::ExcelWorksheet sheet = m_outputBook->Worksheets()(m_options.settings.sheet(kind.kind).name);
    // A netting cell that holds no amount is reported and counts 0, except where the kind
    // cannot net without it: there the run ends before anything is saved.
    const auto amountOf = [&](const xl::automation::ExcelRange &cell) {
        const Variant v = cell.Value();
        QString unreadable = unreadableAmountMessage(cell.Address(), v);
        if (unreadable.isEmpty() && v.isText() && !v.text().trimmed().isEmpty())
            unreadable = model::textInsteadOfAmountMessage(cell.Address(), v.text());
        if (!unreadable.isEmpty()) {
            if (kind.strictNetting)
                throw brokenNetting(m_options.settings.sheet(kind.kind).name, cell.Address(), v);
            m_findings.AddError(m_options.output(Output::Consolidated).file, kConsolidated, kNettingStatus, unreadable);
            return Money();
        }
        return model::ExcelCellInt64(v, Money());
    };
    for (int row = block.TY; row <= block.BY; ++row) {
        for (const auto &[debitColumn, creditColumn] : kind.nettingPairs) {
            xl::automation::ExcelRange debitCell = sheet.Cells(row, debitColumn);
            xl::automation::ExcelRange creditCell = sheet.Cells(row, creditColumn);
            if (debitCell.Locked() || creditCell.Locked())
                continue;
            Money debit = amountOf(debitCell);
            Money credit = amountOf(creditCell);
            if (!debit.isZero() && !credit.isZero()) {
                const bool creditLarger = credit >= debit;
                const std::optional<Money> net = creditLarger ? credit.minus(debit) : debit.minus(credit);
                if (!net) {
                    const QString what = model::errorText(model::Fault::AmountsNettingOfCells,
                                                          {debitCell.Address(), creditCell.Address(),
                                                           QString::fromStdString(debit.toString()),
                                                           QString::fromStdString(credit.toString())});
                    m_findings.AddError(m_options.output(Output::Consolidated).file, kConsolidated,
                                        kNettingStatus,
                                        model::amountsOutOfRangeMessage(
                                            what, model::errorText(model::Fault::OutcomeCellsNotNetted)));
                    continue;
                }
                debit = creditLarger ? Money() : *net;
                credit = creditLarger ? *net : Money();
            }
            debitCell.setValue(Variant(debit));
            creditCell.setValue(Variant(credit));
        }
        updateStatus([](model::LargeStatus &s) { s.subProgress += 1; });
    }
}

void TConvertThread::readResultRow()
{
    model::TControlData &outControl = *m_result.OutControl;
    outControl.filename = m_options.output(Output::Consolidated).file;
    outControl.OrgName = QStringLiteral("Резултат");
    // The control cells are formulas over the sums just written (or over whatever the
    // template holds, its cached results possibly missing): read them freshly computed.
    xl::recalculate(m_outputBook->workbook(), xl::FormulaLocale::bulgarian());
    for (int k = 0; k < kSummedKindCount; ++k) {
        if (!kindOn(k))
            continue;
        const SummedKind &kind = summedKinds()[static_cast<size_t>(k)];
        const QString &name = m_options.settings.sheet(kind.kind).name;
        const xl::automation::ExcelWorksheet sheet = m_outputBook->Worksheets()(name);
        const QStringList &lines = m_options.settings.lines(kind.sumList);
        std::vector<Money> &values = outControl.*(kind.control);
        for (qsizetype i = 0; i < lines.size() && static_cast<size_t>(i) < values.size(); ++i) {
            const QString address = model::cellListAddress(lines[i]).trimmed();
            const xl::automation::ExcelRange cell = sheet.Range(address);
            const Variant v = cell.Value();
            // text counts 0 unreported: a control line may name a cell with a check text
            const QString unreadable = unreadableAmountMessage(m_engine.resultControlsAbsolute ? cell.Address() : address, v);
            if (!unreadable.isEmpty()) {
                m_findings.AddError(m_options.output(Output::Consolidated).file, kConsolidated,
                                    QStringLiteral("контроли - ") + name, unreadable);
                values[static_cast<size_t>(i)] = Money();
            } else {
                values[static_cast<size_t>(i)] = model::ExcelCellInt64(v, Money());
            }
        }
    }
}

void TConvertThread::SaveOutputWorkbook()
{
    struct CloseAtEnd {
        TConvertThread *run;
        ~CloseAtEnd() { run->CloseOutputWorkbook(); }
    } closeAtEnd{this};
    const QString &outputFile = m_options.output(Output::Consolidated).file;
    OutputOutcome outcome{.output = Output::Consolidated, .file = outputFile, .written = QStringList()};
    if (Terminated()) {
        outcome.stopped = true;
        m_outcomes.push_back(outcome);
        return;
    }
    // The workbook replaces the old file only once it is saved whole (the engine writes
    // beside it and renames), so a failure leaves the old file as it was; so does a stop
    // asked for while it was being written.
    const auto unlessStopped = [this] {
        if (Terminated())
            throw RunStopped();
    };
    QString problem;
    try {
        model::EnsureFileFolder(outputFile);
        reportSaveWarnings(outputFile, model::SaveWorkbookAs(*m_outputBook, outputFile, m_options.formsFolder, unlessStopped));
        m_outputSaved = true;
        outcome.written = QStringList{outputFile};
        m_outcomes.push_back(outcome);
        return;
    } catch (const RunStopped &) {
        outcome.stopped = true;
        m_outcomes.push_back(outcome);
        return;
    } catch (...) {
        outcome.failure = model::exceptionText();
        problem = model::notWrittenText(outputFile);
    }
    if (m_prompter && m_host) {
        // The sentence that names the file and the reason stands where the question's own
        // "the file cannot be written" would, so neither is told twice.
        if (!problem.endsWith(u'.'))
            problem += u'.';
        const qint64 askedAt = now();
        const auto answer = m_prompter->ask(QStringLiteral("Потвърждение"),
                                            model::errorText(model::Fault::OutputNotWrittenAskNewName, {problem}));
        const QString name =
            answer == model::Prompter::Answer::Yes ? m_host->AskOutputFileName(outputFile) : QString();
        addMsecsAsked(now() - askedAt);
        if (!name.isEmpty()) {
            try {
                reportSaveWarnings(name, model::SaveWorkbookAs(*m_outputBook, name, m_options.formsFolder, unlessStopped));
                m_outputSaved = true;
                m_outcomes.push_back({.output = Output::Consolidated, .file = name, .written = QStringList{name}});
                return;
            } catch (const RunStopped &) {
                outcome = {.output = Output::Consolidated, .file = name, .written = QStringList(), .stopped = true};
            } catch (...) {
                outcome = {.output = Output::Consolidated, .file = name, .failure = model::exceptionText(),
                           .written = QStringList()};
            }
        }
    }
    m_outcomes.push_back(outcome);
}

void TConvertThread::reportSaveWarnings(const QString &fileName, const xl::SaveWarnings &warnings)
{
    model::ReportSaveWarnings(m_findings, fileName, kConsolidated, warnings);
}

void TConvertThread::CloseOutputWorkbook()
{
    if (m_outputBook) {
        m_outputBook->Close(false);
        m_outputBook.reset();
    }
}

void TConvertThread::FinishConversion()
{
    const qint64 elapsed = msecsRun();
    m_findings.SetCaption(QStringLiteral("Обединяване на данните"));
    m_findings.AddLine(QString());
    if (m_options.recheck)
        m_findings.AddLine(model::errorText(model::Fault::RunReportsSummed, {QString::number(m_options.sourceFiles.size()),
                                                                             QString::number(m_summedCount)}));
    m_findings.AddLine(model::errorText(
        model::Fault::RunTime,
        {QTime(0, 0).addMSecs(static_cast<int>(elapsed % 86400000)).toString(QStringLiteral("H:mm:ss"))}));
    if (m_host)
        m_host->FinishConversion();
}

} // namespace engine
