// A cell whose resistance drifts with simulated time (the records filled at start, the records the
// unit adds, the live registers) and the capacity the unit's own capacity tests report.
#include <gtest/gtest.h>

#include <cmath>

#include "CapLog.h"
#include "Measurements.h"
#include "RingLogs.h"
#include "SimTestUtil.h"

using namespace bsim;
using namespace bsimtest;

namespace {

// In seconds, as all clock values here are. SimGroup's advanceTo() and write() take milliseconds
// from the group's start instead, hence the factors of 1000 below.
constexpr ClockSeconds kWeek = 7 * kDay;
constexpr int kNoise = 4;  // the measuring noise of a 2 V cell's resistance record, µΩ

// Builds a type 0 group in which only the drift varies, so that a steady and a drifting group can
// be compared cell by cell. `weeks` is how long before the last weekly test the drift began.
// resolveSizes() comes last, once the fields are set.
GroupConfig groupWith(std::vector<RstDrift> drift, double weeks)
{
    GroupConfig g;
    g.type = 0;
    g.outliers = false;
    g.rstDrift = std::move(drift);
    g.rstDriftWeeks = weeks;
    resolveSizes(g);
    return g;
}

// Cell `cell` (from 0) of every resistance record in the ring, oldest first.
std::vector<int> rstRecords(const SimGroup& g, std::size_t cell)
{
    const bm::TLogArea& a = g.profile().RstLog;
    const RegisterMemory& m = g.memory();
    // The ring's head holds the address of the oldest record and, in the next register, the number
    // of records.
    const long start = m.get(a.HeadAddr), count = m.get(a.HeadAddr + 1);
    std::vector<int> out;
    // walkAddr() counts records from 1 and handles the wrap at the end of the ring. The cell
    // values follow the record's header, one register a cell.
    for (long k = 1; k <= count; ++k) out.push_back(m.get(walkAddr(start, k, a) + a.HeaderLen + static_cast<long>(cell)));
    return out;
}

// `cell` counts from 0 here, while the drift list of a GroupConfig counts from 1: {5, percent}
// there is cell 4 here.
int liveRst(const SimGroup& g, std::size_t cell) { return g.memory().get(g.profile().CellRstAddr + static_cast<long>(cell)); }

// The expected value, worked out apart from the simulator. The drift is linear in the start value,
// not compound: 200 at 5 percent a week is 200 * 1.075 = 215 after a week and a half. Negative
// weeks count as 0, so the value stays at its start until the drift begins.
int drifted(int start, double percentPerWeek, double weeks)
{
    return static_cast<int>(std::lround(start * (1.0 + percentPerWeek / 100.0 * std::max(weeks, 0.0))));
}

// `weeks` is the age of the drift at the last weekly test before `clock`, not at `clock` itself. A
// negative `percent` lets the resistance fall.
struct DriftCase {
    const char* name;
    const char* clock;
    double weeks;
    double percent;
};

// googletest finds this overload by the argument's type and prints the case's name in messages,
// not the bytes of the struct.
void PrintTo(const DriftCase& c, std::ostream* os) { *os << c.name; }

class RstDriftFill : public ::testing::TestWithParam<DriftCase> {};

}  // namespace

