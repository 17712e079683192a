// The records a unit writes by itself as its clock passes, read as a client reads them: heads and
// records through read requests on the serial line, the station's clock set by hand.
#include <gtest/gtest.h>

#include "CapLog.h"
#include "RingLogs.h"
#include "SimTestUtil.h"
#include "Station.h"
#include "protocol/Frames.h"

using namespace bsim;
using namespace bsimtest;

namespace {

struct Head {
    long start = 0, count = 0;
    bool operator==(const Head&) const = default;
};

void PrintTo(const Head& h, std::ostream* os) { *os << "{start " << h.start << ", count " << h.count << "}"; }

// One group 1.1 of the type behind a station whose clock the test sets (simulated ms = request ms).
class Client {
public:
    explicit Client(int type, bool grow = true)
        : station_(parseScenario(std::string("[station]\ngrow = ") + (grow ? "yes" : "no") +
                                 "\n[group 1.1]\ntype = " + std::to_string(type) + "\n"),
                   kClock)
    {
    }

    const bm::TRegProfile& profile() { return station_.find(1, 1)->profile(); }

    std::vector<std::uint16_t> read(long addr, int count, std::int64_t ms)
    {
        const std::string req = bm::readRequest(1, 1, static_cast<int>(addr), count);
        const Exchange ex = station_.handle(bm::textToBytes(req), Link::Serial, ms);
        std::vector<std::uint16_t> words;
        if (ex.replies.size() != 1 || !bm::isPlainReadReply(ex.replies[0].bytes, req)) {
            ADD_FAILURE() << "no good reply to " << req;
            return words;
        }
        const Bytes& r = ex.replies[0].bytes;
        for (int i = 0; i < count; ++i) words.push_back(static_cast<std::uint16_t>(r[3 + 2 * i] << 8 | r[4 + 2 * i]));
        return words;
    }

    void write(long addr, std::uint16_t value, std::int64_t ms)
    {
        const std::string req = bm::writeRequest(1, 1, static_cast<int>(addr), value);
        EXPECT_EQ(station_.handle(bm::textToBytes(req), Link::Serial, ms).replies.size(), 1u);
    }

    Head head(const bm::TLogArea& a, std::int64_t ms)
    {
        const auto w = read(a.HeadAddr, 2, ms);
        return w.size() == 2 ? Head{w[0], w[1]} : Head{};
    }

    // A log's head and slots as the unit keeps them (none for a log the type lacks).
    std::vector<std::uint16_t> logWords(LogKind kind)
    {
        const bm::TLogArea& a = areaOf(profile(), kind);
        if (a.HeadAddr < 0) return {};
        return station_.find(1, 1)->memory().read(a.HeadAddr, 2 + static_cast<long>(a.RecLen) * a.Capacity);
    }

