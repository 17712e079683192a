#pragma once
// "单体内阻历史记录": the resistance log of the current group, its records by time, the cells
// of the chosen record, and two line charts: the record over the cells ("横向曲线") and the
// chosen cell over the records ("纵向曲线"), each with a read-out of the point under the mouse.
#include <QChartView>

#include <optional>

#include "history/HistoryWindow.h"

class QLineSeries;
class QScatterSeries;
class QStackedWidget;
class QCategoryAxis;

namespace bm {

// One line chart: a red line with small green square marks on fixed axes.
class HistoryLineChart : public QChartView {
    Q_OBJECT
public:
    explicit HistoryLineChart(QWidget* parent = nullptr);
    void draw(const HistoryChart& c);
    // The point under pos (chart pixels), if any.
    std::optional<std::pair<double, double>> pointAt(QPointF pos) const;
    QPointF positionOf(std::pair<double, double> point) const;

    QLineSeries* line;
    QScatterSeries* marks;
    QCategoryAxis* axisBottom;  // labels of our own (platform/ChartAxis.h)
    QCategoryAxis* axisLeft;

signals:
    void mouseMoved(QPointF pos);

protected:
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void fitAxes();
    std::optional<HistoryChart> shown_;  // nothing drawn yet: the empty scale
};

class TfrmSingleRSTHistory : public THistoryWindow {
    Q_OBJECT
public:
    explicit TfrmSingleRSTHistory(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link = {},
                                  QWidget* parent = nullptr);

    void StringGrid2Click(int row);
    void btnHorizLineClick();
    void btnVerticLineClick();
    void chtHorizLineMouseMove(QPointF pos);
    void chtVerticLineMouseMove(QPointF pos);

    QWidget* pnlLineState = nullptr;
    QPushButton* btnHorizLine = nullptr;
    QPushButton* btnVerticLine = nullptr;
    QLabel* lblCurrentBatID = nullptr;
    QLabel* lblCurrentValue = nullptr;
    QStackedWidget* pgcSigleRSTHistoryCht = nullptr;
    HistoryLineChart* chtHorizLine = nullptr;
    HistoryLineChart* chtVerticLine = nullptr;

protected:
    QWidget* buildLower() override;
    void presented() override;
    void rowChanged() override;

private:
    void setLabels(const std::pair<std::string, std::string>& texts);
    bool cellClickHooked_ = false;
};

}  // namespace bm
