#pragma once
// Readings built by hand for the window's tests: every list filled, a few points in alarm.
#include "realtime/RealtimeReading.h"

namespace bmtest {

inline void setBit(bm::StateBitmap& b, std::size_t k)
{
    if (b.size() <= k / 16) b.resize(k / 16 + 1);
    b[k / 16] = static_cast<std::uint16_t>(b[k / 16] | (1u << (k % 16)));
}

// N cells of 2.200 V + k mV and 500 + k µΩ; cell 3's voltage and resistance in alarm, cell 17's
// voltage too; a trend of `trend` records every 10 minutes from 08:00.
inline bm::RealtimeReading filledReading(int type, int n, int t, int i, int c, int trend = 6)
{
    bm::RealtimeReading r;
    r.equipmentType = type;
    r.counts = {n, t, i, c};
    r.collectTimes = {0x1A0C, 0x0F09, 0x1E05, 0x1A0C, 0x0F08, 0x0000};  // 26-12-15 09:30:05, 08:00:00
    r.hasVoltageTime = r.hasResistanceTime = true;
    r.groupBlock.assign(r.groupBlockLength(), 0);
    r.groupBlock[0] = 535;     // 53.5 V
    r.groupBlock[1] = 0x8005;  // -0.5 A
    r.groupBlock[type == 10 ? 5 : 4] = 0x00FB;  // ambient 2: 25.1 ℃
    r.groupBlock[type == 10 ? 6 : 5] = 7;
    r.groupStateWord = 0x0002;  // cell voltage → column 1
    r.groupBlock.back() = bm::groupColumnAlarmWord(r.groupStateWord);
    for (int k = 0; k < n; ++k) {
        r.cellVoltages.push_back(static_cast<std::uint16_t>(2200 + k));
        r.cellResistances.push_back(static_cast<std::uint16_t>(500 + k));
    }
    for (int k = 0; k < t; ++k) r.temperatures.push_back(static_cast<std::uint16_t>(k == 1 ? 0x8005 : 250 + k));
    for (int k = 0; k < i; ++k) r.tieBars.push_back(static_cast<std::uint16_t>(40 + k));
    for (int k = 0; k < c; ++k) r.capacities.push_back(static_cast<std::uint8_t>(90 + k % 10));
    r.voltageLimits = {2400, 1800};
    r.hasVoltageLimits = true;
    r.voltageAlarms.assign(static_cast<std::size_t>((n + 15) / 16), 0);
    r.resistanceAlarms = r.voltageAlarms;
    if (n >= 3) {
        setBit(r.voltageAlarms, 2);
        setBit(r.resistanceAlarms, 2);
    }
    if (n >= 17) setBit(r.voltageAlarms, 16);
    if (t > 0) setBit(r.temperatureAlarms, 1);
    if (i > 0) r.tieBarAlarms.assign(static_cast<std::size_t>((i + 15) / 16), 0);
    if (c > 0) setBit(r.capacityAlarms, 0);
    for (int k = 0; k < trend; ++k) {
        const int minutes = 8 * 60 + 10 * (trend - 1 - k);  // newest first
        const std::uint16_t current = k % 2 ? static_cast<std::uint16_t>(0x8000 | 25) : 120;
        r.trend.push_back({{0x1A0C, static_cast<std::uint16_t>(0x0F00 | minutes / 60),
                            static_cast<std::uint16_t>((minutes % 60) << 8), static_cast<std::uint16_t>(530 + k), current}});
    }
    return r;
}

}  // namespace bmtest