// The drift's start is counted back from the last weekly test before the start, so the records filled
// at start show whole weeks of it whatever the weekday; the cells that do not drift read as without it.
TEST_P(RstDriftFill, RecordsOfPastWeeksShowThePastValues_TheLiveRegisterTheLastTests)
{
    const DriftCase& c = GetParam();
    const ClockSeconds clock = parseClock(c.clock);
    const std::size_t cell = 4;
    // The same clock and weeks without a drift: this group supplies the start value and the
    // readings the other cells must keep.
    const SimGroup steady(groupWith({}, c.weeks), clock);
    const SimGroup drifting(groupWith({{5, c.percent}}, c.weeks), clock);
    const int start = liveRst(steady, cell);

    const std::vector<int> records = rstRecords(drifting, cell);
    ASSERT_EQ(records.size(), 7u);
    for (std::size_t k = 0; k < records.size(); ++k) {
        // The newest record stands for c.weeks, and each older one for a week less. With 4 weeks
        // the seven records stand for -2, -1, 0, 1, 2, 3 and 4, so the first three still show the
        // start value.
        const double weeks = c.weeks - static_cast<double>(records.size() - 1 - k);
        EXPECT_NEAR(records[k], drifted(start, c.percent, weeks), kNoise) << "record " << k + 1 << " of 7";
    }
    // The live register carries no measuring noise and must match exactly, unlike the records.
    EXPECT_EQ(liveRst(drifting, cell), drifted(start, c.percent, c.weeks));
    // Both neighbours of the drifting cell and two cells further off. The records are compared
    // exactly, noise included, so a drift must not disturb the noise of other cells.
    for (std::size_t other : {std::size_t{0}, std::size_t{3}, std::size_t{5}, std::size_t{23}}) {
        EXPECT_EQ(rstRecords(drifting, other), rstRecords(steady, other)) << "cell " << other + 1;
        EXPECT_EQ(liveRst(drifting, other), liveRst(steady, other)) << "cell " << other + 1;
    }
}

