// The desk's model fed with decoded states (no broker): what the sweep takes from it, with the
// same alarm texts, journal changes and lists as a sweep of its own; stale states, pollers going
// offline and retained copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "supervision/AlarmSweep.h"
#include "supervision/AlarmTextSink.h"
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
    for (const auto& t : queuedTexts(q, lock)) out.push_back(t.text);
    return out;
}

// Only the ids tell groups apart: every station other than 1 gets the same name. An empty poller
// means that the state does not say who published it, and an unlinked state carries no collect
// time.
DeskGroupState State(int ts, int group, std::uint16_t word, bool linked = true, std::string poller = {},
                     bool retained = false)
{
    DeskGroupState s;
    s.poller = std::move(poller);
    s.retained = retained;
    s.tsId = ts;
    s.groupId = group;
    s.station = ts == 1 ? "一号站" : "二号站";
    s.group = std::to_string(group) + "#电池组";
    s.linked = linked;
    s.alarmWord = word;
    s.collectTime = linked ? "2024-12-15 10:45:07" : "";
    return s;
}

// Joins DeskStates to a real AlarmSweep: states are put in with take(), Pass() lets the sweep look
// them up, and the tests read entries, queues and notes. DeskStates is handed the time on each
// call, so now can be moved freely.
class DeskSweepTest : public ::testing::Test {
protected:
    DeskSweepTest() : states(300s)
    {
        // The queues are global and outlive a test, so they are emptied before and after; a
        // leftover text would otherwise show up in the next test's Pending().
        clearQueue(SmsQueue, SmsQueueLock);
        clearQueue(MailQueue, MailQueueLock);
        // The load order fixes the indexes used throughout: Entry(0) is 1/1, Entry(1) is 1/2 and
        // Entry(2) is 2/1.
        sweep.load({Group(1, "一号站", 1, "1#电池组"), Group(1, "一号站", 2, "2#电池组"), Group(2, "二号站", 1, "1#电池组")});
    }
    ~DeskSweepTest() override
    {
        clearQueue(SmsQueue, SmsQueueLock);
        clearQueue(MailQueue, MailQueueLock);
    }

