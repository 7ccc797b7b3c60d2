#include "app/formplacement.h"

#include "model/appstorage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace app {

void RestoreFormPlacement(QWidget *window, const model::AppStorage *storage, const QString &path)
{
    if (!storage || !storage->hasValue(path + QStringLiteral("Width")))
        return;
    window->setGeometry(storage->readInteger(path + QStringLiteral("Left"), window->x()),
                        storage->readInteger(path + QStringLiteral("Top"), window->y()),
                        storage->readInteger(path + QStringLiteral("Width"), window->width()),
                        storage->readInteger(path + QStringLiteral("Height"), window->height()));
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

void FitToScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry().adjusted(kFrameBorderAllowance, kFrameTitleAllowance,
                                                            -kFrameBorderAllowance, -kFrameBorderAllowance);
    QRect r = window->geometry();
    r.setSize(r.size().boundedTo(free.size()).expandedTo(window->minimumSize()));
    r.moveLeft(std::clamp(r.left(), free.left(), std::max(free.left(), free.right() - r.width() + 1)));
    r.moveTop(std::clamp(r.top(), free.top(), std::max(free.top(), free.bottom() - r.height() + 1)));
    window->setGeometry(r);
}

} // namespace app
