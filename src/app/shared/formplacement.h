#pragma once
// A dialog's size and position in the application storage, under the dialog's own
// path ("NewPeriod\\Left" ...), as the form storage of each window keeps them.

#include <QMargins>
#include <QRect>
#include <QString>

#include <functional>

class QWidget;

namespace model {
class AppStorage;
}

namespace app {

// Puts the window where it was last closed; nothing happens without a storage or a
// stored placement (false then). A placement that does not fit the screen the program
// runs on now (kept on a larger one) is moved and shrunk onto it, and false tells the
// caller that the window does not stand where the user left it.
bool RestoreFormPlacement(QWidget *window, const model::AppStorage *storage, const QString &path);
void SaveFormPlacement(const QWidget *window, model::AppStorage *storage, const QString &path);

// Keeps the window, with the frame the window manager adds, on its screen's free area:
// on a small screen (1366x768) a window's bottom row must show without maximising. The
// frame is not known before the first show; the title bar and borders of common themes
// fit in the allowance (kFrameTitleAllowance above, kFrameBorderAllowance elsewhere).
constexpr int kFrameTitleAllowance = 36;
constexpr int kFrameBorderAllowance = 6;
void FitToScreen(QWidget *window);
// The client area `client` moved, and shrunk when it must, so that with `frame` around it
// the window lies inside `available`; never smaller than `minimum`.
QRect FitFramedWindow(const QRect &client, const QMargins &frame, const QRect &available, const QSize &minimum);

// Centres `window`, frame and all, over the window `over` gives (nothing when none) each
// time it is shown. Qt places a window by the frame of some other window, and guesses
// 10 x 40 px when none has one (at start only the frameless splash is up), so a window
// stood 40 px above its place; and the window manager frames a window some time after it
// is mapped, without an event of its own. The window is centred when it shows, and again
// once it is framed (looked for a few times in its first second).
void KeepCentredOver(QWidget *window, std::function<QWidget *()> over);

} // namespace app
