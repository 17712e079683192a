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
using bmtest::StatePayload;
using bmtest::StatusPayload;
using namespace std::chrono_literals;

namespace {

// How often a signal came.
struct Spy {
    template <class Sender, class Signal>
    Spy(Sender* s, Signal sig)
    {
        QObject::connect(s, sig, [this] { ++n; });
    }
    int count() const { return n; }
    void clear() { n = 0; }
    int n = 0;
};

// Everything the global log holds (its lines are in code page 936; the tests look for ASCII).
std::string GlobalLog(const bmtest::TempRoot& root)
{
    std::string all;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(root / "Log", ec)) all += bmtest::ReadFileBytes(f.path());
    return all;
}
int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

class DeskSourceTest : public ::testing::Test {
protected:
    DeskSourceTest() : source(DeskOptions{}, nullptr), changed(&source, &DeskFeed::changed)
    {
        source.SetClock([this] { return now; });
    }

    bmtest::TempRoot root;
    Millis now{0};
    DeskSource source;
    Spy changed;
};

}  // namespace

TEST_F(DeskSourceTest, StateMessages_AreTheGroupsState_ASecondCopyChangesNothing)
{
    source.Receive("battmon/1/2/state", StatePayload(1, 2, 0x0011), true);
    auto st = source.stateOf(1, 2);
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->linked);
    EXPECT_EQ(st->alarmWord, 0x0011);
    EXPECT_EQ(st->collectTime, "24-12-15 10:45:07");
    EXPECT_FALSE(source.stateOf(1, 1));
    EXPECT_EQ(changed.count(), 1);
    source.Receive("battmon/1/2/state", StatePayload(1, 2, 0x0011), false);
    EXPECT_EQ(changed.count(), 1);
    source.Receive("battmon/1/2/state", StatePayload(1, 2, 0x0000), false);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(source.ignoredCount(), 0);
}

TEST_F(DeskSourceTest, Garbage_IsIgnoredWithALogLine_TheHeldStateStays)
{
    source.Receive("battmon/1/2/state", StatePayload(1, 2, 0x0011), false);
    struct Case {
        const char* topic;
        std::string payload;
        const char* logged;
    };
    const Case cases[] = {
        {"battmon/1/2/state", "garbage", "battmon/1/2/state"},
        {"battmon/1/2/state", "{\"alarm_word\": \"x\"}", "battmon/1/2/state"},
        {"battmon/1/2/state", std::string("\xFF\xFE\x00{", 4), "battmon/1/2/state"},
        {"battmon/1/2/state", StatePayload(1, 3, 0), "the state of station 1 group 3"},
        {"battmon/x/2/state", StatePayload(1, 2, 0), "not a topic of group states"},
        {"battmon/pollers/p/status", "[]", "battmon/pollers/p/status"},
        {"battmon/1/2/event", "{}", "events are not taken"},
        {"battmon/1/2/state\x01\x02", "{}", "battmon/1/2/state\\x01\\x02"},
    };
    for (const auto& c : cases) source.Receive(c.topic, c.payload, false);
    EXPECT_EQ(source.ignoredCount(), static_cast<int>(std::size(cases)));
    ASSERT_TRUE(source.stateOf(1, 2));
    EXPECT_EQ(source.stateOf(1, 2)->alarmWord, 0x0011);
    EXPECT_EQ(changed.count(), 1);
    const auto log = GlobalLog(root);
    for (const auto& c : cases) EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged << "\n" << log;
    EXPECT_EQ(Count(log, "Desk: ignored a message on"), 8);
}

TEST_F(DeskSourceTest, AFloodOfGarbage_TenLinesAMinuteThenACount)
{
    for (int i = 0; i < 500; ++i) source.Receive("battmon/1/1/state", "{", false);
    now = 61s;
    source.Receive("battmon/1/1/state", "{", false);
    const auto log = GlobalLog(root);
    EXPECT_EQ(Count(log, "Desk: ignored a message on"), 11);
    EXPECT_NE(log.find("Desk: 490 more messages ignored in the last minute"), std::string::npos) << log;
    EXPECT_EQ(source.ignoredCount(), 501);
}

