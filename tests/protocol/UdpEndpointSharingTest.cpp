// Several links of one thread on one station port: one endpoint, each datagram to the link whose
// peer sent it. Over real loopback UDP, with the stations bound on their own 127.0.0.x addresses.
#include <gtest/gtest.h>

#include <QUdpSocket>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "platform/OperationLogs.h"
#include "protocol/QtDeviceLink.h"
#include "support/PortHolder.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::portLockFree;
using bmtest::runUntil;

namespace {

int freePort()
{
    QUdpSocket s;
    if (!s.bind(QHostAddress::AnyIPv4, 0)) return 0;
    return s.localPort();
}

LinkTarget station(const char* addr, int port) { return LinkTarget{addr, port, 0, 0, 1, 1}; }

// A link and what it handed on, as texts with their sender.
struct Lane {
    Lane() { link.setReceiver([this](const DeviceLink::Received& r) { got.push_back(r); }); }
    bool has(const std::string& text) const
    {
        for (const auto& r : got)
            if (std::string(r.bytes.begin(), r.bytes.end()) == text) return true;
        return false;
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& r : got) out.emplace_back(r.bytes.begin(), r.bytes.end());
        return out;
    }
    QtDeviceLink link;
    std::vector<DeviceLink::Received> got;
};

// A station on its own loopback address, at the station port or (0) at a port of its own.
struct Peer {
    Peer(const char* addr, int port)
    {
        bound = s.bind(QHostAddress(QString::fromLatin1(addr)), static_cast<quint16>(port),
                       QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
    }
    // To battmon's endpoint, which listens on every local address.
    void say(const std::string& text, int port)
    {
        s.writeDatagram(text.data(), static_cast<qint64>(text.size()), QHostAddress::LocalHost, static_cast<quint16>(port));
    }
    bool heard(const std::string& text)
    {
        while (s.hasPendingDatagrams()) {
            QByteArray d(static_cast<int>(s.pendingDatagramSize()), '\0');
            quint16 from = 0;
            s.readDatagram(d.data(), d.size(), nullptr, &from);
            heardFrom.push_back({d.toStdString(), from});
        }
        for (const auto& [t, from] : heardFrom)
            if (t == text) return true;
        return false;
    }
    QUdpSocket s;
    bool bound = false;
    std::vector<std::pair<std::string, int>> heardFrom;  // what the links sent, with their local port
};

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The communication log of a fresh program root, switched on while the object lives.
struct CommLog {
    CommLog() { setCommLogEnabled(true); }
    ~CommLog() { setCommLogEnabled(false); }
    std::string text() const
    {
        std::string all;
        if (!std::filesystem::exists(root / "Log")) return all;
        for (const auto& e : std::filesystem::directory_iterator(root / "Log"))
            if (e.path().filename().string().rfind("Commlog", 0) == 0) all += bmtest::readFileBytes(e.path());
        return all;
    }
    bool dropped(const std::string& payload) const { return text().find(droppedLogText(bytesOf(payload))) != std::string::npos; }
    bmtest::TempRoot root;
};

// Two links on one port, each having asked its own station: a at 127.0.0.2, b at 127.0.0.3.
struct TwoLanes : ::testing::Test {
    void SetUp() override
    {
        ASSERT_NE(port, 0);
        ASSERT_TRUE(p2.bound && p3.bound);
        ASSERT_TRUE(a->link.open(at2)) << a->link.lastError();
        ASSERT_TRUE(b.link.open(at3)) << b.link.lastError();  // the port is ours already: no conflict
        ASSERT_TRUE(a->link.send(at2, bytesOf("ask-a"))) << a->link.lastError();
        ASSERT_TRUE(b.link.send(at3, bytesOf("ask-b"))) << b.link.lastError();
        ASSERT_TRUE(runUntil([&] { return p2.heard("ask-a") && p3.heard("ask-b"); }));
    }
    // Datagrams from one socket queue in order: once both end marks are in, all before them is.
    void settle()
    {
        p2.say("end-a", port);
        p3.say("end-b", port);
        ASSERT_TRUE(runUntil([&] { return a->has("end-a") && b.has("end-b"); }));
    }
    const int port = freePort();
    const LinkTarget at2 = station("127.0.0.2", port), at3 = station("127.0.0.3", port);
    Peer p2{"127.0.0.2", port}, p3{"127.0.0.3", port};
    std::unique_ptr<Lane> a = std::make_unique<Lane>();
    Lane b;
};

}  // namespace

