#pragma once
// The result window: every finding of a scan, check, consolidation or comparison as
// formatted text, grouped by report file and category, printable.

#include "model/sinks.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPair>

#include <deque>
#include <functional>
#include <mutex>

class QAction;
class QPrinter;
class QTextEdit;
class QTimer;

namespace app {

class TResultForm final : public QDialog, public model::IFindingsSink {
    Q_OBJECT
public:
    static constexpr int kDefaultPointSize = 8;

    explicit TResultForm(QWidget *parent = nullptr);

    // IFindingsSink; callable from any thread, carried out in the window's thread in call
    // order. Calls from another thread are gathered and carried out in batches: a run
    // writes lines faster than the window needs to show them, and one event per line
    // kept the window's thread busy.
    void AddError(const QString &reportFile, const QString &orgName, const QString &subCat,
                  const QString &message) override;
    void AddLine(const QString &text, const model::LineStyle &style = {}) override;
    void Clear() override;
    void SetCaption(const QString &caption) override;
    void ShowModal() override;

    // The text as paragraphs with the style each one shows (read back from the document),
    // once everything sent to the window has been carried out.
    QList<QPair<QString, model::LineStyle>> styledLines();
    QTextEdit *reResult() const { return m_reResult; }
    QAction *acPrint() const { return m_acPrint; }
    QAction *acClose() const { return m_acClose; }

    // Prints the whole text as one document titled with the window's caption.
    void printTo(QPrinter &printer) const;
    // Replaces the print dialog (tests); returns true when the user confirms.
    void setPrintDialog(std::function<bool(QPrinter &)> dialog) { m_printDialog = std::move(dialog); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void acPrintExecute();
    void appendParagraph(const QString &text, const model::LineStyle &style);
    // Runs `work` now when called in the window's thread (after what other threads sent
    // before it), else queues it there. `editsText`: it only adds paragraphs.
    void inWindowThread(std::function<void()> work, bool editsText = false);
    // What other threads sent: the next batch once the gathering time has passed since
    // the last one, or everything at once.
    void scheduleBatch();
    void carryOutBatch();
    void carryOutAll();
    // Carries out sent calls in order until `more` says stop; false when none are left.
    bool carryOutWhile(const std::function<bool()> &more);

    struct Pending {
        std::function<void()> work;
        bool editsText;
    };
    std::mutex m_pendingMutex;
    std::deque<Pending> m_pending; // guarded by m_pendingMutex
    bool m_batchAsked = false;     // guarded by m_pendingMutex: a batch is due or under way
    QTimer *m_batchTimer = nullptr;
    QElapsedTimer m_sinceBatch;

    QTextEdit *m_reResult = nullptr;
    QAction *m_acPrint = nullptr;
    QAction *m_acClose = nullptr;
    std::function<bool(QPrinter &)> m_printDialog;
    bool m_textEmpty = true;
    // Grouping memory of AddError.
    QString m_repFile;
    QString m_orgName;
    QString m_subCat;
};

// The single result window, created on first use.
TResultForm *GetResultForm();

} // namespace app
