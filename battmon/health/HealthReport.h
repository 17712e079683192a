#pragma once
// What the health analysis says of each cell and group, the texts it says it with, and the order
// in which the weakest come first. Plain values: the window, its report, battctl and the alerts
// take them as they are.
//
// Ranking, weakest first (cells within a group, and groups by their worst cell):
//   1. state: 告警, then 关注, then 正常 (a group: the worst of its cells and of its own findings);
//   2. forecast date, the soonest first; none after every forecast;
//   3. deviation, the largest first; none after every deviation;
//   4. number: station, group, cell, the lowest first.
// So among cells of one state the one that reaches 告警 first at its present trend leads, and
// those without a trend follow by how far they are off.
#include <QDate>
#include <optional>
#include <string>
#include <vector>

namespace bm::health {

enum class HealthState { Normal = 0, Watch = 1, Alarm = 2 };

// "正常", "关注", "告警".
const char* healthStateText(HealthState s);
// "normal", "watch", "alarm": for logs and topics, where a name of ASCII letters is wanted.
const char* healthStateName(HealthState s);

// The line fitted through a cell's resistance readings of the trend window.
struct TrendLine {
    QDate from, to;          // the first and newest day of the readings fitted
    double fromValue = 0;    // the line at `from`, µΩ
    double toValue = 0;      // at `to`
    double slopePerDay = 0;  // µΩ per day
    int readings = 0;

    bool operator==(const TrendLine&) const = default;
};

struct CellHealth {
    int cell = 0;  // 1-based
    HealthState state = HealthState::Normal;
    std::vector<std::string> reasons;  // why it is not 正常, in the order resistance, voltage, temperature

    // Resistance, µΩ.
    std::optional<double> baseline;
    QDate baselineFrom;                  // the date set by an administrator it counts from; invalid: none set
    std::optional<double> last;          // the newest reading
    QDate lastDate;
    std::optional<double> deviationPct;  // of `last` over the baseline or, before there is one, over the median
    bool deviationOfMedian = false;      //   of the string's newest readings (then this is true)
    std::optional<double> slopePctPerMonth;  // % of the baseline per month (365.25 / 12 days); none before the baseline
    QDate forecast;                      // when the fitted line reaches 告警; invalid: none
    std::optional<TrendLine> trend;      // the line itself (for a chart), also before the baseline

    // Float voltage, V, and its deviation from the string's median, mV (the newest reading).
    std::optional<double> voltage;
    std::optional<double> voltageOffMv;
    // Temperature, °C, and how far above the group's ambient (the newest reading), when the group
    // has a temperature point per cell.
    std::optional<double> temperature;
    std::optional<double> temperatureRise;

    bool hasData() const { return last || voltage || temperature; }
};

struct GroupHealth {
    int tsId = 0;
    int groupId = 0;
    std::string station, group;  // names from the group file
    HealthState state = HealthState::Normal;
    int worstCell = 0;  // the first cell of the ranking that has a reading; 0 when none has
    // The group's own findings: the capacity test, temperature points that are not one per cell.
    std::vector<std::string> reasons;
    HealthState ownState = HealthState::Normal;  // of those findings alone
    std::optional<double> capacityPct;  // the last capacity test, % of the rated capacity
    QDate capacityDate;
    // Nominal cell voltage (2, 6 or 12 V) told from the newest float voltages (the group file does
    // not keep it); 0 before a voltage reading.
    int nominalVolts = 0;
    std::vector<CellHealth> cells;  // weakest first

    const CellHealth* worst() const;
};

struct HealthReport {
    std::vector<GroupHealth> groups;  // weakest first
};

// The ranking above: true when a is weaker than b.
bool weakerCell(const CellHealth& a, const CellHealth& b);
bool weakerGroup(const GroupHealth& a, const GroupHealth& b);
// Cells of any groups (a of group ga, b of gb): ties by station, group, then cell.
bool weakerCellAcross(const GroupHealth& ga, const CellHealth& a, const GroupHealth& gb, const CellHealth& b);

// The reasons, as the window, battctl, the journal and the texts show them.
std::string rstOverBaselineText(double pct);       // "内阻超基准 +23.5%"
std::string rstOverMedianText(double pct);         // "内阻高于组中位数 +35.2%"
std::string floatVoltageOffText(double mv);        // "浮充电压偏离中位数 +62 mV"
std::string temperatureRiseText(double rise);      // "温度高于环境 +6.3°C"
std::string pointTemperatureRiseText(int point, double rise);  // "温度点3高于环境 +6.3°C"
std::string capacityText(double pct, bool replace);  // "容量测试 85.0%", "容量测试 78.0%，建议更换"

}  // namespace bm::health
