#pragma once
// The health analysis (sans-IO): fed the kept readings of each group in time order, it keeps per
// cell only what its rules need (the readings toward the baseline, the baseline, one sum per day
// of the trend window, the newest values and the runs of readings off their limits) and says at
// any time what each cell and group is (report()). Feeding it what is new since the last run is
// all an update costs.
//
// Rules (HealthSettings):
// - resistance: the baseline is the median of a cell's first `baseline_readings` readings on or
//   after its baseline date (the later of the group's and the cell's date an administrator set;
//   none: all its readings); the newest reading at rst_watch % over it or more is 关注, at
//   rst_alarm % or more 告警. Before a cell has its baseline, its newest reading more than
//   rst_string % above the median of the string's newest readings is 关注. Readings before the
//   baseline date are of another cell (a replacement) or another state: they count for nothing.
// - trend: the least-squares line through the cell's readings of the `trend_days` days up to its
//   newest (at least TrendWindow::kMinDays days), its slope in % of the baseline per month, and
//   the day that line reaches the 告警 level, when it rises faster than trend_flat and reaches it
//   within 100 years (the newest reading's day when it has reached it already).
// - float voltage: a cell more than float_mv mV per 2 V of nominal cell voltage off the median of
//   its reading in float_readings readings in a row is 关注. The nominal voltage is told from
//   that median (under 4 V: 2 V cells, under 9 V: 6 V, else 12 V; the group file keeps none).
//   A reading while the group discharges (its current below 0) is no float reading and is
//   passed over, as are readings of fewer than 3 cells.
// - temperature: a point more than temp_rise °C above the group's ambient (of its newest cell
//   voltage or resistance reading fed before) in temp_readings readings in a row is 关注: the
//   cell's when the group has a point per cell, else the group's own ("温度点N...").
// - capacity: the newest capacity test below cap_watch % of the rated capacity is 关注 of the
//   group, below cap_alarm % 告警 ("建议更换"); a group without a rated capacity is not judged.
// A value of 0 (a cell voltage or resistance) is no reading: it neither counts nor breaks a run.
// Readings of a kind older than the newest fed of that kind are passed over.
#include <QDateTime>
#include <compare>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "health/HealthReport.h"
#include "health/HealthSettings.h"
#include "health/TrendWindow.h"

namespace bm::health {

struct GroupKey {
    int tsId = 0;
    int groupId = 0;
    auto operator<=>(const GroupKey&) const = default;
};

// A group as the group file describes it.
struct HealthGroupInfo {
    int tsId = 0;
    int groupId = 0;
    std::string station, group;
    int cells = 0;
    int temperatures = 0;  // temperature points
    double ratedAh = 0;    // 0: not known

    GroupKey key() const { return {tsId, groupId}; }
    bool operator==(const HealthGroupInfo&) const = default;
};

// The dates an administrator set for a group's baselines: the group's and single cells'.
struct BaselineDates {
    QDate group;
    std::map<int, QDate> cells;  // by 1-based cell

    // The later of the group's and the cell's; invalid when neither is set.
    QDate of(int cell) const;
    bool operator==(const BaselineDates&) const = default;
};

// The kinds of reading the analysis keeps count of, for what to feed next (newestFed).
enum class ReadingKind { Resistance, Voltage, Temperature, Capacity };

class HealthAnalysis {
public:
    explicit HealthAnalysis(HealthSettings settings = {});

    const HealthSettings& settings() const { return settings_; }

    // Adds a group or takes its new names. A group that is new, whose cell or temperature point
    // count changed or whose baseline dates changed starts over: returns true, and every kept
    // reading of it is to be fed again (newestFed() is then invalid for every kind).
    bool setGroup(const HealthGroupInfo& info, const BaselineDates& dates = {});
    // Forgets the groups not listed (removed from the group file).
    void keepOnly(const std::vector<GroupKey>& groups);
    bool hasGroup(GroupKey key) const { return groups_.count(key) != 0; }
    std::size_t groupCount() const { return groups_.size(); }

    // Readings of a group not set are ignored; so are those older than the newest of their kind
    // (false then). Values are per cell from cell 1 (µΩ, V, °C); cells beyond the group's count
    // are ignored.
    bool addResistance(GroupKey key, const QDateTime& t, std::span<const double> microOhm,
                       std::optional<double> ambient = {});
    bool addVoltage(GroupKey key, const QDateTime& t, std::span<const double> volts,
                    std::optional<double> ambient = {}, std::optional<double> current = {});
    bool addTemperature(GroupKey key, const QDateTime& t, std::span<const double> celsius);
    bool addCapacityTest(GroupKey key, const QDateTime& t, double ah);

    // The newest reading of a kind fed for the group (invalid: none).
    QDateTime newestFed(GroupKey key, ReadingKind kind) const;

    // Every group, weakest first.
    HealthReport report() const;
    // One group; nullopt for a group not set.
    std::optional<GroupHealth> groupReport(GroupKey key) const;

    // Memory held for the readings (the trend windows and the readings toward baselines).
    std::size_t heapBytes() const;

private:
    struct Run {
        double last = 0;  // the newest reading's deviation or rise
        std::uint16_t count = 0;
        bool known = false;
    };
    struct Cell {
        int fromDay = 0;  // baseline date as a day number; 0: none
        std::vector<double> firsts;  // readings toward the baseline
        double baseline = 0;
        bool hasBaseline = false;
        double last = 0;
        int lastDay = 0;  // 0: no reading
        TrendWindow trend;
        double voltage = 0;
        Run floatRun;
        double temperature = 0;
        Run hotRun;
    };
    struct Group {
        HealthGroupInfo info;
        BaselineDates dates;
        std::vector<Cell> cells;
        std::vector<Run> points;  // temperature points that are not one per cell
        std::optional<double> ambient;
        int nominalVolts = 0;
        QDateTime newest[4];
        std::optional<double> capacityAh;
    };

    Group* find(GroupKey key);
    bool fresh(Group& g, ReadingKind kind, const QDateTime& t);
    void startCells(Group& g);
    void addCellResistance(Cell& c, int day, double value);
    GroupHealth reportOf(const Group& g) const;
    CellHealth cellReport(const Cell& c, int number, std::optional<double> median) const;

    HealthSettings settings_;
    std::map<GroupKey, Group> groups_;
};

}  // namespace bm::health
