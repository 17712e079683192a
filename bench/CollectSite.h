#pragma once
// What bench_collect's programs share: a program root, battsim on its stepped clock, the groups of
// a site of type-0 stations, and collections run one after the other on each station's link
// straight into History.db (a DirectCollectStore), with what they cost.
#include <QDateTime>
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
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "collect/CollectRun.h"
#include "collect/CollectSettings.h"
#include "collect/CollectStore.h"
#include "journal/AlarmJournal.h"
#include "platform/Dialogs.h"
#include "protocol/QtDeviceLink.h"
#include "protocol/uConst.h"
#include "store/CollectStatus.h"
#include "store/HistoryStore.h"

namespace bmbench {

namespace fs = std::filesystem;
using bm::store::HistoryKind;

constexpr std::size_t kKinds = std::size(bm::store::kHistoryKinds);
inline std::size_t indexOf(HistoryKind k) { return static_cast<std::size_t>(k); }

inline fs::path binDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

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

inline int freePort()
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
    // `more`: scenario sections after the groups' (their alarm words, say).
    Battsim(const fs::path& dir, int stations, int perStation, int port, const std::string& clock,
            const std::string& more = {})
    {
        const fs::path scenario = dir / "scenario.ini";
        std::ofstream(scenario) << "[station]\nclock = " << clock << "\n[group 1-" << stations << ".1-" << perStation
                                << "]\ntype = 0\n" << more;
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

    // Moves the clock on without waiting for the answer: its line "clock ..." is left to whoever
    // reads process() from now on.
    void step(qint64 seconds)
    {
        proc_.write(("advance " + std::to_string(seconds) + "\n").c_str());
        proc_.waitForBytesWritten(1000);  // now, not at the event loop's next turn
        now_ = now_.addSecs(seconds);
    }
    QProcess& process() { return proc_; }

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
inline bm::TBatGroupRecord groupRecord(int station, int group, int port)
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

inline KindTally total(const Tally& t)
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
    // `now`: the time the status rows record.
    Lane(bm::collect::CollectStore& store, std::function<QDateTime()> now) : store_(store), now_(std::move(now)) {}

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
                                                         store_);
        run_->now = now_;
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

    bm::collect::CollectStore& store_;
    std::function<QDateTime()> now_;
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
    // `more`: see Battsim.
    Site(const Root& root, int stations, int perStation, const std::string& clock, const std::string& more = {})
        : port_(freePort()), sim_(root.path, stations, perStation, port_, clock, more)
    {
        for (int s = 0; s < stations; ++s)
            for (int g = 1; g <= perStation; ++g) groups_.push_back(groupRecord(s, g, port_));
        for (int s = 0; s < stations; ++s)
            lanes_.push_back(std::make_unique<Lane>(direct_, [this] { return statusClock_ ? statusClock_() : sim_.now(); }));
        openStore();
    }
    ~Site() { closeStore(); }

    void openStore()
    {
        for (auto st : {store_.open(), status_.open(), journal_.open()})
            if (!st) throw std::runtime_error(st.error);
    }
    // Closes every connection of the program to History.db (its -wal folded into the file).
    void closeStore()
    {
        store_.close();
        status_.close();
        journal_.close();
    }

    Battsim& sim() { return sim_; }
    int port() const { return port_; }
    const std::vector<bm::TBatGroupRecord>& groups() const { return groups_; }
    // The status rows record this time instead of the units' clock.
    void stampStatusWith(std::function<QDateTime()> clock) { statusClock_ = std::move(clock); }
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
    bm::journal::AlarmJournal journal_;
    bm::collect::DirectCollectStore direct_{store_, status_, journal_, bm::collect::kDefaultFailuresToSay};
    std::function<QDateTime()> statusClock_;
    std::vector<std::unique_ptr<Lane>> lanes_;
};

inline std::vector<HistoryKind> allKinds() { return {std::begin(bm::store::kHistoryKinds), std::end(bm::store::kHistoryKinds)}; }

}  // namespace bmbench
