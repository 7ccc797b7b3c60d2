#include "app/main/resultform.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

namespace app {

TResultForm::TResultForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ResultForm"));
    resize(640, 480);

    m_reResult = new QTextEdit(this);
    m_reResult->setObjectName(QStringLiteral("reResult"));
    m_reResult->setReadOnly(true);
    // Nobody edits the text: a long run would only fill the undo stack.
    m_reResult->setUndoRedoEnabled(false);
    m_reResult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Ctrl+Home and Ctrl+End walk the text: a run's outcome stands after every finding.
    m_reResult->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont base = m_reResult->document()->defaultFont();
    base.setPointSize(kDefaultPointSize);
    base.setBold(false);
    base.setItalic(false);
    base.setUnderline(false);
    m_reResult->document()->setDefaultFont(base);
    // The text is a page as it is printed, black on white under every theme (a dark
    // theme's base under black text could not be read).
    QPalette pal = m_reResult->palette();
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::Base, Qt::white);
    m_reResult->setPalette(pal);

    m_acPrint = new QAction(QStringLiteral("Печат"), this);
    m_acPrint->setObjectName(QStringLiteral("acPrint"));
    connect(m_acPrint, &QAction::triggered, this, [this] { acPrintExecute(); });
    m_acClose = new QAction(QStringLiteral("Затваряне"), this);
    m_acClose->setObjectName(QStringLiteral("acClose"));
    connect(m_acClose, &QAction::triggered, this, [this] { hide(); });

    auto *printButton = new QPushButton(m_acPrint->text(), this);
    printButton->setAutoDefault(false);
    connect(printButton, &QPushButton::clicked, m_acPrint, &QAction::trigger);
    auto *closeButton = new QPushButton(m_acClose->text(), this);
    // Enter closes the window after reading; printing is asked for by its button.
    closeButton->setDefault(true);
    connect(closeButton, &QPushButton::clicked, m_acClose, &QAction::trigger);

    auto *bar = new QHBoxLayout;
    bar->addWidget(printButton);
    bar->addStretch(1);
    bar->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_reResult, 1);
    layout->addLayout(bar);

    m_batchTimer = new QTimer(this);
    m_batchTimer->setSingleShot(true);
    connect(m_batchTimer, &QTimer::timeout, this, [this] { carryOutBatch(); });

    m_printDialog = [this](QPrinter &printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
}

namespace {

// Lines sent by a run are shown at most this often, and a batch keeps the window's
// thread from its other events for about this long at most; the rest waits for the
// next turn of the event loop.
constexpr int kGatherMs = 30;
constexpr int kBatchMs = 4;

} // namespace

void TResultForm::inWindowThread(std::function<void()> work, bool editsText)
{
    if (QThread::currentThread() == thread()) {
        carryOutAll();
        work();
        return;
    }
    const std::lock_guard lock(m_pendingMutex);
    m_pending.push_back({std::move(work), editsText});
    if (!m_batchAsked) {
        m_batchAsked = true;
        QMetaObject::invokeMethod(this, [this] { scheduleBatch(); }, Qt::QueuedConnection);
    }
}

void TResultForm::scheduleBatch()
{
    const qint64 wait = m_sinceBatch.isValid() ? kGatherMs - m_sinceBatch.elapsed() : 0;
    if (wait > 0)
        m_batchTimer->start(static_cast<int>(wait));
    else
        carryOutBatch();
}

void TResultForm::carryOutBatch()
{
    QElapsedTimer clock;
    clock.start();
    m_sinceBatch.start();
    if (carryOutWhile([&] { return clock.elapsed() < kBatchMs; }))
        m_batchTimer->start(0);
}

void TResultForm::carryOutAll()
{
    carryOutWhile([] { return true; });
}

bool TResultForm::carryOutWhile(const std::function<bool()> &more)
{
    // Paragraphs added in one edit block are laid out once, at its end.
    std::optional<QTextCursor> editBlock;
    const auto endEditBlock = [&] {
        if (editBlock)
            editBlock->endEditBlock();
        editBlock.reset();
    };
    bool left = true;
    while (more()) {
        Pending next;
        {
            const std::lock_guard lock(m_pendingMutex);
            if (m_pending.empty()) {
                // A call sent from now on asks for a batch of its own.
                m_batchAsked = false;
                left = false;
                break;
            }
            next = std::move(m_pending.front());
            m_pending.pop_front();
        }
        if (!next.editsText)
            endEditBlock();
        else if (!editBlock) {
            editBlock.emplace(m_reResult->document());
            editBlock->beginEditBlock();
        }
        next.work();
    }
    endEditBlock();
    return left;
}

