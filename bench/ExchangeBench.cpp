// A full 720-record group voltage/current log of battsim walked through the exchange cycle, over
// loopback UDP and over a pseudo-terminal, against its pacing floor: what the protocol itself
// makes the walk wait. Every request is armed 50 ms after the previous reply; a serial request
// waits 30 ms more before it is written, and on a serial line of B baud the request and its reply
// take 11 bits a byte (battsim --baud paces the pseudo-terminal so). The ratio shows what the
// engine, the driver and the link add; cpu_us_per_request is the client's own CPU time (battsim
// runs in a process of its own), wake_floor_us_per_request what the machine charges for merely
// sleeping and waking as often.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <poll.h>
#include <sys/resource.h>
#include <vector>
#include <fstream>
#include <variant>

#include "protocol/ExchangeDriver.h"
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
double WakeFloorUs(const std::vector<int>& sleepsMs)
{
    constexpr int kRounds = 40;
    const Cpu c0 = Cpu::now();
    for (int r = 0; r < kRounds; ++r)
        for (int ms : sleepsMs) ::poll(nullptr, 0, ms);
    const Cpu c1 = Cpu::now();
    return ((c1.user - c0.user) + (c1.sys - c0.sys)) / kRounds * 1e6;
}

QCoreApplication& App()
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
        App();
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

// Walks the log once and reports it against the floor. baud 0: no line time (UDP, or an unpaced
// pseudo-terminal). noWaits: the walk without the protocol's arm delay and write wait, each
// request sent as soon as the previous reply is in, as a client without pacing (libmodbus) reads:
// what is left is the client's own work per request and one short wake.
void Walk(benchmark::State& state, const bm::LinkTarget& target, int baud, bool noWaits = false)
{
    const bool serial = bm::IsSerialLink(target);
    QCoreApplication& app = App();
    const bm::TLogArea area = bm::ProfileOf(0)->GroupVILog;
    bm::ExchangeOptions options = bm::ExchangeOptionsFor(bm::ExchangeWindow::GroupVolCurrentHistory);
    if (noWaits) options.newRequestDelayMs = options.serialWriteWaitMs = options.udpSendWaitMs = 0;
    // The arm delay, the serial write wait, then the reply: at once (UDP, an unpaced line) or in
    // the two FIFO bursts of a paced line.
    std::vector<int> sleeps = serial ? std::vector<int>{50, 30, 1} : std::vector<int>{50, 1};
    if (baud > 0) sleeps.push_back(1);
    const double wakeFloor = noWaits ? 0.0 : WakeFloorUs(sleeps);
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
        reader.onAction = [&](const bm::Action& a) {
            if (auto* tx = std::get_if<bm::act::Transmit>(&a)) {
                ++requests;
                lineBytes += tx->bytes.size();
            } else if (auto* good = std::get_if<bm::act::GoodReply>(&a)) {
                lineBytes += good->reply.size();
            }
        };
        reader.onFinished = [&](bm::LogReader::Result r) {
            result = r;
            app.quit();
        };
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
}

void BM_GroupVoltageCurrentLogWalk(benchmark::State& state)
{
    Battsim sim({"--udp", "127.0.0.2:0"});
    if (sim.endpoint.empty()) {
        state.SkipWithError("battsim did not start");
        return;
    }
    const auto colon = sim.endpoint.rfind(':');
    Walk(state, {sim.endpoint.substr(0, colon), std::stoi(sim.endpoint.substr(colon + 1)), 9600, 0, 1, 1}, 0);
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
    Walk(state, {sim.endpoint.substr(0, colon), std::stoi(sim.endpoint.substr(colon + 1)), 9600, 0, 1, 1}, 0, true);
}
BENCHMARK(BM_GroupVoltageCurrentLogWalkNoWaits)->Iterations(10)->UseManualTime()->Unit(benchmark::kSecond);

// Over a pseudo-terminal paced at the given speed (0: unpaced, the bytes arrive at once); nowaits 1:
// without the protocol's waits.
void BM_GroupVoltageCurrentLogWalkSerial(benchmark::State& state)
{
    const int baud = static_cast<int>(state.range(0));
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
    Walk(state, {"COM3", 0, baud > 0 ? baud : 9600, 0, 1, 1}, baud, state.range(1) != 0);
    qunsetenv("BATTMON_HOME");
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

}  // namespace
