// A full 720-record group voltage/current log of battsim walked through the exchange cycle, over
// loopback UDP and over a pseudo-terminal, against its pacing floor: what the protocol itself
// makes the walk wait. Every request is armed 50 ms after the previous reply; a serial request
// waits 30 ms more before it is written, and on a serial line of B baud the request and its reply
// take 11 bits a byte (battsim --baud paces the pseudo-terminal so). The ratio shows what the
// engine, the driver and the link add; cpu_us_per_request is the client's own CPU time (battsim
// runs in a process of its own), wake_floor_us_per_request what the machine charges for merely
// sleeping and waking as often, bare_client_us_per_request what a client of bare system calls pays
// for the same waits and exchanges.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>
#include <fstream>
#include <variant>

#include "protocol/ExchangeDriver.h"
#include "protocol/Frames.h"
#include "protocol/LogReader.h"
#include "protocol/QtDeviceLink.h"
#include "protocol/uConst.h"

namespace {

// User and system CPU time of this process (the client; battsim is a process of its own).
struct Cpu {
    double user = 0;
    double sys = 0;
    static Cpu now()
    {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
        return {s(u.ru_utime), s(u.ru_stime)};
    }
};

// What sleeping through one request's waits costs this machine by itself: a loop that sleeps as
// long and wakes as often as the walk does per request (the arm delay, the write wait, each part
// of the reply), with nothing else to do. A few microseconds on an idle machine; on a loaded or
// virtualised one a wake after a long sleep can cost a hundred, which no client code can save.
double wakeFloorUs(const std::vector<int>& sleepsMs)
{
    constexpr int kRounds = 40;
    const Cpu c0 = Cpu::now();
    for (int r = 0; r < kRounds; ++r)
        for (int ms : sleepsMs) ::poll(nullptr, 0, ms);
    const Cpu c1 = Cpu::now();
    return ((c1.user - c0.user) + (c1.sys - c0.sys)) / kRounds * 1e6;
}

// A client of bare system calls that does per request what the walk does: the same sleeps, a
// flush of early input (serial), the request, the reply read as it comes, against the same
// battsim. What it costs is what any client pays on this machine for the walk's waits; the
// rest of the walk's figure is what Qt, the engine and the link add.
double bareClientUs(const std::string& endpoint, bool serial, const std::vector<int>& waitsMs, int addr)
{
    constexpr int kRequests = 100, kCount = 5;
    const bm::Bytes request = bm::textToBytes(bm::readRequest(1, 1, addr, kCount));
    const std::size_t replySize = 5 + 2 * kCount;
    int fd = -1;
    sockaddr_in peer{};
    if (serial) {
        fd = ::open(endpoint.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return 0;
        termios t{};
        if (::tcgetattr(fd, &t) != 0) {
            ::close(fd);
            return 0;
        }
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    } else {
        const auto colon = endpoint.rfind(':');
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<std::uint16_t>(std::stoi(endpoint.substr(colon + 1))));
        ::inet_pton(AF_INET, endpoint.substr(0, colon).c_str(), &peer.sin_addr);
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        if (fd < 0) return 0;
    }
    std::uint8_t buf[512];
    int answered = 0;
    const Cpu c0 = Cpu::now();
    for (int i = 0; i < kRequests; ++i) {
        pollfd p{fd, POLLIN, 0};
        for (int ms : waitsMs) ::poll(&p, 1, ms);
        if (serial) {
            ::tcflush(fd, TCIFLUSH);
            if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) break;
        } else if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) < 0) {
            break;
        }
        std::size_t got = 0;
        while (got < replySize && ::poll(&p, 1, 1000) > 0) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got >= replySize) ++answered;
    }
    const Cpu c1 = Cpu::now();
    ::close(fd);
    if (answered < kRequests) return 0;
    return ((c1.user - c0.user) + (c1.sys - c0.sys)) / kRequests * 1e6;
}

