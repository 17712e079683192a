// The desk's subscription without a broker: messages as the broker would deliver them, decoded
// into the desk's states; garbage ignored with a bounded number of log lines; statuses, deleted
// states, the stale bound and the settling of a desk whose broker never answers.
#include <gtest/gtest.h>


#include "DeskFixtures.h"
#include "platform/Ini.h"
#include "desk/DeskSource.h"
#include "publish/MqttPayloads.h"
#include "publish/MqttSettings.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::statePayload;
using bmtest::statusPayload;
using namespace std::chrono_literals;

namespace {

// How often a signal came.
struct Spy {
    // The lambda captures this and the connection has no context object, so a Spy must stay at its
    // address and its sender must not emit after the Spy is gone.
    template <class Sender, class Signal>
    Spy(Sender* s, Signal sig)
    {
        QObject::connect(s, sig, [this] { ++n; });
    }
    int count() const { return n; }
    void clear() { n = 0; }
    int n = 0;
};

// The argument is not read: the text comes from globalLogText(), whichever root is passed.
std::string globalLog(const bmtest::TempRoot&) { return bmtest::globalLogText(); }
int count(const std::string& text, const std::string& what) { return static_cast<int>(bmtest::occurrences(text, what)); }

// Drives a DeskSource by hand: tests call receive() as a broker would, move now, and call expire()
// themselves, so ages of minutes need no waiting.
class DeskSourceTest : public ::testing::Test {
protected:
    DeskSourceTest() : source(DeskOptions{}, nullptr), changed(&source, &DeskFeed::changed)
    {
        source.setClock([this] { return now; });
    }

    // The order of these members matters: the clock lambda reads now and the Spy connects to
    // source, so both must be constructed before their users, and now must outlive source.
    bmtest::TempRoot root;
    Millis now{0};
    DeskSource source;
    Spy changed;
};

}  // namespace

TEST_F(DeskSourceTest, StateMessages_AreTheGroupsState_ASecondCopyChangesNothing)
{
    // The last argument is the retained flag. The same content sent live on the second call is
    // still no change; only the word going from 0x0011 to 0x0000 raises the count to 2.
    source.receive("battmon/1/2/state", statePayload(1, 2, 0x0011), true);
    auto st = source.stateOf(1, 2);
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->linked);
    EXPECT_EQ(st->alarmWord, 0x0011);
    EXPECT_EQ(st->collectTime, "24-12-15 10:45:07");
    // A group without a message has no state at all, which differs from a state without alarms.
    EXPECT_FALSE(source.stateOf(1, 1));
    EXPECT_EQ(changed.count(), 1);
    source.receive("battmon/1/2/state", statePayload(1, 2, 0x0011), false);
    EXPECT_EQ(changed.count(), 1);
    source.receive("battmon/1/2/state", statePayload(1, 2, 0x0000), false);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(source.ignoredCount(), 0);
}

TEST_F(DeskSourceTest, Garbage_IsIgnoredWithALogLine_TheHeldStateStays)
{
    source.receive("battmon/1/2/state", statePayload(1, 2, 0x0011), false);
    struct Case {
        const char* topic;
        std::string payload;
        const char* logged;
    };
    // Each row is refused for its own reason, and logged is the part of the line that proves it.
    // The binary payload needs its explicit length of 4, since the zero byte would otherwise end
    // it after two bytes.
    const Case cases[] = {
        {"battmon/1/2/state", "garbage", "battmon/1/2/state"},
        {"battmon/1/2/state", "{\"alarm_word\": \"x\"}", "battmon/1/2/state"},
        {"battmon/1/2/state", std::string("\xFF\xFE\x00{", 4), "battmon/1/2/state"},
        {"battmon/1/2/state", statePayload(1, 3, 0), "the state of station 1 group 3"},
        {"battmon/x/2/state", statePayload(1, 2, 0), "not a topic of group states"},
        {"battmon/pollers/p/status", "[]", "battmon/pollers/p/status"},
        {"battmon/1/2/event", "{}", "events are not taken"},
        {"battmon/1/2/state\x01\x02", "{}", "battmon/1/2/state\\x01\\x02"},
    };
    for (const auto& c : cases) source.receive(c.topic, c.payload, false);
    EXPECT_EQ(source.ignoredCount(), static_cast<int>(std::size(cases)));
    ASSERT_TRUE(source.stateOf(1, 2));
    EXPECT_EQ(source.stateOf(1, 2)->alarmWord, 0x0011);
    // The one signal is from the valid message at the start; none of the eight refused ones emits.
    EXPECT_EQ(changed.count(), 1);
    const auto log = globalLog(root);
    for (const auto& c : cases) EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged << "\n" << log;
    EXPECT_EQ(count(log, "Desk: ignored a message on"), 8);
}

