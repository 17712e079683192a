// One real-time reading of a 300-cell type-10 group of battsim over loopback UDP, against its
// pacing floor: every request is armed 50 ms after the previous reply, so a reading of R requests
// cannot take less than R x 50 ms. The ratio shows what the chain, the driver and the link add.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <ctime>
#include <variant>

#include "protocol/ExchangeDriver.h"
#include "protocol/QtDeviceLink.h"
#include "realtime/RealtimeReader.h"

namespace {

// CPU time, user and system, of all threads of this process. battsim runs as a child process, so
// its work is not in the figure. Only the difference between two calls is meaningful.
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Qt keeps references to argc and argv for as long as the application object lives, hence the
// statics. An instance that already exists is used as it is, and `app` then stays null.
QCoreApplication& theApp()
{
    static int argc = 1;
    static char name[] = "bench_realtime";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

constexpr int kCells = 300, kTemps = 300, kTieBars = 299, kRCaps = 300;

// battsim on a free port of 127.0.0.2 with one type-10 group of 300 cells.
struct Battsim {
    // Declared before `proc`, so it is destroyed after it: the scenario file outlasts the process
    // that was given it.
    QTemporaryDir dir;
    QProcess proc;
    // Stays empty if the scenario cannot be written or no "udp " line arrives; the benchmark tests
    // this to detect a failed start.
    std::string endpoint;
    Battsim()
    {
        const QString scenario = dir.filePath("realtime.ini");
        QFile f(scenario);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write(QString("[station]\nclock = 2024-12-15 10:45:07\n[group 1.1]\ntype = 10\ncells = %1\ntemps = %2\n"
                        "tiebars = %3\nrcaps = %4\n")
                    .arg(kCells).arg(kTemps).arg(kTieBars).arg(kRCaps).toUtf8());
        f.close();
        // Port 0 lets the system pick a free port, so the real one has to be read from the output.
        proc.start(QCoreApplication::applicationDirPath() + "/battsim", {"--scenario", scenario, "--udp", "127.0.0.2:0"});
        // The 10 s limit applies to each wait for new output, not to the whole start.
        while (proc.waitForReadyRead(10000)) {
            while (proc.canReadLine()) {
                const std::string line = proc.readLine().trimmed().toStdString();
                if (line.rfind("udp ", 0) == 0) endpoint = line.substr(4);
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

void BM_Type10Reading300Cells(benchmark::State& state)
{
    // Must come before Battsim, whose constructor asks Qt for the application's directory.
    QCoreApplication& app = theApp();
    Battsim sim;
    if (sim.endpoint.empty()) {
        state.SkipWithError("battsim did not start");
        return;
    }
    const auto colon = sim.endpoint.rfind(':');
    const bm::LinkTarget target{sim.endpoint.substr(0, colon), std::stoi(sim.endpoint.substr(colon + 1)), 9600, 10, 1, 1};
    const bm::TRegProfile profile = *bm::profileOf(10);
    const bm::RealtimeCounts counts = bm::realtimeCountsFor(10, kCells, kTieBars, kTemps, kRCaps, profile);

    for (auto _ : state) {
        bm::QtDeviceLink link;
        bm::ExchangeDriver driver(bm::ExchangeOptionsFor(bm::ExchangeWindow::InfoMonitor), target, link);
        bm::RealtimeChain chain(profile, 10, counts);
        bm::RealtimeReader reader(driver, chain);
        int requests = 0;
        std::optional<bm::RealtimeReader::Result> result;
        // Only Transmit actions add 1; the count is the R of the pacing floor.
        QObject::connect(&reader, &bm::RealtimeReader::acted, [&](const bm::Action& a) { requests += std::holds_alternative<bm::act::Transmit>(a); });
        QObject::connect(&reader, &bm::RealtimeReader::finished, [&](bm::RealtimeReader::Result r) {
            result = r;
            app.quit();
        });
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = processCpuSeconds();
        reader.start();
        app.exec();
        const double cpu = processCpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        // A `result` that was never set also compares unequal to Complete, so leaving the event
        // loop without a finish counts as a failure.
        if (result != bm::RealtimeReader::Result::Complete || chain.reading().cellVoltages.size() != kCells) {
            state.SkipWithError("the reading did not complete with 300 cells");
            return;
        }
        state.SetIterationTime(wall);
        // For example, 40 requests give a floor of 2.0 s, and a wall time of 2.2 s then gives a
        // ratio of 1.1.
        const double floor = requests * 0.050;
        state.counters["requests"] = requests;
        state.counters["trend"] = static_cast<double>(chain.reading().trend.size());
        state.counters["floor_s"] = floor;
        state.counters["wall_s"] = wall;
        state.counters["ratio"] = wall / floor;
        state.counters["cpu_us_per_request"] = cpu / requests * 1e6;
    }
}
// With manual time the reported figure is the one given to SetIterationTime, so building the link,
// driver and chain is left out.
BENCHMARK(BM_Type10Reading300Cells)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
