// The desk's model fed with decoded states (no broker): what the sweep takes from it, with the
// same alarm texts, journal hooks and lists as a sweep of its own; stale states, pollers going
// offline and retained copies.
#include <gtest/gtest.h>

#include "supervision/AlarmSweep.h"
#include "SweepHarness.h"
#include "alerts/AlertQueues.h"
#include "desk/DeskStates.h"

using namespace bm;
using namespace std::chrono_literals;
using bmtest::Group;

namespace {

std::vector<std::string> Pending(TStrArr& q, TCriticalSectionDefined& lock)
{
    std::vector<std::string> out;
    for (const auto& t : QueuedTexts(q, lock)) out.push_back(t.text);
    return out;
}

DeskGroupState State(int ts, int group, std::uint16_t word, bool linked = true)
{
    DeskGroupState s;
    s.tsId = ts;
    s.groupId = group;
    s.station = ts == 1 ? "一号站" : "二号站";
    s.group = std::to_string(group) + "#电池组";
    s.linked = linked;
    s.alarmWord = word;
    s.collectTime = linked ? "2024-12-15 10:45:07" : "";
    return s;
}

class DeskSweepTest : public ::testing::Test {
protected:
    DeskSweepTest() : states(300s)
    {
        ClearQueue(SmsQueue, SmsQueueLock);
        ClearQueue(MailQueue, MailQueueLock);
        SweepJournalHooks hooks;
        hooks.onAlarmWord = [this](const TGroupEntry& e, std::vector<std::string> texts) {
            words.push_back(e.Rec.BatGroupName + " " + std::to_string(e.AlarmWord));
            for (const auto& t : texts) QueueAlarmText(t);  // as the journal's worker does, once journaled
        };
        hooks.onLinkState = [this](const TGroupEntry& e) {
            links.push_back(e.Rec.BatGroupName + (e.Linked ? " linked" : " unlinked"));
        };
        sweep.SetJournalHooks(std::move(hooks));
        sweep.Load({Group(1, "一号站", 1, "1#电池组"), Group(1, "一号站", 2, "2#电池组"), Group(2, "二号站", 1, "1#电池组")});
    }
    ~DeskSweepTest() override
    {
        ClearQueue(SmsQueue, SmsQueueLock);
        ClearQueue(MailQueue, MailQueueLock);
    }

    // One sweep on the states held at `now`; its events as Describe lines.
    std::vector<std::string> Pass()
    {
        words.clear();
        links.clear();
        auto out = sweep.TakePublished([this](const TGroupEntry& e) { return states.Lookup(e.Rec.TS_ID, e.Rec.BatGroupID, now); });
        EXPECT_TRUE(out.link.empty()) << "a desk's sweep never touches the link";
        std::vector<std::string> events;
        for (const auto& e : out.events) events.push_back(Describe(e));
        return events;
    }
    const TGroupEntry& Entry(int i) const { return sweep.entries()[static_cast<std::size_t>(i)]; }

    DeskStates states;
    AlarmSweep sweep;
    Millis now{0};
    std::vector<std::string> words;
    std::vector<std::string> links;
};

}  // namespace

TEST_F(DeskSweepTest, PublishedWords_MakeTheSameTextsAsASweep_OncePerChange)
{
    states.Take(State(1, 1, 0x0011), now);
    states.Take(State(1, 2, 0x0000), now);
    states.Take(State(2, 1, 0x0100), now);
    EXPECT_EQ(Pass(), (std::vector<std::string>{"Alarm 一号站-1#电池组 单体电压 告警", "Alarm 一号站-1#电池组 组压 告警",
                                                "Collected 0", "Collected 1", "Alarm 二号站-1#电池组 容量 告警",
                                                "Collected 2", "Ended success 0"}));
    const std::vector<std::string> texts{"一号站-1#电池组 单体电压 告警", "一号站-1#电池组 组压 告警", "二号站-1#电池组 容量 告警"};
    EXPECT_EQ(Pending(SmsQueue, SmsQueueLock), texts);
    EXPECT_EQ(Pending(MailQueue, MailQueueLock), texts);
    EXPECT_EQ(Entry(0).AlarmWord, 0x0011);
    EXPECT_EQ(Entry(0).CollectTime, "24-12-15 10:45:07");
    EXPECT_TRUE(Entry(2).Linked);
    EXPECT_EQ(words, (std::vector<std::string>{"1#电池组 17", "2#电池组 0", "1#电池组 256"}));
    EXPECT_EQ(links, (std::vector<std::string>{"1#电池组 linked", "2#电池组 linked", "1#电池组 linked"}));

    ClearQueue(SmsQueue, SmsQueueLock);
    EXPECT_EQ(Pass().size(), 4u);  // the same states again: three collected and the end, no text
    EXPECT_TRUE(Pending(SmsQueue, SmsQueueLock).empty());

    EXPECT_TRUE(states.Take(State(1, 1, 0x0001), now));
    EXPECT_EQ(Pass().front(), "Alarm 一号站-1#电池组 组压 恢复");
}

