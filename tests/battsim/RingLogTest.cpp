// The nine ring logs of a simulated group, walked as battmon walks them: from the head's start address,
// wrapping at the end of the ring.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "CapLog.h"
#include "SimTestUtil.h"

using namespace bsim;
using namespace bsimtest;

namespace {

// Full means the head's count must equal the capacity. Partial means a count above 0 and below the
// capacity, with the start placed late enough that the records still run past the last slot.
enum class Fill { Full, Partial };

// One ring as the tests see it. The area is a reference into the group's profile, so a list of
// these must not outlive the fixture that made it.
struct LogUnderTest {
    const char* name;
    const bm::TLogArea& area;
    Fill fill;
    bool cellType;  // time stamp, then points (the month log begins with year and month only)
};

class RingLogs : public ::testing::TestWithParam<TypeCase> {
protected:
    // Members are built in the order of their declaration below, and each needs the one before:
    // the group takes the configuration, and p_ refers to the profile owned by the group.
    // Reordering the fields would break this.
    RingLogs() : cfg_(configFor(GetParam())), group_(cfg_, kClock), p_(group_.profile()) {}
    std::uint16_t at(long addr) const { return group_.memory().get(addr); }

    // Lists the rings that share the TLogArea layout; the capacity log has an area type of its own
    // and a separate test. An entry may have a negative HeadAddr, so callers test for that before
    // reading memory.
    std::vector<LogUnderTest> logs() const
    {
        return {{"VolLog", p_.VolLog, Fill::Full, true},       {"GroupVILog", p_.GroupVILog, Fill::Full, false},
                {"RstLog", p_.RstLog, Fill::Partial, true},    {"TmprLog", p_.TmprLog, Fill::Full, true},
                {"InterLog", p_.InterLog, Fill::Partial, true}, {"MonthLog", p_.MonthLog, Fill::Full, false},
                {"EventLog", p_.EventLog, Fill::Partial, false}, {"AlarmLog", p_.AlarmLog, Fill::Full, false}};
    }

    // Record addresses in walk order.
    std::vector<long> walk(const bm::TLogArea& a) const
    {
        // The head is two words: the address of the oldest record, then the number of records.
        const long start = at(a.HeadAddr), count = at(a.HeadAddr + 1);
        std::vector<long> out;
        // Records are numbered from 1, so count + 1 stands for the one after the last.
        for (long k = 1; k <= count; ++k) out.push_back(walkAddr(start, k, a));
        return out;
    }

    GroupConfig cfg_;
    SimGroup group_;
    const bm::TRegProfile& p_;
};

}  // namespace

TEST_P(RingLogs, HeadsPointAtASlotAndTheRingsHaveWrapped)
{
    for (const LogUnderTest& log : logs()) {
        SCOPED_TRACE(log.name);
        // A negative head address marks a ring this equipment type does not have, which is
        // accepted only for a group without tie-bars.
        if (log.area.HeadAddr < 0) {
            EXPECT_EQ(cfg_.tiebars, 0);
            continue;
        }
        const long start = at(log.area.HeadAddr), count = at(log.area.HeadAddr + 1);
        // Slot 0 lies directly behind the two head words.
        const long base = log.area.HeadAddr + 2;
        // Stops here on a bad start, because the slot number worked out below means something only
        // for an address on a slot boundary.
        ASSERT_TRUE(isSlotStart(start, log.area)) << start;
        // A full ring that begins anywhere but in slot 0 has to cross the end of the ring during
        // the walk.
        EXPECT_NE(start, base);
        const long startSlot = (start - base) / log.area.RecLen;
        if (log.fill == Fill::Full) {
            EXPECT_EQ(count, log.area.Capacity);
        } else {
            EXPECT_GT(count, 0);
            EXPECT_LT(count, log.area.Capacity);
            // With a capacity of 10, a start in slot 7 and 5 records, 7 + 5 = 12 is above 10, so
            // two records lie at the front. A sum of exactly 10 would end in the last slot without
            // wrapping.
            EXPECT_GT(startSlot + count, log.area.Capacity) << "the records should continue at slot 1";
        }
        // The record after the last also lies on a slot start (battmon checks k + 1 before finishing).
        EXPECT_TRUE(isSlotStart(walkAddr(start, count + 1, log.area), log.area));
    }
}

