#include "RingLogs.h"

#include <algorithm>
#include <functional>

#include "CapLog.h"

namespace bsim {
namespace {

std::uint16_t clampU16(long v) { return static_cast<std::uint16_t>(std::clamp<long>(v, 0, 0xFFFF)); }

std::uint64_t keyOf(const GroupConfig& g) { return static_cast<std::uint64_t>(g.unit * 16 + g.group); }

void pushStamp(std::vector<std::uint16_t>& r, ClockSeconds t)
{
    for (std::uint16_t w : stampWords(t)) r.push_back(w);
}

ClockSeconds floorTo(ClockSeconds t, ClockSeconds step) { return t - ((t % step) + step) % step; }

// How often the unit writes each log by itself. The monthly analyses (on the 1st) and the events (their
// story) have steps of their own: 0.
ClockSeconds intervalOf(LogKind kind)
{
    switch (kind) {
    case LogKind::Vol: return kHour;
    case LogKind::GroupVi: return 10 * kMinute;
    case LogKind::Rst:
    case LogKind::Inter: return 7 * kDay;  // the weekly resistance test at 02:00
    case LogKind::Tmpr: return 4 * kHour;
    case LogKind::Cap: return kOwnCapTestEvery;
    case LogKind::Alarm: return 9 * kHour + 17 * kMinute;
    case LogKind::Month:
    case LogKind::Event: return 0;
    }
    return 0;
}

// Writes `total` records, oldest first, the newest at `newest`, one every `interval` seconds.
void appendSeries(RegisterMemory& mem, const bm::TLogArea& area, int total, ClockSeconds newest, ClockSeconds interval,
                  const std::function<std::vector<std::uint16_t>(int, ClockSeconds)>& make)
{
    for (int i = 0; i < total; ++i) {
        const ClockSeconds t = newest - static_cast<ClockSeconds>(total - 1 - i) * interval;
        ringAppend(mem, area, make(i, t));
    }
}

int pointsIn(const bm::TLogArea& area, std::size_t points)
{
    return static_cast<int>(std::min<std::size_t>(points, static_cast<std::size_t>(area.RecLen - area.HeaderLen)));
}

// Time stamp, group voltage, float current, charge/discharge current, ambient temperature.
void pushGroupHeader(std::vector<std::uint16_t>& r, const Bank& b, ClockSeconds t, int gvTenths)
{
    pushStamp(r, t);
    r.push_back(clampU16(gvTenths));
    r.push_back(SignMagnitude(b.floatCurrent));
    r.push_back(SignMagnitude(b.chargeCurrent));
    r.push_back(SignMagnitude(b.ambient1));
}

std::vector<std::uint16_t> voltageRecord(const LogContext& c, int i, ClockSeconds t)
{
    const Bank& b = c.bank;
    const int n = pointsIn(c.profile.VolLog, b.cellMv.size());
    std::vector<int> mv(b.cellMv.begin(), b.cellMv.begin() + n);
    long sum = 0;
    for (int k = 0; k < n; ++k) {
        mv[k] += jitter(b.cellVolts == 12 ? 20 : 3, keyOf(c.group), 11, static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(k));
        sum += mv[k];
    }
    std::vector<std::uint16_t> r;
    pushGroupHeader(r, b, t, static_cast<int>((sum + 50) / 100));
    for (int v : mv) r.push_back(clampU16(v));
    return r;
}

std::vector<std::uint16_t> temperatureRecord(const LogContext& c, int i, ClockSeconds t)
{
    const int n = pointsIn(c.profile.TmprLog, c.bank.temps.size());
    const int hour = toStamp(t).hour;
    const int daytime = (hour >= 8 && hour < 20) ? 8 : -5;  // the battery room warms during the day
    std::vector<std::uint16_t> r;
    pushStamp(r, t);
    for (int k = 0; k < n; ++k)
        r.push_back(SignMagnitude(c.bank.temps[static_cast<std::size_t>(k)] + daytime +
                                  jitter(3, keyOf(c.group), 13, static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(k))));
    return r;
}

// Group voltage/current samples every 10 minutes: float charge, with one mains failure two days back
// (a 90-minute discharge at 0.1 C) and the recharge after it.
std::vector<std::uint16_t> groupViRecord(const LogContext& c, int i, ClockSeconds t)
{
    const Bank& b = c.bank;
    const ClockSeconds outage = floorTo(c.now, kDay) - 2 * kDay + 14 * kHour;
    const int floatGv = b.groupVoltageTenths();
    const int cells = static_cast<int>(b.cellMv.size());
    const int perCell = b.cellVolts == 12 ? 6 : 1;  // 2 V cells per monitored block
    int gv = floatGv + jitter(2, keyOf(c.group), 14, static_cast<std::uint64_t>(i));
    int current = b.chargeCurrent + jitter(2, keyOf(c.group), 15, static_cast<std::uint64_t>(i));
    const ClockSeconds since = t - outage;
    if (since >= 0 && since < 90 * kMinute) {
        const long fraction = since * 1000 / (90 * kMinute);  // per mille of the discharge
        const long cellMv = 2050 - 100 * fraction / 1000;      // 2.05 V falling to 1.95 V per 2 V cell
        gv = static_cast<int>(cellMv * perCell * cells / 100);
        current = -b.capacityAh;  // 0.1 C in 0.1 A
    } else if (since >= 90 * kMinute && since < 6 * kHour) {
        const long left = 6 * kHour - since;  // recharge current tapering off
        current = static_cast<int>(b.capacityAh * left / (6 * kHour - 90 * kMinute)) + 10;
        gv = floatGv + 4;
    }
    std::vector<std::uint16_t> r;
    pushStamp(r, t);
    r.push_back(clampU16(gv));
    r.push_back(SignMagnitude(current));
    return r;
}

// Cell numbers packed two a word, high byte first; cells above 255 cannot be named in a byte.
void pushCellList(std::vector<std::uint16_t>& r, std::vector<int> cellNos)
{
    cellNos.erase(std::remove_if(cellNos.begin(), cellNos.end(), [](int n) { return n <= 0 || n > 255; }), cellNos.end());
    cellNos.resize(8, 0);
    for (int w = 0; w < 4; ++w) r.push_back(static_cast<std::uint16_t>(cellNos[2 * w] << 8 | cellNos[2 * w + 1]));
}

std::vector<std::uint16_t> MonthRecord(const LogContext& c, int i, int total, ClockSeconds t)
{
    const Bank& b = c.bank;
    const Stamp analysed = toStamp(t - kDay);  // written on the 1st for the month before
    const bool latest = i == total - 1;
    const std::uint64_t h = mix(keyOf(c.group), 16, static_cast<std::uint64_t>(i));
    const bool hasOutliers = derivedAlarmWord(b) != 0;
    const int lowCell = static_cast<int>(b.lowestCell()) + 1;
    const int weakRst = static_cast<int>(b.highestRst()) + 1;
    int condition = static_cast<int>(h % 2) + 1;  // good or fair
    if (latest && hasOutliers) condition = 3;       // single cells need replacing
    std::vector<std::uint16_t> r;
    r.push_back(static_cast<std::uint16_t>((analysed.year % 100) << 8 | analysed.month));
    r.push_back(static_cast<std::uint16_t>(condition));
    r.push_back(static_cast<std::uint16_t>((h >> 8) % 3 == 0 ? ((analysed.month >= 6 && analysed.month <= 8) ? 0x8 : 0x4) : 0));
    r.push_back(0);
    r.push_back(hasOutliers && latest ? 1 : 0);
    r.push_back((h >> 16) % 4 == 0 ? 1 : 0);
    pushCellList(r, hasOutliers ? std::vector<int>{lowCell} : std::vector<int>{});
    pushCellList(r, hasOutliers && (h >> 24) % 2 ? std::vector<int>{lowCell, 3} : std::vector<int>{});
    pushCellList(r, hasOutliers && latest ? std::vector<int>{weakRst} : std::vector<int>{});
    r.resize(static_cast<std::size_t>(c.profile.MonthLog.RecLen), 0);
    return r;
}

struct EventStep {
    int code;
    bool ended;
    bool important;
    ClockSeconds after;  // seconds after the previous event
};

// A station's life in events, repeated: tests, alarms raised and cleared, reports, a power restart.
const std::vector<EventStep>& eventCycle()
{
    static const std::vector<EventStep> steps = {
        {1, false, true, 9 * kHour},   // power restart
        {17, false, true, 5 * kHour},  // resistance test start ...
        {17, true, false, 12 * kMinute},
        {24, false, false, 20 * kHour},  // monthly report made
        {6, false, true, 7 * kHour},     // cell voltage alarm ...
        {6, true, false, 3 * kHour},     // ... cleared
        {22, false, true, 15 * kHour},   // discharge start ...
        {22, true, true, 90 * kMinute},
        {23, false, false, 1 * kMinute},  // charge start ...
        {23, true, false, 4 * kHour},
        {3, false, false, 11 * kHour},  // communication fault ...
        {3, true, false, 25 * kMinute},
        {14, false, true, 16 * kHour},  // ambient temperature alarm ...
        {14, true, false, 6 * kHour},
        {28, false, false, 9 * kHour},   // remaining capacity initialised
        {17, false, true, 30 * kHour},   // a resistance test that fails on its way: the text of
        {19, false, true, 4 * kMinute},  // code 19 is one of those the device families word apart
        {17, true, false, 1 * kMinute},
    };
    return steps;
}

struct AlarmStepDef {
    int level, kind, content;
    bool cellLevel;
};

const std::vector<AlarmStepDef>& commonAlarms()
{
    static const std::vector<AlarmStepDef> steps = {
        {2, 3, 6, true},    // cell voltage
        {2, 3, 7, true},    // cell resistance
        {3, 3, 10, true},   // battery temperature
        {2, 3, 12, false},  // group voltage
        {3, 3, 13, false},  // charge/discharge current
        {1, 2, 3, false},   // communication fault
        {3, 3, 14, false},  // ambient temperature
        {1, 1, 2, false},   // device fault
        {2, 3, 17, true},   // remaining capacity low
    };
    return steps;
}

// Type 2 units also report their battery temperature sensor (content 5), which the other
// families leave undefined.
const std::vector<AlarmStepDef>& alarmCycle(int type)
{
    static const std::vector<AlarmStepDef> withSensor = [] {
        std::vector<AlarmStepDef> s = commonAlarms();
        s.push_back({3, 1, 5, false});
        return s;
    }();
    return type == 2 ? withSensor : commonAlarms();
}

std::uint16_t alarmValue(const LogContext& c, int content, bool cleared, std::size_t cell)
{
    const Bank& b = c.bank;
    switch (content) {
    case 6: return clampU16(cleared ? b.cellMv.at(cell) - (b.cellMv[cell] > b.upperMv ? 150 : -80) : b.cellMv.at(cell));
    case 7: return clampU16(cleared ? b.rstLimit - 40 : b.cellRst.at(cell) + 25);
    case 10: return SignMagnitude(cleared ? 360 : 431);
    case 12: return clampU16(b.groupVoltageTenths() + (cleared ? 0 : 35));
    case 13: return SignMagnitude(cleared ? b.chargeCurrent : -b.capacityAh);
    case 3: return cleared ? 0 : 0x0102;
    case 14: return SignMagnitude(cleared ? 12 : -53);
    case 2: return 1;
    case 17: return clampU16(cleared ? 45 : 18);
    case 5: return 2;  // the sensor's number
    default: return 0;
    }
}

std::vector<std::uint16_t> AlarmRecord(const LogContext& c, int i, ClockSeconds t)
{
    const auto& cycle = alarmCycle(c.group.type);
    const auto& def = cycle[static_cast<std::size_t>(i / 2) % cycle.size()];
    const bool cleared = i % 2 == 1;
    const Bank& b = c.bank;
    std::size_t cell = 0;
    if (def.content == 6) cell = b.lowestCell();
    else if (def.content == 7) cell = b.highestRst();
    else if (def.content == 10) cell = b.temps.empty() ? 0 : std::min(b.temps.size(), b.cellMv.size()) - 1;
    else if (def.content == 17) cell = b.rcaps.empty() ? 0 : b.lowestCell() % b.rcaps.size();
    std::vector<std::uint16_t> r;
    pushStamp(r, t);
    r.push_back(static_cast<std::uint16_t>(def.level << 8 | def.kind));
    r.push_back(def.cellLevel ? static_cast<std::uint16_t>(cell + 1) : 0);
    r.push_back(static_cast<std::uint16_t>((cleared ? 0x8000 : 0) | def.content));
    r.push_back(alarmValue(c, def.content, cleared, cell));
    return r;
}

// Fills a ring: `full` rings have wrapped (more records written than slots, so the oldest kept record
// sits `wrap` slots in); the others were cleared once with their next slot at `wrap` and hold `count`.
struct FillPlan {
    bool full;
    int wrap;
    int count;
};

LogSeries fillRing(RegisterMemory& mem, const bm::TLogArea& area, const FillPlan& plan, ClockSeconds newest,
                   ClockSeconds interval, const std::function<std::vector<std::uint16_t>(int, int, ClockSeconds)>& make)
{
    if (area.HeadAddr < 0 || area.Capacity <= 0) return {};
    const int wrap = plan.wrap % area.Capacity;
    const int total = plan.full ? area.Capacity + wrap : std::min(plan.count, area.Capacity);
    ringReset(mem, area, plan.full ? 0 : wrap);
    appendSeries(mem, area, total, newest, interval, [&](int i, ClockSeconds t) { return make(i, total, t); });
    return {true, newest, newest + interval, total};
}

ClockSeconds firstOfNextMonth(ClockSeconds t)
{
    Stamp s = toStamp(t);
    s.day = 1;
    s.hour = s.minute = s.second = 0;
    if (++s.month > 12) {
        s.month = 1;
        ++s.year;
    }
    return fromStamp(s);
}

// The stamp of the record after one stamped `t`, when that record is number `index`.
ClockSeconds stepAfter(LogKind kind, ClockSeconds t, long index)
{
    if (kind == LogKind::Month) return firstOfNextMonth(t);
    if (kind == LogKind::Event) {
        const auto& cycle = eventCycle();
        return t + cycle[static_cast<std::size_t>(index) % cycle.size()].after;
    }
    return t + intervalOf(kind);
}

// Moves the series on by `n` records without writing them.
void passOver(LogKind kind, LogSeries& s, long n)
{
    if (n <= 0) return;
    if (const ClockSeconds every = intervalOf(kind); every > 0) {
        s.newest = s.next + (n - 1) * every;
        s.next += n * every;
        s.index += n;
        return;
    }
    for (long k = 0; k < n; ++k) {
        s.newest = s.next;
        s.next = stepAfter(kind, s.next, ++s.index);
    }
}

// Records of the series due by `now`.
long dueBy(LogKind kind, const LogSeries& s, const GroupConfig& group, ClockSeconds now)
{
    const ClockSeconds first = dueAt(kind, s, group);
    if (first > now) return 0;
    if (const ClockSeconds every = intervalOf(kind); every > 0) return (now - first) / every + 1;
    LogSeries walk = s;
    long n = 0;
    while (dueAt(kind, walk, group) <= now) {
        passOver(kind, walk, 1);
        ++n;
    }
    return n;
}

}  // namespace

const bm::TLogArea& areaOf(const bm::TRegProfile& p, LogKind kind)
{
    switch (kind) {
    case LogKind::Vol: return p.VolLog;
    case LogKind::Rst: return p.RstLog;
    case LogKind::GroupVi: return p.GroupVILog;
    case LogKind::Tmpr: return p.TmprLog;
    case LogKind::Inter: return p.InterLog;
    case LogKind::Cap: return p.CapLog;
    case LogKind::Month: return p.MonthLog;
    case LogKind::Event: return p.EventLog;
    case LogKind::Alarm: return p.AlarmLog;
    }
    return p.VolLog;
}

ClockSeconds lastWeeklyRstTest(ClockSeconds now)
{
    // Before 02:00 the day's test is still to come: count from the day before.
    const ClockSeconds day = floorTo(now - 2 * kHour, kDay);
    return day + 2 * kHour - ((day / kDay + 3) % 7) * kDay;  // on Mondays
}

RingHead readHead(const RegisterMemory& mem, const bm::TLogArea& area)
{
    return {mem.get(area.HeadAddr), mem.get(area.HeadAddr + 1)};
}

long slotAddr(const bm::TLogArea& area, int slot) { return area.base() + static_cast<long>(slot) * area.RecLen; }

void ringReset(RegisterMemory& mem, const bm::TLogArea& area, int firstSlot)
{
    mem.set(area.HeadAddr, static_cast<std::uint16_t>(slotAddr(area, firstSlot)));
    mem.set(area.HeadAddr + 1, 0);
}

namespace {

struct HeadSlots {
    int start;
    int count;
};

HeadSlots headSlots(RegisterMemory& mem, const bm::TLogArea& area)
{
    const RingHead h = readHead(mem, area);
    const long offset = static_cast<long>(h.start) - area.base();
    // A head written over from outside (any register can be written) no longer names a slot: the unit
    // starts its ring afresh rather than write outside it.
    if (offset < 0 || offset % area.RecLen != 0 || offset / area.RecLen >= area.Capacity) {
        mem.set(area.HeadAddr, static_cast<std::uint16_t>(area.base()));
        return {0, 0};
    }
    return {static_cast<int>(offset / area.RecLen), std::min<int>(h.count, area.Capacity)};
}

}  // namespace

void ringSkip(RegisterMemory& mem, const bm::TLogArea& area, long n)
{
    HeadSlots h = headSlots(mem, area);
    const long capacity = area.Capacity;
    const long dropped = std::max<long>(0, h.count + std::max<long>(n, 0) - capacity);
    h.start = static_cast<int>((h.start + dropped % capacity) % capacity);
    h.count = static_cast<int>(std::min<long>(capacity, h.count + std::max<long>(n, 0)));
    mem.set(area.HeadAddr, static_cast<std::uint16_t>(slotAddr(area, h.start)));
    mem.set(area.HeadAddr + 1, static_cast<std::uint16_t>(h.count));
}

long ringClaim(RegisterMemory& mem, const bm::TLogArea& area)
{
    ringSkip(mem, area, 1);
    const RingHead h = readHead(mem, area);
    const int startSlot = static_cast<int>((h.start - area.base()) / area.RecLen);
    const long addr = slotAddr(area, (startSlot + h.count - 1) % area.Capacity);
    mem.fill(addr, area.RecLen, 0);
    return addr;
}

void ringAppend(RegisterMemory& mem, const bm::TLogArea& area, std::span<const std::uint16_t> record)
{
    const long addr = ringClaim(mem, area);
    mem.put(addr, record.first(std::min<std::size_t>(record.size(), static_cast<std::size_t>(area.RecLen))));
}

std::vector<std::uint16_t> resistanceRecord(const LogContext& c, ClockSeconds t, int weeksAgo)
{
    const Bank& b = c.bank;
    const int n = pointsIn(c.profile.RstLog, b.cellRst.size());
    std::vector<std::uint16_t> r;
    pushGroupHeader(r, b, t, b.groupVoltageTenths());
    for (int k = 0; k < n; ++k) {
        // Resistance rises slowly as the cells age: older records read a little lower. Records after
        // the start (weeksAgo below 0) read today's resistances, as the live registers do. A drifting
        // cell reads what its drift has made of it by then.
        const auto cell = static_cast<std::size_t>(k);
        const long aged = b.drifts(cell) ? b.rstAt(cell, t) : b.cellRst[cell] * (1000 - 4L * std::max(weeksAgo, 0)) / 1000;
        const long rst = aged + jitter(b.cellVolts == 12 ? 40 : 4, keyOf(c.group), 12, static_cast<std::uint64_t>(weeksAgo),
                                static_cast<std::uint64_t>(k));
        r.push_back(clampU16(rst));
    }
    return r;
}

std::vector<std::uint16_t> tiebarRecord(const LogContext& c, ClockSeconds t)
{
    const int n = pointsIn(c.profile.InterLog, c.bank.tiebars.size());
    std::vector<std::uint16_t> r;
    pushStamp(r, t);
    for (int k = 0; k < n; ++k)
        r.push_back(clampU16(c.bank.tiebars[static_cast<std::size_t>(k)] +
                        jitter(4, keyOf(c.group), 17, static_cast<std::uint64_t>(t), static_cast<std::uint64_t>(k))));
    return r;
}

std::vector<std::uint16_t> EventRecord(ClockSeconds t, int code, bool ended, bool important)
{
    std::vector<std::uint16_t> r;
    pushStamp(r, t);
    r.push_back(static_cast<std::uint16_t>((ended ? 0x8000 : 0) | (important ? 0x4000 : 0) | (code & 0xFF)));
    return r;
}

LogSchedule fillLogs(RegisterMemory& mem, const LogContext& c)
{
    const bm::TRegProfile& p = c.profile;
    const ClockSeconds now = c.now;
    using Make = std::function<std::vector<std::uint16_t>(int, int, ClockSeconds)>;
    LogSchedule plan;
    auto every = intervalOf;

    seriesOf(plan, LogKind::Vol) = fillRing(mem, p.VolLog, {true, 9, 0}, floorTo(now, kHour), every(LogKind::Vol),
                                            Make([&](int i, int, ClockSeconds t) { return voltageRecord(c, i, t); }));
    seriesOf(plan, LogKind::GroupVi) =
        fillRing(mem, p.GroupVILog, {true, 301, 0}, floorTo(now, 10 * kMinute), every(LogKind::GroupVi),
                 Make([&](int i, int, ClockSeconds t) { return groupViRecord(c, i, t); }));
    // Resistance and tie-bar logs: one record per weekly resistance test at 02:00.
    const ClockSeconds lastTest = lastWeeklyRstTest(now);
    seriesOf(plan, LogKind::Rst) =
        fillRing(mem, p.RstLog, {false, 9, 7}, lastTest, every(LogKind::Rst),
                 Make([&](int i, int total, ClockSeconds t) { return resistanceRecord(c, t, total - 1 - i); }));
    seriesOf(plan, LogKind::Rst).index = 1;  // the resistance series counts weeks after the start
    seriesOf(plan, LogKind::Tmpr) =
        fillRing(mem, p.TmprLog, {true, 3, 0}, floorTo(now, 4 * kHour), every(LogKind::Tmpr),
                 Make([&](int i, int, ClockSeconds t) { return temperatureRecord(c, i, t); }));
    if (p.InterLog.HeadAddr >= 0 && p.InterLog.Capacity > 0)
        seriesOf(plan, LogKind::Inter) =
            fillRing(mem, p.InterLog, {false, p.InterLog.Capacity - 2, 5}, lastTest, every(LogKind::Inter),
                     Make([&](int, int, ClockSeconds t) { return tiebarRecord(c, t); }));

    // Monthly analyses: written on the 1st of each month for the month before.
    if (p.MonthLog.HeadAddr >= 0 && p.MonthLog.Capacity > 0) {
        const bm::TLogArea& area = p.MonthLog;
        const int total = area.Capacity + 4;
        ringReset(mem, area, 0);
        Stamp s = toStamp(now);
        s.day = 1;
        s.hour = s.minute = s.second = 0;
        std::vector<ClockSeconds> firsts;
        for (int i = 0; i < total; ++i) {
            firsts.push_back(fromStamp(s));
            if (--s.month == 0) {
                s.month = 12;
                --s.year;
            }
        }
        for (int i = 0; i < total; ++i) ringAppend(mem, area, MonthRecord(c, i, total, firsts[static_cast<std::size_t>(total - 1 - i)]));
        seriesOf(plan, LogKind::Month) = {true, firsts.front(), firstOfNextMonth(firsts.front()), total};
    }

    // Events and alarms: a repeating story walked back from now.
    if (p.EventLog.HeadAddr >= 0 && p.EventLog.Capacity > 0) {
        const auto& cycle = eventCycle();
        const int total = 37;
        std::vector<ClockSeconds> times(static_cast<std::size_t>(total));
        ClockSeconds t = now - 20 * kMinute;
        for (int i = total - 1; i >= 0; --i) {
            times[static_cast<std::size_t>(i)] = t;
            t -= cycle[static_cast<std::size_t>(i) % cycle.size()].after;
        }
        ringReset(mem, p.EventLog, 30);
        for (int i = 0; i < total; ++i) {
            const auto& e = cycle[static_cast<std::size_t>(i) % cycle.size()];
            ringAppend(mem, p.EventLog, EventRecord(times[static_cast<std::size_t>(i)], e.code, e.ended, e.important));
        }
        const ClockSeconds newest = times.back();
        seriesOf(plan, LogKind::Event) = {true, newest, stepAfter(LogKind::Event, newest, total), total};
    }
    seriesOf(plan, LogKind::Alarm) =
        fillRing(mem, p.AlarmLog, {true, 57, 0}, now - 35 * kMinute, every(LogKind::Alarm),
                 Make([&](int i, int, ClockSeconds t) { return AlarmRecord(c, i, t); }));

    seriesOf(plan, LogKind::Cap) = fillCapacityLog(mem, c);
    return plan;
}

ClockSeconds dueAt(LogKind kind, const LogSeries& series, const GroupConfig& group)
{
    // A capacity test's record is written when its discharge ends.
    return kind == LogKind::Cap ? series.next + ownCapTestMinutes(group) * kMinute : series.next;
}

namespace {

std::vector<std::uint16_t> recordOf(LogKind kind, const LogContext& c, const LogSeries& s)
{
    const int i = static_cast<int>(s.index);
    const ClockSeconds t = s.next;
    switch (kind) {
    case LogKind::Vol: return voltageRecord(c, i, t);
    case LogKind::GroupVi: return groupViRecord(c, i, t);
    case LogKind::Rst: return resistanceRecord(c, t, -i);  // today's resistances, a new measuring noise
    case LogKind::Tmpr: return temperatureRecord(c, i, t);
    case LogKind::Inter: return tiebarRecord(c, t);
    case LogKind::Month: return MonthRecord(c, i, i + 1, t);  // each analysis is the latest when written
    case LogKind::Event: {
        const auto& cycle = eventCycle();
        const EventStep& e = cycle[static_cast<std::size_t>(s.index) % cycle.size()];
        return EventRecord(t, e.code, e.ended, e.important);
    }
    case LogKind::Alarm: return AlarmRecord(c, i, t);
    case LogKind::Cap: break;  // a big record of its own layout
    }
    return {};
}

}  // namespace

void growLogs(RegisterMemory& mem, const LogContext& c, LogSchedule& schedule, ClockSeconds now)
{
    for (std::size_t k = 0; k < kLogKinds; ++k) {
        const auto kind = static_cast<LogKind>(k);
        LogSeries& s = schedule[k];
        if (!s.kept) continue;
        long due = dueBy(kind, s, c.group, now);
        if (due == 0) continue;
        const bm::TLogArea& area = areaOf(c.profile, kind);
        if (due > area.Capacity) {
            ringSkip(mem, area, due - area.Capacity);
            passOver(kind, s, due - area.Capacity);
            due = area.Capacity;
        }
        for (long n = 0; n < due; ++n) {
            if (kind == LogKind::Cap)
                appendCapRecord(mem, c, makeDischarge(c, s.next, ownCapTestMinutes(c.group), ownCapTestSamples(c.group.type)));
            else
                ringAppend(mem, area, recordOf(kind, c, s));
            passOver(kind, s, 1);
        }
    }
}

}  // namespace bsim
