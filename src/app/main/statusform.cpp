#include "app/main/statusform.h"

#include "app/shared/formplacement.h"
#include "app/dialogs/splashform.h"
#include "model/error.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace app {

namespace {

const QString kWaitingForAnswer = QStringLiteral("Обработката изчаква отговор: да се прекъсне ли?");

// Captions carry one trailing space, as the windows have always shown them.
// Both status windows: their group of fields above a centred "Прекъсване".
QPushButton *layOutWithCancelButton(QDialog *window, QWidget *group)
{
    auto *cancel = new QPushButton(QStringLiteral("Прекъсване"), window);
    cancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(group);
    layout->addLayout(buttons);
    return cancel;
}

QString shown(const QString &text)
{
    return text + QLatin1Char(' ');
}

QMessageBox::Icon iconOf(model::Prompter::Icon icon)
{
    switch (icon) {
    case model::Prompter::Icon::Question: return QMessageBox::Question;
    case model::Prompter::Icon::Information: return QMessageBox::Information;
    case model::Prompter::Icon::Warning: return QMessageBox::Warning;
    case model::Prompter::Icon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

void setupDialogFrame(QDialog *dialog)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::WindowStaysOnTopHint);
}

} // namespace

// ---------------------------------------------------------------- message boxes

namespace {

// A box whose frame stands centred over its parent's (not 40 px above, as Qt places a
// box before the window manager has framed anything).
class CentredMessageBox final : public QMessageBox {
public:
    CentredMessageBox(Icon icon, const QString &title, const QString &text, StandardButtons buttons, QWidget *parent)
        : QMessageBox(icon, title, text, buttons, parent)
    {
        KeepCentredOver(this, [this] { return parentWidget(); });
    }
};

// A box above a window that stays on top must stay on top too, or a window manager may
// stack it below.
void keepAboveParent(QMessageBox &box)
{
    if (box.parentWidget() && box.parentWidget()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
}

} // namespace

void MessageBoxPrompter::showMessage(Icon icon, const QString &text)
{
    CentredMessageBox box(iconOf(icon), QApplication::applicationName(), text, QMessageBox::Ok, QuestionParent(m_parent));
    keepAboveParent(box);
    box.exec();
}

model::Prompter::Answer MessageBoxPrompter::ask(const QString &caption, const QString &text, bool offerNoToAll)
{
    return askWith(QMessageBox::Question, caption, text, offerNoToAll);
}

model::Prompter::Answer MessageBoxPrompter::askWithoutIcon(const QString &caption, const QString &text)
{
    return askWith(QMessageBox::NoIcon, caption, text, false);
}

model::Prompter::Answer MessageBoxPrompter::askWith(QMessageBox::Icon icon, const QString &caption,
                                                    const QString &text, bool offerNoToAll)
{
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (offerNoToAll)
        buttons |= QMessageBox::NoToAll;
    CentredMessageBox box(icon, caption.isEmpty() ? QApplication::applicationName() : caption, text, buttons,
                          QuestionParent(m_parent));
    // With a third button Qt finds no escape button of its own; Esc means "Не" as in
    // every other question.
    box.setEscapeButton(QMessageBox::No);
    keepAboveParent(box);
    switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::NoToAll: return Answer::NoToAll;
    default: return Answer::No;
    }
}

// ---------------------------------------------------------------- a line of a status window

QString MiddleElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize MiddleElidedLabel::sizeHint() const
{
    // As high as a line, and no wider than the window makes it.
    return {0, QLabel::sizeHint().height()};
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    return sizeHint();
}

void MiddleElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), static_cast<int>(alignment()), shownText());
}

// ---------------------------------------------------------------- status window

