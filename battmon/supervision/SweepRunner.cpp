#include "supervision/SweepRunner.h"

#include <algorithm>
#include <filesystem>

#include "supervision/SystemInfo.h"
#include "journal/JournalWriter.h"
#include "journal/RaisedBitsFile.h"
#include "platform/OperationLogs.h"
#include "protocol/QtDeviceLink.h"
#include "registry/RecordStore.h"

namespace bm {

SweepRunner::SweepRunner(std::unique_ptr<DeviceLink> link, QObject* parent)
    : QObject(parent), link_(link ? std::move(link) : std::make_unique<QtDeviceLink>())
{
    clock_.start();
    for (auto& t : timers_) {
        t.setSingleShot(true);
        t.setTimerType(Qt::PreciseTimer);  // the 100 ms pacing is the device's, not ours to stretch
        connect(&t, &QTimer::timeout, this, &SweepRunner::fired);
    }
    link_->setReceiver([this](const DeviceLink::Received& r) { received(r); });
    link_->setLossHandler([this](const std::string& why) { apply(sweep_.SerialLost(now(), why)); });
    sweep_.SetResolver([this](const std::string& name) { return link_->resolve(name); });
    SweepJournalHooks hooks;
    hooks.onLinkState = [this](const TGroupEntry& e) { emit groupChecked(indexOf(e)); };
    sweep_.SetJournalHooks(std::move(hooks));
}

int SweepRunner::indexOf(const TGroupEntry& e) const
{
    return static_cast<int>(&e - sweep_.entries().data());
}

SweepRunner::~SweepRunner()
{
    link_->setReceiver({});
    link_->setLossHandler({});
}

namespace {
journal::GroupRef RefOf(const TGroupEntry& e)
{
    return {e.Rec.TS_ID, e.Rec.BatGroupID, e.Rec.TS_Name, e.Rec.BatGroupName};
}
}  // namespace

void SweepRunner::SetTextSink(AlarmTextSink sink)
{
    textSink_ = sink;
    sweep_.SetTextSink(sink);
}

void SweepRunner::EnableJournal(const std::filesystem::path& file)
{
    journalFile_ = file;
    journal_ = std::make_unique<journal::JournalWriter>(
        file, textSink_ ? journal::JournalWriter::TextQueue(textSink_) : journal::JournalWriter::TextQueue());
    SweepJournalHooks hooks;
    hooks.onAlarmWord = [this](const TGroupEntry& e, std::vector<std::string> texts) {
        journal_->alarmWord(RefOf(e), e.AlarmWord, QDateTime::currentDateTime(), std::move(texts));
    };
    hooks.onLinkState = [this](const TGroupEntry& e) {
        journal_->linkState(RefOf(e), e.Linked, QDateTime::currentDateTime());
        emit groupChecked(indexOf(e));
    };
    hooks.lastRaised = [this](int tsId, int groupId) -> std::optional<std::uint16_t> {
        if (!raisedCache_) {
            // A read on the UI thread, at a load only: WAL readers never wait for a writer, and a
            // file being made by another program is given a quarter of a second.
            auto last = journal::ReadLastRaised(journalFile_, std::chrono::milliseconds(250));
            for (const auto& p : last.problems) WriteGlobalLog("AlarmJournal: " + p);
            raisedCache_ = std::move(last.bits);
        }
        auto it = raisedCache_->find({tsId, groupId});
        if (it == raisedCache_->end()) return std::nullopt;
        return it->second;
    };
    sweep_.SetJournalHooks(std::move(hooks));
}

void SweepRunner::Load()
{
    RecordStore store;
    std::error_code ec;
    groupFileFound_ = std::filesystem::exists(store.GroupFile().path(), ec);
    std::vector<TBatGroupRecord> records;
    if (groupFileFound_) {
        try {
            records = store.ListAllGroups();
        } catch (const std::exception& e) {
            WriteGlobalLog(std::string("SweepRunner: group file unreadable: ") + e.what());
        }
    }
    fileGroupCount_ = static_cast<int>(records.size());
    if (keepStation_)
        std::erase_if(records, [this](const TBatGroupRecord& r) { return !keepStation_(r.TS_ID); });
    std::vector<int> ids;
    for (const auto& r : records) ids.push_back(r.TS_ID);
    if (!records.empty()) stationCount_ = CountStationRuns(ids);
    raisedCache_.reset();
    sweep_.Load(std::move(records));
    raisedCache_.reset();
    try {
        title_ = store.ReadTitle();
    } catch (const std::exception& e) {
        title_.clear();
        WriteGlobalLog(std::string("SweepRunner: title file unreadable: ") + e.what());
    }
}

void SweepRunner::UsePublished(PublishedLookup lookup) { published_ = std::move(lookup); }

void SweepRunner::StartSweep()
{
    if (published_) {
        apply(sweep_.TakePublished(published_));
        return;
    }
    // Host names are resolved once per sweep, in the background; a name still unknown when its
    // group's turn comes is a link failure like any other.
    std::vector<std::string> names;
    for (const auto& e : sweep_.entries()) names.push_back(e.Rec.TS_Addr);
    link_->lookUp(names);
    apply(sweep_.Start(now()));
}

void SweepRunner::Stop() { rearm(); }

void SweepRunner::ReleaseLink() { apply(sweep_.Release(now())); }

void SweepRunner::fired() { apply(sweep_.Timeout(now())); }

void SweepRunner::received(const DeviceLink::Received& r)
{
    apply(r.serial ? sweep_.SerialReply(now(), r.bytes) : sweep_.Datagram(now(), r.peerAddr, r.peerPort, r.bytes));
}

void SweepRunner::apply(const SweepOutput& out)
{
    applyLink(out.link);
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
    rearm();
}

void SweepRunner::applyLink(const Actions& actions)
{
    for (const Action& a : actions) {
        if (auto* open = std::get_if<act::OpenLink>(&a)) {
            const bool ok = link_->open(open->target);
            apply(ok ? sweep_.LinkOpened(now()) : sweep_.LinkFailed(now(), link_->lastError()));
        } else if (auto* tx = std::get_if<act::Transmit>(&a)) {
            if (link_->send(tx->target, tx->bytes)) {
                if (CommLogEnabled()) WriteCommLog(SendLogText(tx->request));
            } else {
                apply(sweep_.LinkFailed(now(), link_->lastError()));
            }
        } else if (std::holds_alternative<act::CloseSerial>(a)) {
            link_->closeSerial();
        } else if (std::holds_alternative<act::CloseLink>(a)) {
            link_->close();
        } else if (auto* m = std::get_if<act::ShowMessage>(&a)) {
            ShowNotice(m->notice);
        }
    }
}

void SweepRunner::rearm()
{
    const Millis t = now();
    for (int k = 0; k < kDeadlineKinds; ++k) {
        const auto d = sweep_.exchange().deadline(static_cast<Deadline>(k));
        QTimer& timer = timers_[static_cast<std::size_t>(k)];
        if (d == armed_[static_cast<std::size_t>(k)] && (!d || timer.isActive())) continue;
        armed_[static_cast<std::size_t>(k)] = d;
        if (d)
            timer.start(static_cast<int>(std::max<Millis::rep>(0, (*d - t).count())));
        else
            timer.stop();
    }
}

}  // namespace bm
