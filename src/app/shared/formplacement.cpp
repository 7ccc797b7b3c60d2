#include "app/shared/formplacement.h"

#include "model/appstorage.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace app {

bool RestoreFormPlacement(QWidget *window, const model::AppStorage *storage, const QString &path)
{
    if (!storage || !storage->hasValue(path + QStringLiteral("Width")))
        return false;
    const QRect stored(storage->readInteger(path + QStringLiteral("Left"), window->x()),
                       storage->readInteger(path + QStringLiteral("Top"), window->y()),
                       storage->readInteger(path + QStringLiteral("Width"), window->width()),
                       storage->readInteger(path + QStringLiteral("Height"), window->height()));
    // A placement kept on a larger screen (or another one) is brought onto the screen the
    // program runs on now, with room for the frame the window manager will add.
    const QScreen *screen = QGuiApplication::screenAt(stored.center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window->setGeometry(stored);
        return true;
    }
    const QMargins frame(kFrameBorderAllowance, kFrameTitleAllowance, kFrameBorderAllowance, kFrameBorderAllowance);
    const QRect fitted = FitFramedWindow(stored, frame, screen->availableGeometry(), window->minimumSize());
    window->setGeometry(fitted);
    return fitted == stored;
}

void SaveFormPlacement(const QWidget *window, model::AppStorage *storage, const QString &path)
{
    if (!storage)
        return;
    const QRect r = window->geometry();
    storage->writeInteger(path + QStringLiteral("Left"), r.x());
    storage->writeInteger(path + QStringLiteral("Top"), r.y());
    storage->writeInteger(path + QStringLiteral("Width"), r.width());
    storage->writeInteger(path + QStringLiteral("Height"), r.height());
}

QRect FitFramedWindow(const QRect &client, const QMargins &frame, const QRect &available, const QSize &minimum)
{
    const QRect free = available.marginsRemoved(frame);
    QRect r = client;
    r.setSize(r.size().boundedTo(free.size()).expandedTo(minimum));
    r.moveLeft(std::clamp(r.left(), free.left(), std::max(free.left(), free.right() - r.width() + 1)));
    r.moveTop(std::clamp(r.top(), free.top(), std::max(free.top(), free.bottom() - r.height() + 1)));
    return r;
}

namespace {

class CentringOver final : public QObject {
public:
    CentringOver(QWidget *window, std::function<QWidget *()> over)
        : QObject(window), m_window(window), m_over(std::move(over))
    {
        m_settle.setInterval(50);
        connect(&m_settle, &QTimer::timeout, this, [this] {
            if (m_window->frameGeometry() != m_window->geometry() || ++m_looks >= kLooks) {
                m_settle.stop();
                centre();
            }
        });
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Sent once the window has handled its own show event, where a message box takes
        // its size.
        if (watched == m_window && event->type() == QEvent::ShowToParent) {
            centre();
            m_looks = 0;
            m_settle.start();
        }
        return false;
    }

private:
    static constexpr int kLooks = 20;

    void centre()
    {
        const QWidget *over = m_over();
        if (!over)
            return;
        const QPoint offset = over->window()->frameGeometry().center() - m_window->frameGeometry().center();
        if (offset.manhattanLength() > 1)
            m_window->move(m_window->pos() + offset);
    }

    QWidget *m_window;
    std::function<QWidget *()> m_over;
    QTimer m_settle;
    int m_looks = 0;
};

} // namespace

void KeepCentredOver(QWidget *window, std::function<QWidget *()> over)
{
    new CentringOver(window, std::move(over));
}

void FitToScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Once the window manager has framed the window, its own frame is measured; before
    // that the allowances stand in for it.
    QMargins frame(kFrameBorderAllowance, kFrameTitleAllowance, kFrameBorderAllowance, kFrameBorderAllowance);
    const QRect framed = window->frameGeometry();
    const QRect client = window->geometry();
    if (window->isVisible() && framed != client)
        frame = QMargins(client.left() - framed.left(), client.top() - framed.top(), framed.right() - client.right(),
                         framed.bottom() - client.bottom());
    const QRect fitted = FitFramedWindow(client, frame, screen->availableGeometry(), window->minimumSize());
    if (fitted != client)
        window->setGeometry(fitted);
}

} // namespace app
