// battctl poll --mqtt against battsim and a real Mosquitto on loopback: what a subscriber sees.
#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <csignal>
#include <set>

#include "alerts/AlertQueues.h"
#include "alerts/SecretBox.h"
#include "history/HistoryRecord.h"
#include "journal/AlarmJournal.h"
#include "protocol/DeviceStamp.h"
#include "store/HistoryStore.h"
#include "publish/MqttClient.h"
#include "publish/MqttPayloads.h"
#include "support/BattsimProcess.h"
#include "support/MosquittoBroker.h"
#include "support/RunProgram.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm::publish;
using namespace std::chrono_literals;

namespace {

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself; in a
// helper it would end the helper alone. It comes first in each test, before a broker or a
// simulator is started.
#define NEED_BROKER()                                              \
    if (bmtest::MosquittoBroker::programPath().empty())                 \
    GTEST_SKIP() << "the mosquitto broker is not installed (scripts/setup-deps installs it)"

void battctl(const std::vector<std::string>& args)
{
    // ASSERT_EQ leaves only this helper: a failed command marks the test as failed, but the test
    // goes on with its next line.
    const auto r = bmtest::runProgram("battctl", args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

std::string portOf(const bmtest::BattsimProcess& p) { return p.udp().at(0).substr(p.udp().at(0).rfind(':') + 1); }

// Stations 1.. on battsim's address, one group each (unit 1, group g of the scenario).
void registerStations(const bmtest::BattsimProcess& sim, const std::string& addr, int stations)
{
    // Station i gets the group with the same id i, which is why the tests look for the second
    // station's messages under (2, 2).
    for (int i = 1; i <= stations; ++i) {
        const auto id = std::to_string(i);
        battctl({"station", "add", "--id", id, "--name", "站" + id, "--ip", addr, "--port", portOf(sim), "--unit", "1",
                 "--type", "0"});
        battctl({"group", "add", "--station", id, "--id", id, "--name", id + "#组", "--cells", "24"});
    }
}

// A subscriber to everything under battmon/, in the test's own thread.
class Watcher {
public:
    // With keepSession the broker holds the subscription and queues QoS 1 messages while this
    // client is away; without it a new connection starts from nothing.
    explicit Watcher(const bmtest::MosquittoBroker& b, bool keepSession = false, const std::string& user = {},
                     const std::string& password = {})
    {
        MqttClientOptions o;
        o.host = "127.0.0.1";
        o.port = b.port();
        static int made = 0;
        // A broker drops the older of two connections with the same client id, so each Watcher
        // takes a new number.
        o.clientId = "watcher" + std::to_string(++made);
        o.cleanSession = !keepSession;
        o.user = user;
        o.password = password;
        o.firstRetry = 100ms;
        o.lastRetry = 300ms;
        client_ = std::make_unique<MqttClient>(o);
        // Subscribed before start(), so no connection is up without the subscription being known.
        // The callback keeps this pointer: a Watcher must stay where it was built and not be
        // moved.
        client_->subscribe("battmon/#", 1, [this](const MqttMessage& m) { got.push_back(m); });
        client_->start();
    }
    bool connected() const { return client_->isConnected(); }

    // Picks from got the messages on this group's event topic that decode as alarm or link events,
    // in order of arrival. Health events share the topic and are passed over here because
    // decodeEvent() gives nothing for them.
    std::vector<GroupEvent> events(int ts, int grp) const
    {
        std::vector<GroupEvent> out;
        for (const auto& m : got)
            if (m.topic == eventTopic("battmon/", ts, grp))
                if (auto e = decodeEvent(m.payload)) out.push_back(*e);
        return out;
    }
    // The counterpart of events() on the same topic: keeps what decodeHealthEvent() accepts and
    // skips the alarm events.
    std::vector<HealthEvent> healthEvents(int ts, int grp) const
    {
        std::vector<HealthEvent> out;
        for (const auto& m : got)
            if (m.topic == eventTopic("battmon/", ts, grp))
                if (auto e = decodeHealthEvent(m.payload)) out.push_back(*e);
        return out;
    }
    // One entry for each state message received, so the count tells how many sweeps reported the
    // group and back() is the latest.
    std::vector<GroupState> states(int ts, int grp) const
    {
        std::vector<GroupState> out;
        for (const auto& m : got)
            if (m.topic == stateTopicFor("battmon/", ts, grp))
                if (auto s = decodeState(m.payload)) out.push_back(*s);
        return out;
    }
    // Empty until the poller's first status has arrived; callers have to check that before they
    // use front() or back().
    std::vector<PollerStatus> statuses(const std::string& poller) const
    {
        std::vector<PollerStatus> out;
        for (const auto& m : got)
            if (m.topic == statusTopic("battmon/", poller))
                if (auto s = decodeStatus(m.payload)) out.push_back(*s);
        return out;
    }
    // A broker sets the retain flag on stored messages it hands to a new subscription, and clears
    // it on those it passes on live. True also when nothing has arrived, so the count must be
    // checked as well.
    bool retainedOnly() const
    {
        for (const auto& m : got)
            if (!m.retain) return false;
        return true;
    }

    // Every message under battmon/ in order of arrival; the methods above decode it afresh on each
    // call.
    std::vector<MqttMessage> got;

private:
    // Declared after got, so it is destroyed first: the client and its callback are gone before
    // the vector they fill.
    std::unique_ptr<MqttClient> client_;
};

std::vector<std::string> Lines(const std::string& text)
{
    // Only text ended by a newline counts as a line: "a\nb" gives just "a". An empty line is kept
    // as an empty string.
    std::vector<std::string> out;
    std::size_t start = 0;
    for (auto nl = text.find('\n'); nl != std::string::npos; start = nl + 1, nl = text.find('\n', start))
        out.push_back(text.substr(start, nl - start));
    return out;
}

TEST(PollerBroker, StatesAndEventsCarryTheSweepsTexts_ALateSubscriberGetsTheRetainedStates)
{
    NEED_BROKER();
    bmtest::TempRoot root;
    bmtest::MosquittoBroker broker({{"poller", "right pw"}, {"desk", "desk pw"}});
    ASSERT_TRUE(broker.running()) << broker.log();
    // The alarm word changes 5 s after battsim starts: the first sweep comes well before that even
    // on a loaded machine, the second (5 s after the first ends) always after it.
    bmtest::BattsimProcess sim("[station]\ntime-scale = 2\nclock = 2024-12-15 10:45:07\n"
                               "[group 1.1]\ntype = 0\nalarm = 0:0x0011, 10:0x0001\n"
                               "[group 1.2]\ntype = 0\nfault = badcrc:1\n",
                               {"--udp", "127.0.17.1:0"});
    ASSERT_TRUE(sim.ready());
    registerStations(sim, "127.0.17.1", 2);
    // No url here: the login comes from the file and the broker from --mqtt, so the two sources
    // have to combine.
    bmtest::writeFileBytes(root / "Mqtt.ini", "[MQTT]\nuser=poller\npsd=" + bm::sealSecret("right pw", bm::secretKeyPath()) +
                                                  "\npoller_id=p1\ndiscovery=1\n");
    Watcher w(broker, false, "desk", "desk pw");
    // Events are not retained, so the subscriber must be connected before the poller starts or it
    // would miss them.
    ASSERT_TRUE(bmtest::runUntil([&] { return w.connected(); }));

    const auto r = bmtest::runProgram("battctl", {"poll", "--sweeps", "2", "--interval", "5", "--mqtt", broker.url()}, {},
                                      60000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("right pw"), std::string::npos);
    // The poller has exited, but its messages may still be on their way here. Its offline status
    // is the last thing awaited; the size is tested first so that back() has an element.
    ASSERT_TRUE(bmtest::runUntil([&] { return w.statuses("p1").size() >= 2 && !w.statuses("p1").back().online; }));

    // Alarm events: the texts battctl queued for SMS and e-mail, in order, with kind and state.
    const auto events = w.events(1, 1);
    // 0x0011 raises two alarms in the first sweep and 0x0001 clears one of them in the second:
    // three events. The alarm that stays raised is not reported again.
    ASSERT_EQ(events.size(), 3u);
    std::vector<std::string> texts;
    // The output mixes alarm texts with one row per group. The rows have tabs between their
    // columns, so a line without a tab is an alarm text.
    for (const auto& line : Lines(r.out))
        if (line.find('\t') == std::string::npos) texts.push_back(line);
    const std::vector<std::string> want{"站1-1#组 单体电压 告警", "站1-1#组 组压 告警", "站1-1#组 组压 恢复"};
    EXPECT_EQ(texts, want);
    const char* kinds[] = {"单体电压", "组压", "组压"};
    const char* states[] = {"raised", "raised", "cleared"};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].text, want[i]);
        EXPECT_EQ(events[i].kind, kinds[i]);
        EXPECT_EQ(events[i].state, states[i]);
        EXPECT_EQ(events[i].station, "站1");
        EXPECT_EQ(events[i].group, "1#组");
        // The length of a time such as "2024-12-15 10:45:07".
        EXPECT_EQ(events[i].time.size(), 19u);
    }
    // The group that never answers well: lost once, not again in the second sweep.
    const auto link = w.events(2, 2);
    ASSERT_EQ(link.size(), 1u);
    EXPECT_EQ(link[0].kind, "link");
    EXPECT_EQ(link[0].state, "lost");
    EXPECT_EQ(link[0].text, "站2-2#组 通讯 连接失败");

