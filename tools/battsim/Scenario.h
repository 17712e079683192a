#pragma once
// What a battsim run simulates: the endpoints it answers on, its clock and the battery groups behind
// the communication unit with their sizes, alarm words over time and injected faults. Read from an
// INI-like scenario file (see README.md, section "battsim") or built by DefaultScenario().
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "SimValues.h"

namespace bsim {

class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Endpoint {
    std::string host;
    std::uint16_t port = 0;  // 0: let the system choose a free port
};
Endpoint parseEndpoint(std::string_view text);  // "HOST:PORT"; throws ScenarioError

// The alarm word from `atMs` (simulated milliseconds since start) on.
struct AlarmStep {
    std::int64_t atMs = 0;
    std::uint16_t word = 0;
};

enum class FaultKind { Silent, BadCrc, WrongPort, Delay, Duplicate, Short };

struct Fault {
    FaultKind kind = FaultKind::Silent;
    int param = 0;             // badcrc: every n-th reply; delay: ms; short: bytes cut off; silent: 1 for reads only
    std::int64_t fromMs = 0;   // active from this simulated time ...
    std::int64_t toMs = -1;    // ... until this one (-1: to the end)
    bool activeAt(std::int64_t simMs) const { return simMs >= fromMs && (toMs < 0 || simMs < toMs); }
};

struct CapTestTiming {
    int prepareS = 5;              // state 0x00 after the start command
    int runS = 120;                // state 0x80; one simulated second counts as one minute of discharge
    std::uint8_t endState = 0xF5;  // the stop state it ends in ("容量停止...")
};

// A cell whose internal resistance drifts steadily with simulated time.
struct RstDrift {
    int cell = 1;               // counted from 1
    double percentPerWeek = 0;  // of the cell's starting resistance
};

// The drifts began this many weeks before the last weekly resistance test before the start: the
// resistance log filled at start holds 7 weekly records, the oldest at the starting values.
inline constexpr double kDefaultRstDriftWeeks = 6;
// The unit's own capacity tests discharge at 0.1 C until this percentage of the rated capacity is out.
inline constexpr int kDefaultCapTestResult = 80;
inline constexpr int kMaxCapTestResult = 150;
// The capacity a test of kMaxCapTestResult % takes out still fits the record's word of 0.1 Ah.
inline constexpr int kMaxRatedAh = 3000;

struct GroupConfig {
    int unit = 1;
    int group = 1;
    int type = 0;
    int cells = -1;  // -1: the type's default, resolved by resolveSizes
    int temps = -1;
    int tiebars = -1;
    int rcaps = -1;
    int cellVolts = 0;     // 2 or 12; 0: default (12 for type 1, else 2)
    bool outliers = true;  // a few points out of their limits
    std::vector<AlarmStep> alarm;  // empty: derived from the points out of limits
    std::vector<Fault> faults;
    CapTestTiming capTest;
    std::vector<RstDrift> rstDrift;  // at most one per cell
    double rstDriftWeeks = kDefaultRstDriftWeeks;
    int ratedAh = 0;  // rated capacity; 0: default (100 for 12 V blocks, else 300), resolved by resolveSizes
    int capTestResult = kDefaultCapTestResult;  // percent of ratedAh
    std::string name() const { return std::to_string(unit) + "." + std::to_string(group); }
};

struct Scenario {
    std::vector<Endpoint> udp;
    bool serial = false;
    std::optional<ClockSeconds> clock;  // unset: the machine's local time at start
    double timeScale = 1.0;             // simulated seconds per real second
    bool grow = true;                   // the ring logs gain records as the simulated clock passes
    std::vector<GroupConfig> groups;
};

// Limits of the point counts of a type, from its register profile.
struct SizeLimits {
    int cells, temps, tiebars, rcaps;
};
SizeLimits limitsOf(int type);

// Fills sizes left at -1 (and the rated capacity left at 0) and checks all sizes against the type's
// limits and the drifting cells against the cells; throws ScenarioError.
void resolveSizes(GroupConfig& g);

// Parses a scenario file's text; errors name the line. Groups come out resolved.
Scenario parseScenario(std::string_view text);

// Units 1..9, groups 1..4, type 0, 24 cells; group 1 of each unit without points out of limits.
std::vector<GroupConfig> defaultGroups();
inline constexpr const char* kDefaultUdp = "127.0.0.2:4002";

}  // namespace bsim
