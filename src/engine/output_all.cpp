#include "engine/convertoptions.h"
#include "engine/output_writers.h"
#include "model/orderedpool.h"
#include "model/textfile.h"

#include <mutex>

namespace engine {

namespace {

// The outputs written side by side share the run's status window: it follows the first
// output in writing order that is not done yet, as it followed each in turn when they
// were written one after the other; the others keep their fields until their turn.
class SharedStatus {
public:
    SharedStatus(ReportStatus &run, size_t outputs) : m_run(run), m_kept(outputs) {}

    // Output `index` is now the one the window follows.
    void follow(size_t index)
    {
        const std::lock_guard lock(m_mutex);
        m_front = index;
        m_run.Update([&](model::LargeStatus &s) { s = m_kept[index]; });
        m_run.Refresh();
    }
    void update(size_t index, const std::function<void(model::LargeStatus &)> &change)
    {
        const std::lock_guard lock(m_mutex);
        change(m_kept[index]);
        if (index == m_front)
            m_run.Update([&](model::LargeStatus &s) { s = m_kept[index]; });
    }
    void refresh(size_t index)
    {
        const std::lock_guard lock(m_mutex);
        if (index == m_front)
            m_run.Refresh();
    }
    bool stopRequested() { return m_run.StopRequested(); }
    void saved(const QString &fileName)
    {
        const std::lock_guard lock(m_mutex);
        m_run.Saved(fileName);
    }

private:
    ReportStatus &m_run;
    std::mutex m_mutex;
    std::vector<model::LargeStatus> m_kept;
    size_t m_front = 0;
};

// One output's view of the shared status; keeps the files it saved.
class OutputStatus final : public ReportStatus {
public:
    OutputStatus(SharedStatus &shared, size_t index) : m_shared(shared), m_index(index) {}
    void Update(const std::function<void(model::LargeStatus &)> &change) override { m_shared.update(m_index, change); }
    void Refresh() override { m_shared.refresh(m_index); }
    bool StopRequested() override { return m_shared.stopRequested(); }
    void Saved(const QString &fileName) override
    {
        saved << fileName;
        m_shared.saved(fileName);
    }
    QStringList saved;

private:
    SharedStatus &m_shared;
    size_t m_index;
};

// What became of one output, with the findings its saves gave, until they are taken in order.
struct WrittenOutput {
    OutputOutcome outcome;
    model::FindingsRecorder findings;
};

} // namespace

std::vector<OutputOutcome> writeSideBySide(int count, int threads, bool savesListed, ReportStatus &status,
                                           model::IFindingsSink &findings, const SideBySideWrite &write)
{
    SharedStatus shared(status, static_cast<size_t>(count));
    model::OrderedPool<WrittenOutput> writers(count, threads, [&](int index) {
        WrittenOutput written;
        OutputStatus outputStatus(shared, static_cast<size_t>(index));
        written.outcome = write(index, outputStatus, written.findings);
        if (savesListed)
            written.outcome.written = outputStatus.saved;
        return written;
    });
    std::vector<OutputOutcome> outcomes;
    for (int i = 0; i < count; ++i) {
        shared.follow(static_cast<size_t>(i));
        WrittenOutput written = writers.take(i);
        written.findings.replay(findings);
        outcomes.push_back(std::move(written.outcome));
    }
    return outcomes;
}

std::vector<OutputOutcome> WriteAllOutputs(const ConsolidationResult &result, const ConvertOptions &options,
                                           ReportStatus &status, model::IFindingsSink &findings)
{
    std::vector<const OutputKind *> kinds;
    for (const OutputKind &kind : outputKinds()) {
        if (kind.write && options.writes(kind.output))
            kinds.push_back(&kind);
    }
    // The outputs depend on nothing but the run's result, which they only read: they are
    // written side by side, each saved whole or not at all.
    return writeSideBySide(static_cast<int>(kinds.size()), options.writerThreads, /*savesListed=*/true, status, findings,
                           [&](int index, ReportStatus &outputStatus, model::IFindingsSink &outputFindings) {
                               const OutputKind &kind = *kinds[static_cast<size_t>(index)];
                               const QString &file = options.output(kind.output).file;
                               if (outputStatus.StopRequested())
                                   return OutputOutcome{.output = kind.output, .file = file, .stopped = true};
                               // an application of its own: the writers' workbooks are not shared between threads
                               const OutputContext ctx{xl::automation::ExcelApplication(), options.settings,
                                                       options.formsFolder, outputStatus, outputFindings};
                               return writeOutput(kind.output, file,
                                                  [&] { kind.write(ctx, kind.output, result, options); });
                           });
}

OutputOutcome writeOutput(std::optional<Output> output, const QString &file, const std::function<void()> &write)
{
    OutputOutcome outcome{output, file, {}};
    try {
        write();
    } catch (const RunStopped &) {
        outcome.stopped = true;
    } catch (...) {
        outcome.failure = model::exceptionText();
    }
    return outcome;
}

} // namespace engine
