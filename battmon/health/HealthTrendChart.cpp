/*
 * Draws one cell's resistance trend as seven series on a shared date axis and value axis. The
 * constructor creates series and axes once; draw() replaces their points and keeps a copy of the
 * chart data, and clear() empties them and drops the copy. fitAxes() works out the date count and
 * the value scale from that copy and the plot area, so it runs after a draw and again when the
 * plot area changes.
 */
#include "health/HealthTrendChart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <algorithm>

#include "platform/ChartAxis.h"

namespace bm::health {

namespace {

// Room for one date label ("2026-05-01") and the gap to the next.
constexpr double kDateLabelPixels = 96;

QLineSeries* lineSeries(QChart* chart, const char* name, const QString& title, const QColor& colour,
                        Qt::PenStyle style = Qt::SolidLine, int width = 1)
{
    auto* s = new QLineSeries(chart);
    s->setObjectName(name);
    s->setName(title);
    QPen pen(colour);
    pen.setWidth(width);
    pen.setStyle(style);
    s->setPen(pen);
    // The chart takes ownership of the series. The axes are attached later, in the constructor's
    // loop over all series.
    chart->addSeries(s);
    return s;
}

QList<QPointF> pointsOf(const std::vector<TrendPoint>& pts)
{
    QList<QPointF> out;
    out.reserve(static_cast<qsizetype>(pts.size()));
    // QDateTimeAxis places points by milliseconds since the epoch, which a double holds exactly
    // for such dates.
    for (const auto& p : pts) out.append(QPointF(static_cast<double>(p.time.toMSecsSinceEpoch()), p.value));
    return out;
}

}  // namespace

HealthTrendChart::HealthTrendChart(QWidget* parent) : QChartView(parent)
{
    setRenderHint(QPainter::Antialiasing);
    // Partial updates left bits of the line drawn before a new cell's on the screen.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    auto* chart = new QChart;
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(0);
    chart->legend()->setAlignment(Qt::AlignBottom);
    srsReadings = lineSeries(chart, "srsReadings", QStringLiteral("内阻"), QColor(0, 0, 255), Qt::SolidLine, 2);
    srsReadings->setPointsVisible(true);
    srsReadings->setMarkerSize(5);
    srsBaseline = lineSeries(chart, "srsBaseline", QStringLiteral("基准"), QColor(0, 128, 0));
    srsWatch = lineSeries(chart, "srsWatch", QStringLiteral("关注"), QColor(255, 140, 0), Qt::DashLine);
    srsAlarm = lineSeries(chart, "srsAlarm", QStringLiteral("告警"), QColor(255, 0, 0), Qt::DashLine);
    srsFit = lineSeries(chart, "srsFit", QStringLiteral("拟合"), QColor(128, 0, 128), Qt::SolidLine, 2);
    srsForecast = lineSeries(chart, "srsForecast", QStringLiteral("预测"), QColor(128, 0, 128), Qt::DotLine, 2);
    srsForecastMark = new QScatterSeries(chart);
    srsForecastMark->setObjectName("srsForecastMark");
    srsForecastMark->setName(QStringLiteral("预计告警"));
    srsForecastMark->setMarkerShape(QScatterSeries::MarkerShapeRotatedRectangle);
    srsForecastMark->setMarkerSize(12);
    srsForecastMark->setColor(QColor(255, 0, 0));
    srsForecastMark->setBorderColor(QColor(128, 0, 128));
    chart->addSeries(srsForecastMark);

    axisBottom = new QDateTimeAxis(chart);
    axisBottom->setFormat("yyyy-MM-dd");
    axisLeft = newValueAxis(chart);
    chart->addAxis(axisBottom, Qt::AlignBottom);
    chart->addAxis(axisLeft, Qt::AlignLeft);
    // attachAxis() needs series and axis in the same chart, so this follows every addSeries() and
    // addAxis(); a series added later would have to be attached separately.
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(axisBottom);
        s->attachAxis(axisLeft);
    }
    setChart(chart);
    // Goes through chart(), so it must follow setChart().
    clear();
    // After the layout that moved the plot area, as the history and real-time charts do.
    connect(chart, &QChart::plotAreaChanged, this, [this] { fitAxes(); }, Qt::QueuedConnection);
}

void HealthTrendChart::clear()
{
    shown_.reset();
    // The cast holds because the chart has only line and scatter series, both derived from
    // QXYSeries; a bar or pie series would break it.
    for (QAbstractSeries* s : chart()->series()) static_cast<QXYSeries*>(s)->clear();
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    axisBottom->setRange(today.addDays(-30), today);
    axisBottom->setTickCount(2);
    setAxisScale(axisLeft, 0, 0, 0, 0, 0);
}

void HealthTrendChart::draw(const HealthChart& c)
{
    if (c.empty()) {
        clear();
        return;
    }
    // A copy, since fitAxes() runs again on later resizes, when the caller's object may be gone.
    shown_ = c;
    // replace() swaps the whole list, so a part that is empty for this cell also removes the
    // previous cell's line.
    srsReadings->replace(pointsOf(c.readings));
    srsBaseline->replace(pointsOf(c.baseline));
    srsWatch->replace(pointsOf(c.watch));
    srsAlarm->replace(pointsOf(c.alarm));
    srsFit->replace(pointsOf(c.fit));
    srsForecast->replace(pointsOf(c.forecast));
    srsForecastMark->replace(pointsOf(c.forecastMark));
    axisBottom->setRange(c.from, c.to);
    fitAxes();
}

void HealthTrendChart::fitAxes()
{
    // With nothing drawn, a resize leaves the empty scale set by clear().
    if (!shown_) return;
    // A plot 500 pixels wide has room for 500 / 96, cut to 5 dates; 150 pixels give 1, raised to
    // 2, and 2000 give 20, held at 12.
    const QRectF plot = chart()->plotArea();
    // As many dates as have room, two at least (not laid out yet: a few).
    const int dates = plot.width() < 2 ? 4 : std::clamp(static_cast<int>(plot.width() / kDateLabelPixels), 2, 12);
    if (axisBottom->tickCount() != dates) axisBottom->setTickCount(dates);
    const HealthChart& c = *shown_;
    // The step is fitted to the current plot height, so a resize may change it while the low and
    // high ends stay.
    setAxisScale(axisLeft, c.low, c.high, c.low,
                 fittedStep(axisLeft, c.low, c.high, c.step, 0, plot.height(), Qt::Vertical), 0);
}

}  // namespace bm::health
