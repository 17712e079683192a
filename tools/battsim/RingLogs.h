#pragma once
// The control unit's ring logs: the two-word head (start address of the oldest record, count), the
// slot arithmetic, and the records the simulated unit keeps in each of its nine logs.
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
void ringAppend(RegisterMemory& mem, const bm::TLogArea& area, std::span<const std::uint16_t> record);

struct LogContext {
    const GroupConfig& group;
    const bm::TRegProfile& profile;
    const Bank& bank;
    ClockSeconds now;
};

// Fills all nine logs with records up to `now`, oldest first, so that the rings have wrapped.
void fillLogs(RegisterMemory& mem, const LogContext& ctx);

// Records appended when a resistance test ends.
std::vector<std::uint16_t> resistanceRecord(const LogContext& ctx, ClockSeconds t, int weeksAgo);
std::vector<std::uint16_t> tiebarRecord(const LogContext& ctx, ClockSeconds t);
std::vector<std::uint16_t> EventRecord(ClockSeconds t, int code, bool ended, bool important);

// Event codes of the event log.
inline constexpr int kEventResistanceTest = 17;
inline constexpr int kEventDischarge = 22;
inline constexpr int kEventResistanceTestCancelled = 27;

}  // namespace bsim