TEST_F(DeskSourceTest, EverythingTheBrokerCauses_OneBudgetOfLines_ThenTheirCount)
{
    // Garbage, new poller ids with lists that are no list, deleted states: every kind at once.
    for (int i = 0; i < 300; ++i) {
        // Each round sends one message of every kind, so 900 messages compete for the same budget
        // of lines.
        source.receive("battmon/1/1/state", "{", false);
        source.receive("battmon/pollers/p" + std::to_string(i) + "/status",
                       statusPayload("p" + std::to_string(i), true, "1-x" + std::to_string(i)), true);
        source.receive("battmon/1/" + std::to_string(i) + "/state", "", false);
        // The predicate never holds, so this waits out the full 1100 ms, three times in the loop.
        // The test clock stands still meanwhile, so no new line is earned.
        if (i % 100 == 0) bmtest::runUntil([] { return false; }, 1100);  // the notes of a batch are written
    }
    const auto log = globalLog(root);
    EXPECT_EQ(count(log, "\n"), kBrokerLogBurst) << log;
    // Only the 300 broken states count as ignored. A status with an unreadable station list and a
    // deleted state are handled, not ignored, and the count goes on after the log has gone quiet.
    EXPECT_EQ(source.ignoredCount(), 300);

    // Once a line may be written again, the count comes first.
    now += kBrokerLogPerLine;
    source.receive("battmon/1/1/state", "{", false);
    // The log only grows, so cutting off the length read before leaves just the new lines.
    const auto more = globalLog(root).substr(log.size());
    // One earned line lets out two: the count of those suppressed, then the message that earned
    // it.
    EXPECT_EQ(count(more, "\n"), 2) << more;
    EXPECT_NE(more.find(" lines suppressed (at most 20 at once, then one each 6 s)\r\n"), std::string::npos) << more;
    EXPECT_NE(more.find("Desk: ignored a message on \"battmon/1/1/state\""), std::string::npos) << more;
}

TEST_F(DeskSourceTest, NamesAndTextsFromPayloads_EscapedAndCut_NeverALineOfTheirOwn)
{
    // In the raw string \r\n is a JSON escape, so real line-break characters appear only after
    // decoding, past any check on the raw payload.
    source.receive("battmon/pollers/evil/status",
                   R"({"poller_id":"evil","state":"off\r\n2099-01-01 00:00:00 forged","time":"","stations":"","groups":1})",
                   true);
    source.receive("battmon/pollers/p1/status", statusPayload("p1", true, "1-x\n2099 forged" + std::string(5000, 'y')), true);
    source.receive("battmon/1/1/state", statePayload(1, 1, 0, true, std::string(20000, 's') + "\r\n2099 forged"), false);
    // The state came at 0 s, so at 300 s it reaches the default bound and its long text gets into
    // the stale line too.
    now = 300s;
    source.expire();
    // Notes from the states are written in batches a little later, so the test waits for the last
    // expected one before it reads the log.
    ASSERT_TRUE(bmtest::runUntil([&] { return globalLog(root).find("no state within") != std::string::npos; }));
    const auto log = globalLog(root);
    EXPECT_EQ(log.find("\n2099"), std::string::npos) << log;
    EXPECT_EQ(count(log, "\n"), 4) << log;  // the status refused, p1's list, p1 online, the stale group
    // More than 25000 bytes of text went in; the total stays under four full lines because each
    // text is cut.
    EXPECT_LT(log.size(), 4 * kBrokerLogLineBytes);
    EXPECT_NE(log.find("off\\x0D\\x0A2099"), std::string::npos) << log;
}

