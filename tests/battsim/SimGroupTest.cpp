// What changes in a group's registers over time: alarm steps, the collect time, and the two battery
// tests started and cancelled by "F0F0" writes.
#include <gtest/gtest.h>

#include "CapLog.h"
#include "RingLogs.h"
#include "SimTestUtil.h"

using namespace bsim;
using namespace bsimtest;

namespace {

// Drives a simulated battery group by milliseconds the tests choose and checks its registers at
// the moments where something should turn. makeGroup gives each test its own group, whose time 0
// is kClock, 10:45:07, and a read or write carries the time the group is to move on to. g.memory()
// takes no time and shows the registers as the last read or write left them. The order of calls
// therefore matters: a ring head is noted before a command and read again after a later read has
// moved the group past the event.
SimGroup makeGroup(int type, std::vector<AlarmStep> alarm = {})
{
    GroupConfig g;
    g.type = type;
    g.alarm = std::move(alarm);
    resolveSizes(g);
    return SimGroup(g, kClock);
}

// The state is the high byte of the first register of the capacity block. The read also moves the
// group's clock to ms, so the tests call this in rising time order except where going back is the
// point.
std::uint8_t capState(SimGroup& g, std::int64_t ms) { return static_cast<std::uint8_t>(g.read(g.profile().CapStateAddr, 1, ms)[0] >> 8); }

}  // namespace

// A step holds from its own millisecond until the next one: 19999 still gives 0x0000, 20000 gives
// 0x0011. The last step has no end, hence the look an hour on.
TEST(SimGroupClock, AlarmWordStepsAtTheScenarioTimes)
{
    SimGroup g = makeGroup(0, {{0, 0x0000}, {20000, 0x0011}, {60000, 0x0001}});
    const long a = g.profile().AlarmStateAddr;
    EXPECT_EQ(g.read(a, 1, 0)[0], 0x0000);
    EXPECT_EQ(g.read(a, 1, 19999)[0], 0x0000);
    EXPECT_EQ(g.read(a, 1, 20000)[0], 0x0011);
    EXPECT_EQ(g.read(a, 1, 59999)[0], 0x0011);
    EXPECT_EQ(g.read(a, 1, 60000)[0], 0x0001);
    EXPECT_EQ(g.read(a, 1, 3600000)[0], 0x0001);
}

TEST(SimGroupClock, AlarmWordBeforeTheFirstStepIsZero)
{
    SimGroup g = makeGroup(6, {{10000, 0x8000}});
    EXPECT_EQ(g.read(g.profile().AlarmStateAddr, 1, 0)[0], 0);
    EXPECT_EQ(g.read(g.profile().AlarmStateAddr, 1, 10000)[0], 0x8000);
}

// The third stamp word holds minute and second, so its high byte is the minute. From 10:45:07 it
// takes 53 s to 10:46:00: the stamp turns with the clock's minute, not 60 s after the start.
TEST(SimGroupClock, CollectTimeMovesEveryMinute)
{
    SimGroup g = makeGroup(10);  // type 10: collect time at register 0
    auto minute = [&](std::int64_t ms) { return g.read(0, 3, ms)[2] >> 8; };
    EXPECT_EQ(minute(0), 45);
    EXPECT_EQ(minute(52000), 45);  // 10:45:59
    EXPECT_EQ(minute(53000), 46);
}

