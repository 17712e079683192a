/*
 * Bounds the counts a chain is set up with and gets values and alarm bits out of the stored words.
 * The bit lookups answer false outside their range, so a list longer than its bitmap or an empty
 * group block shows no alarm.
 */
#include "realtime/RealtimeReading.h"

#include <algorithm>


namespace bm {

RealtimeCounts realtimeCountsFor(int equipmentType, int batCount, int tieBarCount, int temperatureCount,
                                 int rcapCount, const TRegProfile& profile)
{
    // Types with wide points keep up to 300 points; the others have room for 110.
    const bool widePoints = traitsOf(equipmentType).widePoints;
    auto capped = [&](int v) { return widePoints ? v : std::min(v, kNarrowPointCount); };
    RealtimeCounts c;
    // A negative count becomes 0, which makes the chain skip that list's reads.
    c.N = std::max(0, std::min(batCount, profile.MaxCells));
    c.T = std::max(0, capped(temperatureCount));
    c.I = std::max(0, capped(tieBarCount));
    c.C = std::max(0, rcapCount);
    return c;
}

bool bitmapBit(const StateBitmap& bitmap, std::size_t k)
{
    const std::size_t w = k / 16;
    return w < bitmap.size() && ((bitmap[w] >> (k % 16)) & 1u) != 0;
}

int TrendRecord::secondOfDay() const
{
    const DeviceStamp t = time();
    return t.hour * 3600 + t.minute * 60 + t.second;
}

// Moves state bits to the columns they mark and drops those not in the table. Bits 2 and 4
// (0x0014) set columns 0 and 1, which gives 0x0003.
std::uint16_t groupColumnAlarmWord(std::uint16_t s)
{
    auto has = [s](int bit) { return ((s >> bit) & 1u) != 0; };
    struct Map { int column; bool set; };
    const Map map[] = {{0, has(1) || has(2)}, {1, has(4)}, {3, has(6)}, {4, has(8)},
                       {5, has(10)},          {11, has(12)}, {13, has(13)}};
    std::uint16_t word = 0;
    for (const Map& m : map)
        if (m.set) word |= static_cast<std::uint16_t>(1u << m.column);
    return word;
}

std::array<double, 2> RealtimeReading::ambient() const
{
    const std::size_t first = groupLayout().ambientWord;
    return {signMagnitudeValue(groupWord(first)), signMagnitudeValue(groupWord(first + 1))};
}

bool RealtimeReading::groupColumnAlarm(int column) const
{
    // Columns count from 1 here, so column 12 tests bit 11 of the converted word.
    if (column < 1 || column > 16 || groupBlock.empty()) return false;
    return ((groupBlock.back() >> (column - 1)) & 1u) != 0;
}

}  // namespace bm