TEST_F(DeskSourceTest, PollerOfflineStatus_HeldForTheStaleTime_ThenItsStationsNotLinked_Logged)
{
    source.receive("battmon/pollers/p1/status", statusPayload("p1", true, "1-2"), true);
    source.receive("battmon/1/1/state", statePayload(1, 1, 0), false);
    now = 100s;
    // What the desk gets again on subscribing after the broker came back: taken, age unknown.
    source.receive("battmon/3/1/state", statePayload(3, 1, 0), true);
    source.receive("battmon/2/1/state", statePayload(2, 1, 0), true);
    // Counting restarts here, so the signals below are those of the offline status and the two
    // sweeps.
    changed.clear();
    source.receive("battmon/pollers/p1/status", statusPayload("p1", false, "1-2"), true);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(source.stateOf(1, 1));
    ASSERT_TRUE(bmtest::runUntil([&] { return globalLog(root).find("poller p1 said offline") != std::string::npos; }));

    // Group 1/1 dates from 0 s and is stale at 300 s. Group 2/1 came at 100 s and stays until 400
    // s.
    now = 300s;
    source.expire();
    EXPECT_FALSE(source.stateOf(1, 1)) << "stale";
    EXPECT_TRUE(source.stateOf(2, 1));
    now = 400s;
    source.expire();
    // Two bounds meet at 400 s: the state taken at 100 s is 300 s old, and so is the offline
    // status of p1, whose list 1-2 covers station 2.
    EXPECT_FALSE(source.stateOf(2, 1)) << "its poller silent since its offline";
    EXPECT_FALSE(source.stateOf(3, 1)) << "stale, whoever sweeps station 3";
    // One signal for each sweep that changed something, not for each group: two groups went at 400
    // s.
    EXPECT_EQ(changed.count(), 2);
    ASSERT_TRUE(bmtest::runUntil([&] { return globalLog(root).find("poller p1 offline") != std::string::npos; }));
    // The count is 1 because 1/1 had already gone stale and station 3 is not in p1's list, which
    // leaves 2/1.
    EXPECT_NE(globalLog(root).find("Desk: poller p1 offline: 1 groups shown as not linked"), std::string::npos);
}

TEST_F(DeskSourceTest, EmptyRetainedPayload_DeletesTheState_Logged)
{
    source.receive("battmon/1/1/state", statePayload(1, 1, 0x0011), true);
    source.receive("battmon/1/1/state", "", true);
    // Nothing was held for this group, so the message is logged but emits nothing: the count of 2
    // is the state taken and the state deleted.
    source.receive("battmon/1/2/state", "", false);
    EXPECT_FALSE(source.stateOf(1, 1));
    EXPECT_EQ(changed.count(), 2);
    const auto log = globalLog(root);
    EXPECT_NE(log.find("station 1 group 1 was deleted on the broker: shown as not linked"), std::string::npos) << log;
    EXPECT_NE(log.find("station 1 group 2 was deleted on the broker (none was held)"), std::string::npos) << log;
}

// This test builds its own source because the list of pollers has to be in the options handed to
// the constructor.
TEST(DeskSourceTrust, OnlyThePollersNamed_TheirStatusesAndStates_NoDeletionByAnybody)
{
    bmtest::TempRoot root;
    DeskOptions o;
    o.trustedPollers = {"room1"};
    DeskSource source(o, nullptr);
    Millis now{0};
    source.setClock([&] { return now; });
    auto state = [](int ts, const std::string& poller) { return statePayload(ts, 1, 0x0011, true, {}, poller); };
    source.receive("battmon/1/1/state", state(1, "room1"), true);
    source.receive("battmon/2/1/state", state(2, "intruder"), false);
    source.receive("battmon/3/1/state", state(3, ""), false);
    source.receive("battmon/pollers/intruder/status", statusPayload("intruder", false, ""), true);
    // The topic names room1 but the payload names room2. The two must agree, so a permitted name
    // in the topic alone is not enough.
    source.receive("battmon/pollers/room1/status", statusPayload("room2", false, ""), true);
    // An empty payload cannot say who sent it, so once pollers are named no deletion is taken, and
    // the state of 1/1 survives.
    source.receive("battmon/1/1/state", "", false);
    EXPECT_TRUE(source.stateOf(1, 1));
    EXPECT_FALSE(source.stateOf(2, 1));
    EXPECT_FALSE(source.stateOf(3, 1));
    EXPECT_EQ(source.ignoredCount(), 5);
    const auto log = bmtest::globalLogText();
    // Twice, once for the intruder's state and once for its status.
    EXPECT_EQ(bmtest::occurrences(log, "poller \"intruder\" is not in pollers= of Mqtt.ini"), 2u) << log;
    EXPECT_NE(log.find("it names no poller, and pollers= of Mqtt.ini trusts only some"), std::string::npos) << log;
    EXPECT_NE(log.find("its payload is the status of poller \"room2\""), std::string::npos) << log;
    EXPECT_NE(log.find("an empty message (a deleted state) names no poller: the state held is kept"), std::string::npos);
}

