// The alarm latency of supervision while the device logs are collected between its sweeps: the
// loop as `battctl poll --interval 3` runs it (no tail), over 100 type-0 groups on 10 stations
// (battsim over loopback UDP), with the collector (Collector on a CollectStoreWriter, the store
// work on History.db's store worker as in battmon) collecting every kind every minute, so that
// every link always has a collection under way, or without collection.
//
// battsim's clock is stepped: each step sets or clears one group's alarm bit, at random moments
// of the window (the same plan in both runs), and the rings grow by a simulated day over the
// window's steps. Measured: from the step (the bit set) to the sweep's alarm change of that group
// and to its journal row being kept (its texts are queued then); each sweep's duration and its
// wait from the refresh timer's firing to its start (the collections giving way); the
// collections and their requests in the window, and any collection request sent while a sweep
// ran. With collection, History.db first holds every ring as an earlier collection left it (an
// unpaced full collection), so the collections measured are the incremental ones of a running
// system. collect:1 reports its p95 figures against those of collect:0 as ratios.
#include <benchmark/benchmark.h>

#include <QEvent>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "CollectSite.h"
#include "collect/CollectStoreWriter.h"
#include "collect/Collector.h"
#include "journal/JournalWriter.h"
#include "registry/RecordStore.h"
#include "supervision/AlarmTextSink.h"
#include "supervision/Supervisor.h"

