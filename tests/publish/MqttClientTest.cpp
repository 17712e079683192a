/*
 * Runs the MQTT client against a real mosquitto broker that each test starts on this host, and
 * checks delivery, queueing, refused logins, TLS and the last will. A test sets the handlers,
 * birth and will first, then calls start(), and waits with runUntil for the connection, for
 * messages in an Inbox or for a text from the problem signal. Stopping, freezing and restarting
 * the broker under a running client produces the failures. The tests are skipped where mosquitto
 * is not installed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "publish/MqttClient.h"
#include "publish/MqttPayloads.h"
#include "support/MosquittoBroker.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm::publish;
using namespace std::chrono_literals;

namespace {

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself and
// before the broker is made; inside a helper it would only leave the helper. The caller's
// semicolon ends the statement.
#define NEED_BROKER()                                                                                \
    if (bmtest::MosquittoBroker::programPath().empty())                                                   \
    GTEST_SKIP() << "the mosquitto broker is not installed (scripts/setup-deps installs it)"

// The short retry times, 100 to 400 ms, let a client find a restarted broker while a test is still
// waiting. Clients connected at the same time need different ids, because a broker ends the older
// connection when an id is used again.
MqttClientOptions to(const bmtest::MosquittoBroker& b, const std::string& id)
{
    MqttClientOptions o;
    o.host = "127.0.0.1";
    o.port = b.port();
    o.clientId = id;
    o.firstRetry = 100ms;
    o.lastRetry = 400ms;
    return o;
}

struct Inbox {
    std::vector<MqttMessage> got;
    // The handler holds a pointer to this Inbox, so the Inbox must stay where it is for as long as
    // the client may deliver to it.
    MqttClient::Handler handler()
    {
        return [this](const MqttMessage& m) { got.push_back(m); };
    }
    bool has(const std::string& payload) const
    {
        for (const auto& m : got)
            if (m.payload == payload) return true;
        return false;
    }
};

TEST(MqttClient, PublishedMessagesReachASubscriberOnTheQtThread)
{
    NEED_BROKER();
    bmtest::TempRoot root;
    bmtest::MosquittoBroker broker;
    ASSERT_TRUE(broker.running()) << broker.log();
    MqttClient pub(to(broker, "pub")), sub(to(broker, "sub"));
    Inbox inbox;
    const auto qtThread = QThread::currentThread();
    bool onQtThread = true;
    sub.subscribe("t/#", 1, [&](const MqttMessage& m) {
        // Once false, the flag stays false, so a single delivery on another thread fails the test
        // even if later ones are right.
        onQtThread = onQtThread && QThread::currentThread() == qtThread;
        inbox.got.push_back(m);
    });
    sub.start();
    // Neither message is retained, so a subscriber that connects after they are published would
    // never see them. The publisher needs no such wait, as publish() queues until it is connected.
    ASSERT_TRUE(bmtest::runUntil([&] { return sub.isConnected(); }));
    pub.start();
    pub.publish({"t/a", "one", 1, false});
    pub.publish({"t/b", "two", 0, false});
    ASSERT_TRUE(bmtest::runUntil([&] { return inbox.got.size() == 2; }));
    EXPECT_EQ(inbox.got[0].topic, "t/a");
    EXPECT_EQ(inbox.got[0].payload, "one");
    EXPECT_TRUE(onQtThread);
    EXPECT_TRUE(pub.flush(5s));
}

TEST(MqttClient, MessagesQueuedWhileTheBrokerIsAwayArriveWhenItIsBack)
{
    NEED_BROKER();
    bmtest::TempRoot root;
    bmtest::MosquittoBroker broker;
    MqttClient pub(to(broker, "pub"));
    QStringList problems;
    QObject::connect(&pub, &MqttClient::problem, [&](const QString& t) { problems << t; });
    pub.start();
    ASSERT_TRUE(bmtest::runUntil([&] { return pub.isConnected(); }));
    broker.stop();
    ASSERT_TRUE(bmtest::runUntil([&] { return !pub.isConnected(); }));
    // Each message has a topic of its own and is retained. On one shared topic a newer state would
    // replace the older, and without the flag the subscriber that joins only after the flush would
    // get nothing.
    for (int i = 0; i < 50; ++i) pub.publish({"q/" + std::to_string(i), std::to_string(i), 1, true});
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(bmtest::runUntil([&] { return pub.isConnected(); }));
    EXPECT_TRUE(pub.flush(5s));
    const auto lines = bmtest::subscribeFor(broker, "q/#", 3000, 50);
    EXPECT_EQ(lines.size(), 50u);
    EXPECT_EQ(pub.lostTotal(), 0u);
    ASSERT_FALSE(problems.isEmpty());
    EXPECT_TRUE(problems.front().contains("connection lost")) << problems.join(" / ").toStdString();
}

TEST(MqttClient, BeyondTheBoundTheOldestAreLostAndCounted)
{
    NEED_BROKER();
    bmtest::TempRoot root;
    bmtest::MosquittoBroker broker;
    auto o = to(broker, "pub");
    o.queueLimit = 5;
    // With the broker gone before the client starts, all eight messages have to wait in the queue.
    // It holds 5, so 0, 1 and 2 are lost, and 3 to 7 arrive in order.
    broker.stop();
    MqttClient pub(o);
    pub.start();
    for (int i = 0; i < 8; ++i) pub.publish({"ev", std::to_string(i), 1, false});
    EXPECT_EQ(pub.lostTotal(), 3u);
    Inbox inbox;
    MqttClient sub(to(broker, "sub"));
    sub.subscribe("ev", 1, inbox.handler());
    ASSERT_TRUE(broker.start());
    sub.start();
    ASSERT_TRUE(bmtest::runUntil([&] { return sub.isConnected(); }));
    ASSERT_TRUE(bmtest::runUntil([&] { return pub.isConnected(); }));
    ASSERT_TRUE(bmtest::runUntil([&] { return inbox.got.size() == 5; }));
    EXPECT_EQ(inbox.got.front().payload, "3");
    EXPECT_EQ(inbox.got.back().payload, "7");
}

TEST(MqttClient, WrongPasswordIsRefusedWithAClearText)
{
    NEED_BROKER();
    bmtest::TempRoot root;
    bmtest::MosquittoBroker broker(bmtest::MosquittoBroker::Users{{"poller", "right"}});
    auto o = to(broker, "pub");
    o.user = "poller";
    o.password = "wrong";
    MqttClient pub(o);
    QStringList problems;
    QObject::connect(&pub, &MqttClient::problem, [&](const QString& t) { problems << t; });
    pub.start();
    ASSERT_TRUE(bmtest::runUntil([&] { return !problems.isEmpty(); }));
    const auto text = problems.front().toStdString();
    EXPECT_NE(text.find("refused the login of user \"poller\""), std::string::npos) << text;
    EXPECT_NE(text.find("Mqtt.ini"), std::string::npos) << text;
    // The text names the user and the settings file but must not give away the password, which is
    // the word searched for here.
    EXPECT_EQ(text.find("wrong"), std::string::npos) << text;
    EXPECT_FALSE(pub.isConnected());

    // Only the password changes, which shows that nothing else in the options caused the refusal.
    o.password = "right";
    MqttClient good(o);
    good.start();
    EXPECT_TRUE(bmtest::runUntil([&] { return good.isConnected(); }));
}

TEST(MqttClient, UnreachableBrokerIsSaidOnce)
{
    NEED_BROKER();
    bmtest::TempRoot root;
    bmtest::MosquittoBroker broker;
    // Starting a broker and stopping it again yields a port number at which nothing listens.
    broker.stop();
    MqttClient pub(to(broker, "pub"));
    QStringList problems;
    QObject::connect(&pub, &MqttClient::problem, [&](const QString& t) { problems << t; });
    pub.start();
    pub.publish({"x", "1", 1, false});  // only queued
    ASSERT_TRUE(bmtest::runUntil([&] { return !problems.isEmpty(); }));
    // A condition that never holds turns runUntil into a plain wait of 600 ms with the event loop
    // running. Retries start at 100 ms, so further attempts fail meanwhile without a second
    // report.
    bmtest::runUntil([] { return false; }, 600);  // several retries
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.front().contains("unreachable")) << problems.front().toStdString();
    EXPECT_TRUE(problems.front().contains(QString::number(broker.port()))) << problems.front().toStdString();
}

TEST(MqttClient, TlsBrokerIsReachedWithItsCaAndRefusedWithoutIt)
{
    NEED_BROKER();
    bmtest::TempRoot root;
    bmtest::MosquittoBroker broker({}, false, true);
    ASSERT_TRUE(broker.running()) << broker.log();
    auto o = to(broker, "tls");
    o.host = "localhost";  // the name the certificate is for
    o.tls = true;
    o.cafile = broker.caFile();
    MqttClient good(o);
    good.start();
    EXPECT_TRUE(bmtest::runUntil([&] { return good.isConnected(); })) << good.lastProblem().toStdString();

    o.cafile.clear();  // the system's CAs do not know this broker
    // The first client is still connected, so the second needs its own id.
    o.clientId = "tls2";
    MqttClient bad(o);
    QStringList problems;
    QObject::connect(&bad, &MqttClient::problem, [&](const QString& t) { problems << t; });
    bad.start();
    ASSERT_TRUE(bmtest::runUntil([&] { return !problems.isEmpty(); }));
    EXPECT_TRUE(problems.front().contains("TLS failed")) << problems.front().toStdString();
    EXPECT_FALSE(bad.isConnected());
}

TEST(MqttClient, ClientCertificate_LetsIn_NoneIsRefused)
{
    NEED_BROKER();
    bmtest::TempRoot root;
    // This broker also demands a certificate from the client, not only TLS.
    bmtest::MosquittoBroker broker({}, false, true, {{}, true});
    ASSERT_TRUE(broker.running()) << broker.log();
    const auto [crt, key] = broker.clientCertificate("room1");
    // With an empty path the first client would be no different from the one below that has no
    // certificate.
    ASSERT_FALSE(crt.empty());
    auto o = to(broker, "room1");
    o.host = "localhost";
    o.tls = true;
    o.cafile = broker.caFile();
    o.certfile = crt;
    o.keyfile = key;
    MqttClient good(o);
    good.start();
    EXPECT_TRUE(bmtest::runUntil([&] { return good.isConnected(); })) << good.lastProblem().toStdString();

    // The CA file stays set, so the broker's own certificate still verifies and only the missing
    // client certificate can be the cause.
    o.clientId = "anonymous";
    o.certfile.clear();
    o.keyfile.clear();
    MqttClient bad(o);
    QStringList problems;
    QObject::connect(&bad, &MqttClient::problem, [&](const QString& t) { problems << t; });
    bad.start();
    ASSERT_TRUE(bmtest::runUntil([&] { return !problems.isEmpty(); }));
    EXPECT_FALSE(bad.isConnected());
}

TEST(MqttClient, StatusQueuedOrInFlightWhenTheBrokerWent_NeverOvertakesTheOneMadeAtTheNextConnection)
{
    NEED_BROKER();
    bmtest::TempRoot root;
    bmtest::MosquittoBroker broker;
    // A broker keeps one retained message per topic, the last to arrive. What a new subscriber is
    // given therefore shows which status came last.
    auto retainedNow = [&] {
        const auto lines = bmtest::subscribeFor(broker, "p/status", 1500, 1);
        return lines.empty() ? std::string() : lines.front();
    };
    int births = 0;
    MqttClient c(to(broker, "p"));
    // The counter goes into the payload, so "online 2" proves that the message was made afresh at
    // the second connection and not repeated from the first.
    c.setBirth([&births] { return MqttMessage{"p/status", "online " + std::to_string(++births), 1, true}; });
    broker.stop();
    c.start();
    c.publish({"p/status", "queued while away", 1, true});
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(bmtest::runUntil([&] { return c.isConnected(); }));
    // Flushing before the look at the topic gives the older queued status its chance to arrive;
    // otherwise a late overtaking would go unnoticed.
    ASSERT_TRUE(c.flush(5s));
    EXPECT_EQ(retainedNow(), "p/status online 1");

    // Handed to the broker, which never acknowledged it: the library sends it again first.
    broker.freeze(true);
    c.publish({"p/status", "in flight", 1, true});
    // Gives the client 300 ms to hand the message to the library before the broker goes down.
    bmtest::runUntil([] { return false; }, 300);
    broker.stop(true);
    ASSERT_TRUE(broker.start());
    // isConnected() alone could still be true from the old connection if its loss has not been
    // noticed yet; the second birth proves a new one.
    ASSERT_TRUE(bmtest::runUntil([&] { return births == 2 && c.isConnected(); }));
    ASSERT_TRUE(c.flush(5s));
    EXPECT_EQ(retainedNow(), "p/status online 2");
}

TEST(MqttClient, LastWillWhenTheClientVanishesAndNoneAfterAGoodbye)
{
    NEED_BROKER();
    bmtest::TempRoot root;
    bmtest::MosquittoBroker broker;
    Inbox inbox;
    MqttClient sub(to(broker, "sub"));
    sub.subscribe("will/#", 1, inbox.handler());
    sub.start();
    ASSERT_TRUE(bmtest::runUntil([&] { return sub.isConnected(); }));
    {
        // Destroyed without stop(): the connection just ends, as when the process is killed.
        MqttClient a(to(broker, "a"));
        // The will travels in the MQTT connect request, so it has to be set before start().
        a.setWill({"will/a", "gone", 1, true});
        a.setBirth([] { return MqttMessage{"will/a", "here", 1, true}; });
        a.start();
        // Seeing "here" proves the connection was up and the broker knew the will. Ending the
        // client earlier might leave the broker with no will to publish.
        ASSERT_TRUE(bmtest::runUntil([&] { return inbox.has("here"); }));
    }
    ASSERT_TRUE(bmtest::runUntil([&] { return inbox.has("gone"); }));
    {
        MqttClient b(to(broker, "b"));
        b.setWill({"will/b", "gone b", 1, true});
        b.start();
        ASSERT_TRUE(bmtest::runUntil([&] { return b.isConnected(); }));
        // A normal MQTT disconnect makes the broker discard the will, so only the goodbye given
        // here may appear.
        EXPECT_TRUE(b.stop(MqttMessage{"will/b", "bye b", 1, true}, 5s));
    }
    ASSERT_TRUE(bmtest::runUntil([&] { return inbox.has("bye b"); }));
    // The absence of a message cannot be waited for, so a wrongly sent will gets 300 ms to show up
    // before the check.
    bmtest::runUntil([] { return false; }, 300);
    EXPECT_FALSE(inbox.has("gone b"));
}

}  // namespace
