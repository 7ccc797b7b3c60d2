#include "app/formplacement.h"

#include "app/appstorage.h"

#include <QWidget>

namespace app {

void RestoreFormPlacement(QWidget *window, const AppStorage *storage, const QString &path)
{
    if (!storage || !storage->hasValue(path + QStringLiteral("Width")))
        return;
    window->setGeometry(storage->readInteger(path + QStringLiteral("Left"), window->x()),
                        storage->readInteger(path + QStringLiteral("Top"), window->y()),
                        storage->readInteger(path + QStringLiteral("Width"), window->width()),
                        storage->readInteger(path + QStringLiteral("Height"), window->height()));
}

void SaveFormPlacement(const QWidget *window, AppStorage *storage, const QString &path)
{
    if (!storage)
        return;
    const QRect r = window->geometry();
    storage->writeInteger(path + QStringLiteral("Left"), r.x());
    storage->writeInteger(path + QStringLiteral("Top"), r.y());
    storage->writeInteger(path + QStringLiteral("Width"), r.width());
    storage->writeInteger(path + QStringLiteral("Height"), r.height());
}

} // namespace app