    // One state per group and sweep; the last as the second sweep left it.
    const auto s1 = w.states(1, 1);
    ASSERT_EQ(s1.size(), 2u);
    EXPECT_EQ(s1[0].alarmWord, 0x0011);
    EXPECT_EQ(s1[1].alarmWord, 0x0001);
    EXPECT_EQ(s1[1].alarms, std::vector<std::string>{"单体电压"});
    EXPECT_TRUE(s1[1].linked);
    // Only the date and the space after it are compared: the time comes from battsim's clock,
    // which goes on running during the test.
    EXPECT_EQ(s1[1].collectTime.substr(0, 11), "2024-12-15 ");
    const auto s2 = w.states(2, 2);
    ASSERT_EQ(s2.size(), 2u);
    EXPECT_FALSE(s2[1].linked);
    // The group was never read, so its state has no collect time to give.
    EXPECT_EQ(s2[1].collectTime, "");
    EXPECT_TRUE(w.statuses("p1").front().online);
    EXPECT_EQ(w.statuses("p1").back().groups, 2);

    // A subscriber that comes later gets the last states and the status, retained, and no event.
    Watcher late(broker, false, "desk", "desk pw");
    // Two group states and one poller status make three.
    ASSERT_TRUE(bmtest::runUntil([&] { return late.got.size() >= 3; }));
    // The condition is never true, so this simply waits 200 ms, giving a fourth message that
    // should not exist the time to show up before the count is checked.
    bmtest::runUntil([] { return false; }, 200);
    EXPECT_EQ(late.got.size(), 3u);
    EXPECT_TRUE(late.retainedOnly());
    ASSERT_EQ(late.states(1, 1).size(), 1u);
    // What the broker kept must equal the state of the second sweep, not that of the first.
    EXPECT_EQ(late.states(1, 1)[0], s1[1]);
    ASSERT_EQ(late.statuses("p1").size(), 1u);
    EXPECT_FALSE(late.statuses("p1")[0].online);

