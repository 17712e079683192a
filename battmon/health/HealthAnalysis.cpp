/*
 * Keeps a running health picture of each battery group and turns it into a report on demand.
 * setGroup must come first, since readings for an unknown group are refused; the add methods then
 * take readings in rising time order, each kind with its own clock. Resistance builds a baseline
 * and a trend per cell, while voltage and temperature feed runs that count consecutive readings
 * over a limit. Ambient temperature is shared state: resistance and voltage readings bring it, and
 * temperature readings are judged against it. report() changes nothing and works out states,
 * reasons and forecasts anew at each call.
 */
#include "health/HealthAnalysis.h"

#include <algorithm>
#include <cmath>

namespace bm::health {

namespace {

// 30.4375 days, used to turn a slope per day into one per month.
constexpr double kDaysPerMonth = 365.25 / 12;
constexpr int kForecastHorizonDays = 36525;  // 100 years: a line that takes longer is flat in practice
constexpr std::size_t kFewestForMedian = 3;

// Deviations and rises are compared after rounding to a millionth, so that a value exactly at a
// threshold (1200 µΩ over 1000, 2.295 V over 2.245) is at it and not a rounding error off it.
double rounded(double v) { return std::round(v * 1e6) / 1e6; }

// Zero, negative, infinite and NaN values count as no reading.
bool isReading(double v) { return std::isfinite(v) && v > 0; }

// The median of `v` (reordered); v must not be empty.
double medianOf(std::vector<double>& v)
{
    const std::size_t mid = v.size() / 2;
    // Puts the middle element in place with nothing greater before it, so the lower middle of an
    // even count is the maximum of the front part. For 4, 1, 3, 2 the upper is 3, the lower 2 and
    // the median 2.5.
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    const double upper = v[mid];
    if (v.size() % 2) return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2;
}

int nominalVoltsOf(double medianVolts)
{
    // A median of 2.25 V gives 2, 6.75 V gives 6 and 13.5 V gives 12.
    if (medianVolts < 4) return 2;
    if (medianVolts < 9) return 6;
    return 12;
}

std::size_t indexOf(ReadingKind k) { return static_cast<std::size_t>(k); }

}  // namespace

QDate BaselineDates::of(int cell) const
{
    QDate d = group;
    // The later of the two dates wins, and an invalid one is ignored. A cell dated before its
    // group's date therefore follows the group.
    if (auto it = cells.find(cell); it != cells.end() && it->second.isValid() && (!d.isValid() || it->second > d))
        d = it->second;
    return d;
}

HealthAnalysis::HealthAnalysis(HealthSettings settings) : settings_(std::move(settings)) {}

bool HealthAnalysis::setGroup(const HealthGroupInfo& info, const BaselineDates& dates)
{
    auto [it, added] = groups_.try_emplace(info.key());
    Group& g = it->second;
    // Only a change of cell count, temperature count or dates starts the group over. New names or
    // a new rated capacity are taken over with the history kept.
    if (!added && g.info.cells == info.cells && g.info.temperatures == info.temperatures && g.dates == dates) {
        g.info = info;
        return false;
    }
    // Clears the clocks as well as the cells, so older readings are accepted again and the group
    // can be fed from the start.
    g = Group{};
    g.info = info;
    g.dates = dates;
    startCells(g);
    return true;
}

void HealthAnalysis::startCells(Group& g)
{
    g.cells.clear();
    g.cells.resize(static_cast<std::size_t>(std::max(0, g.info.cells)));
    g.cells.shrink_to_fit();
    for (std::size_t i = 0; i < g.cells.size(); ++i) {
        const QDate from = g.dates.of(static_cast<int>(i) + 1);
        // Kept as a Julian day; 0 means there is no start date and readings of any day count.
        g.cells[i].fromDay = from.isValid() ? static_cast<int>(from.toJulianDay()) : 0;
    }
    g.points.clear();
    // Sensors are separate points only when their number differs from the cells: 24 cells with 4
    // sensors get 4 points, while with 24 sensors each belongs to its cell. addTemperature and
    // reportOf tell the two cases apart by whether this list is empty.
    if (g.info.temperatures > 0 && g.info.temperatures != g.info.cells)
        g.points.resize(static_cast<std::size_t>(g.info.temperatures));
}

void HealthAnalysis::keepOnly(const std::vector<GroupKey>& groups)
{
    // A dropped group loses its baselines and trends; adding it again starts from nothing.
    std::erase_if(groups_, [&](const auto& entry) {
        return std::find(groups.begin(), groups.end(), entry.first) == groups.end();
    });
}

HealthAnalysis::Group* HealthAnalysis::find(GroupKey key)
{
    auto it = groups_.find(key);
    return it == groups_.end() ? nullptr : &it->second;
}

bool HealthAnalysis::fresh(Group& g, ReadingKind kind, const QDateTime& t)
{
    QDateTime& newest = g.newest[indexOf(kind)];
    // Equal times are refused too, so feeding the same reading twice can't lengthen a run or count
    // twice towards a baseline.
    if (!t.isValid() || (newest.isValid() && t <= newest)) return false;
    newest = t;
    return true;
}

QDateTime HealthAnalysis::newestFed(GroupKey key, ReadingKind kind) const
{
    auto it = groups_.find(key);
    return it == groups_.end() ? QDateTime() : it->second.newest[indexOf(kind)];
}

void HealthAnalysis::addCellResistance(Cell& c, int day, double value)
{
    c.last = value;
    c.lastDay = day;
    c.trend.add(day, value, settings_.trendDays);
    if (c.hasBaseline) return;
    // The baseline is the median of the first accepted readings and then stays fixed until
    // setGroup starts the group over. With baselineReadings at 3, the values 1010, 990 and 1000
    // give 1000.
    c.firsts.push_back(value);
    if (static_cast<int>(c.firsts.size()) < settings_.baselineReadings) return;
    c.baseline = medianOf(c.firsts);
    c.hasBaseline = true;
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<double>().swap(c.firsts);
}

bool HealthAnalysis::addResistance(GroupKey key, const QDateTime& t, std::span<const double> microOhm,
                                   std::optional<double> ambient)
{
    Group* g = find(key);
    if (!g || !fresh(*g, ReadingKind::Resistance, t)) return false;
    if (ambient) g->ambient = ambient;
    const int day = static_cast<int>(t.date().toJulianDay());
    // A shorter list leaves the remaining cells as they were, and surplus values are ignored.
    const std::size_t n = std::min(microOhm.size(), g->cells.size());
    for (std::size_t i = 0; i < n; ++i) {
        Cell& c = g->cells[i];
        // Readings before the cell's start day touch neither its last value, its trend nor its
        // baseline.
        if (!isReading(microOhm[i]) || (c.fromDay && day < c.fromDay)) continue;
        addCellResistance(c, day, microOhm[i]);
    }
    return true;
}

bool HealthAnalysis::addVoltage(GroupKey key, const QDateTime& t, std::span<const double> volts,
                                std::optional<double> ambient, std::optional<double> current)
{
    Group* g = find(key);
    if (!g || !fresh(*g, ReadingKind::Voltage, t)) return false;
    if (ambient) g->ambient = ambient;
    // The runs are left as they are, neither lengthened nor reset, though the time counts as fed
    // and the ambient value is kept.
    if (current && *current < 0) return true;  // discharging: no float reading
    const std::size_t n = std::min(volts.size(), g->cells.size());
    std::vector<double> valid;
    valid.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (isReading(volts[i])) valid.push_back(volts[i]);
    if (valid.size() < kFewestForMedian) return true;
    // medianOf reorders its input, hence the copy; `volts` must stay in cell order for the loop
    // below.
    const double median = medianOf(valid);
    g->nominalVolts = nominalVoltsOf(median);
    // The limit is set per 2 V and scales with the nominal voltage: a setting of 50 allows 50 mV
    // at 2 V and 300 mV at 12 V.
    const double limitMv = settings_.floatMvPer2V * g->nominalVolts / 2;
    for (std::size_t i = 0; i < n; ++i) {
        if (!isReading(volts[i])) continue;
        Cell& c = g->cells[i];
        const double offMv = rounded((volts[i] - median) * 1000);
        c.voltage = volts[i];
        c.floatRun.last = offMv;
        c.floatRun.known = true;
        // Deviations to either side count. One reading back within the limit sets the run to 0,
        // and the count stops growing at 65535.
        if (std::abs(offMv) > limitMv) {
            if (c.floatRun.count < 0xFFFF) ++c.floatRun.count;
        } else {
            c.floatRun.count = 0;
        }
    }
    return true;
}

bool HealthAnalysis::addTemperature(GroupKey key, const QDateTime& t, std::span<const double> celsius)
{
    Group* g = find(key);
    if (!g || !fresh(*g, ReadingKind::Temperature, t)) return false;
    // The reading's time is already taken by fresh(), so it is not judged later, even once an
    // ambient value arrives.
    if (!g->ambient) return true;  // nothing to judge against yet
    const bool perCell = g->points.empty();
    const std::size_t points = static_cast<std::size_t>(std::max(0, g->info.temperatures));
    // In the per-cell case the count is held to the cells as well, so that the index below stays
    // inside g->cells.
    const std::size_t n = std::min(celsius.size(), perCell ? std::min(points, g->cells.size()) : points);
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(celsius[i])) continue;
        const double rise = rounded(celsius[i] - *g->ambient);
        Run& run = perCell ? g->cells[i].hotRun : g->points[i];
        if (perCell) g->cells[i].temperature = celsius[i];
        run.last = rise;
        run.known = true;
        if (rise > settings_.tempRiseC) {
            if (run.count < 0xFFFF) ++run.count;
        } else {
            run.count = 0;
        }
    }
    return true;
}