TStatusForm::TStatusForm(QWidget *parent) : QDialog(parent), m_messageBoxes(this)
{
    setObjectName(QStringLiteral("StatusForm"));
    setupDialogFrame(this);
    setModal(false);

    m_group = new QGroupBox(this);
    m_lHead = new MiddleElidedLabel(m_group);
    m_lHead->setObjectName(QStringLiteral("lHead"));
    m_progressBar = new QProgressBar(m_group);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar"));
    m_progressBar->setRange(0, 0);
    m_progressBar->setTextVisible(false);
    m_lFoot = new MiddleElidedLabel(m_group);
    m_lFoot->setObjectName(QStringLiteral("lFoot"));
    auto *inner = new QVBoxLayout(m_group);
    inner->addWidget(m_lHead);
    inner->addWidget(m_progressBar);
    inner->addWidget(m_lFoot);

    m_cancelButton = layOutWithCancelButton(this, m_group);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancelButton, &QPushButton::clicked, this, &TStatusForm::reject);

    // The window keeps a timer of its own that nothing drives; the scan pushes its values.
    m_timer = new QTimer(this);
    setMinimumWidth(420);
    setStatusHead(QString());
    setStatusFoot(QString());
    setGroupBoxCaption(QString());
}

QString TStatusForm::StatusHead() const { return m_lHead->text(); }
void TStatusForm::setStatusHead(const QString &text) { m_lHead->setText(shown(text)); }
QString TStatusForm::StatusFoot() const { return m_lFoot->text(); }
void TStatusForm::setStatusFoot(const QString &text) { m_lFoot->setText(shown(text)); }
QString TStatusForm::GroupBoxCaption() const { return m_group->title(); }
void TStatusForm::setGroupBoxCaption(const QString &text) { m_group->setTitle(shown(text)); }