namespace bmbench {
namespace {

constexpr int kStations = 10;
constexpr int kPerStation = 10;
constexpr int kGroups = kStations * kPerStation;
constexpr int kRefreshMs = 3000;             // from a sweep's end to the next (battctl poll --interval 3)
constexpr double kWindowS = 100;             // alarms are raised and cleared in this window
constexpr double kSettleS = 12;              // after it, for the last changes to be swept
constexpr int kWarmUpMs = 8000;              // supervision (and collection) running before the window
constexpr qint64 kSimulatedS = 24 * 3600;    // the units' clock moves a day over the window's steps
constexpr std::uint16_t kAlarmWord = 0x0001;  // 单体电压: a bit with a text

// A link that counts what it sends.
class CountingLink final : public bm::DeviceLink {
public:
    explicit CountingLink(std::function<void()> sent) : sent_(std::move(sent))
    {
        inner_.setReceiver([this](const Received& r) { deliver(r); });
        inner_.setLossHandler([this](const std::string& why) { reportLoss(why); });
    }
    bool open(const bm::LinkTarget& t) override { return inner_.open(t); }
    bool send(const bm::LinkTarget& t, bm::ByteView bytes) override
    {
        sent_();
        return inner_.send(t, bytes);
    }
    void closeSerial() override { inner_.closeSerial(); }
    void close() override { inner_.close(); }
    std::string resolve(const std::string& tsAddr) override { return inner_.resolve(tsAddr); }
    void lookUp(const std::vector<std::string>& tsAddrs) override { inner_.lookUp(tsAddrs); }
    std::string lastError() const override { return inner_.lastError(); }

private:
    bm::QtDeviceLink inner_;
    std::function<void()> sent_;
};

// Calls back when its object's timer fires, before the object itself hears of it.
class FiredAt final : public QObject {
public:
    explicit FiredAt(std::function<void()> fired) : fired_(std::move(fired)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Timer) fired_();
        return false;
    }

private:
    std::function<void()> fired_;
};

// Nearest rank: the smallest value with at least `p` of the values at or below it.
double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

// One alarm change of one group, `atS` into the window.
struct AlarmChange {
    double atS = 0;
    int group = 0;  // (TS_ID - 1) * kPerStation + BatGroupID - 1
    bool raised = false;
};

int groupIndex(int tsId, int groupId) { return (tsId - 1) * kPerStation + groupId - 1; }

// Each group raises its alarm at random moments and clears it some seconds later. Raised and
// cleared each last longer than the longest sweep cycle (the refresh, the wait for the
// collections, the sweep), so that a sweep sees every change.
std::vector<AlarmChange> alarmPlan()
{
    std::mt19937 rng(20261218);
    std::uniform_real_distribution<double> first(0, 20), held(10, 14), rest(10, 25);
    std::vector<AlarmChange> plan;
    for (int g = 0; g < kGroups; ++g)
        for (double t = first(rng); t < kWindowS; t += rest(rng)) {
            plan.push_back({t, g, true});
            t += held(rng);
            plan.push_back({t, g, false});
        }
    std::sort(plan.begin(), plan.end(), [](const AlarmChange& a, const AlarmChange& b) { return a.atS < b.atS; });
    return plan;
}

// The units' clock moves this much at each step.
qint64 stepOf(const std::vector<AlarmChange>& plan)
{
    const auto n = static_cast<qint64>(plan.size());
    return (kSimulatedS + n - 1) / n;
}

// Change i takes effect when the stepped clock has made i + 1 steps: each group's alarm words
// over the units' time, as scenario sections.
std::string alarmSections(const std::vector<AlarmChange>& plan)
{
    const qint64 step = stepOf(plan);
    std::vector<std::string> words(kGroups, "0:0x0000");
    for (std::size_t i = 0; i < plan.size(); ++i) {
        char item[48];
        std::snprintf(item, sizeof item, ", %lld:0x%04X", static_cast<long long>((static_cast<qint64>(i) + 1) * step),
                      plan[i].raised ? kAlarmWord : 0);
        words[static_cast<std::size_t>(plan[i].group)] += item;
    }
    std::string out;
    for (int g = 0; g < kGroups; ++g)
        out += "[group " + std::to_string(g / kPerStation + 1) + "." + std::to_string(g % kPerStation + 1) +
               "]\noutliers = no\nalarm = " + words[static_cast<std::size_t>(g)] + "\n";
    return out;
}

// The group file of a site's groups (the sweep and the collector read it).
void writeGroupFile(const Site& site)
{
    bm::RecordStore store;
    store.openEditorFiles();
    for (const auto& g : site.groups()) {
        if (g.BatGroupID == 1) {
            bm::StationInput s{std::to_string(g.TS_ID), g.TS_Name, false, "", std::to_string(g.BPS), g.TS_Addr,
                               std::to_string(g.Port), std::to_string(g.CTRLM_Addr), g.EquiType};
            if (store.AddStation(s) != bm::OpResult::Done) throw std::runtime_error("station " + s.TS_ID);
        }
        bm::GroupInput in;
        in.TS_ID = std::to_string(g.TS_ID);
        in.TS_Name = g.TS_Name;
        in.BatGroupID = std::to_string(g.BatGroupID);
        in.BatGroupName = g.BatGroupName;
        in.Brand = "B";
        in.Model = "M";
        in.BatCount = std::to_string(g.BatCount);
        in.BatTemperatureCount = std::to_string(g.BatTemperatureCount);
        in.TieBarRSTCount = std::to_string(g.TieBarRSTCount);
        in.RCapCount = std::to_string(g.RCapCount);
        in.BatCap = std::to_string(g.BatCap);
        in.GoUseDate = 45000;
        in.RemarkLines = {"无"};
        if (store.AddGroup(in) != bm::OpResult::Done) throw std::runtime_error("group " + in.BatGroupID);
    }
}

// History.db as a running system has it (every ring kept by an unpaced full collection, each
// kind due again now), and Collect.ini collecting every kind every minute. Returns the seconds
// the first collection took.
double prepareCollection(const Root& root, Site& site)
{
    site.stampStatusWith([] { return QDateTime::currentDateTime().addSecs(-3600); });
    Tally first{};
    const double wall = site.collect(allKinds(), false, first);
    if (total(first).failed > 0) throw std::runtime_error("the first collection failed");
    std::ofstream ini(root.path / bm::collect::kCollectConfigFile);
    ini << "[Collect]\n";
    for (HistoryKind k : bm::store::kHistoryKinds) ini << bm::store::historyKindName(k) << " = 1m\n";
    return wall;
}

// Seconds since the run began.
class Clock {
public:
    Clock() { t_.start(); }
    double now() const { return static_cast<double>(t_.nsecsElapsed()) / 1e9; }

private:
    QElapsedTimer t_;
};

// The supervision loop of `battctl poll`, with or without its collector, over counting links.
struct Poller {
    Poller(bool collect, const Clock& clock)
    {
        bm::Supervisor::Options loop;
        loop.refreshMs = kRefreshMs;
        loop.tailMs = 0;
        supervisor = std::make_unique<bm::Supervisor>(std::make_unique<bm::SweepRunner>(bm::SweepRunner::LinkFactory([this] {
                                                          return std::unique_ptr<bm::DeviceLink>(
                                                              std::make_unique<CountingLink>([this] { ++sweepRequests; }));
                                                      })),
                                                      loop);
        auto& runner = supervisor->runner();
        runner.setTextSink(bm::alarmTextSinkFor(false, false));
        runner.enableJournal(bm::journal::AlarmJournal::defaultFile());
        QObject::connect(supervisor.get(), &bm::Supervisor::sweepStarted, [this] { sweeping = true; });
        QObject::connect(supervisor.get(), &bm::Supervisor::sweepEnded, [this](bool, int) { sweeping = false; });
        if (!collect) return;
        store = std::make_unique<bm::collect::CollectStoreWriter>(bm::journal::AlarmJournal::defaultFile(), *runner.journal());
        bm::collect::Collector::Options o;
        o.makeLink = [this] {
            return std::unique_ptr<bm::DeviceLink>(std::make_unique<CountingLink>([this] {
                ++collectRequests;
                collectRequestsInSweep += sweeping ? 1 : 0;
            }));
        };
        collector = std::make_unique<bm::collect::Collector>(*supervisor, *store, o);
        QObject::connect(collector.get(), &bm::collect::Collector::collected, [this, &clock](int, int, HistoryKind, bool ok) {
            if (clock.now() < countFromS) return;
            ++collections;
            collectFailed += ok ? 0 : 1;
        });
    }
    ~Poller()
    {
        collector.reset();
        store.reset();
        supervisor->releaseLink();
    }