TEST_F(DeskSourceTest, StateOlderThanTheBound_GoesStale_ChangedAndLogged)
{
    source.receive("battmon/1/1/state", statePayload(1, 1, 0x0011), false);
    changed.clear();
    // An age equal to the bound already counts as stale; it need not be exceeded.
    now = 300s;
    source.expire();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(source.stateOf(1, 1));
    ASSERT_TRUE(bmtest::runUntil(
        [&] { return globalLog(root).find("Desk: no state within 300 s from 1 groups") != std::string::npos; }));
}

TEST_F(DeskSourceTest, NoBroker_SettlesAfterItsBound_SaysSo)
{
    DeskOptions o;
    o.settleAtLatest = 20ms;
    // A second source is needed because the 20 ms must be in its options from construction. It
    // keeps its own clock, not the fixture's.
    DeskSource lone(o, nullptr);
    Spy settled(&lone, &DeskFeed::settledNow);
    EXPECT_FALSE(lone.settled());
    lone.start();
    ASSERT_TRUE(bmtest::runUntil([&] { return lone.settled(); }));
    EXPECT_EQ(settled.count(), 1);
    EXPECT_NE(globalLog(root).find("Desk: no broker yet"), std::string::npos);
}

TEST(DeskOptions, StaleBoundFromMqttIni_OutOfRangeTakesTheDefaultWithAProblem)
{
    struct Case {
        const char* ini;
        int seconds;
        bool problem;
    };
    // The values 5 and 100000 fall outside the range and give the default of 300 with a problem;
    // text that is no number gives the default without one.
    for (const auto& c : {Case{"[MQTT]\n", 300, false}, Case{"[MQTT]\nstale=60\n", 60, false},
                          Case{"[MQTT]\nstale=5\n", 300, true}, Case{"[MQTT]\nstale=abc\n", 300, false},
                          Case{"[MQTT]\nstale=100000\n", 300, true}}) {
        publish::MqttSettings s;
        // The prefix comes from the settings object and the stale bound from the ini text, so the
        // two sources are checked apart.
        s.prefix = "site7/";
        std::vector<std::string> problems;
        const auto o = DeskSource::optionsFrom(s, IniFile::parse(c.ini), &problems);
        EXPECT_EQ(o.staleAfter, Millis(std::chrono::seconds(c.seconds))) << c.ini;
        EXPECT_EQ(problems.size(), c.problem ? 1u : 0u) << c.ini;
        EXPECT_EQ(o.prefix, "site7/");
    }
}

TEST(DeskSettings, DeskWithoutAUsableBroker_SaysSoInTheStatusAndTheLog)
{
    bmtest::TempRoot root;
    bmtest::writeFileBytes(root / "Mqtt.ini", "[MQTT]\ndesk=1\nstale=5\n");
    const auto file = root / "Mqtt.ini";
    auto desk = DeskSource::fromSettings(publish::MqttSettings::load(file), IniFile::load(file));
    QString shown;
    // Connected before start(), because the status is expected by the time start() returns: no
    // event loop runs before the check.
    QObject::connect(desk.get(), &DeskFeed::status, [&](const QString& t) { shown = t; });
    desk->start();
    EXPECT_EQ(shown, QStringLiteral("MQTT设置有误"));
    EXPECT_EQ(desk->options().staleAfter, Millis(300s));
    const auto log = globalLog(root);
    EXPECT_NE(log.find("Desk: no broker to take the states from"), std::string::npos) << log;
    // The refused bound is reported in the log as well, even though there is no broker to use it
    // with.
    EXPECT_NE(log.find("stale=5"), std::string::npos) << log;
}
