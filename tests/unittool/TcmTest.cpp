/*
 * Drives TCM over real loopback UDP, with sockets of the test playing the control unit, a stranger
 * or another holder of the port. A typical test binds its fake unit, connects a recorder to TCM's
 * signals, opens the link and sends a frame; the signals fill the recorder during waitUntil, and
 * the checks follow the wait. The tool and the fake unit both use port 4002, so each gets a
 * loopback address of its own. RecordingBoxes is made first, so message boxes end up as data to
 * compare.
 */
#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QUdpSocket>

#include "Loopback.h"
#include "RecordingBoxes.h"
#include "support/PortHolder.h"
#include "unittool/uCM.h"

using namespace ut;
using uttest::testLoopback;
using uttest::waitUntil;

namespace {

// A control unit played by the test: it records what arrives on its port 4002 and answers with
// what the test tells it.
class FakeUnit {
public:
    explicit FakeUnit(const QHostAddress& addr) : addr_(addr)
    {
        // The result is kept in ok for the test to assert before it sends; a constructor cannot
        // use ASSERT_TRUE, which returns from the function.
        ok = socket.bind(addr, 4002);
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            // One readyRead may stand for several waiting datagrams, so the queue is read until it
            // is empty.
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket.receiveDatagram();
                received.push_back(d.data());
                from = d.senderAddress();
                fromPort = d.senderPort();
                // Each datagram that arrives is answered with the whole list in order; with an
                // empty list the unit stays silent, and a test can write by hand to from and
                // fromPort.
                for (const QByteArray& r : replies) socket.writeDatagram(r, from, fromPort);
            }
        });
    }
    QUdpSocket socket;
    bool ok = false;
    std::vector<QByteArray> replies;
    std::vector<QByteArray> received;
    QHostAddress from;
    quint16 fromPort = 0;

private:
    QHostAddress addr_;
};

QByteArray B(std::initializer_list<int> bytes)
{
    QByteArray a;
    for (int b : bytes) a.append(static_cast<char>(b));
    return a;
}

// What TCM signalled, in the order of emission. The byte pairs are widened to int so that a failed
// comparison prints numbers instead of characters.
struct Seen {
    std::vector<LogRow> sent, received;
    std::vector<std::pair<int, int>> reads, echoes;
};

// Connect before the first send, or early rows are missed. The lambdas keep a reference to s, so s
// has to be alive whenever cm emits.
void watch(TCM& cm, Seen& s)
{
    QObject::connect(&cm, &TCM::frameSent, [&s](const LogRow& r) { s.sent.push_back(r); });
    QObject::connect(&cm, &TCM::datagramReceived, [&s](const LogRow& r) { s.received.push_back(r); });
    QObject::connect(&cm, &TCM::readReply, [&s](quint8 h, quint8 l) { s.reads.emplace_back(h, l); });
    QObject::connect(&cm, &TCM::testEcho, [&s](quint8 h, quint8 l) { s.echoes.emplace_back(h, l); });
}

// A complete answer to a read of register 01 DC: its value bytes 12 34 are what readReply is
// expected to deliver. Without the last two bytes it is the nine-byte datagram that the first test
// sends ahead of it.
const QByteArray kReadReply = B({0x11, 0x03, 0x02, 0x12, 0x34, 0x74, 0xF0, 0x01, 0xDC, 0x7E, 0xE7});

}  // namespace