    void start()
    {
        if (collector) collector->start();
        supervisor->start();
    }
    // The counts from now on.
    void countFrom(double nowS)
    {
        countFromS = nowS;
        sweepRequests = collectRequests = collectRequestsInSweep = 0;
    }

    std::unique_ptr<bm::Supervisor> supervisor;
    std::unique_ptr<bm::collect::CollectStoreWriter> store;
    std::unique_ptr<bm::collect::Collector> collector;
    bool sweeping = false;
    double countFromS = 1e300;
    std::int64_t sweepRequests = 0, collectRequests = 0, collectRequestsInSweep = 0;
    std::int64_t collections = 0, collectFailed = 0;
};

// Each sweep's duration and its wait from the refresh timer's firing to its start.
struct SweepProbe {
    SweepProbe(bm::Supervisor& supervisor, const Clock& clock) : firing([this, &clock] { firedAt = clock.now(); })
    {
        auto* refresh = supervisor.findChild<QTimer*>("tmrRefresh");
        if (!refresh) throw std::runtime_error("the supervisor has no tmrRefresh");
        refresh->installEventFilter(&firing);
        QObject::connect(&supervisor, &bm::Supervisor::sweepStarted, &firing, [this, &clock] {
            startedAt = clock.now();
            if (measuring) {
                starts.push_back(startedAt);
                if (firedAt >= 0) gateMs.push_back(1000.0 * (startedAt - firedAt));
            }
            firedAt = -1;
        });
        QObject::connect(&supervisor, &bm::Supervisor::sweepEnded, &firing, [this, &clock](bool, int) {
            if (measuring && startedAt >= 0) sweepS.push_back(clock.now() - startedAt);
        });
    }

    std::vector<double> cycles() const
    {
        std::vector<double> out;
        for (std::size_t i = 1; i < starts.size(); ++i) out.push_back(starts[i] - starts[i - 1]);
        return out;
    }

    FiredAt firing;
    bool measuring = false;
    double firedAt = -1, startedAt = -1;
    std::vector<double> sweepS, gateMs, starts;
};

// Steps battsim's clock at each change's moment and times each raised alarm until the sweep
// reports it and until its journal row is kept.
class AlarmProbe {
public:
    AlarmProbe(const std::vector<AlarmChange>& plan, Battsim& sim, bm::SweepRunner& runner, const Clock& clock)
        : plan_(plan), sim_(sim), clock_(clock), setAt_(plan.size(), -1), ackAt_(plan.size(), -1),
          seen_(plan.size(), -1), journaled_(plan.size(), -1), awaitSeen_(kGroups, SIZE_MAX),
          awaitJournal_(kGroups, SIZE_MAX)
    {
        stepper_.setSingleShot(true);
        QObject::connect(&stepper_, &QTimer::timeout, [this] { stepDue(); });
        // The stepper as context: nothing reaches a probe that is gone (battsim's last output is
        // read while it ends).
        QObject::connect(&sim.process(), &QProcess::readyReadStandardOutput, &stepper_, [this] {
            while (sim_.process().canReadLine())
                if (sim_.process().readLine().startsWith("clock ") && acked_ < plan_.size()) ackAt_[acked_++] = clock_.now();
        });
        QObject::connect(&runner, &bm::SweepRunner::alarmChanged, &stepper_,
                         [this, &runner](int index, int bit, bool raised, const QString&) {
            if (!raised || bit != 0 || index < 0 || static_cast<std::size_t>(index) >= runner.entries().size()) return;
            const auto& rec = runner.entries()[static_cast<std::size_t>(index)].Rec;
            settle(awaitSeen_, seen_, groupIndex(rec.TS_ID, rec.BatGroupID));
        });
        QObject::connect(runner.journal(), &bm::journal::JournalWriter::journaled, &stepper_,
                         [this](const std::vector<bm::journal::JournalRow>& rows) {
                             for (const auto& r : rows)
                                 if (r.state == bm::journal::JournalState::Raised && r.bit == 0)
                                     settle(awaitJournal_, journaled_, groupIndex(r.group.tsId, r.group.groupId));
                         });
    }

