#pragma once
// A cell's resistance trend on a time axis: the readings, the baseline with its 关注 and 告警
// levels, the fitted line and its forecast up to the mark where it reaches 告警.
#include <QChartView>
#include <optional>

#include "health/HealthChart.h"

class QCategoryAxis;
class QDateTimeAxis;
class QLineSeries;
class QScatterSeries;

namespace bm::health {

class HealthTrendChart : public QChartView {
    Q_OBJECT
public:
    explicit HealthTrendChart(QWidget* parent = nullptr);

    void draw(const HealthChart& c);
    // Nothing drawn: the empty scale.
    void clear();

    QLineSeries* srsReadings;
    QLineSeries* srsBaseline;
    QLineSeries* srsWatch;
    QLineSeries* srsAlarm;
    QLineSeries* srsFit;
    QLineSeries* srsForecast;
    QScatterSeries* srsForecastMark;
    QDateTimeAxis* axisBottom;
    QCategoryAxis* axisLeft;  // labels of our own (platform/ChartAxis.h)

private:
    void fitAxes();
    std::optional<HealthChart> shown_;
};

}  // namespace bm::health
