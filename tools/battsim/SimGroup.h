#pragma once
// One simulated battery group behind a control unit: its register memory, kept coherent with the
// clock (alarm word, collect time) and with the two battery tests the PC can start and cancel.
#include <cstdint>
#include <vector>

#include "Measurements.h"
#include "RegisterMemory.h"
#include "RingLogs.h"
#include "Scenario.h"
#include "protocol/uConst.h"

namespace bsim {

inline constexpr std::uint16_t kCommandValue = 0xF0F0;

// Resistance test: preparing, then 15 measuring cycles, then "ended normally".
inline constexpr std::int64_t kRstPrepareMs = 3000;
inline constexpr std::int64_t kRstCycleMs = 1000;
inline constexpr int kRstCycles = 15;
inline constexpr std::uint16_t kRstEndedWord = 0xF000;

// Capacity-test states (high byte of the state block's word 0).
inline constexpr std::uint8_t kCapPreparing = 0x00;
inline constexpr std::uint8_t kCapRunning = 0x80;
inline constexpr std::uint8_t kCapCancelled = 0xF0;  // "命令停止..."

class SimGroup {
public:
    // `growLogs`: the ring logs gain the records the unit writes by itself as the clock passes;
    // without it they keep the records filled at start and those of the tests the PC starts.
    SimGroup(const GroupConfig& cfg, ClockSeconds clockStart, bool growLogs = true);

    const GroupConfig& config() const { return cfg_; }
    const bm::TRegProfile& profile() const { return profile_; }
    const RegisterMemory& memory() const { return mem_; }
    const Bank& floatBank() const { return float_; }

    // Brings the time-dependent registers and the ring logs up to simulated time `simMs` (ms since
    // start). Time only moves forward; an earlier time leaves everything as it is.
    void advanceTo(std::int64_t simMs);

    std::vector<std::uint16_t> read(std::uint16_t addr, std::uint16_t count, std::int64_t simMs);
    // Stores the value; "F0F0" into a test register starts or cancels that test instead.
    void write(std::uint16_t addr, std::uint16_t value, std::int64_t simMs);

    ClockSeconds clockAt(std::int64_t simMs) const { return clockStart_ + simMs / 1000; }
    std::uint16_t alarmWordAt(std::int64_t simMs) const;

    // Counts the replies built while a bad-CRC fault is active.
    int nextBadCrcCount() { return ++badCrcCount_; }

private:
    enum class Test { Idle, Running, Over };

    void startResistanceTest(std::int64_t simMs);
    void cancelResistanceTest(std::int64_t simMs);
    void startCapacityTest(std::int64_t simMs);
    void cancelCapacityTest(std::int64_t simMs);
    void finishResistanceTest(std::int64_t endMs);
    void finishCapacityTest(std::int64_t endMs, std::uint8_t state);
    void writeCapState(std::uint8_t state, int minutes);
    void writeCollectTimes(std::int64_t simMs);
    void liveValues(std::int64_t simMs);
    void appendEvent(std::int64_t simMs, int code, bool ended, bool important);
    void growTo(std::int64_t simMs);
    // The resistances were measured at `t`: the live registers of drifting cells take their value then.
    void measuredRstAt(ClockSeconds t);

    GroupConfig cfg_;
    bm::TRegProfile profile_;
    ClockSeconds clockStart_;
    RegisterMemory mem_;
    Bank float_;  // the bank at float charge
    Bank bank_;   // as measured now
    std::int64_t nowMs_ = 0;
    std::int64_t liveMinute_ = 0;        // minutes since the start the live values stand for
    bool grow_;
    LogSchedule logs_;                   // where the unit's own records go on
    ClockSeconds rstTime_ = 0;  // time of the last resistance measurement; the live resistances are its
    int badCrcCount_ = 0;

    Test rstTest_ = Test::Idle;
    std::int64_t rstStartMs_ = 0;
    Test capTest_ = Test::Idle;
    std::int64_t capStartMs_ = 0;
};

}  // namespace bsim
