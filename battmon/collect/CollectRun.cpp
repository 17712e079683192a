#include "collect/CollectRun.h"

#include <algorithm>

#include "collect/CollectConversation.h"
#include "history/CapReader.h"
#include "history/HistoryReader.h"
#include "platform/OperationLogs.h"
#include "records/CapRecord.h"
#include "records/RecordCopies.h"

namespace bm::collect {

namespace {

std::optional<LogKind> logKindOf(store::HistoryKind kind)
{
    const auto k = logKindFromName(store::historyKindName(kind));
    return k;
}

}  // namespace

ExchangeOptions collectExchangeOptions(store::HistoryKind kind, int equipmentType)
{
    if (auto k = logKindOf(kind)) return historyOptionsFor(*k).exchange();
    return ExchangeOptionsFor(capExchangeWindow(equipmentType));
}

bool keepsLog(const TRegProfile& profile, store::HistoryKind kind)
{
    if (auto k = logKindOf(kind)) return hasLog(profile, *k);
    return true;  // every type keeps its capacity tests
}

std::string collectLogPrefix(int tsId, int groupId, store::HistoryKind kind)
{
    return "站" + std::to_string(tsId) + "-组" + std::to_string(groupId) + " " + store::historyKindName(kind) + ": ";
}

CollectRun::CollectRun(ExchangeDriver& driver, const TBatGroupRecord& group, const TRegProfile& profile,
                       store::HistoryKind kind, store::HistoryStore& store, store::CollectStatus& status,
                       QObject* parent)
    : QObject(parent), driver_(driver), group_(group), profile_(profile), kind_(kind), store_(store), status_(status)
{
}

CollectRun::~CollectRun() = default;

void CollectRun::start()
{
    done_ = false;
    outcome_ = {};
    auto newest = store_.isOpen() ? store_.newestTime(kind_, group_.TS_ID, group_.BatGroupID)
                                  : store::StoreResult<QDateTime>::failure("History.db is not open");
    if (!newest) {
        fail(newest.error);
        return;
    }
    newestKept_ = newest.value;
    const LinkTarget& target = driver_.engine().target();
    if (const auto k = logKindOf(kind_)) {
        log_ = std::make_unique<CollectConversation>(target, group_, *k, profile_, newestKept_);
        runner_ = std::make_unique<ConversationRunner>(driver_, *log_);
        if (quiet) runner_->showNoBoxes();
        connect(runner_.get(), &ConversationRunner::finished, this, [this](int) { walkEnded(); });
        connect(runner_.get(), &ConversationRunner::acted, this, &CollectRun::onActed);
        connect(runner_.get(), &ConversationRunner::rested, this, &CollectRun::rested);
        runner_->carryOut(log_->start());
        return;
    }
    cap_ = std::make_unique<CapConversation>(target, group_, capLayoutOf(profile_, group_.EquiType));
    runner_ = std::make_unique<ConversationRunner>(driver_, *cap_);
    if (quiet) runner_->showNoBoxes();
    connect(runner_.get(), &ConversationRunner::finished, this, &CollectRun::capEnded);
    connect(runner_.get(), &ConversationRunner::acted, this, &CollectRun::onActed);
    connect(runner_.get(), &ConversationRunner::rested, this, &CollectRun::rested);
    runner_->carryOut(cap_->start());
}

void CollectRun::hold()
{
    if (runner_ && !done_) runner_->hold();
}

void CollectRun::abandon()
{
    if (runner_ && !done_) runner_->abandon();
}

void CollectRun::resume()
{
    if (runner_ && !done_) runner_->resume();
}

bool CollectRun::atRest() const { return done_ || !runner_ || runner_->atRest(); }

void CollectRun::onActed(const Action& a)
{
    emit acted(a);
    // A link that cannot open or send never answers: the run ends at once.
    if (done_) return;
    if (auto* m = std::get_if<act::ShowMessage>(&a)) {
        const ExchangeOptions& o = driver_.engine().options();
        if (m->notice == o.udpLinkError || m->notice == o.serialLinkError) {
            const std::string why = driver_.lastLinkError();
            fail(why.empty() ? m->notice.text : why);
        }
    }
}

// The cycle's own message for a read that failed (bad replies) or went unanswered.
std::string CollectRun::cycleFailure(bool silent) const
{
    const ExchangeOptions& o = driver_.engine().options();
    if (!silent) return o.retryFailure.text;
    return o.timeout ? o.timeout->text : "no reply";
}

void CollectRun::walkEnded()
{
    if (done_) return;
    if (!log_->succeeded()) {
        const auto r = *log_->result();
        fail(r == CollectConversation::Result::Failed   ? cycleFailure(false)
             : r == CollectConversation::Result::GaveUp ? cycleFailure(true)
                                                        : log_->error());
        return;
    }
    outcome_.lost = log_->lost();
    outcome_.lostText = log_->lostText();
    keep(log_->records());
}

void CollectRun::capEnded(int code)
{
    if (done_) return;
    const auto r = static_cast<CapConversation::Result>(code);
    if (r == CapConversation::Result::Empty) {
        keep({});
        return;
    }
    if (r != CapConversation::Result::PageReady) {
        fail(r == CapConversation::Result::Failed   ? cycleFailure(false)
             : r == CapConversation::Result::GaveUp ? cycleFailure(true)
             : cap_->error().empty()                ? "the capacity log could not be read"
                                                    : cap_->error());
        return;
    }
    if (cap_->page() == 0 && cap_->walk().bigRecordCount() > 1) {
        Steps next = cap_->readSecond();
        if (!next.empty()) {
            runner_->carryOut(next);
            return;
        }
    }
    // The whole log is two records: keep those newer than the newest kept (a ring of one slot
    // shows the same record on both pages; the store keeps it once).
    std::vector<CapRecord> records;
    for (int page : {0, 1})
        if (const auto& rec = cap_->walk().record(page)) records.push_back(*rec);
    std::vector<store::StoredRecord> fresh;
    for (auto& t : timedCapRecords(records)) {
        const bool dated = t.time.isValid();
        if (dated ? !newestKept_.isValid() || t.time > newestKept_ : !newestKept_.isValid())
            fresh.push_back({t.time, t.record, t.stamp});
    }
    if (fresh.size() == 2 && fresh[0].time == fresh[1].time && fresh[0].record == fresh[1].record) fresh.pop_back();
    keep(std::move(fresh));
}

void CollectRun::keep(std::vector<store::StoredRecord> records)
{
    // Events and alarms of the newest kept second are read again: those kept already are not new.
    if (newestKept_.isValid() &&
        std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.time == newestKept_; })) {
        auto kept = store_.range(kind_, group_.TS_ID, group_.BatGroupID, newestKept_.date(), newestKept_.date());
        if (!kept) {
            fail(kept.error);
            return;
        }
        std::erase_if(records, [&](const store::StoredRecord& r) {
            return r.time == newestKept_ && std::any_of(kept.value.begin(), kept.value.end(), [&](const auto& k) {
                       return k.time == r.time && k.record == r.record;
                   });
        });
    }
    if (!records.empty()) {
        if (auto st = store_.put(kind_, group_.TS_ID, group_.BatGroupID, records); !st) {
            fail(st.error);
            return;
        }
    }
    outcome_.ok = true;
    outcome_.kept = static_cast<std::int64_t>(records.size());
    if (!outcome_.lostText.empty())
        WriteGlobalLog(collectLogPrefix(group_.TS_ID, group_.BatGroupID, kind_) + outcome_.lostText);
    if (auto st = status_.recordSuccess(group_.TS_ID, group_.BatGroupID, kind_, now(), outcome_.kept); !st)
        WriteGlobalLog(collectLogPrefix(group_.TS_ID, group_.BatGroupID, kind_) + st.error);
    end();
}

void CollectRun::fail(std::string why)
{
    outcome_ = {};
    outcome_.error = why.empty() ? "failed" : std::move(why);
    if (auto st = status_.recordFailure(group_.TS_ID, group_.BatGroupID, kind_, now(), outcome_.error); !st)
        WriteGlobalLog(collectLogPrefix(group_.TS_ID, group_.BatGroupID, kind_) + st.error);
    end();
}

void CollectRun::end()
{
    done_ = true;
    emit finished(outcome_.ok);
}

}  // namespace bm::collect
