// A full 720-record group voltage/current log of battsim walked through the exchange cycle, over
// loopback UDP and over a pseudo-terminal, against its pacing floor: what the protocol itself
// makes the walk wait. Every request is armed 50 ms after the previous reply; a serial request
// waits 30 ms more before it is written, and on a serial line of B baud the request and its reply
// take 11 bits a byte (battsim --baud paces the pseudo-terminal so). The ratio shows what the
// engine, the driver and the link add; cpu_us_per_request is the client's own CPU time (battsim
// runs in a process of its own).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <ctime>
#include <fstream>
#include <variant>

#include "protocol/ExchangeDriver.h"
#include "protocol/LogReader.h"
#include "protocol/QtDeviceLink.h"
#include "protocol/uConst.h"

namespace {

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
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
// pseudo-terminal).
void Walk(benchmark::State& state, const bm::LinkTarget& target, int baud)
{
    QCoreApplication& app = App();
    const bm::TLogArea area = bm::ProfileOf(0)->GroupVILog;
    const bm::ExchangeOptions options = bm::ExchangeOptionsFor(bm::ExchangeWindow::GroupVolCurrentHistory);
    const bool serial = bm::IsSerialLink(target);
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
        const double cpu0 = ProcessCpuSeconds();
        reader.start();
        app.exec();
        const double cpu = ProcessCpuSeconds() - cpu0;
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
        state.counters["floor_s"] = floor;
        state.counters["wall_s"] = wall;
        state.counters["ratio"] = wall / floor;
        state.counters["cpu_us_per_request"] = cpu / requests * 1e6;
    }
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

// Over a pseudo-terminal paced at the given speed (0: unpaced, the bytes arrive at once).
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
    Walk(state, {"COM3", 0, baud > 0 ? baud : 9600, 0, 1, 1}, baud);
    qunsetenv("BATTMON_HOME");
}
BENCHMARK(BM_GroupVoltageCurrentLogWalkSerial)
    ->ArgName("baud")
    ->Arg(0)
    ->Arg(9600)
    ->Arg(115200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
