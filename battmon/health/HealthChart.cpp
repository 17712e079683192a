/*
 * Turns one cell's health figures and its group's resistance readings into ready-to-draw line
 * points, axis limits and a caption. healthChartOf first picks the cell's own readings, then fixes
 * the time axis, adds the levels and the fitted line, and last sizes the value axis from the
 * values gathered on the way. The time axis has to come before the levels, which run to its end.
 * groupResistanceReadings supplies the readings from the history store, and a failure there is
 * handed on with its error.
 */
#include "health/HealthChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "store/HistoryStore.h"

namespace bm::health {

namespace {

QDateTime startOf(const QDate& d) { return QDateTime(d, QTime(0, 0)); }

std::string figure(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::string dateText(const QDate& d) { return d.toString("yyyy-MM-dd").toStdString(); }

// 1, 2 or 5 times a power of ten, at least `rough`.
double niceStep(double rough)
{
    // Written as a negation so that NaN ends here too, as zero and negative values do; log10 has
    // no use for any of them.
    if (!(rough > 0)) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // For 13 the power is 10: 10 is too small, so 20 is taken. For 70 even 50 falls short, and the
    // line after the loop gives 100.
    for (double f : {1.0, 2.0, 5.0})
        if (f * power >= rough) return f * power;
    return 10 * power;
}

std::string captionOf(const GroupHealth& g, const CellHealth& c)
{
    std::string s = g.station + " " + g.group + " 第" + std::to_string(c.cell) + "节 内阻(uΩ)";
    if (c.baseline) {
        s += "   基准 " + figure("%.1f", *c.baseline);
        if (c.baselineFrom.isValid()) s += " (自" + dateText(c.baselineFrom) + ")";
    } else {
        s += "   尚无基准";
    }
    if (c.last) s += "   最新 " + figure("%.1f", *c.last);
    if (c.slopePctPerMonth) s += "   斜率 " + figure("%+.2f", *c.slopePctPerMonth) + "%/月";
    if (c.forecast.isValid()) s += "   预计 " + dateText(c.forecast) + " 达到告警";
    return s;
}

std::vector<TrendPoint> level(const QDateTime& from, const QDateTime& to, double v) { return {{from, v}, {to, v}}; }

}  // namespace

HealthChart healthChartOf(const GroupHealth& group, const CellHealth& cell, const std::vector<CellReading>& readings,
                          const HealthSettings& settings)
{
    HealthChart c;
    c.caption = captionOf(group, cell);
    // A cell number of 0 wraps to a huge index here; the loop tests the number before it uses the
    // index.
    const auto at = static_cast<std::size_t>(cell.cell - 1);
    for (const auto& r : readings)
        if (cell.cell >= 1 && at < r.values.size() && r.values[at] > 0) c.readings.push_back({r.time, r.values[at]});
    // Without readings only the caption is filled: the axis times stay invalid, so a caller has to
    // ask empty() first.
    if (c.readings.empty()) {
        c.caption += "   无内阻读数";
        return c;
    }

    // Takes the readings to be in time order, oldest first; nothing here sorts them.
    const QDateTime first = c.readings.front().time;
    const QDateTime last = c.readings.back().time;
    c.from = first;
    c.to = last;
    // A forecast is drawn only with the line it comes from, since its value is worked out along
    // that line.
    const QDateTime forecastAt = cell.forecast.isValid() && cell.trend ? startOf(cell.forecast) : QDateTime();
    if (forecastAt.isValid()) {
        // Readings spanning 30 days let the axis run up to 180 days past the newest; readings
        // spanning 400 days, up to 400.
        const qint64 shown = std::max<qint64>(kForecastShownDays, first.daysTo(last));
        // The forecast is a midnight and can lie before the newest reading of the same day; the
        // outer max keeps that reading on the axis.
        c.to = std::max(c.to, std::min(forecastAt, last.addDays(shown)));
    }
    if (!(c.from < c.to)) {  // one day of readings: half a day either side
        c.from = c.from.addSecs(-12 * 3600);
        c.to = c.to.addSecs(12 * 3600);
    }

    std::vector<double> shown;
    for (const auto& p : c.readings) shown.push_back(p.value);
    if (cell.baseline) {
        const double b = *cell.baseline;
        QDateTime start = first;
        // The levels start at the baseline date, or at the first reading when the date is earlier.
        // clamp needs first not after c.to, which holds because the end has only been moved later.
        if (cell.baselineFrom.isValid()) start = std::clamp(startOf(cell.baselineFrom), first, c.to);
        c.baseline = level(start, c.to, b);
        c.watch = level(start, c.to, b * (1 + settings.rstWatchPct / 100));
        c.alarm = level(start, c.to, b * (1 + settings.rstAlarmPct / 100));
        shown.insert(shown.end(), {c.baseline[0].value, c.watch[0].value, c.alarm[0].value});
    }
    if (cell.trend) {
        const TrendLine& t = *cell.trend;
        c.fit = {{startOf(t.from), t.fromValue}, {startOf(t.to), t.toValue}};
        shown.insert(shown.end(), {t.fromValue, t.toValue});
        if (forecastAt.isValid()) {
            // Carries the line on from midnight of its newest day: 240 µΩ rising 0.5 a day gives
            // 245 ten days later.
            const auto valueAt = [&t](const QDateTime& when) {
                return t.toValue + t.slopePerDay * static_cast<double>(startOf(t.to).secsTo(when)) / 86400.0;
            };
            // Starts at the last point of the fit so that the two lines join. The end keeps its
            // true day even when the axis stops before it.
            c.forecast = {c.fit.back(), {forecastAt, valueAt(forecastAt)}};
            c.forecastMark = {c.forecast.back()};
            // Of a line that runs off the axis, the part shown.
            shown.push_back(valueAt(std::min(forecastAt, c.to)));
        }
    }

    const auto [lo, hi] = std::minmax_element(shown.begin(), shown.end());
    // When all values are equal, a tenth of the value, at least 1, stands in for the span, so the
    // step cannot become 0.
    const double span = *hi - *lo > 0 ? *hi - *lo : std::max(1.0, std::abs(*hi) * 0.1);
    // Values from 200 to 300 give a step of 20; with the 5 % margin, 195 goes down to 180 and 305
    // up to 320.
    const double step = niceStep(span / 5);
    c.low = std::max(0.0, std::floor((*lo - span * 0.05) / step) * step);
    c.high = std::ceil((*hi + span * 0.05) / step) * step;
    c.step = step;
    return c;
}

store::StoreResult<std::vector<CellReading>> groupResistanceReadings(const std::filesystem::path& file, int tsId,
                                                                     int groupId)
{
    using R = store::StoreResult<std::vector<CellReading>>;
    store::HistoryStore history;
    if (auto st = history.open(file); !st) return R::failure(st.error);
    auto got = history.extract(store::HistoryKind::Rst, tsId, groupId, QDate(), QDate(), readingPaths(false));
    if (!got) return R::failure(got.error);
    std::vector<CellReading> out;
    out.reserve(got.value.size());
    // A record without its values is said by the analysis; the chart leaves it out.
    for (const auto& r : got.value)
        if (auto reading = cellReadingOf(r.time, r.members)) out.push_back(std::move(*reading));
    return R::success(std::move(out));
}

}  // namespace bm::health
