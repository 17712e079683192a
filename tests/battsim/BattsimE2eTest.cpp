// battsim as a program, over real loopback UDP and a pseudo-terminal: requests built by battmon's
// ReadRequest/WriteRequest, replies judged by battmon's Check* functions.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "protocol/Frames.h"
#include "protocol/uConst.h"
#include "support/TempRoot.h"

namespace {

// The limit is for one wait, not for a whole test: every call that waits starts it anew.
constexpr int kWaitMs = 5000;  // generous: only a failure ever waits this long

// Runs the battsim program as a child process for the length of one test. The constructor returns
// either after the child has printed "ready", with its endpoints known, or early on a failure, so
// a test must look at ready() before it uses host(), port() or pty().
class Battsim {
public:
    // Port 0 in the default arguments lets the system choose a free port, so tests do not collide.
    // The real port is learned from what the child prints.
    explicit Battsim(const std::string& scenario, const QStringList& args = {"--udp", "127.0.0.2:0", "--serial"})
    {
        const auto file = root_ / "scenario.ini";
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the child is started and reads it.
        std::ofstream(file) << scenario;
        QStringList all{"--scenario", QString::fromStdString(file.string())};
        all << args;
        proc_.start(QString::fromStdString((bmtest::binDir() / "battsim").string()), all);
        if (!proc_.waitForStarted(kWaitMs)) return;
        for (;;) {
            // Look for a complete line already buffered before waiting: one read may bring several
            // lines, and waitForReadyRead() reports new data only. It also fails when the child
            // exits, so a refused scenario ends the loop without "ready".
            while (!proc_.canReadLine())
                if (!proc_.waitForReadyRead(kWaitMs)) return;
            const QString line = QString::fromUtf8(proc_.readLine()).trimmed();
            if (line == "ready") {
                ready_ = true;
                return;
            }
            const QString what = line.section(' ', 0, 0), rest = line.section(' ', 1);
            if (what == "udp") {
                host_ = QHostAddress(rest.section(':', 0, 0));
                port_ = static_cast<quint16>(rest.section(':', 1).toUInt());
            } else if (what == "serial") {
                pty_ = rest.toStdString();
            }
        }
    }
    ~Battsim()
    {
        // A child that a test has already seen finish is left alone. Otherwise it is killed and
        // waited for, so its port is free again and no process outlives the test.
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(kWaitMs);
        }
    }
    bool ready() const { return ready_; }
    const QHostAddress& host() const { return host_; }
    quint16 port() const { return port_; }
    const std::string& pty() const { return pty_; }
    QProcess& process() { return proc_; }

private:
    // Declared before proc_ and so destroyed after it: the directory with the scenario outlives
    // the process.
    bmtest::TempRoot root_;
    QProcess proc_;
    bool ready_ = false;
    QHostAddress host_;
    quint16 port_ = 0;
    std::string pty_;
};

// One loopback socket that sends requests and collects the replies. Replies queue up in it across
// the steps of a test, so each step has to take out what it caused, or the next step reads a stale
// datagram.
class UdpClient {
public:
    // Bound at once, to a port the system picks, so that all requests come from one fixed endpoint
    // to which the replies can return.
    UdpClient() { socket_.bind(QHostAddress::LocalHost, 0); }
    void send(const Battsim& sim, const std::string& request)
    {
        // Requests are hexadecimal text, two characters a byte; the wire carries the bytes.
        const bm::Bytes b = bm::textToBytes(request);
        socket_.writeDatagram(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()), sim.host(), sim.port());
    }
    // The next datagram, or an invalid one after kWaitMs.
    QNetworkDatagram next()
    {
        // A datagram that is already queued is returned without waiting. The second of two replies
        // that came together would otherwise be missed, as no new arrival would announce it.
        while (!socket_.hasPendingDatagrams())
            if (!socket_.waitForReadyRead(kWaitMs)) return {};
        return socket_.receiveDatagram();
    }

private:
    QUdpSocket socket_;
};

// An invalid datagram has no data and gives an empty result, so the result of next() can be passed
// straight in and a lost reply shows up as a size of 0.
bm::Bytes bytesOf(const QNetworkDatagram& d)
{
    const QByteArray a = d.data();
    return bm::Bytes(a.begin(), a.end());
}

