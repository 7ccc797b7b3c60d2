#pragma once
// The result window: every finding of a scan, check, consolidation or comparison as
// formatted text, grouped by report file and category, printable.

#include "model/sinks.h"

#include <QDialog>
#include <QList>
#include <QPair>

#include <functional>

class QAction;
class QPrinter;
class QTextEdit;

namespace app {

class TResultForm final : public QDialog, public model::IFindingsSink {
    Q_OBJECT
public:
    static constexpr int kDefaultPointSize = 8;

    explicit TResultForm(QWidget *parent = nullptr);

    // IFindingsSink; callable from any thread, carried out in the window's thread in call order.
    void AddError(const QString &reportFile, const QString &orgName, const QString &subCat,
                  const QString &message) override;
    void AddLine(const QString &text, const model::LineStyle &style = {}) override;
    void Clear() override;
    void SetCaption(const QString &caption) override;
    void ShowModal() override;

    // The text as paragraphs with the style each one shows (read back from the document).
    QList<QPair<QString, model::LineStyle>> styledLines() const;
    QTextEdit *reResult() const { return m_reResult; }
    QAction *acPrint() const { return m_acPrint; }
    QAction *acClose() const { return m_acClose; }

    // Prints the whole text as one document titled with the window's caption.
    void printTo(QPrinter &printer) const;
    // Replaces the print dialog (tests); returns true when the user confirms.
    void setPrintDialog(std::function<bool(QPrinter &)> dialog) { m_printDialog = std::move(dialog); }

private:
    void acPrintExecute();
    void appendParagraph(const QString &text, const model::LineStyle &style);
    // Runs `work` now when called in the window's thread, else queues it there.
    void inWindowThread(std::function<void()> work);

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
