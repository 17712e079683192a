// A desk battmon (its main window offscreen) on a real Mosquitto started by the test on loopback:
// states published with mosquitto_pub reach the grid and lists; an alarm transition makes one
// journal row and its SMS and e-mail texts; a poller going offline takes its stations' groups
// off the line once it stayed silent; garbage on the broker costs a log line and nothing else; a
// restarted broker is no link failure; a hostile publisher costs bounded memory and log; an ACL
// and pollers= keep out who may not publish.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTableWidget>
#include <QTimer>
#include <QLabel>
#include <iostream>
#include <malloc.h>

#include "supervision/DeskFeed.h"
#include "DeskFixtures.h"
#include "app/MainForm.h"
#include "alerts/AlertQueues.h"
#include "alerts/SecretBox.h"
#include "journal/AlarmJournal.h"
#include "journal/JournalWriter.h"
#include "platform/Ini.h"
#include "desk/DeskSource.h"
#include "publish/MqttClient.h"
#include "publish/MqttPayloads.h"
#include "publish/MqttSettings.h"
#include "registry/RecordStore.h"
#include "registry/RunState.h"
#include "support/FakeDeviceLink.h"
#include "support/MosquittoBroker.h"
#include "support/RecordingDialogs.h"
#include "support/Named.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;
using namespace std::chrono_literals;
using bmtest::statePayload;
using bmtest::statusPayload;

namespace {

QTimer* refresh(const TfrmMainForm& f) { return bmtest::named<QTimer>(f, "tmrRefresh"); }
QTableWidget* gridNamed(const TfrmMainForm& f, const char* name) { return bmtest::named<QTableWidget>(f, name); }
QLabel* label(const TfrmMainForm& f, const char* name) { return bmtest::named<QLabel>(f, name); }

class Windows final : public ShellWindows {
public:
    bool open(ShellWindow, TfrmMainForm&) override { return true; }
    bool startUnittool(TfrmMainForm&) override { return true; }
};

std::vector<std::string> Pending(TStrArr& q, TCriticalSectionDefined& lock)
{
    std::vector<std::string> out;
    for (const auto& t : queuedTexts(q, lock)) out.push_back(t.text);
    return out;
}

class DeskBrokerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (bmtest::MosquittoBroker::programPath().empty())
            GTEST_SKIP() << "the mosquitto broker is not installed (scripts/setup-deps installs it)";
        ASSERT_TRUE(broker.running()) << broker.log();
        clearQueue(SmsQueue, SmsQueueLock);
        clearQueue(MailQueue, MailQueueLock);
        CurUser.UserName = "admin";
        CurUser.UserType = 1;
        bmtest::writeSite();
        bmtest::writeFileBytes(root / "Mqtt.ini", "[MQTT]\nurl=" + broker.url() + "\ndesk=1\nprefix=site/\n");
    }
    void TearDown() override
    {
        form.reset();
        desk.reset();
        clearQueue(SmsQueue, SmsQueueLock);
        clearQueue(MailQueue, MailQueueLock);
    }

    // mosquitto_pub, as a poller or anybody else on the broker would publish.
    void pub(const std::string& topic, const std::string& payload, bool retain = true)
    {
        QStringList a{"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-q", "1", "-t",
                      QString::fromStdString(topic), "-m", QString::fromStdString(payload)};
        if (retain) a << "-r";
        ASSERT_EQ(QProcess::execute("mosquitto_pub", a), 0) << topic;
    }

    // A client on the broker as the tests' pollers and intruders are.
    static std::unique_ptr<publish::MqttClient> client(const bmtest::MosquittoBroker& b, const std::string& id,
                                                       const std::string& user = {}, const std::string& password = {},
                                                       std::chrono::milliseconds retry = 100ms)
    {
        publish::MqttClientOptions o;
        o.host = "127.0.0.1";
        o.port = b.port();
        o.clientId = id;
        o.user = user;
        o.password = password;
        o.queueLimit = 100000;
        o.firstRetry = retry;
        o.lastRetry = 3 * retry;
        return std::make_unique<publish::MqttClient>(o);
    }
    // A poller as battctl poll --mqtt is on the broker: its last will and "online" on its status.
    static std::unique_ptr<publish::MqttClient> Poller(const bmtest::MosquittoBroker& b, const std::string& prefix,
                                                       const std::string& id, const std::string& stations,
                                                       const std::string& password = {},
                                                       std::chrono::milliseconds retry = 100ms)
    {
        auto c = client(b, id, password.empty() ? std::string() : id, password, retry);
        const auto topic = publish::statusTopic(prefix, id);
        c->setWill(publish::MqttMessage{topic, statusPayload(id, false, stations), 1, true});
        c->setBirth([=] { return publish::MqttMessage{topic, statusPayload(id, true, stations), 1, true}; });
        c->start();
        return c;
    }
    static publish::MqttMessage State(const std::string& prefix, int ts, int group, std::uint16_t word,
                                      const std::string& poller, const std::string& time = "2024-12-15 10:45:07")
    {
        return {publish::stateTopicFor(prefix, ts, group), statePayload(ts, group, word, true, {}, poller, time), 1, true};
    }

    void startDesk()
    {
        const auto file = root / "Mqtt.ini";
        const auto settings = publish::MqttSettings::load(file);
        ASSERT_TRUE(settings.desk);
        desk = DeskSource::fromSettings(settings, IniFile::load(file));
        // Time moves when a test says so.
        desk->setClock([this] { return now; });
        form = std::make_unique<TfrmMainForm>(windows, std::make_unique<SweepRunner>(std::make_unique<bmtest::FakeDeviceLink>()));
        form->useJournal(root / "History.db");
        form->useDesk(desk.get());
        desk->start();
        form->FormShow();
    }

    int linkFailures()
    {
        int n = 0;
        for (const auto& r : journalRows()) n += r.text.find("通讯 连接失败") != std::string::npos;
        return n;
    }

    std::vector<journal::JournalRow> journalRows()
    {
        form->sweep().journal()->flush();
        journal::AlarmJournal reader;
        EXPECT_TRUE(reader.open(root / "History.db"));
        return reader.query({}).value;
    }
    QString cell(QTableWidget* g, int row, int col) const
    {
        auto* item = g->item(row, col);
        return item ? item->text() : QString();
    }

    bmtest::TempRoot root;
    bmtest::RecordingDialogs dialogs;
    // Persistent, as a site's broker is: retained states and wills survive its restart.
    bmtest::MosquittoBroker broker{{}, true};
    Windows windows;
    Millis now{0};
    std::unique_ptr<DeskSource> desk;
    std::unique_ptr<TfrmMainForm> form;
};

}  // namespace