// The other end of the simulator's pseudo-terminal. It owns the descriptor; open() must be checked
// before write() or read().
class SerialClient {
public:
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_NONBLOCK
    // leaves the waiting to poll(), which has a time limit.
    explicit SerialClient(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        termios t{};
        // Raw mode turns off echo, line buffering and the translation of carriage returns and
        // newlines, each of which would alter or hold back binary frames.
        if (fd_ >= 0 && ::tcgetattr(fd_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~SerialClient()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    bool open() const { return fd_ >= 0; }
    // The frame must go out in a single write. ASSERT_EQ leaves only this function, so after a
    // failure the calling test runs on.
    void write(const bm::Bytes& b) { ASSERT_EQ(::write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
    // Reads until `n` bytes arrived (or kWaitMs passed).
    bm::Bytes read(std::size_t n)
    {
        bm::Bytes out;
        // A reply may arrive in pieces, and the time limit counts anew for each. On a timeout the
        // bytes so far are returned, and the caller's check judges the short result.
        while (out.size() < n) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, kWaitMs) <= 0) break;
            std::uint8_t buf[512];
            const ssize_t got = ::read(fd_, buf, sizeof buf);
            if (got > 0) out.insert(out.end(), buf, buf + got);
        }
        return out;
    }

private:
    int fd_;
};

// One group for each type under test, all in unit 1. The group numbers are repeated in the tests'
// requests and must be changed together with them.
const char* kTypes = R"(
[group 1.1]
type = 0
[group 1.2]
type = 1
[group 1.3]
type = 10
)";

}  // namespace

TEST(BattsimE2e, UdpRepliesComeFromItsEndpointInTheFormBattmonChecks)
{
    bmtest::TempRoot root;
    Battsim sim(kTypes);
    ASSERT_TRUE(sim.ready());
    EXPECT_EQ(sim.host(), QHostAddress("127.0.0.2"));
    UdpClient client;
    // Types 0 and 1 share their register addresses while type 10 has others, so each case carries
    // its own. The type also selects how the Check functions judge the reply.
    const struct {
        int group, type;
        int alarmAddr, testReg;
    } cases[] = {{1, 0, 456, 476}, {2, 1, 456, 476}, {3, 10, 1901, 1948}};
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        const std::string read = bm::readRequest(1, c.group, c.alarmAddr, 1);
        client.send(sim, read);
        const QNetworkDatagram r = client.next();
        ASSERT_TRUE(r.isValid());
        EXPECT_EQ(r.senderAddress(), sim.host());
        EXPECT_EQ(r.senderPort(), sim.port());
        EXPECT_TRUE(bm::CheckReadReply(bytesOf(r), read, c.type)) << bm::HexOfBytes(bytesOf(r));
        const std::string write = bm::writeRequest(1, c.group, c.testReg);
        client.send(sim, write);
        const QNetworkDatagram w = client.next();
        ASSERT_TRUE(w.isValid());
        EXPECT_TRUE(bm::CheckWriteEcho(bytesOf(w), write, c.type)) << bm::HexOfBytes(bytesOf(w));
    }
}

TEST(BattsimE2e, RegisterToolGetsElevenAndTwelveByteRepliesEndingIn7EE7)
{
    Battsim sim(kTypes);
    ASSERT_TRUE(sim.ready());
    UdpClient client;
    // 0x01DC is 476, the register used as testReg for type 0 above.
    client.send(sim, bm::readRequest(1, 1, 0x01DC, 1));
    const bm::Bytes r = bytesOf(client.next());
    // A plain reply for one register has 5 + 2 = 7 bytes. The UDP form is four longer, which puts
    // 7E E7 at indexes 9 and 10.
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r[9], 0x7E);
    EXPECT_EQ(r[10], 0xE7);
    client.send(sim, bm::writeRequest(1, 1, 0x01DC));
    const bm::Bytes w = bytesOf(client.next());
    ASSERT_EQ(w.size(), 12u);
    // The 8 bytes of the request come back unchanged, followed by the register address 01DC and 7E
    // E7: 8 + 2 + 2 = 12.
    EXPECT_EQ(bm::HexOfBytes(w), bm::writeRequest(1, 1, 0x01DC) + "01DC7EE7");
}

TEST(BattsimE2e, SerialLineAnswersPlainFramesAndSkipsGarbage)
{
    bmtest::TempRoot root;
    Battsim sim(kTypes);
    ASSERT_TRUE(sim.ready());
    ASSERT_FALSE(sim.pty().empty());
    SerialClient line(sim.pty());
    ASSERT_TRUE(line.open());
    const std::string read = bm::readRequest(1, 3, 3, 24);  // type 10: 24 cell voltages
    // Three stray bytes go out in the same write as the request, so the simulator has to find the
    // frame's start in the middle of its input.
    bm::Bytes withGarbage{0x00, 0x7E, 0xE7};
    const bm::Bytes req = bm::textToBytes(read);
    withGarbage.insert(withGarbage.end(), req.begin(), req.end());
    line.write(withGarbage);
    // 24 registers of two bytes make 48, and 5 bytes frame them. The four extra bytes of the UDP
    // form are absent on this line.
    const bm::Bytes reply = line.read(5 + 48);
    EXPECT_TRUE(bm::CheckPlainReadReply(reply, read)) << bm::HexOfBytes(reply);
    const std::string write = bm::writeRequest(1, 1, 478);
    line.write(bm::textToBytes(write));
    // The plain echo is as long as the request, 8 bytes. The read reply was taken out above, so
    // the echo starts at the first byte read here.
    const bm::Bytes echo = line.read(8);
    EXPECT_TRUE(bm::CheckPlainWriteEcho(echo, write)) << bm::HexOfBytes(echo);
}

