#pragma once
// The capacity-discharge log: one big record per discharge test, a 13-word head and its samples,
// laid out row-wise (types 0 to 3: one sample after another) or column-wise (types 5, 6 and 10: one
// block per quantity over all samples, then a block of time stamps).
#include <vector>

#include "RingLogs.h"

namespace bsim {

struct CapSample {
    ClockSeconds t = 0;
    int gvTenths = 0;
    int current = 0;  // 0.1 A, negative: discharging
    std::vector<int> cellMv;
};

struct CapTestRecord {
    ClockSeconds start = 0, end = 0;
    int capacityTenthAh = 0;
    std::vector<CapSample> samples;
};

bool columnWise(int type);

// Voltage of a cell (mV) after `perMille` of a 0.1 C discharge of the float-charged bank; `weak` is
// the cell that falls first.
int dischargeCellMv(const Bank& b, std::size_t cell, std::size_t weak, long perMille);

// A 0.1 C discharge of `minutes` from `start`, sampled `samples` times, cells as the sample slot holds them.
CapTestRecord makeDischarge(const LogContext& ctx, ClockSeconds start, int minutes, int samples);

// Writes a big record at `addr` in the layout of the type.
void writeCapRecord(RegisterMemory& mem, const LogContext& ctx, long addr, const CapTestRecord& rec);
void appendCapRecord(RegisterMemory& mem, const LogContext& ctx, const CapTestRecord& rec);

// The capacity tests the unit runs by itself: every 60 days from 09:00, a 0.1 C discharge until the
// group's test result (a percentage of its rated capacity) is out: 6 minutes a percent, 8 hours at 80 %.
inline constexpr ClockSeconds kOwnCapTestEvery = 60 * kDay;
int ownCapTestMinutes(const GroupConfig& g);
int ownCapTestSamples(int type);

// Two of those tests before `now`; returns where the series goes on.
LogSeries fillCapacityLog(RegisterMemory& mem, const LogContext& ctx);

// Cells a sample of the type can hold.
int cellsPerSample(const bm::TRegProfile& p, int type);

}  // namespace bsim