void TStatusForm::inWindowThread(std::function<void()> work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void TStatusForm::BeginRun(const QString &caption)
{
    m_cancelRequested = false;
    inWindowThread([this, caption] {
        m_hasRun = true;
        setWindowTitle(caption);
        if (QWidget *main = parentWidget())
            move(main->geometry().center() - rect().center());
        show();
    });
}

void TStatusForm::BeginStep(const QString &caption)
{
    inWindowThread([this, caption] {
        setWindowTitle(caption);
        show();
        raise();
    });
}

void TStatusForm::showStatus(const model::ScanStatus &status)
{
    setStatusHead(status.statusHead);
    setStatusFoot(status.statusFoot);
    setGroupBoxCaption(status.groupBoxCaption);
    m_progressBar->setMaximum(status.progressMax);
    m_progressBar->setValue(status.progress);
}

void TStatusForm::sendStatus(const std::function<void(PendingStatus &)> &change)
{
    const std::lock_guard lock(m_pendingMutex);
    change(m_pending);
    if (!m_pendingAsked) {
        m_pendingAsked = true;
        QMetaObject::invokeMethod(this, [this] { showPendingStatus(); }, Qt::QueuedConnection);
    }
}

void TStatusForm::showPendingStatus()
{
    PendingStatus pending;
    {
        const std::lock_guard lock(m_pendingMutex);
        pending = std::exchange(m_pending, {});
        m_pendingAsked = false;
    }
    if (pending.status)
        showStatus(*pending.status);
    if (pending.foot)
        setStatusFoot(*pending.foot);
}

void TStatusForm::RefreshStatus(const model::ScanStatus &status)
{
    if (QThread::currentThread() != thread()) {
        sendStatus([&](PendingStatus &p) { p = {status, std::nullopt}; });
        return;
    }
    showPendingStatus();
    showStatus(status);
}

void TStatusForm::SetStatusFoot(const QString &text)
{
    if (QThread::currentThread() != thread()) {
        sendStatus([&](PendingStatus &p) { p.foot = text; });
        return;
    }
    showPendingStatus();
    setStatusFoot(text);
}

void TStatusForm::EndRun()
{
    inWindowThread([this] {
        m_hasRun = false;
        // A question asked after the run's last test of it is about nothing any more.
        if (asking())
            for (QMessageBox *box : findChildren<QMessageBox *>())
                box->done(QMessageBox::No);
        hide();
    });
}

bool TStatusForm::CancelRequested() const
{
    if (QThread::currentThread() != thread()) {
        std::unique_lock lock(m_questionMutex);
        m_questionAnswered.wait(lock, [this] { return !m_asking; });
    }
    return m_cancelRequested.load();
}

bool TStatusForm::asking() const
{
    const std::lock_guard lock(m_questionMutex);
    return m_asking;
}

void TStatusForm::askToStop()
{
    if (!m_hasRun) {
        hide();
        return;
    }
    askToStopRun();
}

bool TStatusForm::askToStopRun()
{
    if (asking())
        return false;
    {
        const std::lock_guard lock(m_questionMutex);
        m_asking = true;
    }
    model::Prompter &prompter = m_prompter ? *m_prompter : m_messageBoxes;
    const QString question = model::errorText(m_stopQuestion == StopQuestion::Scan ? model::Fault::StopScanQuestion
                                                                                   : model::Fault::StopRunQuestion);
    const bool yes = prompter.ask(QString(), question) == model::Prompter::Answer::Yes;
    {
        const std::lock_guard lock(m_questionMutex);
        m_asking = false;
        if (yes)
            m_cancelRequested = true;
    }
    m_questionAnswered.notify_all();
    return yes;
}

void TStatusForm::closeEvent(QCloseEvent *event)
{
    if (m_hasRun) {
        event->ignore();
        askToStop();
        return;
    }
    QDialog::closeEvent(event);
}

void TStatusForm::reject()
{
    askToStop();
}

// ---------------------------------------------------------------- large status window

TLargeStatusForm::TLargeStatusForm(QWidget *parent) : QDialog(parent), m_messageBoxes(this)
{
    setObjectName(QStringLiteral("LargeStatusForm"));
    setupDialogFrame(this);
    setModal(false);

    m_group = new QGroupBox(this);
    m_lTop = new MiddleElidedLabel(m_group);
    m_lTop->setObjectName(QStringLiteral("lTop"));
    m_progressBar = new QProgressBar(m_group);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar"));
    m_progressBar->setTextVisible(false);
    m_lMiddle = new MiddleElidedLabel(m_group);
    m_lMiddle->setObjectName(QStringLiteral("lMiddle"));
    m_subProgressBar = new QProgressBar(m_group);
    m_subProgressBar->setObjectName(QStringLiteral("SubProgressBar"));
    m_subProgressBar->setTextVisible(false);
    m_lBottom = new MiddleElidedLabel(m_group);
    m_lBottom->setObjectName(QStringLiteral("lBottom"));
    auto *inner = new QVBoxLayout(m_group);
    inner->addWidget(m_lTop);
    inner->addWidget(m_progressBar);
    inner->addWidget(m_lMiddle);
    inner->addWidget(m_subProgressBar);
    inner->addWidget(m_lBottom);

    m_cancelButton = layOutWithCancelButton(this, m_group);
    connect(m_cancelButton, &QPushButton::clicked, this, &TLargeStatusForm::reject);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TLargeStatusForm::UpdateFormFields);
    m_frameEnd = new QTimer(this);
    m_frameEnd->setSingleShot(true);
    connect(m_frameEnd, &QTimer::timeout, this, &TLargeStatusForm::UpdateFormFields);
    setMinimumWidth(480);
}

void TLargeStatusForm::RefreshSoon()
{
    // a few repaints a second are as many as anyone reads
    constexpr qint64 kFrameMs = 50;
    if (m_frameEnd->isActive())
        return;
    const qint64 since = m_sinceUpdate.isValid() ? m_sinceUpdate.elapsed() : kFrameMs;
    if (since >= kFrameMs)
        UpdateFormFields();
    else
        m_frameEnd->start(static_cast<int>(kFrameMs - since));
}

QString TLargeStatusForm::TopCaption() const { return m_lTop->text(); }
void TLargeStatusForm::setTopCaption(const QString &text) { m_lTop->setText(shown(text)); }
QString TLargeStatusForm::MiddleCaption() const { return m_lMiddle->text(); }
void TLargeStatusForm::setMiddleCaption(const QString &text) { m_lMiddle->setText(shown(text)); }
QString TLargeStatusForm::BottomCaption() const { return m_lBottom->text(); }
void TLargeStatusForm::setBottomCaption(const QString &text) { m_lBottom->setText(shown(text)); }
QString TLargeStatusForm::GroupCaption() const { return m_group->title(); }
void TLargeStatusForm::setGroupCaption(const QString &text) { m_group->setTitle(shown(text)); }

