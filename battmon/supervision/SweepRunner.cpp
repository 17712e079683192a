/*
 * Feeds the sweep's state machine with what happens on the links and carries out what it answers.
 * Replies, timeouts and link failures come in through the callbacks each lane's driver was given;
 * the sweep returns its output as a value, and apply() turns that into journal entries, link
 * actions and signals. Starting, releasing and pausing take the same way through apply(). load()
 * comes before startSweep(), since it fills the sweep with the filtered groups and adds the lanes
 * that the later calls index.
 */
#include "supervision/SweepRunner.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "supervision/SweepSettings.h"
#include "supervision/SystemInfo.h"
#include "journal/JournalWriter.h"
#include "journal/RaisedBitsFile.h"
#include "platform/OperationLogs.h"
#include "protocol/QtDeviceLink.h"
#include "registry/RecordStore.h"

namespace bm {

SweepRunner::SweepRunner(std::unique_ptr<DeviceLink> link, QObject* parent) : QObject(parent)
{
    if (link) {
        // Only the sequential lane ever asks for it.
        singleLink_ = true;
        // A std::function must be copyable and a unique_ptr is not, hence the shared holder. The
        // link can be handed out once: a second call would return null and make addLanes() throw.
        // singleLink_ is set before init(), which already reads it through settingsSayParallel().
        auto given = std::make_shared<std::unique_ptr<DeviceLink>>(std::move(link));
        makeLink_ = [given] { return std::move(*given); };
    }
    init();
}

SweepRunner::SweepRunner(LinkFactory makeLink, QObject* parent) : QObject(parent), makeLink_(std::move(makeLink))
{
    init();
}

void SweepRunner::init()
{
    parallel_ = settingsSayParallel();
    if (!makeLink_) makeLink_ = [] { return std::unique_ptr<DeviceLink>(std::make_unique<QtDeviceLink>()); };
    // Set before the first lanes exist, so a lane number past the end yields an empty name instead
    // of an access out of range.
    sweep_.setResolver([this](int lane, const std::string& name) {
        return static_cast<std::size_t>(lane) < lanes_.size() ? lanes_[static_cast<std::size_t>(lane)].link->resolve(name)
                                                               : std::string();
    });
    addLanes();
}

void SweepRunner::addLanes()
{
    // Lanes are only appended, so a lane's number stays its index: with one lane present and three
    // wanted, this makes lanes 1 and 2. The callbacks capture the number, not the LaneIo, because
    // push_back may move the elements.
    while (static_cast<int>(lanes_.size()) < sweep_.laneCount()) {
        const int lane = static_cast<int>(lanes_.size());
        LaneIo io;
        io.link = makeLink_();
        if (!io.link) throw std::logic_error("SweepRunner: no link for lane " + std::to_string(lane));
        io.driver = std::make_unique<LinkDriver>(
            *io.link, sweep_.exchange(lane),
            LinkDriver::Inputs{
                .opened = [this, lane] { apply(sweep_.linkOpened(lane, now())); },
                .failed = [this, lane](const std::string& why) { apply(sweep_.linkFailed(lane, now(), why)); },
                .received =
                    [this, lane](const DeviceLink::Received& r) {
                        apply(r.serial ? sweep_.serialReply(lane, now(), r.bytes)
                                       : sweep_.datagram(lane, now(), r.peerAddr, r.peerPort, r.bytes));
                    },
                .lost = [this, lane](const std::string& why) { apply(sweep_.serialLost(lane, now(), why)); },
                .fired = [this, lane] { apply(sweep_.timeout(lane, now())); },
                .noticeFor = {}});
        // now() reads the first lane's driver, whichever lane the event came from, so the other
        // drivers have to run on that same clock.
        if (!lanes_.empty()) io.driver->useClockOf(*lanes_.front().driver);
        lanes_.push_back(std::move(io));
    }
}

// Defined here because the header only forward-declares JournalWriter, and destroying its
// unique_ptr needs the complete type.
SweepRunner::~SweepRunner() = default;

bool SweepRunner::settingsSayParallel() const
{
    // The settings are not even read when the sweep is bound to be sequential.
    return !forcedSequential_ && !singleLink_ && SweepSettings::load().parallel;
}

namespace {
journal::GroupRef refOf(const TGroupEntry& e)
{
    return {e.Rec.TS_ID, e.Rec.BatGroupID, e.Rec.TS_Name, e.Rec.BatGroupName};
}
}  // namespace

void SweepRunner::setTextSink(AlarmTextSink sink) { textSink_ = sink; }

void SweepRunner::enableJournal(const std::filesystem::path& file)
{
    journalFile_ = file;
    // The writer gets the sink held at this moment; a sink set later reaches only the path without
    // a journal in route().
    journal_ = std::make_unique<journal::JournalWriter>(
        file, textSink_ ? journal::JournalWriter::TextQueue(textSink_) : journal::JournalWriter::TextQueue());
}

std::optional<std::uint16_t> SweepRunner::lastRaised(int tsId, int groupId)
{
    if (!raisedCache_) {
        // A read on the UI thread, at a load only: WAL readers never wait for a writer, and a
        // file being made by another program is given a quarter of a second.
        auto last = journal::readLastRaised(journalFile_, std::chrono::milliseconds(250));
        for (const auto& p : last.problems) WriteGlobalLog("AlarmJournal: " + p);
        raisedCache_ = std::move(last.bits);
    }
    // A group without an entry gives nullopt, which is different from a stored word of 0.
    auto it = raisedCache_->find({tsId, groupId});
    if (it == raisedCache_->end()) return std::nullopt;
    return it->second;
}

void SweepRunner::load()
{
    parallel_ = settingsSayParallel();
    RecordStore store;
    std::error_code ec;
    // With the error code this does not throw; a path that can't be examined counts as not found.
    groupFileFound_ = std::filesystem::exists(store.groupRecordFile().path(), ec);
    std::vector<TBatGroupRecord> records;
    if (groupFileFound_) {
        try {
            records = store.listAllGroups();
        } catch (const std::exception& e) {
            // The records stay empty while groupFileFound_ stays true, so the supervisor refuses
            // with NoGroups and not with NoGroupFile.
            WriteGlobalLog(std::string("SweepRunner: group file unreadable: ") + e.what());
        }
    }
    // Counted before the filter: 12 groups in the file and none kept gives 12 here with no
    // entries, which the supervisor reports as NoGroupOfStations.
    fileGroupCount_ = static_cast<int>(records.size());
    sweep_.setParallel(parallel_);
    if (keepStation_)
        std::erase_if(records, [this](const TBatGroupRecord& r) { return !keepStation_(r.TS_ID); });
    std::vector<int> ids;
    for (const auto& r : records) ids.push_back(r.TS_ID);
    if (!records.empty()) stationCount_ = countStationRuns(ids);
    raisedCache_.reset();
    RaisedLookup raised;
    if (journal_) raised = [this](int tsId, int groupId) { return lastRaised(tsId, groupId); };
    sweep_.load(std::move(records), raised);
    raisedCache_.reset();
    // The lane count may have grown with this load, and startSweep() indexes lanes_ up to that
    // count.
    addLanes();
    try {
        title_ = store.ReadTitle();
    } catch (const std::exception& e) {
        title_.clear();
        WriteGlobalLog(std::string("SweepRunner: title file unreadable: ") + e.what());
    }
}

void SweepRunner::usePublished(PublishedLookup lookup) { published_ = std::move(lookup); }

void SweepRunner::startSweep()
{
    if (published_) {
        apply(sweep_.takePublished(published_));
        return;
    }
    // Host names are resolved once per sweep, in the background; a name still unknown when its
    // group's turn comes is a link failure like any other.
    for (int lane = 0; lane < sweep_.laneCount(); ++lane) {
        std::vector<std::string> names;
        for (int i : sweep_.laneEntries(lane)) names.push_back(sweep_.entries()[static_cast<std::size_t>(i)].Rec.TS_Addr);
        // Asked of the lane's own link, because the resolver set in init() looks the name up in
        // that same link.
        if (!names.empty()) lanes_[static_cast<std::size_t>(lane)].link->lookUp(names);
    }
    apply(sweep_.start(now()));
}

void SweepRunner::stop()
{
    for (auto& l : lanes_) l.driver->rearm();
}

void SweepRunner::releaseLink() { apply(sweep_.release(now())); }

void SweepRunner::pauseLinks(const std::vector<std::string>& keys) { apply(sweep_.pauseLinks(keys, now())); }

void SweepRunner::closeIdleSerialPorts() { apply(sweep_.closeIdleSerialPorts(now())); }

void SweepRunner::route(const SweepChange& change)
{
    if (auto* w = std::get_if<sweep::AlarmWordRead>(&change)) {
        const TGroupEntry& e = entries()[static_cast<std::size_t>(w->index)];
        // With a journal the texts go to the writer alone, which has the sink as its queue;
        // sending them here too would queue them twice.
        if (journal_)
            journal_->alarmWord(refOf(e), w->word, QDateTime::currentDateTime(), w->texts);
        else if (textSink_)
            for (const auto& text : w->texts) textSink_(text);
    } else if (auto* l = std::get_if<sweep::LinkChecked>(&change)) {
        if (journal_)
            journal_->linkState(refOf(entries()[static_cast<std::size_t>(l->index)]), l->linked,
                                QDateTime::currentDateTime());
        emit groupChecked(l->index);
    }
}

// The order matters: changes reach the journal and link actions are carried out before any signal,
// so a slot that calls back into the runner finds both done. On a desk, sweepEnded is emitted from
// here before startSweep() has returned.
void SweepRunner::apply(const SweepOutput& out)
{
    for (const auto& c : out.changes) route(c);
    for (const LaneAction& a : out.link) lanes_[static_cast<std::size_t>(a.lane)].driver->carryOut(a.action);
    for (const auto& e : out.events) {
        if (auto* s = std::get_if<sweep::Status>(&e)) {
            emit linkStatus(QString::fromStdString(s->text));
        } else if (auto* a = std::get_if<sweep::AlarmQueued>(&e)) {
            const QString text = QString::fromStdString(a->text);
            emit alarmQueued(text);
            emit alarmChanged(a->index, a->bit, a->raised, text);
        } else if (auto* c = std::get_if<sweep::Collected>(&e)) {
            emit entryCollected(c->index);
        } else if (auto* x = std::get_if<sweep::Ended>(&e)) {
            emit sweepEnded(x->success, x->unlinkedCount);
        } else if (auto* l = std::get_if<sweep::Logged>(&e)) {
            WriteGlobalLog(l->text);
            emit groupProblem(QString::fromStdString(l->text));
        }
    }
    // Every lane is rearmed, not just those with an action in this output, and only after the
    // slots have run.
    for (auto& l : lanes_) l.driver->rearm();
}

}  // namespace bm