TEST(SimGroupTests, CapacityTestPreparesRunsAndStops)
{
    SimGroup g = makeGroup(0);
    const auto& p = g.profile();
    // Head and cell voltage are taken before the command, because memory() later shows the group
    // discharging or recharged.
    const RingHead before = readHead(g.memory(), p.CapLog);
    const long cell1Before = g.memory().get(p.CellVolAddr);
    // Written at 1 s, the command gives 5 s of preparing, so the run starts at 6000 and ends 120 s
    // later, at 126000.
    g.write(static_cast<std::uint16_t>(p.CapCmdReg), kCommandValue, 1000);
    EXPECT_EQ(capState(g, 1000), kCapPreparing);
    EXPECT_EQ(capState(g, 5999), kCapPreparing);
    EXPECT_EQ(capState(g, 6000), kCapRunning);
    // 42 s into the run stand for 42 minutes of a 0.1 C discharge of 300 Ah.
    const auto block = g.read(static_cast<std::uint16_t>(p.CapStateAddr), 20, 48000);
    EXPECT_EQ(block[0], 0x8000);
    EXPECT_EQ(block[19], 42);
    // 30.0 A for 42 of 60 minutes is 21.0 Ah, held in tenths: 300 * 42 / 60 = 210.
    EXPECT_EQ(block[18], 300 * 42 / 60);
    const auto group = g.read(static_cast<std::uint16_t>(p.GroupBlockAddr), 10, 48000);
    // The current is sign and magnitude, not two's complement: bit 15 set over 300 is 0x812C,
    // which signMag turns into -300.
    EXPECT_EQ(signMag(group[1]), -300);  // discharging at 30.0 A
    EXPECT_LT(g.memory().get(p.CellVolAddr), cell1Before);
    // The group block's lowest cell is the register the capacity window reads next.
    const long lowest = group[6];
    const auto cells = g.read(static_cast<std::uint16_t>(p.CellVolAddr), 24, 48000);
    // group[6] counts cells from 1, the vector from 0. Comparing voltages and not cell numbers
    // lets two equally low cells pass.
    EXPECT_EQ(cells[static_cast<std::size_t>(lowest - 1)], *std::min_element(cells.begin(), cells.end()));
    // Over after 5 + 120 s: "容量停止...", float charge again, one more discharge record.
    EXPECT_EQ(capState(g, 126000), 0xF5);
    EXPECT_NEAR(g.memory().get(p.CellVolAddr), cell1Before, 3);  // float charge, give or take its minute-to-minute wander
    const RingHead after = readHead(g.memory(), p.CapLog);
    EXPECT_EQ(after.count, before.count);  // full ring of 2: the oldest went
    EXPECT_NE(after.start, before.start);
    // In a ring of two the newest record lies in the slot that the head does not name as the
    // oldest.
    const long newest = after.start == p.CapLog.base() ? p.CapLog.base() + p.CapLog.RecLen : p.CapLog.base();
    EXPECT_EQ(g.memory().get(newest + 6), 300 * 120 / 60);  // capacity taken out, 0.1 AH
}

// Left alone, this run would end at 125000 in state 0xF5. The read at 500000 shows that the
// cancelled state stays and the planned end no longer comes.
TEST(SimGroupTests, CapacityCancelStopsAtOnceInStateF0)
{
    SimGroup g = makeGroup(10);
    const auto& p = g.profile();
    g.write(static_cast<std::uint16_t>(p.CapCmdReg), kCommandValue, 0);
    EXPECT_EQ(capState(g, 10000), kCapRunning);
    g.write(static_cast<std::uint16_t>(p.CapCancelReg), kCommandValue, 10000);
    EXPECT_EQ(capState(g, 10000), kCapCancelled);
    EXPECT_EQ(capState(g, 500000), kCapCancelled);
}

TEST(SimGroupTests, OtherValuesInTheTestRegistersDoNothing)
{
    SimGroup g = makeGroup(0);
    const auto& p = g.profile();
    g.write(static_cast<std::uint16_t>(p.CapCmdReg), 0x1234, 0);
    // An accepted command would be 55 s into its run by now, so 20 zero registers show that the
    // value was ignored.
    EXPECT_EQ(g.read(static_cast<std::uint16_t>(p.CapStateAddr), 20, 60000), std::vector<std::uint16_t>(20, 0));
}

TEST(SimGroupTests, ResistanceTestRunsItsCyclesAndAddsARecord)
{
    SimGroup g = makeGroup(0);
    const auto& p = g.profile();
    const RingHead rstBefore = readHead(g.memory(), p.RstLog);
    const RingHead eventsBefore = readHead(g.memory(), p.EventLog);
    const auto reg = static_cast<std::uint16_t>(p.TestCmdReg);
    g.write(reg, kCommandValue, 0);
    // The register that takes the command also reports progress: the cycle number is in the high
    // byte, and cycle n starts at kRstPrepareMs + (n - 1) * kRstCycleMs.
    EXPECT_EQ(g.read(reg, 1, 0)[0], 0x0000);                                        // preparing
    EXPECT_EQ(g.read(reg, 1, kRstPrepareMs)[0], 0x0100);                            // cycle 1
    EXPECT_EQ(g.read(reg, 1, kRstPrepareMs + 14 * kRstCycleMs)[0], 0x0F00);         // cycle 15
    EXPECT_EQ(g.read(reg, 1, kRstPrepareMs + 15 * kRstCycleMs)[0], kRstEndedWord);  // ended normally
    // These counts can grow only while the rings have free slots; in a full ring the count stays
    // and start moves, as in the capacity log above.
    EXPECT_EQ(readHead(g.memory(), p.RstLog).count, rstBefore.count + 1);
    EXPECT_EQ(readHead(g.memory(), p.EventLog).count, eventsBefore.count + 2);  // start and end
    // The resistance collect time is now the end of the test: 10:45:25.
    const auto t = g.read(static_cast<std::uint16_t>(p.CollectTimeAddr + 3), 3, 20000);
    // Word 1 is day and hour, word 2 minute and second. The read comes at 20 s, 10:45:27, so
    // second 25 shows that the stamp is the end of the test and not the time of the read.
    EXPECT_EQ(t[1], (15 << 8) | 10);
    EXPECT_EQ(t[2], (45 << 8) | 25);
}

