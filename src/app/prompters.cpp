#include "app/prompters.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace app {

void runInGuiThread(const std::function<void()> &work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        work();
    else
        QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

void GuiThreadPrompter::showMessage(Icon icon, const QString &text)
{
    runInGuiThread([&] { m_inner.showMessage(icon, text); });
}

model::Prompter::Answer GuiThreadPrompter::ask(const QString &caption, const QString &text, bool offerNoToAll)
{
    Answer answer = Answer::No;
    runInGuiThread([&] { answer = m_inner.ask(caption, text, offerNoToAll); });
    return answer;
}

} // namespace app