TEST(BattsimE2e, EveryFaultIsVisibleOnTheWire)
{
    // Group 1.2 has no fault and serves as the prompt neighbour against which silence and delay
    // are measured.
    Battsim sim(R"(
[group 1.1]
fault = silent
[group 1.2]
[group 1.3]
fault = delay:400
[group 1.4]
fault = wrongport
[group 2.1]
fault = duplicate
[group 2.2]
fault = short
[group 2.3]
fault = badcrc:2
)");
    ASSERT_TRUE(sim.ready());
    UdpClient client;
    auto read = [](int unit, int group) { return bm::readRequest(unit, group, 456, 1); };
    // The first byte carries the unit in its high half and the group in its low half: 0x12 is
    // group 1.2. The cast avoids a negative value where char is signed, and -1 stands for no
    // reply.
    auto slave = [](const QNetworkDatagram& d) { return d.isValid() ? static_cast<int>(static_cast<std::uint8_t>(d.data()[0])) : -1; };

    // Silent: the next reply that arrives is the neighbour's.
    client.send(sim, read(1, 1));
    // Sent without waiting for the first, so silence is shown by order and not by sitting out
    // kWaitMs. A late reply from 1.1 would upset the checks that follow.
    client.send(sim, read(1, 2));
    EXPECT_EQ(slave(client.next()), 0x12);

    // Delay: a later request to a prompt group overtakes it.
    client.send(sim, read(1, 3));
    client.send(sim, read(1, 2));
    EXPECT_EQ(slave(client.next()), 0x12);
    // This also takes the delayed reply out of the socket before the next fault is tried.
    EXPECT_EQ(slave(client.next()), 0x13);

    // Wrong port: same address, another port; battmon's filter drops it.
    client.send(sim, read(1, 4));
    const QNetworkDatagram other = client.next();
    ASSERT_TRUE(other.isValid());
    EXPECT_EQ(other.senderAddress(), sim.host());
    EXPECT_NE(other.senderPort(), sim.port());
    EXPECT_TRUE(bm::CheckReadReply(bytesOf(other), read(1, 4), 0));

    // Duplicate: the same reply twice.
    client.send(sim, read(2, 1));
    const bm::Bytes first = bytesOf(client.next());
    const bm::Bytes second = bytesOf(client.next());
    EXPECT_TRUE(bm::CheckReadReply(first, read(2, 1), 0));
    EXPECT_EQ(first, second);

    // Short: three bytes missing, rejected.
    client.send(sim, read(2, 2));
    const bm::Bytes cut = bytesOf(client.next());
    // The full reply has 11 bytes, and 11 - 3 = 8.
    EXPECT_EQ(cut.size(), 8u);
    EXPECT_FALSE(bm::CheckReadReply(cut, read(2, 2), 0));

    // Bad CRC on every second reply.
    client.send(sim, read(2, 3));
    // With badcrc:2 the first reply is good and the second bad, so these must be the first two
    // requests to this group.
    EXPECT_TRUE(bm::CheckReadReply(bytesOf(client.next()), read(2, 3), 0));
    client.send(sim, read(2, 3));
    EXPECT_FALSE(bm::CheckReadReply(bytesOf(client.next()), read(2, 3), 0));
}

TEST(BattsimE2e, SigtermStopsItCleanly)
{
    Battsim sim("[group 1.1]\n");
    ASSERT_TRUE(sim.ready());
    ::kill(static_cast<pid_t>(sim.process().processId()), SIGTERM);
    ASSERT_TRUE(sim.process().waitForFinished(kWaitMs));
    // NormalExit means the program ended by itself after the signal; a process killed by SIGTERM
    // would be reported as CrashExit.
    EXPECT_EQ(sim.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.process().exitCode(), 0);
}

TEST(BattsimE2e, BadScenarioExitsWith2AndNamesTheLine)
{
    Battsim sim("[group 1.1]\ntype = 4\n");
    EXPECT_FALSE(sim.ready());
    // The constructor may return before or after the child's exit has been noticed.
    // waitForFinished() returns false for a process that is no longer running, hence the check
    // first.
    if (sim.process().state() != QProcess::NotRunning) {
        ASSERT_TRUE(sim.process().waitForFinished(kWaitMs));
    }
    EXPECT_EQ(sim.process().exitCode(), 2);
    const std::string err = sim.process().readAllStandardError().toStdString();
    EXPECT_NE(err.find("line 2: type: 4 is not an equipment type"), std::string::npos) << err;
}

