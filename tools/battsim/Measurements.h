#pragma once
// The present measurements of a simulated battery group (its "bank") and the real-time register
// blocks they are written into: cells, resistances, temperatures, tie-bars, remaining capacities,
// their state bitmaps (type 10: per-cell state words), the voltage limits and the group block.
#include <cstdint>
#include <vector>

#include "RegisterMemory.h"
#include "Scenario.h"
#include "SimValues.h"
#include "protocol/uConst.h"

namespace bsim {

// A cell whose resistance drifts: its starting value and its change per week, as a fraction of it.
struct CellDrift {
    std::size_t cell = 0;  // 0-based
    int startRst = 0;      // µΩ
    double perWeek = 0;
};

struct Bank {
    int cellVolts = 2;
    std::vector<int> cellMv;   // mV
    std::vector<int> cellRst;  // µΩ
    std::vector<int> temps;    // 0.1 °C
    std::vector<int> tiebars;  // µΩ
    std::vector<int> rcaps;    // percent
    int upperMv = 0, lowerMv = 0;
    int rstLimit = 0, tempLimit = 0, tiebarLimit = 0, rcapLow = 0;
    int chargeCurrent = 0;  // 0.1 A, negative while discharging
    int floatCurrent = 0;   // 0.1 A
    int ambient1 = 0, ambient2 = 0;  // 0.1 °C
    int capacityAh = 0;              // rated capacity
    std::vector<CellDrift> rstDrift;
    ClockSeconds rstDriftFrom = 0;  // the drifts' starting time

    // A cell's resistance at `t` without measuring noise: a drifting cell's as its drift has taken it
    // (its starting value before the drift's start, never below 0), the others' as they are.
    int rstAt(std::size_t cell, ClockSeconds t) const;
    bool drifts(std::size_t cell) const;
    // The resistances as measured at `t`: the drifting cells take their value of that time.
    void measureRst(ClockSeconds t);

    bool cellHigh(std::size_t i) const { return cellMv[i] > upperMv; }
    bool cellLow(std::size_t i) const { return cellMv[i] < lowerMv; }
    bool rstHigh(std::size_t i) const { return cellRst[i] > rstLimit; }
    bool tempHigh(std::size_t i) const { return temps[i] > tempLimit; }
    bool tiebarHigh(std::size_t i) const { return tiebars[i] > tiebarLimit; }
    bool rcapLowAt(std::size_t i) const { return rcaps[i] < rcapLow; }
    int groupVoltageTenths() const;  // 0.1 V
    std::size_t highestCell() const;  // 0-based
    std::size_t lowestCell() const;
    std::size_t highestRst() const;
};

// Float-charge values of a group as configured, with a few points out of limits when asked for; its
// drifting cells start drifting at `rstDriftFrom`, their resistances hold the starting values.
Bank makeBank(const GroupConfig& g, ClockSeconds rstDriftFrom = 0);

// The bank `minutes` after the start at float charge: cell voltages, temperatures, currents and
// ambient temperatures wander a little from minute to minute (never across a limit; the points
// out of limits stay where they are). Minute 0 is the float bank itself.
Bank liveBank(const Bank& floatBank, const GroupConfig& g, std::int64_t minutes);

// The alarm word the measurements call for: bit 0 cell voltage, 1 resistance, 2 tie-bar,
// 3 temperature, 14 remaining capacity low.
std::uint16_t derivedAlarmWord(const Bank& b);

// Writes every real-time block of the profile (not the collect times, not the logs).
void writeMeasurements(RegisterMemory& mem, const bm::TRegProfile& p, int type, const Bank& b);

// Group state word (last word of the group block).
std::uint16_t groupStateWord(const Bank& b);

// Type-10 per-cell state word of point k.
std::uint16_t pointStateWord(const Bank& b, std::size_t k);

}  // namespace bsim
