// The supervision sweep against battsim over loopback UDP:
// - one sweep of 100 answering groups against its pacing floor (per group two requests, each armed
//   100 ms after the previous reply, plus the 50 ms between activating the endpoint and sending);
// - one sweep of a site of stations, each its own address on one port (1 x 10, 10 x 10 and 50 x 20
//   groups), every link at once or one group after the other: its wall time against the slowest
//   station's pacing floor, each group's alarm latency from the sweep's start, the sweep's CPU per
//   request and the resident memory;
// - the main window idle between two sweeps with 500 groups configured: CPU share of one core and
//   resident memory.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>
#include <sys/resource.h>

#include "app/MainForm.h"
#include "app/ShellWindows.h"
#include "supervision/SweepRunner.h"
#include "supervision/SweepSettings.h"
#include "alerts/AlertQueues.h"
#include "platform/Dialogs.h"
#include "registry/RecordStore.h"
#include "registry/RunState.h"

namespace {

namespace fs = std::filesystem;

fs::path binDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A fresh program root named by BATTMON_HOME while it lives.
struct Root {
    Root()
    {
        std::random_device rd;
        path = fs::temp_directory_path() / ("battmon-bench-" + std::to_string(rd()));
        fs::create_directories(path);
        setenv("BATTMON_HOME", path.c_str(), 1);
    }
    ~Root()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// A free UDP port number (the simulated station's endpoints all take it).
int freePort()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

class Battsim {
public:
    Battsim(const fs::path& scenario, const std::vector<std::string>& addrs, int port)
    {
        QStringList args{"--scenario", QString::fromStdString(scenario.string())};
        for (const auto& a : addrs) args << "--udp" << QString::fromStdString(a + ":" + std::to_string(port));
        proc_.start(QString::fromStdString((binDir() / "battsim").string()), args);
        while (proc_.waitForReadyRead(10000))
            while (proc_.canReadLine())
                if (proc_.readLine().trimmed() == "ready") return;
        throw std::runtime_error("battsim did not start: " + proc_.readAllStandardError().toStdString());
    }
    ~Battsim()
    {
        proc_.terminate();
        if (!proc_.waitForFinished(5000)) proc_.kill();
        proc_.waitForFinished();
    }

private:
    QProcess proc_;
};

// Stations at each address, one per control unit 1..9, with groups 1..15 each, of equipment type 0,
// until `groups` groups exist (at most `perAddress` at one address, when given). Groups in
// `alarmed` get the alarm word 0x0011, the others 0.
struct Layout {
    int groups;
    std::vector<std::string> addrs;
    int alarmed = 0;
    int perAddress = 0;
};

void writeStation(const Root& root, const Layout& l, int port)
{
    std::ofstream sc(root.path / "scenario.ini");
    sc << "[group 1-9.1-15]\ntype = 0\noutliers = no\nalarm = 0:0x0000\n";
    for (int i = 0; i < l.alarmed; ++i) sc << "[group " << 1 + i / 15 << "." << 1 + i % 15 << "]\nalarm = 0:0x0011\n";
    sc.close();

    bm::RecordStore store;
    store.openEditorFiles();
    int made = 0;
    int tsId = 1;
    for (const auto& addr : l.addrs) {
        const int until = l.perAddress > 0 ? std::min(l.groups, made + l.perAddress) : l.groups;
        for (int unit = 1; unit <= 9 && made < until; ++unit, ++tsId) {
            bm::StationInput s{std::to_string(tsId), "站" + std::to_string(tsId), false, "", "9600", addr,
                               std::to_string(port), std::to_string(unit), 0};
            if (store.AddStation(s) != bm::OpResult::Done) throw std::runtime_error("station");
            for (int g = 1; g <= 15 && made < until; ++g, ++made) {
                bm::GroupInput in;
                in.TS_ID = std::to_string(tsId);
                in.TS_Name = s.TS_Name;
                in.BatGroupID = std::to_string(g);
                in.BatGroupName = std::to_string(g) + "#电池组";
                in.Brand = "B";
                in.Model = "M";
                in.BatCount = "24";
                in.BatCap = "100";
                in.GoUseDate = 45000;
                in.RemarkLines = {"无"};
                if (bm::OpResult r = store.AddGroup(in); r != bm::OpResult::Done) throw std::runtime_error("group");
            }
        }
    }
}

// Messages would block a run without a person; they go to stderr.
class Quiet final : public bm::Dialogs {
public:
    bm::DlgResult message(const std::string&, const std::string& text, bm::DlgIcon, bm::DlgButtons) override
    {
        std::fprintf(stderr, "box: %s\n", text.c_str());
        return bm::DlgResult::Ok;
    }
    std::optional<std::string> input(const std::string&, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
};

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_SweepOf100AnsweringGroups(benchmark::State& state)
{
    Root root;
    Quiet quiet;
    bm::setDialogs(&quiet);
    const int port = freePort();
    const Layout layout{100, {"127.0.1.2"}};
    writeStation(root, layout, port);
    Battsim sim(root.path / "scenario.ini", layout.addrs, port);
    for (auto _ : state) {
        bm::SweepRunner runner;
        runner.load();
        QEventLoop loop;
        QObject::connect(&runner, &bm::SweepRunner::sweepEnded, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        runner.startSweep();
        loop.exec();
        const double wall = t.elapsed() / 1000.0;
        state.SetIterationTime(wall);
        int linked = 0;
        for (const auto& e : runner.entries()) linked += e.Linked ? 1 : 0;
        const double floor = layout.groups * 2 * 0.150;
        state.counters["wall_s"] = wall;
        state.counters["floor_s"] = floor;
        state.counters["ratio"] = wall / floor;
        state.counters["linked"] = linked;
        runner.releaseLink();
    }
    bm::clearQueue(bm::SmsQueue, bm::SmsQueueLock);
    bm::clearQueue(bm::MailQueue, bm::MailQueueLock);
    bm::setDialogs(nullptr);
}
BENCHMARK(BM_SweepOf100AnsweringGroups)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

class LoggedIn final : public bm::ShellWindows {
public:
    bool open(bm::ShellWindow, bm::TfrmMainForm&) override { return true; }
    bool startUnittool(bm::TfrmMainForm&) override { return true; }
};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double residentMiB()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void BM_MainWindowIdleBetweenSweeps500Groups(benchmark::State& state)
{
    Root root;
    Quiet quiet;
    bm::setDialogs(&quiet);
    const int port = freePort();
    const Layout layout{500, {"127.0.1.2", "127.0.1.3", "127.0.1.4", "127.0.1.5"}, 20};
    writeStation(root, layout, port);
    if (state.range(0) == 0) std::ofstream(root.path / bm::kSweepConfigFile) << "[Sweep]\nparallel=0\n";
    Battsim sim(root.path / "scenario.ini", layout.addrs, port);
    bm::CurUser.UserName = "bench";
    bm::CurUser.UserType = 1;
    for (auto _ : state) {
        LoggedIn windows;
        bm::TfrmMainForm form(windows);
        form.show();
        QEventLoop loop;
        QObject::connect(&form.sweep(), &bm::SweepRunner::sweepEnded, &loop, &QEventLoop::quit);
        QElapsedTimer sweepTime;
        sweepTime.start();
        form.FormShow();
        loop.exec();
        const double sweepS = sweepTime.elapsed() / 1000.0;
        wait(1000);  // past the 500 ms pause; the refresh timer now runs its 30 s
        constexpr int kWindowMs = 25000;
        const double cpu0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        wait(kWindowMs);
        const double cpu = cpuSeconds() - cpu0;
        const double wall = t.elapsed() / 1000.0;
        state.SetIterationTime(wall);
        state.counters["groups"] = static_cast<double>(form.sweep().entries().size());
        state.counters["sweep_s"] = sweepS;
        state.counters["idle_cpu_pct"] = 100.0 * cpu / wall;
        state.counters["rss_MiB"] = residentMiB();
        form.releaseLink();
    }
    bm::clearQueue(bm::SmsQueue, bm::SmsQueueLock);
    bm::clearQueue(bm::MailQueue, bm::MailQueueLock);
    bm::setDialogs(nullptr);
}
// parallel:1 is battmon as shipped; parallel:0 keeps one group after the other (battmon.ini), to compare.
BENCHMARK(BM_MainWindowIdleBetweenSweeps500Groups)
    ->ArgName("parallel")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Nearest rank: the smallest value with at least `p` of the values at or below it.
double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

// Arguments: stations (each its own address, all on one port), groups per station, and 1 for
// every link at once (the default) or 0 for one group after the other (forceSequential). Every
// group has raised an alarm before the sweep starts.
void BM_SweepOfStations(benchmark::State& state)
{
    const int stations = static_cast<int>(state.range(0));
    const int perStation = static_cast<int>(state.range(1));
    const bool parallel = state.range(2) != 0;
    Root root;
    Quiet quiet;
    bm::setDialogs(&quiet);
    const int port = freePort();
    Layout layout{stations * perStation, {}, 9 * 15, perStation};
    for (int i = 0; i < stations; ++i) layout.addrs.push_back("127.0.0." + std::to_string(101 + i));
    writeStation(root, layout, port);
    Battsim sim(root.path / "scenario.ini", layout.addrs, port);
    for (auto _ : state) {
        bm::SweepRunner runner;
        if (!parallel) runner.forceSequential();
        runner.load();
        const std::size_t groups = runner.entries().size();
        std::vector<double> latency(groups, -1);
        QElapsedTimer t;
        QObject::connect(&runner, &bm::SweepRunner::alarmChanged, [&](int index, int, bool raised, const QString&) {
            const auto i = static_cast<std::size_t>(index);
            if (raised && index >= 0 && i < groups && latency[i] < 0) latency[i] = static_cast<double>(t.nsecsElapsed()) / 1e9;
        });
        QEventLoop loop;
        QObject::connect(&runner, &bm::SweepRunner::sweepEnded, &loop, &QEventLoop::quit);
        const double cpu0 = cpuSeconds();
        t.start();
        runner.startSweep();
        loop.exec();
        const double wall = static_cast<double>(t.nsecsElapsed()) / 1e9;
        const double cpu = cpuSeconds() - cpu0;
        state.SetIterationTime(wall);
        int linked = 0;
        for (const auto& e : runner.entries()) linked += e.Linked ? 1 : 0;
        std::vector<double> alarmed;
        for (double l : latency)
            if (l >= 0) alarmed.push_back(l);
        const double floor = perStation * 2 * 0.150;  // the slowest station's
        const double requests = 2.0 * static_cast<double>(groups);
        state.counters["groups"] = static_cast<double>(groups);
        state.counters["linked"] = linked;
        state.counters["wall_s"] = wall;
        state.counters["floor_s"] = floor;
        state.counters["ratio"] = wall / floor;
        state.counters["alarms"] = static_cast<double>(alarmed.size());
        state.counters["alarm_p50_s"] = percentile(alarmed, 0.50);
        state.counters["alarm_p95_s"] = percentile(alarmed, 0.95);
        state.counters["alarm_max_s"] = percentile(alarmed, 1.0);
        state.counters["alarm_p95_ratio"] = percentile(alarmed, 0.95) / floor;
        state.counters["cpu_us_per_request"] = 1e6 * cpu / requests;
        state.counters["rss_MiB"] = residentMiB();
        state.SetLabel(parallel ? "every link at once" : "sequential");
        runner.releaseLink();
    }
    bm::clearQueue(bm::SmsQueue, bm::SmsQueueLock);
    bm::clearQueue(bm::MailQueue, bm::MailQueueLock);
    bm::setDialogs(nullptr);
}
// The sequential 1000 groups take about five minutes: run only when a filter asks (see main).
constexpr const char* kLongVariant = "BM_SweepOfStations/stations:50/per_station:20/parallel:0";
BENCHMARK(BM_SweepOfStations)
    ->ArgNames({"stations", "per_station", "parallel"})
    ->Args({1, 10, 1})
    ->Args({10, 10, 1})
    ->Args({50, 20, 1})
    ->Args({1, 10, 0})
    ->Args({10, 10, 0})
    ->Args({50, 20, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Without a filter of its own, a run leaves out the five-minute sequential sweep of 1000 groups.
    std::vector<char*> args(argv, argv + argc);
    std::string skipLong = std::string("--benchmark_filter=-") + kLongVariant;
    if (std::none_of(args.begin(), args.end(), [](const char* a) { return std::string_view(a).starts_with("--benchmark_filter"); }))
        args.push_back(skipLong.data());
    int benchArgc = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&benchArgc, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
