/*
 * Paints the splash picture, the about picture and a battery icon at run time with QPainter. The
 * first two pass a size and two lines of text to picture(), which lays everything out as fractions
 * of that size and calls drawBattery for the left part. The icon is drawn separately on a grid of
 * 32 units, scaled to each of its sizes. QPixmap needs a running GUI application, so call these
 * only once the application object exists.
 */
#include "app/ShellArt.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

namespace bm {

namespace {

// A battery with a charge bar and its terminal, in the rectangle r.
void drawBattery(QPainter& p, const QRectF& r)
{
    // The terminal's width is taken out of r first, so body and terminal together span exactly r,
    // apart from the pen's thickness.
    const qreal cap = r.width() * 0.08;
    QRectF body(r.left(), r.top(), r.width() - cap, r.height());
    p.setPen(QPen(Qt::white, r.height() * 0.06));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, r.height() * 0.12, r.height() * 0.12);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(body.right(), r.center().y() - r.height() * 0.18, cap, r.height() * 0.36));
    const qreal m = r.height() * 0.14;
    QRectF charge = body.adjusted(m, m, -m, -m);
    // Four equal segments, each drawn 2 px in from both sides. In the 360x180 picture charge is
    // about 69 wide, so seg is about 17.2 and each bar about 13.2. The gap is fixed in pixels: a
    // charge 16 wide or less would leave no bar.
    const qreal seg = charge.width() / 4;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        p.setBrush(i < 3 ? QColor(80, 220, 120) : QColor(255, 200, 60));
        p.drawRect(QRectF(charge.left() + i * seg + 2, charge.top(), seg - 4, charge.height()));
    }
}

QPixmap picture(int w, int h, const QString& headline, const QString& sub)
{
    // A new QPixmap has undefined content; the gradient fill below covers every pixel before
    // anything else is drawn.
    QPixmap pm(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(20, 60, 120));
    g.setColorAt(1, QColor(10, 30, 70));
    p.fillRect(pm.rect(), g);
    drawBattery(p, QRectF(w * 0.08, h * 0.22, w * 0.26, h * 0.34));
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    // Integer division: height 300 gives 33 px, 180 gives 20 px. The minimum of 14 takes over
    // below a height of 126.
    f.setPixelSize(std::max(14, h / 9));
    p.setFont(f);
    p.drawText(QRectF(w * 0.38, h * 0.18, w * 0.6, h * 0.25), Qt::AlignLeft | Qt::AlignVCenter, headline);
    f.setBold(false);
    f.setPixelSize(std::max(11, h / 16));
    p.setFont(f);
    p.drawText(QRectF(w * 0.38, h * 0.42, w * 0.6, h * 0.2), Qt::AlignLeft | Qt::AlignVCenter, sub);
    return pm;
}

}  // namespace

QPixmap splashPicture() { return picture(560, 300, QStringLiteral("蓄电池在线监测系统"), QStringLiteral("蓄电池监测数据管理软件A3版")); }

QPixmap aboutPicture() { return picture(360, 180, QStringLiteral("蓄电池在线监测系统"), QStringLiteral("蓄电池监测数据管理软件")); }

QIcon batteryHealthIcon()
{
    QIcon icon;
    // One pixmap for each size, so QIcon can pick a near match and small icons are not shrunk from
    // a large one.
    for (int side : {16, 24, 32, 48, 64}) {
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Coordinates are written for a 32 px icon: at side 48, u is 1.5 and the body starts at x
        // 2.25.
        const qreal u = side / 32.0;
        // The battery: a dark outline with its terminal, a pale body.
        const QRectF body(1.5 * u, 6 * u, 26 * u, 21 * u);
        p.setPen(QPen(QColor(30, 40, 60), 2.4 * u));
        p.setBrush(QColor(225, 235, 245));
        p.drawRoundedRect(body, 2.5 * u, 2.5 * u);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 40, 60));
        p.drawRect(QRectF(27.5 * u, 12 * u, 3.5 * u, 9 * u));
        // The trend: readings that climb towards the alarm line.
        p.setPen(QPen(QColor(220, 30, 30), 1.4 * u, Qt::DashLine));
        p.drawLine(QPointF(4 * u, 11 * u), QPointF(25 * u, 11 * u));
        p.setPen(QPen(QColor(20, 110, 200), 2.6 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // y grows downwards, so falling values draw a rising line; it ends at 12.5, just under the
        // dashed line at 11.
        const QPointF trend[] = {{5 * u, 23.5 * u}, {10 * u, 22.5 * u}, {14.5 * u, 20.5 * u}, {18.5 * u, 17 * u}, {22 * u, 12.5 * u}};
        p.drawPolyline(trend, 5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 30, 30));
        p.drawEllipse(QPointF(22.5 * u, 11 * u), 2.8 * u, 2.8 * u);
        // Painting must end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace bm
