// Collection of the device logs into History.db against battsim over loopback UDP, on battsim's
// stepped clock (--step-clock), so every simulated hour, day or year is exact:
// - one new group voltage/current record after a full first collection: the requests of the
//   incremental collection (the full walk before it: 721) and its wall time;
// - 100 groups of type 0 on 10 stations, all kinds for one simulated day at the default schedule
//   of Collect.ini: the requests, records kept and link time (every collection's wall time,
//   paced as it runs in battmon), each station's link collecting one collection at a time;
// - one group of type 0 for a simulated year at the defaults: History.db's size and each kind's
//   share of it.
// Requests are the exchange cycle's transmissions (resends included), counted from the
// collection's actions. The first full collection of every group is made without the request
// pacing: it only fills History.db, which the collections measured after it read back to.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimeZone>
#include <QTimer>
#include <QUdpSocket>
#include <array>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <random>
#include <sqlite3.h>

#include "collect/CollectRun.h"
#include "collect/CollectSettings.h"
#include "platform/Dialogs.h"
#include "protocol/QtDeviceLink.h"
#include "protocol/uConst.h"
#include "store/CollectStatus.h"
#include "store/HistoryStore.h"

namespace {

namespace fs = std::filesystem;
using bm::store::HistoryKind;

constexpr std::size_t kKinds = std::size(bm::store::kHistoryKinds);
std::size_t indexOf(HistoryKind k) { return static_cast<std::size_t>(k); }

fs::path binDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A fresh program root named by BATTMON_HOME while it lives (the global log goes there), in the
// temporary folder or under `base`.
struct Root {
    explicit Root(const fs::path& base = fs::temp_directory_path())
    {
        path = base / ("battmon-bench-collect-" + std::to_string(std::random_device{}()));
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

int freePort()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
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

// battsim on a stepped clock: stations of `perStation` type-0 groups (unit = station + 1, groups
// 1..perStation), station s at 127.0.0.(101 + s).
class Battsim {
public:
    Battsim(const fs::path& dir, int stations, int perStation, int port, const std::string& clock)
    {
        const fs::path scenario = dir / "scenario.ini";
        std::ofstream(scenario) << "[station]\nclock = " << clock << "\n[group 1-" << stations << ".1-" << perStation
                                << "]\ntype = 0\n";
        QStringList args{"--scenario", QString::fromStdString(scenario.string()), "--step-clock"};
        for (int s = 0; s < stations; ++s) args << "--udp" << QString::fromStdString(address(s) + ":" + std::to_string(port));
        proc_.start(QString::fromStdString((binDir() / "battsim").string()), args);
        if (nextLine() != "ready") throw std::runtime_error("battsim did not start: " + proc_.readAllStandardError().toStdString());
        now_ = QDateTime::fromString(QString::fromStdString(clock), "yyyy-MM-dd HH:mm:ss");
        now_.setTimeZone(QTimeZone::utc());
    }
    ~Battsim()
    {
        proc_.terminate();
        if (!proc_.waitForFinished(5000)) proc_.kill();
        proc_.waitForFinished();
    }

    static std::string address(int station) { return "127.0.0." + std::to_string(101 + station); }

    // The units' clock (no time zone: kept in UTC so that no day has 23 hours).
    const QDateTime& now() const { return now_; }
    // Moves the clock on to `t`; returns once battsim has moved it.
    void advanceTo(const QDateTime& t)
    {
        const qint64 seconds = now_.secsTo(t);
        if (seconds <= 0) return;
        proc_.write(("advance " + std::to_string(seconds) + "\n").c_str());
        const std::string answer = nextLine();
        now_ = t;
        const std::string want = "clock " + t.toString("yyyy-MM-dd HH:mm:ss").toStdString();
        if (answer != want) throw std::runtime_error("battsim answered \"" + answer + "\", not \"" + want + "\"");
    }

private:
    std::string nextLine()
    {
        for (;;) {
            while (!proc_.canReadLine())
                if (!proc_.waitForReadyRead(10000)) return {};
            const std::string line = QString::fromUtf8(proc_.readLine()).trimmed().toStdString();
            if (!line.starts_with("udp ")) return line;
        }
    }

    QProcess proc_;
    QDateTime now_;
};

// A group record as the group file would hold it for a battsim group.
bm::TBatGroupRecord groupRecord(int station, int group, int port)
{
    bm::TBatGroupRecord g;
    g.TS_ID = station + 1;
    g.TS_Name = "站" + std::to_string(station + 1);
    g.TS_Addr = Battsim::address(station);
    g.Port = port;
    g.BPS = 9600;
    g.CTRLM_Addr = station + 1;
    g.EquiType = 0;
    g.BatGroupID = group;
    g.BatGroupName = std::to_string(group) + "#电池组";
    g.BatCount = 24;
    g.TieBarRSTCount = 23;
    g.BatTemperatureCount = 6;
    g.RCapCount = 24;
    g.BatCap = 100;
    return g;
}

// What the collections of one kind cost.
struct KindTally {
    std::int64_t collections = 0;
    std::int64_t requests = 0;  // transmissions, resends included
    std::int64_t resends = 0;   // of those, after silence or a bad reply
    std::int64_t kept = 0;
    std::int64_t lost = 0;
    std::int64_t failed = 0;
    double linkSeconds = 0;  // from the collection's start until it had stored its records
    double paceSeconds = 0;  // of that, the waits before the requests (the arm delay, the send wait)

    KindTally& operator+=(const KindTally& o)
    {
        collections += o.collections;
        requests += o.requests;
        resends += o.resends;
        kept += o.kept;
        lost += o.lost;
        failed += o.failed;
        linkSeconds += o.linkSeconds;
        paceSeconds += o.paceSeconds;
        return *this;
    }
};
using Tally = std::array<KindTally, kKinds>;

KindTally total(const Tally& t)
{
    KindTally sum;
    for (const auto& k : t) sum += k;
    return sum;
}

struct Job {
    const bm::TBatGroupRecord* group;
    HistoryKind kind;
};

// One station's link: its collections one after the other, as the scheduler runs them.
// Unpaced, a request goes out as soon as the previous reply is in (to fill History.db quickly).
class Lane {
public:
    Lane(bm::store::HistoryStore& store, bm::store::CollectStatus& status, const QDateTime& clock)
        : store_(store), status_(status), clock_(clock)
    {
    }

    void add(Job j) { jobs_.push_back(j); }
    // Starts the queued collections; `done` is called from the event loop once all have ended.
    void start(bool paced, Tally& tally, std::function<void()> done)
    {
        paced_ = paced;
        tally_ = &tally;
        done_ = std::move(done);
        next();
    }
    double busySeconds() const { return busy_; }
    void resetBusy() { busy_ = 0; }

private:
    void next()
    {
        if (jobs_.empty()) {
            if (auto done = std::exchange(done_, nullptr)) done();
            return;
        }
        const Job j = jobs_.front();
        jobs_.pop_front();
        bm::ExchangeOptions options = bm::collect::collectExchangeOptions(j.kind, j.group->EquiType);
        if (!paced_) options.newRequestDelayMs = options.udpSendWaitMs = 0;
        bm::LinkTarget target = bm::targetOf(*j.group);
        target.PeerAddr = target.TS_Addr;
        driver_ = std::make_unique<bm::ExchangeDriver>(options, target, link_);
        run_ = std::make_unique<bm::collect::CollectRun>(*driver_, *j.group, *bm::profileOf(j.group->EquiType), j.kind,
                                                         store_, status_);
        run_->now = [this] { return clock_; };
        KindTally& k = (*tally_)[indexOf(j.kind)];
        const double pace = (options.newRequestDelayMs + options.udpSendWaitMs) / 1000.0;
        QObject::connect(run_.get(), &bm::collect::CollectRun::acted, [&k, pace](const bm::Action& a) {
            const bool sent = std::holds_alternative<bm::act::Transmit>(a);
            k.requests += sent;
            k.paceSeconds += sent ? pace : 0;
            k.resends += std::holds_alternative<bm::act::Resending>(a) || std::holds_alternative<bm::act::Retrying>(a);
        });
        QObject::connect(run_.get(), &bm::collect::CollectRun::finished, [this, &k, j](bool ok) {
            const double s = static_cast<double>(timer_.nsecsElapsed()) / 1e9;
            busy_ += s;
            k.linkSeconds += s;
            ++k.collections;
            const auto& o = run_->outcome();
            k.kept += o.kept;
            k.lost += o.lost;
            if (!ok) {
                ++k.failed;
                std::fprintf(stderr, "%s%s\n", bm::collect::collectLogPrefix(j.group->TS_ID, j.group->BatGroupID, j.kind).c_str(),
                             o.error.c_str());
            }
            // The run and its driver go once their signal has returned.
            QTimer::singleShot(0, [this] {
                run_.reset();
                driver_->onAction = nullptr;
                driver_->close();
                driver_.reset();
                next();
            });
        });
        timer_.start();
        run_->start();
    }

    bm::store::HistoryStore& store_;
    bm::store::CollectStatus& status_;
    const QDateTime& clock_;
    bm::QtDeviceLink link_;
    std::unique_ptr<bm::ExchangeDriver> driver_;
    std::unique_ptr<bm::collect::CollectRun> run_;
    std::deque<Job> jobs_;
    bool paced_ = true;
    Tally* tally_ = nullptr;
    std::function<void()> done_;
    QElapsedTimer timer_;
    double busy_ = 0;
};

// The groups of a site, their links and History.db.
class Site {
public:
    Site(const Root& root, int stations, int perStation, const std::string& clock)
        : port_(freePort()), sim_(root.path, stations, perStation, port_, clock)
    {
        for (int s = 0; s < stations; ++s)
            for (int g = 1; g <= perStation; ++g) groups_.push_back(groupRecord(s, g, port_));
        for (int s = 0; s < stations; ++s) lanes_.push_back(std::make_unique<Lane>(store_, status_, sim_.now()));
        openStore();
    }
    ~Site() { closeStore(); }

    void openStore()
    {
        for (auto st : {store_.open(), status_.open()})
            if (!st) throw std::runtime_error(st.error);
    }
    // Closes every connection of the program to History.db (its -wal folded into the file).
    void closeStore()
    {
        store_.close();
        status_.close();
    }

    Battsim& sim() { return sim_; }
    const std::vector<bm::TBatGroupRecord>& groups() const { return groups_; }
    bm::store::HistoryStore& store() { return store_; }

    // Collects these kinds of every group now, each station's link one collection at a time and
    // the links side by side; returns the wall time.
    double collect(const std::vector<HistoryKind>& kinds, bool paced, Tally& tally)
    {
        const auto profile = *bm::profileOf(0);
        for (const auto& g : groups_)
            for (HistoryKind k : kinds)
                if (bm::collect::keepsLog(profile, k)) lanes_[static_cast<std::size_t>(g.TS_ID - 1)]->add({&g, k});
        QEventLoop loop;
        std::size_t running = lanes_.size();
        QElapsedTimer t;
        t.start();
        for (auto& lane : lanes_)
            lane->start(paced, tally, [&] {
                if (--running == 0) loop.quit();
            });
        if (running > 0) loop.exec();
        return static_cast<double>(t.nsecsElapsed()) / 1e9;
    }

    // Every kind of every group as Collect.ini's defaults make them due, from the clock now (when
    // every kind was last collected) until `span` seconds later; the clock stepped to each due time.
    double followSchedule(qint64 span, bool paced, Tally& tally)
    {
        const bm::collect::CollectSettings defaults;
        const QDateTime end = sim_.now().addSecs(span);
        std::array<QDateTime, kKinds> last;
        last.fill(sim_.now());
        double wall = 0;
        for (;;) {
            std::optional<QDateTime> next;
            for (HistoryKind k : bm::store::kHistoryKinds)
                if (auto due = defaults.nextDue(k, last[indexOf(k)], sim_.now()); due && (!next || *due < *next)) next = due;
            if (!next || *next > end) return wall;
            sim_.advanceTo(*next);
            std::vector<HistoryKind> due;
            for (HistoryKind k : bm::store::kHistoryKinds)
                if (defaults.isDue(k, last[indexOf(k)], sim_.now())) {
                    due.push_back(k);
                    last[indexOf(k)] = sim_.now();
                }
            wall += collect(due, paced, tally);
        }
    }

    void resetBusy()
    {
        for (auto& l : lanes_) l->resetBusy();
    }
    double busiestLinkSeconds() const
    {
        double m = 0;
        for (const auto& l : lanes_) m = std::max(m, l->busySeconds());
        return m;
    }

private:
    int port_;
    Battsim sim_;
    std::vector<bm::TBatGroupRecord> groups_;
    bm::store::HistoryStore store_;
    bm::store::CollectStatus status_;
    std::vector<std::unique_ptr<Lane>> lanes_;
};

std::vector<HistoryKind> allKinds() { return {std::begin(bm::store::kHistoryKinds), std::end(bm::store::kHistoryKinds)}; }

void printTally(const char* title, const Tally& t)
{
    std::fprintf(stderr, "%s\n  %-8s %11s %9s %8s %9s %6s %6s %9s %9s\n", title, "kind", "collections", "requests",
                 "resends", "kept", "lost", "failed", "link_s", "pace_s");
    const auto line = [](const char* name, const KindTally& k) {
        std::fprintf(stderr, "  %-8s %11lld %9lld %8lld %9lld %6lld %6lld %9.1f %9.1f\n", name,
                     static_cast<long long>(k.collections), static_cast<long long>(k.requests),
                     static_cast<long long>(k.resends), static_cast<long long>(k.kept), static_cast<long long>(k.lost),
                     static_cast<long long>(k.failed), k.linkSeconds, k.paceSeconds);
    };
    for (HistoryKind k : bm::store::kHistoryKinds) line(bm::store::historyKindName(k), t[indexOf(k)]);
    line("all", total(t));
}

// One new group voltage/current record: after a full first collection, the clock moves 10
// minutes for every iteration, and the incremental collection runs as battmon paces it.
void BM_CollectOneNewGroupViRecord(benchmark::State& state)
{
    Root root;
    Quiet quiet;
    bm::ScopedDialogs dialogs(quiet);
    Site site(root, 1, 1, "2026-03-02 00:05:00");
    Tally first{};
    site.collect({HistoryKind::GroupVi}, false, first);
    std::int64_t requests = 0, kept = 0, resends = 0, failed = 0;
    double pace = 0;
    for (auto _ : state) {
        site.sim().advanceTo(site.sim().now().addSecs(600));
        Tally t{};
        state.SetIterationTime(site.collect({HistoryKind::GroupVi}, true, t));
        const KindTally& k = t[indexOf(HistoryKind::GroupVi)];
        requests += k.requests;
        kept += k.kept;
        resends += k.resends;
        failed += k.failed;
        pace += k.paceSeconds;
    }
    const auto n = static_cast<double>(state.iterations());
    const KindTally& full = first[indexOf(HistoryKind::GroupVi)];
    state.counters["full_walk_requests"] = static_cast<double>(full.requests);
    state.counters["full_walk_kept"] = static_cast<double>(full.kept);
    state.counters["requests"] = static_cast<double>(requests) / n;
    state.counters["pace_ms"] = 1000.0 * pace / n;
    state.counters["kept"] = static_cast<double>(kept) / n;
    state.counters["resends"] = static_cast<double>(resends);
    if (failed > 0 || kept != state.iterations()) state.SkipWithError("a collection failed or did not keep exactly one record");
}
BENCHMARK(BM_CollectOneNewGroupViRecord)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// 100 groups x every kind for one simulated day at the default schedule. The day takes about
// four minutes (most of it the 50 ms before each request): one iteration.
void BM_CollectDayOf100Groups(benchmark::State& state)
{
    Root root;
    Quiet quiet;
    bm::ScopedDialogs dialogs(quiet);
    Site site(root, 10, 10, "2026-03-02 00:30:00");
    Tally first{};
    const double firstWall = site.collect(allKinds(), false, first);
    for (auto _ : state) {
        Tally day{};
        site.resetBusy();
        const double wall = site.followSchedule(24 * 3600, true, day);
        state.SetIterationTime(wall);
        const KindTally sum = total(day);
        const double groups = static_cast<double>(site.groups().size());
        printTally("first collection (unpaced):", first);
        printTally("one day:", day);
        state.counters["groups"] = groups;
        state.counters["first_requests"] = static_cast<double>(total(first).requests);
        state.counters["first_wall_s"] = firstWall;
        state.counters["collections"] = static_cast<double>(sum.collections);
        state.counters["requests"] = static_cast<double>(sum.requests);
        state.counters["requests_per_group"] = static_cast<double>(sum.requests) / groups;
        state.counters["resends"] = static_cast<double>(sum.resends);
        state.counters["kept"] = static_cast<double>(sum.kept);
        state.counters["lost"] = static_cast<double>(sum.lost);
        state.counters["failed"] = static_cast<double>(sum.failed);
        state.counters["link_s"] = sum.linkSeconds;
        state.counters["link_s_per_group"] = sum.linkSeconds / groups;
        state.counters["pace_s"] = sum.paceSeconds;
        state.counters["busiest_link_s"] = site.busiestLinkSeconds();
        state.counters["wall_s"] = wall;
        if (sum.failed > 0) state.SkipWithError("collections failed");
    }
}
BENCHMARK(BM_CollectDayOf100Groups)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Bytes of each table of a database file (its indexes included), from SQLite's dbstat table.
// Opened only once the store has closed the file: no other connection of this process holds it.
std::map<std::string, double> tableBytes(const fs::path& file)
{
    std::map<std::string, double> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const char* sql =
            "SELECT coalesce(s.tbl_name, d.name), sum(d.pgsize) FROM dbstat d "
            "LEFT JOIN sqlite_schema s ON s.name = d.name GROUP BY 1";
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = sqlite3_column_double(st, 1);
        else
            std::fprintf(stderr, "dbstat: %s\n", sqlite3_errmsg(db));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// One type-0 group (24 cells, the demo's type) collected for a simulated year at the defaults of
// Collect.ini, unpaced: History.db's size, its growth over the year and each kind's share of it.
void BM_HistoryDbYearOfOneGroup(benchmark::State& state)
{
    const int days = static_cast<int>(state.range(0));
    // In memory where there is /dev/shm: the file's pages are the same on any file system, and the
    // year's 20 000 collections commit without waiting for a disk.
    Root root(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
    Quiet quiet;
    bm::ScopedDialogs dialogs(quiet);
    Site site(root, 1, 1, "2026-01-01 00:30:00");
    const fs::path file = site.store().file();
    Tally first{};
    site.collect(allKinds(), false, first);
    site.closeStore();
    const double bytesFirst = static_cast<double>(fs::file_size(file));
    const auto tablesFirst = tableBytes(file);
    site.openStore();
    for (auto _ : state) {
        Tally year{};
        QElapsedTimer t;
        t.start();
        site.followSchedule(static_cast<qint64>(days) * 24 * 3600, false, year);
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        site.closeStore();
        const double bytes = static_cast<double>(fs::file_size(file));
        auto tables = tableBytes(file);
        printTally("a year of one group (unpaced):", year);
        const double growth = bytes - bytesFirst;
        constexpr double kMiB = 1024.0 * 1024.0;
        state.counters["db_MiB"] = bytes / kMiB;
        state.counters["first_MiB"] = bytesFirst / kMiB;
        state.counters["growth_MiB"] = growth / kMiB;
        state.counters["MiB_per_group_year"] = growth / kMiB * 365.0 / days;
        state.counters["kept"] = static_cast<double>(total(year).kept);
        state.counters["requests"] = static_cast<double>(total(year).requests);
        double tableGrowth = 0;
        for (auto& [name, b] : tables) tableGrowth += b - (tablesFirst.count(name) ? tablesFirst.at(name) : 0);
        std::fprintf(stderr, "History.db after %d days: %.0f bytes (%.0f after the first collection)\n", days, bytes, bytesFirst);
        for (HistoryKind k : bm::store::kHistoryKinds) {
            const std::string table = bm::store::historyKindTable(k);
            const double g = tables[table] - (tablesFirst.count(table) ? tablesFirst.at(table) : 0);
            state.counters[std::string("pct_") + bm::store::historyKindName(k)] = tableGrowth > 0 ? 100.0 * g / tableGrowth : 0;
            std::fprintf(stderr, "  %-16s %12.0f bytes  %5.1f %%  %8lld records\n", table.c_str(), g,
                         tableGrowth > 0 ? 100.0 * g / tableGrowth : 0.0, static_cast<long long>(year[indexOf(k)].kept));
        }
        site.openStore();
        if (total(year).failed > 0) state.SkipWithError("collections failed");
    }
}
BENCHMARK(BM_HistoryDbYearOfOneGroup)->ArgName("days")->Arg(365)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