TEST_F(DeskSourceTest, PollerOfflineStatus_ItsStationsNotLinked_Logged)
{
    source.Receive("battmon/pollers/p1/status", StatusPayload("p1", true, "1-2"), true);
    source.Receive("battmon/1/1/state", StatePayload(1, 1, 0), false);
    source.Receive("battmon/3/1/state", StatePayload(3, 1, 0), false);
    changed.clear();
    source.Receive("battmon/pollers/p1/status", StatusPayload("p1", false, "1-2"), true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(source.stateOf(1, 1));
    EXPECT_TRUE(source.stateOf(3, 1));
    ASSERT_TRUE(bmtest::RunUntil([&] { return GlobalLog(root).find("poller p1 offline") != std::string::npos; }));
    EXPECT_NE(GlobalLog(root).find("Desk: poller p1 offline: 1 groups shown as not linked"), std::string::npos);
}

TEST_F(DeskSourceTest, EmptyRetainedPayload_DeletesTheState)
{
    source.Receive("battmon/1/1/state", StatePayload(1, 1, 0x0011), true);
    source.Receive("battmon/1/1/state", "", true);
    EXPECT_FALSE(source.stateOf(1, 1));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_NE(GlobalLog(root).find("station 1 group 1 was deleted on the broker"), std::string::npos);
}

TEST_F(DeskSourceTest, StateOlderThanTheBound_GoesStale_ChangedAndLogged)
{
    source.Receive("battmon/1/1/state", StatePayload(1, 1, 0x0011), false);
    changed.clear();
    now = 300s;
    source.Expire();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(source.stateOf(1, 1));
    EXPECT_NE(GlobalLog(root).find("Desk: no state within 300 s from 1 groups"), std::string::npos);
}

TEST_F(DeskSourceTest, NoBroker_SettlesAfterItsBound_SaysSo)
{
    DeskOptions o;
    o.settleAtLatest = 20ms;
    DeskSource lone(o, nullptr);
    Spy settled(&lone, &DeskFeed::settledNow);
    EXPECT_FALSE(lone.settled());
    lone.start();
    ASSERT_TRUE(bmtest::RunUntil([&] { return lone.settled(); }));
    EXPECT_EQ(settled.count(), 1);
    EXPECT_NE(GlobalLog(root).find("Desk: no broker yet"), std::string::npos);
}

TEST(DeskOptions, StaleBoundFromMqttIni_OutOfRangeTakesTheDefaultWithAProblem)
{
    struct Case {
        const char* ini;
        int seconds;
        bool problem;
    };
    for (const auto& c : {Case{"[MQTT]\n", 300, false}, Case{"[MQTT]\nstale=60\n", 60, false},
                          Case{"[MQTT]\nstale=5\n", 300, true}, Case{"[MQTT]\nstale=abc\n", 300, false},
                          Case{"[MQTT]\nstale=100000\n", 300, true}}) {
        publish::MqttSettings s;
        s.prefix = "site7/";
        std::vector<std::string> problems;
        const auto o = DeskSource::OptionsFrom(s, IniFile::Parse(c.ini), &problems);
        EXPECT_EQ(o.staleAfter, Millis(std::chrono::seconds(c.seconds))) << c.ini;
        EXPECT_EQ(problems.size(), c.problem ? 1u : 0u) << c.ini;
        EXPECT_EQ(o.prefix, "site7/");
    }
}

TEST(DeskSettings, DeskWithoutAUsableBroker_SaysSoInTheStatusAndTheLog)
{
    bmtest::TempRoot root;
    bmtest::WriteFileBytes(root / "Mqtt.ini", "[MQTT]\ndesk=1\nstale=5\n");
    const auto file = root / "Mqtt.ini";
    auto desk = DeskSource::FromSettings(publish::MqttSettings::Load(file), IniFile::Load(file));
    QString shown;
    QObject::connect(desk.get(), &DeskFeed::status, [&](const QString& t) { shown = t; });
    desk->start();
    EXPECT_EQ(shown, QStringLiteral("MQTT设置有误"));
    EXPECT_EQ(desk->options().staleAfter, Millis(300s));
    const auto log = GlobalLog(root);
    EXPECT_NE(log.find("Desk: no broker to take the states from"), std::string::npos) << log;
    EXPECT_NE(log.find("stale=5"), std::string::npos) << log;
}
