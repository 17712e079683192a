/*
 * Draws the trend and bar chart models with Qt Charts and finds the point or bar under a mouse
 * position. Each draw() keeps a copy of its model, replaces the data of series made once in the
 * constructor, then fits the axis labels to the plot size. A queued connection refits them from
 * that copy whenever the plot area changes, so a resize needs no new draw(). Hit testing works on
 * what is drawn: trend points are compared in pixels, bars in value coordinates against the kept
 * model.
 */
#include "MonitorChartViews.h"

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QLineSeries>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <cmath>

#include "platform/ChartAxis.h"

namespace bm {

namespace {

// Tolerance to either side, taken separately in x and y, so a point is hit within an 8 by 8 pixel
// square around it.
constexpr double kPointHitPixels = 4;
const QColor kBlue(0, 0, 255);
const QColor kPurple(128, 0, 128);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kYellow(255, 255, 0);

QChart* plainChart()
{
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setTitle(QString());
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(0);
    return chart;
}

// The chart takes ownership of the series in addSeries. The caller attaches the axes afterwards,
// since a series can only be attached to an axis of the chart it belongs to.
QLineSeries* lineSeries(QChart* chart, const QColor& colour, bool marks)
{
    auto* s = new QLineSeries;
    QPen pen(colour);
    pen.setWidth(1);
    s->setPen(pen);
    s->setColor(colour);
    if (marks) {
        s->setPointsVisible(true);
        s->setMarkerSize(1);
    }
    chart->addSeries(s);
    return s;
}

QList<QPointF> points(const std::vector<ChartPoint>& pts)
{
    QList<QPointF> out;
    out.reserve(static_cast<qsizetype>(pts.size()));
    for (const auto& p : pts) out.append(QPointF(p.x, p.y));
    return out;
}

}  // namespace

MonitorChartView::MonitorChartView(QWidget* parent) : QChartView(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and the read-out could
    // not follow a plain hover.
    setMouseTracking(true);
    setRenderHint(QPainter::Antialiasing, false);
}

void MonitorChartView::mouseMoveEvent(QMouseEvent* e)
{
    emit mouseMoved(e->position());
    QChartView::mouseMoveEvent(e);
}

void MonitorChartView::fitTicks(QCategoryAxis* axis, const AxisRange& r, int decimals, Qt::Orientation o)
{
    // Not laid out yet, the steps as given: the plot area signal comes.
    const QRectF plot = chart()->plotArea();
    // The room for labels is measured along the axis itself: height for a vertical one, width for
    // a horizontal one.
    const double length = o == Qt::Vertical ? plot.height() : plot.width();
    setAxisScale(axis, r.min, r.max, r.min, fittedStep(axis, r.min, r.max, r.increment, decimals, length, o), decimals);
}

TrendChartView::TrendChartView(QWidget* parent) : MonitorChartView(parent)
{
    QChart* chart = plainChart();
    lnsrsGroupVol = lineSeries(chart, kBlue, true);
    lnsrsCurrent = lineSeries(chart, kPurple, true);
    axisBottom = new QCategoryAxis;
    axisBottom->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // The range is fixed here to one day, 0:00:00 to 23:59:59 (86399 / 86400); later only the
    // labels along it change.
    axisBottom->setRange(0, kDayEnd);
    axisBottom->setGridLineVisible(false);
    axisLeft = newValueAxis();
    axisLeft->setTitleText(QStringLiteral("组压(V)"));
    axisLeft->setGridLineVisible(false);
    axisRight = newValueAxis();
    axisRight->setTitleText(QStringLiteral("电流(A)"));
    axisRight->setGridLineVisible(false);
    chart->addAxis(axisBottom, Qt::AlignBottom);
    chart->addAxis(axisLeft, Qt::AlignLeft);
    chart->addAxis(axisRight, Qt::AlignRight);
    // Both series share the time axis but have a vertical axis each, so volts and amperes scale
    // independently. The axes must already be in the chart when they are attached.
    lnsrsGroupVol->attachAxis(axisBottom);
    lnsrsGroupVol->attachAxis(axisLeft);
    lnsrsCurrent->attachAxis(axisBottom);
    lnsrsCurrent->attachAxis(axisRight);
    // Attaching an empty series moves the axes to a range of its own: the empty scale again.
    for (QCategoryAxis* a : {axisLeft, axisRight}) setAxisScale(a, 0, 0, 0, 0, 0);
    setChart(chart);
    // After the layout that moved the plot area: labels changed within it would keep the width
    // the old ones were given, cut to "…".
    connect(chart, &QChart::plotAreaChanged, this, [this] { spaceLabels(); }, Qt::QueuedConnection);
}

void TrendChartView::draw(const TrendChart& c)
{
    // Kept because the queued spaceLabels() runs long after the caller's model may be gone.
    shown_ = c;
    lnsrsGroupVol->replace(points(c.voltage));
    lnsrsCurrent->replace(points(c.current));
    // Called directly as well: new ranges can leave the plot area unchanged, and then no signal
    // would refit the labels.
    spaceLabels();
}

void TrendChartView::spaceLabels()
{
    fitTicks(axisLeft, shown_.left, 0, Qt::Vertical);
    fitTicks(axisRight, shown_.right, 0, Qt::Vertical);
    // The text stands in for the longest time label, and 8 pixels keep neighbours apart.
    const double label = QFontMetricsF(axisBottom->labelsFont()).horizontalAdvance(QStringLiteral("23:30")) + 8;
    // A plot without a layout leaves the labels and timeStep_ as they are; the plot area signal
    // brings the next try.
    if (chart()->plotArea().width() < 2) return;
    const double room = std::max(1.0, chart()->plotArea().width() / label);
    int step = 1;
    // Takes the smallest step whose labels fit into the day's 48 half hours. With a 480 pixel plot
    // and 40 pixels a label, room is 12: steps 1 and 2 cover 12 and 24, step 4 covers 48, giving a
    // label every two hours. As room is at least 1, step 48 satisfies the test at the latest.
    for (int k : {1, 2, 4, 6, 12, 24, 48})
        if ((step = k) * room >= 48) break;
    // The labels depend on the step alone, so an equal step needs no rebuild. timeStep_ starts at
    // 0, which matches no step, so the first pass with a layout fills the axis.
    if (step == timeStep_) return;
    timeStep_ = step;
    // The old labels go first: QCategoryAxis wants unique labels and rising end values, so
    // appending from 0:00 again needs an empty axis.
    for (const QString& l : axisBottom->categoriesLabels()) axisBottom->remove(l);
    for (int h = 0; h < 48; h += step) axisBottom->append(QString::fromStdString(timeAxisLabel(h * kHalfHour)), h * kHalfHour);
}

std::optional<std::pair<TrendSeries, QPointF>> TrendChartView::pointAt(QPointF pos) const
{
    std::optional<std::pair<TrendSeries, QPointF>> hit;
    auto test = [&](QLineSeries* s, TrendSeries which) {
        const auto pts = s->points();
        for (const QPointF& p : pts) {
            // Mapped through the series itself, because the same y lies at different heights on
            // the voltage and current axes.
            const QPointF at = chart()->mapToPosition(p, s);
            if (std::abs(at.x() - pos.x()) <= kPointHitPixels && std::abs(at.y() - pos.y()) <= kPointHitPixels) {
                // The first match in time order ends the search of this series, even if a later
                // point is nearer. The point returned is in data coordinates, not pixels.
                hit = std::make_pair(which, p);
                return;
            }
        }
    };
    test(lnsrsGroupVol, TrendSeries::Voltage);
    test(lnsrsCurrent, TrendSeries::Current);
    return hit;
}

BarChartView::BarChartView(bool limitLines, int leftDecimals, QWidget* parent)
    : MonitorChartView(parent), leftDecimals_(leftDecimals)
{
    QChart* chart = plainChart();
    bars = new QBarSeries;
    barSet = new QBarSet(QString());
    barSet->setColor(kGreen);
    barSet->setBorderColor(kGreen);
    // Alarm bars are drawn as selected bars: a set has one normal colour, and selection gives
    // single bars the second one.
    barSet->setSelectedColor(kRed);
    bars->append(barSet);
    bars->setBarWidth(0.6);
    chart->addSeries(bars);
    axisBottom = newValueAxis();
    axisBottom->setGridLineVisible(false);
    axisLeft = newValueAxis();
    axisLeft->setGridLineVisible(false);
    chart->addAxis(axisBottom, Qt::AlignBottom);
    chart->addAxis(axisLeft, Qt::AlignLeft);
    bars->attachAxis(axisBottom);
    bars->attachAxis(axisLeft);
    // Without limit lines both pointers stay null, which draw() checks before filling them.
    if (limitLines) {
        lineMax = lineSeries(chart, kYellow, false);
        lineMin = lineSeries(chart, kRed, false);
        for (auto* s : {lineMax, lineMin}) {
            QPen pen = s->pen();
            pen.setWidth(2);
            s->setPen(pen);
            s->attachAxis(axisBottom);
            s->attachAxis(axisLeft);
        }
    }
    for (QCategoryAxis* a : {axisBottom, axisLeft}) setAxisScale(a, 0, 0, 0, 0, 0);
    setChart(chart);
    // After the layout that moved the plot area: labels changed within it would keep the width
    // the old ones were given, cut to "…".
    connect(chart, &QChart::plotAreaChanged, this, [this] { spaceLabels(); }, Qt::QueuedConnection);
}

void BarChartView::draw(const BarChart& c)
{
    shown_ = c;
    // A bar series places bar i at x = i: slot 0 stays empty so that cell k stands at x = k.
    QList<qreal> values;
    QList<int> red;
    values.reserve(static_cast<qsizetype>(c.bars.size()) + 1);
    values.append(0);
    for (const Bar& b : c.bars) {
        // The size before the append is the index this bar is about to get: 1 for the first cell,
        // after the empty slot 0.
        if (b.alarm) red.append(static_cast<int>(values.size()));
        values.append(b.value);
    }
    // Selection goes by index, so it is cleared with the old values and set again only once the
    // new ones are in place.
    barSet->deselectAllBars();
    barSet->remove(0, barSet->count());
    barSet->append(values);
    barSet->selectBars(red);
    if (lineMax) lineMax->replace(points(c.upper));
    if (lineMin) lineMin->replace(points(c.lower));
    spaceLabels();
}

std::optional<Bar> BarChartView::barAt(QPointF pos) const
{
    const QPointF v = chart()->mapToValue(pos, bars);
    // The nearest whole x is the candidate cell. With a bar width of 0.6, x = 3.2 hits cell 3 (0.2
    // off), while 3.4 falls into the gap beside it (0.4 off, more than 0.3).
    const long k = std::lround(v.x());
    // Rules out the empty slot 0 and anything right of the last bar, which also keeps the index
    // below in range.
    if (k < 1 || k > static_cast<long>(shown_.bars.size())) return std::nullopt;
    if (std::abs(v.x() - static_cast<double>(k)) > bars->barWidth() / 2) return std::nullopt;
    // The model has no empty slot, so cell k is element k - 1; this needs the bars in cell order
    // without gaps.
    const Bar& b = shown_.bars[static_cast<std::size_t>(k - 1)];
    // Only the filled part of a bar counts, not the free space above it.
    if (v.y() < 0 || v.y() > b.value) return std::nullopt;
    return b;
}

void BarChartView::spaceLabels()
{
    fitTicks(axisLeft, shown_.left, leftDecimals_, Qt::Vertical);
    fitTicks(axisBottom, shown_.bottom, 0, Qt::Horizontal);
}

}  // namespace bm