bool HealthAnalysis::addCapacityTest(GroupKey key, const QDateTime& t, double ah)
{
    Group* g = find(key);
    // The value is checked before fresh(), so a value that is not finite does not move the clock
    // and a good one with the same time can still follow.
    if (!g || !std::isfinite(ah) || !fresh(*g, ReadingKind::Capacity, t)) return false;
    g->capacityAh = ah;
    return true;
}

CellHealth HealthAnalysis::cellReport(const Cell& c, int number, std::optional<double> median) const
{
    const HealthSettings& s = settings_;
    CellHealth h;
    h.cell = number;
    if (c.fromDay) h.baselineFrom = QDate::fromJulianDay(c.fromDay);
    // The state only goes up while reasons add up: a cell at Alarm for its resistance stays there
    // when a Watch for its voltage follows.
    auto raise = [&](HealthState st, std::string why) {
        h.state = std::max(h.state, st);
        h.reasons.push_back(std::move(why));
    };

    if (c.lastDay) {
        h.last = c.last;
        h.lastDate = QDate::fromJulianDay(c.lastDay);
    }
    if (c.hasBaseline) {
        h.baseline = c.baseline;
        if (h.last) {
            // With a baseline of 1000 and a last value of 1249 this gives 24.9. The alarm limit is
            // tested first, so a cell gets one resistance reason, not two.
            const double dev = rounded((*h.last - c.baseline) / c.baseline * 100);
            h.deviationPct = dev;
            if (dev >= s.rstAlarmPct) raise(HealthState::Alarm, rstOverBaselineText(dev));
            else if (dev >= s.rstWatchPct) raise(HealthState::Watch, rstOverBaselineText(dev));
        }
    } else if (h.last && median && *median > 0) {
        // Until a cell has its baseline it is compared with the median of the group's last values.
        // This can raise Watch at most, and only above the limit, whereas the baseline limits
        // already count when reached.
        const double dev = rounded((*h.last - *median) / *median * 100);
        h.deviationPct = dev;
        h.deviationOfMedian = true;
        if (dev > s.rstStringPct) raise(HealthState::Watch, rstOverMedianText(dev));
    }

    if (const auto fit = c.trend.fit()) {
        h.trend = TrendLine{QDate::fromJulianDay(fit->firstDay), QDate::fromJulianDay(fit->lastDay),
                            fit->valueAt(fit->firstDay), fit->valueAt(fit->lastDay), fit->slopePerDay,
                            fit->readings};
        if (c.hasBaseline) {
            // A rise of 1 µΩ a day on a baseline of 1000 is 0.1 % a day, or 3.04375 % a month.
            const double slope = rounded(fit->slopePerDay / c.baseline * 100 * kDaysPerMonth);
            h.slopePctPerMonth = slope;
            // A flat or falling line gets no forecast. Otherwise it is the day the line reaches
            // the alarm limit, if that lies within the horizon.
            if (slope > s.trendFlatPctPerMonth)
                if (auto day = fit->dayReaching(c.baseline * (1 + s.rstAlarmPct / 100), kForecastHorizonDays))
                    h.forecast = QDate::fromJulianDay(*day);
        }
    }

    if (c.floatRun.known) {
        h.voltage = c.voltage;
        h.voltageOffMv = c.floatRun.last;
        // The run must have reached floatReadings, so a single outlier raises nothing when that
        // setting is above 1.
        if (c.floatRun.count >= s.floatReadings) raise(HealthState::Watch, floatVoltageOffText(c.floatRun.last));
    }
    if (c.hotRun.known) {
        h.temperature = c.temperature;
        h.temperatureRise = c.hotRun.last;
        if (c.hotRun.count >= s.tempReadings) raise(HealthState::Watch, temperatureRiseText(c.hotRun.last));
    }
    return h;
}

