// The sweep with one lane per link target, on a fake clock: lanes side by side, each with the
// pacing, retries and give-ups of the sequential sweep, and an output in file order.
#include <algorithm>
#include <gtest/gtest.h>

#include "SweepHarness.h"
#include "alerts/AlertQueues.h"
#include "protocol/Frames.h"
#include "protocol/uConst.h"
#include "support/RecordingDialogs.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::Group;
using bmtest::SweepHarness;

namespace {

class ParallelSweepTest : public ::testing::Test {
protected:
    void SetUp() override { drain(); }
    void TearDown() override { drain(); }
    static void drain()
    {
        clearQueue(SmsQueue, SmsQueueLock);
        clearQueue(MailQueue, MailQueueLock);
    }

    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
};

// Two stations of two groups each, station A at 127.0.0.2, B at 127.0.0.3.
std::vector<TBatGroupRecord> twoStations()
{
    return {Group(1, "一号站", 1, "1#电池组"), Group(1, "一号站", 2, "2#电池组"),
            Group(2, "二号站", 1, "1#电池组", 0, "127.0.0.3"), Group(2, "二号站", 2, "2#电池组", 0, "127.0.0.3")};
}

// What a sweep hands the journal, the queues and the window, without link status texts or times.
std::string endOf(const SweepHarness& h)
{
    for (auto it = h.events.rbegin(); it != h.events.rend(); ++it)
        if (it->text.rfind("Ended ", 0) == 0) return it->text;
    return {};
}

std::vector<std::string> outputOf(const SweepHarness& h)
{
    std::vector<std::string> out = h.changes;
    for (const auto& e : h.events)
        if (e.text.rfind("Status ", 0) != 0) out.push_back(e.text);
    return out;
}

long lastSendOfLane(const SweepHarness& h, int lane)
{
    long t = -1;
    for (std::size_t i = 0; i < h.sent.size(); ++i)
        if (h.sentLanes[i] == lane) t = h.sent[i].atMs;
    return t;
}

long firstSendOfLane(const SweepHarness& h, int lane)
{
    for (std::size_t i = 0; i < h.sent.size(); ++i)
        if (h.sentLanes[i] == lane) return h.sent[i].atMs;
    return -1;
}

int laneOf(const SweepHarness& h, int entry)
{
    for (int l = 0; l < h.sweep.laneCount(); ++l) {
        const auto& es = h.sweep.laneEntries(l);
        if (std::find(es.begin(), es.end(), entry) != es.end()) return l;
    }
    return -1;
}

}  // namespace

