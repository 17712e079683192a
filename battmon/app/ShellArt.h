#pragma once
// The pictures of the splash and the about window, drawn in code so that no image file has to
// travel with the program.
#include <QPixmap>

namespace bm {

QPixmap splashPicture();
QPixmap aboutPicture();

}  // namespace bm
