#pragma once
// A cell's trend chart as data: its kept resistance readings, its baseline with the 关注 and 告警
// levels over it, the line the analysis fitted and that line carried on to the forecast day. The
// window draws it as it is; tests count its points.
#include <QDateTime>
#include <filesystem>
#include <string>
#include <vector>

#include "health/HealthReport.h"
#include "health/HealthSettings.h"
#include "health/HealthSource.h"
#include "store/StoreStatus.h"

namespace bm::health {

struct TrendPoint {
    QDateTime time;
    double value = 0;  // µΩ
    bool operator==(const TrendPoint&) const = default;
};

struct HealthChart {
    std::vector<TrendPoint> readings;  // every kept reading of the cell, oldest first
    std::vector<TrendPoint> baseline;  // two points, or none before the cell has its baseline
    std::vector<TrendPoint> watch;     // baseline × (1 + rst_watch / 100), as long as the baseline
    std::vector<TrendPoint> alarm;     // baseline × (1 + rst_alarm / 100)
    std::vector<TrendPoint> fit;       // the fitted line over the trend window: two points, or none
    std::vector<TrendPoint> forecast;  // that line from its newest day to the forecast day
    std::vector<TrendPoint> forecastMark;  // one point: where it reaches 告警
    QDateTime from, to;                // the time axis; `to` stops short of a forecast far away
    double low = 0, high = 0;          // the value axis: every point shown, a margin round them,
    double step = 1;                   //   on whole steps
    std::string caption;               // what the chart is of, and the cell's figures

    bool empty() const { return readings.empty(); }
};

// The chart of `cell` of `group` from the group's resistance readings (values from cell 1; a 0
// is no reading).
HealthChart healthChartOf(const GroupHealth& group, const CellHealth& cell, const std::vector<CellReading>& readings,
                          const HealthSettings& settings);

// A forecast further than this past the newest reading (or than the readings' own span, when that
// is longer) is named in the caption, the axis stops short of it.
inline constexpr int kForecastShownDays = 180;

// Every resistance record kept of a group in `file`, oldest first, as the analysis reads them.
// The file must exist (opening makes one where there is none).
store::StoreResult<std::vector<CellReading>> groupResistanceReadings(const std::filesystem::path& file, int tsId,
                                                                     int groupId);

}  // namespace bm::health
