/*
 * Reads its settings from the environment once and leaves a repeating timer on the main form that
 * saves the primary screen; without a directory nothing is installed.
 */
#include "app/DemoHooks.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include "app/MainForm.h"

namespace bm {

void installDemoHooks(TfrmMainForm& main)
{
    const QString dir = qEnvironmentVariable("BATTMON_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    bool ok = false;
    int seconds = qEnvironmentVariableIntValue("BATTMON_SCREENSHOT_INTERVAL", &ok);
    // A missing, non-numeric, zero or negative interval becomes 5.
    if (!ok || seconds <= 0) seconds = 5;
    auto* timer = new QTimer(&main);
    auto* count = new int(0);
    // The counter lives exactly as long as its timer.
    QObject::connect(timer, &QTimer::destroyed, [count] { delete count; });
    QObject::connect(timer, &QTimer::timeout, [dir, count] {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return;
        const QString name = QStringLiteral("%1/shot-%2.png").arg(dir).arg(++*count, 4, 10, QLatin1Char('0'));
        screen->grabWindow(0).save(name);
    });
    timer->start(seconds * 1000);
}

}  // namespace bm
