#pragma once
// The three charts of the real-time window on Qt Charts, drawn from the chart models, with
// the point under the mouse found for the read-out.
#include <QChartView>
#include <optional>

#include "MonitorCharts.h"

class QLineSeries;
class QBarSeries;
class QBarSet;
class QCategoryAxis;

namespace bm {

// A chart view that reports where the mouse is, in the chart's pixels.
class MonitorChartView : public QChartView {
    Q_OBJECT
public:
    explicit MonitorChartView(QWidget* parent = nullptr);

signals:
    void mouseMoved(QPointF pos);

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    // The axes keep the steps they were given, widened (× 2, 2.5, 2 ...) only where their labels
    // would overlap: Qt Charts elides overlapping labels where other charts skip them. The labels
    // are ours (platform/AxisTicks.h), with `decimals` decimals.
    virtual void spaceLabels() = 0;
    void fitTicks(QCategoryAxis* axis, const AxisRange& r, int decimals, Qt::Orientation o);
};

class TrendChartView : public MonitorChartView {
    Q_OBJECT
public:
    explicit TrendChartView(QWidget* parent = nullptr);
    void draw(const TrendChart& c);
    // The series point under pos (current tested last, so it wins).
    std::optional<std::pair<TrendSeries, QPointF>> pointAt(QPointF pos) const;

    QLineSeries* lnsrsGroupVol;
    QLineSeries* lnsrsCurrent;
    QCategoryAxis* axisBottom;
    QCategoryAxis* axisLeft;
    QCategoryAxis* axisRight;

protected:
    void spaceLabels() override;

private:
    TrendChart shown_;
    int timeStep_ = 0;  // half hours between time labels
};

class BarChartView : public MonitorChartView {
    Q_OBJECT
public:
    BarChartView(bool limitLines, int leftDecimals, QWidget* parent = nullptr);
    void draw(const BarChart& c);
    std::optional<Bar> barAt(QPointF pos) const;
    const BarChart& shown() const { return shown_; }

    QBarSeries* bars;
    QBarSet* barSet;
    QLineSeries* lineMax = nullptr;
    QLineSeries* lineMin = nullptr;
    QCategoryAxis* axisBottom;
    QCategoryAxis* axisLeft;

protected:
    void spaceLabels() override;

private:
    int leftDecimals_;
    BarChart shown_;
};

}  // namespace bm
