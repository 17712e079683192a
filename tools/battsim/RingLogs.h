#pragma once
// The control unit's ring logs: the two-word head (start address of the oldest record, count), the
// slot arithmetic, and the records the simulated unit keeps in each of its nine logs.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "Measurements.h"
#include "RegisterMemory.h"
#include "SimValues.h"
#include "protocol/uConst.h"

namespace bsim {

struct RingHead {
    std::uint16_t start = 0;  // address of the oldest record
    std::uint16_t count = 0;
};

RingHead readHead(const RegisterMemory& mem, const bm::TLogArea& area);
long slotAddr(const bm::TLogArea& area, int slot);  // slot counted from 0
// Empties the ring; its next record goes into `firstSlot`.
void ringReset(RegisterMemory& mem, const bm::TLogArea& area, int firstSlot);
// Takes the slot for a new newest record (dropping the oldest when the ring is full), clears it and
// returns its address.
long ringClaim(RegisterMemory& mem, const bm::TLogArea& area);
// Moves the head as `n` appends would, writing nothing: for records that would be overwritten anyway.
void ringSkip(RegisterMemory& mem, const bm::TLogArea& area, long n);
void ringAppend(RegisterMemory& mem, const bm::TLogArea& area, std::span<const std::uint16_t> record);

struct LogContext {
    const GroupConfig& group;
    const bm::TRegProfile& profile;
    const Bank& bank;
    ClockSeconds now;
};

enum class LogKind { Vol, Rst, GroupVi, Tmpr, Inter, Cap, Month, Event, Alarm };
inline constexpr std::size_t kLogKinds = 9;

// Where a log's series stands: its newest record's time, when the next one is stamped (the capacity log:
// when its test starts; the record is due when the test ends) and that record's number, which picks its
// noise and its place in the event and alarm stories (the resistance log: weeks after the start).
struct LogSeries {
    bool kept = false;  // the type has this log
    ClockSeconds newest = 0;
    ClockSeconds next = 0;
    long index = 0;
};
using LogSchedule = std::array<LogSeries, kLogKinds>;

inline LogSeries& seriesOf(LogSchedule& s, LogKind k) { return s[static_cast<std::size_t>(k)]; }
inline const LogSeries& seriesOf(const LogSchedule& s, LogKind k) { return s[static_cast<std::size_t>(k)]; }

// Fills all nine logs with records up to `now`, oldest first, so that the rings have wrapped; returns
// where each series goes on.
LogSchedule fillLogs(RegisterMemory& mem, const LogContext& ctx);

// The time the next record of the series is due.
ClockSeconds dueAt(LogKind kind, const LogSeries& series, const GroupConfig& group);
// The newest weekly resistance test (at 02:00) at or before `now`.
ClockSeconds lastWeeklyRstTest(ClockSeconds now);
// The register area of a log kind in a profile.
const bm::TLogArea& areaOf(const bm::TRegProfile& p, LogKind kind);

// Appends every record due by `now`, oldest first, built as the fill builds them (`ctx`: the context the
// logs were filled with), and moves the schedule on. Records that a full ring would drop again before
// `now` are skipped, so a long jump of the clock costs at most one ring per log.
void growLogs(RegisterMemory& mem, const LogContext& ctx, LogSchedule& schedule, ClockSeconds now);

// Records appended when a resistance test ends; `weeksAgo` ages the resistances (0: today's; below 0:
// tests after the start, today's resistances with a noise of their own); drifting cells read their
// value at `t`.
std::vector<std::uint16_t> resistanceRecord(const LogContext& ctx, ClockSeconds t, int weeksAgo);
std::vector<std::uint16_t> tiebarRecord(const LogContext& ctx, ClockSeconds t);
std::vector<std::uint16_t> EventRecord(ClockSeconds t, int code, bool ended, bool important);

// Event codes of the event log.
inline constexpr int kEventResistanceTest = 17;
inline constexpr int kEventDischarge = 22;
inline constexpr int kEventResistanceTestCancelled = 27;

}  // namespace bsim