TEST_F(TwoLanes, EachLinkTakesOnlyItsOwnPeersReplies_ThroughOneSharedEndpoint)
{
    // Both requests left from the station port, through one socket holding the port's one lock.
    EXPECT_EQ(p2.heardFrom.at(0).second, port);
    EXPECT_EQ(p3.heardFrom.at(0).second, port);
    EXPECT_EQ(UdpEndpoint::portsInUse(), std::vector<int>{port});
    EXPECT_FALSE(portLockFree(port));

    p3.say("reply-b", port);
    p2.say("reply-a", port);
    settle();
    EXPECT_EQ(a->texts(), (std::vector<std::string>{"reply-a", "end-a"}));
    EXPECT_EQ(b.texts(), (std::vector<std::string>{"reply-b", "end-b"}));
    EXPECT_EQ(a->got[0].peerAddr, "127.0.0.2");
    EXPECT_EQ(a->got[0].peerPort, port);
}

// A datagram goes to the links that sent to its sender exactly; failing those, to the links that
// sent to its address (a station answering from another port); failing those, to nobody.
TEST_F(TwoLanes, DatagramsFromOtherSenders_GoByAddressOrAreDroppedAndLogged)
{
    CommLog log;
    Lane quiet;  // on the port too, but it has asked nobody: no datagram is for it
    ASSERT_TRUE(quiet.link.open(station("127.0.0.5", port))) << quiet.link.lastError();
    Peer p2Elsewhere{"127.0.0.2", 0}, p3Elsewhere{"127.0.0.3", 0}, stranger{"127.0.0.4", port}, p5{"127.0.0.5", port};
    struct Case {
        Peer& from;
        const char* text;
        Lane* to;  // nullptr: dropped
    };
    const Case cases[] = {
        {p2Elsewhere, "a-from-another-port", a.get()},
        {p3Elsewhere, "b-from-another-port", &b},
        {stranger, "from-a-stranger", nullptr},
        {p5, "to-the-quiet-one", nullptr},
    };
    for (const auto& c : cases) c.from.say(c.text, port);
    settle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(a->has(c.text), c.to == a.get());
        EXPECT_EQ(b.has(c.text), c.to == &b);
        EXPECT_FALSE(quiet.has(c.text));
        EXPECT_EQ(log.dropped(c.text), c.to == nullptr) << log.text();
    }
    EXPECT_EQ(a->got[0].peerPort, p2Elsewhere.s.localPort());  // the sweep sees where it came from
}

// Closing or destroying one link leaves the other receiving; the last one out frees the port.
TEST_F(TwoLanes, TheEndpointStaysWhileAnyLinkUsesIt_TheLastOneLetsThePortGo)
{
    a.reset();
    p2.say("to-nobody-now", port);
    p3.say("still-b", port);
    ASSERT_TRUE(runUntil([&] { return b.has("still-b"); }));
    EXPECT_FALSE(portLockFree(port));

    b.link.close();
    EXPECT_TRUE(UdpEndpoint::portsInUse().empty());
    EXPECT_TRUE(portLockFree(port));
    p2.s.close();
    p3.s.close();
    QUdpSocket alone;  // no socket of ours is left on the port: an exclusive binding succeeds
    EXPECT_TRUE(alone.bind(QHostAddress::AnyIPv4, static_cast<quint16>(port), QAbstractSocket::DontShareAddress))
        << alone.errorString().toStdString();
}

