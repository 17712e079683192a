/*
 * Adds two line charts and a read-out strip to the resistance history. buildLower makes the
 * widgets and connects them; after that presented draws both charts from view_, a change of record
 * redraws the horizontal one and a click on a cell the vertical one. A chart keeps a copy of what
 * it drew, so that it can fit its axes again when its plot area changes. Mouse moves go the other
 * way: the chart signals a position, the window asks it for the nearest point, and view_ turns
 * that point into the label texts.
 */
#include "history/USingleRstHistory.h"

#include <QChart>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QScatterSeries>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/ChartAxis.h"
#include "platform/UiKit.h"

namespace bm {

namespace {
// Reach of the mouse around a mark, in pixels; a distance of exactly 6 still hits.
constexpr double kHitPixels = 6;
}

HistoryLineChart::HistoryLineChart(QWidget* parent) : QChartView(parent)
{
    // Without tracking, move events would come only while a button is held, and the read-out would
    // not follow the mouse.
    setMouseTracking(true);
    setRenderHint(QPainter::Antialiasing);
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    line = new QLineSeries(chart);
    line->setColor(Qt::red);
    marks = new QScatterSeries(chart);
    marks->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    marks->setMarkerSize(5);
    marks->setColor(Qt::green);
    marks->setBorderColor(Qt::darkGreen);
    // Series and axes must both belong to the chart before attachAxis can tie them together.
    chart->addSeries(line);
    chart->addSeries(marks);
    axisBottom = newValueAxis(chart);
    axisLeft = newValueAxis(chart);
    chart->addAxis(axisBottom, Qt::AlignBottom);
    chart->addAxis(axisLeft, Qt::AlignLeft);
    for (QXYSeries* s : {static_cast<QXYSeries*>(line), static_cast<QXYSeries*>(marks)}) {
        s->attachAxis(axisBottom);
        s->attachAxis(axisLeft);
    }
    // Attaching empty series moves the axes to a range of their own: the empty scale again.
    for (QCategoryAxis* a : {axisBottom, axisLeft}) setAxisScale(a, 0, 0, 0, 0, 0);
    setChart(chart);
    // After the layout that moved the plot area, as the real-time charts do (MonitorChartViews).
    connect(chart, &QChart::plotAreaChanged, this, [this] { fitAxes(); }, Qt::QueuedConnection);
}

void HistoryLineChart::fitAxes()
{
    // Cells or records from 1 (a single one still on a range); values from 0, where all zeros
    // leave the empty scale. Steps widened where the labels would not fit.
    if (!shown_) return;
    const HistoryChart& c = *shown_;
    const QRectF plot = chart()->plotArea();
    // At least 2, so that a single cell or record still gets an axis from 1 to 2 and not one of no
    // length.
    const double right = std::max(2.0, c.bottomMax);
    // About 25 labels at most: 108 cells give ceil(4.32) = 5 as the step, 20 cells give 1.
    // fittedStep gets this as the wish, with the plot width to fit it into.
    const double across = std::max(1.0, std::ceil(c.bottomMax / 25));
    setAxisScale(axisBottom, 1, right, 1, fittedStep(axisBottom, 1, right, across, 0, plot.width(), Qt::Horizontal), 0);
    // Without an increment of its own the value axis is cut into four: a maximum of 2 gives steps
    // of 0.5.
    const double up = c.leftIncrement > 0 ? c.leftIncrement : c.leftMax / 4;
    setAxisScale(axisLeft, 0, c.leftMax, 0, fittedStep(axisLeft, 0, c.leftMax, up, 0, plot.height(), Qt::Vertical), 0);
}

void HistoryLineChart::draw(const HistoryChart& c)
{
    // Kept before fitAxes runs, which reads its scale from here, both now and at later changes of
    // the plot area.
    shown_ = c;
    line->clear();
    marks->clear();
    for (const auto& [x, y] : c.points) {
        // Line and marks get the same points; pointAt searches the marks only.
        line->append(x, y);
        marks->append(x, y);
    }
    fitAxes();
}

QPointF HistoryLineChart::positionOf(std::pair<double, double> p) const
{
    // Mapped through the marks, like the distances in pointAt, so that a position from here leads
    // back to its point.
    return chart()->mapToPosition(QPointF(p.first, p.second), marks);
}

std::optional<std::pair<double, double>> HistoryLineChart::pointAt(QPointF pos) const
{
    // The distance is measured on the screen and not in chart values, so the reach is the same on
    // both axes whatever their scales.
    const QPointF scene = mapToScene(pos.toPoint());
    std::optional<std::pair<double, double>> best;
    double bestDist = kHitPixels;
    for (const QPointF& p : marks->points()) {
        const QPointF at = chart()->mapToPosition(p, marks);
        const double d = std::hypot(at.x() - scene.x(), at.y() - scene.y());
        // bestDist shrinks with each hit, so the nearest mark wins; of two equally near, the later
        // one.
        if (d <= bestDist) {
            bestDist = d;
            best = std::pair{p.x(), p.y()};
        }
    }
    return best;
}

void HistoryLineChart::mouseMoveEvent(QMouseEvent* e)
{
    QChartView::mouseMoveEvent(e);
    // The base class handles the event first; the position is passed on in the coordinates of the
    // view, as pointAt expects.
    emit mouseMoved(e->position());
}

TfrmSingleRSTHistory::TfrmSingleRSTHistory(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link,
                                           QWidget* parent)
    : THistoryWindow(LogKind::Rst, group, std::move(link), parent)
{
    setObjectName("frmSingleRSTHistory");
    resize(1000, 680);
}

QWidget* TfrmSingleRSTHistory::buildLower()
{
    auto* split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    // The splitter takes the cell grid over as its left pane, with the charts on the right.
    split->addWidget(detailGrid);
    auto* panel = new QWidget;
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(2, 0, 0, 0);
    pnlLineState = new QWidget(panel);
    pnlLineState->setObjectName("pnlLineState");
    auto* strip = new QHBoxLayout(pnlLineState);
    strip->setContentsMargins(0, 0, 0, 0);
    btnHorizLine = namedButton(QStringLiteral("横向曲线"), "btnHorizLine", pnlLineState);
    btnVerticLine = namedButton(QStringLiteral("纵向曲线"), "btnVerticLine", pnlLineState);
    lblCurrentBatID = namedLabel(QStringLiteral("电池编号:"), "lblCurrentBatID", pnlLineState);
    lblCurrentBatID->setMinimumWidth(220);
    lblCurrentValue = namedLabel(QStringLiteral("内阻："), "lblCurrentValue", pnlLineState);
    lblCurrentValue->setMinimumWidth(120);
    strip->addWidget(btnHorizLine);
    strip->addWidget(btnVerticLine);
    strip->addWidget(lblCurrentBatID);
    strip->addWidget(lblCurrentValue);
    strip->addStretch(1);
    v->addWidget(pnlLineState);
    pgcSigleRSTHistoryCht = new QStackedWidget(panel);
    pgcSigleRSTHistoryCht->setObjectName("pgcSigleRSTHistoryCht");
    chtHorizLine = new HistoryLineChart;
    chtHorizLine->setObjectName("chtHorizLine");
    chtVerticLine = new HistoryLineChart;
    chtVerticLine->setObjectName("chtVerticLine");
    pgcSigleRSTHistoryCht->addWidget(chtHorizLine);
    pgcSigleRSTHistoryCht->addWidget(chtVerticLine);
    v->addWidget(pgcSigleRSTHistoryCht, 1);
    split->addWidget(panel);
    split->setSizes({260, 700});

    connect(btnHorizLine, &QPushButton::clicked, this, &TfrmSingleRSTHistory::btnHorizLineClick);
    connect(btnVerticLine, &QPushButton::clicked, this, &TfrmSingleRSTHistory::btnVerticLineClick);
    connect(chtHorizLine, &HistoryLineChart::mouseMoved, this, &TfrmSingleRSTHistory::chtHorizLineMouseMove);
    connect(chtVerticLine, &HistoryLineChart::mouseMoved, this, &TfrmSingleRSTHistory::chtVerticLineMouseMove);
    // Returned without a parent: the caller has to place it.
    return split;
}

void TfrmSingleRSTHistory::presented()
{
    // The charts are null until buildLower has run.
    if (!chtHorizLine) return;
    chtHorizLine->draw(view_.horizontalChart());
    chtVerticLine->draw(view_.verticalChart());
    // The cell grid answers clicks once there is something to chart.
    if (!cellClickHooked_) {
        // Connected once only: a second connection would handle each click twice.
        cellClickHooked_ = true;
        connect(detailGrid, &HistoryGridView::rowClicked, this, &TfrmSingleRSTHistory::StringGrid2Click);
    }
}

void TfrmSingleRSTHistory::rowChanged()
{
    // Another record changes the curve over the cells; the curve of the chosen cell over the
    // records stays as it is.
    if (chtHorizLine) chtHorizLine->draw(view_.horizontalChart());
}

void TfrmSingleRSTHistory::StringGrid2Click(int row)
{
    // A row that view_ does not accept as a cell leaves the vertical chart alone.
    if (view_.selectCell(row) && chtVerticLine) chtVerticLine->draw(view_.verticalChart());
}

void TfrmSingleRSTHistory::setLabels(const std::pair<std::string, std::string>& texts)
{
    lblCurrentBatID->setText(QString::fromStdString(texts.first));
    lblCurrentValue->setText(QString::fromStdString(texts.second));
}

void TfrmSingleRSTHistory::btnHorizLineClick()
{
    pgcSigleRSTHistoryCht->setCurrentWidget(chtHorizLine);
    // Back to bare captions: the read-out of the other chart names a different quantity in its
    // first label.
    setLabels({"电池编号:", "内阻:"});
}

void TfrmSingleRSTHistory::btnVerticLineClick()
{
    pgcSigleRSTHistoryCht->setCurrentWidget(chtVerticLine);
    setLabels({"时间:", "内阻:"});
}

void TfrmSingleRSTHistory::chtHorizLineMouseMove(QPointF pos)
{
    // pointAt may find nothing; the empty result is passed on too, and view_ decides the texts for
    // it.
    setLabels(view_.horizontalReadOut(chtHorizLine->pointAt(pos)));
}

void TfrmSingleRSTHistory::chtVerticLineMouseMove(QPointF pos)
{
    setLabels(view_.verticalReadOut(chtVerticLine->pointAt(pos)));
}

}  // namespace bm
