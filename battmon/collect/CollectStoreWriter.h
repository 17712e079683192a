#pragma once
// A collection's store work off the UI thread: on the file's store worker (store::StoreWorker,
// shared with the history and journal writers), in the order handed over, through connections of
// its own; the collection alarm through the journal writer's connection, so its rows reach
// whoever listens to JournalWriter::journaled (the tone, the acknowledgements, the journal
// window). The answers come back as queued calls on the thread that owns the writer.
//
// The connections are opened for a run of tasks and closed once none waits (as the history
// writer's); a file that cannot be opened fails that task with the reason, and the next one tries
// again. Destroying the writer finishes what was handed over; the journal writer must outlive it.
#include <QObject>
#include <atomic>
#include <filesystem>
#include <memory>

#include "collect/CollectStore.h"
#include "store/CollectStatus.h"
#include "store/StoreWorker.h"

namespace bm::journal {
class JournalWriter;
}

namespace bm::collect {

class CollectStoreWriter : public QObject, public CollectStore {
    Q_OBJECT
public:
    // `journal` writes the same file (it shares the worker).
    CollectStoreWriter(std::filesystem::path file, journal::JournalWriter& journal, QObject* parent = nullptr);
    ~CollectStoreWriter() override;

    // Collect.ini's `failures`; may change between collections.
    void setFailuresToSay(int n) { failuresToSay_ = n; }

    void newestTime(store::HistoryKind kind, int tsId, int groupId, QObject* context,
                    Done<store::StoreResult<QDateTime>> done) override;
    void settle(CollectEnd end, QObject* context, Done<CollectSettled> done) override;

    const std::filesystem::path& file() const { return file_; }
    store::StoreWorker& worker() const { return *worker_; }
    // Tasks handed over and not yet answered.
    int pending() const { return pending_.load(); }

private:
    template <class T, class Work>
    void post(QObject* context, Done<T> done, Work work);
    // Opens what is not open; the first failure, else empty. Worker only.
    std::string ensureOpen();

    std::filesystem::path file_;
    journal::JournalWriter& journal_;
    std::shared_ptr<store::StoreWorker> worker_;
    std::atomic<int> failuresToSay_{kDefaultFailuresToSay};
    std::atomic<int> pending_{0};
    std::atomic<int> queued_{0};  // tasks handed over and not yet run
    // Worker only.
    std::unique_ptr<store::HistoryStore> history_;
    std::unique_ptr<store::CollectStatus> status_;
};

}  // namespace bm::collect
