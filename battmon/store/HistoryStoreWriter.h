#pragma once
// Puts into the history store off the UI thread. A walk hands its records to submit() and goes
// on; the file's store worker (StoreWorker, shared with the journal) stores them through a
// connection of the writer's own, one put after another in the order submitted, and the result
// comes back as a signal on the thread that owns the writer.
//
// The file is opened for a run of puts and closed once none waits (an idle connection would keep
// the program from opening the file again after its locks were lost, see StoreDb); when it cannot
// be opened, that put fails with the reason and the next put tries again, so a missing or damaged
// file never stops a walk.
// Destroying the writer finishes the puts already submitted (the worker's thread ends with its
// last holder).
#include <QObject>
#include <QString>
#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "store/HistoryStore.h"
#include "store/StoreWorker.h"

namespace bm::store {

class HistoryStoreWriter : public QObject {
    Q_OBJECT
public:
    explicit HistoryStoreWriter(std::filesystem::path file = HistoryStore::defaultFile(),
                                QObject* parent = nullptr);
    ~HistoryStoreWriter() override;

    // Queues one put (see HistoryStore::put) and returns its ticket, which the signals carry.
    // Called on the writer's own thread (the UI thread); the signals need its event loop, so a
    // program without one (battctl) puts through a HistoryStore directly.
    quint64 submit(HistoryKind kind, int tsId, int groupId, std::vector<StoredRecord> records);
    // Puts submitted and not yet reported.
    int pending() const { return pending_.load(); }
    const std::filesystem::path& file() const { return file_; }
    StoreWorker& worker() const { return *worker_; }

signals:
    // The whole put is stored (`count` records).
    void finished(quint64 ticket, int count);
    // Nothing of the put is stored; `error` says what, where and why.
    void failed(quint64 ticket, const QString& error);

private:
    std::filesystem::path file_;
    std::shared_ptr<StoreWorker> worker_;
    std::unique_ptr<HistoryStore> store_;  // touched only on the worker
    std::atomic<int> pending_{0};
    std::atomic<int> queued_{0};  // puts submitted and not yet run
    quint64 nextTicket_ = 1;
};

}  // namespace bm::store
