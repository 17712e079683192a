// A full 720-record group voltage/current log of battsim walked over loopback UDP, against its
// pacing floor: every request is armed 50 ms after the previous reply, so 721 requests cannot take
// less than 721 x 50 ms. The ratio shows what the engine, the driver and the link add; the CPU time
// per request is the client's own cost.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <ctime>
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

// battsim on a free port of 127.0.0.2, with its default groups (type 0, full group V/I logs).
struct Battsim {
    QProcess proc;
    std::string endpoint;
    Battsim()
    {
        proc.start(QCoreApplication::applicationDirPath() + "/battsim", {"--udp", "127.0.0.2:0"});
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

void BM_GroupVoltageCurrentLogWalk(benchmark::State& state)
{
    QCoreApplication& app = App();
    Battsim sim;
    if (sim.endpoint.empty()) {
        state.SkipWithError("battsim did not start");
        return;
    }
    const auto colon = sim.endpoint.rfind(':');
    const bm::LinkTarget target{sim.endpoint.substr(0, colon), std::stoi(sim.endpoint.substr(colon + 1)), 9600, 0, 1, 1};
    const bm::TLogArea area = bm::ProfileOf(0)->GroupVILog;

    for (auto _ : state) {
        bm::QtDeviceLink link;
        bm::ExchangeDriver driver(bm::ExchangeOptionsFor(bm::ExchangeWindow::GroupVolCurrentHistory), target, link);
        bm::LogWalk walk(area, std::nullopt);
        bm::LogReader reader(driver, walk);
        int requests = 0;
        std::optional<bm::LogReader::Result> result;
        reader.onAction = [&](const bm::Action& a) { requests += std::holds_alternative<bm::act::Transmit>(a); };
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
        const double floor = requests * 0.050;
        state.counters["requests"] = requests;
        state.counters["floor_s"] = floor;
        state.counters["wall_s"] = wall;
        state.counters["ratio"] = wall / floor;
        state.counters["cpu_us_per_request"] = cpu / requests * 1e6;
    }
}
BENCHMARK(BM_GroupVoltageCurrentLogWalk)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
