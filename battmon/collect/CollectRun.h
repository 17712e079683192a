#pragma once
// One collection of one group's log kind on an exchange driver: reads back to the newest kept
// record (CollectConversation; the capacity log with its own two-page walk, both pages, keeping
// what is newer) and hands what it read to its CollectStore, which puts the new records into
// History.db in one transaction, writes the outcome to the collection status table, raises or
// clears the collection alarm in the journal and says lost records in the global log.
#include <QDateTime>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "collect/CollectStore.h"
#include "protocol/ConversationRunner.h"
#include "protocol/ExchangeDriver.h"
#include "registry/Records.h"
#include "store/HistoryKind.h"
#include "store/HistoryStore.h"

namespace bm {
class CapConversation;
}

namespace bm::collect {

class CollectConversation;

// The exchange options a collection of this kind runs with: those of the kind's window.
ExchangeOptions collectExchangeOptions(store::HistoryKind kind, int equipmentType);

// Whether the group's equipment type keeps this log at all.
bool keepsLog(const TRegProfile& profile, store::HistoryKind kind);

struct CollectOutcome {
    bool ok = false;
    std::int64_t kept = 0;  // new records put into the store
    int lost = 0;           // records overwritten before they were read (an estimate)
    std::string lostText;   // "<n> records lost before collection"; empty: none lost
    std::string error;      // for a failure: why
    int failures = 0;       // for a failure: in a row now (0: not known)
};

class CollectRun : public QObject {
    Q_OBJECT
public:
    // Everything must outlive the run; the driver should run collectExchangeOptions().
    CollectRun(ExchangeDriver& driver, const TBatGroupRecord& group, const TRegProfile& profile,
               store::HistoryKind kind, CollectStore& store, QObject* parent = nullptr);
    ~CollectRun() override;

    // No box is shown (a collection nobody asked for now); its failures are in the outcome.
    bool quiet = false;
    // The time the status table records; the clock by default.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    // Asks the store for the newest kept time and starts the walk when it answers. A store that
    // cannot be read fails the run (with a DirectCollectStore, finished is emitted before start
    // returns).
    void start();
    bool done() const { return done_; }
    const CollectOutcome& outcome() const { return outcome_; }

    // Gives the station to a sweep at a record boundary (see ConversationRunner): hold() stops
    // before the next request, abandon() drops the one under way and closes the link, resume()
    // goes on where the walk was. A run that is over is always at rest.
    void hold();
    void abandon();
    void resume();
    bool atRest() const;

signals:
    void acted(const bm::Action& a);  // every action of the cycle, before the walk's steps for it
    // Once, when the store has kept the records and written the status and the alarm (or the
    // run failed).
    void finished(bool ok);
    // Held and no request under way (after hold(), once).
    void rested();

private:
    void walk(const store::StoreResult<QDateTime>& newest);
    void onActed(const Action& a);
    void walkEnded();
    void capEnded(int result);
    void keep(std::vector<store::StoredRecord> records);
    void fail(std::string why);
    CollectEnd endOf(bool ok) const;
    void handOver(CollectEnd e);
    void settled(CollectSettled s);
    std::string cycleFailure(bool silent) const;

    ExchangeDriver& driver_;
    TBatGroupRecord group_;
    TRegProfile profile_;
    store::HistoryKind kind_;
    CollectStore& store_;
    QDateTime newestKept_;
    std::unique_ptr<CollectConversation> log_;
    std::unique_ptr<CapConversation> cap_;
    std::unique_ptr<ConversationRunner> runner_;
    CollectOutcome outcome_;
    std::uint64_t attempt_ = 0;  // answers of an earlier start() are not this run's
    bool handedOver_ = false;  // the walk is over, its end with the store
    bool done_ = false;
    bool held_ = false;
};

}  // namespace bm::collect