TEST_F(DeskBrokerTest, PublishedStatesReachTheDesk_ATransitionIsOneJournalRowAndItsTexts)
{
    // What two pollers left on the broker before the desk started.
    pub("site/pollers/p1/status", statusPayload("p1", true, "1"));
    pub("site/pollers/p2/status", statusPayload("p2", true, "2"));
    pub("site/1/1/state", statePayload(1, 1, 0x0011));
    pub("site/1/2/state", statePayload(1, 2, 0x0000));
    pub("site/2/1/state", statePayload(2, 1, 0x0100));
    startDesk();
    ASSERT_TRUE(bmtest::runUntil([&] { return refresh(*form)->isActive(); }, 20000));
    EXPECT_EQ(label(*form, "pnltotalAlarmState")->text(), QStringLiteral("告警"));
    EXPECT_EQ(cell(gridNamed(*form, "sgAlarmInfo"), 0, 1), QStringLiteral("一号站"));
    EXPECT_EQ(cell(gridNamed(*form, "sgAlarmInfo"), 0, 3), QStringLiteral("二号站"));
    EXPECT_EQ(cell(gridNamed(*form, "sgLinkedState"), 0, 1), QString());
    EXPECT_EQ(cell(gridNamed(*form, "sgDetailAlarmInfo"), 2, 15), QStringLiteral("24-12-15 10:45:07"));
    EXPECT_EQ(label(*form, "sbPanel3")->text(), QStringLiteral("代理已连接"));
    ASSERT_TRUE(bmtest::runUntil([&] { return journalRows().size() == 3; }));
    clearQueue(SmsQueue, SmsQueueLock);
    clearQueue(MailQueue, MailQueueLock);

    // A poller's next sweep clears 组压 of 一号站 1#: one row, one text in each queue.
    pub("site/1/1/state", statePayload(1, 1, 0x0001));
    ASSERT_TRUE(bmtest::runUntil([&] { return journalRows().size() == 4; }));
    const auto rows = journalRows();
    EXPECT_EQ(rows[3].text, "一号站-1#电池组 组压 恢复");
    EXPECT_EQ(rows[3].state, journal::JournalState::Cleared);
    ASSERT_TRUE(bmtest::runUntil([&] { return Pending(MailQueue, MailQueueLock).size() == 1; }));
    EXPECT_EQ(Pending(SmsQueue, SmsQueueLock), std::vector<std::string>{"一号站-1#电池组 组压 恢复"});
    EXPECT_EQ(Pending(MailQueue, MailQueueLock), std::vector<std::string>{"一号站-1#电池组 组压 恢复"});

    // Garbage on the broker changes nothing.
    pub("site/2/1/state", "not json", false);
    pub("site/2/1/state", statePayload(1, 1, 0xFFFF), false);
    ASSERT_TRUE(bmtest::runUntil([&] { return desk->ignoredCount() == 2; }));
    EXPECT_EQ(desk->stateOf(2, 1)->alarmWord, 0x0100);

    // p1 goes away (its last will): its groups stay as they are for the stale time...
    now = 100s;
    pub("site/pollers/p1/status", statusPayload("p1", false, "1"));
    ASSERT_TRUE(bmtest::runUntil([&] { return bmtest::globalLogText().find("poller p1 said offline") != std::string::npos; }));
    // ...while p2 goes on publishing.
    now = 250s;
    pub("site/2/1/state", statePayload(2, 1, 0x0100, true, {}, "p2", "2024-12-15 10:50:00"));
    ASSERT_TRUE(bmtest::runUntil([&] { return desk->stateOf(2, 1)->collectTime == "24-12-15 10:50:00"; }));
    EXPECT_EQ(journalRows().size(), 4u);
    // p1 silent through it: the groups of station 1 drop into the link-failure list.
    now = 400s;
    desk->expire();
    auto* linkList = gridNamed(*form, "sgLinkedState");
    ASSERT_TRUE(bmtest::runUntil([&] { return cell(linkList, 1, 2) == QStringLiteral("2#电池组"); }));
    EXPECT_EQ(cell(gridNamed(*form, "sgLinkedState"), 0, 1), QStringLiteral("一号站"));
    ASSERT_TRUE(bmtest::runUntil([&] { return journalRows().size() == 6; }));
    EXPECT_EQ(journalRows().back().text, "一号站-2#电池组 通讯 连接失败");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(DeskBrokerTest, PlannedBrokerRestart_EveryWillThenThePollerBack_NoLinkFailure)
{
    // The poller tries again later than the desk (0.5 s): the desk finds its will on the broker.
    auto p1 = Poller(broker, "site/", "p1", "1-2", {}, 3000ms);
    ASSERT_TRUE(bmtest::runUntil([&] { return p1->isConnected(); }));
    for (auto m : {State("site/", 1, 1, 0x0011, "p1"), State("site/", 1, 2, 0, "p1"), State("site/", 2, 1, 0x0100, "p1")})
        p1->publish(m);
    ASSERT_TRUE(p1->flush(5s));
    startDesk();
    ASSERT_TRUE(bmtest::runUntil([&] { return refresh(*form)->isActive() && journalRows().size() == 3; }, 20000));

    // SIGTERM: the broker sends every client's last will, and keeps it.
    broker.stop();
    ASSERT_TRUE(broker.start());
    // The poller is back: its "online", then its next sweep.
    ASSERT_TRUE(bmtest::runUntil([&] { return p1->isConnected(); }, 20000));
    for (auto m : {State("site/", 1, 1, 0x0011, "p1", "2024-12-15 10:50:00"), State("site/", 1, 2, 0, "p1", "2024-12-15 10:50:00"),
                   State("site/", 2, 1, 0x0100, "p1", "2024-12-15 10:50:00")})
        p1->publish(m);
    ASSERT_TRUE(bmtest::runUntil([&] {
        auto s = desk->stateOf(2, 1);
        return s && s->collectTime == "24-12-15 10:50:00";
    }));
    bmtest::runUntil([] { return false; }, 2500);  // the sweeps that follow a change
    const auto log = bmtest::globalLogText();
    EXPECT_EQ(linkFailures(), 0) << log;
    EXPECT_EQ(journalRows().size(), 3u);
    EXPECT_NE(log.find("Desk: poller p1 said offline"), std::string::npos) << "the will reached the desk\n" << log;
    EXPECT_TRUE(desk->stateOf(1, 1));
}

TEST_F(DeskBrokerTest, RetainedOfflineOfAPollerThatGoesOnPublishing_ItsRaisedAlarmIsJournaled)
{
    // What the broker keeps of p1 says offline (a will that overtook its "online"); p1 sweeps on.
    pub("site/pollers/p1/status", statusPayload("p1", false, "1-2"));
    pub("site/1/1/state", statePayload(1, 1, 0, true, {}, "p1"));
    startDesk();
    ASSERT_TRUE(bmtest::runUntil([&] { return refresh(*form)->isActive(); }, 20000));
    ASSERT_FALSE(desk->stateOf(1, 1)) << "the retained state of a poller said offline";

    pub("site/1/1/state", statePayload(1, 1, 0x0011, true, {}, "p1"));
    ASSERT_TRUE(bmtest::runUntil([&] {
        for (const auto& r : journalRows())
            if (r.text == "一号站-1#电池组 单体电压 告警") return true;
        return false;
    }));
    EXPECT_EQ(cell(gridNamed(*form, "sgAlarmInfo"), 0, 1), QStringLiteral("一号站"));
    ASSERT_TRUE(bmtest::runUntil(
        [&] { return bmtest::globalLogText().find("poller p1 publishing while its status says offline") != std::string::npos; }));
}

// What anyone who may publish can make the desk keep and write: thousands of states of stations
// the registry does not name with long names and line breaks, new poller ids with long lists that
// are no list, garbage, deleted states.
TEST_F(DeskBrokerTest, HostilePublisher_KeptStatesAndLogLinesStayBounded)
{
    startDesk();
    ASSERT_TRUE(bmtest::runUntil([&] { return refresh(*form)->isActive(); }, 20000));
    bmtest::runUntil([] { return false; }, 1200);  // the desk's own lines of its start
    const auto heapBefore = mallinfo2().uordblks;
    const auto logBefore = bmtest::globalLogText();

    auto hostile = client(broker, "hostile");
    hostile->start();
    const std::string name = std::string(8000, 'x') + "\r\n2099-01-01 00:00:00 forged";
    constexpr int kStates = 2000;
    for (int i = 0; i < kStates; ++i) {
        const int ts = 10000 + i;
        hostile->publish({publish::stateTopicFor("site/", ts, 1), statePayload(ts, 1, 0xFFFF, true, name), 1, i % 2 == 0});
        if (i % 10 == 0) {
            const std::string id = "h" + std::to_string(i);
            hostile->publish({publish::statusTopic("site/", id),
                              statusPayload(id, i % 20 == 0, std::string(4000, '1') + ",x\r\n2099 forged"), 1, true});
            hostile->publish({"site/1/1/state", "{\"ts_id\":\r\n2099 forged", 1, false});
            hostile->publish({publish::stateTopicFor("site/", ts, 2), "", 1, true});
        }
    }
    hostile->publish({"site/2/1/state", statePayload(2, 1, 0x4000), 1, false});  // the last of it
    ASSERT_TRUE(hostile->flush(120s));
    ASSERT_TRUE(bmtest::runUntil([&] {
        auto s = desk->stateOf(2, 1);
        return s && s->alarmWord == 0x4000;
    }, 120000));
    bmtest::runUntil([] { return false; }, 2500);  // its notes are written
    const auto heapAfter = mallinfo2().uordblks;
    const auto log = bmtest::globalLogText().substr(logBefore.size());
    const auto lines = bmtest::occurrences(log, "\n");

    // Measured, for the record (the heap as malloc counts it; with sanitizers it is theirs).
    const auto growthKb = heapAfter > heapBefore ? static_cast<long long>((heapAfter - heapBefore) / 1024) : 0LL;
    std::cout << "hostile load of " << kStates << " states: heap +" << growthKb << " KB, log +" << log.size()
              << " bytes in " << lines << " lines, " << desk->states().knownCount() << " states and "
              << desk->states().pollerCount() << " pollers kept\n";
    RecordProperty("heap_growth_kb", std::to_string(growthKb));
    RecordProperty("log_bytes", std::to_string(log.size()));

    EXPECT_LE(desk->states().knownCount(), 3) << "only the registry's groups";
    EXPECT_LE(desk->states().pollerCount(), static_cast<int>(DeskStates::kMaxPollers));
    // The budget, a count of what it held back, and the journal's own lines at most.
    EXPECT_LE(lines, static_cast<std::size_t>(kBrokerLogBurst + 5)) << log;
    EXPECT_LE(log.size(), (kBrokerLogBurst + 5) * (kBrokerLogLineBytes + 64));
    EXPECT_EQ(log.find("\n2099"), std::string::npos) << log;
    EXPECT_GT(desk->ignoredCount(), 0);
}

// The ACL of the README: pollers write the states and events and their own status, the desk
// reads; pollers= of the desk's Mqtt.ini trusts room1 only.
TEST_F(DeskBrokerTest, AclAndTrustedPollers_OnlyRoom1IsTaken)
{
    const std::string acl =
        "pattern write battmon/pollers/%u/status\n"
        "user room1\ntopic write battmon/+/+/state\ntopic write battmon/+/+/event\n"
        "user room2\ntopic write battmon/+/+/state\ntopic write battmon/+/+/event\n"
        "user desk\ntopic read battmon/#\n";
    bmtest::MosquittoBroker site({{"room1", "pw1"}, {"room2", "pw2"}, {"desk", "pwd"}, {"intruder", "pwi"}}, false, false,
                                 {acl, false});
    ASSERT_TRUE(site.running()) << site.log();
    bmtest::writeFileBytes(root / "Mqtt.ini", "[MQTT]\nurl=" + site.url() + "\ndesk=1\nuser=desk\npsd=" +
                                                  sealSecret("pwd", secretKeyPath()) + "\npollers=room1\n");
    auto room1 = Poller(site, "battmon/", "room1", "1", "pw1");
    auto room2 = Poller(site, "battmon/", "room2", "2", "pw2");
    ASSERT_TRUE(bmtest::runUntil([&] { return room1->isConnected() && room2->isConnected(); }))
        << "the ACL lets pollers set their will and status\n" << site.log();
    room1->publish(State("battmon/", 1, 1, 0x0011, "room1"));
    room2->publish(State("battmon/", 2, 1, 0x0100, "room2"));
    auto intruder = client(site, "intruder", "intruder", "pwi");
    intruder->start();
    intruder->publish({publish::statusTopic("battmon/", "room1"), statusPayload("room1", false, "1"), 1, true});
    intruder->publish(State("battmon/", 1, 2, 0xFFFF, "room1"));
    ASSERT_TRUE(room1->flush(5s) && room2->flush(5s));
    intruder->flush(5s);

    startDesk();
    ASSERT_TRUE(bmtest::runUntil([&] { return refresh(*form)->isActive(); }, 20000));
    ASSERT_TRUE(desk->stateOf(1, 1));
    EXPECT_EQ(desk->stateOf(1, 1)->alarmWord, 0x0011);
    EXPECT_FALSE(desk->stateOf(2, 1)) << "room2 may publish, but the desk does not trust it";
    EXPECT_FALSE(desk->stateOf(1, 2)) << "the intruder may not publish";
    ASSERT_TRUE(bmtest::runUntil(
        [&] { return bmtest::globalLogText().find("poller \"room2\" is not in pollers= of Mqtt.ini") != std::string::npos; }));
    EXPECT_EQ(bmtest::globalLogText().find("poller room1 said offline"), std::string::npos);
}