void TLargeStatusForm::setMainThread(model::ILargeStatusSource *run)
{
    if (run == m_mainThread)
        return;
    if (!run)
        m_timer->stop();
    else
        ++m_runSerial;
    model::ILargeStatusSource *ended = m_mainThread;
    m_mainThread = run;
    // The run ended while the user was asked whether to stop it: the question goes away
    // with it instead of waiting under the result window.
    if (!run && m_asking) {
        if (ended)
            ended->HoldForAnswer(false);
        for (QMessageBox *box : findChildren<QMessageBox *>())
            box->done(QMessageBox::No);
    }
}

void TLargeStatusForm::UpdateFormFields()
{
    m_sinceUpdate.start();
    m_frameEnd->stop();
    if (m_mainThread) {
        const model::LargeStatus s = m_mainThread->StatusSnapshot();
        setTopCaption(s.statusTop);
        setBottomCaption(m_asking ? kWaitingForAnswer : s.statusBottom);
        setMiddleCaption(s.statusMiddle);
        m_progressBar->setMaximum(s.progressMax);
        m_progressBar->setValue(s.progress);
        m_subProgressBar->setMaximum(s.subProgressMax);
        m_subProgressBar->setValue(s.subProgress);
        setGroupCaption(s.groupBoxCaption);
    }
    update();
}

void TLargeStatusForm::showEvent(QShowEvent *event)
{
    setTopCaption(QString());
    setMiddleCaption(QString());
    setBottomCaption(QString());
    setGroupCaption(QString());
    m_progressBar->setRange(0, 0);
    m_progressBar->setValue(0);
    m_subProgressBar->setRange(0, 0);
    m_subProgressBar->setValue(0);
    if (QWidget *main = parentWidget())
        move(main->geometry().center() - rect().center());
    m_timer->start();
    QDialog::showEvent(event);
}

void TLargeStatusForm::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QDialog::hideEvent(event);
}

void TLargeStatusForm::askToStop()
{
    if (!m_mainThread) {
        hide();
        return;
    }
    askToStopRun();
}

bool TLargeStatusForm::askToStopRun()
{
    model::ILargeStatusSource *run = m_mainThread;
    if (!run || m_asking)
        return false;
    const quint64 serial = m_runSerial;
    const auto stillAttached = [&] { return m_mainThread == run && m_runSerial == serial; };
    m_asking = true;
    run->HoldForAnswer(true);
    UpdateFormFields();
    model::Prompter &prompter = m_prompter ? *m_prompter : m_messageBoxes;
    const bool yes = prompter.ask(QString(), model::errorText(model::Fault::StopRunQuestion)) == model::Prompter::Answer::Yes;
    m_asking = false;
    if (!stillAttached())
        return false;
    if (yes)
        run->RequestCancel();
    else
        run->HoldForAnswer(false);
    UpdateFormFields();
    return yes;
}

void TLargeStatusForm::closeEvent(QCloseEvent *event)
{
    if (m_mainThread) {
        event->ignore();
        askToStop();
        return;
    }
    QDialog::closeEvent(event);
}

void TLargeStatusForm::reject()
{
    askToStop();
}

// ---------------------------------------------------------------- accessors

TStatusForm *GetStatusForm()
{
    static QPointer<TStatusForm> form;
    if (!form) {
        form = new TStatusForm;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, form, &QObject::deleteLater);
    }
    return form;
}

TLargeStatusForm *GetLargeStatusForm()
{
    static QPointer<TLargeStatusForm> form;
    if (!form) {
        form = new TLargeStatusForm;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, form, &QObject::deleteLater);
    }
    return form;
}

QWidget *QuestionParent(QWidget *fallback)
{
    if (QWidget *large = GetLargeStatusForm(); large->isVisible())
        return large;
    if (QWidget *scan = GetStatusForm(); scan->isVisible())
        return scan;
    // While the program starts, the window that will be the parent is not shown yet and
    // the user looks at the splash.
    if (!fallback || !fallback->window()->isVisible())
        if (QWidget *splash = SplashForm())
            return splash;
    return fallback;
}

} // namespace app
