#pragma once
// The two progress windows: the scan's status window and the consolidation's large
// status window. Each lets the user interrupt the run it follows; the run itself
// decides when it stops (it finishes the step it is on).

#include "model/sinks.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace app {

// Asks the user through message boxes; the default prompter of the windows. While a
// status window is shown (a run goes on), the boxes open above it, parented to it, so
// that the window that stays on top never hides a question.
class MessageBoxPrompter final : public model::Prompter {
public:
    explicit MessageBoxPrompter(QWidget *parent = nullptr) : m_parent(parent) {}
    void showMessage(Icon icon, const QString &text) override;
    Answer ask(const QString &caption, const QString &text, bool offerNoToAll = false) override;
    Answer askWithoutIcon(const QString &caption, const QString &text) override;

private:
    Answer askWith(QMessageBox::Icon icon, const QString &caption, const QString &text, bool offerNoToAll);
    QWidget *m_parent;
};

// A line of a status window. A long file name is cut in the middle, where the folders
// stand, not at its end where names differ; the window keeps its width.
class MiddleElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // What the line shows of its text at its width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class TStatusForm final : public QDialog, public model::IStatusSink {
    Q_OBJECT
public:
    explicit TStatusForm(QWidget *parent = nullptr);

    // Every caption is shown with one trailing space; reading gives the shown text.
    QString StatusHead() const;
    void setStatusHead(const QString &text);
    QString StatusFoot() const;
    void setStatusFoot(const QString &text);
    QString GroupBoxCaption() const;
    void setGroupBoxCaption(const QString &text);
    QProgressBar *ProgressBar() const { return m_progressBar; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    // True while a run is attached: closing then asks whether to stop it.
    bool hasRun() const { return m_hasRun; }
    // What closing the window asks: whether to stop the scan (the default) or the processing.
    enum class StopQuestion { Scan, Processing };
    void setStopQuestion(StopQuestion question) { m_stopQuestion = question; }
    // The next step of the run attached, from any thread: the window shows again under the
    // step's caption, and a stop asked for so far still holds.
    void BeginStep(const QString &caption);
    // The prompter that asks the question; nullptr restores message boxes.
    void setPrompter(model::Prompter *prompter) { m_prompter = prompter; }
    // Asks the window's own question for another window that wants the scan gone (the
    // main window being closed): true when the user chose to stop; the run is then
    // asked to stop, as by "Прекъсване". The run waits while the question is open.
    bool askToStopRun();
    // A stop question is open.
    bool asking() const;

    // IStatusSink; callable from any thread. A run refreshes its status several times
    // per file; from another thread only the latest status reaches the window, at its
    // next turn, not every refresh as an event of its own.
    void BeginRun(const QString &caption) override;
    void RefreshStatus(const model::ScanStatus &status) override;
    void SetStatusFoot(const QString &text) override;
    // On the run's thread this waits while a stop question is open, so that the scan
    // checks no further file behind the question and a late "Да" still stops it.
    bool CancelRequested() const override;
    void EndRun() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void askToStop();
    void inWindowThread(std::function<void()> work);
    void showStatus(const model::ScanStatus &status);
    // What other threads sent since the window's last turn: the whole status, then the
    // lower line set after it.
    struct PendingStatus {
        std::optional<model::ScanStatus> status;
        std::optional<QString> foot;
    };
    // Adds to what waits for the window's next turn, which is asked for once.
    void sendStatus(const std::function<void(PendingStatus &)> &change);
    void showPendingStatus();

    QGroupBox *m_group = nullptr;
    QLabel *m_lHead = nullptr;
    QLabel *m_lFoot = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QTimer *m_timer = nullptr;
    model::Prompter *m_prompter = nullptr;
    MessageBoxPrompter m_messageBoxes;
    bool m_hasRun = false;
    StopQuestion m_stopQuestion = StopQuestion::Scan;
    std::atomic<bool> m_cancelRequested{false};
    mutable std::mutex m_questionMutex;
    mutable std::condition_variable m_questionAnswered;
    bool m_asking = false; // guarded by m_questionMutex
    std::mutex m_pendingMutex;
    PendingStatus m_pending;        // guarded by m_pendingMutex
    bool m_pendingAsked = false;    // guarded by m_pendingMutex
};

class TLargeStatusForm final : public QDialog {
    Q_OBJECT
public:
    explicit TLargeStatusForm(QWidget *parent = nullptr);

    QString TopCaption() const;
    void setTopCaption(const QString &text);
    QString MiddleCaption() const;
    void setMiddleCaption(const QString &text);
    QString BottomCaption() const;
    void setBottomCaption(const QString &text);
    QString GroupCaption() const;
    void setGroupCaption(const QString &text);
    QProgressBar *ProgressBar() const { return m_progressBar; }
    QProgressBar *SubProgressBar() const { return m_subProgressBar; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QTimer *Timer() const { return m_timer; }

    model::ILargeStatusSource *MainThread() const { return m_mainThread; }
    // Detaching the run (its end step) also closes a stop question still open about it.
    void setMainThread(model::ILargeStatusSource *run);
    void setPrompter(model::Prompter *prompter) { m_prompter = prompter; }
    // Asks "Да се прекъсне ли обработката?" about the attached run, which waits while the
    // question is open: true when the user chose to stop a run that was still going (it
    // is then asked to stop). An answer given after the run ended counts for nothing.
    bool askToStopRun();
    // A stop question is open.
    bool asking() const { return m_asking; }

    // Copies a consistent snapshot of the run's status into the window.
    void UpdateFormFields();
    // The run's fields at once, or, when the window took them less than a frame ago, at
    // the end of that frame: a run that refreshes faster than the eye follows (every few
    // cells of its reports) costs the window no more than that.
    void RefreshSoon();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void askToStop();

    QGroupBox *m_group = nullptr;
    QLabel *m_lTop = nullptr;
    QLabel *m_lMiddle = nullptr;
    QLabel *m_lBottom = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QProgressBar *m_subProgressBar = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QTimer *m_timer = nullptr;
    QTimer *m_frameEnd = nullptr;
    QElapsedTimer m_sinceUpdate;
    model::ILargeStatusSource *m_mainThread = nullptr;
    // Counts the runs attached, so that an answer is matched with the run it was asked about.
    quint64 m_runSerial = 0;
    bool m_asking = false;
    model::Prompter *m_prompter = nullptr;
    MessageBoxPrompter m_messageBoxes;
};

// The single windows, created on first use.
TStatusForm *GetStatusForm();
TLargeStatusForm *GetLargeStatusForm();

// The parent of a question or dialog: the status window that is shown (the large one
// first), else `fallback`; the splash instead of a `fallback` that is not shown yet.
QWidget *QuestionParent(QWidget *fallback);

} // namespace app
