#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>
#include <filesystem>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "platform/OperationLogs.h"
#include "protocol/QtDeviceLink.h"
#include "support/ReplyFrames.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;
using bmtest::runUntil;

TEST(QtDeviceLink, PortUnreachableNeverEndsReceiving)
{
    QtDeviceLink link;
    std::vector<DeviceLink::Received> got;
    link.setReceiver([&](const DeviceLink::Received& r) { got.push_back(r); });
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress("127.0.0.1"), 0));
    QUdpSocket probe;  // finds a port nobody listens on
    ASSERT_TRUE(probe.bind(QHostAddress("127.0.0.1"), 0));
    const int deadPort = probe.localPort();
    probe.close();

    LinkTarget own{"127.0.0.1", 0, 0, 0, 1, 1};
    QUdpSocket finder;
    ASSERT_TRUE(finder.bind(QHostAddress::AnyIPv4, 0));
    own.Port = finder.localPort();
    finder.close();
    ASSERT_TRUE(link.open(own)) << link.lastError();
    // To a port nobody listens on: the host answers with ICMP port unreachable.
    ASSERT_TRUE(link.send(LinkTarget{"127.0.0.1", deadPort, 0, 0, 1, 1}, Bytes{1, 2, 3}));
    runUntil([] { return false; }, 50);
    peer.writeDatagram("\x12\x03", 2, QHostAddress("127.0.0.1"), static_cast<quint16>(own.Port));
    ASSERT_TRUE(runUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got.back().bytes, (Bytes{0x12, 0x03}));
    EXPECT_EQ(got.back().peerAddr, "127.0.0.1");
    EXPECT_EQ(got.back().peerPort, peer.localPort());
}

TEST(QtDeviceLink, SerialReplyIsEverythingUpToTheSilence)
{
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    bmtest::TempRoot root;
    bmtest::writeFileBytes(root / "SerialPorts.ini", std::string("[SerialPorts]\r\nCOM5=") + name + "\r\n");

    QtDeviceLink link;
    std::vector<DeviceLink::Received> got;
    link.setReceiver([&](const DeviceLink::Received& r) { got.push_back(r); });
    const LinkTarget t{"com5", 0, 9600, 0, 1, 1};
    ASSERT_TRUE(link.open(t)) << link.lastError();  // the pseudo-terminal refuses DTR/RTS: harmless
    ASSERT_TRUE(link.send(t, Bytes{0xAA, 0xBB}));
    unsigned char buf[8] = {};
    ssize_t n = 0;
    ASSERT_TRUE(runUntil([&] {
        if (n == 0) n = std::max<ssize_t>(0, read(master, buf, sizeof buf));
        return n == 2;
    }));
    EXPECT_EQ(buf[0], 0xAA);

    ASSERT_EQ(write(master, "\x12\x03", 2), 2);
    ASSERT_EQ(write(master, "\x02\x00", 2), 2);
    ASSERT_TRUE(runUntil([&] { return !got.empty(); }));
    runUntil([] { return false; }, 150);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].serial);
    EXPECT_EQ(got[0].bytes, (Bytes{0x12, 0x03, 0x02, 0x00}));
    link.close();
    close(slave);
    close(master);
}