void TResultForm::appendParagraph(const QString &text, const model::LineStyle &style)
{
    QTextCursor cursor(m_reResult->document());
    cursor.movePosition(QTextCursor::End);

    QTextBlockFormat block;
    block.setLeftMargin(style.indent);
    QTextCharFormat chars;
    chars.setFontWeight(style.bold ? QFont::Bold : QFont::Normal);
    chars.setFontItalic(style.italic);
    chars.setFontUnderline(style.underline);
    chars.setFontPointSize(kDefaultPointSize + style.sizeDelta);
    chars.setForeground(Qt::black);

    if (m_textEmpty) {
        cursor.setBlockFormat(block);
        cursor.setBlockCharFormat(chars);
        m_textEmpty = false;
    } else {
        cursor.insertBlock(block, chars);
    }
    if (style.bullet) {
        QTextListFormat list;
        list.setStyle(QTextListFormat::ListDisc);
        list.setIndent(0);
        cursor.createList(list);
    }
    cursor.insertText(text, chars);
}

void TResultForm::AddLine(const QString &text, const model::LineStyle &style)
{
    inWindowThread([this, text, style] { appendParagraph(text, style); }, true);
}

void TResultForm::AddError(const QString &reportFile, const QString &orgName, const QString &subCat,
                           const QString &message)
{
    inWindowThread([this, reportFile, orgName, subCat, message] {
        if (reportFile != m_repFile) {
            m_repFile = reportFile;
            m_orgName = orgName;
            // Every file starts its categories afresh, so each finding stands under
            // its own file and category heading.
            m_subCat.clear();
            appendParagraph(QString(), {});
            appendParagraph(orgName, {.bold = true, .sizeDelta = 2});
            appendParagraph(reportFile, {.italic = true});
        }
        if (subCat != m_subCat) {
            m_subCat = subCat;
            appendParagraph(QString(), {});
            appendParagraph(subCat, {.bold = true, .underline = true, .sizeDelta = 1});
        }
        appendParagraph(message, {});
    }, true);
}

void TResultForm::Clear()
{
    inWindowThread([this] {
        m_reResult->clear();
        m_textEmpty = true;
        m_repFile.clear();
        m_orgName.clear();
        m_subCat.clear();
    });
}

void TResultForm::SetCaption(const QString &caption)
{
    inWindowThread([this, caption] { setWindowTitle(caption); });
}

void TResultForm::ShowModal()
{
    inWindowThread([this] { exec(); });
}

void TResultForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The outcome of a run (the files written, the totals) comes last, after every
    // finding: the window opens on it.
    m_reResult->setFocus();
    // A long text is laid out lazily and its scroll range follows at a later turn; the
    // end is only known, and reached, once both are done.
    QAbstractTextDocumentLayout *layout = m_reResult->document()->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
    m_reResult->moveCursor(QTextCursor::End);
}

QList<QPair<QString, model::LineStyle>> TResultForm::styledLines()
{
    carryOutAll();
    QList<QPair<QString, model::LineStyle>> lines;
    if (m_textEmpty)
        return lines;
    for (QTextBlock b = m_reResult->document()->begin(); b.isValid(); b = b.next()) {
        const QTextCharFormat chars = b.charFormat();
        model::LineStyle style;
        style.bold = chars.fontWeight() >= QFont::Bold;
        style.italic = chars.fontItalic();
        style.underline = chars.fontUnderline();
        style.sizeDelta = qRound(chars.fontPointSize()) - kDefaultPointSize;
        style.bullet = b.textList() != nullptr;
        style.indent = qRound(b.blockFormat().leftMargin());
        lines.append({b.text(), style});
    }
    return lines;
}

void TResultForm::printTo(QPrinter &printer) const
{
    printer.setDocName(windowTitle());
    m_reResult->document()->print(&printer);
}

void TResultForm::acPrintExecute()
{
    QPrinter printer;
    if (m_printDialog && m_printDialog(printer))
        printTo(printer);
}

TResultForm *GetResultForm()
{
    static QPointer<TResultForm> form;
    if (!form) {
        form = new TResultForm;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, form, &QObject::deleteLater);
    }
    return form;
}

} // namespace app
