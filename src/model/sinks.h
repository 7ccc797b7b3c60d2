#pragma once
// The three narrow interfaces through which engines without widgets (the scan, the
// consolidation, the comparison) talk to the user: a findings sink (the result
// window), status sinks (the progress windows with their cooperative cancel) and a
// prompter (model/prompter.h: questions and messages). Windows implement them; tests
// implement them with recorders and scripted answers.
//
// Threading: an engine may call every method below from its worker thread. The
// window implementations carry each call over to the GUI thread in call order; the
// status snapshots are passed by value, so a window never sees half of an update.

#include "model/prompter.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace model {

// Paragraph style of a line written straight into the result text. Sizes are given
// relative to the window's default text size, so the window decides the base size.
struct LineStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int sizeDelta = 0;   // points above the default size
    bool bullet = false;
    int indent = 0;      // left indent of the paragraph, in points
    bool operator==(const LineStyle &) const = default;
};
// A finding's line under its file's heading in the result window.
inline constexpr LineStyle kBulletLine{.bullet = true, .indent = 10};

class IFindingsSink {
public:
    virtual ~IFindingsSink() = default;
    // One finding under its file and sub-category headings (headings only when they change).
    virtual void AddError(const QString &reportFile, const QString &orgName, const QString &subCat,
                          const QString &message) = 0;
    // A line with a style of its own; no grouping headings are involved.
    virtual void AddLine(const QString &text, const LineStyle &style = {}) = 0;
    // Empties the text and forgets the last file and sub-category.
    virtual void Clear() = 0;
    virtual void SetCaption(const QString &caption) = 0;
    // Shows the findings to the user and waits until they are dismissed (GUI thread only).
    virtual void ShowModal() = 0;
};

// A finding about a whole file, set apart by blank lines: the file's name in bold over it.
inline void AddFileFinding(IFindingsSink &findings, const QString &file, const QString &finding)
{
    findings.AddLine(QString());
    findings.AddLine(file, {.bold = true});
    findings.AddLine(finding, kBulletLine);
    findings.AddLine(QString());
}

// What the scan's status window shows; always passed whole.
struct ScanStatus {
    QString statusHead;
    QString statusFoot;
    QString groupBoxCaption;
    int progressMax = 0;
    int progress = 0;
    bool operator==(const ScanStatus &) const = default;
};

class IStatusSink {
public:
    virtual ~IStatusSink() = default;
    // A run starts: the window shows with this caption and its cancel button now asks
    // the run to stop instead of closing the window.
    virtual void BeginRun(const QString &caption) = 0;
    virtual void RefreshStatus(const ScanStatus &status) = 0;
    // The lower line alone (the outcome word of a checked file).
    virtual void SetStatusFoot(const QString &text) = 0;
    // True once the user confirmed cancelling the current run. Safe from any thread.
    virtual bool CancelRequested() const = 0;
    // The run ended: the window hides and forgets the run.
    virtual void EndRun() = 0;
};

// The status of a run nobody watches (the command-line tools, tests): shows nothing and
// never asks the run to stop.
class SilentStatus final : public IStatusSink {
public:
    void BeginRun(const QString &) override {}
    void RefreshStatus(const ScanStatus &) override {}
    void SetStatusFoot(const QString &) override {}
    bool CancelRequested() const override { return false; }
    void EndRun() override {}
};

// What the consolidation's large status window shows; always copied whole.
struct LargeStatus {
    QString statusTop;
    QString statusMiddle;
    QString statusBottom;
    QString groupBoxCaption;
    int progressMax = 0;
    int progress = 0;
    int subProgressMax = 0;
    int subProgress = 0;
    bool operator==(const LargeStatus &) const = default;
};

// A long run the large status window follows: the window polls the snapshot on its
// timer and asks the run to stop when the user confirms.
class ILargeStatusSource {
public:
    virtual ~ILargeStatusSource() = default;
    // A consistent copy of the run's status fields; safe from any thread.
    virtual LargeStatus StatusSnapshot() const = 0;
    virtual void RequestCancel() = 0;
    // While the user is asked whether to stop, the run waits at its next test of whether
    // it should stop, so that nothing is written behind the question; a cancel ends the wait.
    virtual void HoldForAnswer(bool hold) = 0;
};

// Keeps findings in call order to hand them on later, so that files checked side by
// side still report in the order of the files.
class FindingsRecorder final : public IFindingsSink {
public:
    struct Error {
        QString reportFile, orgName, subCat, message;
        bool operator==(const Error &) const = default;
    };
    struct Line {
        QString text;
        LineStyle style;
        bool operator==(const Line &) const = default;
    };
    struct Cleared {
        bool operator==(const Cleared &) const = default;
    };
    struct Caption {
        QString text;
        bool operator==(const Caption &) const = default;
    };
    struct Shown {
        bool operator==(const Shown &) const = default;
    };
    using Entry = std::variant<Error, Line, Cleared, Caption, Shown>;

    // Each entry is built in its place: a temporary variant moved into the vector made
    // GCC warn of the other alternatives' strings as maybe uninitialized.
    void AddError(const QString &reportFile, const QString &orgName, const QString &subCat,
                  const QString &message) override
    {
        m_entries.emplace_back(std::in_place_type<Error>, reportFile, orgName, subCat, message);
    }
    void AddLine(const QString &text, const LineStyle &style = {}) override
    {
        m_entries.emplace_back(std::in_place_type<Line>, text, style);
    }
    void Clear() override { m_entries.emplace_back(std::in_place_type<Cleared>); }
    void SetCaption(const QString &caption) override { m_entries.emplace_back(std::in_place_type<Caption>, caption); }
    void ShowModal() override { m_entries.emplace_back(std::in_place_type<Shown>); }

    const std::vector<Entry> &entries() const { return m_entries; }
    void replay(IFindingsSink &sink) const
    {
        for (const Entry &e : m_entries) {
            if (const auto *err = std::get_if<Error>(&e))
                sink.AddError(err->reportFile, err->orgName, err->subCat, err->message);
            else if (const auto *line = std::get_if<Line>(&e))
                sink.AddLine(line->text, line->style);
            else if (std::holds_alternative<Cleared>(e))
                sink.Clear();
            else if (const auto *caption = std::get_if<Caption>(&e))
                sink.SetCaption(caption->text);
            else
                sink.ShowModal();
        }
    }

private:
    std::vector<Entry> m_entries;
};

// Passes findings on to its target, or keeps them back while held and hands them on in
// order when released: a run that consolidates while the scan checks shows its own
// findings after the scan's, as when the scan ran first.
class HeldFindings final : public IFindingsSink {
public:
    explicit HeldFindings(IFindingsSink &target) : m_target(target) {}
    void hold() { m_held.emplace(); }
    void release()
    {
        if (!m_held)
            return;
        const FindingsRecorder held = std::move(*m_held);
        m_held.reset();
        held.replay(m_target);
    }

    void AddError(const QString &reportFile, const QString &orgName, const QString &subCat,
                  const QString &message) override
    {
        sink().AddError(reportFile, orgName, subCat, message);
    }
    void AddLine(const QString &text, const LineStyle &style = {}) override { sink().AddLine(text, style); }
    void Clear() override { sink().Clear(); }
    void SetCaption(const QString &caption) override { sink().SetCaption(caption); }
    void ShowModal() override { sink().ShowModal(); }

private:
    IFindingsSink &sink() { return m_held ? static_cast<IFindingsSink &>(*m_held) : m_target; }

    IFindingsSink &m_target;
    std::optional<FindingsRecorder> m_held;
};

} // namespace model
