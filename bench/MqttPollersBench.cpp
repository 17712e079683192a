// Many stations split among pollers that publish to one broker, against battsim and a local
// Mosquitto: the time from an alarm raised in battsim to its event at a subscriber, for one
// poller of 125 groups and for 8 pollers of 125 groups each, and the CPU of the broker and the
// pollers meanwhile.
//
// Every group of every poller raises its alarm word 0x0001 at the same simulated second (after
// the pollers sweep steadily); the subscriber stamps each "raised" event as it arrives. An
// alarm waits for its group's turn in the sweep, so the latency spreads over one sweep: the
// mean, the median and the maximum are what a site sees. The target: 8 pollers within 10 % of
// one.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "publish/MqttClient.h"
#include "publish/MqttPayloads.h"
#include "registry/RecordStore.h"

namespace {

namespace fs = std::filesystem;
using bm::publish::MqttClient;
using bm::publish::MqttMessage;

// Eight units of 15 groups make 120, and the ninth adds the last 5.
constexpr int kGroupsPerPoller = 125;
constexpr int kRaiseAtS = 12;  // simulated second (= real second) of battsim when the alarms rise

// battsim and battctl are looked for in the folder of the running benchmark.
fs::path binDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A fresh home folder for each iteration. Child processes inherit the two variables, so it has to
// exist before they start, and it is declared first in runPollers so that it is removed last.
struct Root {
    Root()
    {
        std::random_device rd;
        path = fs::temp_directory_path() / ("battmon-bench-" + std::to_string(rd()));
        fs::create_directories(path);
        setenv("BATTMON_HOME", path.c_str(), 1);
        setenv("BATTMON_LOCK_DIR", path.c_str(), 1);
    }
    ~Root()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Binding to port 0 lets the system pick a port. The socket closes on return, which leaves the
// number for the child process to bind.
int freeUdpPort()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

int freeTcpPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Pauses while the event loop keeps running, so Qt events are still handled, unlike in a sleep.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds (user + system) a process has used so far.
double cpuSeconds(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold spaces or brackets, so fields are
    // counted from the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    // The first field after the name is number 3. Fields 14 and 15 are user and system time in
    // clock ticks: at 100 ticks a second, 200 + 50 ticks give 2.5 s.
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs a child process for as long as the object lives. With a readyLine the constructor blocks
// until the child prints exactly that line; without one it returns once the child has started.
class Process {
public:
    Process(const fs::path& program, const QStringList& args, const char* readyLine = nullptr)
    {
        // The child's errors go to the benchmark's own stderr, while stdout stays readable for the
        // ready line.
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QString::fromStdString(program.string()), args);
        if (!proc_.waitForStarted(10000)) throw std::runtime_error("cannot start " + program.string());
        if (!readyLine) return;
        // The 10 s limit applies to each wait for more output, not to the whole start. The wait
        // also fails when the child exits early.
        while (proc_.waitForReadyRead(10000))
            while (proc_.canReadLine())
                if (proc_.readLine().trimmed() == readyLine) return;
        throw std::runtime_error(program.string() + " did not get ready");
    }
    ~Process()
    {
        // Asks the child to end and kills it after 15 s. The last wait makes sure it is gone
        // before the broker or the folder it uses goes away.
        proc_.terminate();
        if (!proc_.waitForFinished(15000)) proc_.kill();
        proc_.waitForFinished();
    }
    qint64 pid() const { return proc_.processId(); }

private:
    QProcess proc_;
};

struct Broker {
    explicit Broker(const Root& root) : port(freeTcpPort())
    {
        const auto conf = root.path / "mosquitto.conf";
        // Mosquitto started as root switches to an account of its own unless the configuration
        // names a user.
        std::ofstream(conf) << "listener " << port << " 127.0.0.1\npersistence false\nallow_anonymous true\n"
                            << (geteuid() == 0 ? "user root\n" : "");
        proc = std::make_unique<Process>("/usr/sbin/mosquitto", QStringList{"-c", QString::fromStdString(conf.string())});
        // No ready line is awaited from the broker, so an accepted TCP connection serves as the
        // sign that it listens. Up to 200 tries, 20 ms apart.
        for (int i = 0; i < 200; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
            if (s.waitForConnected(200)) return;
            wait(20);
        }
        throw std::runtime_error("mosquitto did not start");
    }
    int port;
    std::unique_ptr<Process> proc;
};

// Poller k: stations 100k+1.. (one per control unit 1..9 of its own battsim on 127.0.3.(k+1)),
// groups 1..15 each, until 125 groups.
void registerStations(int pollers, const std::vector<int>& ports)
{
    bm::RecordStore store;
    store.openEditorFiles();
    for (int k = 0; k < pollers; ++k) {
        int made = 0;
        for (int unit = 1; unit <= 9 && made < kGroupsPerPoller; ++unit) {
            // Poller 0 gets stations 101 to 109, poller 7 gets 801 to 809. runPollers relies on
            // this numbering for the --stations range and to find the poller of an event.
            const std::string tsId = std::to_string(100 * (k + 1) + unit);
            bm::StationInput s{tsId, "站" + tsId, false, "", "9600", "127.0.3." + std::to_string(k + 1),
                               std::to_string(ports[static_cast<std::size_t>(k)]), std::to_string(unit), 0};
            if (store.AddStation(s) != bm::OpResult::Done) throw std::runtime_error("station");
            // made runs on across the units, so the ninth station ends up with 5 groups.
            for (int g = 1; g <= 15 && made < kGroupsPerPoller; ++g, ++made) {
                bm::GroupInput in;
                in.TS_ID = tsId;
                in.TS_Name = s.TS_Name;
                in.BatGroupID = std::to_string(g);
                in.BatGroupName = std::to_string(g) + "#电池组";
                in.Brand = "B";
                in.Model = "M";
                in.BatCount = "24";
                in.BatCap = "100";
                in.GoUseDate = 45000;
                in.RemarkLines = {"无"};
                if (store.AddGroup(in) != bm::OpResult::Done) throw std::runtime_error("group");
            }
        }
    }
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank in the sorted copy. For 125 values, p = 0.5 gives 62.5, so index 62, the middle
    // one; p = 0.95 gives 118.3, so index 118.
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

void runPollers(benchmark::State& state, int pollers)
{
    for (auto _ : state) {
        Root root;
        Broker broker(root);
        std::vector<int> ports;
        for (int k = 0; k < pollers; ++k) ports.push_back(freeUdpPort());
        registerStations(pollers, ports);
        const auto scenario = root.path / "scenario.ini";
        // One scenario serves every battsim, since each simulates the same units and groups on its
        // own address.
        std::ofstream(scenario) << "[group 1-9.1-15]\ntype = 0\noutliers = no\nalarm = 0:0x0000, " << kRaiseAtS
                                << ":0x0001\n";

        // The subscriber: when each group's "raised" event arrives.
        bm::publish::MqttClientOptions o;
        o.host = "127.0.0.1";
        o.port = broker.port;
        o.clientId = "bench-subscriber";
        MqttClient sub(o);
        QElapsedTimer clock;
        clock.start();
        std::map<std::pair<int, int>, double> arrived;  // (ts, group) -> ms on `clock`
        sub.subscribe("battmon/+/+/event", 1, [&](const MqttMessage& m) {
            auto e = bm::publish::decodeEvent(m.payload);
            // emplace keeps the first arrival of each group, so a repeated event changes neither
            // its latency nor the count.
            if (e && e->state == bm::publish::kRaised) arrived.emplace(std::pair{e->tsId, e->groupId}, clock.elapsed());
        });
        // Started ahead of the simulators and pollers, so it is there before the first alarm
        // rises.
        sub.start();

        std::vector<std::unique_ptr<Process>> sims, polls;
        std::vector<double> raisedAt;  // ms on `clock`, per poller
        for (int k = 0; k < pollers; ++k) {
            sims.push_back(std::make_unique<Process>(
                binDir() / "battsim",
                QStringList{"--scenario", QString::fromStdString(scenario.string()), "--udp",
                            QString("127.0.3.%1:%2").arg(k + 1).arg(ports[static_cast<std::size_t>(k)])},
                "ready"));
            // The ready line is taken as second 0 of this battsim. One that gets ready at 800 ms
            // has its alarms due at 12 800 ms, so simulators started one after another are each
            // measured against their own clock.
            raisedAt.push_back(static_cast<double>(clock.elapsed()) + kRaiseAtS * 1000.0);
        }
        // Pollers start once all simulators are ready, so every address they ask already answers.
        for (int k = 0; k < pollers; ++k) {
            const int first = 100 * (k + 1) + 1;
            polls.push_back(std::make_unique<Process>(
                binDir() / "battctl",
                QStringList{"poll", "--interval", "1", "--mqtt", QString("mqtt://127.0.0.1:%1").arg(broker.port),
                            "--stations", QString("%1-%2").arg(first).arg(first + 8), "--poller-id",
                            QString("bench-%1").arg(k + 1)}));
        }
        // The CPU used so far is noted for the broker and each poller and subtracted later, which
        // leaves only what falls within the window.
        const double cpuBroker0 = cpuSeconds(broker.proc->pid());
        std::vector<double> cpuPoll0;
        for (auto& p : polls) cpuPoll0.push_back(cpuSeconds(p->pid()));
        QElapsedTimer window;
        window.start();

        const std::size_t want = static_cast<std::size_t>(pollers * kGroupsPerPoller);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Ends when every group has reported, or 162 s after the clock started. After such a
            // timeout the events counter is below expected.
            if (arrived.size() >= want || clock.elapsed() > (kRaiseAtS + 150) * 1000) loop.quit();
        });
        poll.start(100);
        loop.exec();

        // The window includes the quiet seconds before the alarms rise, so the CPU percentages are
        // averages over steady sweeping and the burst together.
        const double wall = window.elapsed() / 1000.0;
        const double cpuBroker = cpuSeconds(broker.proc->pid()) - cpuBroker0;
        double cpuPollers = 0, cpuPollerMax = 0;
        for (std::size_t k = 0; k < polls.size(); ++k) {
            // Read while the pollers still run, because the /proc entry of an ended process is
            // gone and would count as 0.
            const double c = cpuSeconds(polls[k]->pid()) - cpuPoll0[k];
            cpuPollers += c;
            cpuPollerMax = std::max(cpuPollerMax, c);
        }
        std::vector<double> latency;
        for (const auto& [key, at] : arrived) {
            // Integer division turns a station back into its poller: 101 to 109 give 0, 809 gives
            // 7.
            const int k = key.first / 100 - 1;
            latency.push_back((at - raisedAt[static_cast<std::size_t>(k)]) / 1000.0);
        }
        double sum = 0;
        for (double l : latency) sum += l;
        // The reported time is the length of the window, without the start of the processes; the
        // latencies are in the counters.
        state.SetIterationTime(wall);
        state.counters["pollers"] = pollers;
        state.counters["events"] = static_cast<double>(latency.size());
        state.counters["expected"] = static_cast<double>(want);
        state.counters["lat_mean_s"] = latency.empty() ? 0 : sum / static_cast<double>(latency.size());
        state.counters["lat_p50_s"] = percentile(latency, 0.5);
        state.counters["lat_p95_s"] = percentile(latency, 0.95);
        state.counters["lat_max_s"] = latency.empty() ? 0 : *std::max_element(latency.begin(), latency.end());
        // 100 % is one core fully used, so the sum over eight pollers may go above it.
        state.counters["broker_cpu_pct"] = 100.0 * cpuBroker / wall;
        state.counters["pollers_cpu_pct"] = 100.0 * cpuPollers / wall;
        state.counters["poller_cpu_pct_max"] = 100.0 * cpuPollerMax / wall;
        // Pollers stop before the simulators they ask. The subscriber, the broker and the folder
        // follow at the end of the iteration, in reverse order of declaration.
        polls.clear();
        sims.clear();
    }
}

void BM_OnePollerOf125Groups(benchmark::State& state) { runPollers(state, 1); }
void BM_EightPollersOf125Groups(benchmark::State& state) { runPollers(state, 8); }

// A single iteration, as each one takes at least the 12 s or so until the alarms rise and already
// yields 125 latencies or more.
BENCHMARK(BM_OnePollerOf125Groups)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_EightPollersOf125Groups)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    // The event loops, timers and processes above need an application object, so main is written
    // out instead of using BENCHMARK_MAIN.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