    // discovery=1: each group a device with two sensors, retained.
    auto configs = bmtest::subscribeFor(broker, "homeassistant/#", 3000, 4, "desk", "desk pw");
    // Sorted so that the checks don't hang on the order of arrival: group 1's alarm sensor comes
    // first and group 2's link sensor last. Two groups with two sensors each make four.
    std::sort(configs.begin(), configs.end());
    ASSERT_EQ(configs.size(), 4u);
    EXPECT_EQ(configs[0].rfind("homeassistant/binary_sensor/battmon_battmon_1_1/alarm/config {", 0), 0u) << configs[0];
    EXPECT_EQ(configs[3].rfind("homeassistant/binary_sensor/battmon_battmon_2_2/link/config {", 0), 0u) << configs[3];
}

TEST(PollerBroker, KilledPoller_TheLastWillMarksItOffline)
{
    NEED_BROKER();
    bmtest::TempRoot root;
    bmtest::MosquittoBroker broker;
    bmtest::BattsimProcess sim("[group 1.1]\ntype = 0\n", {"--udp", "127.0.17.2:0"});
    ASSERT_TRUE(sim.ready());
    registerStations(sim, "127.0.17.2", 1);
    Watcher w(broker);
    ASSERT_TRUE(bmtest::runUntil([&] { return w.connected(); }));

    QProcess poller;
    // Started without --sweeps, as it has to be still polling when it is killed.
    poller.start(QString::fromStdString((bmtest::binDir() / "battctl").string()),
                 {"poll", "--stations", "1", "--mqtt", QString::fromStdString(broker.url()), "--poller-id", "doomed"});
    ASSERT_TRUE(poller.waitForStarted(5000));
    ASSERT_TRUE(bmtest::runUntil([&] { return !w.states(1, 1).empty(); }));
    // Checked with ASSERT because back() is used on the statuses from here on, also in the wait
    // after the kill.
    ASSERT_FALSE(w.statuses("doomed").empty());
    EXPECT_TRUE(w.statuses("doomed").back().online);
    EXPECT_EQ(w.states(1, 1).back().pollerId, "doomed");
    ::kill(static_cast<pid_t>(poller.processId()), SIGKILL);
    poller.waitForFinished(5000);
    // SIGKILL can't be caught, so the poller had no chance to say goodbye. The offline status is
    // the will it left with the broker on connecting, which the broker publishes when the
    // connection breaks.
    ASSERT_TRUE(bmtest::runUntil([&] { return !w.statuses("doomed").back().online; }));
    // The will names what the poller swept, as its "online" did.
    const auto will = w.statuses("doomed").back();
    EXPECT_EQ(will.pollerId, "doomed");
    EXPECT_EQ(will.stations, "1");
    EXPECT_EQ(will.groups, 1);
}

