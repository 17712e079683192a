/*
 * Turns a reading into plain chart data, with axis ranges, and formats the read-out texts for a
 * hovered point or bar. Raw words are scaled to display units here, so the points and the axis
 * ranges agree. The bar charts share one frame, while the trend chart derives each vertical axis
 * from the smallest and largest value found. Nothing here keeps state: each function works from
 * its arguments alone.
 */
#include "MonitorCharts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "realtime/RealtimeText.h"

namespace bm {

namespace {

// d = spread / 100 beyond both ends; a range under 10 is moved out by 5 more and split in ten.
AxisRange trendAxis(double lowTenths, double highTenths)
{
    // Limits come in tenths, so a hundredth of their spread is a tenth of it in display units.
    // 2200 to 2400 gives d = 2 and an axis from 218 to 242 in steps of 2. Equal limits of 535 give
    // d = 0, and the widening below makes that 48.5 to 58.5 in steps of 1, so the increment does
    // not stay zero.
    const double d = (highTenths - lowTenths) / 100.0;
    AxisRange a{lowTenths / 10.0 - d, highTenths / 10.0 + d, d};
    if (a.max - a.min < 10) {
        a.max += 5;
        a.min -= 5;
        a.increment = (a.max - a.min) / 10;
    }
    return a;
}

double dayFraction(const TrendRecord& rec) { return rec.secondOfDay() / 86400.0; }

// A bar chart's axes: the value axis from 0 with ten steps of a tenth of the top value beyond it.
BarChart barsFrame(int cells, double top)
{
    BarChart c;
    // A top of 2.4 gives an axis up to 2.64 in steps of 0.24.
    c.left = {0, top + top / 10, top / 10};
    // A chart of zeros still needs an axis that is a range.
    if (c.left.max <= 0) c.left = {0, 1, 0.1};
    // Cells stand at 1 to cells, so the axis leaves one free place at either end.
    c.bottom = {0, static_cast<double>(cells + 1), 1};
    c.fillsPage = cells >= 50;
    return c;
}

}  // namespace

std::optional<TrendChart> groupTrendChart(const RealtimeReading& r)
{
    // Also keeps the starting values of the minima and maxima below from ever becoming an axis.
    if (r.trend.empty()) return std::nullopt;
    TrendChart c;
    int vmin = 0xFFFF, vmax = 0, imin = 0x7FFF, imax = -0x7FFF;
    for (const auto& rec : r.trend) {
        const double x = dayFraction(rec);
        // Rounded once to whole tenths, which then serve both the point and the axis limits: 12.34
        // A counts as 123 and is drawn at 12.3.
        const int tenthsAmps = static_cast<int>(std::lround(rec.current() * 10));
        c.voltage.push_back({x, rec.voltage()});
        c.current.push_back({x, tenthsAmps / 10.0});
        vmin = std::min<int>(vmin, rec.words[3]);
        vmax = std::max<int>(vmax, rec.words[3]);
        imin = std::min(imin, tenthsAmps);
        imax = std::max(imax, tenthsAmps);
    }
    c.left = trendAxis(vmin, vmax);
    c.right = trendAxis(imin, imax);
    // Points ordered by time of day, as the chart draws them.
    auto byX = [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; };
    // Stable, so records with the same time of day keep the order of the reading.
    std::stable_sort(c.voltage.begin(), c.voltage.end(), byX);
    std::stable_sort(c.current.begin(), c.current.end(), byX);
    return c;
}

BarChart cellVoltageChart(const RealtimeReading& r)
{
    const int n = r.counts.N;
    int highest = 0;
    // Stops at the cell count or at the values present, whichever is less; the axis still covers
    // the full count.
    for (int k = 0; k < n && k < static_cast<int>(r.cellVoltages.size()); ++k)
        highest = std::max<int>(highest, r.cellVoltages[static_cast<std::size_t>(k)]);
    // The upper limit takes part in the maximum so that its line stays inside the axis even when
    // every cell is below it.
    const double m = std::max<int>(highest, r.voltageLimits[0]);
    BarChart c = barsFrame(n, m / 1000);
    for (int k = 0; k < n && k < static_cast<int>(r.cellVoltages.size()); ++k)
        c.bars.push_back({k + 1, r.cellVoltages[static_cast<std::size_t>(k)] / 1000.0, r.voltageAlarm(static_cast<std::size_t>(k))});
    // The limit lines run from 0 to n + 1, the whole width of the bottom axis and not just from
    // bar to bar.
    for (int x = 0; x <= n + 1; ++x) {
        c.upper.push_back({static_cast<double>(x), r.voltageLimits[0] / 1000.0});
        c.lower.push_back({static_cast<double>(x), r.voltageLimits[1] / 1000.0});
    }
    return c;
}

BarChart cellResistanceChart(const RealtimeReading& r)
{
    const int n = r.counts.N;
    int highest = 0;
    for (int k = 0; k < n && k < static_cast<int>(r.cellResistances.size()); ++k)
        highest = std::max<int>(highest, r.cellResistances[static_cast<std::size_t>(k)]);
    // There are no limits to include here; if all values are zero, barsFrame supplies a 0 to 1
    // axis.
    BarChart c = barsFrame(n, highest);
    for (int k = 0; k < n && k < static_cast<int>(r.cellResistances.size()); ++k)
        c.bars.push_back({k + 1, static_cast<double>(r.cellResistances[static_cast<std::size_t>(k)]),
                          r.resistanceAlarm(static_cast<std::size_t>(k))});
    return c;
}

std::string timeAxisLabel(double dayFraction)
{
    // The remainder wraps a time that rounds up to a full day: kDayEnd gives 1440 minutes, shown
    // as 0:00 and not 24:00.
    const int minutes = static_cast<int>(std::lround(dayFraction * 1440)) % 1440;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d:%.2d", minutes / 60, minutes % 60);
    return buf;
}

std::string dayTimeText(double dayFraction)
{
    // Rounding recovers the whole second from the fraction: kDayEnd gives 86399, which splits into
    // 23, 59 and 59.
    const int s = static_cast<int>(std::lround(dayFraction * 86400));
    DeviceStamp t;
    t.hour = s / 3600;
    t.minute = s / 60 % 60;
    t.second = s % 60;
    return stampTimeText(t);
}

ReadOut trendReadOut(std::optional<TrendSeries> on, double x, double y, const std::string& lastValuePrefix)
{
    // Off any point, the time label loses its value and the second label shows whatever prefix the
    // caller passed.
    if (!on) return {"时间:", lastValuePrefix};
    const std::string time = "时间:" + dayTimeText(x);
    if (*on == TrendSeries::Current) return {time, "电流:" + shortestText(y) + "A"};
    return {time, "组压:" + shortestText(y) + "V"};
}

ReadOut voltageBarReadOut(std::optional<Bar> on)
{
    if (!on) return {"电池编号:", "电压:"};
    return {"电池编号:" + std::to_string(on->cell), "电压:" + shortestText(on->value) + "V"};
}

ReadOut resistanceBarReadOut(std::optional<Bar> on)
{
    if (!on) return {"电池编号:", "内阻:"};
    return {"电池编号:" + std::to_string(on->cell), "内阻:" + shortestText(on->value) + "uΩ"};
}

}  // namespace bm
