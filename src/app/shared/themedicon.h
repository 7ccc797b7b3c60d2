#pragma once
// A picture of the current style drawn in the current theme's button-text colour, so
// that it stands out on every theme's buttons: the style's own pictures are drawn for a
// light background and all but vanish on a dark theme such as DarkSide. The colour and
// the style are looked up each time the icon is painted, so a theme chosen later shows
// at once.

#include <QIcon>
#include <QStyle>

namespace app {

QIcon themedStandardIcon(QStyle::StandardPixmap picture);

} // namespace app