// Reopening drops what the link's own peer sent meanwhile (a late answer is no reply to the next
// request); what was there for the other link reaches it later, from the event loop, in order.
TEST_F(TwoLanes, ReopenDropsOnlyTheOwnPeersStaleDatagrams_TheOtherLinkGetsItsOwnLaterInOrder)
{
    CommLog log;
    p2.say("stale-a1", port);
    p3.say("b1", port);
    p2.say("stale-a2", port);
    p3.say("b2", port);
    usleep(20000);  // queued on the socket while no event loop runs
    ASSERT_TRUE(a->link.open(at2)) << a->link.lastError();
    EXPECT_TRUE(b.got.empty()) << "never handed on inside another link's open";
    p3.say("b3", port);
    p2.say("fresh-a", port);
    ASSERT_TRUE(runUntil([&] { return b.got.size() == 3 && a->has("fresh-a"); }));
    EXPECT_EQ(b.texts(), (std::vector<std::string>{"b1", "b2", "b3"}));
    EXPECT_EQ(a->texts(), std::vector<std::string>{"fresh-a"});
    EXPECT_TRUE(log.dropped("stale-a1") && log.dropped("stale-a2")) << log.text();
    EXPECT_FALSE(log.dropped("b1")) << log.text();

    // Kept for b by a's reopening, then stale for b too when b reopens before they are handed on.
    p3.say("stale-b", port);
    usleep(20000);
    ASSERT_TRUE(a->link.open(at2)) << a->link.lastError();
    ASSERT_TRUE(b.link.open(at3)) << b.link.lastError();
    settle();
    EXPECT_EQ(b.texts(), (std::vector<std::string>{"b1", "b2", "b3", "end-b"}));
    EXPECT_TRUE(log.dropped("stale-b")) << log.text();
}

// One endpoint per port; moving a link to another port, or failing to open one, leaves the
// others' endpoints as they are.
TEST_F(TwoLanes, LinksOnAnotherPortGetAnEndpointOfTheirOwn_FailedOpensTouchNoOtherEndpoint)
{
    const int port2 = freePort(), held = freePort();
    ASSERT_TRUE(port2 != port && held != port && held != port2);
    bmtest::PortHolder other(held);
    ASSERT_TRUE(other.holding());
    Peer q2{"127.0.0.2", port2};
    const LinkTarget at2Elsewhere = station("127.0.0.2", port2);

    ASSERT_TRUE(a->link.open(at2Elsewhere)) << a->link.lastError();
    ASSERT_TRUE(a->link.send(at2Elsewhere, bytesOf("ask-a2")));
    ASSERT_TRUE(runUntil([&] { return q2.heard("ask-a2"); }));
    EXPECT_EQ(q2.heardFrom.back().second, port2);
    auto ports = UdpEndpoint::portsInUse();
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<int>{std::min(port, port2), std::max(port, port2)}));

    Lane c;
    for (const auto& [target, why] : {std::pair{station("127.0.0.6", held), std::string("porthold (pid ")},
                                      std::pair{station("127.0.0.6", 70000), std::string("UDP port out of range: 70000")}}) {
        EXPECT_FALSE(c.link.open(target));
        EXPECT_NE(c.link.lastError().find(why), std::string::npos) << c.link.lastError();
    }
    // b moves away from a failure too: it leaves its endpoint, whose last user it was.
    EXPECT_FALSE(b.link.open(station("127.0.0.3", 0)));
    EXPECT_TRUE(portLockFree(port));
    EXPECT_EQ(UdpEndpoint::portsInUse(), std::vector<int>{port2});

    q2.say("reply-a2", port2);
    ASSERT_TRUE(runUntil([&] { return a->has("reply-a2"); }));
}

// A device window and a sweep lane asking one station both see its replies; a receiver may close
// or destroy links, the last one among them, while the datagram is being handed on.
TEST(UdpEndpointSharing, LinksOfOneStationBothTakeItsReply_AReceiverMayEndLinksMeanwhile)
{
    const int port = freePort();
    Peer p2{"127.0.0.2", port};
    ASSERT_TRUE(p2.bound);
    const LinkTarget at2 = station("127.0.0.2", port);
    auto first = std::make_unique<Lane>(), second = std::make_unique<Lane>();
    for (Lane* l : {first.get(), second.get()}) {
        ASSERT_TRUE(l->link.open(at2)) << l->link.lastError();
        ASSERT_TRUE(l->link.send(at2, bytesOf("ask"))) << l->link.lastError();
    }
    p2.say("both", port);
    ASSERT_TRUE(runUntil([&] { return first->has("both") && second->has("both"); }));

    int taken = 0;
    auto endAll = [&](const DeviceLink::Received&) {
        ++taken;
        first->link.close();
        second.reset();
    };
    first->link.setReceiver(endAll);
    second->link.setReceiver(endAll);
    p2.say("last", port);
    ASSERT_TRUE(runUntil([&] { return taken > 0; }));
    EXPECT_EQ(taken, 1);
    EXPECT_TRUE(UdpEndpoint::portsInUse().empty());
    EXPECT_TRUE(portLockFree(port));
}