// The same groups, alarms, silences and noise give the same changes, texts, log lines and end,
// in the same order, whether the stations are asked one after the other or side by side; side by
// side the sweep takes as long as its slowest station.
TEST_F(ParallelSweepTest, SideBySide_GivesTheSequentialSweepsOutput_InTheTimeOfTheSlowestStation)
{
    struct Case {
        const char* name;
        std::function<void(SweepHarness&, const std::vector<TBatGroupRecord>&)> setUp;
    };
    const std::vector<Case> cases{
        {"all answer with alarms",
         [](SweepHarness& h, const auto& g) {
             h.sim(g[1]).alarmWord = 0x0011;
             h.sim(g[2]).alarmWord = 0x0002;
         }},
        {"first station silent",
         [](SweepHarness& h, const auto& g) {
             h.sim(g[0]).silent = true;
             h.sim(g[1]).silent = true;
             h.sim(g[3]).alarmWord = 0x0001;
         }},
        {"last group noisy", [](SweepHarness& h, const auto& g) { h.sim(g[3]).badCrc = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto groups = twoStations();
        SweepHarness seq, par;
        par.sweep.setParallel(true);
        for (auto* h : {&seq, &par}) {
            h->textSink = {};
            h->load(groups);
            c.setUp(*h, groups);
            h->start();
            h->runSweep();
            ASSERT_TRUE(h->finished());
        }
        EXPECT_EQ(outputOf(par), outputOf(seq));
        ASSERT_EQ(par.sweep.laneCount(), 3);  // the sequential lane stays, idle
        const int a = laneOf(par, 0), b = laneOf(par, 2);
        EXPECT_EQ(par.sweep.laneEntries(a), (std::vector<int>{0, 1}));
        EXPECT_EQ(par.sweep.laneEntries(b), (std::vector<int>{2, 3}));
        // Both stations are asked from the start; the sweep lasts as long as the slower one.
        EXPECT_EQ(firstSendOfLane(par, a), 150);
        EXPECT_EQ(firstSendOfLane(par, b), 150);
        EXPECT_LT(par.now, seq.now);
    }
}

// A silent station costs its own groups 8 s each and nobody else a request: the other station's
// requests go at the pace they would go alone. Its texts wait for the groups before it in the file.
TEST_F(ParallelSweepTest, SilentStation_DelaysNoRequestOfTheOther_ItsTextsStillFollowFileOrder)
{
    const auto groups = twoStations();
    SweepHarness alone;
    alone.load({groups[2], groups[3]});
    alone.start();
    alone.runSweep();

    SweepHarness h;
    h.sweep.setParallel(true);
    h.load(groups);
    h.sim(groups[0]).silent = true;
    h.sim(groups[1]).silent = true;
    h.sim(groups[2]).alarmWord = 0x0001;
    h.start();
    h.runSweep();
    ASSERT_TRUE(h.finished());

    const int b = laneOf(h, 2);
    std::vector<long> bSends, aloneSends;
    for (std::size_t i = 0; i < h.sent.size(); ++i)
        if (h.sentLanes[i] == b) bSends.push_back(h.sent[i].atMs);
    for (const auto& s : alone.sent) aloneSends.push_back(s.atMs);
    EXPECT_EQ(bSends, aloneSends);

    // Station A's give-ups (about 8 s each) come first in the file, and so first out.
    std::vector<std::string> order;
    for (const auto& e : h.events)
        if (e.text.rfind("Logged ", 0) == 0 || e.text.rfind("Alarm ", 0) == 0) order.push_back(e.text);
    EXPECT_EQ(order, (std::vector<std::string>{"Logged 一号站-1#电池组 连接超时 (no reply from 127.0.0.2:4002)",
                                               "Logged 一号站-2#电池组 连接超时 (no reply from 127.0.0.2:4002)",
                                               "Alarm 二号站-1#电池组 单体电压 告警"}));
    EXPECT_EQ(queuedTexts(SmsQueue, SmsQueueLock).size(), 1u);
    EXPECT_EQ(endOf(h), "Ended success 0");
    EXPECT_GE(h.now.count(), 16000);
}

// Seven bad replies give one station's group up; the other station's lane never notices.
TEST_F(ParallelSweepTest, NoisyStationGivenUpAfterSevenBadReplies_TheOtherStationIsSupervised)
{
    const auto groups = twoStations();
    SweepHarness h;
    h.sweep.setParallel(true);
    h.load(groups);
    h.sim(groups[0]).badCrc = true;
    h.start();
    h.runSweep();
    ASSERT_TRUE(h.finished());
    const auto& e = h.sweep.entries();
    EXPECT_FALSE(e[0].Linked);
    EXPECT_TRUE(e[1].Linked);
    EXPECT_TRUE(e[2].Linked);
    EXPECT_TRUE(e[3].Linked);
    const int a = laneOf(h, 0), b = laneOf(h, 2);
    EXPECT_EQ(std::count(h.sentLanes.begin(), h.sentLanes.end(), a), 7 + 2);
    EXPECT_EQ(std::count(h.sentLanes.begin(), h.sentLanes.end(), b), 4);
    EXPECT_LT(lastSendOfLane(h, b), lastSendOfLane(h, a));
    EXPECT_TRUE(h.messages.empty());
    // Between sweeps only the lane of the file's last group goes on telling the status panel about
    // its link, as the sequential sweep does; the others are quiet.
    EXPECT_FALSE(h.sweep.exchange(a).deadline(Deadline::LinkCheck).has_value());
    EXPECT_TRUE(h.sweep.exchange(b).deadline(Deadline::LinkCheck).has_value());
}

// One serial port is one bus: its groups share one lane whatever their speed or spelling, and a
// request goes only after the previous one was answered. Another port and a station beside it
// have lanes of their own.
TEST_F(ParallelSweepTest, GroupsOnOneSerialPort_OneAfterTheOther_OtherPortsAndStationsBesideThem)
{
    auto s1 = Group(1, "一号站", 1, "1#电池组", 0, "COM1");
    auto s2 = Group(2, "二号站", 1, "1#电池组", 0, "com1");
    s2.BPS = 19200;
    auto s3 = Group(3, "三号站", 1, "1#电池组", 0, "COM2");
    auto u = Group(4, "四号站", 1, "1#电池组", 0, "127.0.0.3");
    SweepHarness h;
    h.sweep.setParallel(true);
    h.load({s1, s2, s3, u});
    h.start();
    h.runSweep();
    ASSERT_TRUE(h.finished());
    for (const auto& e : h.sweep.entries()) EXPECT_TRUE(e.Linked) << e.Rec.TS_Name;
    const int bus = laneOf(h, 0);
    EXPECT_EQ(h.sweep.laneKey(bus), "serial:COM1");
    EXPECT_EQ(h.sweep.laneEntries(bus), (std::vector<int>{0, 1}));
    EXPECT_NE(laneOf(h, 2), bus);
    EXPECT_NE(laneOf(h, 3), bus);
    std::vector<long> busSends;
    for (std::size_t i = 0; i < h.sent.size(); ++i)
        if (h.sentLanes[i] == bus) busSends.push_back(h.sent[i].atMs);
    ASSERT_EQ(busSends.size(), 4u);
    for (std::size_t i = 1; i < busSends.size(); ++i) EXPECT_GE(busSends[i] - busSends[i - 1], h.replyDelayMs) << i;
    // The other port and the station do not wait for the bus.
    EXPECT_LT(firstSendOfLane(h, laneOf(h, 2)), busSends[1]);
    EXPECT_LT(firstSendOfLane(h, laneOf(h, 3)), busSends[1]);
}

// Sequential: one lane for all; a station's first request follows the last reply of the one before.
TEST_F(ParallelSweepTest, SequentialSetting_OneLaneAsksOneGroupAfterTheOther)
{
    SweepHarness h;
    h.sweep.setParallel(false);
    h.load(twoStations());
    h.start();
    h.runSweep();
    ASSERT_TRUE(h.finished());
    EXPECT_EQ(h.sweep.laneCount(), 1);
    ASSERT_EQ(h.sent.size(), 8u);
    for (std::size_t i = 1; i < h.sent.size(); ++i)
        EXPECT_EQ(h.sent[i].atMs - h.sent[i - 1].atMs, h.replyDelayMs + 150) << i;
}

// A device window talks to station B: B's lane stops where it is and closes its link, its groups
// keep what they showed, marked paused (no change, no text, not counted as unlinked), and A goes
// on. Paused at the next sweep, B is not asked at all; free again, it is.
TEST_F(ParallelSweepTest, PausingOneLink_StopsOnlyThatLane_ItsGroupsKeepTheirStateMarkedPaused)
{
    const auto groups = twoStations();
    SweepHarness h;
    h.sweep.setParallel(true);
    h.load(groups);
    h.sim(groups[2]).alarmWord = 0x0001;
    h.start();
    h.runSweep();
    ASSERT_TRUE(h.finished());
    ASSERT_TRUE(h.sweep.entries()[2].Linked);
    drain();

    const int b = laneOf(h, 2);
    const std::string key = h.sweep.laneKey(b);
    EXPECT_EQ(key, "udp:127.0.0.3:4002");
    h.sim(groups[2]).alarmWord = 0;  // would clear, but nobody asks
    h.sim(groups[3]).silent = true;  // would fail, but nobody asks
    const auto changesBefore = h.changes.size();
    h.start();
    h.runSweep(160);  // both lanes wait for the answer to their first request
    ASSERT_EQ(std::count(h.sentLanes.begin(), h.sentLanes.end(), b), 5);
    h.closedLanes.clear();
    h.apply(h.sweep.pauseLinks({key}, h.now));
    EXPECT_EQ(h.closedLanes, std::vector<int>{b});
    h.runSweep();
    ASSERT_TRUE(h.finished());
    EXPECT_EQ(std::count(h.sentLanes.begin(), h.sentLanes.end(), b), 5);
    const auto& e = h.sweep.entries();
    EXPECT_TRUE(e[2].Paused);
    EXPECT_TRUE(e[3].Paused);
    EXPECT_TRUE(e[2].Linked) << "shows what it showed";
    EXPECT_EQ(e[2].AlarmWord, 0x0001);
    EXPECT_EQ(endOf(h), "Ended success 0");
    for (std::size_t i = changesBefore; i < h.changes.size(); ++i)
        EXPECT_TRUE(h.changes[i].rfind("Link 0 ", 0) == 0 || h.changes[i].rfind("Link 1 ", 0) == 0 ||
                    h.changes[i].rfind("Word 0 ", 0) == 0 || h.changes[i].rfind("Word 1 ", 0) == 0)
            << h.changes[i];
    EXPECT_TRUE(queuedTexts(SmsQueue, SmsQueueLock).empty());

    // Still paused at the next sweep: B is not asked, and the sweep ends with A.
    const auto sentBefore = h.sent.size();
    h.start();
    h.runSweep();
    ASSERT_TRUE(h.finished());
    for (std::size_t i = sentBefore; i < h.sentLanes.size(); ++i) EXPECT_NE(h.sentLanes[i], b);
    EXPECT_TRUE(h.sweep.entries()[3].Paused);

    // Free again: B is asked, its alarm clears and its silent group is given up and counted.
    h.apply(h.sweep.pauseLinks({}, h.now));
    h.start();
    h.runSweep();
    ASSERT_TRUE(h.finished());
    EXPECT_FALSE(h.sweep.entries()[2].Paused);
    EXPECT_FALSE(h.sweep.entries()[3].Paused);
    EXPECT_FALSE(h.sweep.entries()[3].Linked);
    EXPECT_EQ(h.events.back().text, "Status 连接失败");
    EXPECT_EQ(h.events[h.events.size() - 2].text, "Ended failure 1");
    EXPECT_EQ(queuedTexts(SmsQueue, SmsQueueLock).size(), 1u);  // 二号站-1#电池组 单体电压 恢复
}

// Every lane paused when the sweep starts: it ends at once, nothing asked, nothing failed.
TEST_F(ParallelSweepTest, EveryLinkPaused_TheSweepEndsAtOnceWithNothingFailed)
{
    SweepHarness h;
    h.sweep.setParallel(true);
    h.load(twoStations());
    h.apply(h.sweep.pauseLinks({"udp:127.0.0.2:4002", "udp:127.0.0.3:4002"}, h.now));
    h.start();
    EXPECT_TRUE(h.finished());
    EXPECT_TRUE(h.sent.empty());
    EXPECT_EQ(endOf(h), "Ended success 0");
    for (const auto& e : h.sweep.entries()) EXPECT_TRUE(e.Paused);
}

// Stopping the sweep (the program closes, a window that pauses every link) hands out what waited
// for a slower group before it: no alarm text is lost.
TEST_F(ParallelSweepTest, ReleaseWhileTextsWaitForASlowerStation_HandsThemOut)
{
    const auto groups = twoStations();
    SweepHarness h;
    h.sweep.setParallel(true);
    h.load(groups);
    h.sim(groups[0]).silent = true;
    h.sim(groups[2]).alarmWord = 0x0011;
    h.start();
    h.runSweep(2000);  // B is done, A still waits for its first group
    ASSERT_FALSE(h.finished());
    ASSERT_TRUE(queuedTexts(SmsQueue, SmsQueueLock).empty());
    h.apply(h.sweep.release(h.now));
    EXPECT_EQ(queuedTexts(SmsQueue, SmsQueueLock).size(), 2u);
    EXPECT_EQ(h.alarmsSince(0),
              (std::vector<std::string>{"二号站-1#电池组 单体电压 告警", "二号站-1#电池组 组压 告警"}));
    EXPECT_FALSE(h.sweep.running());
}