TEST(SimGroupTests, ResistanceCancelLogsTheCancelAndAddsNoRecord)
{
    SimGroup g = makeGroup(6);
    const auto& p = g.profile();
    const RingHead rstBefore = readHead(g.memory(), p.RstLog);
    g.write(static_cast<std::uint16_t>(p.TestCmdReg), kCommandValue, 0);
    g.write(static_cast<std::uint16_t>(p.TestCancelReg), kCommandValue, 5000);
    EXPECT_EQ(g.read(static_cast<std::uint16_t>(p.TestCmdReg), 1, 60000)[0], 0);
    EXPECT_EQ(readHead(g.memory(), p.RstLog).count, rstBefore.count);
    const RingHead ev = readHead(g.memory(), p.EventLog);
    // ev.start is the oldest record, so record number ev.count of the walk is the newest, also in
    // a ring that has wrapped. The low byte of its word 3 is the event code.
    const long newest = walkAddr(ev.start, ev.count, p.EventLog);
    EXPECT_EQ(g.memory().get(newest + 3) & 0xFF, kEventResistanceTestCancelled);
}

TEST(SimGroupTests, TimeNeverRunsBackwards)
{
    SimGroup g = makeGroup(0);
    const auto& p = g.profile();
    g.write(static_cast<std::uint16_t>(p.CapCmdReg), kCommandValue, 10000);
    EXPECT_EQ(capState(g, 20000), kCapRunning);
    // Time 0 lies before the command itself. The group keeps the later time it has already
    // reached, so the test is still running.
    EXPECT_EQ(capState(g, 0), kCapRunning);
}

TEST(SimGroupClock, LiveValuesWanderEveryMinuteWithinTheirLimits)
{
    for (int type : {0, 10}) {
        SimGroup g = makeGroup(type);
        const auto& p = g.profile();
        const int n = g.config().cells;
        const auto alarm0 = g.read(p.AlarmStateAddr, 1, 0)[0];
        const auto cells0 = g.read(p.CellVolAddr, static_cast<std::uint16_t>(n), 0);
        bool changed = false;
        for (std::int64_t minute = 1; minute <= 30; ++minute) {
            const std::int64_t ms = minute * 60000;
            const auto cells = g.read(p.CellVolAddr, static_cast<std::uint16_t>(n), ms);
            // One minute that differs from minute 0 is enough here; the checks below must hold in
            // every minute.
            changed = changed || cells != cells0;
            EXPECT_EQ(g.read(p.AlarmStateAddr, 1, ms)[0], alarm0) << "type " << type << " minute " << minute;
            const long upper = g.memory().get(p.VolLimitsAddr), lower = g.memory().get(p.VolLimitsAddr + 1);
            int outside = 0;
            // The comparison adds 0 or 1 per cell, and a cell exactly at a limit counts as inside.
            for (auto mv : cells) outside += mv > upper || mv < lower;
            EXPECT_EQ(outside, 2);
            long sum = 0;
            for (auto mv : cells) sum += mv;
            // Millivolts become tenths of a volt, rounded half up: 24 cells of 2230 mV make 53520,
            // and (53520 + 50) / 100 = 535, that is 53.5 V.
            EXPECT_EQ(g.memory().get(p.GroupBlockAddr), (sum + 50) / 100);
        }
        EXPECT_TRUE(changed) << "type " << type;
    }
}

TEST(SimGroupClock, GroupVoltageLogGainsARecordEveryTenMinutes)
{
    SimGroup g = makeGroup(0);
    const auto& area = g.profile().GroupVILog;
    const RingHead before = readHead(g.memory(), area);
    // Read only to move the clock; the value is not used. The record falls on the clock's
    // ten-minute mark, here less than five minutes after the start.
    g.read(0, 1, 292000);  // 10:49:59
    EXPECT_EQ(readHead(g.memory(), area).start, before.start);
    g.read(0, 1, 293000);  // 10:50:00
    const RingHead after = readHead(g.memory(), area);
    EXPECT_EQ(after.count, before.count);  // a full ring: the oldest record went
    // The new record takes the oldest one's slot, so start moves on by one record, or from the
    // last slot back to base().
    EXPECT_EQ(after.start, before.start + area.RecLen == area.base() + area.Capacity * area.RecLen
                               ? area.base()
                               : before.start + area.RecLen);
    // The newest slot is the one before the oldest; it holds 10:50:00.
    const long newest = after.start == area.base() ? area.base() + (area.Capacity - 1) * area.RecLen
                                                   : after.start - area.RecLen;
    EXPECT_EQ(g.memory().get(newest + 2), 50 << 8);
}
