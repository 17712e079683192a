/*
 * Simulates capacity-discharge tests and writes them into the register memory as log records.
 * makeDischarge computes a record from a simple voltage curve, appendCapRecord claims a ring slot
 * for it, and writeCapRecord lays it out by equipment type. fillCapacityLog drives these steps to
 * give a unit its past tests and returns where the series continues. The ring must be reset before
 * the first append.
 */
#include "CapLog.h"

#include <algorithm>

namespace bsim {
namespace {

std::uint16_t clampU16(long v) { return static_cast<std::uint16_t>(std::clamp<long>(v, 0, 0xFFFF)); }

// Builds the 13 head words: two stamps of three words, the capacity, number and voltage of two
// cells, the sample count and a closing 0. Cell numbers start at 1; with fewer than two cells the
// free pairs stay 0.
std::vector<std::uint16_t> head(const CapTestRecord& rec)
{
    std::vector<std::uint16_t> h;
    for (std::uint16_t w : stampWords(rec.start)) h.push_back(w);
    for (std::uint16_t w : stampWords(rec.end)) h.push_back(w);
    h.push_back(clampU16(rec.capacityTenthAh));
    // The two lowest cells at the end of the discharge.
    std::vector<std::size_t> order;
    const std::vector<int> none;
    const std::vector<int>& last = rec.samples.empty() ? none : rec.samples.back().cellMv;
    for (std::size_t i = 0; i < last.size(); ++i) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return last[a] < last[b]; });
    for (std::size_t k = 0; k < 2; ++k) {
        if (k < order.size()) {
            h.push_back(static_cast<std::uint16_t>(order[k] + 1));
            h.push_back(clampU16(last[order[k]]));
        } else {
            h.push_back(0);
            h.push_back(0);
        }
    }
    h.push_back(static_cast<std::uint16_t>(rec.samples.size()));
    h.push_back(0);
    return h;
}

}  // namespace

// The drop is linear, with an extra fall after 800 per mille. At 1000 a 2 V cell has 2100 - 180 -
// 60 = 1860 mV and the weak one 1800; a 12 V block is six times that, 11160 or 10800.
int dischargeCellMv(const Bank& b, std::size_t cell, std::size_t weak, long perMille)
{
    const long f = std::clamp<long>(perMille, 0, 1000);
    long mv = 2100 - 180 * f / 1000 - (f > 800 ? (f - 800) * 300 / 1000 : 0);
    if (cell == weak) mv -= 60 * f / 1000;  // the weak cell falls first
    return static_cast<int>(mv * (b.cellVolts == 12 ? 6 : 1));
}

bool columnWise(int type) { return type == 5 || type == 6 || type == 10; }

int cellsPerSample(const bm::TRegProfile& p, int type)
{
    return columnWise(type) ? p.MaxCells : p.CapLog.SampleLen - p.CapLog.SampleHeadLen;
}

CapTestRecord makeDischarge(const LogContext& c, ClockSeconds start, int minutes, int samples)
{
    const Bank& b = c.bank;
    const int cells = std::min<int>(static_cast<int>(b.cellMv.size()), cellsPerSample(c.profile, c.group.type));
    const int perCell = b.cellVolts == 12 ? 6 : 1;
    const std::size_t weak = b.lowestCell();
    // The jitter key combines unit, group and start time. Unit 2, group 3 gives 35; the sums stay
    // distinct while group numbers are below 16.
    const std::uint64_t key = mix(static_cast<std::uint64_t>(c.group.unit * 16 + c.group.group), 21,
                                  static_cast<std::uint64_t>(start));
    samples = std::clamp(samples, 1, c.profile.CapLog.SampleCapacity);
    minutes = std::max(minutes, 1);
    CapTestRecord rec;
    rec.start = start;
    rec.end = start + static_cast<ClockSeconds>(minutes) * kMinute;
    // With 100 Ah the current is -100, that is 10 A of discharge, and 480 minutes yield 100 * 480
    // / 60 = 800, or 80.0 Ah.
    const int current = -b.capacityAh;  // 0.1 C, in 0.1 A
    rec.capacityTenthAh = b.capacityAh * minutes / 60;
    for (int j = 0; j < samples; ++j) {
        CapSample s;
        // The first sample falls on the start and the last on the end: 97 samples over 480 minutes
        // are 5 minutes apart. A single sample is placed at the end, which also avoids dividing by
        // zero.
        const long elapsed = samples == 1 ? minutes : static_cast<long>(minutes) * j / (samples - 1);
        s.t = start + elapsed * kMinute;
        const long f = elapsed * 1000 / minutes;  // per mille of the discharge done
        long sum = 0;
        for (int i = 0; i < cells; ++i) {
            const int mv = dischargeCellMv(b, static_cast<std::size_t>(i), weak, f) +
                           jitter(5 * perCell, key, static_cast<std::uint64_t>(j), static_cast<std::uint64_t>(i));
            s.cellMv.push_back(mv);
            sum += mv;
        }
        // Converts millivolts to tenths of a volt, rounded to nearest: 48049 gives 480, 48050
        // gives 481.
        s.gvTenths = static_cast<int>((sum + 50) / 100);
        s.current = current;
        rec.samples.push_back(std::move(s));
    }
    return rec;
}

