/*
 * Shows splashPicture in a frameless window fixed to the picture's size and centred on the primary
 * screen.
 */
#include "app/USplash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "app/ShellArt.h"

namespace bm {

TfrmSplash::TfrmSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName("frmSplash");
    auto* img = new QLabel(this);
    const QPixmap pm = splashPicture();
    img->setPixmap(pm);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(img);
    setFixedSize(pm.size());
    // Needs the fixed size set above, since rect() supplies the half size to subtract. Without a
    // screen the position is left alone.
    if (auto* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
}

}  // namespace bm