    // One sweep on the states held at `now`; its events as Describe lines.
    std::vector<std::string> Pass()
    {
        // Both lists describe the last pass only, so front() and back() refer to the first and
        // last group of that pass.
        words.clear();
        links.clear();
        // The sweep asks for each group through this callback; an empty answer from lookup() makes
        // the group not linked.
        auto out = sweep.takePublished([this](const TGroupEntry& e) { return states.lookup(e.Rec.TS_ID, e.Rec.BatGroupID, now); });
        EXPECT_TRUE(out.link.empty()) << "a desk's sweep never touches the link";
        for (const auto& c : out.changes) {
            // Changes are variants; the two kinds of interest here are recorded, any other is
            // passed over.
            if (auto* w = std::get_if<sweep::AlarmWordRead>(&c)) {
                words.push_back(Entry(w->index).Rec.BatGroupName + " " + std::to_string(w->word));
                for (const auto& t : w->texts) queueAlarmText(t);  // as the journal's worker does, once journaled
            } else if (auto* l = std::get_if<sweep::LinkChecked>(&c)) {
                links.push_back(Entry(l->index).Rec.BatGroupName + (l->linked ? " linked" : " unlinked"));
            }
        }
        std::vector<std::string> events;
        for (const auto& e : out.events) events.push_back(describe(e));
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
    // 0x0011 has bits 0 and 4 set and gives two texts, 单体电压 and then 组压; 0x0100 has bit 8 set and
    // gives 容量. Three texts in all.
    states.take(State(1, 1, 0x0011), now);
    states.take(State(1, 2, 0x0000), now);
    states.take(State(2, 1, 0x0100), now);
    EXPECT_EQ(Pass(), (std::vector<std::string>{"Alarm 一号站-1#电池组 单体电压 告警", "Alarm 一号站-1#电池组 组压 告警",
                                                "Collected 0", "Collected 1", "Alarm 二号站-1#电池组 容量 告警",
                                                "Collected 2", "Ended success 0"}));
    const std::vector<std::string> texts{"一号站-1#电池组 单体电压 告警", "一号站-1#电池组 组压 告警", "二号站-1#电池组 容量 告警"};
    // Each text goes into both queues, in the order of the groups and, within a group, from the
    // lowest bit up.
    EXPECT_EQ(Pending(SmsQueue, SmsQueueLock), texts);
    EXPECT_EQ(Pending(MailQueue, MailQueueLock), texts);
    EXPECT_EQ(Entry(0).AlarmWord, 0x0011);
    EXPECT_EQ(Entry(0).CollectTime, "24-12-15 10:45:07");
    EXPECT_TRUE(Entry(2).Linked);
    // Words appear in decimal: 0x0011 is 17 and 0x0100 is 256. The name has no station in it, so
    // the first and third lines are different groups.
    EXPECT_EQ(words, (std::vector<std::string>{"1#电池组 17", "2#电池组 0", "1#电池组 256"}));
    EXPECT_EQ(links, (std::vector<std::string>{"1#电池组 linked", "2#电池组 linked", "1#电池组 linked"}));

    clearQueue(SmsQueue, SmsQueueLock);
    EXPECT_EQ(Pass().size(), 4u);  // the same states again: three collected and the end, no text
    EXPECT_TRUE(Pending(SmsQueue, SmsQueueLock).empty());

    // take() returns true when the state is news. From 0x0011 to 0x0001 only bit 4 falls, so the
    // next pass starts with a single 恢复 for 组压.
    EXPECT_TRUE(states.take(State(1, 1, 0x0001), now));
    EXPECT_EQ(Pass().front(), "Alarm 一号站-1#电池组 组压 恢复");
}

TEST_F(DeskSweepTest, NeverPublishedGroup_IsNotLinked_NotAlarmFree_AndALastOneFailsTheSweep)
{
    states.take(State(1, 1, 0x0001), now);
    states.take(State(1, 2, 0x0000), now);
    // 二号站 1#: nothing ever came.
    EXPECT_EQ(Pass().back(), "Ended failure 1");
    // The group has no state, so it must look unreachable: taking a missing state for word 0 would
    // show a group without alarms.
    EXPECT_FALSE(Entry(2).Linked);
    EXPECT_TRUE(Entry(2).CollectTime.empty());
    EXPECT_EQ(links.back(), "1#电池组 unlinked");
    // Only the two published groups yield a word.
    EXPECT_EQ(words.size(), 2u) << "no alarm word is taken for it";

    // Listed like a group that does not answer; the others are presented as usual.
    states.take(State(2, 1, 0x0000), now);
    EXPECT_EQ(Pass().back(), "Ended success 0");
}

TEST_F(DeskSweepTest, PollerReportsAGroupUnreachable_ItKeepsItsLastWordLikeASilentGroup)
{
    states.take(State(1, 1, 0x0011), now);
    Pass();
    // Emptied after the first pass, so any text found below must come from the unlinked state.
    clearQueue(SmsQueue, SmsQueueLock);
    auto silent = State(1, 1, 0x0000, false);  // whatever word it carries, it is not an answer
    states.take(silent, now);
    Pass();
    EXPECT_FALSE(Entry(0).Linked);
    // The word and time of the last answer stay. Taking the 0x0000 from the unlinked state would
    // end both alarms and send two 恢复 texts.
    EXPECT_EQ(Entry(0).AlarmWord, 0x0011);
    EXPECT_EQ(Entry(0).CollectTime, "24-12-15 10:45:07");
    EXPECT_TRUE(Pending(SmsQueue, SmsQueueLock).empty()) << "no 恢复 for a group nobody reached";
    EXPECT_EQ(links.front(), "1#电池组 unlinked");
}

TEST_F(DeskSweepTest, StateOlderThanTheBound_IsNotLinked_OneBatchedLogLine_BackWhenAStateComes)
{
    states.take(State(1, 1, 0x0011), now);
    // Taken ten seconds later than the first, so the two deadlines are 300 s and 310 s, and
    // nextDeadline() gives the earlier one.
    states.take(State(1, 2, 0x0000), 10s);
    EXPECT_EQ(states.nextDeadline(), Millis(300s));
    now = 299s;
    // expire() returns whether anything changed; at 299 s the oldest state still has one second
    // left.
    EXPECT_FALSE(states.expire(now));
    Pass();
    EXPECT_TRUE(Entry(0).Linked);

    now = 300s;
    EXPECT_TRUE(states.expire(now));
    // A state that has gone stale no longer sets a deadline, so the next one is that of 1/2.
    EXPECT_EQ(states.nextDeadline(), Millis(310s));
    Pass();
    EXPECT_FALSE(Entry(0).Linked);
    EXPECT_EQ(Entry(0).AlarmWord, 0x0011) << "kept, as for a silent group";
    EXPECT_TRUE(Entry(1).Linked);
    EXPECT_EQ(states.takeNotes(), std::vector<std::string>{
                                      "Desk: no state within 300 s from 1 groups, shown as not linked: 一号站-1#电池组 (1/1)"});
    // takeNotes() hands the notes over and empties the list.
    EXPECT_TRUE(states.takeNotes().empty()) << "told once";

    // The content is the same as before, but a live message for a stale group is news, as it
    // brings the group back.
    EXPECT_TRUE(states.take(State(1, 1, 0x0011), now));
    Pass();
    EXPECT_TRUE(Entry(0).Linked);
    EXPECT_EQ(states.takeNotes(), std::vector<std::string>{"Desk: states again from 1 groups: 一号站-1#电池组 (1/1)"});
}

TEST_F(DeskSweepTest, OfflineThenASignOfLifeWithinTheStaleTime_NoLinkFailure)
{
    // A broker restarted on purpose sends every poller's last will; the pollers come back.
    struct Case {
        const char* sign;
        std::function<void(DeskStates&, Millis)> give;
    };
    // Three signs are tried, each enough on its own: a live state that names the poller, a live
    // state without a name from a station on its list, and an online status.
    const Case cases[] = {
        {"a state naming the poller", [](DeskStates& d, Millis t) { d.take(State(1, 1, 0x0011, true, "a"), t); }},
        {"a state of its station", [](DeskStates& d, Millis t) { d.take(State(1, 2, 0x0000), t); }},
        {"its online", [](DeskStates& d, Millis t) { d.PollerStatus("a", true, "1", t); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sign);
        DeskStates d(300s);
        // Replaces the model for each case, while the sweep keeps its entries from the case
        // before; the pass at 0 s below brings the two into step again.
        states = d;
        states.PollerStatus("a", true, "1", 0s);
        states.PollerStatus("b", true, "2", 0s);
        states.take(State(1, 1, 0x0011, true, "a"), 0s);
        states.take(State(1, 2, 0x0000, true, "a"), 0s);
        states.take(State(2, 1, 0x0000, true, "b"), 0s);
        now = 0s;
        Pass();
        // Drops the notes of the setup, so that the two checked at the end are the offline and the
        // return.
        states.takeNotes();

        now = 100s;
        EXPECT_FALSE(states.PollerStatus("a", false, "1", now)) << "held";
        // The verdict on the poller would fall at 100 + 300 = 400 s, while the states from 0 s run
        // out at 300 s.
        EXPECT_EQ(states.nextDeadline(), Millis(300s)) << "its states' own bound comes first";
        Pass();
        EXPECT_TRUE(Entry(0).Linked);
        EXPECT_TRUE(Entry(1).Linked);
        now = 120s;
        c.give(states, now);
        // The poller's next sweep refreshes every group before the bound.
        states.take(State(1, 1, 0x0011, true, "a"), 250s);
        states.take(State(1, 2, 0x0000, true, "a"), 250s);
        states.take(State(2, 1, 0x0000, true, "b"), 250s);
        // The old deadline of the states, the time the verdict would have fallen, and the last
        // second before the states refreshed at 250 s run out at 550 s.
        for (Millis t : {Millis(300s), Millis(400s), Millis(549s)}) {
            now = t;
            EXPECT_FALSE(states.expire(now)) << t.count();
            Pass();
            // The name fits both 1/1 and 2/1, so this covers the first group of each station; 1/2
            // is checked through Entry(1).
            EXPECT_EQ(std::count(links.begin(), links.end(), "1#电池组 unlinked"), 0) << t.count();
        }
        EXPECT_TRUE(Entry(0).Linked);
        EXPECT_TRUE(Entry(1).Linked);
        const auto notes = states.takeNotes();
        ASSERT_EQ(notes.size(), 2u) << ::testing::PrintToString(notes);
        EXPECT_EQ(notes[0], "Desk: poller a said offline (a last will, or the end of its run): its groups stay as "
                            "published for up to 300 s and are shown as not linked then, unless it publishes again");
        EXPECT_EQ(notes[1], "Desk: poller a back within 300 s of saying offline: not taken as a link failure");
    }
}

TEST_F(DeskSweepTest, OfflineThenSilenceForTheStaleTime_ItsStationsAreNotLinked)
{
    states.PollerStatus("a", true, "1", 0s);
    // The list takes ranges and single numbers; station 2 lies within 2-5.
    states.PollerStatus("b", true, "2-5,9", 0s);
    states.take(State(1, 1, 0x0011, true, "a"), 0s);
    states.take(State(1, 2, 0x0000, true, "a"), 0s);
    states.take(State(2, 1, 0x0000, true, "b"), 0s);
    EXPECT_FALSE(states.PollerStatus("a", false, "1", 10s));
    // The desk subscribes again meanwhile: a retained state it did not hold is taken, age unknown.
    states.take(State(1, 2, 0x0001, true, "a", true), 200s);
    // Keeps station 2 fresh until 500 s, so that only the fate of poller a decides the checks
    // below.
    states.take(State(2, 1, 0x0000, true, "b"), 200s);
    states.takeNotes();

    now = 300s;
    EXPECT_TRUE(states.expire(now)) << "1/1 went stale: not linked, as without a will";
    // The offline status came at 10 s, so its verdict is due at 310 s. The retained state taken at
    // 200 s does not put that off.
    EXPECT_EQ(states.nextDeadline(), Millis(310s));
    Pass();
    EXPECT_FALSE(Entry(0).Linked);
    EXPECT_TRUE(Entry(1).Linked);

    now = 310s;
    EXPECT_TRUE(states.expire(now)) << "the verdict on a";
    Pass();
    // By its own age 1/2 would last until 500 s; it goes at 310 s because of its poller.
    EXPECT_FALSE(Entry(1).Linked);
    EXPECT_TRUE(Entry(2).Linked) << "b names station 2 and is online";
    // The poller's note comes first, although 1/1 went stale earlier. It counts one group, as 1/1
    // was already shown as not linked.
    EXPECT_EQ(states.takeNotes(),
              (std::vector<std::string>{"Desk: poller a offline: 1 groups shown as not linked until they are published again",
                                        "Desk: no state within 300 s from 1 groups, shown as not linked: 一号站-1#电池组 (1/1)"}));

    // A retained copy from the broker's store is no sign of life; a live state is.
    states.take(State(1, 1, 0x0001, true, "a", true), now);
    // No registry has been set, so a group that the sweep does not know is still kept and can be
    // named in a note.
    states.take(State(1, 3, 0x0001, true, "a", true), now);
    EXPECT_FALSE(states.lookup(1, 1, now));
    EXPECT_FALSE(states.lookup(1, 3, now));
    EXPECT_EQ(states.takeNotes(), std::vector<std::string>{"Desk: states from pollers that are offline, shown as not "
                                                           "linked, from 1 groups: 一号站-3#电池组 (1/3)"})
        << "1/1 was told when its poller went";
    // The same poller and group as the refused copy, but live: this is what ends the poller's
    // offline state.
    EXPECT_TRUE(states.take(State(1, 1, 0x0011, true, "a"), now));
    EXPECT_TRUE(states.lookup(1, 1, now));
}

TEST_F(DeskSweepTest, RetainedOfflineOfAPollerNeverSeenOnline_ItsStationsAtOnce_ItsFreshStatesBringThemBack)
{
    states.take(State(1, 1, 0x0000, true, "a", true), now);
    states.take(State(1, 2, 0x0000, true, "a", true), now);
    // What the broker keeps of the poller (a will that overtook its "online", or one of long ago).
    EXPECT_TRUE(states.PollerStatus("a", false, "1", now));
    // The status took effect at once, without the 300 s wait that a poller seen online gets.
    Pass();
    EXPECT_FALSE(Entry(0).Linked);
    EXPECT_EQ(states.takeNotes(), std::vector<std::string>{
                                      "Desk: poller a offline: 2 groups shown as not linked until they are published again"});

    // The poller goes on sweeping: whatever its status says, a state newer than it is news.
    now = 30s;
    // A live state that names the poller outweighs its stored offline status. The next one names
    // no poller and comes back as well, since its station is on the list of a.
    states.take(State(1, 1, 0x0011, true, "a"), now);
    states.take(State(1, 2, 0x0000, true), now);
    Pass();
    EXPECT_TRUE(Entry(0).Linked);
    EXPECT_TRUE(Entry(1).Linked);
    EXPECT_EQ(Entry(0).AlarmWord, 0x0011);
    // The word was never taken while the group was not linked, so both bits of 0x0011 are new to
    // the sweep now.
    EXPECT_EQ(Pending(SmsQueue, SmsQueueLock).size(), 2u) << "the alarm raised meanwhile is told";
    EXPECT_EQ(states.takeNotes(),
              (std::vector<std::string>{"Desk: poller a publishing while its status says offline: taken as online",
                                        "Desk: states again from 2 groups: 一号站-1#电池组 (1/1), 一号站-2#电池组 (1/2)"}));
    // And its retained states count again as for any poller online.
    states.take(State(1, 1, 0x0001, true, "a", true), now);
    // The same kind of retained state would be kept but shown as not linked if poller a still
    // counted as offline.
    EXPECT_TRUE(states.lookup(1, 1, now));
}

TEST_F(DeskSweepTest, AnotherPollerOnlineForTheStation_KeepsItsGroups_AGoneOnesRetainedStatusIsNoNews)
{
    // The broker still holds the offline status of an earlier run (another id) for every station.
    EXPECT_FALSE(states.PollerStatus("old-4711", false, "", now));
    // An empty list stands for every station, but no state is held yet, so the offline status
    // changes nothing and leaves no note.
    EXPECT_TRUE(states.takeNotes().empty());
    states.PollerStatus("new-4712", true, "1-2", now);
    states.take(State(1, 1, 0x0000), now);
    states.take(State(2, 1, 0x0000), now);
    EXPECT_TRUE(states.lookup(1, 1, now));
    // These states name no poller. Their stations are claimed by both, and one poller online is
    // enough to keep them.
    EXPECT_TRUE(states.lookup(2, 1, now));
    // A list that is no list applies to no station.
    states.PollerStatus("odd", false, "1-x", now);
    // Were the unreadable list taken as empty, it would cover every station; it must cover none.
    EXPECT_TRUE(states.lookup(1, 1, now));
    EXPECT_NE(states.takeNotes().front().find("odd \"1-x\""), std::string::npos);
    states.PollerStatus("odd", false, "1-x", now);
    EXPECT_TRUE(states.takeNotes().empty()) << "the same list is told once";
}

TEST_F(DeskSweepTest, RetainedCopyOfTheHeldState_KeepsNoStaleStateAlive_ANewOneDoes)
{
    auto s = State(1, 1, 0x0011);
    states.take(s, now);
    now = 300s;
    // The state has to be stale first, otherwise the lookup below could not tell whether the copy
    // revived it.
    states.expire(now);
    s.retained = true;  // the broker hands its stored copy to a new subscription
    EXPECT_FALSE(states.take(s, now));
    EXPECT_FALSE(states.lookup(1, 1, now));
    // The changed word is what makes the difference: a retained message counts by its content, as
    // its age is unknown.
    s.alarmWord = 0x0001;  // a retained state we did not have is news
    EXPECT_TRUE(states.take(s, now));
    EXPECT_TRUE(states.lookup(1, 1, now));
}

TEST_F(DeskSweepTest, ManyGroupsGoingStale_OneLineNamingTenAndCountingTheRest)
{
    for (int g = 1; g <= 12; ++g) states.take(State(2, g, 0), now);
    states.expire(300s);
    // Twelve groups went in one sweep: ten are named and the other two counted.
    const auto notes = states.takeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("from 12 groups"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("二号站-10#电池组 (2/10) and 2 more"), std::string::npos) << notes[0];
}

TEST(DeskStatesBounds, OnlyGroupsTheRegistryNames_AreKept_OneCountedNote)
{
    DeskStates d(300s);
    for (int ts = 1; ts <= 5000; ++ts) d.take(State(ts, 1, 0), 0s);
    EXPECT_EQ(d.knownCount(), 5000) << "before the registry is known, any up to the bound";
    // Empties the notes, so that the one checked at the end comes from what follows.
    d.takeNotes();
    d.setRegistry({{1, 1}, {1, 2}, {2, 1}});
    // Setting the registry also drops groups already held: of the 5000, only 1/1 and 2/1 are named
    // in it. 1/2 is named but had no state, so it is not counted until it is taken below.
    EXPECT_EQ(d.knownCount(), 2);
    for (int ts = 10000; ts < 16000; ++ts) EXPECT_FALSE(d.take(State(ts, 1, 0x0011), 0s));
    EXPECT_TRUE(d.take(State(1, 2, 0x0011), 0s));
    EXPECT_EQ(d.knownCount(), 3);
    // Dropping the 4998 held groups leaves no note; the single one is about the 6000 refused
    // later, ten named and 5990 counted.
    const auto notes = d.takeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "Desk: states of 6000 groups the registry does not name were not kept: 10000/1, 10001/1, "
                        "10002/1, 10003/1, 10004/1, 10005/1, 10006/1, 10007/1, 10008/1, 10009/1 and 5990 more");
}

TEST(DeskStatesBounds, WithoutARegistry_AtMostTheBound)
{
    DeskStates d(300s);
    const int bound = static_cast<int>(DeskStates::kMaxGroupsUnnamed);
    // Five more than fit: the first groups keep their places and the late ones are refused, none
    // is pushed out.
    for (int ts = 0; ts < bound + 5; ++ts) d.take(State(ts, 1, 0), 0s);
    EXPECT_EQ(d.knownCount(), bound);
    // A full table refuses new groups only; a change to a group already held must still get
    // through.
    EXPECT_TRUE(d.take(State(0, 1, 0x0001), 0s)) << "a group held is still news";
    EXPECT_NE(d.takeNotes().back().find("states of 5 groups beyond the 20000"), std::string::npos);
}

TEST(DeskStatesBounds, NamesFromPayloads_EscapedAndCut_InEveryNote)
{
    DeskStates d(300s);
    auto s = State(1, 1, 0);
    // A long name with a line break after it, and a tab and an escape character in the group name:
    // what could break a log line or flood it.
    s.station = std::string(10000, 'x') + "\r\n2099-01-01 forged";
    s.group = "1#\t\x1b[31m";
    d.take(s, 0s);
    d.expire(300s);
    const auto notes = d.takeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_LT(notes[0].size(), 300u);
    EXPECT_EQ(notes[0].find_first_of("\r\n\t\x1b"), std::string::npos) << notes[0];
    // Each name is cut on its own, so the group and the ids still follow a station name of 10000
    // bytes.
    EXPECT_NE(notes[0].find("-1#\\x09\\x1B[31m (1/1)"), std::string::npos) << notes[0];
}

TEST(DeskStatesBounds, ManyPollerIds_ABoundedNumberFollowed_NotesNameTenAndCount)
{
    DeskStates d(300s);
    // Statuses of pollers gone long ago make room for new ones.
    for (int i = 0; i < 400; ++i) d.PollerStatus("gone-" + std::to_string(i), false, "", Millis(i));
    // There were 400 offline statuses, more than the bound, so older ones were dropped for newer
    // ones.
    EXPECT_EQ(d.pollerCount(), static_cast<int>(DeskStates::kMaxPollers));
    d.takeNotes();
    // Live ones do not; those beyond the bound are counted.
    for (int i = 0; i < 300; ++i) d.PollerStatus("live-" + std::to_string(i), true, std::string(5000, '1'), 1000s);
    // Live pollers replace the offline ones but not each other: of 300, 256 are followed and 44
    // only counted.
    EXPECT_EQ(d.pollerCount(), static_cast<int>(DeskStates::kMaxPollers));
    const auto notes = d.takeNotes();
    ASSERT_EQ(notes.size(), 3u) << ::testing::PrintToString(notes);
    EXPECT_EQ(notes[0].rfind("Desk: station lists that are no list", 0), 0u) << notes[0];
    // The 5000-byte list of each followed poller is refused: ten are named and 246 counted, which
    // makes 256.
    EXPECT_NE(notes[0].find("(longer than 1024 bytes) and 246 more"), std::string::npos) << notes[0];
    EXPECT_EQ(notes[1].rfind("Desk: statuses of 44 pollers not followed", 0), 0u) << notes[1];
    EXPECT_EQ(notes[2].rfind("Desk: pollers live-0, live-1, ", 0), 0u) << notes[2];
    EXPECT_NE(notes[2].find(" and 246 more online"), std::string::npos) << notes[2];
}

TEST(DeskCollectTime, PublishedTimeLosesItsCentury_OtherTextsStayAsTheyAre)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // The century goes only when the text starts with a four-digit year; the row with letters has
    // the same length and dashes, so shape alone must not be enough.
    for (const auto& c : {Case{"2024-12-15 10:45:07", "24-12-15 10:45:07"}, Case{"", ""},
                          Case{"24-12-15 10:45:07", "24-12-15 10:45:07"}, Case{"abcd-12-15 10:45:07", "abcd-12-15 10:45:07"}})
        EXPECT_EQ(gridCollectTime(c.in), c.out) << c.in;
}