TEST(UnittoolTcm, ReadOverLoopback_SendsFromPort4002_LogsBothWaysAndGivesTheValue)
{
    uttest::RecordingBoxes boxes;
    FakeUnit unit(testLoopback(2));
    ASSERT_TRUE(unit.ok);
    unit.replies = {B({0x11, 0x03, 0x02, 0x12, 0x34, 0x74, 0xF0, 0x01, 0xDC}), kReadReply, kReadReply};
    TCM cm(testLoopback(1));
    Seen seen;
    watch(cm, seen);
    ASSERT_TRUE(cm.OpenUdp());
    const std::string target = testLoopback(2).toString().toStdString();
    ASSERT_TRUE(cm.SendFrame(readRequest(0x11, 0x01, 0xDC), target));

    ASSERT_TRUE(waitUntil([&] { return !seen.reads.empty(); }));
    ASSERT_EQ(unit.received.size(), 1u);
    EXPECT_EQ(unit.received[0], B({0x11, 0x03, 0x01, 0xDC, 0x00, 0x01, 0x46, 0x9C}));
    EXPECT_EQ(unit.fromPort, 4002);
    ASSERT_EQ(seen.sent.size(), 1u);
    EXPECT_EQ(seen.sent[0].ip, target);
    EXPECT_EQ(seen.sent[0].content, "11 03 01 DC 00 01 46 9C ");
    EXPECT_FALSE(seen.sent[0].time.empty());
    // The unit wrote all three datagrams before the tool read any, and the tool reads all that
    // are waiting at once: the 9-byte one is logged, the first complete reply read, the second
    // not even logged.
    ASSERT_EQ(seen.received.size(), 2u);
    EXPECT_EQ(seen.received[0].length, "9");
    EXPECT_EQ(seen.received[1].length, "11");
    EXPECT_EQ(seen.received[1].ip, target);
    EXPECT_EQ(seen.reads, (std::vector<std::pair<int, int>>{{0x12, 0x34}}));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(UnittoolTcm, ADatagramFromAnotherAddressIsNotLogged)
{
    uttest::RecordingBoxes boxes;
    FakeUnit unit(testLoopback(2));
    FakeUnit stranger(testLoopback(3));
    ASSERT_TRUE(unit.ok && stranger.ok);
    TCM cm(testLoopback(1));
    Seen seen;
    watch(cm, seen);
    ASSERT_TRUE(cm.OpenUdp());
    ASSERT_TRUE(cm.SendFrame(readRequest(0x11, 0x01, 0xDC), testLoopback(2).toString().toStdString()));
    ASSERT_TRUE(waitUntil([&] { return !unit.received.empty(); }));
    // This would pass as a complete reply if it came from the unit, so the sender's address is
    // what has to keep it out.
    stranger.socket.writeDatagram(kReadReply, unit.from, unit.fromPort);
    // A one-byte datagram from the right address serves as the marker: it is logged, but it
    // completes no reply, so the engine is still armed at the end.
    unit.socket.writeDatagram(B({0x01}), unit.from, unit.fromPort);
    // Loopback delivers in send order: when the unit's datagram is in, the stranger's was read.
    ASSERT_TRUE(waitUntil([&] { return !seen.received.empty(); }));
    ASSERT_EQ(seen.received.size(), 1u);
    EXPECT_EQ(seen.received[0].length, "1");
    EXPECT_TRUE(seen.reads.empty());
    EXPECT_TRUE(cm.engine().armed());
}

TEST(UnittoolTcm, TestEcho_GivesTheValueBytesThenTheStartBox)
{
    uttest::RecordingBoxes boxes;
    FakeUnit unit(testLoopback(2));
    ASSERT_TRUE(unit.ok);
    unit.replies = {B({0x11, 0x06, 0x01, 0xDC, 0xF0, 0xF0, 0x0F, 0x18, 0x01, 0xDC, 0x7E, 0xE7})};
    TCM cm(testLoopback(1));
    Seen seen;
    watch(cm, seen);
    ASSERT_TRUE(cm.OpenUdp());
    ASSERT_TRUE(cm.SendFrame(writeRequest(0x11, 0x01, 0xDC, 0xF0, 0xF0), testLoopback(2).toString().toStdString()));
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.empty(); }));
    EXPECT_EQ(seen.echoes, (std::vector<std::pair<int, int>>{{0xF0, 0xF0}}));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "内阻测试");
    EXPECT_EQ(boxes.shown[0].text, "内阻准备开始测试，请等待内阻测试完成。");
    EXPECT_EQ(boxes.shown[0].icon, BoxIcon::Information);
    EXPECT_FALSE(cm.engine().armed());
}

// Three ways to fail: the link is not open yet, the target is an IPv6 address, the target is
// empty. Each shows the same box at once, without a wait, adds no row to the send log and leaves
// the engine unarmed.
TEST(UnittoolTcm, SendFailures_ShowTheSendMessageAndLogNothing)
{
    uttest::RecordingBoxes boxes;
    TCM cm(testLoopback(1));
    Seen seen;
    watch(cm, seen);
    EXPECT_FALSE(cm.SendFrame(readRequest(0x11, 0x01, 0xDC), testLoopback(2).toString().toStdString()));
    ASSERT_TRUE(cm.OpenUdp());
    EXPECT_FALSE(cm.SendFrame(readRequest(0x11, 0x01, 0xDC), "::1"));
    EXPECT_FALSE(cm.SendFrame(readRequest(0x11, 0x01, 0xDC), ""));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>(3, "发送命令失败。"));
    EXPECT_TRUE(seen.sent.empty());
    EXPECT_FALSE(cm.engine().armed());
}

TEST(UnittoolTcm, OpenWhilePort4002IsHeldExclusively_ShowsTheOpenMessage)
{
    uttest::RecordingBoxes boxes;
    QUdpSocket holder;
    // The holder is a plain socket in this process, bound without sharing, so the message has no
    // second line naming a program, unlike the PortHolder case below.
    ASSERT_TRUE(holder.bind(testLoopback(1), 4002, QUdpSocket::DontShareAddress));
    TCM cm(testLoopback(1));
    EXPECT_FALSE(cm.OpenUdp());
    EXPECT_FALSE(cm.isOpen());
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"UDP 打开异常."});
}

