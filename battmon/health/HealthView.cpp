/*
 * Turns analysed groups and cells into rows of ready strings, and narrows a report to the groups a
 * station and state filter admits. The title lists and the row builders match by position alone,
 * so a column added to one must be added at the same place in the other, and in the header's enum
 * and count. A figure or date that is not there becomes "-", so a row keeps its full number of
 * columns.
 */
#include "health/HealthView.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace bm::health {

namespace {

// The format must take exactly one double, as it goes through varargs. "%+.1f" turns 23.46 into
// "+23.5"; a text over 63 characters is cut, not overrun.
std::string numberText(const std::optional<double>& v, const char* format)
{
    if (!v) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, format, *v);
    return buf;
}

std::string dateText(const QDate& d) { return d.isValid() ? d.toString("yyyy-MM-dd").toStdString() : "-"; }

std::string joined(const std::vector<std::string>& texts)
{
    std::string s;
    // The separator goes in only once s holds something, so empty texts at the front leave none
    // behind.
    for (const auto& t : texts) s += (s.empty() ? "" : "；") + t;
    return s;
}

}  // namespace

const std::vector<std::string>& healthGroupColumnTitles()
{
    static const std::vector<std::string> titles{"站点",        "电池组",      "状态",    "最弱单体", "偏差(%)",
                                                 "斜率(%/月)", "预计告警日期", "容量(%)", "原因"};
    return titles;
}

const std::vector<std::string>& healthCellColumnTitles()
{
    static const std::vector<std::string> titles{"单体",    "状态",    "基准(uΩ)",   "基准起始",     "最新(uΩ)",
                                                 "最新日期", "偏差(%)", "斜率(%/月)", "预计告警日期", "原因"};
    return titles;
}

std::vector<std::string> healthGroupCells(const GroupHealth& g)
{
    const CellHealth* w = g.worst();
    // A copy, as the worst cell's reasons are appended and the group itself must stay as it is.
    std::vector<std::string> reasons = g.reasons;
    if (w)
        for (const auto& r : w->reasons) reasons.push_back("#" + std::to_string(w->cell) + " " + r);
    return {g.station,
            g.group,
            healthStateText(g.state),
            w ? std::to_string(w->cell) : "-",
            numberText(w ? w->deviationPct : std::nullopt, "%+.1f"),
            numberText(w ? w->slopePctPerMonth : std::nullopt, "%+.2f"),
            dateText(w ? w->forecast : QDate()),
            numberText(g.capacityPct, "%.1f"),
            joined(reasons)};
}

std::vector<std::string> healthCellCells(const CellHealth& c)
{
    return {std::to_string(c.cell),
            healthStateText(c.state),
            numberText(c.baseline, "%.1f"),
            dateText(c.baselineFrom),
            numberText(c.last, "%.1f"),
            dateText(c.lastDate),
            numberText(c.deviationPct, "%+.1f"),
            numberText(c.slopePctPerMonth, "%+.2f"),
            dateText(c.forecast),
            joined(c.reasons)};
}

std::string groupTitle(const GroupHealth& g) { return g.station + " " + g.group; }

bool HealthFilter::admits(const GroupHealth& g) const
{
    // An unset condition lets any group through; with both set, both must match.
    return (!tsId || *tsId == g.tsId) && (!state || *state == g.state);
}

std::vector<GroupHealth> filteredGroups(const HealthReport& report, const HealthFilter& filter)
{
    std::vector<GroupHealth> out;
    for (const auto& g : report.groups)
        if (filter.admits(g)) out.push_back(g);
    // The report comes weakest first; ranked again all the same, so the order never depends on
    // where the report came from.
    std::stable_sort(out.begin(), out.end(), weakerGroup);
    return out;
}

std::vector<std::pair<int, std::string>> reportStations(const HealthReport& report)
{
    std::map<int, std::string> stations;
    // emplace keeps the first name met for a station number, and the map puts the stations in
    // order of number.
    for (const auto& g : report.groups) stations.emplace(g.tsId, g.station);
    return {stations.begin(), stations.end()};
}

std::string groupCountText(const std::vector<GroupHealth>& groups)
{
    int alarm = 0, watch = 0;
    for (const auto& g : groups) {
        // Normal groups are not counted apart; they show only as the rest of the total.
        alarm += g.state == HealthState::Alarm ? 1 : 0;
        watch += g.state == HealthState::Watch ? 1 : 0;
    }
    return "共 " + std::to_string(groups.size()) + " 组: 告警 " + std::to_string(alarm) + ", 关注 " +
           std::to_string(watch);
}

}  // namespace bm::health
