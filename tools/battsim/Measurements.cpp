/*
 * Models a battery group's readings and encodes them as register words. makeBank() sets up the
 * float values from the configuration, liveBank() derives a varied copy for a later minute, and
 * writeMeasurements() stores a bank at the addresses of a register profile. Alarm word, bitmaps
 * and per-point state words come from the same limit comparisons in Bank, so they agree for one
 * bank. The out-of-limit positions are worked out afresh from the configuration, so both bank
 * functions need the same one.
 */
#include "Measurements.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "SimValues.h"

namespace bsim {
namespace {

// Goes to jitter() beside the group key, so that voltage and resistance of the same cell are not
// drawn with identical arguments.
enum Salt : std::uint64_t { kCell = 1, kRst, kTemp, kTiebar, kRcap };

// Where the few out-of-limit points sit: fixed positions, so tests and the demo can name them.
struct Outliers {
    // -1 equals no loop index, so the callers can compare positions without asking first whether
    // the outlier exists.
    long highCell = -1, lowCell = -1, highRst = -1, hotTemp = -1, badTiebar = -1, lowRcap = -1;
};

// Positions are 0-based. With 24 cells the high voltage sits at 6, the high resistance at 12 and
// the low voltage at 18.
Outliers outliersOf(const GroupConfig& g)
{
    Outliers o;
    if (!g.outliers) return o;
    const long n = g.cells;
    // Two cells are the least that keep the high and the low one apart: n = 2 gives 0 and 1.
    if (n >= 2) {
        o.highCell = n / 4;
        o.lowCell = (3 * n) / 4;
    }
    if (n >= 1) o.highRst = n / 2;
    if (g.temps >= 2) o.hotTemp = g.temps - 1;
    if (g.tiebars >= 1) o.badTiebar = g.tiebars / 3;
    // The low capacity goes with the low-voltage cell where the list reaches that far, otherwise
    // with its last entry.
    if (g.rcaps >= 1) o.lowRcap = std::min<long>(o.lowCell >= 0 ? o.lowCell : 0, g.rcaps - 1);
    return o;
}

// Point k becomes bit k % 16 of word k / 16. Whole words are written, so an alarm that has gone is
// cleared too; 20 points take two words, the upper 12 bits of the second staying 0.
void setBits(RegisterMemory& mem, long addr, std::size_t points, auto&& alarmed)
{
    const long words = static_cast<long>((points + 15) / 16);
    for (long w = 0; w < words; ++w) {
        std::uint16_t bits = 0;
        for (std::size_t k = static_cast<std::size_t>(w) * 16; k < points && k < static_cast<std::size_t>(w + 1) * 16; ++k)
            if (alarmed(k)) bits = static_cast<std::uint16_t>(bits | (1u << (k % 16)));
        mem.set(addr + w, bits);
    }
}

std::uint16_t clampU16(long v) { return static_cast<std::uint16_t>(std::clamp<long>(v, 0, 0xFFFF)); }

}  // namespace

// Millivolts to tenths of a volt, with 50 added to round to nearest: 24 cells of 2245 mV sum to
// 53880 and give 539, or 53.9 V.
int Bank::groupVoltageTenths() const
{
    long sum = 0;
    for (int mv : cellMv) sum += mv;
    return static_cast<int>((sum + 50) / 100);
}

// The first cell wins a tie. An empty list gives 0, which is no valid index then, so a caller must
// check before reading the cell; the two methods below behave alike.
std::size_t Bank::highestCell() const
{
    return static_cast<std::size_t>(std::max_element(cellMv.begin(), cellMv.end()) - cellMv.begin());
}

std::size_t Bank::lowestCell() const
{
    return static_cast<std::size_t>(std::min_element(cellMv.begin(), cellMv.end()) - cellMv.begin());
}

std::size_t Bank::highestRst() const
{
    return static_cast<std::size_t>(std::max_element(cellRst.begin(), cellRst.end()) - cellRst.begin());
}

// The drift is linear on the starting value, not compounded: 300 µΩ at 0.02 a week reads 303 after
// half a week. The first entry for a cell counts, and a cell beyond the list reads 0.
int Bank::rstAt(std::size_t cell, ClockSeconds t) const
{
    for (const CellDrift& d : rstDrift) {
        if (d.cell != cell) continue;
        const double weeks = static_cast<double>(std::max<ClockSeconds>(t - rstDriftFrom, 0)) / (7.0 * kDay);
        return static_cast<int>(std::max(0.0, std::round(d.startRst * (1.0 + d.perWeek * weeks))));
    }
    return cell < cellRst.size() ? cellRst[cell] : 0;
}

bool Bank::drifts(std::size_t cell) const
{
    return std::any_of(rstDrift.begin(), rstDrift.end(), [&](const CellDrift& d) { return d.cell == cell; });
}

// Each value is computed from the drift's start, not from the present reading, so repeated calls
// do not add up.
void Bank::measureRst(ClockSeconds t)
{
    for (const CellDrift& d : rstDrift)
        if (d.cell < cellRst.size()) cellRst[d.cell] = rstAt(d.cell, t);
}

Bank makeBank(const GroupConfig& g, ClockSeconds rstDriftFrom)
{
    Bank b;
    const bool twelve = g.cellVolts == 12;
    const std::uint64_t key = static_cast<std::uint64_t>(g.unit * 16 + g.group);
    const Outliers o = outliersOf(g);
    b.cellVolts = g.cellVolts;
    // The limits share the units of the readings they are compared with: mV, µΩ, 0.1 °C (400 is
    // 40.0 °C) and percent. The fixed outlier values below must stay beyond them, or the alarms
    // they stand for vanish.
    b.upperMv = twelve ? 14100 : 2350;
    b.lowerMv = twelve ? 13000 : 2180;
    b.rstLimit = twelve ? 7000 : 450;
    b.tempLimit = 400;
    b.tiebarLimit = 400;
    b.rcapLow = 30;
    b.capacityAh = g.ratedAh > 0 ? g.ratedAh : (twelve ? 100 : 300);
    b.chargeCurrent = 8;
    b.floatCurrent = 5;
    b.ambient1 = 251;
    b.ambient2 = -53;
    for (long i = 0; i < g.cells; ++i) {
        int mv = (twelve ? 13480 : 2245) + jitter(twelve ? 60 : 12, key, kCell, static_cast<std::uint64_t>(i));
        if (i == o.highCell) mv = twelve ? 14520 : 2412;
        if (i == o.lowCell) mv = twelve ? 12760 : 2118;
        b.cellMv.push_back(mv);
        int rst = (twelve ? 4600 : 280) + jitter(twelve ? 400 : 35, key, kRst, static_cast<std::uint64_t>(i));
        if (i == o.highRst) rst = twelve ? 8900 : 560;
        b.cellRst.push_back(rst);
    }
    for (long i = 0; i < g.temps; ++i)
        b.temps.push_back(i == o.hotTemp ? 453 : 252 + jitter(12, key, kTemp, static_cast<std::uint64_t>(i)));
    for (long i = 0; i < g.tiebars; ++i)
        b.tiebars.push_back(i == o.badTiebar ? 780 : 95 + jitter(20, key, kTiebar, static_cast<std::uint64_t>(i)));
    for (long i = 0; i < g.rcaps; ++i)
        b.rcaps.push_back(i == o.lowRcap ? 18 : std::min(100, 97 + jitter(3, key, kRcap, static_cast<std::uint64_t>(i))));
    b.rstDriftFrom = rstDriftFrom;
    for (const RstDrift& d : g.rstDrift) {
        // Configured cells count from 1. Cell 0 would wrap to a huge index, hence the separate
        // test for d.cell >= 1. This loop must follow the filling of cellRst, which supplies the
        // starting value.
        const auto cell = static_cast<std::size_t>(d.cell - 1);
        if (d.cell >= 1 && cell < b.cellRst.size()) b.rstDrift.push_back({cell, b.cellRst[cell], d.percentPerWeek / 100.0});
    }
    return b;
}

// Works on a copy of the float bank, so the deviations of successive minutes do not accumulate as
// long as callers pass the float bank and not an earlier result. Resistances, tie-bars and
// remaining capacities are left alone.
Bank liveBank(const Bank& f, const GroupConfig& g, std::int64_t minutes)
{
    if (minutes <= 0) return f;
    Bank b = f;
    const bool twelve = g.cellVolts == 12;
    const std::uint64_t key = static_cast<std::uint64_t>(g.unit * 16 + g.group);
    const auto m = static_cast<std::uint64_t>(minutes);
    const Outliers o = outliersOf(g);
    for (std::size_t i = 0; i < b.cellMv.size(); ++i)
        if (static_cast<long>(i) != o.highCell && static_cast<long>(i) != o.lowCell)
            b.cellMv[i] += jitter(twelve ? 15 : 3, key, kCell + 10, i, m);
    for (std::size_t i = 0; i < b.temps.size(); ++i)
        if (static_cast<long>(i) != o.hotTemp) b.temps[i] += jitter(3, key, kTemp + 10, i, m);
    // 21 to 24 play the part of salts here and must differ from each other and from kCell + 10 and
    // kTemp + 10 above.
    b.chargeCurrent += jitter(3, key, 21, m);
    b.floatCurrent += jitter(1, key, 22, m);
    b.ambient1 += jitter(5, key, 23, m);
    b.ambient2 += jitter(3, key, 24, m);
    return b;
}

// One point beyond its limit is enough to set the bit for the whole group. A bank with all the
// outliers of makeBank() gives 0x400F.
std::uint16_t derivedAlarmWord(const Bank& b)
{
    auto any = [](std::size_t n, auto&& pred) {
        for (std::size_t i = 0; i < n; ++i)
            if (pred(i)) return true;
        return false;
    };
    std::uint16_t w = 0;
    if (any(b.cellMv.size(), [&](std::size_t i) { return b.cellHigh(i) || b.cellLow(i); })) w |= 1u << 0;
    if (any(b.cellRst.size(), [&](std::size_t i) { return b.rstHigh(i); })) w |= 1u << 1;
    if (any(b.tiebars.size(), [&](std::size_t i) { return b.tiebarHigh(i); })) w |= 1u << 2;
    if (any(b.temps.size(), [&](std::size_t i) { return b.tempHigh(i); })) w |= 1u << 3;
    if (any(b.rcaps.size(), [&](std::size_t i) { return b.rcapLowAt(i); })) w |= 1u << 14;
    return w;
}

std::uint16_t groupStateWord(const Bank& b)
{
    // Bit 4 marks the charge/discharge current column: set while the group discharges.
    return b.chargeCurrent < 0 ? static_cast<std::uint16_t>(1u << 4) : 0;
}

// The lists may differ in length and the limit tests index unchecked, so each size test has to
// come first. A point with low voltage and low remaining capacity gives 0x0804.
std::uint16_t pointStateWord(const Bank& b, std::size_t k)
{
    std::uint16_t w = 0;
    if (k < b.cellMv.size() && b.cellHigh(k)) w |= 1u << 1;
    if (k < b.cellMv.size() && b.cellLow(k)) w |= 1u << 2;
    if (k < b.cellRst.size() && b.rstHigh(k)) w |= 1u << 4;
    if (k < b.tiebars.size() && b.tiebarHigh(k)) w |= 1u << 5;
    if (k < b.temps.size() && b.tempHigh(k)) w |= 1u << 9;
    if (k < b.rcaps.size() && b.rcapLowAt(k)) w |= 1u << 11;
    return w;
}

namespace {

// The group block: 11 words, or 17 for type 10 (the current twice, the capacity and load-time figures).
std::vector<std::uint16_t> groupBlock(const Bank& b, bool perCell)
{
    const std::size_t n = b.cellMv.size();
    long meanMv = 0;
    for (int mv : b.cellMv) meanMv += mv;
    // Whole-number means, with 0 for a group without cells: 2240 and 2250 mV have mean 2245, mean
    // deviation 5 and spread 10.
    meanMv = n ? meanMv / static_cast<long>(n) : 0;
    long dev = 0;
    for (int mv : b.cellMv) dev += std::labs(mv - meanMv);
    const std::uint16_t meanDev = clampU16(n ? dev / static_cast<long>(n) : 0);
    const std::uint16_t spread = clampU16(n ? b.cellMv[b.highestCell()] - b.cellMv[b.lowestCell()] : 0);
    const auto cellNo = [](std::size_t i) { return static_cast<std::uint16_t>(i + 1); };
    std::vector<std::uint16_t> block;
    if (perCell) {
        const int lowest = b.rcaps.empty() ? 100 : *std::min_element(b.rcaps.begin(), b.rcaps.end());
        const int groupPct = 96;
        // At least 1 A, so that a capacity below 10 Ah does not lead to a division by zero.
        const int loadA = std::max(1, b.capacityAh / 10);  // a load of 0.1 C
        // Multiplies before dividing to keep precision: 300 Ah at 96 percent under 30 A lasts
        // 17280 / 30 = 576 minutes.
        const auto minutes = [&](int pct) { return clampU16(b.capacityAh * pct * 60 / 100 / loadA); };
        // The order of the words is the register layout. The current's second copy is two's
        // complement, so -8 is stored there as 0xFFF8.
        block = {clampU16(b.groupVoltageTenths()), SignMagnitude(b.chargeCurrent),
                 static_cast<std::uint16_t>(static_cast<std::int16_t>(b.chargeCurrent)), SignMagnitude(b.floatCurrent),
                 SignMagnitude(b.ambient1), SignMagnitude(b.ambient2), cellNo(b.highestCell()),
                 cellNo(b.lowestCell()), cellNo(b.highestRst()), meanDev, spread, clampU16(lowest), minutes(lowest),
                 clampU16(groupPct), minutes(groupPct), 0, groupStateWord(b)};
    } else {
        block = {clampU16(b.groupVoltageTenths()), SignMagnitude(b.chargeCurrent), SignMagnitude(b.floatCurrent),
                 SignMagnitude(b.ambient1), SignMagnitude(b.ambient2), cellNo(b.highestCell()),
                 cellNo(b.lowestCell()), cellNo(b.highestRst()), meanDev, spread, groupStateWord(b)};
    }
    return block;
}

}  // namespace

// cellRst must be at least as long as cellMv, since one loop indexes both. An address outside the
// register space makes set() throw, with the earlier blocks already written.
void writeMeasurements(RegisterMemory& mem, const bm::TRegProfile& p, int type, const Bank& b)
{
    const bool perCell = type == 10;
    const std::size_t n = b.cellMv.size();
    for (std::size_t i = 0; i < n; ++i) {
        mem.set(p.CellVolAddr + static_cast<long>(i), clampU16(b.cellMv[i]));
        mem.set(p.CellRstAddr + static_cast<long>(i), clampU16(b.cellRst[i]));
    }
    for (std::size_t i = 0; i < b.temps.size(); ++i) mem.set(p.TmprAddr + static_cast<long>(i), SignMagnitude(b.temps[i]));
    // A negative address means the profile has no such block; writing there would throw.
    if (p.InterAddr >= 0)
        for (std::size_t i = 0; i < b.tiebars.size(); ++i) mem.set(p.InterAddr + static_cast<long>(i), clampU16(b.tiebars[i]));

    // Remaining capacities: two points a word, high byte first, behind the lead words (whose content
    // nobody reads; they stay 0).
    for (std::size_t i = 0; i < b.rcaps.size(); i += 2) {
        const int hi = b.rcaps[i];
        const int lo = i + 1 < b.rcaps.size() ? b.rcaps[i + 1] : 0;
        // 97 and 18 percent become 0x6112; with an odd count the last low byte is 0. Values must
        // fit a byte, or they spill into their neighbour.
        mem.set(p.RCapAddr + p.RCapLead + static_cast<long>(i / 2), static_cast<std::uint16_t>(hi << 8 | lo));
    }

    mem.set(p.VolLimitsAddr, clampU16(b.upperMv));
    mem.set(p.VolLimitsAddr + 1, clampU16(b.lowerMv));

    if (perCell) {
        // The longest list sets the number of words, so points beyond the last cell still get
        // their state.
        const std::size_t points = std::max({n, b.temps.size(), b.tiebars.size(), b.rcaps.size()});
        for (std::size_t k = 0; k < points; ++k) mem.set(p.CellVolStateAddr + static_cast<long>(k), pointStateWord(b, k));
    } else {
        setBits(mem, p.CellVolStateAddr, n, [&](std::size_t k) { return b.cellHigh(k) || b.cellLow(k); });
        setBits(mem, p.CellRstStateAddr, n, [&](std::size_t k) { return b.rstHigh(k); });
        setBits(mem, p.TmprStateAddr, b.temps.size(), [&](std::size_t k) { return b.tempHigh(k); });
        if (p.InterStateAddr >= 0)
            setBits(mem, p.InterStateAddr, b.tiebars.size(), [&](std::size_t k) { return b.tiebarHigh(k); });
        setBits(mem, p.RCapStateAddr, b.rcaps.size(), [&](std::size_t k) { return b.rcapLowAt(k); });
    }

    mem.put(p.GroupBlockAddr, groupBlock(b, perCell));
}

}  // namespace bsim