TEST(UnittoolTcm, OpenCloseOpen_AndClosingAClosedLinkIsQuiet)
{
    uttest::RecordingBoxes boxes;
    TCM cm(testLoopback(1));
    // Closing a link that was never opened counts as success; the second open further down shows
    // that closing gave the port back.
    EXPECT_TRUE(cm.CloseUdp());
    EXPECT_TRUE(cm.OpenUdp());
    EXPECT_TRUE(cm.isOpen());
    EXPECT_TRUE(cm.CloseUdp());
    EXPECT_FALSE(cm.isOpen());
    EXPECT_TRUE(cm.OpenUdp());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(UnittoolTcm, HostName_IsLookedUpAndTheFrameGoesToItsAddress)
{
    uttest::RecordingBoxes boxes;
    TCM cm(testLoopback(1));
    Seen seen;
    watch(cm, seen);
    ASSERT_TRUE(cm.OpenUdp());
    EXPECT_TRUE(cm.SendFrame(readRequest(0x11, 0x01, 0xDC), "localhost"));
    // The true from SendFrame is not taken as proof that a frame went out, since the name has to
    // be looked up first. Waiting for a row or a box lets a failed lookup end the wait early and
    // print its text.
    ASSERT_TRUE(waitUntil([&] { return !seen.sent.empty() || !boxes.shown.empty(); }));
    ASSERT_EQ(seen.sent.size(), 1u) << (boxes.shown.empty() ? "" : boxes.shown[0].text);
    EXPECT_EQ(seen.sent[0].ip, "127.0.0.1");
    EXPECT_EQ(cm.engine().expectedSender(), "127.0.0.1");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(UnittoolTcm, AnAddressTypedWithLeadingZeros_IsAskedAndAnsweredAtTheAddressItMeans)
{
    uttest::RecordingBoxes boxes;
    FakeUnit unit(testLoopback(10));
    ASSERT_TRUE(unit.ok);
    unit.replies = {kReadReply};
    TCM cm(testLoopback(1));
    Seen seen;
    watch(cm, seen);
    ASSERT_TRUE(cm.OpenUdp());
    // "010" read as octal would be .8, where nobody listens.
    const std::string typed = " " + uttest::zeroPadded(testLoopback(10)).toStdString() + " ";
    ASSERT_TRUE(cm.SendFrame(readRequest(0x11, 0x01, 0xDC), typed));
    ASSERT_TRUE(waitUntil([&] { return !seen.reads.empty(); }));
    EXPECT_EQ(unit.received.size(), 1u);
    ASSERT_EQ(seen.sent.size(), 1u);
    EXPECT_EQ(seen.sent[0].ip, testLoopback(10).toString().toStdString());
    ASSERT_EQ(seen.received.size(), 1u);
    EXPECT_EQ(seen.received[0].ip, testLoopback(10).toString().toStdString());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(UnittoolTcm, DigitsAndDotsThatAreNoAddress_AreRefusedByName_AndNothingIsSent)
{
    uttest::RecordingBoxes boxes;
    TCM cm(testLoopback(1));
    Seen seen;
    watch(cm, seen);
    ASSERT_TRUE(cm.OpenUdp());
    // 256 does not fit an octet, and 127.1 is a short form that classic inet_aton parsing would
    // take as 127.0.0.1. Both are refused at once: the boxes are there without any wait.
    EXPECT_FALSE(cm.SendFrame(readRequest(0x11, 0x01, 0xDC), "127.0.0.256"));
    EXPECT_FALSE(cm.SendFrame(readRequest(0x11, 0x01, 0xDC), "127.1"));
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"控制单元IP地址 \"127.0.0.256\" 不是有效的IP地址。",
                                                       "控制单元IP地址 \"127.1\" 不是有效的IP地址。"}));
    EXPECT_TRUE(seen.sent.empty());
    EXPECT_FALSE(cm.engine().armed());
}

TEST(UnittoolTcm, UnresolvableHostName_IsNamedAndNothingIsSent)
{
    uttest::RecordingBoxes boxes;
    TCM cm(testLoopback(1));
    Seen seen;
    watch(cm, seen);
    ASSERT_TRUE(cm.OpenUdp());
    cm.SendFrame(readRequest(0x11, 0x01, 0xDC), "no such unit");
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.empty(); }));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"控制单元IP地址 \"no such unit\" 无法解析。"});
    EXPECT_TRUE(seen.sent.empty());
    EXPECT_FALSE(cm.engine().armed());
}

TEST(UnittoolTcm, OpenWhileAnotherProgramOfOursHoldsPort4002_NamesItInTheOpenMessage)
{
    uttest::RecordingBoxes boxes;
    TCM cm(testLoopback(1));
    {
        // The holder has its own pid, and the end of this inner scope ends it: the same cm can
        // then open the port.
        bmtest::PortHolder battmon(4002);
        ASSERT_TRUE(battmon.holding());
        EXPECT_FALSE(cm.OpenUdp());
        EXPECT_FALSE(cm.isOpen());
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{"UDP 打开异常.\n端口 4002 已被 porthold (pid " +
                                                          std::to_string(battmon.pid()) + ") 占用。"});
    }
    EXPECT_TRUE(cm.OpenUdp());
    // The lock on the port follows the link: taken while it is open, free again after CloseUdp.
    EXPECT_FALSE(bmtest::portLockFree(4002));
    EXPECT_TRUE(cm.CloseUdp());
    EXPECT_TRUE(bmtest::portLockFree(4002));
}
