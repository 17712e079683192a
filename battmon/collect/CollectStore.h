#pragma once
// The store side of a collection: the newest kept record it reads back to, and at its end the put
// of the new records (one transaction), the status row and the collection alarm in the journal.
// CollectRun asks through CollectStore and goes on when the answer comes; DirectCollectStore
// answers at once on the caller's connections (battctl, tests), CollectStoreWriter on the file's
// store worker (battmon), so the UI thread never waits for SQLite.
//
// A log kind that failed as often in a row as is to be said (Collect.ini `failures`) raises its
// alarm of kind "采集" in the journal with one global-log line; its next success clears it with
// one more. The journal's own rows decide (AlarmJournal::recordCollect), not the count reaching
// the setting: a row that could not be written is written at the next failure, a restart or a
// changed setting neither raises twice nor clears what was never raised.
#include <QDateTime>
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "collect/CollectSettings.h"
#include "journal/JournalRow.h"
#include "store/HistoryKind.h"
#include "store/HistoryStore.h"
#include "store/StoreStatus.h"

namespace bm::store {
class CollectStatus;
}
namespace bm::journal {
class AlarmJournal;
}

namespace bm::collect {

// "站<ts>-组<group> <kind>: " before every global-log line of a collection.
std::string collectLogPrefix(int tsId, int groupId, store::HistoryKind kind);
// The log as its window calls it ("组压电流历史记录", "电池容量记录", ...), for the journal's text.
std::string collectKindTitle(store::HistoryKind kind);

// How a collection's walk ended, handed to the store.
struct CollectEnd {
    journal::GroupRef group;  // ids and the names the journal keeps
    store::HistoryKind kind = store::HistoryKind::Vol;
    QDateTime at;          // the time the status row and the journal record
    bool ok = false;       // the walk read what was new
    std::string error;     // for a failed walk: why
    QDateTime newestKept;  // as read at the start (invalid: nothing kept)
    std::vector<store::StoredRecord> records;  // the new records, oldest first
    std::string lostText;  // "<n> records lost before collection"; empty: none
};

// What the store made of it.
struct CollectSettled {
    bool ok = false;        // the records are stored (a store that cannot be written is a failure)
    std::int64_t kept = 0;  // records put
    std::string error;      // for a failure: why (the walk's reason or the store's)
    int failures = 0;       // in a row now, as the status table counts them (0: not known)
    std::vector<journal::JournalRow> journaled;  // the collection alarm raised or cleared, if so
};

class CollectStore {
public:
    template <class T>
    using Done = std::function<void(T)>;

    virtual ~CollectStore() = default;
    // The newest kept record's time of the group's kind (invalid: none). `done` is called on the
    // caller's thread, at once or later; never once `context` is gone.
    virtual void newestTime(store::HistoryKind kind, int tsId, int groupId, QObject* context,
                            Done<store::StoreResult<QDateTime>> done) = 0;
    // Keeps what the collection read, writes its status and its alarm; `done` as above. The work
    // is done also when `context` is gone by then.
    virtual void settle(CollectEnd end, QObject* context, Done<CollectSettled> done) = 0;
};

// The connections a collection's store work runs on, on one thread.
struct CollectStoreSide {
    store::HistoryStore& history;
    store::CollectStatus& status;
    // Journals the collection alarm (AlarmJournal::recordCollect or the journal writer's).
    std::function<store::StoreResult<std::vector<journal::JournalRow>>(const journal::GroupRef& g,
                                                                       store::HistoryKind kind, bool failing,
                                                                       const QDateTime& at)>
        journal;
    int failuresToSay = kDefaultFailuresToSay;
};

store::StoreResult<QDateTime> readNewestTime(store::HistoryStore& history, store::HistoryKind kind, int tsId,
                                             int groupId);
// A collection's end on the store's side, with its global-log lines (lost records, the alarm
// said and cleared, what could not be written).
CollectSettled settleCollection(CollectStoreSide& side, const CollectEnd& end);

// Answers at once on connections the caller opened and keeps.
class DirectCollectStore final : public CollectStore {
public:
    DirectCollectStore(store::HistoryStore& history, store::CollectStatus& status, journal::AlarmJournal& journal,
                       int failuresToSay);

    void newestTime(store::HistoryKind kind, int tsId, int groupId, QObject* context,
                    Done<store::StoreResult<QDateTime>> done) override;
    void settle(CollectEnd end, QObject* context, Done<CollectSettled> done) override;

private:
    CollectStoreSide side_;
};

}  // namespace bm::collect
