#include "supervision/Supervisor.h"

#include <algorithm>

#include "protocol/StationTalk.h"
#include "supervision/DeskFeed.h"

namespace bm {

// --- pause scope --------------------------------------------------------------------------------

Supervisor::Pause::Pause(Pause&& other) noexcept
    : supervisor_(std::move(other.supervisor_)), id_(std::exchange(other.id_, 0))
{
}

Supervisor::Pause& Supervisor::Pause::operator=(Pause&& other) noexcept
{
    if (this != &other) {
        release();
        supervisor_ = std::move(other.supervisor_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void Supervisor::Pause::release()
{
    const auto id = std::exchange(id_, 0);
    if (id != 0 && supervisor_) supervisor_->releasePause(id);
    supervisor_.clear();
}

void Supervisor::Pause::setWhy(const std::string& why)
{
    if (id_ != 0 && supervisor_) supervisor_->setPauseWhy(id_, why);
}

// --- supervisor ---------------------------------------------------------------------------------

Supervisor::Supervisor(std::unique_ptr<SweepRunner> runner, QObject* parent)
    : Supervisor(std::move(runner), Options{}, parent)
{
}

Supervisor::Supervisor(std::unique_ptr<SweepRunner> runner, Options options, QObject* parent)
    : QObject(parent), runner_(runner ? std::move(runner) : std::make_unique<SweepRunner>()), options_(options)
{
    auto timer = [this](const char* name, int ms) {
        auto* t = new QTimer(this);
        t->setObjectName(name);
        t->setInterval(ms);
        return t;
    };
    refresh_ = timer("tmrRefresh", options_.refreshMs);
    tail_ = timer("tmrActiveRefresh", options_.tailMs);
    // Pollers publish their groups one after another: one sweep of the desk takes what came within a second.
    deskPass_ = timer("tmrDeskPass", options_.deskPassMs);
    deskPass_->setSingleShot(true);
    connect(refresh_, &QTimer::timeout, this, &Supervisor::refresh);
    connect(tail_, &QTimer::timeout, this, &Supervisor::endTail);
    connect(deskPass_, &QTimer::timeout, this, &Supervisor::deskPass);

    connect(runner_.get(), &SweepRunner::linkStatus, this, [this](const QString& text) {
        linkStatus_ = text;
        // While a window holds a link, saying so matters more than how the other links are doing.
        if (!paused_ && linkPauseNote_.isEmpty()) emit linkStatus(text);
    });
    connect(runner_.get(), &SweepRunner::entryCollected, this, &Supervisor::entryCollected);
    connect(runner_.get(), &SweepRunner::sweepEnded, this, &Supervisor::onSweepEnded);
}

Supervisor::~Supervisor()
{
    if (followingTalk_) StationTalk::setListener({});
    talk_.release();
}

void Supervisor::setStations(StationList stations)
{
    stations_ = std::move(stations);
    runner_->setStationFilter([this](int tsId) { return stations_->contains(tsId); });
}

void Supervisor::useDesk(DeskFeed* feed)
{
    desk_ = feed;
    runner_->usePublished(
        [feed](const TGroupEntry& e) { return feed->stateOf(e.Rec.TS_ID, e.Rec.BatGroupID); });
    connect(feed, &DeskFeed::changed, this, [this] {
        if (!deskPass_->isActive()) deskPass_->start();
    });
    connect(feed, &DeskFeed::settledNow, this, &Supervisor::deskPass);
}

void Supervisor::setBusy(bool on)
{
    if (busy_ == on) return;
    busy_ = on;
    emit busyChanged(on);
}

QString Supervisor::refusalText(Refusal r, const std::optional<StationList>& stations)
{
    switch (r) {
    case Refusal::NoGroupFile:
        return QStringLiteral("蓄电池组文件不存在,请先设置参数!");
    case Refusal::NoGroups:
        return QStringLiteral("请先设置参数!");
    case Refusal::NoGroupOfStations:
        return QStringLiteral("--stations %1: no group of these stations in the group file")
            .arg(QString::fromStdString(stations ? stations->text() : std::string()));
    }
    return {};
}

std::optional<Refusal> Supervisor::refusal() const
{
    if (!runner_->groupFileFound()) return Refusal::NoGroupFile;
    if (!runner_->entries().empty()) return std::nullopt;
    // A station list that takes nothing is the caller's mistake, not an empty site.
    if (stations_ && runner_->fileGroupCount() > 0) return Refusal::NoGroupOfStations;
    return Refusal::NoGroups;
}

void Supervisor::start()
{
    setBusy(true);
    loadAndStart();
}

void Supervisor::refresh()
{
    if (paused_) {
        sweepDue_ = true;  // the station is the pausing window's until it is done
        return;
    }
    if (gateWaiting_) return;
    setBusy(true);
    refresh_->stop();
    emit refreshOffered(false);
    if (!gate_ || desk_) {
        loadAndStart();
        return;
    }
    gateWaiting_ = true;
    const auto turn = ++gateTurn_;
    gate_([self = QPointer<Supervisor>(this), turn] {
        if (self) self->gateOpened(turn);
    });
}

void Supervisor::gateOpened(std::uint64_t turn)
{
    if (!gateWaiting_ || turn != gateTurn_) return;
    gateWaiting_ = false;
    loadAndStart();
}

bool Supervisor::betweenSweeps() const
{
    return !desk_ && !busy_ && !paused_ && !gateWaiting_ && !runner_->running() && StationTalk::count() == 0 &&
           !runner_->entries().empty();
}

void Supervisor::loadAndStart()
{
    emit loadStarted();
    runner_->load();
    // The load reads whether the sweep is parallel: the windows' talks are taken as it says.
    if (followingTalk_) followTalks();
    if (desk_) {
        // The desk keeps the states of these groups only.
        std::vector<std::pair<int, int>> groups;
        for (const auto& e : runner_->entries()) groups.emplace_back(e.Rec.TS_ID, e.Rec.BatGroupID);
        desk_->setRegistry(groups);
    }
    const auto why = refusal();
    emit loaded(!why);
    if (why) {
        runner_->stop();
        setBusy(false);
        emit refused(*why, refusalText(*why, stations_));
        return;
    }
    deskLoaded_ = true;
    if (desk_ && !desk_->settled()) {
        // The first sweep follows when the retained states are in (settledNow).
        setBusy(false);
        emit refreshOffered(true);
        return;
    }
    emit sweepStarted();
    runner_->startSweep();
}

void Supervisor::deskPass()
{
    // The refresh timer's sweeps reload the files; these take new states into the entries loaded.
    if (!desk_ || !deskLoaded_ || !desk_->settled() || busy_ || runner_->entries().empty()) return;
    setBusy(true);
    emit refreshOffered(false);
    emit sweepStarted();
    runner_->startSweep();
}

void Supervisor::onSweepEnded(bool success, int unlinkedCount)
{
    emit sweepEnded(success, unlinkedCount);
    ++sweepsDone_;
    if (options_.sweeps > 0 && sweepsDone_ >= options_.sweeps) {
        setBusy(false);
        emit finished();
        return;
    }
    // A desk's sweep took no link and its states came in while it was idle: nothing to wait for.
    if (desk_ || options_.tailMs <= 0) {
        endTail();
        return;
    }
    if (!success) setBusy(false);
    tail_->start();
}

void Supervisor::endTail()
{
    tail_->stop();
    setBusy(false);
    emit refreshOffered(true);
    if (!paused_ || desk_) refresh_->start();
}

void Supervisor::releaseLink()
{
    if (std::exchange(gateWaiting_, false)) {
        setBusy(false);
        emit refreshOffered(true);
    }
    // A desk shares no link with the device windows: its sweeps, and the alarm texts and journal
    // rows they make, go on while a page or a window is open.
    if (!desk_) refresh_->stop();
    runner_->releaseLink();
}

void Supervisor::makeWayForAnotherProgram()
{
    runner_->releaseLink();
    emit linksReleased();
}

// --- pauses -------------------------------------------------------------------------------------

Supervisor::Pause Supervisor::pause(const std::string& why)
{
    const auto id = nextPause_++;
    pauses_.emplace_back(id, why);
    pausesChanged();
    return Pause(this, id);
}

void Supervisor::releasePause(std::uint64_t id)
{
    std::erase_if(pauses_, [id](const auto& p) { return p.first == id; });
    pausesChanged();
}

void Supervisor::setPauseWhy(std::uint64_t id, const std::string& why)
{
    for (auto& p : pauses_)
        if (p.first == id) p.second = why;
    pausesChanged();
}

void Supervisor::followStationTalk()
{
    followingTalk_ = true;
    StationTalk::setListener([this] { followTalks(); });
}

void Supervisor::followTalks()
{
    // A desk's sweeps take no link: the windows and the desk never meet on a station.
    if (desk_) return;
    // A parallel sweep keeps off the links the windows talk over and goes on over the others; a
    // sequential one, or a talk over no named link, keeps off every link.
    const bool byLink = runner_->parallel() && !StationTalk::anyWithoutLink();
    const auto links = byLink ? StationTalk::links() : std::vector<std::string>{};
    runner_->pauseLinks(links);
    if (StationTalk::count() == 0 || byLink)
        talk_.release();
    else if (talk_.held())
        talk_.setWhy(StationTalk::why());
    else
        talk_ = pause(StationTalk::why());
    const QString note = links.empty() ? QString()
                                       : QStringLiteral("部分监控已暂停: ") + QString::fromStdString(StationTalk::why());
    emit stationTalksChanged();
    if (note == linkPauseNote_) return;
    linkPauseNote_ = note;
    if (!paused_) emit linkStatus(note.isEmpty() ? linkStatus_ : note);
}

void Supervisor::pausesChanged()
{
    // A desk's sweeps take no link: the windows and the desk never meet on a station.
    if (desk_) return;
    if (!pauses_.empty()) {
        if (!paused_) beginPause();
        emit pausedFor(QString::fromStdString(pauses_.back().second));
        return;
    }
    if (!paused_ || resumeQueued_) return;
    resumeQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        resumeQueued_ = false;
        if (paused_ && pauses_.empty()) endPause();
    });
}

void Supervisor::beginPause()
{
    paused_ = true;
    pausedSince_.start();
    refreshLeftMs_ = refresh_->isActive() ? refresh_->remainingTime() : -1;
    const bool cut = runner_->running();
    // A sweep that waited for the links to be free runs when the pause ends.
    sweepDue_ = cut || gateWaiting_;
    releaseLink();
    if (!cut) return;
    // The sweep stopped where it was; it counts as over.
    tail_->stop();
    setBusy(false);
    emit refreshOffered(true);
    int unlinked = 0;
    for (const auto& e : runner_->entries()) unlinked += e.Linked ? 0 : 1;
    emit sweepCut(unlinked);
}

void Supervisor::endPause()
{
    paused_ = false;
    emit resumed();
    emit linkStatus(linkPauseNote_.isEmpty() ? linkStatus_ : linkPauseNote_);
    if (refreshLeftMs_ >= 0 && pausedSince_.elapsed() >= refreshLeftMs_) sweepDue_ = true;
    // A sweep's tail starts the refresh timer itself; without groups there is nothing to sweep
    // (and a refresh would only repeat the text that says so).
    if (busy_ || runner_->entries().empty()) return;
    if (sweepDue_)
        refresh();
    else
        refresh_->start();
}

}  // namespace bm
