#pragma once
// A dialog's size and position in the application storage, under the dialog's own
// path ("NewPeriod\\Left" ...), as the form storage of each window keeps them.

#include <QString>

class QWidget;

namespace app {

class AppStorage;

// Puts the window where it was last closed; nothing happens without a storage or a
// stored placement.
void RestoreFormPlacement(QWidget *window, const AppStorage *storage, const QString &path);
void SaveFormPlacement(const QWidget *window, AppStorage *storage, const QString &path);

} // namespace app