TEST_P(RingLogs, RecordsAreInTimeOrderUpToTheClock)
{
    // No record may be later than this. The year is written as 24 because the records keep it in
    // that short form.
    const long long clock = order({24, 12, 15, 10, 45, 7});
    for (const LogUnderTest& log : logs()) {
        SCOPED_TRACE(log.name);
        if (log.area.HeadAddr < 0) continue;
        // Lower than the time of a plausible record, so the first one passes the comparison.
        long long previous = -1;
        for (long addr : walk(log.area)) {
            long long t;
            if (std::string(log.name) == "MonthLog") {
                // The first word packs the year in the high byte and the month in the low byte:
                // 0x180C is year 24, month 12. Day 1 at midnight is filled in to make it
                // comparable, which also keeps the current month from passing the clock.
                const int ym = at(addr);
                ASSERT_GE(ym & 0xFF, 1);
                ASSERT_LE(ym & 0xFF, 12);
                t = order({ym >> 8, ym & 0xFF, 1, 0, 0, 0});
                if (previous >= 0) {
                    EXPECT_GT(t, previous) << "one record a month";
                }
            } else {
                const Decoded d = decodeStamp(at(addr), at(addr + 1), at(addr + 2));
                ASSERT_TRUE(plausible(d)) << "record at " << addr;
                t = order(d);
                // Equal stamps are allowed here, unlike in the month log, where each record must
                // be later than the one before.
                EXPECT_GE(t, previous) << "record at " << addr;
            }
            EXPECT_LE(t, clock);
            previous = t;
        }
    }
}

TEST_P(RingLogs, PointRecordsHoldTheGroupsPointsAndNothingBehindThem)
{
    const bool twelve = cfg_.cellVolts == 12;
    // Ties a ring to the number of points the group has for it and to a range test on the raw
    // register word.
    struct PointLog {
        const bm::TLogArea& area;
        int points;
        std::function<bool(std::uint16_t)> plausible;
    };
    // Voltage and resistance ranges depend on whether a cell is a 2 V or a 12 V one; voltages are
    // in millivolts. Temperatures go through signMag first, since the raw word is unsigned. The
    // lambdas capture by reference and are used only within this test.
    const std::vector<PointLog> pointLogs = {
        {p_.VolLog, cfg_.cells, [&](std::uint16_t v) { return twelve ? v > 12000 && v < 15000 : v > 2000 && v < 2500; }},
        {p_.RstLog, cfg_.cells, [&](std::uint16_t v) { return twelve ? v > 3000 && v < 10000 : v > 150 && v < 700; }},
        {p_.TmprLog, cfg_.temps, [](std::uint16_t v) { return signMag(v) > 150 && signMag(v) < 500; }},
        {p_.InterLog, cfg_.tiebars, [](std::uint16_t v) { return v > 50 && v < 1000; }},
    };
    for (const PointLog& log : pointLogs) {
        if (log.area.HeadAddr < 0) continue;
        // A record has room for RecLen - HeaderLen points, so a larger group is cut off: with 30
        // words and a header of 7, a group of 24 cells would keep 23.
        const int held = std::min(log.points, log.area.RecLen - log.area.HeaderLen);
        for (long addr : walk(log.area)) {
            for (int k = 0; k < held; ++k)
                ASSERT_TRUE(log.plausible(at(addr + log.area.HeaderLen + k)))
                    << "log at " << log.area.HeadAddr << " record " << addr << " point " << k + 1 << ": "
                    << at(addr + log.area.HeaderLen + k);
            // The unused tail of the slot must read exactly 0.
            for (long w = log.area.HeaderLen + held; w < log.area.RecLen; ++w) ASSERT_EQ(at(addr + w), 0);
        }
    }
    // Cell-voltage and resistance records carry the group values in words 3 to 6.
    for (long addr : walk(p_.VolLog)) {
        long sum = 0;
        const int held = std::min(cfg_.cells, p_.VolLog.RecLen - p_.VolLog.HeaderLen);
        // Points begin at word 7, behind three time words and the four group words. Only cells
        // held in the record enter the sum.
        for (int k = 0; k < held; ++k) sum += at(addr + 7 + k);
        // Millivolts become tenths of a volt, rounded: 24 cells of 2250 give 54000, and (54000 +
        // 50) / 100 = 540, or 54.0 V.
        EXPECT_EQ(at(addr + 3), (sum + 50) / 100);
        EXPECT_EQ(signMag(at(addr + 6)), 251);  // ambient temperature
    }
}

TEST_P(RingLogs, GroupVoltageLogHoldsTenMinuteSamplesWithOneDischarge)
{
    const auto addrs = walk(p_.GroupVILog);
    ASSERT_EQ(addrs.size(), 720u);
    int discharging = 0;
    long long previous = -1;
    for (long addr : addrs) {
        const Decoded d = decodeStamp(at(addr), at(addr + 1), at(addr + 2));
        const long long t = order(d);
        // Stamps must fall on a ten-minute mark and rise strictly; the distance between two
        // neighbours is not compared.
        EXPECT_EQ(d.minute % 10, 0);
        EXPECT_GT(t, previous);
        previous = t;
        // signMag makes the sign of the register visible; a negative current means discharge.
        const int current = signMag(at(addr + 4));
        if (current < 0) ++discharging;
        EXPECT_GT(at(addr + 3), 0);
    }
    EXPECT_EQ(discharging, 9);  // 90 minutes
}