TEST_F(DeskSweepTest, NeverPublishedGroup_IsNotLinked_NotAlarmFree_AndALastOneFailsTheSweep)
{
    states.Take(State(1, 1, 0x0001), now);
    states.Take(State(1, 2, 0x0000), now);
    // 二号站 1#: nothing ever came.
    EXPECT_EQ(Pass().back(), "Ended failure 1");
    EXPECT_FALSE(Entry(2).Linked);
    EXPECT_TRUE(Entry(2).CollectTime.empty());
    EXPECT_EQ(links.back(), "1#电池组 unlinked");
    EXPECT_EQ(words.size(), 2u) << "no alarm word is taken for it";

    // Listed like a group that does not answer; the others are presented as usual.
    states.Take(State(2, 1, 0x0000), now);
    EXPECT_EQ(Pass().back(), "Ended success 0");
}

TEST_F(DeskSweepTest, PollerReportsAGroupUnreachable_ItKeepsItsLastWordLikeASilentGroup)
{
    states.Take(State(1, 1, 0x0011), now);
    Pass();
    ClearQueue(SmsQueue, SmsQueueLock);
    auto silent = State(1, 1, 0x0000, false);  // whatever word it carries, it is not an answer
    states.Take(silent, now);
    Pass();
    EXPECT_FALSE(Entry(0).Linked);
    EXPECT_EQ(Entry(0).AlarmWord, 0x0011);
    EXPECT_EQ(Entry(0).CollectTime, "24-12-15 10:45:07");
    EXPECT_TRUE(Pending(SmsQueue, SmsQueueLock).empty()) << "no 恢复 for a group nobody reached";
    EXPECT_EQ(links.front(), "1#电池组 unlinked");
}

TEST_F(DeskSweepTest, StateOlderThanTheBound_IsNotLinked_OneBatchedLogLine_BackWhenAStateComes)
{
    states.Take(State(1, 1, 0x0011), now);
    states.Take(State(1, 2, 0x0000), 10s);
    EXPECT_EQ(states.nextDeadline(), Millis(300s));
    now = 299s;
    EXPECT_FALSE(states.Expire(now));
    Pass();
    EXPECT_TRUE(Entry(0).Linked);

    now = 300s;
    EXPECT_TRUE(states.Expire(now));
    EXPECT_EQ(states.nextDeadline(), Millis(310s));
    Pass();
    EXPECT_FALSE(Entry(0).Linked);
    EXPECT_EQ(Entry(0).AlarmWord, 0x0011) << "kept, as for a silent group";
    EXPECT_TRUE(Entry(1).Linked);
    EXPECT_EQ(states.TakeNotes(), std::vector<std::string>{
                                      "Desk: no state within 300 s from 1 groups, shown as not linked: 一号站-1#电池组 (1/1)"});
    EXPECT_TRUE(states.TakeNotes().empty()) << "told once";

    EXPECT_TRUE(states.Take(State(1, 1, 0x0011), now));
    Pass();
    EXPECT_TRUE(Entry(0).Linked);
    EXPECT_EQ(states.TakeNotes(), std::vector<std::string>{"Desk: states again from 1 groups: 一号站-1#电池组 (1/1)"});
}