    void start()
    {
        start_ = clock_.now();
        stepDue();
    }
    std::size_t steps() const { return next_; }

    // From the step to the sweep's report (s), to the row kept (s), from the report to the row
    // (ms), from the step to battsim's answer (ms); raises in all.
    struct Figures {
        std::vector<double> seenS, journalS, journalLagMs, ackMs;
        int raises = 0;
    };
    Figures figures() const
    {
        Figures f;
        for (std::size_t i = 0; i < plan_.size(); ++i) {
            if (ackAt_[i] >= 0 && setAt_[i] >= 0) f.ackMs.push_back(1000.0 * (ackAt_[i] - setAt_[i]));
            if (!plan_[i].raised) continue;
            ++f.raises;
            if (seen_[i] >= 0) f.seenS.push_back(seen_[i]);
            if (journaled_[i] >= 0) f.journalS.push_back(journaled_[i]);
            if (journaled_[i] >= 0 && seen_[i] >= 0) f.journalLagMs.push_back(1000.0 * (journaled_[i] - seen_[i]));
        }
        return f;
    }

private:
    void stepDue()
    {
        while (next_ < plan_.size() && start_ + plan_[next_].atS <= clock_.now()) {
            const AlarmChange& c = plan_[next_];
            setAt_[next_] = clock_.now();
            sim_.step(stepOf(plan_));
            if (c.raised) awaitSeen_[static_cast<std::size_t>(c.group)] = awaitJournal_[static_cast<std::size_t>(c.group)] = next_;
            ++next_;
        }
        if (next_ < plan_.size())
            stepper_.start(static_cast<int>(std::max(0.0, std::ceil(1000.0 * (start_ + plan_[next_].atS - clock_.now())))));
    }
    void settle(std::vector<std::size_t>& awaiting, std::vector<double>& latency, int group)
    {
        std::size_t& change = awaiting[static_cast<std::size_t>(group)];
        if (change == SIZE_MAX) return;
        latency[change] = clock_.now() - setAt_[change];
        change = SIZE_MAX;
    }