TEST(PollerBroker, PollerWithoutAlertSettings_QueuesNoText_NoQueueFullLines)
{
    NEED_BROKER();
    bmtest::TempRoot root;
    bmtest::MosquittoBroker broker;
    // 9 groups of 13 alarm texts each (all 16 bits raised): more in one sweep than a queue holds.
    bmtest::BattsimProcess sim("[group 1.1-9]\ntype = 0\nalarm = 0:0xFFFF\n", {"--udp", "127.0.17.5:0"});
    ASSERT_TRUE(sim.ready());
    registerStations(sim, "127.0.17.5", 9);
    const auto r = bmtest::runProgram("battctl", {"poll", "--sweeps", "1", "--mqtt", broker.url()}, {}, 60000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::size_t texts = 0;
    // The comparison counts as 0 or 1, which adds up the lines without a tab, the alarm texts.
    for (const auto& line : Lines(r.out)) texts += line.find('\t') == std::string::npos;
    EXPECT_GT(texts, bm::kQueueSlots) << "every alarm text is still printed and published";
    const auto log = bmtest::globalLogText();
    // The log is cut to 2000 characters in the failure message, as it may be long.
    EXPECT_EQ(log.find("queue full"), std::string::npos) << log.substr(0, 2000);
}

TEST(PollerBroker, BrokerRestartedMidSweep_WhatWasQueuedArrivesAfterwards)
{
    NEED_BROKER();
    bmtest::TempRoot root;
    bmtest::MosquittoBroker broker({}, true);
    // Six groups, each answering 150 ms late: a sweep of a few seconds.
    std::string scenario = "[group 1.1-6]\ntype = 0\nalarm = 0:0x0011\nfault = delay:150\n";
    bmtest::BattsimProcess sim(scenario, {"--udp", "127.0.17.3:0"});
    ASSERT_TRUE(sim.ready());
    for (int g = 1; g <= 6; ++g) {
        const auto id = std::to_string(g);
        // The station is added once, before its first group; all six groups belong to station 1,
        // unlike in registerStations(), where each station has one.
        if (g == 1)
            battctl({"station", "add", "--id", "1", "--name", "站1", "--ip", "127.0.17.3", "--port", portOf(sim), "--unit",
                     "1", "--type", "0"});
        battctl({"group", "add", "--station", "1", "--id", id, "--name", id + "#组", "--cells", "24"});
    }
    // Its session survives the restart, so what the poller sends afterwards is queued for it.
    Watcher w(broker, true);
    ASSERT_TRUE(bmtest::runUntil([&] { return w.connected(); }));

    QProcess poller;
    poller.start(QString::fromStdString((bmtest::binDir() / "battctl").string()),
                 {"poll", "--sweeps", "1", "--mqtt", QString::fromStdString(broker.url()), "--poller-id", "p3"});
    ASSERT_TRUE(poller.waitForStarted(5000));
    // The first group's state shows that the sweep is under way and that the poller has reached
    // the broker. Stopping the broker earlier would test a failed first connection instead of a
    // lost one.
    ASSERT_TRUE(bmtest::runUntil([&] { return !w.states(1, 1).empty(); }));
    broker.stop();
    bmtest::runUntil([] { return false; }, 1200);  // groups go on being swept meanwhile
    ASSERT_TRUE(broker.start());
    // The exit code tells about the whole run: the poller must end by itself, and with 0, although
    // the broker was away for part of the sweep.
    ASSERT_TRUE(poller.waitForFinished(30000));
    const std::string err = poller.readAllStandardError().toStdString();
    EXPECT_EQ(poller.exitCode(), 0) << err;
    EXPECT_NE(err.find("connection lost"), std::string::npos) << err;
    // Group 6 is the last one swept, so its state is the one to wait for. The longer limit leaves
    // time for both clients to connect again.
    ASSERT_TRUE(bmtest::runUntil([&] { return w.states(1, 6).size() == 1; }, 15000));
    // At least once: a message the broker took just before it went may come again.
    for (int g = 1; g <= 6; ++g) {
        SCOPED_TRACE(g);
        EXPECT_GE(w.states(1, g).size(), 1u);
        // A set folds a repeated event into one, so the check holds whether a message came once or
        // twice, while a missing or an unexpected kind still fails it.
        std::set<std::string> kinds;
        for (const auto& e : w.events(1, g)) kinds.insert(e.kind + " " + e.state);
        EXPECT_EQ(kinds, (std::set<std::string>{"单体电压 raised", "组压 raised"}));
    }
}

TEST(PollerBroker, WrongPassword_RefusedWithAClearMessage_TheSweepStillEnds)
{
    NEED_BROKER();
    bmtest::TempRoot root;
    bmtest::MosquittoBroker broker(bmtest::MosquittoBroker::Users{{"poller", "right pw"}});
    bmtest::BattsimProcess sim("[group 1.1]\ntype = 0\nalarm = 0:0x0001\n", {"--udp", "127.0.17.4:0"});
    ASSERT_TRUE(sim.ready());
    registerStations(sim, "127.0.17.4", 1);
    // The sealed text opens without trouble; it is the password inside that the broker doesn't
    // accept. So the refusal has to come from the broker and not from reading the settings.
    bmtest::writeFileBytes(root / "broker.ini", "[MQTT]\nurl=" + broker.url() + "\nuser=poller\npsd=" +
                                                    bm::sealSecret("wrong pw", bm::secretKeyPath()) + "\n");
    const auto r = bmtest::runProgram("battctl", {"poll", "--sweeps", "1", "--mqtt-config", (root / "broker.ini").string()},
                                      {}, 30000);
    // A refused login has to show in the exit code, even though the sweep itself went through.
    EXPECT_EQ(r.exitCode, 1);
    // The sweep and its alarm text are not held up by the broker.
    const auto lines = Lines(r.out);
    // One alarm text, then the group's row; the row is compared only up to "linked", as what
    // follows is not fixed here.
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], "站1-1#组 单体电压 告警");
    EXPECT_EQ(lines[1].rfind("站1\t1#组\t0x0001\tlinked\t", 0), 0u) << lines[1];
    EXPECT_NE(r.err.find("MQTT broker 127.0.0.1:" + std::to_string(broker.port()) +
                         " refused the login of user \"poller\""),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("(check user and psd in Mqtt.ini)"), std::string::npos) << r.err;
    // The message may name the user, but never the password that was tried.
    EXPECT_EQ(r.err.find("wrong pw"), std::string::npos) << r.err;
}

