/*
 * Fits device log collections into the gaps between sweeps. `kick` is the hub: timers, supervisor
 * signals and ended jobs lead to it, and it resumes held runs, starts what the plan finds due and
 * arms the next timer. A sweep enters through the gate, which holds the runs and calls `ready_`
 * once all are at rest or the grace time is over. A job moves from `jobs_` to `ended_` when its
 * run finishes and is destroyed later, outside its own signal.
 */
#include "collect/Collector.h"

#include <algorithm>
#include <utility>

#include "collect/CollectRun.h"
#include "platform/OperationLogs.h"
#include "platform/ProgramRoot.h"
#include "protocol/ExchangeDriver.h"
#include "protocol/LinkTarget.h"
#include "protocol/QtDeviceLink.h"
#include "protocol/StationTalk.h"
#include "protocol/uConst.h"
#include "registry/Records.h"
#include "store/CollectStatus.h"
#include "supervision/Supervisor.h"

namespace bm::collect {

// Owns its copies of the record, profile and target, so a reload of the supervisor's entries does
// not touch a run under way. Members are destroyed in reverse order: the run goes before the
// driver it uses, and the driver before its link and target. Keep that order when adding fields.
struct Collector::Job {
    CollectJob what;
    TBatGroupRecord rec;
    TRegProfile profile;
    LinkTarget target;  // the driver and the conversation keep a reference
    std::unique_ptr<DeviceLink> link;
    std::unique_ptr<ExchangeDriver> driver;
    std::unique_ptr<CollectRun> run;  // the first to go
    bool serial = false;
};

Collector::Collector(Supervisor& supervisor, CollectStore& store, QObject* parent)
    : Collector(supervisor, store, Options{}, parent)
{
}

Collector::Collector(Supervisor& supervisor, CollectStore& store, Options options, QObject* parent)
    : QObject(parent), supervisor_(supervisor), options_(std::move(options)), store_(store)
{
    if (options_.historyFile.empty()) options_.historyFile = store::HistoryStore::defaultFile();
    if (options_.settingsFile.empty()) options_.settingsFile = programRoot() / kCollectConfigFile;
    if (!options_.makeLink) options_.makeLink = [] { return std::unique_ptr<DeviceLink>(std::make_unique<QtDeviceLink>()); };
    due_.setSingleShot(true);
    grace_.setSingleShot(true);
    connect(&due_, &QTimer::timeout, this, &Collector::kick);
    connect(&grace_, &QTimer::timeout, this, [this] {
        // The request under way is dropped: the sweep may not wait longer.
        for (auto& j : jobs_)
            if (!j->run->atRest()) j->run->abandon();
        checkYield();
    });
}

Collector::~Collector()
{
    // The gate's lambda captures `this`, so it is taken out before anything else goes.
    if (started_) supervisor_.setSweepGate({});
    stop();
}

void Collector::start()
{
    if (started_ || supervisor_.desk()) return;
    started_ = true;
    readSettings();
    // Once, before the first collection: when each kind was last tried. A file that cannot be read
    // makes every kind due; each collection then says what is wrong with it.
    if (std::filesystem::exists(options_.historyFile)) {
        store::CollectStatus status;
        auto st = status.open(options_.historyFile, std::chrono::milliseconds(2000));
        auto rows = st ? status.rows() : store::StoreResult<std::vector<store::CollectStatusRow>>::failure(st.error);
        if (rows)
            for (const auto& r : rows.value) plan_.attempted(r.tsId, r.groupId, r.kind, r.lastAttempt);
        else
            WriteGlobalLog("数据采集: " + rows.error);
    }
    supervisor_.setSweepGate([this](std::function<void()> ready) { yieldFor(std::move(ready)); });
    connect(&supervisor_, &Supervisor::loaded, this, [this](bool ok) {
        if (ok) readSettings();
    });
    connect(&supervisor_, &Supervisor::busyChanged, this, [this](bool busy) {
        if (!busy) kick();
    });
    connect(&supervisor_, &Supervisor::resumed, this, &Collector::kick);
    connect(&supervisor_, &Supervisor::pausedFor, this, [this] { abandonAll(); });
    connect(&supervisor_, &Supervisor::linksReleased, this, [this] { abandonAll(); });
    connect(&supervisor_, &Supervisor::stationTalksChanged, this, [this] {
        if (StationTalk::count() > 0)
            abandonAll();
        else
            kick();
    });
    kick();
}

void Collector::stop()
{
    due_.stop();
    grace_.stop();
    // Taken out before the runs are abandoned: a `rested` signal from them then finds `ready_`
    // empty and `checkYield` returns at once. It is called last, when the links are already
    // closed.
    auto ready = std::exchange(ready_, {});
    for (auto& j : jobs_) j->run->abandon();
    jobs_.clear();
    ended_.clear();
    if (ready) ready();
}

int Collector::running() const { return static_cast<int>(jobs_.size()); }

void Collector::readSettings()
{
    auto settings = CollectSettings::load(options_.settingsFile);
    // Said once, not at every sweep's load.
    if (settings.problems != problemsSaid_) {
        for (const auto& p : settings.problems)
            if (std::find(problemsSaid_.begin(), problemsSaid_.end(), p) == problemsSaid_.end())
                WriteGlobalLog("数据采集: " + p);
        problemsSaid_ = settings.problems;
    }
    plan_.setSettings(std::move(settings));
}

void Collector::refreshGroups()
{
    std::vector<PlanGroup> groups;
    for (const TGroupEntry& e : supervisor_.runner().entries()) {
        // A group the last sweep did not reach would only fail; the sweep says why already.
        if (!e.Linked || e.Paused) continue;
        const TRegProfile* profile = profileFor(e.Rec.EquiType);
        if (!profile) continue;
        PlanGroup g{e.Rec.TS_ID, e.Rec.BatGroupID, linkKeyOf(targetOf(e.Rec)), {}};
        for (HistoryKind kind : store::kHistoryKinds)
            if (plan_.settings().of(kind).collected && keepsLog(*profile, kind)) g.kinds.push_back(kind);
        if (!g.kinds.empty()) groups.push_back(std::move(g));
    }
    plan_.setGroups(std::move(groups));
}

std::set<std::string> Collector::busyLinks() const
{
    // Held jobs count too, so no second collection starts on a link whose run is waiting to go on.
    std::set<std::string> busy;
    for (const auto& j : jobs_) busy.insert(j->what.link);
    return busy;
}

void Collector::kick()
{
    if (!started_) return;
    // Destroys ended jobs first, so their links are closed before new ones open.
    reap();
    if (!supervisor_.betweenSweeps()) return;
    yielding_ = false;
    refreshGroups();
    // Held runs go on first, where they were.
    bool serial = false;
    for (auto& j : jobs_) serial = serial || j->serial;
    const auto now = this->now();
    std::vector<CollectJob> fresh;
    const bool oneAtATime = !supervisor_.runner().parallel();
    auto busy = busyLinks();
    // A sequential sweep allows one job in all, held ones included. Otherwise each pick marks its
    // link busy before the next is sought, so two groups on one link take turns: the second waits
    // for the `kick` after the first has ended.
    while (!(oneAtATime && (!jobs_.empty() || !fresh.empty()))) {
        auto next = plan_.next(now, busy);
        if (!next) break;
        busy.insert(next->link);
        serial = serial || next->link.rfind("serial:", 0) == 0;
        fresh.push_back(*next);
    }
    // The sweep keeps its serial ports open between sweeps: a collection on one needs it.
    if (serial) supervisor_.runner().closeIdleSerialPorts();
    // Reaches each job in `jobs_`, also those never held, as when `kick` comes because another job
    // ended.
    for (auto& j : jobs_) j->run->resume();
    for (const auto& what : fresh) startJob(what);
    armDue();
}

// Sets the timer for the next due time, at least 1 s and at most 1 h ahead. Something due in 3 h
// wakes `kick` after 1 h, which finds nothing to start and arms again; a due time already past
// gives 1 s, not a tight loop.
void Collector::armDue()
{
    due_.stop();
    if (!supervisor_.betweenSweeps()) return;
    const auto next = plan_.nextDue(now());
    if (!next) return;
    // A clock set forward or back is met within the hour.
    const qint64 ms = std::clamp<qint64>(now().msecsTo(*next), 1000, 3600 * 1000);
    due_.start(static_cast<int>(ms));
}

void Collector::startJob(const CollectJob& what)
{
    const auto& entries = supervisor_.runner().entries();
    const auto e = std::find_if(entries.begin(), entries.end(), [&](const TGroupEntry& x) {
        return x.Rec.TS_ID == what.tsId && x.Rec.BatGroupID == what.groupId;
    });
    const TRegProfile* profile = e == entries.end() ? nullptr : profileFor(e->Rec.EquiType);
    if (!profile) return;
    auto job = std::make_unique<Job>();
    job->what = what;
    job->rec = e->Rec;
    job->profile = *profile;
    job->target = targetOf(job->rec);
    job->serial = what.link.rfind("serial:", 0) == 0;
    job->link = options_.makeLink();
    job->driver = std::make_unique<ExchangeDriver>(collectExchangeOptions(what.kind, job->rec.EquiType), job->target,
                                                   *job->link);
    job->driver->talkBetweenSweeps();
    job->run = std::make_unique<CollectRun>(*job->driver, job->rec, job->profile, what.kind, store_);
    job->run->quiet = true;
    // Asks the collector's `now` at every call, so a clock replaced later also reaches runs under
    // way.
    job->run->now = [this] { return now(); };
    Job* raw = job.get();
    connect(job->run.get(), &CollectRun::finished, this, [this, raw](bool ok) { jobEnded(raw, ok); });
    connect(job->run.get(), &CollectRun::rested, this, &Collector::checkYield);
    // The job must be in `jobs_` before its run starts: a run that finishes at once would
    // otherwise not be found by `jobEnded`.
    jobs_.push_back(std::move(job));
    raw->run->start();
}

// `job` is only compared until it is found in `jobs_`, so a pointer to a job already gone does no
// harm.
void Collector::jobEnded(Job* job, bool ok)
{
    const auto it = std::find_if(jobs_.begin(), jobs_.end(), [job](const auto& j) { return j.get() == job; });
    if (it == jobs_.end()) return;
    const CollectJob what = job->what;
    const qint64 kept = ok ? job->run->outcome().kept : 0;
    // Recorded for failures as well, so a log that cannot be read waits for its next turn in the
    // schedule instead of being tried again at once.
    plan_.attempted(what.tsId, what.groupId, what.kind, now());
    // Destroyed (and its link closed) from the event loop: this runs inside the run's own signal.
    ended_.push_back(std::move(*it));
    jobs_.erase(it);
    emit collected(what.tsId, what.groupId, what.kind, ok, kept);
    QTimer::singleShot(0, this, [this] {
        reap();
        if (yielding_)
            checkYield();
        else
            kick();
    });
}

void Collector::reap() { ended_.clear(); }

// The sweep's request to go ahead. A callback still waiting from an earlier request is answered
// first, so none is lost. With no jobs, or all at rest, `checkYield` answers before this returns
// and the grace timer is not started.
void Collector::yieldFor(std::function<void()> ready)
{
    yielding_ = true;
    due_.stop();
    if (ready_) std::exchange(ready_, {})();
    ready_ = std::move(ready);
    for (auto& j : jobs_) j->run->hold();
    checkYield();
    if (ready_ && !grace_.isActive()) grace_.start(options_.graceMs);
}

void Collector::checkYield()
{
    if (!ready_) return;
    reap();
    if (std::any_of(jobs_.begin(), jobs_.end(), [](const auto& j) { return !j->run->atRest(); })) return;
    grace_.stop();
    // Taken first: letting go below tells `rested` again, which comes back here.
    auto ready = std::exchange(ready_, {});
    // The sweep opens the ports and the endpoints itself: ours let go of them.
    for (auto& j : jobs_) j->run->abandon();
    ready();
}

// Lets go of the links at once, without waiting for a record boundary. The jobs stay in `jobs_`
// for the next `kick` to resume. `yielding_` keeps a job ending meanwhile from starting new ones,
// and a waiting sweep is still answered.
void Collector::abandonAll()
{
    yielding_ = true;
    due_.stop();
    grace_.stop();
    auto ready = std::exchange(ready_, {});
    for (auto& j : jobs_) j->run->abandon();
    if (ready) ready();
}

}  // namespace bm::collect
