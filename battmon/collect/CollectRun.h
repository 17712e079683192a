#pragma once
// One collection of one group's log kind on an exchange driver: reads back to the newest kept
// record (CollectConversation; the capacity log with its own two-page walk, both pages, keeping
// what is newer), puts the new records into History.db in one transaction, writes the outcome to
// the collection status table and says lost records in the global log.
#include <QDateTime>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "protocol/ConversationRunner.h"
#include "protocol/ExchangeDriver.h"
#include "registry/Records.h"
#include "store/CollectStatus.h"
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
};

// "站<ts>-组<group> <kind>: " before every global-log line of a collection.
std::string collectLogPrefix(int tsId, int groupId, store::HistoryKind kind);

class CollectRun : public QObject {
    Q_OBJECT
public:
    // Everything must outlive the run; the driver should run collectExchangeOptions().
    CollectRun(ExchangeDriver& driver, const TBatGroupRecord& group, const TRegProfile& profile,
               store::HistoryKind kind, store::HistoryStore& store, store::CollectStatus& status,
               QObject* parent = nullptr);
    ~CollectRun() override;

    // No box is shown (a collection nobody asked for now); its failures are in the outcome.
    bool quiet = false;
    // The time the status table records; the clock by default.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    // Reads the newest kept time and starts the walk. A store that cannot be read ends the run
    // at once (finished is emitted before start returns).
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
    // Once, when the records are stored and the status written (or the run failed).
    void finished(bool ok);
    // Held and no request under way (after hold(), once).
    void rested();

private:
    void onActed(const Action& a);
    void walkEnded();
    void capEnded(int result);
    void keep(std::vector<store::StoredRecord> records);
    void fail(std::string why);
    std::string cycleFailure(bool silent) const;
    void end();

    ExchangeDriver& driver_;
    TBatGroupRecord group_;
    TRegProfile profile_;
    store::HistoryKind kind_;
    store::HistoryStore& store_;
    store::CollectStatus& status_;
    QDateTime newestKept_;
    std::unique_ptr<CollectConversation> log_;
    std::unique_ptr<CapConversation> cap_;
    std::unique_ptr<ConversationRunner> runner_;
    CollectOutcome outcome_;
    bool done_ = false;
};

}  // namespace bm::collect