// Six days of a group's resistance readings kept: cell 4 at +60 % of its baseline on the last.
void keepClimbingCell(int ts, int grp)
{
    // Written straight into the store, as if earlier sweeps had collected it. It needs the
    // temporary root of the calling test, and the asserts end this helper alone, not that test.
    bm::store::HistoryStore history;
    ASSERT_TRUE(history.open());
    for (int d = 0; d < 6; ++d) {
        const QDateTime t(QDate(2026, 1, 1).addDays(d), QTime(2, 0));
        bm::HistoryRecord r;
        r.kind = bm::LogKind::Rst;
        r.stamp = *bm::stampOfDateTime(t);
        r.group = {535, 5, 8, 250};
        r.values = std::vector<std::uint16_t>(24, 1000);
        // Index 3 is cell 4, as cells are counted from 1. Five days at 1000 and then 1600 give
        // (1600 - 1000) / 1000 = +60.0 %, the figure expected in the event's reason.
        r.values[3] = d < 5 ? 1000 : 1600;
        ASSERT_TRUE(history.put(bm::store::HistoryKind::Rst, ts, grp, {{t, bm::historyRecordJson(r)}}));
    }
}

TEST(PollerBroker, AHealthChangeOfItsStationsIsAnEvent_JournaledFirst)
{
    NEED_BROKER();
    bmtest::TempRoot root;
    bmtest::MosquittoBroker broker;
    bmtest::BattsimProcess sim("[group 1.1-2]\ntype = 0\n", {"--udp", "127.0.17.6:0"});
    ASSERT_TRUE(sim.ready());
    registerStations(sim, "127.0.17.6", 2);
    keepClimbingCell(1, 1);
    // Station 2 gets the same climb, so its silence later on shows that --stations 1 keeps it out,
    // and not that it had nothing to report.
    keepClimbingCell(2, 2);
    // Nothing is collected: the kept readings alone are judged.
    bmtest::writeFileBytes(root / "Collect.ini", "[Collect]\nvol=off\nrst=off\ntmpr=off\ninter=off\ncap=off\n"
                                                 "month=off\nevent=off\nalarm=off\ngroupvi=off\n");
    Watcher w(broker);
    ASSERT_TRUE(bmtest::runUntil([&] { return w.connected(); }));

    QProcess poller;
    poller.start(QString::fromStdString((bmtest::binDir() / "battctl").string()),
                 {"poll", "--stations", "1", "--mqtt", QString::fromStdString(broker.url()), "--poller-id", "ph"});
    ASSERT_TRUE(poller.waitForStarted(5000));
    // Waits for a state as well as the health event, as either may come first. The poller has no
    // sweep limit, so it is killed once both are here.
    ASSERT_TRUE(bmtest::runUntil([&] { return !w.healthEvents(1, 1).empty() && !w.states(1, 1).empty(); }, 30000));
    poller.kill();
    poller.waitForFinished(5000);

    const auto events = w.healthEvents(1, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].station, "站1");
    EXPECT_EQ(events[0].group, "1#组");
    EXPECT_EQ(events[0].cell, 4);
    EXPECT_EQ(events[0].state, kHealthAlarm);
    EXPECT_EQ(events[0].reasons, std::vector<std::string>{"内阻超基准 +60.0%"});
    EXPECT_EQ(events[0].text, "站1-1#组 健康 第4节 告警: 内阻超基准 +60.0%");
    EXPECT_EQ(events[0].time.size(), 19u);
    EXPECT_TRUE(w.healthEvents(2, 2).empty()) << "station 2 is not this poller's";
    // Beside the alarm events of the same topic, which a reader of those tells apart.
    std::size_t onTopic = 0;
    // Counts every message on the topic, decoded or not. The total matches only if each one is
    // read by exactly one of the two decoders: a message that neither or both accepted would upset
    // the sum.
    for (const auto& m : w.got) onTopic += m.topic == eventTopic("battmon/", 1, 1);
    EXPECT_EQ(onTopic, w.events(1, 1).size() + events.size());

    // The row is in the journal before its event goes out.
    bm::journal::AlarmJournal journal;
    // Opened after the poller was killed, so the row read here is one that was really stored and
    // did not depend on an orderly exit.
    ASSERT_TRUE(journal.open());
    bm::journal::JournalFilter health;
    health.kind = "健康";
    const auto rows = journal.query(health).value;
    // A single row: station 2's climb must have left none in the journal either.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, events[0].text);
}

}  // namespace
