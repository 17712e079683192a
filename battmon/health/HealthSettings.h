#pragma once
// The thresholds by which each cell is judged against its own history: section [Health] of
// "Health.ini" in the program root.
//
//   rst_watch          resistance over the cell's baseline that is 关注, in % (default 20; at it)
//   rst_alarm          ... that is 告警, in % (default 50; at it; above rst_watch)
//   rst_string         before a baseline: over the string's median that is 关注, in % (default 30; above it)
//   float_mv           a cell's float voltage off the string's median, mV per 2 V of nominal cell
//                      voltage (default 50: 50 mV for 2 V cells, 300 mV for 12 V; beyond it) ...
//   float_readings     ... in so many kept readings in a row is 关注 (default 3)
//   temp_rise          a cell above the group's ambient, °C (default 5; above it) ...
//   temp_readings      ... in so many readings in a row is 关注 (default 3)
//   cap_watch          the last capacity test below this % of the rated capacity is 关注 (default 90)
//   cap_alarm          ... below this is 告警, "建议更换" (default 80; under cap_watch)
//   trend_days         the days up to a cell's newest resistance reading its trend is fitted over (default 90)
//   trend_flat         a trend of at most this % of the baseline per month is flat: no forecast (default 0.1)
//   baseline_readings  the readings whose median is a cell's baseline (default 5)
//   notify             on|off: SMS and e-mail for a cell at 告警 (default on; the journal and the
//                      MQTT events are kept either way)
//
// Percentages may be written with a '%'. A value that is not understood keeps its default and
// adds one text to `problems` naming file, key, value and the default used; so does a key the
// section does not know, and a pair out of order (rst_alarm not above rst_watch, cap_alarm not
// under cap_watch) puts both back to their defaults. A missing file or key gives the defaults.
#include <filesystem>
#include <string>
#include <vector>

namespace bm {
class IniFile;
}

namespace bm::health {

inline constexpr const char* kHealthConfigFile = "Health.ini";
inline constexpr const char* kHealthSection = "Health";

struct HealthSettings {
    double rstWatchPct = 20;
    double rstAlarmPct = 50;
    double rstStringPct = 30;
    double floatMvPer2V = 50;
    int floatReadings = 3;
    double tempRiseC = 5;
    int tempReadings = 3;
    double capWatchPct = 90;
    double capAlarmPct = 80;
    int trendDays = 90;
    double trendFlatPctPerMonth = 0.1;
    int baselineReadings = 5;
    bool notify = true;
    // Values and keys refused (each replaced by its default), one text each, for the global log.
    std::vector<std::string> problems;

    static HealthSettings read(const IniFile& ini);
    static HealthSettings load(const std::filesystem::path& file);
    // "Health.ini" of the program root.
    static HealthSettings load();

    // The thresholds alone (notify and problems aside).
    bool sameThresholds(const HealthSettings& o) const;
};

}  // namespace bm::health