    std::vector<std::vector<std::uint16_t>> allLogs()
    {
        std::vector<std::vector<std::uint16_t>> out;
        for (std::size_t k = 0; k < kLogKinds; ++k) out.push_back(logWords(static_cast<LogKind>(k)));
        return out;
    }

private:
    Station station_;
};

std::int64_t msAt(const char* clock) { return (parseClock(clock) - kClock) * 1000; }

// The head after `n` appends: a full ring drops its oldest record, so its start moves a slot, wrapping.
Head after(Head h, long n, const bm::TLogArea& a)
{
    const long dropped = std::max(0L, h.count + n - a.Capacity);
    const long slot = ((h.start - a.base()) / a.RecLen + dropped) % a.Capacity;
    return {a.base() + slot * a.RecLen, std::min<long>(a.Capacity, h.count + n)};
}

struct GrowthCase {
    const char* name;
    LogKind kind;
    std::vector<const char*> due;  // when the next three records are written (clock 2024-12-15 10:45:07)
};

// The capacity log's record is stamped with its test's start, 8 hours before it is written; the
// monthly analysis with the month before its 1st.
long long expectedOrder(LogKind kind, ClockSeconds due)
{
    const ClockSeconds t = kind == LogKind::Cap ? due - 8 * kHour : due;
    const Stamp s = toStamp(kind == LogKind::Month ? t - kDay : t);
    if (kind == LogKind::Month) return order({s.year % 100, s.month, 1, 0, 0, 0});
    return order({s.year % 100, s.month, s.day, s.hour, s.minute, s.second});
}

const std::vector<GrowthCase>& growthCases()
{
    static const std::vector<GrowthCase> cases = {
        {"vol_hourly", LogKind::Vol, {"2024-12-15 11:00:00", "2024-12-15 12:00:00", "2024-12-15 13:00:00"}},
        {"groupvi_10min", LogKind::GroupVi, {"2024-12-15 10:50:00", "2024-12-15 11:00:00", "2024-12-15 11:10:00"}},
        {"tmpr_4h", LogKind::Tmpr, {"2024-12-15 12:00:00", "2024-12-15 16:00:00", "2024-12-15 20:00:00"}},
        {"rst_weekly", LogKind::Rst, {"2024-12-16 02:00:00", "2024-12-23 02:00:00", "2024-12-30 02:00:00"}},
        {"inter_weekly", LogKind::Inter, {"2024-12-16 02:00:00", "2024-12-23 02:00:00", "2024-12-30 02:00:00"}},
        {"cap_60days", LogKind::Cap, {"2025-01-14 17:00:00", "2025-03-15 17:00:00", "2025-05-14 17:00:00"}},
        {"month_1st", LogKind::Month, {"2025-01-01 00:00:00", "2025-02-01 00:00:00", "2025-03-01 00:00:00"}},
        {"event_story", LogKind::Event, {"2024-12-15 15:25:07", "2024-12-15 15:37:07", "2024-12-16 11:37:07"}},
        {"alarm_9h17", LogKind::Alarm, {"2024-12-15 19:27:07", "2024-12-16 04:44:07", "2024-12-16 14:01:07"}},
    };
    return cases;
}

void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.name; }

class LogGrowth : public ::testing::TestWithParam<std::tuple<GrowthCase, int>> {};

}  // namespace