TEST(BattsimE2e, SecondBattsimOnTheSameEndpointIsRefused)
{
    Battsim first("[group 1.1]\n", {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(first.ready());
    // The first instance got its port from the system; the second asks for that very port.
    const QString taken = "127.0.0.2:" + QString::number(first.port());
    Battsim second("[group 1.1]\n", {"--udp", taken});
    EXPECT_FALSE(second.ready());
    if (second.process().state() != QProcess::NotRunning) {
        ASSERT_TRUE(second.process().waitForFinished(kWaitMs));
    }
    // A refused endpoint gives 1, a bad scenario or bad arguments 2.
    EXPECT_EQ(second.process().exitCode(), 1);
    EXPECT_NE(second.process().readAllStandardError().toStdString().find("already bound"), std::string::npos);
    // Another address on the same port number is fine, as battmon's 0.0.0.0 would be.
    Battsim third("[group 1.1]\n", {"--udp", "127.0.0.3:" + QString::number(first.port())});
    EXPECT_TRUE(third.ready());
}

// The clock of --step-clock moves only on "advance SECONDS"; the answer comes once it has moved, so
// the next request sees the record that fell due.
TEST(BattsimE2e, SteppedClockMovesOnlyOnAdvanceAndAnswersWithTheClock)
{
    Battsim sim("[station]\nclock = 2024-12-15 10:45:07\n[group 1.1]\ntype = 0\n",
                {"--udp", "127.0.0.2:0", "--step-clock"});
    ASSERT_TRUE(sim.ready());
    const bm::TLogArea vi = bm::profileOf(0)->GroupVILog;
    UdpClient client;
    const auto headStart = [&] {
        // Two registers are read from HeadAddr, of which only the first, the ring's start address,
        // is used.
        const std::string read = bm::readRequest(1, 1, vi.HeadAddr, 2);
        client.send(sim, read);
        const bm::Bytes r = bytesOf(client.next());
        EXPECT_TRUE(bm::CheckReadReply(r, read, 0)) << bm::HexOfBytes(r);
        // The first register lies in bytes 3 and 4, high byte first. A reply too short to hold it
        // gives -1.
        return r.size() > 4 ? r.at(3) << 8 | r.at(4) : -1;
    };
    // Sends text to the child's standard input and returns the next line of its standard output,
    // or an empty string after kWaitMs.
    const auto answer = [&](const char* line) {
        sim.process().write(line);
        while (!sim.process().canReadLine())
            if (!sim.process().waitForReadyRead(kWaitMs)) return std::string();
        return QString::fromUtf8(sim.process().readLine()).trimmed().toStdString();
    };
    const int atStart = headStart();
    // Also stops the test when the read failed and headStart() gave -1.
    ASSERT_GE(atStart, vi.base());
    // 10:45:07 plus 292 seconds is 10:49:59, one second before the next record is due.
    EXPECT_EQ(answer("advance 292\n"), "clock 2024-12-15 10:49:59");
    EXPECT_EQ(headStart(), atStart);
    // The bad line is answered on standard error only, so the next line of standard output belongs
    // to the advance.
    EXPECT_EQ(answer("bogus\nadvance 1\n"), "clock 2024-12-15 10:50:00");
    EXPECT_EQ(headStart(), atStart + vi.RecLen) << "the full ring dropped its oldest record";
    std::string err;
    QElapsedTimer waited;
    waited.start();
    // Standard error is a separate channel and may lag behind the answer, or come in pieces. It is
    // gathered in steps of 50 ms until the word appears or the time is up.
    while (err.find("bogus") == std::string::npos && waited.elapsed() < kWaitMs) {
        sim.process().waitForReadyRead(50);
        err += sim.process().readAllStandardError().toStdString();
    }
    EXPECT_NE(err.find("battsim: standard input: not \"advance SECONDS\": bogus"), std::string::npos) << err;
}

TEST(BattsimE2e, SteppedClockAndTimeScaleExcludeEachOther)
{
    Battsim sim("[group 1.1]\n", {"--udp", "127.0.0.2:0", "--step-clock", "--time-scale", "10"});
    EXPECT_FALSE(sim.ready());
    if (sim.process().state() != QProcess::NotRunning) {
        ASSERT_TRUE(sim.process().waitForFinished(kWaitMs));
    }
    // The same exit code as for a bad scenario: the combination is refused before "ready" is
    // printed.
    EXPECT_EQ(sim.process().exitCode(), 2);
}
