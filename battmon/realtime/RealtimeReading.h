#pragma once
// One reading of a battery group's present measurements, as the real-time view, its printing and
// export and `battctl realtime` use it: plain values in the device's own encodings, with the
// decoders that turn them into numbers. The texts shown for them are in RealtimeText.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/DeviceStamp.h"
#include "protocol/DeviceValues.h"
#include "protocol/uConst.h"

namespace bm {

// The point counts fixed when the window opens.
struct RealtimeCounts {
    int N = 0;  // cells: BatCount, at most the profile's MaxCells
    int T = 0;  // temperature points: BatTemperatureCount (at most 110 unless the type has wide points)
    int I = 0;  // tie-bar points: TieBarRSTCount (the same cap)
    int C = 0;  // remaining-capacity points: RCapCount
};
RealtimeCounts realtimeCountsFor(int equipmentType, int batCount, int tieBarCount, int temperatureCount,
                                 int rcapCount, const TRegProfile& profile);

// One bit per point, point k in bit (k mod 16) of word (k div 16); a set bit means "in alarm".
using StateBitmap = std::vector<std::uint16_t>;
bool bitmapBit(const StateBitmap& bitmap, std::size_t k);

// One record of the group voltage/current log: date-time in three words, voltage in 0.1 V,
// current in sign and magnitude 0.1 A.
struct TrendRecord {
    std::array<std::uint16_t, 5> words{};

    DeviceStamp time() const { return stampOfWords(words[0], words[1], words[2]); }
    int secondOfDay() const;
    double voltage() const { return words[3] / 10.0; }          // V
    double current() const { return signMagnitudeValue(words[4]); }  // A
    bool operator==(const TrendRecord&) const = default;
};

// Column alarm word of the group row: bit (c - 1) marks column c, from the group state word.
std::uint16_t groupColumnAlarmWord(std::uint16_t groupStateWord);

// What one reading holds. Lists are in request order; a list not (yet) read is empty.
struct RealtimeReading {
    int equipmentType = 0;
    RealtimeCounts counts;

    // Words 0-2 voltage collect time, 3-5 resistance collect time.
    std::array<std::uint16_t, 6> collectTimes{};
    bool hasVoltageTime = false;
    bool hasResistanceTime = false;

    // groupLayout().words words. The last word is the column alarm word once the block arrived;
    // the state word it came from is kept apart.
    std::vector<std::uint16_t> groupBlock;
    std::uint16_t groupStateWord = 0;

    std::vector<std::uint16_t> cellStates;  // types with point state words: one state word per cell
    std::vector<std::uint8_t> capacities;   // C points, percent
    std::vector<std::uint16_t> temperatures;  // T points, sign and magnitude 0.1 ℃
    std::vector<std::uint16_t> tieBars;       // I points, µΩ
    std::array<std::uint16_t, 2> voltageLimits{};  // upper, lower cell-voltage limit, mV
    bool hasVoltageLimits = false;
    std::vector<std::uint16_t> cellVoltages;     // N, mV
    std::vector<std::uint16_t> cellResistances;  // N, µΩ

    StateBitmap voltageAlarms;
    StateBitmap resistanceAlarms;
    StateBitmap temperatureAlarms;
    StateBitmap tieBarAlarms;
    StateBitmap capacityAlarms;

    std::vector<TrendRecord> trend;  // today's records, newest first

    // Group block, decoded (0 when the block is not there).
    const EquipmentTraits& traits() const { return traitsOf(equipmentType); }
    const GroupBlockLayout& groupLayout() const { return *traits().groupBlock; }
    std::size_t groupBlockLength() const { return groupLayout().words; }
    std::uint16_t groupWord(std::size_t i) const { return i < groupBlock.size() ? groupBlock[i] : 0; }
    double groupVoltage() const { return groupWord(0) / 10.0; }                 // V
    double groupCurrent() const { return signMagnitudeValue(groupWord(1)); }    // A
    double floatCurrent() const { return signMagnitudeValue(groupWord(groupLayout().floatCurrentWord)); }  // A
    std::array<double, 2> ambient() const;                                       // ℃
    bool groupColumnAlarm(int column) const;  // column c >= 1 of the group row

    // Per point, decoded.
    DeviceStamp voltageTime() const { return stampOfWords(collectTimes[0], collectTimes[1], collectTimes[2]); }
    DeviceStamp resistanceTime() const { return stampOfWords(collectTimes[3], collectTimes[4], collectTimes[5]); }
    double cellVoltage(std::size_t k) const { return cellVoltages.at(k) / 1000.0; }  // V
    double temperature(std::size_t k) const { return signMagnitudeValue(temperatures.at(k)); }
    bool voltageAlarm(std::size_t k) const { return bitmapBit(voltageAlarms, k); }
    bool resistanceAlarm(std::size_t k) const { return bitmapBit(resistanceAlarms, k); }
    bool temperatureAlarm(std::size_t k) const { return bitmapBit(temperatureAlarms, k); }
    bool tieBarAlarm(std::size_t k) const { return bitmapBit(tieBarAlarms, k); }
    bool capacityAlarm(std::size_t k) const { return bitmapBit(capacityAlarms, k); }
};

}  // namespace bm
