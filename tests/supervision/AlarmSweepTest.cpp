/*
 * Runs alarm sweeps over simulated battery groups on a fake clock and checks the requests with
 * their send times, the event lines, the entry state and the texts queued for SMS and mail. A
 * sweep test loads group records into the harness, sets how each simulated group answers, calls
 * start and then runSweep, and reads what was recorded. Entries carry their state from one sweep
 * to the next, so repeated sweeps are checked from a position noted in the event list. The other
 * tests call the entry reload, the change detection and the text sink directly.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include "protocol/AlarmKinds.h"
#include "SweepHarness.h"
#include "alerts/AlertQueues.h"
#include "supervision/AlarmTextSink.h"
#include "protocol/Frames.h"
#include "protocol/uConst.h"
#include "support/RecordingDialogs.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::Group;
using bmtest::SweepHarness;

namespace {

// Keeps only the message text of each queued item, in queue order, so that a test can compare a
// queue with a plain list of strings.
std::vector<std::string> Pending(TStrArr& q, TCriticalSectionDefined& lock)
{
    std::vector<std::string> out;
    for (const auto& t : queuedTexts(q, lock)) out.push_back(t.text);
    return out;
}

// The members are built in declaration order before SetUp runs, so the temporary root and the
// recording dialogs exist before the harness and outlive it. Both text queues are globals and
// would otherwise carry texts from one test into the next.
class AlarmSweepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearQueue(SmsQueue, SmsQueueLock);
        clearQueue(MailQueue, MailQueueLock);
    }
    // Runs even when a failed ASSERT has left the test body early, so the texts of a failed test
    // do not reach the next one.
    void TearDown() override
    {
        clearQueue(SmsQueue, SmsQueueLock);
        clearQueue(MailQueue, MailQueueLock);
    }
    // Empties both queues in the middle of a test, so that the texts of the next sweep can be
    // compared on their own.
    void drainQueues() { SetUp(); }

    bmtest::TempRoot root;  // the global log of a refused group goes here
    bmtest::RecordingDialogs dialogs;
    SweepHarness h;
};

// Scans in send order, so the first match is the earliest one; -1 means never sent. With from set,
// sends before a known moment are passed over, such as those made before the previous group was
// given up.
long firstSendAtOrAfter(const SweepHarness& h, const std::string& request, long from = 0)
{
    for (const auto& s : h.sent)
        if (s.text == request && s.atMs >= from) return s.atMs;
    return -1;
}

// Compares the whole text and returns the time of the first match, so a line that occurs
// repeatedly yields its earliest time. A result of -1 means that the event never happened, which
// is how tests check for mere presence.
long eventTime(const SweepHarness& h, const std::string& text)
{
    for (const auto& e : h.events)
        if (e.text == text) return e.atMs;
    return -1;
}

}  // namespace

// 0x0011 sets bits 0 and 4, which gives one text for the cell voltage and one for the group
// voltage. The second sweep reads the same word and so reports nothing. The third reads 0x0001:
// bit 0 is unchanged and only bit 4 has cleared, which gives the single recovery.
TEST_F(AlarmSweepTest, AlarmWord0x0011_QueuesTwoTexts_ThenNothing_ThenOneRecovery)
{
    const auto a = Group(1, "一号站", 1, "1#电池组");
    const auto b = Group(1, "一号站", 2, "2#电池组");
    h.load({a, b});
    h.sim(a).alarmWord = 0x0011;

    h.start();
    h.runSweep();
    const std::vector<std::string> raised{"一号站-1#电池组 单体电压 告警", "一号站-1#电池组 组压 告警"};
    EXPECT_EQ(Pending(SmsQueue, SmsQueueLock), raised);
    EXPECT_EQ(Pending(MailQueue, MailQueueLock), raised);
    EXPECT_EQ(h.alarmsSince(0), raised);
    EXPECT_EQ(h.sweep.entries()[0].AlarmWord, 0x0011);
    EXPECT_EQ(h.sweep.entries()[1].AlarmWord, 0);
    drainQueues();

    // Taking the position before start leaves the two texts of the first sweep out of the
    // comparison, as the event list keeps growing over all sweeps.
    auto mark = h.events.size();
    h.start();
    h.runSweep();
    EXPECT_TRUE(h.alarmsSince(mark).empty());
    EXPECT_TRUE(Pending(SmsQueue, SmsQueueLock).empty());

    h.sim(a).alarmWord = 0x0001;
    mark = h.events.size();
    h.start();
    h.runSweep();
    const std::vector<std::string> recovered{"一号站-1#电池组 组压 恢复"};
    EXPECT_EQ(h.alarmsSince(mark), recovered);
    EXPECT_EQ(Pending(SmsQueue, SmsQueueLock), recovered);
    EXPECT_EQ(Pending(MailQueue, MailQueueLock), recovered);
    EXPECT_TRUE(dialogs.shown.empty());
}

// The word 0x0008 is stored in the entry as it came, so the group counts as alarmed. LastBits
// stays all false because bit 3 has no text and is not tracked there.
TEST_F(AlarmSweepTest, Bit3Only_CountsAsAlarmButQueuesNoText)
{
    const auto a = Group(1, "一号站", 1, "1#电池组");
    h.load({a});
    h.sim(a).alarmWord = 0x0008;
    h.start();
    h.runSweep();
    EXPECT_EQ(h.sweep.entries()[0].AlarmWord, 0x0008);
    EXPECT_TRUE(h.alarmsSince(0).empty());
    EXPECT_TRUE(Pending(SmsQueue, SmsQueueLock).empty());
    EXPECT_EQ(h.sweep.entries()[0].LastBits, TAlarmBits{});
}

// The first three words carry two values each, high byte first: 0x180C is 24 and 12, 0x0F0A is 15
// and 10, 0x2D07 is 45 and 7. The other three words are filler that must not show in the text.
TEST_F(AlarmSweepTest, CollectTimeWords_GiveTheTimeText_AndMarkTheGroupLinked)
{
    const auto a = Group(1, "一号站", 1, "1#电池组");
    h.load({a});
    h.sim(a).collect = {0x180C, 0x0F0A, 0x2D07, 0x1111, 0x2222, 0x3333};
    h.start();
    h.runSweep();
    EXPECT_EQ(h.sweep.entries()[0].CollectTime, "24-12-15 10:45:07");
    EXPECT_TRUE(h.sweep.entries()[0].Linked);
    EXPECT_EQ(h.events.back().text, "Ended success 0");
}

// The groups have types 0 and 10 while type 6 is current, so a request built from the current
// profile instead of the group's own would not match the expected text. Two groups with two
// requests each make four sends.
TEST_F(AlarmSweepTest, EachGroup_IsReadWithItsOwnProfile_AlarmStateThenCollectTime_PacedAt100Ms)
{
    // A window's group of type 6 made its profile current; the sweep asks each group with its own.
    ASSERT_TRUE(ApplyProfile(6));
    const TRegProfile before = profile();
    const auto a = Group(1, "一号站", 1, "1#电池组", 0);
    const auto b = Group(2, "二号站", 1, "1#电池组", 10, "127.0.0.3");
    h.load({a, b});
    h.start();
    h.runSweep();
    const auto p0 = *profileOf(0);
    const auto p10 = *profileOf(10);
    ASSERT_EQ(h.sent.size(), 4u);
    EXPECT_EQ(h.sent[0].text, readRequest(1, 1, p0.AlarmStateAddr, 1));
    EXPECT_EQ(h.sent[1].text, readRequest(1, 1, p0.PollTimeAddr, 6));
    EXPECT_EQ(h.sent[2].text, readRequest(1, 1, p10.AlarmStateAddr, 1));
    EXPECT_EQ(h.sent[3].text, readRequest(1, 1, p10.PollTimeAddr, 6));
    // Armed 100 ms after the previous reply, then 50 ms between activating the endpoint and sending.
    EXPECT_EQ(h.sent[0].atMs, 150);
    // The same distance must hold within a group and at the step from the first group to the
    // second.
    for (std::size_t i = 1; i < h.sent.size(); ++i)
        EXPECT_EQ(h.sent[i].atMs - h.sent[i - 1].atMs, h.replyDelayMs + 150) << i;
    // The profile in force is copied before ApplyProfile(0) replaces it and leaves type 0 current.
    // Comparing entry by entry then shows that sweeping types 0 and 10 did not disturb the type 6
    // profile.
    TRegProfile inForce = profile();
    TRegProfile was = before;
    ApplyProfile(0);
    for (const auto& e : profileEntries()) EXPECT_EQ(entryOf(inForce, e), entryOf(was, e)) << e.name;
}

TEST_F(AlarmSweepTest, SilentGroupInTheMiddle_OneResendAfter4s_GivenUpAfter8s_NextGroupPolled)
{
    const auto a = Group(1, "一号站", 1, "1#电池组", 0);
    const auto b = Group(2, "二号站", 2, "2#电池组", 0, "127.0.0.3");
    const auto c = Group(3, "三号站", 3, "3#电池组", 5, "127.0.0.4");
    h.load({a, b, c});
    h.sim(b).silent = true;
    h.start();
    h.runSweep();

    const auto p0 = *profileOf(0);
    // The three groups have the numbers 1, 2 and 3, so the request text alone tells whose send it
    // is.
    const auto silentReq = readRequest(1, 2, p0.AlarmStateAddr, 1);
    std::vector<long> silentSends;
    for (const auto& s : h.sent)
        if (s.text == silentReq) silentSends.push_back(s.atMs);
    ASSERT_EQ(silentSends.size(), 2u);  // first send and exactly one resend
    // Two waits of about 4 s follow each other: the first ends in the resend, the second in giving
    // the group up about 8 s after the first send. The bounds leave one second either way.
    const long t0 = silentSends[0];
    const long again = eventTime(h, "Status 连接失败,再次连接");
    const long next = eventTime(h, "Status 连接失败,连接下一条");
    EXPECT_GE(again - t0, 3000);
    EXPECT_LE(again - t0, 5000);
    EXPECT_GE(next - t0, 7000);
    EXPECT_LE(next - t0, 9000);
    // A resend goes through the same 100 ms and 50 ms steps as a first send.
    EXPECT_EQ(silentSends[1] - again, 150);
    // Given up with one log line, like a group that fails otherwise.
    EXPECT_EQ(eventTime(h, "Logged 二号站-2#电池组 连接超时 (no reply from 127.0.0.3:4002)"), next);

    const auto p5 = *profileOf(5);
    // Searching from the moment of the give-up shows that the next group follows after the normal
    // 150 ms, with no further wait for the silent one.
    const long third = firstSendAtOrAfter(h, readRequest(1, 3, p5.AlarmStateAddr, 1), next);
    EXPECT_EQ(third - next, 150);
    EXPECT_FALSE(h.sweep.entries()[1].Linked);
    EXPECT_TRUE(h.sweep.entries()[2].Linked);
    // The sweep ends as a success with 0 although the second group is not linked, because the last
    // group answered.
    EXPECT_EQ(h.events.back().text, "Ended success 0");
    auto st = h.statuses();
    EXPECT_NE(std::find(st.begin(), st.end(), "正在连接..."), st.end());
    EXPECT_TRUE(dialogs.shown.empty());
}

// The first sweep stores an alarm word and a time for the second group. In the second sweep that
// group is silent, and its simulated word is 0, so a stored 0x0002 proves that the old value was
// kept. Only Linked changes.
TEST_F(AlarmSweepTest, SilentLastGroup_EndsInFailure_StatusConnectionFailed_KeepsItsOldValues)
{
    const auto a = Group(1, "一号站", 1, "1#电池组");
    const auto b = Group(2, "二号站", 1, "1#电池组", 0, "127.0.0.3");
    h.load({a, b});
    h.sim(b).alarmWord = 0x0002;
    h.start();
    h.runSweep();
    ASSERT_TRUE(h.sweep.entries()[1].Linked);

    h.sim(b).silent = true;
    h.sim(b).alarmWord = 0;
    const auto mark = h.events.size();
    h.start();
    h.runSweep();
    // Guards the index size() - 2 below. The end is reported first and the status text after it.
    ASSERT_GE(h.events.size(), mark + 2);
    EXPECT_EQ(h.events[h.events.size() - 2].text, "Ended failure 1");
    EXPECT_EQ(h.events.back().text, "Status 连接失败");
    EXPECT_FALSE(h.sweep.entries()[1].Linked);
    EXPECT_EQ(h.sweep.entries()[1].AlarmWord, 0x0002);
    EXPECT_EQ(h.sweep.entries()[1].CollectTime, "24-12-15 10:45:07");
    // A sweep that ends in failure leaves no link check armed, unlike one whose last group
    // answered.
    EXPECT_FALSE(h.sweep.exchange().deadline(Deadline::LinkCheck).has_value());
}

// Once the sweep is over, the test moves the clock to each deadline itself and hands it to
// timeout. Three rounds give exactly three events, and a deadline must be there each time, so
// every link check has to arm the next one.
TEST_F(AlarmSweepTest, AfterSuccess_LinkCheckGoesOn_ReportingConnected)
{
    const auto a = Group(1, "一号站", 1, "1#电池组");
    h.load({a});
    h.start();
    h.runSweep();
    const auto mark = h.events.size();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(h.sweep.nextDeadline().has_value());
        h.now = *h.sweep.nextDeadline();
        h.apply(h.sweep.timeout(h.now));
    }
    ASSERT_EQ(h.events.size(), mark + 3);
    EXPECT_EQ(h.events.back().text, "Status 连接成功");
}

TEST_F(AlarmSweepTest, SevenBadReplies_GiveTheGroupUpWithoutABox_LogIt_AndTheSweepGoesOn)
{
    const auto a = Group(1, "一号站", 1, "1#电池组");
    const auto b = Group(2, "二号站", 1, "1#电池组", 0, "127.0.0.3");
    h.load({a, b});
    h.sim(a).badCrc = true;
    // The second round runs on the same harness. Again seven requests to the noisy group show that
    // its count of bad replies starts afresh with every sweep.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto sentBefore = h.sent.size();
        const auto eventsBefore = h.events.size();
        h.start();
        h.runSweep();
        ASSERT_TRUE(h.finished());
        EXPECT_EQ(h.sent.size() - sentBefore, 9u);  // 7 for the noisy group, 2 for the healthy one
        std::vector<std::string> logged;
        // rfind with position 0 matches only at the start of the text, so this picks the log lines
        // out of all events.
        for (std::size_t i = eventsBefore; i < h.events.size(); ++i)
            if (h.events[i].text.rfind("Logged ", 0) == 0) logged.push_back(h.events[i].text);
        EXPECT_EQ(logged, std::vector<std::string>{"Logged 一号站-1#电池组 读取7次失败!"});
        EXPECT_EQ(h.events.back().text, "Ended success 0");
        EXPECT_FALSE(h.sweep.entries()[0].Linked);
        EXPECT_TRUE(h.sweep.entries()[1].Linked);
    }
    EXPECT_TRUE(h.messages.empty());
    EXPECT_FALSE(h.sweep.running());
}

// A port that fails to open does not end the group's turn at once: both waits of a silent group
// pass before it is given up. The log line carries the reason for the failed open in brackets,
// where a silent UDP group has its missing reply.
TEST_F(AlarmSweepTest, LinkThatCannotBeOpened_CountsAsSilence_GroupLoggedAndGivenUp_SweepGoesOn)
{
    const auto a = Group(1, "一号站", 1, "1#电池组", 0, "COM9");
    const auto b = Group(2, "二号站", 1, "1#电池组", 0, "127.0.0.3");
    h.load({a, b});
    h.unopenable["COM9"] = "cannot open COM9 (/dev/ttyS8): No such file or directory";
    h.start();
    h.runSweep();
    ASSERT_TRUE(h.finished());
    EXPECT_TRUE(h.messages.empty());
    EXPECT_EQ(h.opens, 2 + 2);  // the serial port twice (send and resend), the endpoint before each UDP send
    const auto st = h.statuses();
    EXPECT_NE(std::find(st.begin(), st.end(), "连接失败,再次连接"), st.end());
    EXPECT_NE(std::find(st.begin(), st.end(), "连接失败,连接下一条"), st.end());
    EXPECT_NE(eventTime(h, "Logged 一号站-1#电池组 串口连接失败，请查看该串口是否已打开! (cannot open COM9 (/dev/ttyS8): No "
                           "such file or directory)"),
              -1);
    EXPECT_EQ(h.events.back().text, "Ended success 0");
    EXPECT_FALSE(h.sweep.entries()[0].Linked);
    EXPECT_TRUE(h.sweep.entries()[1].Linked);
    // Given up after the resend's silence, like a group that does not answer.
    EXPECT_GE(eventTime(h, "Status 连接失败,连接下一条"), 8000);
    EXPECT_LE(eventTime(h, "Status 连接失败,连接下一条"), 9000);
}

// The first group cannot be opened and the last one sends only bad replies, so two different ways
// of giving up meet in one sweep. As the last group failed, the end is a failure, and it counts
// both groups.
TEST_F(AlarmSweepTest, EveryGroupUnreachable_TheSweepStillEnds)
{
    const auto a = Group(1, "一号站", 1, "1#电池组", 0, "COM9");
    const auto b = Group(2, "二号站", 1, "1#电池组", 0, "127.0.0.3");
    h.load({a, b});
    h.unopenable["COM9"] = "no such port";
    h.sim(b).badCrc = true;
    h.start();
    h.runSweep();
    ASSERT_TRUE(h.finished());
    EXPECT_NE(eventTime(h, "Ended failure 2"), -1);
    EXPECT_EQ(h.statuses().back(), "连接失败");
    EXPECT_TRUE(h.messages.empty());
}

// No request can be made for group number 16, so both sends belong to the healthy group and no
// resend or timeout is spent on the first.
TEST_F(AlarmSweepTest, GroupNumberOutsideTheFrame_IsGivenUpAtOnce_TheSweepGoesOn)
{
    auto a = Group(1, "一号站", 16, "16#电池组");
    const auto b = Group(2, "二号站", 1, "1#电池组", 0, "127.0.0.3");
    h.load({a, b});
    h.start();
    h.runSweep();
    EXPECT_FALSE(h.sweep.entries()[0].Linked);
    EXPECT_TRUE(h.sweep.entries()[1].Linked);
    EXPECT_EQ(h.sent.size(), 2u);
    EXPECT_EQ(h.events.back().text, "Ended success 0");
}

// State follows the station number and group number, not the name or the position: the renamed
// group keeps 0x11 and takes its new name from the record. A pair that was not there before starts
// with the default values.
TEST(GroupEntries, Reload_KeepsStateOfTheSameGroups_NewOnesStartClean_GoneOnesDropped)
{
    std::vector<TGroupEntry> prev(2);
    prev[0].Rec = Group(1, "一号站", 1, "A");
    prev[0].AlarmWord = 0x11;
    prev[0].CollectTime = "24-12-15 10:45:07";
    prev[0].Linked = true;
    prev[0].LastBits[0] = true;
    prev[1].Rec = Group(1, "一号站", 2, "B");
    prev[1].AlarmWord = 0x2;

    auto same = reloadEntries(prev, {Group(1, "一号站", 1, "A renamed"), Group(1, "一号站", 2, "B")});
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[0].AlarmWord, 0x11);
    EXPECT_EQ(same[0].Rec.BatGroupName, "A renamed");
    EXPECT_TRUE(same[0].LastBits[0]);
    EXPECT_EQ(same[1].AlarmWord, 0x2);

    auto grown = reloadEntries(prev, {Group(1, "一号站", 1, "A"), Group(1, "一号站", 2, "B"), Group(2, "二号站", 1, "C")});
    ASSERT_EQ(grown.size(), 3u);
    EXPECT_EQ(grown[2].AlarmWord, 0);
    EXPECT_EQ(grown[2].CollectTime, "");
    EXPECT_FALSE(grown[2].Linked);
    EXPECT_EQ(grown[2].LastBits, TAlarmBits{});

    auto shrunk = reloadEntries(prev, {Group(1, "一号站", 1, "A")});
    ASSERT_EQ(shrunk.size(), 1u);
    EXPECT_EQ(shrunk[0].AlarmWord, 0x11);

    // A group inserted in front does not inherit its neighbour's alarm state.
    auto inserted = reloadEntries(prev, {Group(0, "零号站", 1, "Z"), Group(1, "一号站", 1, "A"), Group(1, "一号站", 2, "B")});
    EXPECT_EQ(inserted[0].AlarmWord, 0);
    EXPECT_EQ(inserted[1].AlarmWord, 0x11);
}

// The nth copy of a pair takes the state of the nth earlier entry with that pair. So 0x1 and 0x2
// go to the first two copies although another group stood between them, and 0x4 disappears with
// its group.
TEST(GroupEntries, Reload_APairHeldTwiceKeepsOneStatePerCopyInFileOrder)
{
    std::vector<TGroupEntry> prev(3);
    prev[0].Rec = Group(1, "一号站", 1, "A");
    prev[0].AlarmWord = 0x1;
    prev[1].Rec = Group(2, "二号站", 1, "C");
    prev[1].AlarmWord = 0x4;
    prev[2].Rec = Group(1, "一号站", 1, "A copy");
    prev[2].AlarmWord = 0x2;

    auto again = reloadEntries(prev, {Group(1, "一号站", 1, "A"), Group(1, "一号站", 1, "A copy"), Group(1, "一号站", 1, "A third")});
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0].AlarmWord, 0x1);
    EXPECT_EQ(again[1].AlarmWord, 0x2);
    EXPECT_EQ(again[2].AlarmWord, 0);  // a third copy is new
}

// Each copy has last bits of its own, so the first sweep reports the same alarm twice. If a reload
// treated the second copy as new, its text would be queued again in every sweep.
TEST_F(AlarmSweepTest, SameGroupTwiceInTheFile_QueuesItsTextsOnlyInTheFirstSweep)
{
    const auto a = Group(1, "一号站", 1, "1#电池组");
    const std::vector<TBatGroupRecord> file{a, a};
    h.load(file);
    h.sim(a).alarmWord = 0x0001;
    h.start();
    h.runSweep();
    const std::vector<std::string> twice{"一号站-1#电池组 单体电压 告警", "一号站-1#电池组 单体电压 告警"};
    EXPECT_EQ(h.alarmsSince(0), twice);
    EXPECT_EQ(Pending(SmsQueue, SmsQueueLock), twice);
    drainQueues();

    for (int sweep = 2; sweep <= 3; ++sweep) {
        const auto mark = h.events.size();
        h.load(file);  // every sweep starts with a load of the group file
        h.start();
        h.runSweep();
        EXPECT_TRUE(h.alarmsSince(mark).empty()) << "sweep " << sweep;
    }
    EXPECT_TRUE(Pending(SmsQueue, SmsQueueLock).empty());
    EXPECT_TRUE(Pending(MailQueue, MailQueueLock).empty());
}

// All 16 bits set give 13 texts, as three bits have none, and the last text belongs to bit 15. The
// call stores the bits in the entry, so the word 0x0000 afterwards gives 13 recoveries, with bit 1
// at index 1.
TEST(AlarmTransitions, EveryTextBitNamesItsKind_Bits2And3And6NeverProduceText)
{
    TGroupEntry e;
    e.Rec = Group(1, "一号站", 1, "1#电池组");
    const auto texts = alarmTransitions(e, 0xFFFF);
    ASSERT_EQ(texts.size(), 13u);
    EXPECT_EQ(texts.front(), "一号站-1#电池组 单体电压 告警");
    EXPECT_EQ(texts[5], "一号站-1#电池组 容量 告警");  // bits 0, 1, 4, 5, 7, then 8
    EXPECT_EQ(texts.back(), "一号站-1#电池组 电池组需更换 告警");
    EXPECT_FALSE(e.LastBits[2] || e.LastBits[3] || e.LastBits[6]);
    const auto cleared = alarmTransitions(e, 0x0000);
    EXPECT_EQ(cleared.size(), 13u);
    EXPECT_EQ(cleared[1], "一号站-1#电池组 单体内阻 恢复");
}

// The first call only puts bit 0 into the entry. Going from 0x0001 to 0x0010 then changes two bits
// in one call, and the changes come in bit order: bit 0 recovers before bit 4 raises its alarm.
TEST(AlarmTransitions, ChangesCarryTheirBitAndDirectionBesideTheSameText)
{
    TGroupEntry e;
    e.Rec = Group(1, "一号站", 1, "1#电池组");
    alarmChanges(e, 0x0001);
    const auto changes = alarmChanges(e, 0x0010);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].bit, 0);
    EXPECT_FALSE(changes[0].raised);
    EXPECT_EQ(changes[0].text, "一号站-1#电池组 单体电压 恢复");
    EXPECT_EQ(changes[1].bit, 4);
    EXPECT_TRUE(changes[1].raised);
    EXPECT_EQ(changes[1].text, "一号站-1#电池组 组压 告警");
}

// The unknown type is found before anything is sent, so the two sends are those of the healthy
// group. The log line names the type, which is the only notice of it as no box appears.
TEST_F(AlarmSweepTest, UnknownEquipmentType_GroupLoggedAndListedWithoutABox_TheSweepGoesOn)
{
    auto a = Group(1, "一号站", 1, "1#电池组");
    a.EquiType = 4;  // no profile knows it
    const auto b = Group(2, "二号站", 1, "1#电池组", 0, "127.0.0.3");
    h.load({a, b});
    h.start();
    h.runSweep();
    ASSERT_TRUE(h.finished());
    EXPECT_TRUE(h.messages.empty());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_NE(eventTime(h, "Logged 一号站-1#电池组 Equipment type is unknown,EquiType=4"), -1);
    EXPECT_EQ(h.sent.size(), 2u);
    EXPECT_FALSE(h.sweep.entries()[0].Linked);
    EXPECT_TRUE(h.sweep.entries()[1].Linked);
    EXPECT_EQ(h.events.back().text, "Ended success 0");
}

// A damaged group file: 20 000 garbage records no frame can carry, then one real group. The
// sweep used to nest one call per group given up, and overflowed the stack.
TEST_F(AlarmSweepTest, ManyGroupsGivenUpInARow_TheSweepEndsAndReachesTheLastGroup)
{
    // Two kinds of unusable record follow each other, 10000 of each: first an unknown equipment
    // type, then a known type with an impossible group number. Both reasons for giving up thus
    // occur in a long run without a single reply in between.
    std::vector<TBatGroupRecord> groups;
    auto garbage = Group(1, "坏", 1, "x");
    garbage.EquiType = 4;
    for (int i = 0; i < 10000; ++i) groups.push_back(garbage);
    garbage.EquiType = 0;
    garbage.BatGroupID = 16;  // no slave address can hold it
    for (int i = 0; i < 10000; ++i) groups.push_back(garbage);
    groups.push_back(Group(2, "二号站", 1, "1#电池组", 0, "127.0.0.3"));
    h.load(groups);
    h.start();
    h.runSweep();
    ASSERT_TRUE(h.finished());
    EXPECT_EQ(h.sent.size(), 2u);
    EXPECT_TRUE(h.sweep.entries().back().Linked);
    EXPECT_EQ(h.sweep.UnlinkedCount(), 0) << "the sweep ended with the last group answering";
    EXPECT_EQ(h.events.back().text, "Ended success 0");
    EXPECT_EQ(std::count_if(h.events.begin(), h.events.end(),
                            [](const auto& e) { return e.text.rfind("Logged ", 0) == 0; }),
              20000);
}

// The adapter of a serial group is pulled while its request waits: the link closed the port.
TEST_F(AlarmSweepTest, SerialPortLostWhileWaiting_IsLoggedWithItsReason_TheResendOpensItAfresh)
{
    const auto a = Group(1, "一号站", 1, "1#电池组", 0, "COM9");
    const auto b = Group(2, "二号站", 1, "1#电池组", 0, "127.0.0.3");
    h.load({a, b});
    h.sim(a).silent = true;  // the adapter is gone: nothing answers
    h.start();
    // The limit stops the run while the first request, sent after 150 ms, still waits for its
    // answer, well before the first timeout at about 4 s.
    h.runSweep(500);
    ASSERT_EQ(h.sent.size(), 1u);
    ASSERT_EQ(h.opens, 1);
    // Reports the loss to the sweep by hand. The reason given here must come back in brackets in
    // the group's log line.
    h.apply(h.sweep.serialLost(0, h.now, "serial port /dev/ttyUSB0 failed: gone"));
    h.runSweep();
    ASSERT_TRUE(h.finished());
    EXPECT_TRUE(h.messages.empty());
    EXPECT_EQ(h.opens, 2 + 2);  // the serial port again for the resend, the endpoint before each UDP send
    EXPECT_NE(eventTime(h, "Logged 一号站-1#电池组 串口连接失败，请查看该串口是否已打开! (serial port /dev/ttyUSB0 failed: gone)"),
              -1);
    EXPECT_FALSE(h.sweep.entries()[0].Linked);
    EXPECT_TRUE(h.sweep.entries()[1].Linked);
}

// A program root without SMS or e-mail settings has no worker to empty that queue.
TEST_F(AlarmSweepTest, TextsGoOnlyIntoTheQueuesSomeWorkerEmpties)
{
    struct Case {
        bool sms;
        bool mail;
    };
    const std::vector<std::string> one{"一号站-1#电池组 组压 告警"};
    for (const auto& c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        // SetUp runs once for the whole test and not for each case, so without this the text of
        // the case before would be counted again.
        clearQueue(SmsQueue, SmsQueueLock);
        clearQueue(MailQueue, MailQueueLock);
        // The sink may be empty and is called only if it is not. With neither worker present, both
        // queues must stay empty.
        if (const AlarmTextSink sink = alarmTextSinkFor(c.sms, c.mail)) sink(one.front());
        EXPECT_EQ(Pending(SmsQueue, SmsQueueLock), c.sms ? one : std::vector<std::string>{}) << c.sms << c.mail;
        EXPECT_EQ(Pending(MailQueue, MailQueueLock), c.mail ? one : std::vector<std::string>{}) << c.sms << c.mail;
    }
}
