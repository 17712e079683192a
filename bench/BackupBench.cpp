// A device backup of battsim over loopback UDP against its pacing floor: each of the 486 requests
// is armed 50 ms after the previous reply, so the backup cannot take less than 486 x 50 ms. Then
// the backup window (offscreen) runs the same backup while a 5 ms heartbeat on the UI thread
// measures the longest time the thread was away: the reading, the gauge and the file written and
// copied on a worker. max_stall_ms is the longest wall-clock gap between two beats (on a loaded
// machine the scheduler's share of it can be large); max_busy_ms is the most CPU time the UI thread
// itself spent between two beats, which is what the window's own work blocks it for.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QProgressBar>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <variant>

#include "backup/DeviceBackupRun.h"
#include "backup/UBackUpResume.h"
#include "platform/Dialogs.h"
#include "protocol/ExchangeDriver.h"
#include "protocol/QtDeviceLink.h"

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

QApplication& theApp()
{
    static int argc = 1;
    static char name[] = "bench_backup";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
    return *qApp;
}

// battsim on a free port of 127.0.0.2 with unit 1, group 2 of type 0.
struct Battsim {
    QTemporaryDir dir;
    QProcess proc;
    std::string endpoint;
    Battsim()
    {
        const QString scenario = dir.filePath("backup.ini");
        QFile f(scenario);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write("[station]\nclock = 2024-12-15 10:45:07\n[group 1.2]\ntype = 0\n");
        f.close();
        proc.start(QCoreApplication::applicationDirPath() + "/battsim", {"--scenario", scenario, "--udp", "127.0.0.2:0"});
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
    bm::LinkTarget target() const
    {
        const auto colon = endpoint.rfind(':');
        return {endpoint.substr(0, colon), std::stoi(endpoint.substr(colon + 1)), 9600, 0, 1, 2};
    }
};

void BM_DeviceBackup486Blocks(benchmark::State& state)
{
    QApplication& app = theApp();
    Battsim sim;
    if (sim.endpoint.empty()) {
        state.SkipWithError("battsim did not start");
        return;
    }
    for (auto _ : state) {
        bm::QtDeviceLink link;
        bm::ExchangeDriver driver(bm::deviceBackupOptions(), sim.target(), link);
        bm::DeviceBackup backup(sim.target());
        bm::DeviceBackupRun run(driver, backup);
        int requests = 0;
        std::optional<bm::DeviceBackupRun::Result> result;
        QObject::connect(&run, &bm::DeviceBackupRun::acted, [&](const bm::Action& a) { requests += std::holds_alternative<bm::act::Transmit>(a); });
        QObject::connect(&run, &bm::DeviceBackupRun::finished, [&](bm::DeviceBackupRun::Result r) {
            result = r;
            app.quit();
        });
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = processCpuSeconds();
        run.start();
        app.exec();
        const double cpu = processCpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        if (result != bm::DeviceBackupRun::Result::Complete) {
            state.SkipWithError("the backup did not complete");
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
BENCHMARK(BM_DeviceBackup486Blocks)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Boxes are answered at once: the bench measures the thread, not a person.
class SilentDialogs final : public bm::Dialogs {
public:
    bm::DlgResult message(const std::string&, const std::string&, bm::DlgIcon, bm::DlgButtons) override
    {
        return bm::DlgResult::Ok;
    }
    std::optional<std::string> input(const std::string&, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
};

void BM_BackupWindowUiThreadStall(benchmark::State& state)
{
    QApplication& app = theApp();
    Battsim sim;
    if (sim.endpoint.empty()) {
        state.SkipWithError("battsim did not start");
        return;
    }
    QTemporaryDir root;
    qputenv("BATTMON_HOME", root.path().toUtf8());
    std::filesystem::create_directories(root.path().toStdString() + "/out");
    SilentDialogs silent;
    bm::Dialogs* previous = bm::setDialogs(&silent);
    for (auto _ : state) {
        bm::TBatGroupRecord g;
        const bm::LinkTarget t = sim.target();
        g.TS_Addr = t.TS_Addr;
        g.Port = t.Port;
        g.CTRLM_Addr = 1;
        g.BatGroupID = 2;
        bm::TfrmDeviceDataBackup w(g, root.path().toStdString() + "/out");
        QElapsedTimer clock;
        qint64 last = 0, worst = 0, worstAt = 0;
        int worstBlock = 0;
        double lastCpu = threadCpuMs(), busiest = 0;
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            const double cpu = threadCpuMs();
            if (now - last > worst) {
                worst = now - last;
                worstAt = now;
                worstBlock = w.Gauge1->value();
            }
            busiest = std::max(busiest, cpu - lastCpu);
            last = now;
            lastCpu = cpu;
        });
        QObject::connect(&w, &QDialog::finished, &app, &QCoreApplication::quit);
        clock.start();
        beat.start(5);
        const auto wall0 = std::chrono::steady_clock::now();
        w.show();
        app.exec();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        if (!w.saved() || !w.saved()->ok) {
            state.SkipWithError("the window's backup did not complete");
            break;
        }
        state.SetIterationTime(wall);
        state.counters["wall_s"] = wall;
        state.counters["max_stall_ms"] = static_cast<double>(worst);
        state.counters["max_busy_ms"] = busiest;
        state.counters["stall_at_s"] = static_cast<double>(worstAt) / 1000.0;
        state.counters["stall_at_block"] = worstBlock;
    }
    bm::setDialogs(previous);
}
BENCHMARK(BM_BackupWindowUiThreadStall)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
