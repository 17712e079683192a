/*
 * Settles the end of one collection: the new records go to the history, the outcome to the status
 * table, and a failing or recovered kind to the journal. The order matters, as a history that
 * refuses the records turns a good collection into a failed one, and the count of failures from
 * the status table decides whether the journal is asked. settleCollection() reaches the journal
 * through a callable in CollectStoreSide, which DirectCollectStore binds to an AlarmJournal.
 * DirectCollectStore does its work inside the call and hands the result to done before it returns.
 */
#include "collect/CollectStore.h"

#include <algorithm>

#include "history/HistoryReader.h"
#include "journal/AlarmJournal.h"
#include "platform/OperationLogs.h"
#include "protocol/LogAddressing.h"
#include "records/CapText.h"
#include "store/CollectStatus.h"

namespace bm::collect {

std::string collectLogPrefix(int tsId, int groupId, store::HistoryKind kind)
{
    return "站" + std::to_string(tsId) + "-组" + std::to_string(groupId) + " " + store::historyKindName(kind) + ": ";
}

std::string collectKindTitle(store::HistoryKind kind)
{
    // The kinds are matched to the log kinds by name; one whose name no log kind has gets
    // kCapTitle.
    if (const auto k = logKindFromName(store::historyKindName(kind))) return historyOptionsFor(*k).caption;
    return kCapTitle;
}

store::StoreResult<QDateTime> readNewestTime(store::HistoryStore& history, store::HistoryKind kind, int tsId,
                                             int groupId)
{
    if (!history.isOpen()) return store::StoreResult<QDateTime>::failure(history.file().string() + ": not open");
    return history.newestTime(kind, tsId, groupId);
}

namespace {

// Puts what is new in one transaction; the records kept, or why nothing is.
store::StoreResult<std::int64_t> keepNew(store::HistoryStore& history, const CollectEnd& e)
{
    using R = store::StoreResult<std::int64_t>;
    std::vector<store::StoredRecord> records = e.records;
    // Only records of exactly the newest kept time are compared. With 10:00:05 as newest, an equal
    // record of 10:00:05 is dropped, a different one of that second stays, and one of 10:00:06
    // stays without a lookup.
    const auto& newest = e.newestKept;
    // Events and alarms of the newest kept second are read again: those kept already are not new.
    if (newest.isValid() &&
        std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.time == newest; })) {
        // The range goes by date and brings the whole day, hence the time test in the comparison
        // below. If it can't be read, nothing is put, since records kept already could not be told
        // from new ones.
        auto kept = history.range(e.kind, e.group.tsId, e.group.groupId, newest.date(), newest.date());
        if (!kept) return R::failure(kept.error);
        std::erase_if(records, [&](const store::StoredRecord& r) {
            return r.time == newest && std::any_of(kept.value.begin(), kept.value.end(), [&](const auto& k) {
                       return k.time == r.time && k.record == r.record;
                   });
        });
    }
    // With nothing new put() is skipped, and the collection still counts as a success with 0 kept.
    if (!records.empty())
        if (auto st = history.put(e.kind, e.group.tsId, e.group.groupId, records); !st) return R::failure(st.error);
    return R::success(static_cast<std::int64_t>(records.size()));
}

std::string failingText(int failures, const std::string& error)
{
    return "采集连续失败 " + std::to_string(failures) + " 次: " + error;
}

}  // namespace

CollectSettled settleCollection(CollectStoreSide& side, const CollectEnd& e)
{
    const std::string prefix = collectLogPrefix(e.group.tsId, e.group.groupId, e.kind);
    CollectSettled out;
    out.ok = e.ok;
    out.error = e.error;
    if (out.ok) {
        auto kept = keepNew(side.history, e);
        if (kept) {
            out.kept = kept.value;
        } else {
            out.ok = false;
            out.error = kept.error;
        }
    }
    if (out.ok) {
        if (!e.lostText.empty()) WriteGlobalLog(prefix + e.lostText);
        // The records are in the history by now, so a status that can't be written is only logged
        // and out.ok stays true.
        if (auto st = side.status.recordSuccess(e.group.tsId, e.group.groupId, e.kind, e.at, out.kept); !st)
            WriteGlobalLog(prefix + st.error);
    } else {
        if (out.error.empty()) out.error = "failed";
        auto n = side.status.recordFailure(e.group.tsId, e.group.groupId, e.kind, e.at, out.error);
        if (n)
            out.failures = n.value;
        else  // the reason would be kept nowhere else
            WriteGlobalLog(prefix + "collection failed (" + out.error + "), its status not kept: " + n.error);
    }

    // Below the setting a failing kind leaves its alarm as it is (raised or not).
    const bool failing = !out.ok && out.failures >= side.failuresToSay;
    // With a setting of 3, failures 1 and 2 leave here and the third goes on with failing true. A
    // success goes on with failing false, so that a raised alarm can end.
    if (!out.ok && !failing) return out;
    // An empty callable is turned into a failure, so it takes the same path as a journal that
    // could not write.
    auto rows = side.journal ? side.journal(e.group, e.kind, failing, e.at)
                             : store::StoreResult<std::vector<journal::JournalRow>>::failure("no journal");
    if (!rows) {
        WriteGlobalLog(prefix + "the collection alarm is not journaled: " + rows.error);
        // Said all the same, once, when the count reaches the setting.
        if (failing && out.failures == side.failuresToSay) WriteGlobalLog(prefix + failingText(out.failures, out.error));
        return out;
    }
    // The log follows the rows the journal gives back: when it returns none, nothing is logged
    // here.
    for (const auto& r : rows.value)
        WriteGlobalLog(prefix + (r.state == journal::JournalState::Raised ? failingText(out.failures, out.error)
                                                                          : std::string("采集恢复正常")));
    out.journaled = std::move(rows.value);
    return out;
}

DirectCollectStore::DirectCollectStore(store::HistoryStore& history, store::CollectStatus& status,
                                       journal::AlarmJournal& journal, int failuresToSay)
    : side_{history, status,
            [&journal](const journal::GroupRef& g, store::HistoryKind kind, bool failing, const QDateTime& at) {
                // The journal is captured by reference, so it must outlive this object.
                return journal.recordCollect(g, kind, collectKindTitle(kind), failing, at);
            },
            failuresToSay}
{
}

void DirectCollectStore::newestTime(store::HistoryKind kind, int tsId, int groupId, QObject*,
                                    Done<store::StoreResult<QDateTime>> done)
{
    // done runs before this call returns, so the caller must be ready for it by then; the QObject
    // is not needed for that and stays unnamed.
    done(readNewestTime(side_.history, kind, tsId, groupId));
}

void DirectCollectStore::settle(CollectEnd end, QObject*, Done<CollectSettled> done)
{
    done(settleCollection(side_, end));
}

}  // namespace bm::collect
