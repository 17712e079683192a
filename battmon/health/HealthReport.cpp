/*
 * Puts cells and groups in order of weakness and words the findings shown for them. The three
 * public comparisons share the same small helpers, which answer -1, 0 or 1, so that a tie passes
 * on to the next criterion. Station, group and cell numbers settle what is still level, which
 * keeps the order the same from run to run. The text functions only format the figure they are
 * given; judging it against limits is left to the caller.
 */
#include "health/HealthReport.h"

#include <cstdio>

namespace bm::health {

namespace {

std::string formatted(const char* format, double v)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// -1 when a comes first, 1 when b does, 0 when they tie: the soonest forecast, none last.
int byForecast(const QDate& a, const QDate& b)
{
    // A valid date goes before a missing one; two missing dates tie and leave the choice to the
    // deviation.
    if (a.isValid() != b.isValid()) return a.isValid() ? -1 : 1;
    if (a.isValid() && a != b) return a < b ? -1 : 1;
    return 0;
}

// The largest deviation first, none last.
int byDeviation(const std::optional<double>& a, const std::optional<double>& b)
{
    if (a.has_value() != b.has_value()) return a ? -1 : 1;
    // Compares signed values, not distances from zero: +1 % comes before -5 %.
    if (a && *a != *b) return *a > *b ? -1 : 1;
    return 0;
}

// States, forecasts and deviations of two cells; 0 when all tie.
int compareCells(const CellHealth& a, const CellHealth& b)
{
    // Relies on the numeric order of HealthState, where a worse state has the higher value.
    if (a.state != b.state) return a.state > b.state ? -1 : 1;
    if (int c = byForecast(a.forecast, b.forecast)) return c;
    return byDeviation(a.deviationPct, b.deviationPct);
}

}  // namespace

const char* healthStateText(HealthState s)
{
    switch (s) {
    case HealthState::Normal: return "正常";
    case HealthState::Watch: return "关注";
    case HealthState::Alarm: return "告警";
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // about a state left out.
    return "";
}

const char* healthStateName(HealthState s)
{
    switch (s) {
    case HealthState::Normal: return "normal";
    case HealthState::Watch: return "watch";
    case HealthState::Alarm: return "alarm";
    }
    return "";
}

const CellHealth* GroupHealth::worst() const
{
    // Searches by cell number because the cells are kept in order of weakness. A worstCell of 0
    // matches no 1-based cell and gives null. The pointer goes into the vector and lasts only
    // while that is unchanged.
    for (const auto& c : cells)
        if (c.cell == worstCell) return &c;
    return nullptr;
}

bool weakerCell(const CellHealth& a, const CellHealth& b)
{
    if (int c = compareCells(a, b)) return c < 0;
    return a.cell < b.cell;
}

bool weakerCellAcross(const GroupHealth& ga, const CellHealth& a, const GroupHealth& gb, const CellHealth& b)
{
    if (int c = compareCells(a, b)) return c < 0;
    if (ga.tsId != gb.tsId) return ga.tsId < gb.tsId;
    if (ga.groupId != gb.groupId) return ga.groupId < gb.groupId;
    return a.cell < b.cell;
}

bool weakerGroup(const GroupHealth& a, const GroupHealth& b)
{
    if (a.state != b.state) return a.state > b.state;
    const CellHealth* wa = a.worst();
    const CellHealth* wb = b.worst();
    // At equal state, a group with a worst cell goes before one without any cell readings.
    if ((wa != nullptr) != (wb != nullptr)) return wa != nullptr;
    if (wa && wb) {
        if (int c = byForecast(wa->forecast, wb->forecast)) return c < 0;
        if (int c = byDeviation(wa->deviationPct, wb->deviationPct)) return c < 0;
    }
    if (a.tsId != b.tsId) return a.tsId < b.tsId;
    return a.groupId < b.groupId;
}

// The sign is always written: 23.46 becomes +23.5%.
std::string rstOverBaselineText(double pct) { return formatted("内阻超基准 %+.1f%%", pct); }

std::string rstOverMedianText(double pct) { return formatted("内阻高于组中位数 %+.1f%%", pct); }

std::string floatVoltageOffText(double mv) { return formatted("浮充电压偏离中位数 %+.0f mV", mv); }

std::string temperatureRiseText(double rise) { return formatted("温度高于环境 %+.1f°C", rise); }

std::string pointTemperatureRiseText(int point, double rise)
{
    return "温度点" + std::to_string(point) + formatted("高于环境 %+.1f°C", rise);
}

std::string capacityText(double pct, bool replace)
{
    return formatted(replace ? "容量测试 %.1f%%，建议更换" : "容量测试 %.1f%%", pct);
}

}  // namespace bm::health