QCoreApplication& theApp()
{
    static int argc = 1;
    static char name[] = "bench_exchange";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

// battsim with its default groups (type 0, full group V/I logs).
struct Battsim {
    QProcess proc;
    std::string endpoint;  // "HOST:PORT", or the pseudo-terminal's path
    explicit Battsim(const QStringList& args)
    {
        theApp();
        proc.start(QCoreApplication::applicationDirPath() + "/battsim", args);
        while (proc.waitForReadyRead(10000)) {
            while (proc.canReadLine()) {
                const std::string line = proc.readLine().trimmed().toStdString();
                if (line.rfind("udp ", 0) == 0) endpoint = line.substr(4);
                if (line.rfind("serial ", 0) == 0) endpoint = line.substr(7);
                if (line == "ready") return;
            }
        }
    }
    ~Battsim()
    {
        proc.terminate();
        if (!proc.waitForFinished(5000)) proc.kill();
    }
};

// Which of the protocol's waits a walk keeps. None: each request sent as soon as the previous reply
// is in, as a client without pacing reads; what is left is the client's own work per request and
// one short wake. ArmDelay: the 50 ms between a reply and the next request but no serial write
// wait, the pacing of a plain Modbus client that sleeps between requests.
enum class Waits { Protocol, None, ArmDelay };

// Walks the log once and reports it against the floor. baud 0: no line time (UDP, or an unpaced
// pseudo-terminal).
void Walk(benchmark::State& state, const std::string& endpoint, const bm::LinkTarget& target, int baud, Waits waits = Waits::Protocol)
{
    const bool noWaits = waits == Waits::None;
    const bool serial = bm::isSerialLink(target);
    QCoreApplication& app = theApp();
    const bm::TLogArea area = bm::profileOf(0)->GroupVILog;
    bm::ExchangeOptions options = bm::ExchangeOptionsFor(bm::ExchangeWindow::GroupVolCurrentHistory);
    if (noWaits) options.newRequestDelayMs = options.udpSendWaitMs = 0;
    if (waits != Waits::Protocol) options.serialWriteWaitMs = 0;
    std::vector<int> waitsMs{options.newRequestDelayMs, serial ? options.serialWriteWaitMs : options.udpSendWaitMs};
    std::erase(waitsMs, 0);
    // The waits, then the reply: at once (UDP, an unpaced line) or in the two FIFO bursts of a
    // paced line.
    std::vector<int> sleeps = waitsMs;
    sleeps.push_back(1);
    if (baud > 0) sleeps.push_back(1);
    const double wakeFloor = noWaits ? 0.0 : wakeFloorUs(sleeps);
    // Summed over the iterations: a walk without waits lasts some 50 ms, too short to be read alone.
    int allRequests = 0;
    double allUser = 0, allSys = 0;
    for (auto _ : state) {
        bm::QtDeviceLink link;
        bm::ExchangeDriver driver(options, target, link);
        bm::LogWalk walk(area, std::nullopt);
        bm::LogReader reader(driver, walk);
        int requests = 0;
        std::size_t lineBytes = 0;
        std::optional<bm::LogReader::Result> result;
        QObject::connect(&reader, &bm::LogReader::acted, [&](const bm::Action& a) {
            if (auto* tx = std::get_if<bm::act::Transmit>(&a)) {
                ++requests;
                lineBytes += tx->bytes.size();
            } else if (auto* good = std::get_if<bm::act::GoodReply>(&a)) {
                lineBytes += good->reply.size();
            }
        });
        QObject::connect(&reader, &bm::LogReader::finished, [&](bm::LogReader::Result r) {
            result = r;
            app.quit();
        });
        const auto wall0 = std::chrono::steady_clock::now();
        const Cpu cpu0 = Cpu::now();
        reader.start();
        app.exec();
        const Cpu cpu1 = Cpu::now();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        if (result != bm::LogReader::Result::Complete || walk.RecWords.size() != 720) {
            state.SkipWithError("the walk did not complete with 720 records");
            return;
        }
        state.SetIterationTime(wall);
        const int waitMs = options.newRequestDelayMs + (serial ? options.serialWriteWaitMs : options.udpSendWaitMs);
        const double lineS = baud > 0 ? static_cast<double>(lineBytes) * 11.0 / baud : 0.0;
        const double floor = requests * waitMs * 1e-3 + lineS;
        state.counters["requests"] = requests;
        state.counters["wall_s"] = wall;
        if (floor > 0) {
            state.counters["floor_s"] = floor;
            state.counters["ratio"] = wall / floor;
        }
        allRequests += requests;
        allUser += cpu1.user - cpu0.user;
        allSys += cpu1.sys - cpu0.sys;
    }
    if (allRequests == 0) return;
    state.counters["cpu_us_per_request"] = (allUser + allSys) / allRequests * 1e6;
    state.counters["user_us_per_request"] = allUser / allRequests * 1e6;
    state.counters["sys_us_per_request"] = allSys / allRequests * 1e6;
    if (wakeFloor > 0) state.counters["wake_floor_us_per_request"] = wakeFloor;
    if (noWaits) return;
    if (const double bare = bareClientUs(endpoint, serial, waitsMs, area.base()); bare > 0)
        state.counters["bare_client_us_per_request"] = bare;
}

void BM_GroupVoltageCurrentLogWalk(benchmark::State& state)
{
    Battsim sim({"--udp", "127.0.0.2:0"});
    if (sim.endpoint.empty()) {
        state.SkipWithError("battsim did not start");
        return;
    }
    const auto colon = sim.endpoint.rfind(':');
    Walk(state, sim.endpoint, {sim.endpoint.substr(0, colon), std::stoi(sim.endpoint.substr(colon + 1)), 9600, 0, 1, 1}, 0);
}
BENCHMARK(BM_GroupVoltageCurrentLogWalk)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_GroupVoltageCurrentLogWalkNoWaits(benchmark::State& state)
{
    Battsim sim({"--udp", "127.0.0.2:0"});
    if (sim.endpoint.empty()) {
        state.SkipWithError("battsim did not start");
        return;
    }
    const auto colon = sim.endpoint.rfind(':');
    Walk(state, sim.endpoint, {sim.endpoint.substr(0, colon), std::stoi(sim.endpoint.substr(colon + 1)), 9600, 0, 1, 1}, 0, Waits::None);
}
BENCHMARK(BM_GroupVoltageCurrentLogWalkNoWaits)->Iterations(10)->UseManualTime()->Unit(benchmark::kSecond);

// Over a pseudo-terminal paced at the given speed (0: unpaced, the bytes arrive at once).
void serialWalk(benchmark::State& state, int baud, Waits waits)
{
    QStringList args{"--serial"};
    if (baud > 0) args << "--baud" << QString::number(baud);
    Battsim sim(args);
    QTemporaryDir root;
    if (sim.endpoint.empty() || !root.isValid()) {
        state.SkipWithError("battsim did not start");
        return;
    }
    std::ofstream(root.filePath("SerialPorts.ini").toStdString()) << "[SerialPorts]\r\nCOM3=" << sim.endpoint << "\r\n";
    qputenv("BATTMON_HOME", root.path().toUtf8());
    Walk(state, sim.endpoint, {"COM3", 0, baud > 0 ? baud : 9600, 0, 1, 1}, baud, waits);
    qunsetenv("BATTMON_HOME");
}

// nowaits 1: without the protocol's waits.
void BM_GroupVoltageCurrentLogWalkSerial(benchmark::State& state)
{
    serialWalk(state, static_cast<int>(state.range(0)), state.range(1) != 0 ? Waits::None : Waits::Protocol);
}
BENCHMARK(BM_GroupVoltageCurrentLogWalkSerial)
    ->ArgNames({"baud", "nowaits"})
    ->Args({0, 0})
    ->Args({9600, 0})
    ->Args({115200, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_GroupVoltageCurrentLogWalkSerial)
    ->ArgNames({"baud", "nowaits"})
    ->Args({0, 1})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The 50 ms between a reply and the next request without the 30 ms before each serial write:
// paced as a plain Modbus client that sleeps between requests, to set the framing beside one.
void BM_GroupVoltageCurrentLogWalkSerialArmDelayOnly(benchmark::State& state)
{
    serialWalk(state, static_cast<int>(state.range(0)), Waits::ArmDelay);
}
BENCHMARK(BM_GroupVoltageCurrentLogWalkSerialArmDelayOnly)
    ->ArgName("baud")
    ->Arg(115200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