TEST_P(LogGrowth, EachDueRecordArrivesAtItsTimeAsTheNewestAndNotASecondBefore)
{
    const auto& [c, type] = GetParam();
    Client client(type);
    const bm::TLogArea& a = areaOf(client.profile(), c.kind);
    if (a.HeadAddr < 0) GTEST_SKIP() << "type " << type << " keeps no such log";
    const Head start = client.head(a, 0);
    for (std::size_t k = 1; k <= c.due.size(); ++k) {
        SCOPED_TRACE(c.due[k - 1]);
        const std::int64_t due = msAt(c.due[k - 1]);
        EXPECT_EQ(client.head(a, due - 1000), after(start, static_cast<long>(k) - 1, a));
        EXPECT_EQ(client.head(a, due), after(start, static_cast<long>(k), a));
    }
    // The newest records, oldest first, carry the expected stamps (a ring smaller than three keeps fewer).
    const std::int64_t end = msAt(c.due.back());
    const Head h = client.head(a, end);
    const long kept = std::min<long>(a.Capacity, static_cast<long>(c.due.size()));
    for (long j = 0; j < kept; ++j) {
        const long addr = walkAddr(h.start, h.count - kept + 1 + j, a);
        const auto w = client.read(addr, 4, end);
        const ClockSeconds due = parseClock(c.due[c.due.size() - static_cast<std::size_t>(kept - j)]);
        const long long got = c.kind == LogKind::Month ? order({w[0] >> 8, w[0] & 0xFF, 1, 0, 0, 0})
                                                       : order(decodeStamp(w[0], w[1], w[2]));
        EXPECT_EQ(got, expectedOrder(c.kind, due)) << "record " << j + 1 << " of the newest " << kept;
        if (c.kind == LogKind::Event) {
            // The events go on with the station's story: a resistance test starts, ends, a monthly report.
            const int codes[] = {17, 0x8000 | 17, 24};
            EXPECT_EQ(w[3] & 0x80FF, codes[3 - kept + j]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KindsAndTypes, LogGrowth, ::testing::Combine(::testing::ValuesIn(growthCases()), ::testing::Values(0, 5, 10)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_type" + std::to_string(std::get<1>(info.param));
                         });

TEST(LogGrowthRing, AFullRingKeepsItsSizeAndItsStartWrapsAroundTheEnd)
{
    Client client(0);
    const bm::TLogArea& a = client.profile().GroupVILog;
    const Head start = client.head(a, 0);
    ASSERT_EQ(start.count, a.Capacity);
    const long startSlot = (start.start - a.base()) / a.RecLen;
    ASSERT_GT(startSlot, 0);
    // The record that takes the last slot's successor: the start passes the ring's end to slot 0, then 1.
    const std::int64_t first = msAt("2024-12-15 10:50:00");
    const std::int64_t tenMinutes = 600'000;
    EXPECT_EQ(client.head(a, first + (a.Capacity - startSlot - 1) * tenMinutes), (Head{a.base(), a.Capacity}));
    EXPECT_EQ(client.head(a, first + (a.Capacity - startSlot) * tenMinutes), (Head{a.base() + a.RecLen, a.Capacity}));
}

TEST(LogGrowthRing, AJumpOfMoreThanARingLeavesTheNewestRingfulInOrder)
{
    Client client(0);
    const bm::TLogArea& a = client.profile().GroupVILog;
    const Head start = client.head(a, 0);
    const long n = 2L * a.Capacity + 5;  // records due by then
    const std::int64_t now = msAt("2024-12-15 10:50:00") + (n - 1) * 600'000 + 59'000;
    const Head h = client.head(a, now);
    EXPECT_EQ(h, after(start, n, a));
    const ClockSeconds newest = parseClock("2024-12-15 10:50:00") + (n - 1) * 10 * kMinute;
    for (long k = 1; k <= h.count; ++k) {
        const auto w = client.read(walkAddr(h.start, k, a), 3, now);
        const Stamp s = toStamp(newest - (h.count - k) * 10 * kMinute);
        ASSERT_EQ(order(decodeStamp(w[0], w[1], w[2])), order({s.year % 100, s.month, s.day, s.hour, s.minute, s.second}))
            << "record " << k;
    }
}

TEST(LogGrowthRing, NothingChangesWhileTheClockStandsAndOnlyTheDueLogGains)
{
    Client client(0);
    const auto atStart = client.allLogs();
    client.read(0, 1, msAt("2024-12-15 10:49:59"));
    EXPECT_EQ(client.allLogs(), atStart) << "nothing due before 10:50";
    // At 10:50 only the group voltage/current log gains its record.
    const bm::TLogArea& vi = client.profile().GroupVILog;
    const Head viStart{atStart[static_cast<std::size_t>(LogKind::GroupVi)][0], atStart[static_cast<std::size_t>(LogKind::GroupVi)][1]};
    EXPECT_EQ(client.head(vi, msAt("2024-12-15 10:50:00")), after(viStart, 1, vi));
    const auto at1050 = client.allLogs();
    for (std::size_t k = 0; k < kLogKinds; ++k)
        if (static_cast<LogKind>(k) != LogKind::GroupVi) {
            EXPECT_EQ(at1050[k], atStart[k]) << "log " << k;
        }
    // A simulated week later, reads at the same time or an earlier one change nothing.
    const std::int64_t week = msAt("2024-12-22 10:45:07");
    client.read(0, 1, week);
    const auto then = client.allLogs();
    for (std::int64_t ms : {week, week, week - 5000, std::int64_t{0}}) client.read(0, 125, ms);
    EXPECT_EQ(client.allLogs(), then);
}

TEST(LogGrowthRing, GrowNoKeepsTheRingsAsFilledAtStart)
{
    Client client(0, false);
    const auto atStart = client.allLogs();
    client.read(0, 1, msAt("2025-03-01 12:00:00"));
    EXPECT_EQ(client.allLogs(), atStart);
}

TEST(LogGrowthRing, ATestThatEndedMeanwhileComesAfterTheRecordsDueBeforeItsEnd)
{
    Client client(0);
    const bm::TRegProfile& p = client.profile();
    // Started at 01:59:50, the resistance test ends at 02:00:08, after the weekly one of 02:00:00.
    client.write(p.TestCmdReg, kCommandValue, msAt("2024-12-16 01:59:50"));
    const std::int64_t later = msAt("2024-12-16 02:10:00");
    const Head h = client.head(p.RstLog, later);
    std::vector<long long> newest;
    for (long k = h.count - 1; k <= h.count; ++k) {
        const auto w = client.read(walkAddr(h.start, k, p.RstLog), 3, later);
        newest.push_back(order(decodeStamp(w[0], w[1], w[2])));
    }
    EXPECT_EQ(newest, (std::vector<long long>{order({24, 12, 16, 2, 0, 0}), order({24, 12, 16, 2, 0, 8})}));
    // The resistance collect time is the later of the two.
    const auto t = client.read(p.CollectTimeAddr + 3, 3, later);
    EXPECT_EQ(order(decodeStamp(t[0], t[1], t[2])), order({24, 12, 16, 2, 0, 8}));
}

// A stepped clock (time scale 0): real time moves nothing, each step moves the clock by exactly
// its seconds, and the logs catch up at the next request.
TEST(SteppedClock, OnlyStepsMoveTheClockAndTheLogsFollowAtTheNextRequest)
{
    Scenario sc = parseScenario("[group 1.1]\ntype = 0\n");
    sc.timeScale = 0;
    Station station(sc, parseClock("2024-12-15 10:45:07"));
    const bm::TLogArea& vi = station.find(1, 1)->profile().GroupVILog;
    const auto head = [&](std::int64_t realMs) {
        const std::string req = bm::readRequest(1, 1, vi.HeadAddr, 2);
        const Exchange ex = station.handle(bm::textToBytes(req), Link::Serial, realMs);
        EXPECT_EQ(ex.replies.size(), 1u);
        const Bytes& r = ex.replies.at(0).bytes;
        return Head{r.at(3) << 8 | r.at(4), r.at(5) << 8 | r.at(6)};
    };
    const Head atStart = head(0);
    EXPECT_EQ(head(3'600'000), atStart) << "an hour of real time is no time at all";
    EXPECT_EQ(clockText(station.clockAt(3'600'000)), "2024-12-15 10:45:07");

    station.advanceClock(292);  // 10:49:59: the next sample is due at 10:50
    EXPECT_EQ(head(5), atStart);
    station.advanceClock(1);
    EXPECT_EQ(clockText(station.clockAt(5)), "2024-12-15 10:50:00");
    EXPECT_EQ(head(5), after(atStart, 1, vi));
    station.advanceClock(3 * 600);
    EXPECT_EQ(head(9), after(atStart, 4, vi));
    station.advanceClock(-600);  // the clock never goes back
    EXPECT_EQ(clockText(station.clockAt(9)), "2024-12-15 11:20:00");
}

TEST(SteppedClock, ScaledClockAddsTheStepsToItsOwnPace)
{
    Scenario sc = parseScenario("[group 1.1]\n");
    sc.timeScale = 60;
    Station station(sc, parseClock("2024-12-15 10:45:07"));
    station.advanceClock(3600);
    EXPECT_EQ(clockText(station.clockAt(2000)), "2024-12-15 11:47:07");
}

TEST(SteppedClock, ControlLinesAreAdvanceAndAWholeNumberOfSeconds)
{
    const struct {
        const char* line;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"advance 600", 600},
        {"  advance\t3600 \r", 3600},
        {"advance 0", 0},
        {"advance 316224000", 316224000},  // ten years of 366 days
        {"advance 316224001", std::nullopt},
        {"advance -5", std::nullopt},
        {"advance +5", std::nullopt},
        {"advance 1.5", std::nullopt},
        {"advance", std::nullopt},
        {"advance600", std::nullopt},
        {"advance 60 s", std::nullopt},
        {"Advance 60", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseAdvance(c.line), c.seconds) << '"' << c.line << '"';
}