void writeCapRecord(RegisterMemory& mem, const LogContext& c, long addr, const CapTestRecord& rec)
{
    const bm::TCapLogArea& a = c.profile.CapLog;
    mem.put(addr, head(rec));
    const long body = addr + a.HeaderLen;
    // Blocks are spaced by the slot's full capacity, not by the samples present. A record must not
    // hold more than S samples, or one block would run into the next; makeDischarge clamps to
    // this.
    const long S = a.SampleCapacity;
    if (!columnWise(c.group.type)) {
        for (std::size_t j = 0; j < rec.samples.size(); ++j) {
            const CapSample& s = rec.samples[j];
            const long at = body + static_cast<long>(j) * a.SampleLen;
            std::vector<std::uint16_t> w;
            for (std::uint16_t x : stampWords(s.t)) w.push_back(x);
            w.push_back(clampU16(s.gvTenths));
            w.push_back(SignMagnitude(s.current));
            for (int mv : s.cellMv) w.push_back(clampU16(mv));
            mem.put(at, w);
        }
        return;
    }
    // Block f (1: group voltage, 2: current, 2 + n: cell n) holds that quantity for samples 1..S;
    // the time block follows the blocks of all M cells the type can have.
    const long M = c.profile.MaxCells;
    // With S = 100 and M = 24, sample index 4 puts its first cell at body + 204 and its three-word
    // stamp at body + 2612.
    for (std::size_t j = 0; j < rec.samples.size(); ++j) {
        const CapSample& s = rec.samples[j];
        const long jj = static_cast<long>(j);
        mem.set(body + 0 * S + jj, clampU16(s.gvTenths));
        mem.set(body + 1 * S + jj, SignMagnitude(s.current));
        for (std::size_t n = 0; n < s.cellMv.size(); ++n)
            mem.set(body + (2 + static_cast<long>(n)) * S + jj, clampU16(s.cellMv[n]));
        const auto t = stampWords(s.t);
        mem.put(body + (M + 2) * S + 3 * jj, t);
    }
}

void appendCapRecord(RegisterMemory& mem, const LogContext& c, const CapTestRecord& rec)
{
    const long addr = ringClaim(mem, c.profile.CapLog);
    writeCapRecord(mem, c, addr, rec);
}

int ownCapTestMinutes(const GroupConfig& g) { return g.capTestResult * 6; }

// For a test of 480 minutes this means a sample every 5 minutes column-wise and every 15 minutes
// row-wise.
int ownCapTestSamples(int type) { return columnWise(type) ? 97 : 33; }

LogSeries fillCapacityLog(RegisterMemory& mem, const LogContext& c)
{
    const bm::TCapLogArea& a = c.profile.CapLog;
    if (a.Capacity <= 0) return {};
    const int samples = ownCapTestSamples(c.group.type);
    // Rounds down to midnight; the second modulo keeps that true for negative times as well.
    const ClockSeconds day = c.now - ((c.now % kDay) + kDay) % kDay;
    // With two slots the ring starts in the second: the older test there, the newer one wrapped into slot 1.
    ringReset(mem, a, a.Capacity > 1 ? 1 : 0);
    const int tests = std::min(2, a.Capacity);
    ClockSeconds newest = 0;
    // Counts down so the older test is appended first: k = 2 lies 90 days before today, k = 1 30
    // days, both at 09:00. After the loop, newest holds the later start.
    for (int k = tests; k >= 1; --k) {
        newest = day - 30 * kDay - (k - 1) * kOwnCapTestEvery + 9 * kHour;
        appendCapRecord(mem, c, makeDischarge(c, newest, ownCapTestMinutes(c.group), samples));
    }
    return {true, newest, newest + kOwnCapTestEvery, tests};
}

}  // namespace bsim
