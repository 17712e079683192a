/*
 * Carries one collection from the store's newest kept time, through a walk on the driver, to the
 * store's answer. start() asks the store, walk() builds the conversation and its runner, and
 * walkEnded() or capEnded() judges how it ended. Success and failure both leave through handOver()
 * as one CollectEnd, and settled() then emits finished. attempt_ drops answers that belong to an
 * earlier start(), and handedOver_ keeps one run from being handed over twice.
 */
#include "collect/CollectRun.h"

#include <algorithm>
#include <utility>

#include "collect/CollectConversation.h"
#include "history/CapReader.h"
#include "history/HistoryReader.h"
#include "records/CapRecord.h"
#include "records/RecordCopies.h"

namespace bm::collect {

namespace {

// The kinds are matched by name. No match is how the callers recognise the capacity log, which
// they handle on a path of its own.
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

CollectRun::CollectRun(ExchangeDriver& driver, const TBatGroupRecord& group, const TRegProfile& profile,
                       store::HistoryKind kind, CollectStore& store, QObject* parent)
    : QObject(parent), driver_(driver), group_(group), profile_(profile), kind_(kind), store_(store)
{
}

CollectRun::~CollectRun() = default;

void CollectRun::start()
{
    done_ = false;
    handedOver_ = false;
    outcome_ = {};
    // If start() is called twice before the store answers, the first answer carries 1 while
    // attempt_ is already 2, and it is ignored.
    const std::uint64_t attempt = ++attempt_;
    store_.newestTime(kind_, group_.TS_ID, group_.BatGroupID, this,
                      [this, attempt](store::StoreResult<QDateTime> newest) {
                          if (attempt == attempt_) walk(newest);
                      });
}

void CollectRun::walk(const store::StoreResult<QDateTime>& newest)
{
    if (!newest) {
        fail(newest.error);
        return;
    }
    newestKept_ = newest.value;
    const LinkTarget& target = driver_.engine().target();
    if (const auto k = logKindOf(kind_)) {
        log_ = std::make_unique<CollectConversation>(target, group_, *k, profile_, newestKept_);
        runner_ = std::make_unique<ConversationRunner>(driver_, *log_);
        // quiet is read when the runner is built, so it has to be set before the store answers.
        if (quiet) runner_->showNoBoxes();
        connect(runner_.get(), &ConversationRunner::finished, this, [this](int) { walkEnded(); });
        connect(runner_.get(), &ConversationRunner::acted, this, &CollectRun::onActed);
        connect(runner_.get(), &ConversationRunner::rested, this, &CollectRun::rested);
        // A hold made while the store was still being asked has only set held_. The new runner
        // gets it before its first steps, so that no request goes out.
        if (held_) runner_->hold();
        runner_->carryOut(log_->start());
        return;
    }
    // This walk is not given the newest kept time; capEnded() sorts out the records already kept
    // once the pages are read.
    cap_ = std::make_unique<CapConversation>(target, group_, capLayoutOf(profile_, group_.EquiType));
    runner_ = std::make_unique<ConversationRunner>(driver_, *cap_);
    if (quiet) runner_->showNoBoxes();
    connect(runner_.get(), &ConversationRunner::finished, this, &CollectRun::capEnded);
    connect(runner_.get(), &ConversationRunner::acted, this, &CollectRun::onActed);
    connect(runner_.get(), &ConversationRunner::rested, this, &CollectRun::rested);
    if (held_) runner_->hold();
    runner_->carryOut(cap_->start());
}

void CollectRun::hold()
{
    if (done_) return;
    const bool wasHeld = std::exchange(held_, true);
    // Before the walk has begun (the store has not answered yet) nothing is under way: at rest,
    // told once a hold.
    if (runner_)
        runner_->hold();
    else if (!wasHeld)
        emit rested();
}

void CollectRun::abandon()
{
    if (done_) return;
    const bool wasHeld = std::exchange(held_, true);
    if (runner_) {
        runner_->abandon();
    } else {
        // With no runner there is no request to drop, but the link still has to be given up.
        // rested is skipped if an earlier hold() has already told it.
        driver_.close();
        if (!wasHeld) emit rested();
    }
}

void CollectRun::resume()
{
    if (done_ || !held_) return;
    held_ = false;
    // Without a runner, clearing held_ is enough: walk() then begins unheld when the answer comes.
    if (runner_) runner_->resume();
}

bool CollectRun::atRest() const { return done_ || !runner_ || runner_->atRest(); }

void CollectRun::onActed(const Action& a)
{
    emit acted(a);
    // A link that cannot open or send never answers: the run ends at once.
    if (handedOver_) return;
    // A link error is recognised by comparing the notice with the two link messages of the
    // options; other messages leave the run going. The driver's own error text is preferred to the
    // general notice.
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
    // Options without a timeout message fall back to a fixed text.
    return o.timeout ? o.timeout->text : "no reply";
}

void CollectRun::walkEnded()
{
    // The run may have failed already on a link error in onActed(); the end of the walk then adds
    // nothing.
    if (handedOver_) return;
    if (!log_->succeeded()) {
        const auto r = *log_->result();
        fail(r == CollectConversation::Result::Failed   ? cycleFailure(false)
             : r == CollectConversation::Result::GaveUp ? cycleFailure(true)
                                                        : log_->error());
        return;
    }
    // The loss is noted before keep(), which copies its text into what the store gets.
    outcome_.lost = log_->lost();
    outcome_.lostText = log_->lostText();
    keep(log_->records());
}

void CollectRun::capEnded(int code)
{
    if (handedOver_) return;
    const auto r = static_cast<CapConversation::Result>(code);
    // An empty log is a success with nothing to keep.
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
    // After the first page a second is asked for only if the log holds more than one record, and
    // its end comes back through this method. If there are no steps for it, the run goes on with
    // the page it has.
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
        // With 10:00 the newest kept, a record of 10:00 is dropped and one of 10:01 stays. An
        // undated record cannot be shown to be newer, so it is taken only while nothing dated is
        // kept; otherwise it would be handed over at every collection.
        if (dated ? !newestKept_.isValid() || t.time > newestKept_ : !newestKept_.isValid())
            fresh.push_back({t.time, t.record, t.stamp});
    }
    if (fresh.size() == 2 && fresh[0].time == fresh[1].time && fresh[0].record == fresh[1].record) fresh.pop_back();
    keep(std::move(fresh));
}

CollectEnd CollectRun::endOf(bool ok) const
{
    CollectEnd e;
    e.group = {group_.TS_ID, group_.BatGroupID, group_.TS_Name, group_.BatGroupName};
    e.kind = kind_;
    e.at = now();
    e.ok = ok;
    e.newestKept = newestKept_;
    return e;
}

void CollectRun::keep(std::vector<store::StoredRecord> records)
{
    CollectEnd e = endOf(true);
    e.records = std::move(records);
    e.lostText = outcome_.lostText;
    handOver(std::move(e));
}

void CollectRun::fail(std::string why)
{
    CollectEnd e = endOf(false);
    // A failure without a reason still gets a text.
    e.error = why.empty() ? "failed" : std::move(why);
    handOver(std::move(e));
}

void CollectRun::handOver(CollectEnd e)
{
    // Set before settle(), because a store may answer before that call returns.
    handedOver_ = true;
    const std::uint64_t attempt = attempt_;
    store_.settle(std::move(e), this, [this, attempt](CollectSettled s) {
        if (attempt == attempt_) settled(std::move(s));
    });
}

// The store's answer decides the outcome, not the read: a good walk whose records could not be
// kept ends as a failure.
void CollectRun::settled(CollectSettled s)
{
    if (!s.ok) outcome_ = {};  // nothing kept: no loss to tell either
    outcome_.ok = s.ok;
    outcome_.kept = s.kept;
    outcome_.error = s.error;
    outcome_.failures = s.failures;
    // Set before the signal, so that a slot on finished already finds done() and atRest() true.
    done_ = true;
    emit finished(outcome_.ok);
}

}  // namespace bm::collect
