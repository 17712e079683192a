#pragma once
// The three charts of the real-time window as data: points, colours and axis ranges, and the
// read-out texts for a point under the mouse.
#include <optional>
#include <string>
#include <vector>

#include "realtime/RealtimeReading.h"

namespace bm {

struct AxisRange {
    double min = 0;
    double max = 0;
    double increment = 0;
};

struct ChartPoint {
    double x = 0;
    double y = 0;
};

struct TrendChart {
    std::vector<ChartPoint> voltage;  // x: time of day as a fraction of a day; y: V
    std::vector<ChartPoint> current;  // y: A
    AxisRange left;
    AxisRange right;
};

struct Bar {
    int cell = 0;  // x
    double value = 0;
    bool alarm = false;  // red, else green
};

struct BarChart {
    std::vector<Bar> bars;
    AxisRange left;
    AxisRange bottom;
    bool fillsPage = true;  // else half the screen wide
    std::vector<ChartPoint> upper;  // limit lines (voltage chart only)
    std::vector<ChartPoint> lower;
};

// The time axis: a whole day in steps of 30 minutes, labelled "h:mm".
inline constexpr double kDayEnd = 0.999988425925926;
inline constexpr double kHalfHour = 0.0208333333333333;

// Nothing when the reading has no trend records (the chart then stays as it was).
std::optional<TrendChart> groupTrendChart(const RealtimeReading& r);
BarChart cellVoltageChart(const RealtimeReading& r);
BarChart cellResistanceChart(const RealtimeReading& r);

// "h:mm" of a day fraction, as the time axis labels it.
std::string timeAxisLabel(double dayFraction);

// The read-out labels above the charts.
struct ReadOut {
    std::string id;     // lblCurrentBatID
    std::string value;  // lblCurrentValue
};
enum class TrendSeries { Voltage, Current };
ReadOut trendReadOut(std::optional<TrendSeries> on, double x, double y, const std::string& lastValuePrefix);
ReadOut voltageBarReadOut(std::optional<Bar> on);
ReadOut resistanceBarReadOut(std::optional<Bar> on);
// The long time ("hh:mm:ss") of a day fraction.
std::string dayTimeText(double dayFraction);

}  // namespace bm