// The clocks lie around the weekly test, Monday 02:00: long after it, exactly on it, and on a
// Wednesday at an hour earlier than 02:00, which must still count from that week's Monday. With 0
// weeks all seven records show the start value, and at -5 percent the value after 3 weeks is 85
// percent of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RstDriftFill,
    ::testing::Values(DriftCase{"Sunday_DefaultWeeks", "2024-12-15 10:45:07", kDefaultRstDriftWeeks, 10},
                      DriftCase{"WednesdayBeforeTheTestHour", "2024-12-18 01:30:00", 4, 6},
                      DriftCase{"MondayJustAfterTheTest", "2024-12-16 02:00:00", 9, 4.5},
                      DriftCase{"NotYetBegun", "2024-12-15 10:45:07", 0, 10},
                      DriftCase{"Falling", "2024-12-15 10:45:07", 3, -5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RstDrift, TheLogAndTheLiveRegisterClimbAtEachWeeklyTestAndStayBetween)
{
    const std::size_t cell = 4;
    const double weeks = 4, percent = 6;
    const SimGroup steady(groupWith({}, weeks), kClock);
    SimGroup g(groupWith({{5, percent}}, weeks), kClock);
    const int start = liveRst(steady, cell);
    // Turns a clock time into the milliseconds since the group's start that advanceTo() expects.
    const auto ms = [](const char* clock) { return (parseClock(clock) - kClock) * 1000; };

    g.advanceTo(ms("2024-12-16 01:59:59"));  // the next weekly test is at 02:00
    // One second before the test neither the live register nor the number of records may have
    // moved.
    EXPECT_EQ(liveRst(g, cell), drifted(start, percent, weeks));
    EXPECT_EQ(rstRecords(g, cell).size(), 7u);

    g.advanceTo(ms("2024-12-16 02:00:00"));
    std::vector<int> records = rstRecords(g, cell);
    ASSERT_EQ(records.size(), 8u);
    // The drift is now 4 + 1 = 5 weeks old, so at 6 percent the value is 30 percent above its
    // start.
    EXPECT_NEAR(records.back(), drifted(start, percent, weeks + 1), kNoise);
    EXPECT_EQ(liveRst(g, cell), drifted(start, percent, weeks + 1));

    g.advanceTo(ms("2025-01-07 12:00:00"));  // three tests more, live value of the last one
    records = rstRecords(g, cell);
    ASSERT_EQ(records.size(), 11u);
    // The tests of 23 December, 30 December and 6 January add records 9 to 11, at 6, 7 and 8 weeks
    // of drift.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(records[8 + k], drifted(start, percent, weeks + 2 + k), kNoise);
    // The clock stands more than a day after the last test, yet the register shows that test's
    // value: it moves when a test measures, not with time.
    EXPECT_EQ(liveRst(g, cell), drifted(start, percent, weeks + 4));
    EXPECT_EQ(liveRst(g, 0), liveRst(steady, 0));
}

TEST(RstDrift, ATestThePcStartsMeasuresTheValueOfItsMoment)
{
    const std::size_t cell = 9;
    const double weeks = 2, percent = 20;
    const SimGroup steady(groupWith({}, weeks), kClock);
    SimGroup g(groupWith({{10, percent}}, weeks), kClock);
    const int start = liveRst(steady, cell);
    const std::int64_t t0 = 3 * 3600 * 1000;  // 13:45:07, 6 days 11:45:07 after the last weekly test
    // Writing the command value to the test register starts a resistance test at t0, outside the
    // weekly schedule.
    g.write(static_cast<std::uint16_t>(g.profile().TestCmdReg), kCommandValue, t0);
    // The result appears when the test is over, after the preparation and all its cycles, so the
    // expected value is worked out for this moment and not for t0.
    const std::int64_t end = t0 + kRstPrepareMs + kRstCycles * kRstCycleMs;
    g.advanceTo(end);
    const ClockSeconds lastWeekly = parseClock("2024-12-09 02:00:00");
    // The part of a week since the last weekly test counts too. t0 alone lies 560707 of 604800
    // seconds after it, about 0.93 weeks, which makes the drift some 2.93 weeks old. The cast to
    // double keeps that fraction from being cut off.
    const double measuredAt = weeks + static_cast<double>(kClock + end / 1000 - lastWeekly) / kWeek;
    EXPECT_EQ(liveRst(g, cell), drifted(start, percent, measuredAt));
    const std::vector<int> records = rstRecords(g, cell);
    // The seven records filled at start and the one of this test.
    ASSERT_EQ(records.size(), 8u);
    EXPECT_NEAR(records.back(), drifted(start, percent, measuredAt), kNoise);
}

struct WeeklyCase {
    const char* now;
    const char* lastTest;
};

class LastWeeklyTest : public ::testing::TestWithParam<WeeklyCase> {};

TEST_P(LastWeeklyTest, IsTheNewestMonday0200AtOrBeforeNow)
{
    // Compared as text, so that a failure shows two readable times.
    EXPECT_EQ(clockText(lastWeeklyRstTest(parseClock(GetParam().now))), GetParam().lastTest);
}

// The second before 02:00 still belongs to the week before, while 02:00:00 itself counts as the
// new test. The Tuesday and Wednesday cases have an hour earlier than 02:00 and must not slip back
// a week.
INSTANTIATE_TEST_SUITE_P(Cases, LastWeeklyTest,
                         ::testing::Values(WeeklyCase{"2024-12-15 10:45:07", "2024-12-09 02:00:00"},
                                           WeeklyCase{"2024-12-16 01:59:59", "2024-12-09 02:00:00"},
                                           WeeklyCase{"2024-12-16 02:00:00", "2024-12-16 02:00:00"},
                                           WeeklyCase{"2024-12-17 00:30:00", "2024-12-16 02:00:00"},
                                           WeeklyCase{"2024-12-18 01:30:00", "2024-12-16 02:00:00"},
                                           WeeklyCase{"2024-12-22 23:59:59", "2024-12-16 02:00:00"}));

struct RstAtCase {
    const char* name;
    std::size_t cell;
    ClockSeconds t;
    int expected;
};

void PrintTo(const RstAtCase& c, std::ostream* os) { *os << c.name; }

class BankRstAt : public ::testing::TestWithParam<RstAtCase> {};

TEST_P(BankRstAt, FollowsTheDriftFromItsStart)
{
    // A bank filled by hand, without a group around it, so rstAt() is tried on plain numbers.
    Bank b;
    b.cellRst = {300, 250, 400};
    b.rstDriftFrom = 1000 * kWeek;
    // Each entry holds the cell, here counted from 0, its start value and the change per week as a
    // fraction. Cell 1's register holds 250, so a result reckoned from it and not from 200 would
    // be wrong in every case of that cell.
    b.rstDrift = {{1, 200, 0.05}, {2, 400, -0.30}};  // cell 1 holds a live value, not its start
    EXPECT_EQ(b.rstAt(GetParam().cell, GetParam().t), GetParam().expected);
}

// Worked values: 200 * (1 + 0.05 * 10) = 300 and 400 * (1 - 0.30 * 3) = 40. After ten weeks the
// falling cell would reach 400 * (1 - 3) = -800, which is held at 0. A cell beyond the three in
// the bank reads 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BankRstAt,
    ::testing::Values(RstAtCase{"SteadyCellAsItIs", 0, 1010 * kWeek, 300},
                      RstAtCase{"BeforeTheStart", 1, 990 * kWeek, 200},
                      RstAtCase{"AtTheStart", 1, 1000 * kWeek, 200},
                      RstAtCase{"AWeekAndAHalfOn", 1, 1000 * kWeek + kWeek * 3 / 2, 215},
                      RstAtCase{"TenWeeksOn", 1, 1010 * kWeek, 300},
                      RstAtCase{"FallingThreeWeeks", 2, 1003 * kWeek, 40},
                      RstAtCase{"FallingNeverBelowZero", 2, 1010 * kWeek, 0},
                      RstAtCase{"CellBeyondTheBank", 7, 1010 * kWeek, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RstDrift, MeasureRstSetsOnlyTheDriftingCells)
{
    Bank b;
    b.cellRst = {300, 200};
    b.rstDriftFrom = 0;
    b.rstDrift = {{1, 200, 0.10}};
    // Two weeks at 0.10 give 200 * 1.2 = 240 for cell 1; cell 0 has no drift entry and stays at
    // 300.
    b.measureRst(2 * kWeek);
    EXPECT_EQ(b.cellRst, (std::vector<int>{300, 240}));
    // Had the measured 240 become the new start, this would give 240 * 1.2 = 288.
    EXPECT_EQ(b.rstAt(1, 2 * kWeek), 240) << "measuring does not move the start";
}

namespace {

// The first fields are the configuration, the last three what the unit's record must show. The
// current is negative because the battery is being discharged.
struct CapCase {
    const char* name;
    int type;
    int ratedAh;  // 0: the default
    int result;   // 0: the default
    int capacityTenthAh;
    int minutes;
    int current;  // 0.1 A
};

void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class OwnCapacityTests : public ::testing::TestWithParam<CapCase> {};

GroupConfig capGroup(const CapCase& c)
{
    GroupConfig g;
    g.type = c.type;
    g.ratedAh = c.ratedAh;
    // Set only when the case names a result, so that the configuration's own default stays in
    // force for 0.
    if (c.result > 0) g.capTestResult = c.result;
    resolveSizes(g);
    return g;
}

// Head words 0-5 (start, end), 6 (capacity, 0.1 Ah) and sample 1's current of every record, oldest first.
struct CapHead {
    long long minutes;
    int capacity;
    int current;
};

// Reads the capacity records back through the register map, as a reader of the unit would, without
// looking at the simulator's inner state.
std::vector<CapHead> capHeads(const SimGroup& g)
{
    const bm::TCapLogArea& a = g.profile().CapLog;
    const RegisterMemory& m = g.memory();
    const bool columns = columnWise(g.config().type);
    const long start = m.get(a.HeadAddr), count = m.get(a.HeadAddr + 1);
    std::vector<CapHead> out;
    for (long k = 1; k <= count; ++k) {
        const long B = walkAddr(start, k, a);
        const auto at = [&](long i) { return m.get(B + i); };
        // Three words hold a time, two fields in each, high byte first: year since 2000 and month,
        // day and hour, minute and second. The 14th at 09 hours is (14 << 8) | 9. Words 0 to 2 are
        // the start, 3 to 5 the end.
        const Stamp s0{2000 + (at(0) >> 8), at(0) & 0xFF, at(1) >> 8, at(1) & 0xFF, at(2) >> 8, at(2) & 0xFF};
        const Stamp s1{2000 + (at(3) >> 8), at(3) & 0xFF, at(4) >> 8, at(4) & 0xFF, at(5) >> 8, at(5) & 0xFF};
        // In the column-wise types one whole series of SampleCapacity words stands before the
        // currents. In the others the current is at offset 4 within the first sample.
        const long currentAt = columns ? a.HeaderLen + a.SampleCapacity : a.HeaderLen + 4;
        out.push_back({(fromStamp(s1) - fromStamp(s0)) / kMinute, at(6), signMag(at(currentAt))});
    }
    return out;
}

}  // namespace

TEST_P(OwnCapacityTests, TakeOutTheResultOfTheRatedCapacityAtATenthOfIt)
{
    const CapCase& c = GetParam();
    const SimGroup g(capGroup(c), kClock);
    const std::vector<CapHead> heads = capHeads(g);
    // At start the unit has two capacity records, or fewer where the ring has no room for two.
    ASSERT_EQ(heads.size(), static_cast<std::size_t>(std::min(2, g.profile().CapLog.Capacity)));
    for (const CapHead& h : heads) {
        EXPECT_EQ(h.capacity, c.capacityTenthAh);
        EXPECT_EQ(h.minutes, c.minutes);
        EXPECT_EQ(h.current, c.current);
    }
}

// Rated 500 Ah at 78 percent is 390 Ah, written as 3900. A tenth of the rating is 50 A, written as
// -500, and 390 / 50 = 7.8 hours, or 468 minutes. The 2 V defaults come to 240 Ah at 30 A in 480
// minutes. The last case has a capacity of 45000, above 32767, so that word must be read as
// unsigned.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnCapacityTests,
    ::testing::Values(CapCase{"TwoVoltDefaults", 0, 0, 0, 2400, 480, -300},
                      CapCase{"TwelveVoltDefaults", 1, 0, 0, 800, 480, -100},
                      CapCase{"Rated500_78Percent", 0, 500, 78, 3900, 468, -500},
                      CapCase{"ColumnWise_Rated200_96Percent", 10, 200, 96, 1920, 576, -200},
                      CapCase{"Rated3000_150Percent", 5, 3000, 150, 45000, 900, -3000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OwnCapacityTestsGrow, TheNextRecordIsWrittenWhenItsShorterDischargeEnds)
{
    // Only type, rating and result matter to capGroup(); the expected values are left empty.
    SimGroup g(capGroup({"", 0, 500, 78, 0, 0, 0}), kClock);
    const auto ms = [](const char* clock) { return (parseClock(clock) - kClock) * 1000; };
    // 468 minutes are 7 hours 48 minutes, so the test ends at 16:48:00, and one second earlier no
    // record is written.
    g.advanceTo(ms("2025-01-14 16:47:59"));  // started 09:00, 468 minutes
    ASSERT_EQ(capHeads(g).size(), 2u);
    g.advanceTo(ms("2025-01-14 16:48:00"));
    const std::vector<CapHead> heads = capHeads(g);
    ASSERT_EQ(heads.size(), 2u);  // two slots: the oldest went
    EXPECT_EQ(heads.back().capacity, 3900);
    EXPECT_EQ(heads.back().minutes, 468);
    const RegisterMemory& m = g.memory();
    const bm::TCapLogArea& a = g.profile().CapLog;
    // The count stays at 2 and the older records have the same capacity and length, so only the
    // start time tells that a new record came in. Record 2 of two is the newest.
    const long newest = walkAddr(m.get(a.HeadAddr), 2, a);
    EXPECT_EQ(m.get(newest) & 0xFF, 1) << "January";
    EXPECT_EQ(m.get(newest + 1), (14 << 8) | 9) << "the 14th, 09:00";
}

TEST(RatedCapacity, SetsTheCurrentOfATestThePcStarts)
{
    GroupConfig cfg;
    cfg.type = 0;
    // A tenth of 500 Ah is 50 A. In an hour that takes out 50 Ah, which is 500 in tenths; the
    // default rating would give another number.
    cfg.ratedAh = 500;
    resolveSizes(cfg);
    SimGroup g(cfg, kClock);
    const auto& p = g.profile();
    g.write(static_cast<std::uint16_t>(p.CapCmdReg), kCommandValue, 0);
    // The length of the preparation is taken from the configuration, not repeated as a number, so
    // this moment stays right if that setting changes.
    const std::int64_t running = (cfg.capTest.prepareS + 60) * 1000;
    g.advanceTo(running);
    EXPECT_EQ(g.memory().get(p.CapStateAddr + 18), 500 * 60 / 60) << "0.1 AH taken out in 60 minutes at 0.1 C";
}
