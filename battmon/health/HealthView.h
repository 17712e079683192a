#pragma once
// What the "电池健康" window shows, as data: the texts of its group and cell tables, the filters
// by station and state, and the texts above its chart. Its print and sheet (HealthPrint) and the
// window take their rows from here, so a table and its print never differ.
#include <optional>
#include <string>
#include <vector>

#include "health/HealthReport.h"

namespace bm::health {

enum class HealthGroupColumn { Station, Group, State, WorstCell, Deviation, Slope, Forecast, Capacity, Reasons };
inline constexpr int kHealthGroupColumnCount = 9;

enum class HealthCellColumn { Cell, State, Baseline, BaselineFrom, Last, LastDate, Deviation, Slope, Forecast, Reasons };
inline constexpr int kHealthCellColumnCount = 10;

const std::vector<std::string>& healthGroupColumnTitles();
const std::vector<std::string>& healthCellColumnTitles();

// A group's row: its worst cell's figures ("-" where there are none) and the group's own reasons
// followed by the worst cell's ("#5 内阻超基准 +23.5%").
std::vector<std::string> healthGroupCells(const GroupHealth& g);
std::vector<std::string> healthCellCells(const CellHealth& c);

// "一号站 1#电池组".
std::string groupTitle(const GroupHealth& g);

// Which groups the window shows: one station or all, one state or all.
struct HealthFilter {
    std::optional<int> tsId;
    std::optional<HealthState> state;

    bool admits(const GroupHealth& g) const;
};

// The groups the filter admits, weakest first.
std::vector<GroupHealth> filteredGroups(const HealthReport& report, const HealthFilter& filter);

// The stations of the report, by number, with their names: for the station filter.
std::vector<std::pair<int, std::string>> reportStations(const HealthReport& report);

// "共 12 组: 告警 1, 关注 2".
std::string groupCountText(const std::vector<GroupHealth>& groups);

}  // namespace bm::health