GroupHealth HealthAnalysis::reportOf(const Group& g) const
{
    const HealthSettings& s = settings_;
    GroupHealth r;
    r.tsId = g.info.tsId;
    r.groupId = g.info.groupId;
    r.station = g.info.station;
    r.group = g.info.group;
    r.nominalVolts = g.nominalVolts;

    std::optional<double> median;
    {
        std::vector<double> lasts;
        lasts.reserve(g.cells.size());
        for (const Cell& c : g.cells)
            if (c.lastDay) lasts.push_back(c.last);
        // With fewer than three cells read there is no median, and cells without a baseline are
        // then not judged by resistance.
        if (lasts.size() >= kFewestForMedian) median = medianOf(lasts);
    }
    r.cells.reserve(g.cells.size());
    for (std::size_t i = 0; i < g.cells.size(); ++i)
        r.cells.push_back(cellReport(g.cells[i], static_cast<int>(i) + 1, median));
    // Cell numbers are assigned before this sort; afterwards a position in r.cells no longer tells
    // the cell.
    std::sort(r.cells.begin(), r.cells.end(), weakerCell);
    for (const auto& c : r.cells)
        if (c.hasData()) {
            r.worstCell = c.cell;
            break;
        }

    auto raise = [&](HealthState st, std::string why) {
        r.ownState = std::max(r.ownState, st);
        r.reasons.push_back(std::move(why));
    };
    // The rated capacity is the divisor, so a group without one gets no percentage and no capacity
    // finding.
    if (g.capacityAh && g.info.ratedAh > 0) {
        const double pct = rounded(*g.capacityAh / g.info.ratedAh * 100);
        r.capacityPct = pct;
        // addCapacityTest sets the value and this clock together, so the date belongs to the value
        // shown.
        r.capacityDate = g.newest[indexOf(ReadingKind::Capacity)].date();
        if (pct < s.capAlarmPct) raise(HealthState::Alarm, capacityText(pct, true));
        else if (pct < s.capWatchPct) raise(HealthState::Watch, capacityText(pct, false));
    }
    // A separate sensor can't be tied to a cell, so its finding counts as the group's own.
    for (std::size_t i = 0; i < g.points.size(); ++i)
        if (g.points[i].count >= s.tempReadings)
            raise(HealthState::Watch, pointTemperatureRiseText(static_cast<int>(i) + 1, g.points[i].last));

    r.state = r.ownState;
    // Looking at the first cell alone relies on weakerCell having sorted the most severe state to
    // the front.
    if (!r.cells.empty()) r.state = std::max(r.state, r.cells.front().state);
    return r;
}

HealthReport HealthAnalysis::report() const
{
    HealthReport rep;
    rep.groups.reserve(groups_.size());
    for (const auto& [key, g] : groups_) rep.groups.push_back(reportOf(g));
    std::sort(rep.groups.begin(), rep.groups.end(), weakerGroup);
    return rep;
}

std::optional<GroupHealth> HealthAnalysis::groupReport(GroupKey key) const
{
    auto it = groups_.find(key);
    if (it == groups_.end()) return std::nullopt;
    return reportOf(it->second);
}

std::size_t HealthAnalysis::heapBytes() const
{
    std::size_t n = 0;
    for (const auto& [key, g] : groups_) {
        // Capacities are counted rather than sizes, as they are what is allocated. Map nodes and
        // name strings are left out.
        n += g.cells.capacity() * sizeof(Cell) + g.points.capacity() * sizeof(Run);
        for (const Cell& c : g.cells) n += c.trend.heapBytes() + c.firsts.capacity() * sizeof(double);
    }
    return n;
}

}  // namespace bm::health