TEST_P(RingLogs, EventAlarmAndMonthRecordsUseKnownCodes)
{
    // Only the low byte of the word is the code. Codes 4, 5 and 9 are absent from this set, and 1,
    // 4 and 9 from the alarm set below.
    const std::set<int> eventCodes = {1, 2, 3, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
    for (long addr : walk(p_.EventLog)) EXPECT_TRUE(eventCodes.count(at(addr + 3) & 0xFF)) << at(addr + 3);
    const std::set<int> alarmCodes = {2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    int cleared = 0;
    for (long addr : walk(p_.AlarmLog)) {
        // Word 3 holds two bytes: 0x0203 is level 2, kind 3.
        const int level = at(addr + 3) >> 8, kind = at(addr + 3) & 0xFF;
        EXPECT_GE(level, 1);
        EXPECT_LE(level, 3);
        EXPECT_GE(kind, 1);
        EXPECT_LE(kind, 3);
        EXPECT_TRUE(alarmCodes.count(at(addr + 5) & 0xFF)) << at(addr + 5);
        EXPECT_LE(at(addr + 4), cfg_.cells);
        // Bit 15 marks a cleared alarm and the low byte keeps the code, so 0x8005 is code 5
        // cleared. The comparison adds 1 or 0.
        cleared += (at(addr + 5) & 0x8000) != 0;
    }
    EXPECT_EQ(cleared, 50);  // raised and cleared in pairs
    for (long addr : walk(p_.MonthLog)) {
        EXPECT_GE(at(addr + 1), 1);
        EXPECT_LE(at(addr + 1), 4);
        // Each of these twelve words packs two values, and neither may exceed the number of cells;
        // 0 passes.
        for (long w = 6; w < 18; ++w) {
            EXPECT_LE(at(addr + w) >> 8, cfg_.cells);
            EXPECT_LE(at(addr + w) & 0xFF, cfg_.cells);
        }
    }
}

TEST_P(RingLogs, CapacityLogHoldsDischargesInTheTypesLayout)
{
    const bm::TCapLogArea& a = p_.CapLog;
    const long start = at(a.HeadAddr), count = at(a.HeadAddr + 1);
    ASSERT_TRUE(isSlotStart(start, a));
    // A type with a single slot can hold just one of the two discharges.
    ASSERT_EQ(count, std::min(2, a.Capacity));
    if (a.Capacity > 1) {
        EXPECT_EQ(start, a.HeadAddr + 2 + a.RecLen) << "the walk starts in slot 2 and wraps";
    }
    // These types store a record column by column; the others store whole samples one after
    // another.
    const bool columns = GetParam().type == 5 || GetParam().type == 6 || GetParam().type == 10;
    const int cells = std::min(cfg_.cells, columns ? p_.MaxCells : a.SampleLen - a.SampleHeadLen);
    long long previousStart = -1;
    for (long k = 1; k <= count; ++k) {
        const long B = walkAddr(start, k, a);
        const Decoded begin = decodeStamp(at(B), at(B + 1), at(B + 2));
        const Decoded end = decodeStamp(at(B + 3), at(B + 4), at(B + 5));
        ASSERT_TRUE(plausible(begin));
        ASSERT_TRUE(plausible(end));
        EXPECT_LT(order(begin), order(end));
        EXPECT_GT(order(begin), previousStart);
        previousStart = order(begin);
        const int samples = at(B + 11);
        ASSERT_GE(samples, 2);
        // Keeps the sample index inside the record for the reads below.
        ASSERT_LE(samples, a.SampleCapacity);
        EXPECT_GT(at(B + 6), 0);  // capacity taken out
        // Sample j (from 0): time, group voltage, current, cells.
        auto word = [&](int j, int field) -> std::uint16_t {  // field 0..2 time, 3 voltage, 4 current, 5.. cells
            if (!columns) return at(B + a.HeaderLen + static_cast<long>(j) * a.SampleLen + field);
            const long S = a.SampleCapacity;
            // Column layout: MaxCells + 2 columns of S words come first (voltage, current, cells),
            // then three time words per sample. With S = 100 and MaxCells = 24, sample 2 has its
            // current at offset 102, its first cell at 202 and its time at 2606, all counted from
            // the end of the header.
            if (field < 3) return at(B + a.HeaderLen + (p_.MaxCells + 2) * S + 3L * j + field);
            return at(B + a.HeaderLen + (field - 3) * S + j);
        };
        long long previous = -1;
        for (int j = 0; j < samples; ++j) {
            const Decoded t = decodeStamp(word(j, 0), word(j, 1), word(j, 2));
            ASSERT_TRUE(plausible(t)) << "sample " << j + 1;
            EXPECT_GT(order(t), previous);
            previous = order(t);
            EXPECT_LT(signMag(word(j, 4)), 0) << "discharging";
            long sum = 0;
            for (int n = 0; n < cells; ++n) {
                const std::uint16_t mv = word(j, 5 + n);
                // A 12 V block counts as six 2 V cells, so its range is 10200 to 13200 mV.
                const int per = cfg_.cellVolts == 12 ? 6 : 1;
                EXPECT_GT(mv, 1700 * per);
                EXPECT_LT(mv, 2200 * per);
                sum += mv;
            }
            EXPECT_EQ(word(j, 3), (sum + 50) / 100);
        }
        EXPECT_EQ(order(decodeStamp(word(0, 0), word(0, 1), word(0, 2))), order(begin));
        // After the loop previous holds the time of the last sample, so the samples must span
        // exactly the begin and end in the record head.
        EXPECT_EQ(previous, order(end));
        // Head words 7 and 8: the lowest cell at the end and its voltage.
        const int lowest = at(B + 7);
        ASSERT_GE(lowest, 1);
        ASSERT_LE(lowest, cells);
        // Cells are numbered from 1 while fields count from 0: cell 3 is field 5 + 3 - 1 = 7.
        EXPECT_EQ(at(B + 8), word(samples - 1, 5 + lowest - 1));
        for (int n = 0; n < cells; ++n) EXPECT_GE(word(samples - 1, 5 + n), at(B + 8));
    }
}

// Builds readable case names such as type5_max. GoogleTest requires them to be unique, so the size
// variant is part of the name.
INSTANTIATE_TEST_SUITE_P(AllTypes, RingLogs, ::testing::ValuesIn(allTypeCases()),
                         [](const auto& info) {
                             return "type" + std::to_string(info.param.type) + (info.param.maxSizes ? "_max" : "_default");
                         });

TEST(RingHelpers, AppendDropsTheOldestWhenFull)
{
    // Four slots of three words behind the head at 100 and 101: they start at 102, 105, 108 and
    // 111, and the ring ends before 114.
    bm::TLogArea a;
    a.HeadAddr = 100;
    a.RecLen = 3;
    a.Capacity = 4;
    RegisterMemory mem;
    ringReset(mem, a, 2);
    for (std::uint16_t i = 1; i <= 6; ++i) {
        const std::vector<std::uint16_t> rec{i, i, i};
        ringAppend(mem, a, rec);
    }
    // Slots 2, 3, 0, 1 took records 1..4; 5 and 6 replaced 1 and 2, so the oldest (3) is in slot 0.
    EXPECT_EQ(readHead(mem, a).count, 4);
    // Record 6 went into the last slot, so the oldest survivor is in slot 0 at 102.
    EXPECT_EQ(readHead(mem, a).start, 102);
    EXPECT_EQ(mem.get(102), 3);
    EXPECT_EQ(mem.get(105), 4);
    EXPECT_EQ(mem.get(108), 5);
    EXPECT_EQ(mem.get(111), 6);
}

TEST(RingHelpers, AHeadWrittenOverRestartsTheRingInsteadOfWritingOutsideIt)
{
    bm::TLogArea a;
    a.HeadAddr = 100;
    a.RecLen = 3;
    a.Capacity = 4;
    // One start below the ring, one in the middle of a slot, one just past the last slot and one
    // far beyond it.
    for (std::uint16_t badStart : {std::uint16_t{0}, std::uint16_t{103}, std::uint16_t{114}, std::uint16_t{0xFFFF}}) {
        RegisterMemory mem;
        mem.set(100, badStart);
        mem.set(101, 9);
        const std::vector<std::uint16_t> rec{7, 7, 7};
        ringAppend(mem, a, rec);
        EXPECT_EQ(readHead(mem, a).start, 102) << badStart;
        EXPECT_EQ(readHead(mem, a).count, 1) << badStart;
        EXPECT_EQ(mem.get(102), 7);
    }
    RegisterMemory mem;  // a count above the capacity is taken as a full ring
    // Starts in slot 1 at 105. Taken as full, the ring overwrites that oldest record and moves the
    // start to 108.
    ringReset(mem, a, 1);
    mem.set(101, 60);
    const std::vector<std::uint16_t> rec{8, 8, 8};
    ringAppend(mem, a, rec);
    EXPECT_EQ(readHead(mem, a).count, 4);
    EXPECT_EQ(readHead(mem, a).start, 108);
    EXPECT_EQ(mem.get(105), 8);
}