    const std::vector<AlarmChange>& plan_;
    Battsim& sim_;
    const Clock& clock_;
    QTimer stepper_;
    double start_ = 0;
    std::size_t next_ = 0, acked_ = 0;
    std::vector<double> setAt_, ackAt_, seen_, journaled_;
    std::vector<std::size_t> awaitSeen_, awaitJournal_;  // per group: the raise not yet reported
};

// The p95 figures of collect:0, for the ratios of collect:1.
struct LatencyFigures {
    double alarmP95 = 0;
    double sweepP95 = 0;
    double journalP95 = 0;
};
std::optional<LatencyFigures> withoutCollection;

void report(benchmark::State& state, const AlarmProbe::Figures& a, const SweepProbe& sweeps, const Poller& poller)
{
    auto& c = state.counters;
    c["alarms"] = static_cast<double>(a.seenS.size());
    c["missed"] = static_cast<double>(a.raises) - static_cast<double>(a.seenS.size());
    c["alarm_p50_s"] = percentile(a.seenS, 0.50);
    c["alarm_p95_s"] = percentile(a.seenS, 0.95);
    c["alarm_max_s"] = percentile(a.seenS, 1.0);
    c["journal_p50_s"] = percentile(a.journalS, 0.50);
    c["journal_p95_s"] = percentile(a.journalS, 0.95);
    c["journal_max_s"] = percentile(a.journalS, 1.0);
    // From the sweep's alarm change to its row kept: the store worker's share (the collections'
    // puts share it).
    c["journal_lag_p50_ms"] = percentile(a.journalLagMs, 0.50);
    c["journal_lag_p95_ms"] = percentile(a.journalLagMs, 0.95);
    c["journal_lag_max_ms"] = percentile(a.journalLagMs, 1.0);
    c["step_ack_max_ms"] = percentile(a.ackMs, 1.0);
    c["sweeps"] = static_cast<double>(sweeps.sweepS.size());
    c["sweep_p50_s"] = percentile(sweeps.sweepS, 0.50);
    c["sweep_p95_s"] = percentile(sweeps.sweepS, 0.95);
    c["sweep_max_s"] = percentile(sweeps.sweepS, 1.0);
    c["cycle_p50_s"] = percentile(sweeps.cycles(), 0.50);
    c["gate_p50_ms"] = percentile(sweeps.gateMs, 0.50);
    c["gate_p95_ms"] = percentile(sweeps.gateMs, 0.95);
    c["gate_max_ms"] = percentile(sweeps.gateMs, 1.0);
    c["sweep_requests"] = static_cast<double>(poller.sweepRequests);
    c["collections"] = static_cast<double>(poller.collections);
    c["collect_failed"] = static_cast<double>(poller.collectFailed);
    c["collect_requests"] = static_cast<double>(poller.collectRequests);
    c["collect_requests_in_sweep"] = static_cast<double>(poller.collectRequestsInSweep);

    const LatencyFigures mine{percentile(a.seenS, 0.95), percentile(sweeps.sweepS, 0.95), percentile(a.journalS, 0.95)};
    if (!poller.collector) {
        withoutCollection = mine;
    } else if (withoutCollection) {
        c["alarm_p95_ratio"] = mine.alarmP95 / withoutCollection->alarmP95;
        c["sweep_p95_ratio"] = mine.sweepP95 / withoutCollection->sweepP95;
        c["journal_p95_ratio"] = mine.journalP95 / withoutCollection->journalP95;
    }
    if (a.seenS.size() != static_cast<std::size_t>(a.raises)) state.SkipWithError("alarms raised and not reported");
    if (poller.collector && poller.collections == 0) state.SkipWithError("nothing was collected");
    if (poller.collectRequestsInSweep > 0) state.SkipWithError("a collection request went out during a sweep");
}

void BM_AlarmLatencyWithCollection(benchmark::State& state)
{
    const bool collect = state.range(0) != 0;
    Root root;
    Quiet quiet;
    bm::ScopedDialogs dialogs(quiet);
    const auto plan = alarmPlan();
    // A day back, so that the units' clock stays behind ours over the simulated day.
    const QString unitClock = QDateTime::currentDateTime().addDays(-1).toString("yyyy-MM-dd HH:mm:ss");
    Site site(root, kStations, kPerStation, unitClock.toStdString(), alarmSections(plan));
    writeGroupFile(site);
    if (collect) state.counters["prefill_s"] = prepareCollection(root, site);
    site.closeStore();  // no other connection of this process may hold History.db from now on

    for (auto _ : state) {
        Clock clock;
        Poller poller(collect, clock);
        SweepProbe sweeps(*poller.supervisor, clock);
        AlarmProbe alarms(plan, site.sim(), poller.supervisor->runner(), clock);
        poller.start();
        double windowStart = 0;
        QTimer::singleShot(kWarmUpMs, [&] {
            windowStart = clock.now();
            poller.countFrom(windowStart);
            sweeps.measuring = true;
            alarms.start();
        });
        QEventLoop run;
        QTimer::singleShot(kWarmUpMs + static_cast<int>(1000 * (plan.back().atS + kSettleS)), &run, &QEventLoop::quit);
        run.exec();
        sweeps.measuring = false;
        const double windowS = clock.now() - windowStart;
        state.SetIterationTime(windowS);
        state.counters["groups"] = static_cast<double>(poller.supervisor->runner().entries().size());
        state.counters["simulated_h"] = static_cast<double>(stepOf(plan) * static_cast<qint64>(alarms.steps())) / 3600.0;
        state.counters["collect_running_at_end"] = poller.collector ? poller.collector->running() : 0;
        report(state, alarms.figures(), sweeps, poller);
    }
}
// collect:0 first: collect:1 reports its ratios to it. About five minutes for both.
BENCHMARK(BM_AlarmLatencyWithCollection)
    ->ArgName("collect")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace bmbench
