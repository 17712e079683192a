#pragma once
// The pictures of the splash and the about window, and the toolbar icons the style has none for,
// drawn in code so that no image file has to travel with the program.
#include <QIcon>
#include <QPixmap>

namespace bm {

QPixmap splashPicture();
QPixmap aboutPicture();
// "电池健康": a battery with a rising trend line and its warning mark.
QIcon batteryHealthIcon();

}  // namespace bm