namespace {

// A raw pseudo-terminal whose other end the link opens as COM6.
struct Pty {
    Pty()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        bmtest::writeFileBytes(root / "SerialPorts.ini", std::string("[SerialPorts]\r\nCOM6=") + name + "\r\n");
    }
    ~Pty()
    {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    bool peerWrites(const std::string& bytes) const
    {
        return write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    bmtest::TempRoot root;
    int master = -1;
    int slave = -1;
};

}  // namespace

TEST(QtDeviceLink, SerialBytesWaitingAtOpenOrBeforeASend_AreNotTakenForTheReply)
{
    Pty pty;
    ASSERT_GE(pty.master, 0);
    QtDeviceLink link;
    std::vector<DeviceLink::Received> got;
    link.setReceiver([&](const DeviceLink::Received& r) { got.push_back(r); });
    const LinkTarget t{"COM6", 0, 9600, 0, 1, 1};

    ASSERT_TRUE(pty.peerWrites("stale before open"));
    ASSERT_TRUE(link.open(t)) << link.lastError();
    ASSERT_TRUE(pty.peerWrites("late answer"));  // arrives while nobody reads the port
    usleep(20000);
    ASSERT_TRUE(link.send(t, Bytes{0xAA}));
    ASSERT_TRUE(pty.peerWrites("\x12\x03"));
    ASSERT_TRUE(runUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got[0].bytes, (Bytes{0x12, 0x03}));
}

TEST(QtDeviceLink, SerialPortThatDoesNotExist_FailsToOpenWithItsName)
{
    bmtest::TempRoot root;
    bmtest::writeFileBytes(root / "SerialPorts.ini", "[SerialPorts]\r\nCOM9=/nonexistent/tty9\r\n");
    QtDeviceLink link;
    EXPECT_FALSE(link.open(LinkTarget{"COM9", 0, 9600, 0, 1, 1}));
    EXPECT_NE(link.lastError().find("/nonexistent/tty9"), std::string::npos) << link.lastError();
}

TEST(QtDeviceLink, HostNamesAreLookedUpInTheBackground_AddressesNeedNoLookup)
{
    QtDeviceLink link;
    EXPECT_EQ(link.resolve("localhost"), "");  // asked: the lookup starts, nothing waits
    ASSERT_TRUE(runUntil([&] { return !link.resolve("localhost").empty(); }));
    EXPECT_EQ(link.resolve("localhost"), "127.0.0.1");
    link.lookUp({"localhost", "COM3", "127.0.0.2"});  // a fresh lookup keeps the old answer meanwhile
    EXPECT_EQ(link.resolve("localhost"), "127.0.0.1");

    // Sending to a name nobody can resolve fails with the name and why.
    link.resolve("no-such-station.invalid");
    runUntil([] { return false; }, 200);
    EXPECT_FALSE(link.send(LinkTarget{"no-such-station.invalid", 4002, 0, 0, 1, 1}, Bytes{1}));
    EXPECT_NE(link.lastError().find("no-such-station.invalid"), std::string::npos) << link.lastError();
}

// The device behind the port goes away (the peer of the pseudo-terminal hangs up, as a pulled
// USB adapter does): the port used to wake the loop for ever.
TEST(QtDeviceLink, SerialDeviceThatGoesAway_IsClosedAndReportedOnce)
{
    Pty pty;
    ASSERT_GE(pty.master, 0);
    QtDeviceLink link;
    std::vector<std::string> losses;
    link.setLossHandler([&](const std::string& why) { losses.push_back(why); });
    const LinkTarget t{"COM6", 0, 9600, 0, 1, 1};
    ASSERT_TRUE(link.open(t)) << link.lastError();
    close(pty.slave);
    pty.slave = -1;
    close(pty.master);
    pty.master = -1;
    ASSERT_TRUE(runUntil([&] { return !losses.empty(); }));
    runUntil([] { return false; }, 200);
    EXPECT_EQ(losses.size(), 1u);
    EXPECT_NE(losses[0].find("failed"), std::string::npos) << losses[0];
    EXPECT_EQ(link.lastError(), losses[0]);
    EXPECT_FALSE(link.send(t, Bytes{0xAA}));  // closed: the engine opens it afresh
    EXPECT_NE(link.lastError().find("not open"), std::string::npos) << link.lastError();
}

// A line that never falls silent: every chunk handed on is bounded, however much arrives.
TEST(QtDeviceLink, SerialLineThatNeverFallsSilent_YieldsBoundedChunks)
{
    Pty pty;
    ASSERT_GE(pty.master, 0);
    QtDeviceLink link;
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
    link.setReceiver([&](const DeviceLink::Received& r) {
        sizes.push_back(r.bytes.size());
        total += r.bytes.size();
    });
    ASSERT_TRUE(link.open(LinkTarget{"COM6", 0, 9600, 0, 1, 1})) << link.lastError();
    const std::string noise(4096, '\x55');
    std::size_t written = 0;
    runUntil([&] {
        const ssize_t n = write(pty.master, noise.data(), noise.size());
        if (n > 0) written += static_cast<std::size_t>(n);
        return written >= 1000000;
    }, 5000);
    runUntil([] { return false; }, 150);
    ASSERT_FALSE(sizes.empty());
    for (std::size_t s : sizes) ASSERT_LE(s, static_cast<std::size_t>(QtDeviceLink::kMaxSerialChunk));
    EXPECT_GE(total + 2 * QtDeviceLink::kMaxSerialChunk, std::min<std::size_t>(written, 4096)) << "the reading goes on";
}

namespace {

std::string commLogText(const bmtest::TempRoot& root)
{
    std::string all;
    if (!std::filesystem::exists(root / "Log")) return all;
    for (const auto& e : std::filesystem::directory_iterator(root / "Log"))
        if (e.path().filename().string().rfind("Commlog", 0) == 0) all += bmtest::readFileBytes(e.path());
    return all;
}

// A peer that never falls silent: a byte every few milliseconds, far below the 100 ms gap.
struct Babble {
    explicit Babble(const Pty& pty)
    {
        QObject::connect(&timer, &QTimer::timeout, [&pty] { pty.peerWrites("\xEE"); });
        timer.start(5);
    }
    QTimer timer;
};

}  // namespace

// The reply ends with its last byte: a peer that goes on sending without a pause does not hold it
// back, and what it sends after the reply is skipped, never handed on.
TEST(QtDeviceLink, SerialReplyOfTheExpectedLength_EndsWithItsLastByte_WhatFollowsIsSkipped)
{
    Pty pty;
    ASSERT_GE(pty.master, 0);
    setCommLogEnabled(true);
    QtDeviceLink link;
    std::vector<DeviceLink::Received> got;
    link.setReceiver([&](const DeviceLink::Received& r) { got.push_back(r); });
    const LinkTarget t{"COM6", 0, 9600, 0, 1, 1};
    ASSERT_TRUE(link.open(t)) << link.lastError();
    const Bytes request = textToBytes(readRequest(1, 1, 0x15DE, 5));
    const Bytes reply = bmtest::plainReadReply(0x11, {1, 2, 3, 4, 5});
    ASSERT_TRUE(link.send(t, request));
    // Noise, the reply in two writes, then bytes for ever.
    ASSERT_TRUE(pty.peerWrites(std::string("\x00\x11", 2)));
    ASSERT_TRUE(pty.peerWrites(std::string(reply.begin(), reply.begin() + 6)));
    runUntil([] { return false; }, 10);
    ASSERT_TRUE(pty.peerWrites(std::string(reply.begin() + 6, reply.end()) + "\xEE"));
    {
        Babble babble(pty);
        ASSERT_TRUE(runUntil([&] { return !got.empty(); }));
        runUntil([] { return false; }, 150);
    }
    ASSERT_EQ(got.size(), 1u);
    Bytes expected{0x00, 0x11};
    expected.insert(expected.end(), reply.begin(), reply.end());
    EXPECT_EQ(got[0].bytes, expected);

    ASSERT_TRUE(link.send(t, request));  // the tail goes into the communication log
    setCommLogEnabled(false);
    EXPECT_NE(commLogText(pty.root).find(" Skipped:EEEEEE"), std::string::npos) << commLogText(pty.root);
    EXPECT_EQ(got.size(), 1u);
}

TEST(QtDeviceLink, SerialExceptionReplyAndWriteEcho_AreWholeAtOnce)
{
    Pty pty;
    ASSERT_GE(pty.master, 0);
    QtDeviceLink link;
    std::vector<DeviceLink::Received> got;
    link.setReceiver([&](const DeviceLink::Received& r) { got.push_back(r); });
    const LinkTarget t{"COM6", 0, 9600, 0, 1, 1};
    ASSERT_TRUE(link.open(t)) << link.lastError();

    Bytes exception{0x11, 0x83, 0x03};
    const std::uint16_t crc = bmtest::testCrc(exception);
    exception.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    exception.push_back(static_cast<std::uint8_t>(crc >> 8));
    const Bytes write = textToBytes(writeRequest(1, 1, 0x01DC));
    for (const auto& [request, answer] : {std::pair{textToBytes(readRequest(1, 1, 0x15DE, 126)), exception},
                                          std::pair{write, write}}) {
        got.clear();
        ASSERT_TRUE(link.send(t, request));
        ASSERT_TRUE(pty.peerWrites(std::string(answer.begin(), answer.end())));
        Babble babble(pty);
        ASSERT_TRUE(runUntil([&] { return !got.empty(); }));
        EXPECT_EQ(got[0].bytes, answer);
    }
}

// The endpoint is opened before every send. Bound to the same port already, it stays bound, but
// what queued for it meanwhile goes, as with a fresh binding: a late answer is no reply to the
// next request.
TEST(QtDeviceLink, UdpOpenOnTheBoundPort_KeepsTheEndpointAndDropsWhatQueued)
{
    QtDeviceLink link;
    std::vector<DeviceLink::Received> got;
    link.setReceiver([&](const DeviceLink::Received& r) { got.push_back(r); });
    QUdpSocket finder;
    ASSERT_TRUE(finder.bind(QHostAddress::AnyIPv4, 0));
    const LinkTarget station{"127.0.0.2", finder.localPort(), 0, 0, 1, 1};
    finder.close();
    ASSERT_TRUE(link.open(station)) << link.lastError();
    QUdpSocket peer;  // the station, on its own address and the shared port number
    ASSERT_TRUE(peer.bind(QHostAddress("127.0.0.2"), static_cast<quint16>(station.Port),
                          QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    ASSERT_TRUE(link.send(station, Bytes{0x01})) << link.lastError();  // only its peer's replies reach a link
    const auto to = static_cast<quint16>(station.Port);

    peer.writeDatagram("late", 4, QHostAddress("127.0.0.1"), to);  // queued: no event loop runs
    usleep(20000);
    ASSERT_TRUE(link.open(station)) << link.lastError();
    peer.writeDatagram("\x12\x03", 2, QHostAddress("127.0.0.1"), to);
    ASSERT_TRUE(runUntil([&] { return !got.empty(); }));
    runUntil([] { return false; }, 50);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, (Bytes{0x12, 0x03}));
    EXPECT_EQ(got[0].peerAddr, "127.0.0.2");
    EXPECT_EQ(got[0].peerPort, station.Port);
}