TEST_F(DeskSweepTest, PollerOffline_TheStationsItNamesAreNotLinked_OnlyAFreshStateAfterItIsBackCounts)
{
    EXPECT_FALSE(states.PollerStatus("a", true, "1"));
    EXPECT_FALSE(states.PollerStatus("b", true, "2-5,9"));
    states.Take(State(1, 1, 0x0011), now);
    states.Take(State(1, 2, 0x0000), now);
    states.Take(State(2, 1, 0x0000), now);
    EXPECT_TRUE(states.PollerStatus("a", false, "1"));
    EXPECT_FALSE(states.PollerStatus("a", false, "1")) << "told once";
    Pass();
    EXPECT_FALSE(Entry(0).Linked);
    EXPECT_FALSE(Entry(1).Linked);
    EXPECT_TRUE(Entry(2).Linked);
    EXPECT_EQ(states.TakeNotes(),
              (std::vector<std::string>{"Desk: poller a online", "Desk: poller b online",
                                        "Desk: poller a offline: 2 groups shown as not linked until they are published again"}));

    // A state that comes while its poller is offline (the broker's retained copy) is no sign of life.
    states.Take(State(1, 1, 0x0011), now);
    states.Take(State(1, 3, 0x0011), now);
    EXPECT_FALSE(states.Lookup(1, 1, now));
    EXPECT_FALSE(states.Lookup(1, 3, now));
    EXPECT_EQ(states.TakeNotes(), std::vector<std::string>{"Desk: states from pollers that are offline, shown as not "
                                                           "linked, from 1 groups: 一号站-3#电池组 (1/3)"})
        << "1/1 was told when its poller went";
    states.PollerStatus("a", true, "1");
    EXPECT_FALSE(states.Lookup(1, 1, now)) << "back online, but its states are from before";
    EXPECT_TRUE(states.Take(State(1, 1, 0x0011), now));
    EXPECT_TRUE(states.Lookup(1, 1, now));
}

TEST_F(DeskSweepTest, AnotherPollerOnlineForTheStation_KeepsItsGroups_AGoneOnesRetainedStatusIsNoNews)
{
    // The broker still holds the offline status of an earlier run (another id) for every station.
    EXPECT_FALSE(states.PollerStatus("old-4711", false, ""));
    EXPECT_TRUE(states.TakeNotes().empty());
    states.PollerStatus("new-4712", true, "1-2");
    states.Take(State(1, 1, 0x0000), now);
    states.Take(State(2, 1, 0x0000), now);
    EXPECT_TRUE(states.Lookup(1, 1, now));
    EXPECT_TRUE(states.Lookup(2, 1, now));
    // A list that is no list applies to no station.
    states.PollerStatus("odd", false, "1-x");
    EXPECT_TRUE(states.Lookup(1, 1, now));
    EXPECT_NE(states.TakeNotes().back().find("names stations \"1-x\""), std::string::npos);
}

TEST_F(DeskSweepTest, RetainedCopyOfTheHeldState_KeepsNoStaleStateAlive_ANewOneDoes)
{
    auto s = State(1, 1, 0x0011);
    states.Take(s, now);
    now = 300s;
    states.Expire(now);
    s.retained = true;  // the broker hands its stored copy to a new subscription
    EXPECT_FALSE(states.Take(s, now));
    EXPECT_FALSE(states.Lookup(1, 1, now));
    s.alarmWord = 0x0001;  // a retained state we did not have is news
    EXPECT_TRUE(states.Take(s, now));
    EXPECT_TRUE(states.Lookup(1, 1, now));
}

TEST_F(DeskSweepTest, ManyGroupsGoingStale_OneLineNamingTenAndCountingTheRest)
{
    for (int g = 1; g <= 12; ++g) states.Take(State(2, g, 0), now);
    states.Expire(300s);
    const auto notes = states.TakeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("from 12 groups"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("二号站-10#电池组 (2/10) and 2 more"), std::string::npos) << notes[0];
}

TEST(DeskCollectTime, PublishedTimeLosesItsCentury_OtherTextsStayAsTheyAre)
{
    struct Case {
        const char* in;
        const char* out;
    };
    for (const auto& c : {Case{"2024-12-15 10:45:07", "24-12-15 10:45:07"}, Case{"", ""},
                          Case{"24-12-15 10:45:07", "24-12-15 10:45:07"}, Case{"abcd-12-15 10:45:07", "abcd-12-15 10:45:07"}})
        EXPECT_EQ(GridCollectTime(c.in), c.out) << c.in;
}
